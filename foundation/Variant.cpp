/*
 * Holds a tagged value and converts it between the automation kinds. The type code decides which
 * payload counts: integers, booleans, error codes and scaled currency share m_int, floats and
 * dates share m_double, texts use m_text, and arrays a shared constant VariantArray. The
 * conversions switch on that code and either return a value or throw. VariantArray packs
 * fixed-width elements into raw bytes and keeps other elements as one Variant each, so its base
 * type, bounds and contents must agree. ToAutomationCompatible maps a value to the smaller set of
 * kinds that the stream writer sends.
 */
#include "foundation/Variant.h"

#include "foundation/DateTime.h"
#include "foundation/Exception.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace quendix {

namespace {

[[noreturn]] void cannotConvert(uint16_t from, const char *to)
{
    throw Exception(QStringLiteral("不能把类型 %1 的值转换为%2").arg(from).arg(QString::fromLatin1(to)));
}

} // namespace

Variant Variant::null()
{
    Variant v;
    v.m_type = varNull;
    return v;
}

// True is stored as -1, so the 16-bit form that the stream writer takes from rawInt() has all its
// bits set. Tests elsewhere ask only for non-zero.
Variant::Variant(bool v)
    : m_type(varBoolean)
    , m_int(v ? -1 : 0)
{
}

Variant::Variant(int v)
    : m_type(varInteger)
    , m_int(v)
{
}

Variant::Variant(int64_t v)
    : m_type(varInt64)
    , m_int(v)
{
}

Variant::Variant(double v)
    : m_type(varDouble)
    , m_double(v)
{
}

// Currency shares m_int with the integers but holds the scaled number, not the amount. Reading it
// back needs Decimal::fromScaled, so code using rawInt() must look at the type first.
Variant::Variant(Decimal v)
    : m_type(varCurrency)
    , m_int(v.scaled())
{
}

Variant::Variant(const QString &v)
    : m_type(varOleStr)
    , m_text(v)
{
}

Variant::Variant(const char *utf8)
    : m_type(varOleStr)
    , m_text(QString::fromUtf8(utf8))
{
}

// Nothing is checked here: the type must be one whose payload is m_int, and the parameter types of
// the callers keep the number in range.
Variant Variant::integer(uint16_t type, int64_t v)
{
    Variant r;
    r.m_type = type;
    r.m_int = v;
    return r;
}

Variant Variant::real(uint16_t type, double v)
{
    Variant r;
    r.m_type = type;
    r.m_double = v;
    return r;
}

Variant Variant::fromSmallint(int16_t v) { return integer(varSmallint, v); }
Variant Variant::fromByte(uint8_t v) { return integer(varByte, v); }
Variant Variant::fromShortInt(int8_t v) { return integer(varShortInt, v); }
Variant Variant::fromWord(uint16_t v) { return integer(varWord, v); }
Variant Variant::fromLongWord(uint32_t v) { return integer(varLongWord, v); }
Variant Variant::fromError(int32_t code) { return integer(varError, code); }
Variant Variant::fromSingle(float v) { return real(varSingle, v); }
Variant Variant::fromDate(double daysSince1899) { return real(varDate, daysSince1899); }

Variant Variant::fromBytes(const QByteArray &bytes)
{
    // Three bytes give the bounds 0..2; no bytes give 0..-1, which counts as zero elements.
    VariantArray a(varByte, {ArrayBound{0, static_cast<int32_t>(bytes.size()) - 1}});
    a.setRawBytes(bytes);
    return fromArray(std::move(a));
}

// The contents become const once moved in, so copies of the Variant can share one array without
// seeing changes. A byte array gets the type 0x2000 | 17 = 0x2011.
Variant Variant::fromArray(VariantArray array)
{
    Variant r;
    r.m_type = varArray | array.baseType();
    r.m_array = std::make_shared<const VariantArray>(std::move(array));
    return r;
}

bool Variant::isText() const
{
    return m_type == varOleStr || m_type == varString || m_type == varUString;
}

