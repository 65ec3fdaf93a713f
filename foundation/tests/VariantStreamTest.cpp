/*
 * Checks the byte form of Variants in both directions. Values go out through VariantToBytes and
 * come back through VariantFromBytes, or through ReadVariant where the reader's position matters
 * as well. Where the layout itself is under test, the expected bytes are put together by hand from
 * le32 words, so a writer and a reader that shared the same mistake would still be caught. The
 * later tests feed hand-made streams that are cut, contradictory or too deeply nested and expect
 * an Exception.
 */
#include "foundation/Exception.h"
#include "foundation/VariantStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace quendix;

namespace {

// Four bytes for one int32, enough to spell out tags, counts, bounds and integer values alike.
QByteArray le32(int32_t v)
{
    QByteArray b;
    AppendValue(b, v);
    return b;
}

} // namespace

TEST(VariantStream, EveryKindRoundTrips)
{
    VariantArray grid(varInteger, {ArrayBound{0, 1}, ArrayBound{0, 2}});
    // The empty text, empty byte array and empty list are here for their zero counts, and
    // 5000000000 because it does not fit an int32.
    const Variant values[] = {
        Variant(),
        Variant::null(),
        Variant::fromSmallint(-12345),
        Variant(123456789),
        Variant::fromSingle(1.5f),
        Variant(3.25),
        Variant(Decimal::fromScaled(-123456789)),
        Variant::fromDate(39508.5),
        Variant(QStringLiteral("中文 text")),
        Variant(QString()),
        Variant::fromError(7),
        Variant(true),
        Variant(false),
        Variant::fromByte(200),
        Variant(int64_t(5000000000LL)),
        Variant::fromBytes(QByteArray("\x00\x01\xff", 3)),
        Variant::fromBytes(QByteArray()),
        VarArrayOf({Variant(1), Variant("a"), Variant::null(), VarArrayOf({Variant(2.5)})}),
        VarArrayOf({}),
        Variant::fromArray(grid),
    };
    for (const Variant &v : values) {
        const QByteArray bytes = VariantToBytes(v);
        // An explicit reader instead of VariantFromBytes, so that the position after the value can
        // be checked.
        ByteReader r(bytes);
        const Variant back = ReadVariant(r);
        // The writer converts some kinds first, so the byte 200 is expected back as its converted
        // value and not as a byte.
        EXPECT_TRUE(back == ToAutomationCompatible(v)) << "type " << v.type();
        // Bytes left over would be taken for the start of the next value in a stream that holds
        // several.
        EXPECT_TRUE(r.atEnd()) << "type " << v.type();
    }
}

TEST(VariantStream, WritesTheDocumentedBytes)
{
    // An empty text is tag 8 and count 0, and reads back as a text.
    EXPECT_EQ(VariantToBytes(Variant(QString())), le32(8) + le32(0));
    EXPECT_EQ(VariantFromBytes(le32(8) + le32(0)).type(), varOleStr);

    // Writers convert first: a byte or a small 64-bit value travels as int32.
    EXPECT_EQ(VariantToBytes(Variant::fromByte(5)), le32(3) + le32(5));
    EXPECT_EQ(VariantToBytes(Variant(int64_t(7))), le32(3) + le32(7));

    // [1, "a", null] as an array of Variants.
    QByteArray expect = le32(0x200C) + le32(1) + le32(0) + le32(2);
    expect += le32(3) + le32(1);
    // The count is in UTF-16 code units, not bytes: "a" has count 1 but takes two bytes.
    expect += le32(8) + le32(1) + QByteArray("a\0", 2);
    // A null is its tag alone, with no value after it.
    expect += le32(1);
    EXPECT_EQ(VariantToBytes(VarArrayOf({Variant(1), Variant("a"), Variant::null()})), expect);

    // A 2x3 integer array travels as one block of 24 bytes.
    const QByteArray grid = VariantToBytes(Variant::fromArray(VariantArray(varInteger, {{0, 1}, {0, 2}})));
    // Tag, dimension count, two pairs of bounds, the block's size word, then 2 * 3 * 4 bytes of
    // integers. These elements carry no tags of their own.
    EXPECT_EQ(grid.size(), 4 + 4 + 8 + 8 + 4 + 24);
    EXPECT_EQ(grid.mid(24, 4), le32(24));

    // A by-reference value is read as the value it refers to.
    EXPECT_TRUE(VariantFromBytes(le32(0x4000) + le32(3) + le32(9)) == Variant(9));
    // Here the flag 0x4000 is joined to the tag 3; in the line before it stands alone and a
    // complete tagged value follows.
    EXPECT_TRUE(VariantFromBytes(le32(0x4003) + le32(9)) == Variant(9));
}

