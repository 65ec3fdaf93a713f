#include "foundation/SqlLiterals.h"

#include "foundation/DateTime.h"
#include "foundation/Exception.h"

#include <cmath>

namespace quendix {

namespace {

bool isBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

QString trimmedBlanks(const QString &text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isBlankOrControl(text[b]))
        ++b;
    while (e > b && isBlankOrControl(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

} // namespace

QString CleanSqlText(const QString &input)
{
    const QString trimmed = trimmedBlanks(input);
    if (trimmed == QString(QChar(0x00B8)) || trimmed == QString(QChar(0x00B6)))
        return QString();
    QString text = input;
    const QString pair = QString(QChar(0x00A1)) + QChar(0x00A1);
    for (;;) {
        bool changed = false;
        if (text.contains(QChar(0))) {
            text.remove(QChar(0));
            changed = true;
        }
        const qsizetype first = text.indexOf(pair);
        if (first >= 0 && first + 2 == text.size()) {
            text.chop(2);
            changed = true;
        }
        if (!changed)
            break;
    }
    qsizetype e = text.size();
    while (e > 0 && isBlankOrControl(text[e - 1]))
        --e;
    text.truncate(e);
    return text;
}

QString QuoteSqlString(const QString &text)
{
    QString clean = CleanSqlText(text);
    clean.replace(u'\'', QStringLiteral("''"));
    return u'\'' + clean + u'\'';
}

QString QuoteLikePattern(const QString &text, bool leadingPercent, bool trailingPercent)
{
    QString clean = CleanSqlText(text);
    clean.replace(u'\\', QStringLiteral("\\\\"));
    clean.replace(u'\'', QStringLiteral("''"));
    return u'\'' + (leadingPercent ? QStringLiteral("%") : QString()) + clean
        + (trailingPercent ? QStringLiteral("%") : QString()) + u'\'';
}

QString VarToSqlVar(const Variant &input, const QString &databaseType)
{
    Q_UNUSED(databaseType);
    Variant value = input;
    if (value.isArray()) {
        const VariantArray &a = value.array();
        if (a.elementCount() == 0)
            return QStringLiteral("NULL");
        value = a.element(0);
    }
    if (value.isNullOrEmpty())
        return QStringLiteral("NULL");
    switch (value.type()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varInt64:
        return QString::number(value.rawInt());
    case varSingle:
    case varDouble:
    case varCurrency: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            break;
        return QString::number(d, 'g', 15);
    }
    case varDate:
        return u'\'' + DateTimeValue::toSqlText(value.rawDouble()) + u'\'';
    case varOleStr:
    case varString:
    case varUString:
        return QuoteSqlString(value.toString());
    default:
        break;
    }
    throw Exception(QStringLiteral("调用VarToSqlVar函数出错，数据类型不正确【%1】").arg(value.type()));
}

bool IsSqlIdentifier(const QString &name)
{
    if (name.isEmpty())
        return false;
    const QStringList parts = name.split(u'.');
    if (parts.size() > 3)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty())
            return false;
        for (QChar c : part) {
            const char16_t u = c.unicode();
            const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
            if (!ok)
                return false;
        }
    }
    return true;
}

bool IsSqlIdentifierList(const QString &names)
{
    const QStringList parts = names.split(u',');
    for (const QString &p : parts) {
        if (!IsSqlIdentifier(p.trimmed()))
            return false;
    }
    return true;
}

} // namespace quendix