bool Variant::isInteger() const
{
    switch (m_type) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return true;
    default:
        return false;
    }
}

bool Variant::isNumeric() const
{
    return isInteger() || m_type == varSingle || m_type == varDouble || m_type == varCurrency;
}

int64_t Variant::toInt64() const
{
    switch (m_type) {
    case varEmpty:
    case varNull:
        return 0;
    case varBoolean:
        return m_int != 0 ? -1 : 0;
    case varSingle:
    case varDouble:
    case varDate: {
        // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives
        // 4.
        const double r = std::nearbyint(m_double);
        // The limit is 2^63, the first double above the int64 range, hence >= on that side; -2^63
        // itself still fits. The cast below is undefined for NaN, infinities and values out of
        // range, so they must throw first.
        if (!std::isfinite(r) || r >= 9.2233720368547758e18 || r < -9.2233720368547758e18)
            cannotConvert(m_type, "整数");
        return static_cast<int64_t>(r);
    }
    case varCurrency:
        return Decimal::fromScaled(m_int).roundTo(0).truncatedToInt();
    case varOleStr:
    case varString:
    case varUString: {
        bool ok = false;
        const QString t = m_text.trimmed();
        const qlonglong v = t.toLongLong(&ok);
        if (ok)
            return v;
        // Whole numbers are parsed as integers first because a double cannot hold every 64-bit
        // value. Only a text such as "12.7" comes here, and it rounds to 13.
        const double d = t.toDouble(&ok);
        if (ok && std::isfinite(d))
            return static_cast<int64_t>(std::nearbyint(d));
        throw Exception(QStringLiteral("“%1”不是有效的整数").arg(m_text));
    }
    default:
        if (isInteger() || m_type == varError)
            return m_int;
        cannotConvert(m_type, "整数");
    }
}

double Variant::toDouble() const
{
    switch (m_type) {
    case varEmpty:
    case varNull:
        return 0;
    case varSingle:
    case varDouble:
    case varDate:
        return m_double;
    case varCurrency:
        return Decimal::fromScaled(m_int).toDouble();
    case varBoolean:
        return m_int != 0 ? -1 : 0;
    case varOleStr:
    case varString:
    case varUString: {
        bool ok = false;
        // A blank text is not a number here and throws, while toDecimal() takes it as zero and
        // toBool() as false.
        const double d = m_text.trimmed().toDouble(&ok);
        if (!ok)
            throw Exception(QStringLiteral("“%1”不是有效的数值").arg(m_text));
        return d;
    }
    default:
        if (isInteger())
            return static_cast<double>(m_int);
        cannotConvert(m_type, "数值");
    }
}

Decimal Variant::toDecimal() const
{
    switch (m_type) {
    case varCurrency:
        return Decimal::fromScaled(m_int);
    case varOleStr:
    case varString:
    case varUString: {
        if (m_text.trimmed().isEmpty())
            return Decimal();
        if (auto d = Decimal::fromString(m_text))
            return *d;
        throw Exception(QStringLiteral("“%1”不是有效的数值").arg(m_text));
    }
    default:
        if (isInteger())
            return Decimal::fromInt(m_int);
        return Decimal::fromDouble(toDouble());
    }
}

bool Variant::toBool() const
{
    switch (m_type) {
    case varOleStr:
    case varString:
    case varUString: {
        const QString t = m_text.trimmed();
        if (t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0 || t.isEmpty())
            return false;
        return toDouble() != 0;
    }
    case varSingle:
    case varDouble:
    case varDate:
        return m_double != 0;
    default:
        if (isArray())
            cannotConvert(m_type, "布尔值");
        // Empty and null leave m_int at 0 and so give false. Currency can be tested in its scaled
        // form, since only a zero amount scales to zero.
        return m_int != 0;
    }
}

