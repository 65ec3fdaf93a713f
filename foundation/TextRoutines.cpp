/*
 * Small text helpers: cutting lists, joining SQL conditions, reading numbers, replacing,
 * converting codes and finding nested blocks. They keep no state between calls; what must last,
 * such as the flag of WhereOrAnd or the list GetSTRList adds to, belongs to the caller. The number
 * readers share one locale setup and report bad input as false or zero, while CheckReservedChars
 * and a runaway ReplaceAll throw.
 */
#include "foundation/TextRoutines.h"

#include "foundation/Exception.h"

#include <QLocale>

#include <cmath>

namespace quendix {

namespace {

QLocale numberLocale()
{
    QLocale c = QLocale::c();
    // Without this option "1,234" would be read as 1234; with it the text is refused.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    return c;
}

// Stops a run of replacements that keeps growing the text without end.
constexpr qsizetype kReplaceGrowthLimit = 64 * 1024 * 1024;

} // namespace

// List is not cleared, so calls can add up. "a; b;;c;" adds "a", "b", "" and "c". A blank after
// the last delimiter does count as a part: "a; " adds "a" and "".
void GetSTRList(QStringList &List, const QString &Text, const QString &Delimiter)
{
    if (Text.isEmpty())
        return;
    if (Delimiter.size() != 1) {
        List.append(Text.trimmed());
        return;
    }
    const QChar delimiter = Delimiter.at(0);
    qsizetype start = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text.at(i) == delimiter) {
            List.append(Text.mid(start, i - start).trimmed());
            start = i + 1;
        }
    }
    if (start < Text.size())
        List.append(Text.mid(start).trimmed());
}

QStringList SplitToList(const QString &Text, const QString &Delimiter)
{
    QStringList list;
    GetSTRList(list, Text, Delimiter);
    return list;
}

// Flag must start as false for each statement. "WHERE " brings no blank in front, so the SQL
// before it has to end in one; " AND " brings its own.
QString WhereOrAnd(bool &Flag)
{
    if (!Flag) {
        Flag = true;
        return QStringLiteral("WHERE ");
    }
    return QStringLiteral(" AND ");
}

QString CutWhere(const QString &SQL)
{
    // A plain search without word limits, so a name containing WHERE in capitals is cut as well.
    // The blank before the word stays, ready for the "WHERE " of WhereOrAnd.
    const qsizetype at = SQL.indexOf(QStringLiteral("WHERE"), 0, Qt::CaseSensitive);
    if (at <= 0)
        return SQL;
    return SQL.left(at);
}

bool IsNumeric(const QString &Text)
{
    bool ok = false;
    const double value = numberLocale().toDouble(Text.trimmed(), &ok);
    // The locale also reads "inf" and "nan" as numbers; isfinite turns them away.
    return ok && std::isfinite(value);
}

int StrToIntZero(const QString &Text)
{
    bool ok = false;
    // A fraction or a value beyond the range of int fails to convert, so "1.5" gives 0 and not 1.
    const int value = numberLocale().toInt(Text.trimmed(), &ok);
    return ok ? value : 0;
}