TEST(VariantStream, ElementArraysTravelTaggedWithTheirBaseType)
{
    // valueBytes -1: a text element (count, then UTF-16 code units).
    const struct {
        uint16_t base;
        std::vector<Variant> items;
        int valueBytes;
    } cases[] = {
        {varShortInt, {Variant::fromShortInt(-5), Variant::fromShortInt(127)}, 1},
        {varWord, {Variant::fromWord(65535), Variant::fromWord(6)}, 2},
        {varLongWord, {Variant::fromLongWord(0xFFFFFFFFu), Variant::fromLongWord(6)}, 4},
        {varInt64, {Variant(int64_t(5)), Variant(int64_t(6))}, 8},
        {varInt64, {Variant(int64_t(-5000000000LL)), Variant(int64_t(0))}, 8},
        {varError, {Variant::fromError(7), Variant::fromError(-1)}, 4},
        {varOleStr, {Variant("ab"), Variant(QString())}, -1},
        {varString, {Variant("ab"), Variant(QString())}, -1},
        {varUString, {Variant(QStringLiteral("中文")), Variant("x")}, -1},
    };
    for (const auto &c : cases) {
        VariantArray a(c.base, {ArrayBound{0, 1}});
        a.items() = c.items;
        const Variant value = Variant::fromArray(a);
        const QByteArray bytes = VariantToBytes(value);
        // Tag, 1 dimension, bounds 0..1, then the first element's own tag.
        EXPECT_EQ(bytes.left(16), le32(0x2000 | c.base) + le32(1) + le32(0) + le32(1)) << c.base;
        // The element repeats the base type although the array's tag already names it.
        EXPECT_EQ(bytes.mid(16, 4), le32(c.base)) << c.base;
        if (c.valueBytes > 0) {
            // For varWord this gives 16 + 2 * (4 + 2) = 28 bytes.
            EXPECT_EQ(bytes.size(), 16 + 2 * (4 + c.valueBytes)) << c.base;
        }
        const Variant back = VariantFromBytes(bytes);
        EXPECT_TRUE(back == value) << c.base;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(back.array().items()[size_t(i)].toString(), c.items[size_t(i)].toString()) << c.base;
    }

    // The same arrays nested in an array of Variants survive as well.
    VariantArray words(varWord, {ArrayBound{1, 3}});
    // Three items fill the bounds 1..3, which covers a lower bound other than 0.
    words.items() = {Variant::fromWord(1), Variant::fromWord(2), Variant::fromWord(3)};
    const Variant nested = VarArrayOf({Variant::fromArray(words), Variant(1)});
    EXPECT_TRUE(VariantFromBytes(VariantToBytes(nested)) == nested);
}

TEST(VariantStream, RefusesWhatCannotTravel)
{
    struct Case {
        QByteArray bytes;
        const char *why;
    };
    // Most streams are wrong in one place only. In the block size case four bytes do follow, as
    // bounds 0..3 require, but the size word says 3. In the overflow case two dimensions of 2^31
    // elements multiply to 2^62, so a product kept in 32 bits would look small.
    const Case cases[] = {
        {le32(13), "interface reference"},
        {le32(9) + le32(1), "automation object"},
        {le32(3) + QByteArray("\x01\x02", 2), "short value"},
        {le32(8) + le32(10) + QByteArray("ab", 2), "text longer than the stream"},
        {le32(8) + le32(-1), "negative text count"},
        {le32(0x2011) + le32(1) + le32(0) + le32(1000000), "byte array bigger than the stream"},
        {le32(0x2011) + le32(1) + le32(0) + le32(3) + le32(3) + QByteArray("abcd", 4), "block size disagrees with bounds"},
        {le32(0x200C) + le32(1) + le32(0) + le32(0x7FFFFFFF), "huge element count"},
        {le32(0x200C) + le32(100000), "too many dimensions"},
        {le32(0x2003) + le32(2) + le32(0) + le32(0) + le32(0x7FFFFFFF) + le32(0x7FFFFFFF), "overflowing dimensions"},
        {QByteArray("\x03", 1), "short tag"},
        {le32(0x7777), "unknown type"},
        {le32(0x2014) + le32(1) + le32(0) + le32(0) + le32(3) + le32(5), "int64 array element tagged as int32"},
        {le32(0x2102) + le32(1) + le32(0) + le32(0) + le32(8) + le32(1) + QByteArray("a\0", 2), "text array element of another text tag"},
    };
    for (const Case &c : cases)
        EXPECT_THROW(VariantFromBytes(c.bytes), Exception) << c.why;

    // The counterpart to the refusals: valid values must pass through writing and reading without
    // an exception.
    try {
        VariantToBytes(Variant::fromError(1)); // fine
        QByteArray out;
        WriteVariant(VariantFromBytes(le32(3) + le32(1)), out);
    } catch (...) {
        FAIL();
    }
}

TEST(VariantStream, DeepNestingIsRefusedNotOverflowed)
{
    QByteArray bytes;
    // Each round adds a 16-byte head of an array with bounds 0..0, whose single element is the
    // next head.
    for (int i = 0; i < 100000; ++i)
        bytes += le32(0x200C) + le32(1) + le32(0) + le32(0);
    // Exhausting the stack would end the test program instead of throwing, so the reader has to
    // give up at some depth by itself.
    EXPECT_THROW(VariantFromBytes(bytes), Exception);
}
