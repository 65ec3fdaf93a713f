#pragma once

#include "foundation/Decimal.h"
#include "foundation/FieldDef.h"
#include "foundation/Variant.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <libpq-fe.h>

#include <cstdint>
#include <memory>

namespace quendix {

// Type OIDs of the built-in types we read.
namespace PgType {
constexpr Oid Bool = 16, Bytea = 17, Char = 18, Name = 19, Int8 = 20, Int2 = 21, Int4 = 23, Text = 25,
              Float4 = 700, Float8 = 701, Unknown = 705, Bpchar = 1042, Varchar = 1043, Date = 1082,
              Time = 1083, Timestamp = 1114, TimestampTz = 1184, Numeric = 1700;
}

// The rows of one statement's result (text format). Column names come upper
// case, as the windows name fields; values come as Variants of the column's
// type. Cheap to copy: copies share the result.
class DbResult
{
public:
    DbResult() = default;
    // Takes ownership of `result`. `citextOid` is the OID of the citext
    // extension type in that database (0 when absent).
    DbResult(PGresult *result, Oid citextOid);

    int rowCount() const;
    int columnCount() const;
    int64_t affectedRows() const;

    QString columnName(int column) const;
    // Case-insensitive; -1 when missing.
    int columnIndex(const QString &name) const;
    Oid typeOid(int column) const;
    int typeModifier(int column) const;
    // The client-dataset field type of a column: int2/int4 -> ftSmallint/
    // ftInteger, int8 -> ftLargeint, bool -> ftBoolean, float -> ftFloat,
    // numeric -> ftBCD (four-place fixed point), date/time/timestamp ->
    // ftDate/ftTime/ftDateTime, bytea -> ftBlob, text -> ftMemo, varchar/
    // char/name/citext -> ftString; any other type -> ftUnknown.
    FieldType fieldType(int column) const;
    // Name, type, size (characters of varchar(n); 0 = no limit) and the
    // precision and scale of numeric(p,s).
    FieldDef fieldDef(int column) const;

    bool isNull(int row, int column) const;
    // The value in its own type; null -> Variant::null(). numeric ->
    // currency (a double only when out of the fixed point's range),
    // timestamp -> date-time, bytea -> byte array, other types -> text.
    Variant value(int row, int column) const;
    QString text(int row, int column) const;
    QByteArray bytes(int row, int column) const;
    // The value's bytes as the database sent them, valid as long as the result.
    QByteArrayView raw(int row, int column) const;
    // The bytes of the value as it came, without reading them.
    int length(int row, int column) const;
    // What libpq holds of the result, its values' bytes among it.
    qsizetype memorySize() const;
    // A value read straight from those bytes, for bulk loads: an int2/int4/
    // int8 integer, a plain numeric of at most four places, a date or a
    // timestamp without zone (as a date-time number). False for a null,
    // another type or a form only value() reads.
    bool rawInteger(int row, int column, int64_t &out) const;
    bool rawDecimal(int row, int column, Decimal &out) const;
    bool rawDateTime(int row, int column, double &out) const;
    // The reader above that takes a column's type, looked up once for a
    // column rather than for every value; and the readers themselves, for
    // the bytes of a value that is not null in a column of their kind.
    enum class RawKind : char { None, Integer, Decimal, DateTime };
    RawKind rawKind(int column) const;
    static bool readInteger(QByteArrayView bytes, int64_t &out);
    static bool readDecimal(QByteArrayView bytes, Decimal &out);
    static bool readDateTime(QByteArrayView bytes, double &out);

    // The libpq result, for code that needs more than the above.
    const PGresult *handle() const { return m_result.get(); }

private:
    std::shared_ptr<PGresult> m_result;
    Oid m_citextOid = 0;
};

} // namespace quendix