QString Variant::toString() const
{
    switch (m_type) {
    case varEmpty:
    case varNull:
        return QString();
    case varOleStr:
    case varString:
    case varUString:
        return m_text;
    case varBoolean:
        return m_int != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case varSingle:
        // Seven digits are about what a float holds; more would show conversion noise, such as
        // 0.100000001 for 0.1.
        return QString::number(m_double, 'g', 7);
    case varDouble:
        return QString::number(m_double, 'g', 15);
    case varCurrency:
        return Decimal::fromScaled(m_int).toString();
    case varDate: {
        // Date alone when there is no time, as the original shows it.
        const QDateTime dt = DateTimeValue::toQDateTime(m_double);
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
        return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    default:
        if (isInteger() || m_type == varError)
            return QString::number(m_int);
        // The bytes are read as UTF-8, the counterpart of toBytes(), which encodes a text that
        // way. Arrays of other base types throw.
        if (isArray() && baseType() == varByte)
            return QString::fromUtf8(m_array->rawBytes());
        cannotConvert(m_type, "文本");
    }
}

double Variant::toDateValue() const
{
    if (m_type == varOleStr || m_type == varString || m_type == varUString) {
        const QString t = m_text.trimmed();
        // The formats are tried in turn and the first that parses wins. A text with only a date
        // gets midnight, and "2024/1/5" is accepted by the last pattern, which allows single-digit
        // months and days.
        QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
        if (!dt.isValid())
            dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (!dt.isValid())
            dt = QDateTime::fromString(t, QStringLiteral("yyyy/MM/dd hh:mm:ss"));
        if (!dt.isValid()) {
            QDate d = QDate::fromString(t, Qt::ISODate);
            if (!d.isValid())
                d = QDate::fromString(t, QStringLiteral("yyyy/M/d"));
            if (d.isValid())
                dt = QDateTime(d, QTime(0, 0));
        }
        if (!dt.isValid())
            throw Exception(QStringLiteral("“%1”不是有效的日期").arg(m_text));
        return DateTimeValue::fromQDateTime(dt);
    }
    // Other kinds are taken as a day count already, so null or empty gives day 0 and an array
    // throws.
    return toDouble();
}

QByteArray Variant::toBytes() const
{
    // Block arrays hand out their packed element bytes as they are, whatever the element width:
    // two doubles give 16 bytes.
    if (isArray() && VariantArray::isBlockType(baseType()))
        return m_array->rawBytes();
    if (isNullOrEmpty())
        return QByteArray();
    if (isText())
        return m_text.toUtf8();
    cannotConvert(m_type, "字节数组");
}

// A value that is not an array yields a shared empty one, so callers need no null test. Otherwise
// the reference lasts only while some Variant still holds the array.
const VariantArray &Variant::array() const
{
    static const VariantArray empty;
    return m_array ? *m_array : empty;
}

// The kinds must match before the values are compared, so an int 1 and an int64 1 differ, and no
// conversion takes place.
bool Variant::operator==(const Variant &other) const
{
    if (m_type != other.m_type)
        return false;
    if (isArray())
        return array() == other.array();
    switch (m_type) {
    case varEmpty:
    case varNull:
        return true;
    case varSingle:
    case varDouble:
    case varDate:
        // NaN equals NaN here, so a value holding one still equals its own copy.
        return m_double == other.m_double || (std::isnan(m_double) && std::isnan(other.m_double));
    case varOleStr:
    case varString:
    case varUString:
        return m_text == other.m_text;
    default:
        return m_int == other.m_int;
    }
}

// Allocates contents to fit the bounds: zero bytes for block types, empty Variants otherwise.
// Bounds 0..1 and 0..2 of doubles make 6 elements and 48 bytes.
VariantArray::VariantArray(uint16_t baseType, std::vector<ArrayBound> bounds)
    : m_baseType(baseType)
    , m_bounds(std::move(bounds))
{
    if (isBlockType(baseType))
        m_raw = QByteArray(static_cast<qsizetype>(elementCount() * elementSize(baseType)), '\0');
    else
        m_items.resize(static_cast<size_t>(elementCount()));
}

bool VariantArray::isBlockType(uint16_t baseType)
{
    return (baseType >= varSmallint && baseType <= varDate) || baseType == varBoolean || baseType == varByte;
}

// The table is indexed by type code, with 0 for codes that have no fixed width here. Code 10 has a
// width although it is not a block type, so test isBlockType() to choose the storage.
int VariantArray::elementSize(uint16_t baseType)
{
    static constexpr int widths[18] = {0, 0, 2, 4, 4, 8, 8, 8, 0, 0, 4, 2, 0, 0, 0, 0, 0, 1};
    return baseType < 18 ? widths[baseType] : 0;
}

int64_t VariantArray::elementCount() const
{
    if (m_bounds.empty())
        return 0;
    int64_t n = 1;
    // A dimension whose high bound lies below its low one counts as 0, not as a negative factor,
    // and makes the whole array empty.
    for (const ArrayBound &b : m_bounds)
        n *= std::max<int64_t>(0, b.count());
    return n;
}

Variant VariantArray::element(int64_t i) const
{
    if (i < 0 || i >= elementCount())
        throw Exception(QStringLiteral("数组下标越界"));
    if (!isBlockType(m_baseType))
        return m_items[static_cast<size_t>(i)];
    const int w = elementSize(m_baseType);
    // The index is checked against the bounds, not against the byte count, so m_raw must hold
    // elementCount() times the width. For doubles, element 3 starts at byte 24.
    const char *p = m_raw.constData() + i * w;
    switch (m_baseType) {
    case varSmallint: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return Variant::fromSmallint(v);
    }
    case varInteger: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return Variant(static_cast<int>(v));
    }
    case varSingle: {
        float v;
        std::memcpy(&v, p, 4);
        return Variant::fromSingle(v);
    }
    case varDouble: {
        double v;
        std::memcpy(&v, p, 8);
        return Variant(v);
    }
    case varCurrency: {
        int64_t v;
        std::memcpy(&v, p, 8);
        return Variant(Decimal::fromScaled(v));
    }
    case varDate: {
        double v;
        std::memcpy(&v, p, 8);
        return Variant::fromDate(v);
    }
    case varBoolean: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return Variant(v != 0);
    }
    // Of the block types only varByte is left at this point.
    default:
        return Variant::fromByte(static_cast<uint8_t>(*p));
    }
}

