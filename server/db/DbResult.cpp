/*
 * Reads the text-format cells of a libpq result as typed values, and its column metadata as field
 * definitions. value() tests for null, switches on the column's type OID and, for integers,
 * numerics, dates and timestamps, first tries a quick reader on the raw bytes; when that returns
 * false, the cell is decoded to a QString and read by a general parser. The two paths should agree
 * on limits and rounding, so a change in one belongs in the other. The raw readers use the quick
 * path alone and report false instead of falling back or throwing.
 */
#include "server/db/DbResult.h"

#include "foundation/DateTime.h"
#include "foundation/Exception.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace quendix {

namespace {

// Giving both strings to one arg() call fills the two places in a single pass, so a "%1" inside
// the database's text is not taken for a placeholder. Being noreturn, it can end a branch of a
// function that must return a value.
[[noreturn]] void badValue(const QString &type, const QString &text)
{
    throw Exception(QStringLiteral("不能读取数据库返回的%1值“%2”").arg(type, text));
}

double parseFloat(const QString &t)
{
    if (t == QLatin1String("NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    if (t == QLatin1String("Infinity"))
        return std::numeric_limits<double>::infinity();
    if (t == QLatin1String("-Infinity"))
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok)
        badValue(QStringLiteral("浮点"), t);
    return d;
}

// "hh:mm:ss[.ffffff]" -> milliseconds since midnight; -1 when malformed.
int parseTimeMs(QStringView t)
{
    // The length is tested first, since the index reads and the three two-digit fields need eight
    // characters.
    if (t.size() < 8 || t[2] != u':' || t[5] != u':')
        return -1;
    bool okH = false, okM = false, okS = false;
    const int h = t.mid(0, 2).toInt(&okH);
    const int m = t.mid(3, 2).toInt(&okM);
    const int s = t.mid(6, 2).toInt(&okS);
    // Hour 24 passes because PostgreSQL has the time 24:00:00; the cap at the end brings it back
    // into the day.
    if (!okH || !okM || !okS || h > 24 || m > 59 || s > 60)
        return -1;
    double fraction = 0;
    if (t.size() > 8) {
        if (t[8] != u'.')
            return -1;
        bool ok = false;
        // The zero in front makes the tail a complete number: ".25" is read as "0.25" and gives
        // 250 ms.
        fraction = (QStringLiteral("0") + t.mid(8).toString()).toDouble(&ok);
        if (!ok)
            return -1;
    }
    // Rounding can carry past the end of the day: 23:59:59.9996 comes to 86400000 ms and is capped
    // at 86399999, so the result stays below one whole day.
    const int ms = ((h * 60 + m) * 60 + s) * 1000 + static_cast<int>(std::lround(fraction * 1000));
    return std::min(ms, 86400000 - 1);
}

double parseTimestamp(const QString &t, bool withZone)
{
    // ISO output: "2024-05-01 13:45:00[.123456][+08[:00]]"
    const qsizetype space = t.indexOf(u' ');
    const QDate date = QDate::fromString(space < 0 ? t : t.left(space), Qt::ISODate);
    // A word such as "infinity" is no ISO date and ends here with an exception.
    if (!date.isValid())
        badValue(QStringLiteral("日期"), t);
    if (space < 0)
        return DateTimeValue::fromDate(date);
    QStringView rest = QStringView(t).mid(space + 1);
    int offsetSeconds = 0;
    if (withZone) {
        // The sign is searched for only in the part after the space, so the hyphens of the date
        // cannot be mistaken for an offset.
        qsizetype z = rest.lastIndexOf(u'+');
        if (z < 0)
            z = rest.lastIndexOf(u'-');
        // "hh:mm:ss" takes eight characters, so a sign before that, or none at all (-1), cannot
        // start an offset.
        if (z < 8)
            badValue(QStringLiteral("时间"), t);
        const QStringList parts = rest.mid(z + 1).toString().split(u':');
        int seconds = 0;
        // Hours, minutes and seconds of the offset are added up before the sign is applied:
        // "+05:30" gives 5*3600 + 30*60 = 19800, and "-05:30" gives -19800.
        for (int i = 0; i < parts.size() && i < 3; ++i)
            seconds += parts[i].toInt() * (i == 0 ? 3600 : i == 1 ? 60 : 1);
        offsetSeconds = rest[z] == u'-' ? -seconds : seconds;
        rest = rest.left(z);
    }
    const int ms = parseTimeMs(rest);
    if (ms < 0)
        badValue(QStringLiteral("时间"), t);
    if (!withZone) {
        // Without a zone no local time is involved: a QDateTime would ask
        // the C library's time zone for every value.
        const double days = DateTimeValue::fromDate(date);
        const double fraction = ms / 86400000.0;
        // The whole part names the day and the fraction is the time of day by its size, whatever
        // the sign. 1899-12-29 06:00 is day -1, so it becomes -1.25 and not -0.75.
        return days >= 0 ? days + fraction : days - fraction;
    }
    // The instant is converted to this process's time zone, and then only its date and clock time
    // are kept for the number.
    QDateTime dt = QDateTime(date, QTime::fromMSecsSinceStartOfDay(ms), Qt::OffsetFromUTC, offsetSeconds).toLocalTime();
    return DateTimeValue::fromQDateTime(QDateTime(dt.date(), dt.time()));
}

// Digits of a fixed width at p; -1 when one is not a digit.
int fixedDigits(const char *p, int width)
{
    // Reads exactly `width` bytes with no end check, so the caller must have tested the length.
    // The callers ask for at most six digits, which keeps v well inside an int.
    int v = 0;
    for (int i = 0; i < width; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

bool isLeapYear(int year)
{
    // Century years count only when divisible by 400: 1900 has no leap day, 2000 has one.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table, so it must already be known to lie in 1..12.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1899-12-30 to a valid date of the proleptic Gregorian calendar
// (as the database and QDate count them), by arithmetic: a QDate for every
// value of a page costs several times more.
int64_t daysSinceEpoch(int year, int month, int day)
{
    // Years counted from March, so that a leap day ends its year.
    const int y = month <= 2 ? year - 1 : year;
    // The calendar repeats every 400 years, which are 146097 days, so only the year's place within
    // its era needs the leap-year terms below.
    const int era = y / 400; // y >= 0 for the years 1..9999
    const int yearOfEra = y - era * 400;
    // With March as month 0, (153 * m + 2) / 5 gives the days before month m: 0 for March, 31 for
    // April, 61 for May. January and February become months 10 and 11 of the year before.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    // For 1899-12-30 the era is 4, the year of the era 299 and the day of the year 304, so
    // dayOfEra is 109135 + 74 - 2 + 304 = 109511. Adding 4 * 146097 gives 693899, and the
    // subtraction below leaves day 0.
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 693,899: the days from 0000-03-01 to 1899-12-30 in this count.
    return int64_t(era) * 146097 + dayOfEra - 693899;
}

// The usual ISO timestamp without a zone, "YYYY-MM-DD[ hh:mm:ss[.f...]]",
// read from the raw bytes; false for anything else (BC, infinity, years
// past 9999), which the general parser then reads.
bool quickTimestamp(const char *p, int n, double &out)
{
    // This test makes the fixed offsets below readable: ten bytes for a date alone, at least
    // nineteen for a date with a time.
    if (n != 10 && n < 19)
        return false;
    if (p[4] != '-' || p[7] != '-')
        return false;
    const int year = fixedDigits(p, 4);
    const int month = fixedDigits(p + 5, 2);
    const int day = fixedDigits(p + 8, 2);
    // The tests run from left to right, so daysInMonth() sees only a valid month. The -1 that
    // fixedDigits() returns for a non-digit fails the lower bounds.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    const double days = static_cast<double>(daysSinceEpoch(year, month, day));
    if (n == 10) {
        out = days;
        return true;
    }
    if (p[10] != ' ' || p[13] != ':' || p[16] != ':')
        return false;
    const int h = fixedDigits(p + 11, 2);
    const int m = fixedDigits(p + 14, 2);
    const int sec = fixedDigits(p + 17, 2);
    if (h < 0 || h > 24 || m < 0 || m > 59 || sec < 0 || sec > 60)
        return false;
    double fraction = 0;
    if (n > 19) {
        // A twentieth byte must be a point followed by one to six digits. This also turns away a
        // trailing " BC" or a zone offset.
        if (p[19] != '.' || n == 20 || n > 26)
            return false;
        const int digits = n - 20;
        const int value = fixedDigits(p + 20, digits);
        if (value < 0)
            return false;
        // The number of digits sets the scale: ".5" is 5 / 10 and ".050" is 50 / 1000.
        fraction = value / std::pow(10.0, digits);
    }
    // Rounds and caps as parseTimeMs() does, so a value gives the same milliseconds on either
    // path.
    const int ms =
        std::min(((h * 60 + m) * 60 + sec) * 1000 + static_cast<int>(std::lround(fraction * 1000)), 86400000 - 1);
    const double part = ms / 86400000.0;
    // Same sign rule as in parseTimestamp(). For example, 2024-05-01 06:00:00 is day 45413 plus
    // 0.25.
    out = days >= 0 ? days + part : days - part;
    return true;
}

// A plain decimal with at most four places and fourteen digits before the
// point, read exactly from the raw bytes; false for anything else (more
// places, NaN, exponents), which the general parser then reads.
bool quickDecimal(const char *p, int n, Decimal &out)
{
    int i = 0;
    const bool negative = n > 0 && p[0] == '-';
    if (negative)
        ++i;
    // The digits gather in one integer in units of 1/10000. Fourteen digits before the point and
    // four after it make at most eighteen, which an int64_t holds without overflow.
    int64_t scaled = 0;
    int whole = 0;
    for (; i < n && p[i] != '.'; ++i, ++whole) {
        if (p[i] < '0' || p[i] > '9' || whole >= 14)
            return false;
        scaled = scaled * 10 + (p[i] - '0');
    }
    // At least one digit must stand before the point, so an empty text, a lone "-" and ".5" are
    // refused.
    if (whole == 0)
        return false;
    int places = 0;
    if (i < n) {
        for (++i; i < n; ++i, ++places) {
            if (p[i] < '0' || p[i] > '9' || places >= 4)
                return false;
            scaled = scaled * 10 + (p[i] - '0');
        }
    }
    // Missing places are filled with zeros: "12.5" arrives here as 125 with one place and leaves
    // as 125000.
    for (; places < 4; ++places)
        scaled *= 10;
    // The sign is applied last, from the flag, so "-0.05" keeps it although its whole part is
    // zero.
    out = Decimal::fromScaled(negative ? -scaled : scaled);
    return true;
}

template<class T> bool quickInteger(const char *p, int n, T &out)
{
    // The number must fit T and use up all n bytes; trailing characters or an overflow give false.
    // `out` may already have been written when the result is false.
    const auto [end, error] = std::from_chars(p, p + n, out);
    return error == std::errc() && end == p + n;
}

} // namespace

// The shared pointer calls PQclear when the last copy goes, so the caller must not clear the
// result itself.
DbResult::DbResult(PGresult *result, Oid citextOid)
    : m_result(result, PQclear)
    , m_citextOid(citextOid)
{
}

int DbResult::rowCount() const
{
    return m_result ? PQntuples(m_result.get()) : 0;
}

int DbResult::columnCount() const
{
    return m_result ? PQnfields(m_result.get()) : 0;
}

int64_t DbResult::affectedRows() const
{
    if (!m_result)
        return 0;
    const char *n = PQcmdTuples(m_result.get());
    // libpq returns an empty string for a command that has no row count, which is reported here as
    // 0.
    return n && *n ? QByteArray(n).toLongLong() : 0;
}

QString DbResult::columnName(int column) const
{
    const char *raw = PQfname(m_result.get(), column);
    if (!raw)
        return QString();
    const QByteArrayView bytes(raw, qsizetype(std::strlen(raw)));
    // A byte of 0x80 or above belongs to a multi-byte UTF-8 character, which cannot be upper-cased
    // byte by byte.
    if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return QString::fromUtf8(bytes).toUpper();
    // An ASCII name is upper-cased as it is copied: the general case mapping
    // and decoder cost more than the rest of a page's field list.
    QString name(bytes.size(), Qt::Uninitialized);
    QChar *out = name.data();
    for (const char c : bytes)
        *out++ = QChar(char16_t(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c));
    return name;
}

int DbResult::columnIndex(const QString &name) const
{
    // When several columns share a name, the leftmost is found. Each call builds the names anew,
    // so a loop over many rows does better to look the index up once.
    for (int c = 0; c < columnCount(); ++c) {
        if (columnName(c).compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

Oid DbResult::typeOid(int column) const
{
    return PQftype(m_result.get(), column);
}

int DbResult::typeModifier(int column) const
{
    return PQfmod(m_result.get(), column);
}

FieldType DbResult::fieldType(int column) const
{
    const Oid oid = typeOid(column);
    switch (oid) {
    case PgType::Int2: return FieldType::ftSmallint;
    case PgType::Int4: return FieldType::ftInteger;
    case PgType::Int8: return FieldType::ftLargeint;
    case PgType::Bool: return FieldType::ftBoolean;
    case PgType::Float4: case PgType::Float8: return FieldType::ftFloat;
    case PgType::Numeric: return FieldType::ftBCD;
    case PgType::Date: return FieldType::ftDate;
    case PgType::Time: return FieldType::ftTime;
    case PgType::Timestamp: case PgType::TimestampTz: return FieldType::ftDateTime;
    case PgType::Bytea: return FieldType::ftBlob;
    case PgType::Text: case PgType::Unknown: return FieldType::ftMemo;
    case PgType::Varchar: case PgType::Bpchar: case PgType::Name: case PgType::Char: return FieldType::ftString;
    default:
        // The test against 0 keeps an unknown type OID of 0 from matching m_citextOid when the
        // extension is absent.
        return oid != 0 && oid == m_citextOid ? FieldType::ftString : FieldType::ftUnknown;
    }
}

FieldDef DbResult::fieldDef(int column) const
{
    FieldDef def;
    def.name = columnName(column);
    def.type = fieldType(column);
    const int mod = typeModifier(column);
    switch (typeOid(column)) {
    case PgType::Varchar:
    case PgType::Bpchar:
        // PostgreSQL stores the declared length plus 4, so varchar(20) has the modifier 24. A
        // column without a limit has -1 and gets size 0.
        def.size = mod > 4 ? mod - 4 : 0;
        break;
    case PgType::Name:
        def.size = 63;
        break;
    case PgType::Char:
        def.size = 1;
        break;
    case PgType::Numeric:
        // The modifier less 4 holds the precision in its upper and the scale in its lower sixteen
        // bits: numeric(18,4) has 1179656, and 1179652 splits into 18 and 4. A numeric without a
        // declared precision has -1 and leaves both fields as they were.
        if (mod >= 4) {
            def.precision = static_cast<int16_t>(((mod - 4) >> 16) & 0xffff);
            def.scale = static_cast<int16_t>((mod - 4) & 0xffff);
        }
        break;
    default:
        break;
    }
    return def;
}

bool DbResult::isNull(int row, int column) const
{
    return PQgetisnull(m_result.get(), row, column) != 0;
}

QString DbResult::text(int row, int column) const
{
    // libpq gives an empty string for a null, so only isNull() tells the two apart.
    return QString::fromUtf8(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

QByteArrayView DbResult::raw(int row, int column) const
{
    return QByteArrayView(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

int DbResult::length(int row, int column) const
{
    return PQgetlength(m_result.get(), row, column);
}

qsizetype DbResult::memorySize() const
{
    return m_result ? static_cast<qsizetype>(PQresultMemorySize(m_result.get())) : 0;
}

// For a bytea column, test isNull() first: a null has length 0 and would fail the prefix check
// below. Columns of other types give a copy of their text bytes.
QByteArray DbResult::bytes(int row, int column) const
{
    const char *raw = PQgetvalue(m_result.get(), row, column);
    const int length = PQgetlength(m_result.get(), row, column);
    if (typeOid(column) != PgType::Bytea)
        return QByteArray(raw, length);
    // The connection asks for hex output: "\x0a1b...".
    if (length < 2 || raw[0] != '\\' || raw[1] != 'x')
        badValue(QStringLiteral("二进制"), QString::fromLatin1(raw, std::min(length, 16)));
    // fromRawData() wraps the digits without copying them, which is enough because fromHex()
    // builds a new array. An empty bytea is just "\x" and gives an empty array.
    return QByteArray::fromHex(QByteArray::fromRawData(raw + 2, length - 2));
}

DbResult::RawKind DbResult::rawKind(int column) const
{
    // A timestamp with time zone stays out, since its offset calls for the conversion in
    // parseTimestamp().
    switch (typeOid(column)) {
    case PgType::Int2:
    case PgType::Int4:
    case PgType::Int8: return RawKind::Integer;
    case PgType::Numeric: return RawKind::Decimal;
    case PgType::Date:
    case PgType::Timestamp: return RawKind::DateTime;
    default: return RawKind::None;
    }
}

bool DbResult::readInteger(QByteArrayView bytes, int64_t &out)
{
    return quickInteger(bytes.data(), static_cast<int>(bytes.size()), out);
}

bool DbResult::readDecimal(QByteArrayView bytes, Decimal &out)
{
    return quickDecimal(bytes.data(), static_cast<int>(bytes.size()), out);
}

bool DbResult::readDateTime(QByteArrayView bytes, double &out)
{
    return quickTimestamp(bytes.data(), static_cast<int>(bytes.size()), out);
}

bool DbResult::rawInteger(int row, int column, int64_t &out) const
{
    // The type and null tests come before the bytes are read, so false leaves the caller to use
    // value(), which handles the remaining cases.
    return rawKind(column) == RawKind::Integer && !isNull(row, column) && readInteger(raw(row, column), out);
}

bool DbResult::rawDecimal(int row, int column, Decimal &out) const
{
    return rawKind(column) == RawKind::Decimal && !isNull(row, column) && readDecimal(raw(row, column), out);
}

bool DbResult::rawDateTime(int row, int column, double &out) const
{
    return rawKind(column) == RawKind::DateTime && !isNull(row, column) && readDateTime(raw(row, column), out);
}

Variant DbResult::value(int row, int column) const
{
    // Nulls must be sorted out first, because the branches below would see only an empty string.
    if (isNull(row, column))
        return Variant::null();
    switch (typeOid(column)) {
    case PgType::Bool:
        return Variant(PQgetvalue(m_result.get(), row, column)[0] == 't');
    case PgType::Int2:
    case PgType::Int4: {
        int v = 0;
        if (quickInteger(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column), v))
            return Variant(v);
        return Variant(text(row, column).toInt());
    }
    case PgType::Int8: {
        int64_t v = 0;
        if (quickInteger(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column), v))
            return Variant(v);
        return Variant(static_cast<int64_t>(text(row, column).toLongLong()));
    }
    case PgType::Float4:
    case PgType::Float8:
        return Variant(parseFloat(text(row, column)));
    case PgType::Numeric: {
        Decimal quick;
        if (quickDecimal(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column), quick))
            return Variant(quick);
        const QString t = text(row, column);
        // Reached when the quick reader refuses, for instance at more than four places. If
        // fromString() gives nothing either, the value becomes a double.
        if (const auto d = Decimal::fromString(t))
            return Variant(*d);
        return Variant(parseFloat(t));
    }
    case PgType::Date:
    case PgType::Timestamp: {
        double v = 0;
        if (quickTimestamp(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column), v))
            return Variant::fromDate(v);
        return Variant::fromDate(parseTimestamp(text(row, column), false));
    }
    case PgType::TimestampTz:
        return Variant::fromDate(parseTimestamp(text(row, column), true));
    case PgType::Time: {
        const int ms = parseTimeMs(text(row, column));
        if (ms < 0)
            badValue(QStringLiteral("时间"), text(row, column));
        // A time alone is the fraction of a day: 06:00:00 gives 0.25.
        return Variant::fromDate(ms / 86400000.0);
    }
    case PgType::Bytea:
        return Variant::fromBytes(bytes(row, column));
    default:
        return Variant(text(row, column));
    }
}

} // namespace quendix
