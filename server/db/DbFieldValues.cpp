/*
 * Converts one field of a query result into a Variant, in two ways. FieldToVariant goes by the
 * source type alone and fills a missing value with a default, while CopyFieldValue also weighs the
 * destination type and keeps nulls. Both only read the DbResult and hold no state between calls;
 * the helpers at the top trim blanks, cut a picture header and decode UTF-16 for them.
 */
#include "server/db/DbFieldValues.h"

#include "foundation/DateTime.h"
#include "foundation/Exception.h"

#include <QDate>
#include <QtEndian>

#include <cmath>

namespace quendix {

namespace {

// Removes only the space character, not tabs or line ends; a text of blanks alone becomes empty.
QString withoutTrailingBlanks(QString text)
{
    qsizetype e = text.size();
    while (e > 0 && text[e - 1] == u' ')
        --e;
    text.truncate(e);
    return text;
}

// The 8-byte header that the picture fields put before an image: 16-bit 1,
// 16-bit 0x0100, then the size of what follows.
QByteArray withoutPictureHeader(const QByteArray &bytes)
{
    if (bytes.size() < 8)
        return bytes;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    // All three numbers must fit before anything is cut: 108 bytes lose their first 8 only if the
    // size field says 100. Bytes that merely begin alike come back whole.
    if (qFromLittleEndian<quint16>(p) == 1 && qFromLittleEndian<quint16>(p + 2) == 0x0100
        && qFromLittleEndian<quint32>(p + 4) == static_cast<quint32>(bytes.size() - 8))
        return bytes.mid(8);
    return bytes;
}

QString fromUtf16Bytes(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size() / 2);
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    // Stops before a lone last byte: 5 bytes give two characters.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out.append(QChar(qFromLittleEndian<quint16>(p + i)));
    return out;
}

bool holdsText(FieldType type)
{
    return StorageKindOf(type) == StorageKind::Text;
}

} // namespace

Variant FieldToVariant(const DbResult &result, int row, int column, bool hasValue)
{
    // The row range is tested before isNull, so a row outside the result is never looked up and
    // counts as having no value.
    const bool has = hasValue && row >= 0 && row < result.rowCount() && !result.isNull(row, column);
    const FieldType type = result.fieldType(column);
    switch (type) {
    case FieldType::ftUnknown:
        // An unknown type with OID 0 gives an empty Variant; with another OID it leaves the switch
        // and ends in the exception below.
        if (result.typeOid(column) == 0)
            return Variant();
        break;
    case FieldType::ftString:
    case FieldType::ftMemo:
        return has ? Variant(withoutTrailingBlanks(result.text(row, column))) : Variant(QString());
    case FieldType::ftSmallint:
    case FieldType::ftInteger:
        return has ? result.value(row, column) : Variant(0);
    case FieldType::ftLargeint:
        return has ? result.value(row, column) : Variant(int64_t(0));
    case FieldType::ftBoolean:
        return has ? result.value(row, column) : Variant(false);
    case FieldType::ftFloat:
        return has ? result.value(row, column) : Variant(0.0);
    case FieldType::ftBCD:
        // Amounts stay fixed point; never a double.
        return has ? result.value(row, column) : Variant(Decimal());
    case FieldType::ftDate:
    case FieldType::ftTime:
    case FieldType::ftDateTime:
        return has ? result.value(row, column) : Variant::fromDate(DateTimeValue::fromDate(QDate::currentDate()));
    case FieldType::ftBlob:
        return has ? result.value(row, column) : Variant::null();
    default:
        break;
    }
    const QString content = row >= 0 && row < result.rowCount() ? result.text(row, column) : QString();
    throw Exception(QStringLiteral("调用GetVarType函数出错，字段类型%1未做处理。名称：%2 内容：%3!")
                        .arg(QStringLiteral("OID %1").arg(result.typeOid(column)), result.columnName(column), content));
}

// The order of the tests decides: floats and large integers return before the destination is
// looked at, so even a text field gets a number from them. Unlike FieldToVariant this does not
// check the row, which must exist.
Variant CopyFieldValue(const DbResult &result, int row, int column, FieldType destination)
{
    if (result.isNull(row, column))
        return Variant::null();
    const FieldType source = result.fieldType(column);
    if (source == FieldType::ftFloat) {
        const double d = result.value(row, column).toDouble();
        // Four places scale 9.2e14 to 9.2e18, just under the signed 64-bit limit of about 9.22e18.
        // NaN and infinities fail the first test and stay doubles.
        if (std::isfinite(d) && std::fabs(d) < 9.2e14)
            return Variant(Decimal::fromDouble(d));
        return Variant(d);
    }
    if (source == FieldType::ftLargeint)
        return result.value(row, column);
    const bool destinationBytes = StorageKindOf(destination) == StorageKind::Bytes;
    if (source == FieldType::ftBlob && IsBlobType(destination)) {
        const QByteArray bytes = withoutPictureHeader(result.bytes(row, column));
        return destinationBytes ? Variant::fromBytes(bytes) : Variant(QString::fromUtf8(bytes));
    }
    if (holdsText(source) && destinationBytes)
        return Variant::fromBytes(result.text(row, column).toUtf8());
    // A BLOB destination has already returned above, so bytes reach this test only on their way
    // into an ordinary field.
    if (source == FieldType::ftBlob && (destination == FieldType::ftWideString || destination == FieldType::ftFixedWideChar))
        return Variant(fromUtf16Bytes(result.bytes(row, column)));
    if (destination == FieldType::ftString)
        return Variant(withoutTrailingBlanks(result.value(row, column).toString()));
    return result.value(row, column);
}

} // namespace quendix