bool VariantArray::operator==(const VariantArray &other) const
{
    // Bounds are compared in full, so 0..2 and 1..3 differ even with equal contents.
    if (m_baseType != other.m_baseType || m_bounds != other.m_bounds)
        return false;
    if (isBlockType(m_baseType))
        return m_raw == other.m_raw;
    return m_items == other.m_items;
}

Variant VarArrayOf(std::vector<Variant> values)
{
    VariantArray a(varVariant, {ArrayBound{0, static_cast<int32_t>(values.size()) - 1}});
    a.items() = std::move(values);
    return Variant::fromArray(std::move(a));
}

Variant ToAutomationCompatible(const Variant &value)
{
    switch (value.type()) {
    case varShortInt:
    case varByte:
    case varWord:
        return Variant(static_cast<int>(value.rawInt()));
    case varLongWord:
        // 2147483647 still fits an int; 2147483648 has the top bit set and would turn negative, so
        // it goes as a double, which holds it exactly.
        if (value.rawInt() & 0x80000000LL)
            return Variant(static_cast<double>(value.rawInt()));
        return Variant(static_cast<int>(value.rawInt()));
    case varInt64:
        if (value.rawInt() >= std::numeric_limits<int32_t>::min() && value.rawInt() <= std::numeric_limits<int32_t>::max())
            return Variant(static_cast<int>(value.rawInt()));
        return value;
    case varString:
    case varUString:
        // Rebuilding from the QString changes the type to varOleStr, the one scalar text tag that
        // WriteVariant handles.
        return Variant(value.toString());
    default:
        return value;
    }
}

} // namespace quendix
