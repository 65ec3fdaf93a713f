#pragma once

#include <QString>

#include <cstdint>

namespace quendix {

// Field type codes: the ordinals that travel as one byte in requests
// (write-BLOB kinds, row descriptions) and in the data packet.
enum class FieldType : uint8_t {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftVarBytes = 13,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftGraphic = 17,
    ftFmtMemo = 18,
    ftParadoxOle = 19,
    ftDBaseOle = 20,
    ftTypedBinary = 21,
    ftCursor = 22,
    ftFixedChar = 23,
    ftWideString = 24,
    ftLargeint = 25,
    ftADT = 26,
    ftArray = 27,
    ftReference = 28,
    ftDataSet = 29,
    ftOraBlob = 30,
    ftOraClob = 31,
    ftVariant = 32,
    ftInterface = 33,
    ftIDispatch = 34,
    ftGuid = 35,
    ftTimeStamp = 36,
    ftFMTBcd = 37,
    ftFixedWideChar = 38,
    ftWideMemo = 39,
    ftOraTimeStamp = 40,
    ftOraInterval = 41,
    ftLongWord = 42,
    ftShortint = 43,
    ftByte = 44,
    ftExtended = 45,
    ftConnection = 46,
    ftParams = 47,
    ftStream = 48,
};

constexpr int FieldTypeCount = 49;

// How a field's values are held in memory and in the packet.
enum class StorageKind : uint8_t {
    None,     // a type the dataset cannot hold (cursor, ADT, interface ...)
    Int32,    // small integers up to 32 bits (and unsigned 32 bits)
    Int64,
    Boolean,
    Float,    // double
    Decimal,  // four-place fixed point, scaled int64
    DateTime, // days since 1899-12-30
    Text,     // UTF-16
    Bytes,
    Variant,  // one Variant, held in its stream encoding
};

// "ftString" for FieldType::ftString; "ftUnknown" for codes out of range.
QString FieldTypeName(FieldType type);
StorageKind StorageKindOf(FieldType type);
bool IsBlobType(FieldType type);

// One column of a client dataset.
struct FieldDef {
    QString name{};
    FieldType type = FieldType::ftString;
    int32_t size = 0;      // characters or bytes for texts and byte fields
    int16_t precision = 0; // digits of BCD fields
    int16_t scale = 0;     // places of BCD fields
    bool required = false;
    bool readOnly = false;
    bool visible = true;
    QString displayLabel{};  // empty: the name is shown
    QString displayFormat{}; // e.g. "0.00", "#,##0.00", "yyyy-MM-dd"

    QString label() const { return displayLabel.isEmpty() ? name : displayLabel; }
    bool operator==(const FieldDef &) const = default;
};

} // namespace quendix