double StrToFloatZero(const QString &Text)
{
    bool ok = false;
    const double value = numberLocale().toDouble(Text.trimmed(), &ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

void CheckReservedChars(const QString &Text)
{
    static const QString reserved = QStringLiteral("'*\"?%_");
    for (QChar c : Text) {
        if (reserved.contains(c))
            throw Exception(QStringLiteral("不能有'\"%*?_等字符出现，因为系统已经使用！"));
    }
}

QString RightText(const QString &Text, qsizetype N)
{
    // QString::right returns the whole text for a negative count, hence the test.
    if (N <= 0)
        return QString();
    return Text.right(N);
}

QString TextToHex(const QString &Text)
{
    QString result;
    // Surrogate pairs are joined into one code point first. Widths vary and nothing separates
    // them: "A中" gives "414E2D".
    for (char32_t code : Text.toUcs4())
        result += QString::number(code, 16).toUpper().rightJustified(2, u'0');
    return result;
}

QString ReplaceAll(const QString &Text, const QString &Old, const QString &New)
{
    if (Old.isEmpty())
        return Text;
    QString result = Text;
    if (New.contains(Old))
        return result.replace(Old, New);
    // The text left of a replacement held no Old, so a new one can begin at
    // most Old.size() - 1 characters before it.
    qsizetype at = result.indexOf(Old);
    while (at >= 0) {
        // Growth can be endless even when New does not contain Old. With Old "ab" and New "bbaa",
        // "aab" becomes "abbaa" and then "bbaabaa", which holds "aab" again.
        result.replace(at, Old.size(), New);
        if (result.size() > kReplaceGrowthLimit)
            throw Exception(QStringLiteral("替换文本“%1”为“%2”时文本无限增长").arg(Old, New));
        // Stepping back finds an Old formed across the seam. Removing "ab" from "aabb" at 1 leaves
        // "ab"; the search resumes at 1 - 2 + 1 = 0 and finds it.
        at = result.indexOf(Old, qMax<qsizetype>(0, at - Old.size() + 1));
    }
    return result;
}

QString DbcsLeft(const QString &Text, qsizetype N)
{
    if (N <= 1)
        return Text;
    qsizetype pos = 0;
    for (qsizetype count = 0; count < N; ++count) {
        if (pos >= Text.size())
            return Text;
        // A surrogate without its partner counts as one character, and a pair is never cut in
        // half.
        const bool pair = Text.at(pos).isHighSurrogate() && pos + 1 < Text.size()
                && Text.at(pos + 1).isLowSurrogate();
        pos += pair ? 2 : 1;
    }
    return Text.left(pos);
}

// Judges the key alone, without the text already typed, so "1-2" can still be entered and the
// result needs its own check.
QChar FilterKeyByKind(QChar Key, int Kind)
{
    const bool digit = Key >= u'0' && Key <= u'9';
    const bool backspace = Key == u'\b';
    bool allowed = false;
    switch (Kind) {
    case 1: allowed = digit || backspace || Key == u'-' || Key == u'.'; break;
    case 2: allowed = digit || backspace || Key == u'-'; break;
    case 3: allowed = digit || backspace; break;
    case 5: allowed = digit || backspace || Key == u'.'; break;
    case 6: allowed = backspace; break;
    default: break;
    }
    return allowed ? Key : QChar();
}

QString EanToIsbn(const QString &Code)
{
    if (Code.size() <= 12)
        return Code;
    // The prefix and the old check digit are dropped. For 9780306406157 the body is 030640615, the
    // weights 10 down to 2 give 130, the remainder is 9 and the check digit 11 - 9 = 2:
    // 0306406152.
    const QString body = Code.mid(3, 9);
    int sum = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (c < u'0' || c > u'9')
            return Code;
        sum += (c.unicode() - u'0') * static_cast<int>(10 - i);
    }
    const int remainder = sum % 11;
    if (remainder == 0)
        return body + u'0';
    if (remainder == 1)
        return body + u'x';
    return body + QString::number(11 - remainder);
}

bool FindQuotedBlock(const QString &Text, const QString &Open, const QString &Close,
                     QString &Block, qsizetype &EndPos, qsizetype &StartPos)
{
    // Block must not be the same string as Text, which would be emptied here.
    Block.clear();
    EndPos = StartPos;
    if (Text.isEmpty() || Open.isEmpty() || Close.isEmpty() || StartPos < 1 || StartPos > Text.size())
        return false;
    const QStringView text(Text);
    if (!text.mid(StartPos - 1).startsWith(Open))
        return false;
    int depth = 0;
    bool inSingle = false;
    bool inDouble = false;
    qsizetype i = StartPos - 1; // 0-based walk
    while (i < text.size()) {
        const QStringView rest = text.mid(i);
        if (!inSingle && !inDouble) {
            // Open is tested before Close, so the two must differ; equal tokens would only raise
            // the depth. For "f(a(b)')')" with StartPos 2, the quoted bracket is skipped, Block is
            // "a(b)')'" and EndPos is 10.
            if (rest.startsWith(Open)) {
                ++depth;
                i += Open.size();
                continue;
            }
            if (rest.startsWith(Close)) {
                --depth;
                if (depth == 0) {
                    const qsizetype blockStart = StartPos - 1 + Open.size();
                    Block = Text.mid(blockStart, i - blockStart);
                    EndPos = i + Close.size(); // 1-based last character of Close
                    return true;
                }
                i += Close.size();
                continue;
            }
        }
        const QChar c = text.at(i);
        if (c == u'"' && !inSingle)
            inDouble = !inDouble;
        else if (c == u'\'' && !inDouble)
            inSingle = !inSingle;
        ++i;
    }
    // Never closed: the walk ran to the end, and the block is what it passed.
    Block = Text.mid(StartPos - 1 + Open.size());
    return false;
}

} // namespace quendix
