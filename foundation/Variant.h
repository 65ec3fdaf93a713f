#pragma once

#include "foundation/Decimal.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace quendix {

// Type codes of the automation Variant, as they travel.
enum VarType : uint16_t {
    varEmpty = 0,
    varNull = 1,
    varSmallint = 2,
    varInteger = 3,
    varSingle = 4,
    varDouble = 5,
    varCurrency = 6,
    varDate = 7,
    varOleStr = 8,
    varDispatch = 9,
    varError = 10,
    varBoolean = 11,
    varVariant = 12,
    varUnknown = 13,
    varDecimal = 14,
    varShortInt = 16,
    varByte = 17,
    varWord = 18,
    varLongWord = 19,
    varInt64 = 20,
    varString = 256,
    varUString = 258,
    varTypeMask = 0x0FFF,
    varArray = 0x2000,
    varByRef = 0x4000,
};

struct ArrayBound {
    int32_t low = 0;
    int32_t high = -1;
    int64_t count() const { return int64_t(high) - low + 1; }
    bool operator==(const ArrayBound &) const = default;
};

class VariantArray;

// A value of the automation Variant kinds the system carries. Scalars are
// held by value; arrays share their immutable contents.
class Variant
{
public:
    Variant() = default; // empty
    static Variant null();

    Variant(bool v);
    Variant(int v);
    Variant(int64_t v);
    Variant(double v);
    Variant(Decimal v);
    Variant(const QString &v);
    Variant(const char *utf8);

    static Variant fromSmallint(int16_t v);
    static Variant fromByte(uint8_t v);
    static Variant fromShortInt(int8_t v);
    static Variant fromWord(uint16_t v);
    static Variant fromLongWord(uint32_t v);
    static Variant fromSingle(float v);
    static Variant fromDate(double daysSince1899);
    static Variant fromError(int32_t code);
    // A one-dimensional byte array (0..size-1), the change-log form.
    static Variant fromBytes(const QByteArray &bytes);
    static Variant fromArray(VariantArray array);

    uint16_t type() const { return m_type; }
    uint16_t baseType() const { return m_type & varTypeMask; }
    bool isEmpty() const { return m_type == varEmpty; }
    bool isNull() const { return m_type == varNull; }
    bool isNullOrEmpty() const { return m_type == varEmpty || m_type == varNull; }
    bool isArray() const { return (m_type & varArray) != 0; }
    bool isText() const;
    bool isInteger() const;
    bool isNumeric() const;

    // Conversions in the lenient manner of the original Variant: texts that
    // hold numbers convert, empty/null give 0 or "". Throws when no
    // conversion exists.
    int64_t toInt64() const;
    int toInt() const { return static_cast<int>(toInt64()); }
    double toDouble() const;
    Decimal toDecimal() const;
    bool toBool() const;
    QString toString() const;
    // The raw date-time value (days since 1899-12-30).
    double toDateValue() const;
    QByteArray toBytes() const;

    const VariantArray &array() const;

    // Scalar payload accessors for the stream writer.
    int64_t rawInt() const { return m_int; }
    double rawDouble() const { return m_double; }

    bool operator==(const Variant &other) const;

private:
    static Variant integer(uint16_t type, int64_t v);
    static Variant real(uint16_t type, double v);

    uint16_t m_type = varEmpty;
    int64_t m_int = 0;
    double m_double = 0;
    QString m_text;
    std::shared_ptr<const VariantArray> m_array;
};

// The contents of an array Variant: bounds per dimension, and either the
// raw element bytes (base types 2-7, 11, 17) or one Variant per element.
class VariantArray
{
public:
    VariantArray() = default;
    VariantArray(uint16_t baseType, std::vector<ArrayBound> bounds);

    static bool isBlockType(uint16_t baseType);
    static int elementSize(uint16_t baseType);

    uint16_t baseType() const { return m_baseType; }
    const std::vector<ArrayBound> &bounds() const { return m_bounds; }
    int64_t elementCount() const;

    // Block types: the element bytes; element-wise types: the elements in
    // the order that steps the last dimension fastest.
    const QByteArray &rawBytes() const { return m_raw; }
    void setRawBytes(QByteArray bytes) { m_raw = std::move(bytes); }
    const std::vector<Variant> &items() const { return m_items; }
    std::vector<Variant> &items() { return m_items; }

    // Element at flat position i, as a Variant of the base type.
    Variant element(int64_t i) const;

    bool operator==(const VariantArray &other) const;

private:
    uint16_t m_baseType = varVariant;
    std::vector<ArrayBound> m_bounds;
    QByteArray m_raw;
    std::vector<Variant> m_items;
};

// A one-dimensional array of Variants, 0-based (VarArrayOf).
Variant VarArrayOf(std::vector<Variant> values);

// The form every writer converts a value to before it travels: 8-bit,
// unsigned 8-bit and unsigned 16-bit integers become 32-bit; an unsigned
// 32-bit one becomes 32-bit or, with its top bit set, a double; a 64-bit one
// becomes 32-bit when it fits.
Variant ToAutomationCompatible(const Variant &value);

} // namespace quendix
