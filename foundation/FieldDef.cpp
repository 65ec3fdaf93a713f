/*
 * Holds the lookups from a field type code to its name, to the way its values are stored, and to
 * whether it counts as a BLOB. They are pure functions over constant data and share no state. A
 * new type code has to be considered in each of them.
 */
#include "foundation/FieldDef.h"

#include <array>

namespace quendix {

namespace {

// Indexed by the type's ordinal, so the order must match the enum: ftGuid is 35 and its name
// stands at index 35. A name left out would shift those after it and leave a null pointer at the
// end.
constexpr std::array<const char *, FieldTypeCount> TypeNames = {
    "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat",
    "ftCurrency", "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes",
    "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic", "ftFmtMemo", "ftParadoxOle", "ftDBaseOle",
    "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString", "ftLargeint", "ftADT",
    "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
    "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd", "ftFixedWideChar",
    "ftWideMemo", "ftOraTimeStamp", "ftOraInterval", "ftLongWord", "ftShortint", "ftByte",
    "ftExtended", "ftConnection", "ftParams", "ftStream",
};

} // namespace

QString FieldTypeName(FieldType type)
{
    // A code taken from a byte can lie past the table: 200 is not below 49, so it gives
    // "ftUnknown".
    const auto i = static_cast<size_t>(type);
    return QString::fromLatin1(i < TypeNames.size() ? TypeNames[i] : TypeNames[0]);
}

StorageKind StorageKindOf(FieldType type)
{
    using enum FieldType;
    switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLongWord:
    case ftShortint: case ftByte:
        return StorageKind::Int32;
    case ftLargeint:
        return StorageKind::Int64;
    case ftBoolean:
        return StorageKind::Boolean;
    case ftFloat: case ftExtended:
        return StorageKind::Float;
    // BCD columns hold amounts (numeric(18,4)): fixed point, never double.
    case ftCurrency: case ftBCD: case ftFMTBcd:
        return StorageKind::Decimal;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: case ftOraTimeStamp:
        return StorageKind::DateTime;
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftMemo:
    case ftFmtMemo: case ftWideMemo: case ftOraClob: case ftGuid:
        return StorageKind::Text;
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle:
    case ftDBaseOle: case ftTypedBinary: case ftOraBlob: case ftStream:
        return StorageKind::Bytes;
    case ftVariant:
        return StorageKind::Variant;
    // Unknown codes land here along with cursors, nested types, interfaces and ftOraInterval.
    default:
        return StorageKind::None;
    }
}

// Independent of the storage kind: ftMemo is a BLOB held as text, while ftBytes is held as bytes
// and is no BLOB.
bool IsBlobType(FieldType type)
{
    using enum FieldType;
    switch (type) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle:
    case ftDBaseOle: case ftTypedBinary: case ftOraBlob: case ftOraClob: case ftWideMemo:
    case ftStream:
        return true;
    default:
        return false;
    }
}

} // namespace quendix
