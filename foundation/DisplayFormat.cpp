/*
 * Turns numbers into text by a display format, and rewrites date formats as Qt patterns. For
 * numbers the format is stripped of quotes and split into sections, the value picks its section,
 * and compose() fits the digits into it. FormatNumber and FormatDecimal share that path and differ
 * just in the callback that renders the absolute value with a given number of places, so the sign
 * is handled apart from the digits. DisplayDatePattern stands alone and works through its format
 * run by run.
 */
#include "foundation/DisplayFormat.h"

#include "foundation/NumberRoutines.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quendix {

namespace {

// One character of a format with its quotes taken off; quoted text is
// literal even where it holds '#', '0' or ';'.
struct FormatChar {
    QChar c;
    bool literal;
};
using Chars = std::vector<FormatChar>;

// Starts with one empty section, so sections[0] exists even for an empty format. "0;;" gives three
// sections, the last two empty, which formatValue() treats as not given.
std::vector<Chars> splitSections(const QString &format)
{
    std::vector<Chars> out(1);
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            // Just the quote character that opened the text closes it, so "it's" in double quotes
            // keeps its apostrophe.
            if (c == quote)
                quote = QChar();
            else
                out.back().push_back({c, true});
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            out.emplace_back();
        } else {
            out.back().push_back({c, false});
        }
    }
    return out;
}

bool isPlaceholder(const FormatChar &f)
{
    return !f.literal && (f.c == u'#' || f.c == u'0');
}
bool isNumberChar(const FormatChar &f)
{
    return isPlaceholder(f) || (!f.literal && (f.c == u',' || f.c == u'.'));
}

struct Section {
    QString prefix;
    QString suffix;
    bool digits = false;
    int minInt = 0;
    int minFrac = 0;
    int maxFrac = 0;
    bool thousands = false;
};

Section parseSection(const Chars &chars)
{
    const auto text = [&](size_t from, size_t to) {
        QString t;
        for (size_t i = from; i < to; ++i)
            t += chars[i].c;
        return t;
    };
    Section s;
    size_t first = 0;
    while (first < chars.size() && !isPlaceholder(chars[first]))
        ++first;
    // Without a placeholder the section is plain text: the value is not shown, and digits stays
    // false.
    if (first == chars.size()) {
        s.prefix = text(0, chars.size());
        return s;
    }
    // The digits are one run of "#0,."; ".##" starts at its point.
    size_t begin = first;
    // The search stopped at the first '#' or '0', so an unquoted point or comma right before it
    // still has to be taken in.
    while (begin > 0 && isNumberChar(chars[begin - 1]))
        --begin;
    size_t end = first;
    while (end < chars.size() && isNumberChar(chars[end]))
        ++end;
    s.digits = true;
    s.prefix = text(0, begin);
    s.suffix = text(end, chars.size());
    bool point = false;
    for (size_t i = begin; i < end; ++i) {
        const QChar c = chars[i].c;
        if (c == u'.') {
            point = true;
        } else if (c == u',') {
            // A comma counts as grouping just before the point; its position and number do not
            // matter.
            s.thousands = s.thousands || !point;
        } else if (point) {
            ++s.maxFrac;
            if (c == u'0')
                ++s.minFrac;
        } else if (c == u'0') {
            ++s.minInt;
        }
    }
    return s;
}

// Looks at the rendered text, so the test follows the rounding of the format: 0.004 at two places
// is "0.00" and counts as zero, at three places it does not.
bool roundsToZero(const QString &fixed)
{
    return std::none_of(fixed.begin(), fixed.end(), [](QChar c) { return c >= u'1' && c <= u'9'; });
}

// fixed: the absolute value with exactly the section's places ("1234.5600").
QString compose(const Section &s, const QString &fixed)
{
    if (!s.digits)
        return s.prefix;
    const qsizetype dot = fixed.indexOf(u'.');
    QString whole = dot < 0 ? fixed : fixed.left(dot);
    QString frac = dot < 0 ? QString() : fixed.mid(dot + 1);
    // Drops the zeros of optional places: "0.0#" turns "1.50" into "1.5" but keeps "1.0", as
    // minFrac is 1.
    while (frac.size() > s.minFrac && frac.endsWith(u'0'))
        frac.chop(1);
    if (whole == u"0" && s.minInt == 0)
        whole.clear();
    while (whole.size() < s.minInt)
        whole.prepend(u'0');
    // Grouping comes after the padding, so required zeros are grouped too.
    if (s.thousands)
        whole = GroupThousands(whole);
    QString out = whole;
    if (!frac.isEmpty())
        out += u'.' + frac;
    if (out.isEmpty())
        out = QStringLiteral("0");
    return s.prefix + out + s.suffix;
}

