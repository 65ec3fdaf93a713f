/*
 * Scans the trimmed text once from left to right: a sign, whole digits, a point, decimals.
 * Whatever is left after that makes the text invalid. SetNumberBox gives a box its own validator
 * as a child, so it is deleted with the box.
 */
#include "client/widgets/NumberValidator.h"

#include <QLineEdit>

namespace quendix {

namespace {

// A four-place amount of 64 bits holds 14 whole digits.
constexpr int kWholeDigits = 14;

} // namespace

NumberValidator::NumberValidator(int Places, bool Negative, QObject *parent)
    : QValidator(parent)
    , m_places(Places)
    , m_negative(Negative)
{
}

QValidator::State NumberValidator::validate(QString &input, int &) const
{
    const QString text = input.trimmed();
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'-') {
        if (!m_negative)
            return Invalid;
        ++i;
    }
    int whole = 0;
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i)
        ++whole;
    // Minus one means that no point was seen, which differs from a point without decimals.
    int places = -1;
    if (i < text.size() && text[i] == u'.') {
        if (m_places == 0)
            return Invalid;
        places = 0;
        for (++i; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i)
            ++places;
    }
    if (i != text.size() || whole > kWholeDigits || places > m_places)
        return Invalid;
    if (text.isEmpty())
        return Acceptable;
    // "-" and "." hold no digit yet and stay intermediate, while "5." and ".5" are accepted. With
    // Places 2, "1.234" was already refused above.
    return whole == 0 && places <= 0 ? Intermediate : Acceptable;
}

void NumberValidator::fixup(QString &input) const
{
    int pos = 0;
    if (validate(input, pos) == Intermediate)
        input.clear();
}

void SetNumberBox(QLineEdit *Box, int Places, bool Negative)
{
    Box->setValidator(new NumberValidator(Places, Negative, Box));
}

} // namespace quendix
