/*
 * Encodes Variants as bytes and decodes them again. A value is a 32-bit tag followed by its
 * payload; an array adds its dimension count, the low bounds, the high bounds and then either one
 * block of bytes or tagged elements. WriteVariant sends arrays to writeArray and normalises
 * scalars, while readVariant chooses between readArray and readValue by the tag. Writer and reader
 * must agree on order and widths, since nothing marks where a field begins. Counts from the input
 * are checked against the remaining bytes before memory is allocated for them.
 */
#include "foundation/VariantStream.h"

#include "foundation/DateTime.h"
#include "foundation/Exception.h"

namespace quendix {

namespace {

constexpr int32_t kByRefTag = 0x4000;
// Nesting of arrays of Variants inside each other; deeper input is refused
// instead of exhausting the stack.
constexpr int kMaxDepth = 32;
constexpr int32_t kMaxDimensions = 64;

// The message is just the code in hex, padded to four digits: 14 gives "000E" and an array of that
// type gives "200E".
[[noreturn]] void failType(uint32_t code)
{
    throw Exception(QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')).toUpper());
}

// Bytes of a value: the width table, widened by the integers the table
// leaves at 0 or lacks, so that arrays of them keep their values.
int valueWidth(uint16_t base)
{
    switch (base) {
    case varShortInt:
        return 1;
    case varWord:
        return 2;
    case varLongWord:
        return 4;
    case varInt64:
        return 8;
    default:
        return VariantArray::elementSize(base);
    }
}

bool isTextBase(uint16_t base)
{
    return base == varOleStr || base == varString || base == varUString;
}

// The value bytes of v as a value of the given base type; an element whose
// Variant holds another kind (an int in an int64 array) is converted.
void writeValueBytes(const Variant &v, uint16_t base, QByteArray &out)
{
    // A matching element gives its payload directly. Otherwise it is converted first, so an int 5
    // in an int64 array is written as 8 bytes. For currency this matters twice over, since
    // rawInt() is then already scaled.
    const bool same = v.type() == base;
    const auto integer = [&] { return same ? v.rawInt() : v.toInt64(); };
    const auto real = [&] { return same ? v.rawDouble() : v.toDouble(); };
    // The bases handled are those with a non-zero valueWidth(). Callers test that before writing
    // the tag, because an unhandled base would add no bytes and leave a tag without its value.
    switch (base) {
    case varSmallint:
    case varBoolean:
        AppendValue<int16_t>(out, static_cast<int16_t>(integer()));
        break;
    case varInteger:
    case varError:
        AppendValue<int32_t>(out, static_cast<int32_t>(integer()));
        break;
    case varSingle:
        AppendValue<float>(out, static_cast<float>(real()));
        break;
    case varDouble:
    case varDate:
        AppendValue<double>(out, real());
        break;
    case varCurrency:
        AppendValue<int64_t>(out, same ? v.rawInt() : v.toDecimal().scaled());
        break;
    case varInt64:
        AppendValue<int64_t>(out, integer());
        break;
    case varShortInt:
        AppendValue<int8_t>(out, static_cast<int8_t>(integer()));
        break;
    case varByte:
        AppendValue<uint8_t>(out, static_cast<uint8_t>(integer()));
        break;
    case varWord:
        AppendValue<uint16_t>(out, static_cast<uint16_t>(integer()));
        break;
    case varLongWord:
        AppendValue<uint32_t>(out, static_cast<uint32_t>(integer()));
        break;
    default:
        break;
    }
}

// The length counts UTF-16 units, not bytes: "ab" takes 4 bytes of tag, 4 of length holding 2, and
// 4 of text.
void writeText(const QString &text, int32_t tag, QByteArray &out)
{
    AppendValue<int32_t>(out, tag);
    AppendValue<int32_t>(out, static_cast<int32_t>(text.size()));
    out.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// An element of an array that is neither a block nor of Variants: its value
// tagged with the array's base type, unconverted.
void writeElement(const Variant &item, uint16_t base, QByteArray &out)
{
    // Text elements keep the array's own tag, such as 256, because readArray demands that an
    // element's tag equal the base type. A scalar text would go out as tag 8.
    if (isTextBase(base)) {
        writeText(item.toString(), base, out);
        return;
    }
    if (valueWidth(base) == 0)
        failType(varArray | base);
    AppendValue<int32_t>(out, base);
    writeValueBytes(item, base, out);
}

// Depth is 0 for the outermost array and grows by one for each array held inside an array of
// Variants.
void writeArray(const Variant &value, QByteArray &out, int depth)
{
    const VariantArray &a = value.array();
    AppendValue<int32_t>(out, varArray | a.baseType());
    AppendValue<int32_t>(out, static_cast<int32_t>(a.bounds().size()));
    // All low bounds come before all high bounds, not in pairs; readArray relies on this order.
    for (const ArrayBound &b : a.bounds())
        AppendValue<int32_t>(out, b.low);
    for (const ArrayBound &b : a.bounds())
        AppendValue<int32_t>(out, b.high);
    if (VariantArray::isBlockType(a.baseType())) {
        // This is a size in bytes, not a number of elements: three doubles give 24.
        AppendValue<int32_t>(out, static_cast<int32_t>(a.rawBytes().size()));
        out.append(a.rawBytes());
        return;
    }
    for (const Variant &item : a.items()) {
        if (a.baseType() == varVariant) {
            // An array at depth 32 is refused once it has an item, which matches readVariant
            // refusing depth 33. What can be written can thus be read back as far as nesting goes.
            if (depth >= kMaxDepth)
                throw Exception(QStringLiteral("数组嵌套层次太深"));
            // Items are normalised one by one, so an item may travel under another tag than the
            // one it had in memory, for example a byte as a 32-bit integer.
            Variant c = ToAutomationCompatible(item);
            if (c.isArray())
                writeArray(c, out, depth + 1);
            else
                WriteVariant(c, out);
        } else {
            writeElement(item, a.baseType(), out);
        }
    }
}

Variant readValue(uint16_t base, ByteReader &in)
{
    switch (base) {
    case varOleStr:
    case varString:
    case varUString: {
        const int32_t count = in.readInt32();
        // The count is widened before doubling so that a large one cannot overflow, and tested
        // before the string is allocated.
        if (count < 0 || int64_t(count) * 2 > in.remaining())
            throw StreamReadError();
        QString text(count, Qt::Uninitialized);
        in.read(text.data(), int64_t(count) * 2);
        return Variant(text);
    }
    case varSmallint:
        return Variant::fromSmallint(in.readValue<int16_t>());
    case varInteger:
        return Variant(static_cast<int>(in.readValue<int32_t>()));
    case varSingle:
        return Variant::fromSingle(in.readValue<float>());
    case varDouble:
        return Variant(in.readValue<double>());
    case varCurrency:
        return Variant(Decimal::fromScaled(in.readValue<int64_t>()));
    case varDate: {
        const double day = in.readValue<double>();
        // A day outside the range that DateTimeValue accepts is treated as damaged input and does
        // not become a Variant.
        if (!DateTimeValue::isValid(day))
            throw StreamReadError();
        return Variant::fromDate(day);
    }
    case varError:
        return Variant::fromError(in.readValue<int32_t>());
    case varBoolean:
        return Variant(in.readValue<int16_t>() != 0);
    case varByte:
        return Variant::fromByte(in.readValue<uint8_t>());
    case varInt64:
        return Variant(static_cast<int64_t>(in.readValue<int64_t>()));
    case varShortInt:
        return Variant::fromShortInt(in.readValue<int8_t>());
    case varWord:
        return Variant::fromWord(in.readValue<uint16_t>());
    case varLongWord:
        return Variant::fromLongWord(in.readValue<uint32_t>());
    default:
        failType(base);
    }
}

Variant readVariant(ByteReader &in, int depth);

Variant readArray(uint32_t tag, ByteReader &in, int depth)
{
    const auto base = static_cast<uint16_t>(tag & varTypeMask);
    // The element type is settled before anything else is read. Past this point the base is
    // varVariant, a text or a type with a known width, which the size estimate below depends on.
    if (base != varVariant && !isTextBase(base) && valueWidth(base) == 0)
        failType(tag);
    const int32_t dims = in.readInt32();
    if (dims < 0 || dims > kMaxDimensions)
        throw StreamReadError();
    std::vector<ArrayBound> bounds(static_cast<size_t>(dims));
    for (auto &b : bounds)
        b.low = in.readInt32();
    for (auto &b : bounds)
        b.high = in.readInt32();
    // Every element takes at least its tag (and a text its length) of the
    // input, so a count beyond what the remaining bytes can hold is a lie:
    // refuse it before allocating the elements, each far larger than that.
    const int64_t least = VariantArray::isBlockType(base) ? 1
        : base == varVariant                              ? 4
                                                          : 4 + (isTextBase(base) ? 4 : valueWidth(base));
    // No dimensions means no elements, as in elementCount(); starting from 1 would expect one.
    int64_t count = dims == 0 ? 0 : 1;
    for (const auto &b : bounds) {
        count *= std::max<int64_t>(0, b.count());
        // Tested after each dimension, so the product cannot grow unchecked through the next
        // factor. With bounds 0..9 and 0..99 an array of Variants needs 1000 tags, hence at least
        // 4000 remaining bytes.
        if (count > in.remaining() / least)
            throw StreamReadError();
    }
    if (VariantArray::isBlockType(base)) {
        const int32_t size = in.readInt32();
        // The size must be exactly what the bounds call for, because element() computes its
        // offsets from the bounds alone. Bounds 0..2 of doubles allow 24 and nothing else.
        if (size < 0 || int64_t(size) != count * VariantArray::elementSize(base))
            throw StreamReadError();
        QByteArray raw = in.readBytes(size);
        VariantArray a(base, bounds);
        a.setRawBytes(std::move(raw));
        return Variant::fromArray(std::move(a));
    }
    VariantArray a(base, bounds);
    for (auto &item : a.items()) {
        if (base == varVariant) {
            item = readVariant(in, depth + 1);
            continue;
        }
        // An element may carry the by-reference bit, which is dropped; apart from that its tag has
        // to repeat the array's base type.
        if ((static_cast<uint32_t>(in.readInt32()) & ~uint32_t(varByRef)) != base)
            throw StreamReadError();
        item = readValue(base, in);
    }
    return Variant::fromArray(std::move(a));
}

Variant readVariant(ByteReader &in, int depth)
{
    if (depth > kMaxDepth)
        throw Exception(QStringLiteral("数组嵌套层次太深"));
    const auto tag = static_cast<uint32_t>(in.readInt32());
    // A bare by-reference tag is followed by a complete value with a tag of its own. It uses up
    // one level of depth, so a long chain of such tags ends in an error, not in endless recursion.
    if (tag == kByRefTag)
        return readVariant(in, depth + 1);
    // Joined to a type, the by-reference bit is ignored: 0x4003 reads as a plain 32-bit integer.
    uint32_t t = tag & ~uint32_t(varByRef);
    if (t & varArray)
        return readArray(t, in, depth);
    const auto base = static_cast<uint16_t>(t & varTypeMask);
    // Bits outside the type mask are left over only in an unknown tag. Without this test 0x1003
    // would be cut down to 3 and read as an integer.
    if (t != base)
        failType(tag);
    switch (base) {
    case varEmpty:
        return Variant();
    case varNull:
        return Variant::null();
    default:
        if (!isTextBase(base) && valueWidth(base) == 0)
            failType(tag);
        return readValue(base, in);
    }
}

} // namespace

// Appends to whatever the stream already holds. A scalar that cannot travel fails before a byte is
// added, but an array that fails at a later element leaves its beginning in the stream.
void WriteVariant(const Variant &value, QByteArray &stream)
{
    if (value.isArray()) {
        writeArray(value, stream, 0);
        return;
    }
    const Variant v = ToAutomationCompatible(value);
    const uint16_t base = v.baseType();
    switch (base) {
    case varEmpty:
    case varNull:
        AppendValue<int32_t>(stream, base);
        return;
    case varOleStr:
        writeText(v.toString(), varOleStr, stream);
        return;
    case varDispatch:
    case varUnknown:
    case varDecimal:
    case varVariant:
        failType(v.type());
    default:
        if (valueWidth(base) == 0)
            failType(v.type());
        AppendValue<int32_t>(stream, base);
        writeValueBytes(v, base, stream);
    }
}

Variant ReadVariant(ByteReader &stream)
{
    return readVariant(stream, 0);
}

QByteArray VariantToBytes(const Variant &value)
{
    QByteArray out;
    WriteVariant(value, out);
    return out;
}

// Decodes the single value at the start of the bytes, in the form that VariantToBytes produces.
Variant VariantFromBytes(const QByteArray &bytes)
{
    ByteReader r(bytes);
    return ReadVariant(r);
}

} // namespace quendix
