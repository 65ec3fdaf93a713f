/*
 * Turns Variant parameters into the parallel lists that libpq takes for a statement.
 * StatementParams walks the parameters once: byte arrays go in binary, and other values go through
 * ParameterText as text, which uses AppendDateText for dates. The bytes stay in store while values
 * holds pointers into it, so both must live until the statement has been sent.
 */
#include "server/db/DbStatementParts.h"

#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "server/db/DbResult.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quendix {

void AppendDateText(double value, QByteArray &out)
{
    QDate day;
    int ms = 0;
    // The fixed-width format below holds only for years 1 to 9999; other values, and those that do
    // not split into day and milliseconds, go through QDateTime.
    if (!DateTimeValue::toDayAndMs(value, day, ms) || day.year() < 1 || day.year() > 9999) {
        out += DateTimeValue::toQDateTime(value).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1();
        return;
    }
    // For example ms = 45296789 gives 12:34:56.789.
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", day.year(), day.month(),
                                day.day(), ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    out.append(buffer, n);
}

bool ParameterText(const Variant &v, QByteArray &out)
{
    // Leaves out untouched; the caller tells NULL by the false result, not by an empty text.
    if (v.isNullOrEmpty())
        return false;
    switch (v.type()) {
    case varBoolean: out = v.toBool() ? "true" : "false"; return true;
    case varSingle:
    case varDouble: {
        // Seventeen significant digits bring a finite double back unchanged; NaN and the
        // infinities are spelled as PostgreSQL reads them.
        const double d = v.toDouble();
        if (std::isnan(d))
            out = "NaN";
        else if (std::isinf(d))
            out = d > 0 ? "Infinity" : "-Infinity";
        else
            out = QByteArray::number(d, 'g', 17);
        return true;
    }
    case varCurrency: out = v.toDecimal().toString().toLatin1(); return true;
    case varDate:
        // AppendDateText only appends, so earlier content has to go first.
        out.resize(0);
        AppendDateText(v.toDateValue(), out);
        return true;
    default: break;
    }
    if (v.isInteger()) {
        out = QByteArray::number(static_cast<qlonglong>(v.toInt64()));
        return true;
    }
    if (v.isText()) {
        const QString text = v.toString();
        // Text parameters end at the first NUL: refuse rather than cut.
        if (text.contains(QChar(0)))
            throw Exception(QStringLiteral("对不起，文本值中不能含有空字符"));
        out = text.toUtf8();
        return true;
    }
    throw Exception(QStringLiteral("对不起，不支持的参数类型【%1】").arg(v.type()));
}

bool IsByteArrayValue(const Variant &v)
{
    return v.isArray() && v.baseType() == varByte;
}

StatementParams::StatementParams(const std::vector<Variant> &params)
    : store(static_cast<qsizetype>(params.size()))
    , values(static_cast<qsizetype>(params.size()))
    , lengths(static_cast<qsizetype>(params.size()))
    , formats(static_cast<qsizetype>(params.size()))
    , types(static_cast<qsizetype>(params.size()))
{
    // These defaults stand for a NULL: a null pointer is how libpq marks it, type 0 leaves the
    // type to the server, and format 0 is text, which ends at its NUL and needs no length.
    std::fill(values.begin(), values.end(), nullptr);
    std::fill(lengths.begin(), lengths.end(), 0);
    std::fill(formats.begin(), formats.end(), 0);
    std::fill(types.begin(), types.end(), Oid(0));
    for (qsizetype i = 0; i < store.size(); ++i) {
        const Variant &v = params[static_cast<size_t>(i)];
        if (IsByteArrayValue(v)) {
            store[i] = v.toBytes();
            types[i] = PgType::Bytea;
            formats[i] = 1;
            lengths[i] = static_cast<int>(store[i].size());
            // constData is not null even for an empty array, so that arrives as an empty bytea and
            // not as NULL.
            values[i] = store[i].constData();
        } else if (ParameterText(v, store[i])) {
            values[i] = store[i].constData();
        }
    }
}

} // namespace quendix