// fixedOf(places): the absolute value with exactly that many places.
template<typename FixedOf> QString formatValue(const QString &format, bool negative, const FixedOf &fixedOf)
{
    const std::vector<Chars> sections = splitSections(format);
    const Section first = parseSection(sections[0]);
    // The first section's places decide whether the value is zero, even when another section then
    // shows it. With "0.00", -0.004 is zero and so gets no minus sign.
    const bool zero = roundsToZero(fixedOf(first.maxFrac));
    const auto own = [&](size_t i) { return sections.size() > i && !sections[i].empty(); };
    if (zero && own(2)) {
        const Section s = parseSection(sections[2]);
        return compose(s, fixedOf(s.maxFrac));
    }
    // A negative section shows the bare magnitude: "0;(0)" gives "(5)" for -5, the brackets being
    // its only sign. The '-' is added just when the first section has to serve and has digits.
    if (!zero && negative) {
        if (own(1)) {
            const Section s = parseSection(sections[1]);
            return compose(s, fixedOf(s.maxFrac));
        }
        if (first.digits)
            return u'-' + compose(first, fixedOf(first.maxFrac));
    }
    return compose(first, fixedOf(first.maxFrac));
}

} // namespace

QString FormatNumber(double value, const QString &format)
{
    if (format.isEmpty())
        return QString::number(value, 'g', 15);
    const double magnitude = std::fabs(value);
    return formatValue(format, value < 0, [&](int places) { return QString::number(magnitude, 'f', places); });
}

QString FormatDecimal(Decimal value, const QString &format)
{
    if (format.isEmpty())
        return value.toString();
    const Decimal magnitude = value.abs();
    return formatValue(format, value.scaled() < 0, [&](int places) {
        // Four places are all a decimal has: more are zeros.
        QString fixed = magnitude.toString(std::min(places, 4));
        if (places > 4)
            fixed += QString(places - 4, u'0');
        return fixed;
    });
}

QString DisplayDatePattern(const QString &format)
{
    if (format.contains(u'M') || format.contains(u'H'))
        return format;
    QString out;
    bool afterHour = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype end = format.indexOf(c, i + 1);
            const QString literal = format.mid(i + 1, (end < 0 ? format.size() : end) - i - 1);
            out += u'\'' + QString(literal).replace(u'\'', QStringLiteral("''")) + u'\'';
            // Moves to the closing quote, which the loop's own step then passes. A quote left open
            // takes the rest of the format as its text and ends the loop.
            i = end < 0 ? format.size() : end;
            continue;
        }
        qsizetype run = 1;
        // Runs ignore case, so "Yyyy" is one chunk and is lowered as a whole below.
        while (i + run < format.size() && format[i + run].toLower() == c.toLower())
            ++run;
        const QString chunk = format.mid(i, run);
        const QChar lc = c.toLower();
        if (lc == u'm') {
            // "yyyy-mm-dd hh:mm" becomes "yyyy-MM-dd hh:mm": the first run comes before the hour,
            // the second after it. A day run switches back to months.
            out += QString(run, afterHour ? u'm' : u'M');
        } else if (lc == u'n') {
            out += QString(run, u'm');
        } else if (lc == u'h') {
            out += chunk.toLower();
            afterHour = true;
        } else if (lc == u'y' || lc == u'd' || lc == u's' || lc == u'z') {
            out += chunk.toLower();
            if (lc == u'd')
                afterHour = false;
        } else if (c.isLetter()) {
            // Qt would read other letters as pattern letters.
            out += u'\'' + chunk + u'\'';
        } else {
            out += chunk;
        }
        i += run - 1;
    }
    return out;
}

} // namespace quendix
