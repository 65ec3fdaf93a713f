/*
 * Turns a filter text into a list of conditions and decides whether a comparison result meets an
 * operator. ParseFilter first cuts the whole text into parts, then splits each part into field,
 * operator and value. The field is looked up before the value is read, because the form a number
 * takes depends on the field's storage kind. No row is touched here: FilterHolds gets a comparison
 * already made.
 */
#include "foundation/DataSetFilter.h"

#include "foundation/Decimal.h"
#include "foundation/Exception.h"

#include <QStringList>

#include <cmath>

namespace quendix {

std::vector<FilterCondition> ParseFilter(const QString &conditions, const std::vector<FieldDef> &defs,
                                         const std::function<int(QStringView)> &fieldIndex)
{
    std::vector<FilterCondition> parsed;
    // Split at " and " outside quotes.
    QStringList parts;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < conditions.size(); ++i) {
        const QChar ch = conditions[i];
        // A doubled quote flips the flag twice, so 'a''b and c' stays one quoted text.
        if (ch == u'\'')
            quoted = !quoted;
        if (!quoted && ch.isSpace()
            && conditions.mid(i + 1, 4).compare(QStringLiteral("and "), Qt::CaseInsensitive) == 0) {
            parts << current;
            current.clear();
            // With the loop's own step this passes five characters: the space and the "and " after
            // it.
            i += 4;
            continue;
        }
        current += ch;
    }
    parts << current;
    for (const QString &raw : parts) {
        const QString text = raw.trimmed();
        if (text.isEmpty())
            continue;
        // The two-character operators come first; otherwise "QTY>=2" would match ">" and leave
        // "=2" as the value.
        static const std::pair<const char16_t *, FilterCondition::Op> ops[] = {
            {u"<>", FilterCondition::Ne}, {u"<=", FilterCondition::Le}, {u">=", FilterCondition::Ge},
            {u"=", FilterCondition::Eq},  {u"<", FilterCondition::Lt},  {u">", FilterCondition::Gt},
        };
        qsizetype at = -1;
        FilterCondition::Op op = FilterCondition::Eq;
        qsizetype opLen = 0;
        for (qsizetype i = 0; i < text.size() && at < 0; ++i) {
            for (const auto &[sym, o] : ops) {
                const QStringView s(sym);
                if (QStringView(text).mid(i).startsWith(s)) {
                    at = i;
                    op = o;
                    opLen = s.size();
                    break;
                }
            }
        }
        // -1 means no operator was found, 0 that no field name stands before it.
        if (at <= 0)
            throw Exception(QStringLiteral("过滤条件“%1”无法识别").arg(text));
        const QString name = text.left(at).trimmed();
        const int field = fieldIndex(name);
        if (field < 0)
            throw Exception(QStringLiteral("数据集中没有字段“%1”").arg(name));
        QString value = text.mid(at + opLen).trimmed();
        Variant v;
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.startsWith(u'\'') && value.endsWith(u'\'')) {
            v = Variant(value.mid(1, value.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'")));
        } else if (value.compare(QStringLiteral("null"), Qt::CaseInsensitive) == 0) {
            v = Variant::null();
        } else {
            bool ok = false;
            const double d = value.toDouble(&ok); // C locale: "." whatever the system says
            if (!ok)
                throw Exception(QStringLiteral("过滤条件“%1”中的值无法识别").arg(text));
            // Below 9e15 a double holds each whole number exactly, so the cast loses nothing:
            // "2.0" becomes the integer 2, "2.5" stays a double.
            v = (std::floor(d) == d && std::abs(d) < 9e15) ? Variant(static_cast<int64_t>(d)) : Variant(d);
            // A decimal field gets its value from the text, not from the rounded double. A form
            // Decimal does not read, such as "1e3", keeps the number made above.
            if (const auto dec = Decimal::fromString(value);
                dec && StorageKindOf(defs[static_cast<size_t>(field)].type) == StorageKind::Decimal)
                v = Variant(*dec);
        }
        parsed.push_back(FilterCondition{field, op, v});
    }
    return parsed;
}

// Just the sign counts: -1 and -5 both satisfy Lt, Le and Ne.
bool FilterHolds(FilterCondition::Op op, int comparison)
{
    switch (op) {
    case FilterCondition::Eq: return comparison == 0;
    case FilterCondition::Ne: return comparison != 0;
    case FilterCondition::Lt: return comparison < 0;
    case FilterCondition::Le: return comparison <= 0;
    case FilterCondition::Gt: return comparison > 0;
    case FilterCondition::Ge: return comparison >= 0;
    }
    return false;
}

} // namespace quendix
