/*
 * Swaps integer codes for words at display time only; the model's value stays the code.
 */
#include "client/widgets/CodeTextDelegate.h"

#include <utility>

namespace quendix {

CodeTextDelegate::CodeTextDelegate(std::map<int, QString> Texts, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_texts(std::move(Texts))
{
}

QString CodeTextDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    bool ok = false;
    const int code = value.toInt(&ok);
    // A failed conversion yields 0, so ok is tested too, or plain text would show the word for
    // code 0.
    const auto it = m_texts.find(code);
    return ok && it != m_texts.end() ? it->second : QStyledItemDelegate::displayText(value, locale);
}

} // namespace quendix
