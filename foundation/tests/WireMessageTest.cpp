/*
 * Checks the message format between client and server: a header with total length, code and
 * payload length, then a payload of length-prefixed items that may be deflated. MessageWriter
 * builds messages after a reset, and MessageReader loads one and hands its items back in the order
 * they were added. Helpers build messages by hand with lengths that need not agree, to show that
 * malformed input ends in ERR_BAD_PACKET and damaged or oversized compression in errors of its
 * own. Further tests cover zlib compatibility, reply status, the small frames sent outside
 * messages, and the reuse of buffers.
 */
#include "foundation/ByteReader.h"
#include "foundation/Compression.h"
#include "foundation/EngineError.h"
#include "foundation/WireMessage.h"

#include <gtest/gtest.h>

#include <cstring>

#include <zlib.h>

using namespace quendix;

namespace {

// One length or value word. An item is its length followed by that many bytes, so wireLe32(4) +
// wireLe32(1) is the int32 item 1.
QByteArray wireLe32(int32_t v)
{
    QByteArray b;
    AppendValue(b, v);
    return b;
}

// Writes the three numbers as given, without checking them against each other, so that a test can
// make a header that lies.
QByteArray header(int32_t total, uint16_t code, int32_t payload)
{
    QByteArray h(10, '\0');
    PacketHeader{total, code, payload}.write(h.data());
    return h;
}

// A message with hand-made items, deflated or not.
QByteArray message(uint16_t code, const QByteArray &items, bool compress)
{
    const QByteArray payload = compress ? DeflateBytes(items) : items;
    // The total counts the 10 header bytes, the payload length does not: 8 bytes of raw items give
    // 18 and 8.
    return header(int32_t(payload.size() + 10), code, int32_t(payload.size())) + payload;
}

// Turns the outcome of f into a number to compare: the code of an engine error, -1 for another
// Exception, 0 when nothing was thrown. A test that expects ERR_BAD_PACKET therefore also fails on
// an error of the wrong kind.
int16_t badPacketCode(const std::function<void()> &f)
{
    try {
        f();
    } catch (const QOV_SERVEREngineError &e) {
        return e.ErrorCode();
    } catch (const Exception &) {
        return -1;
    }
    return 0;
}

} // namespace

TEST(WireMessage, EveryItemKindRoundTrips)
{
    MessageWriter w;
    w.reset();
    w.addByte(0xAB);
    w.addFlag(true);
    w.addInt16(-2);
    w.addUInt16(65535);
    w.addInt32(-100000);
    w.addInt64(-5000000000LL);
    w.addDateTime(39508.75);
    w.addShortText(QStringLiteral("客户"));
    w.addShortText(QString());
    // 1000 characters of three UTF-8 bytes each, far beyond the 255 bytes a ShortText may hold.
    w.addLongText(QString(1000, QChar(0x4E2D)));
    w.addLongText(QString());
    w.addBlock(QByteArray("\x00\x01\x02", 3));
    w.addBlock(QByteArray());
    w.addVariantList({Variant(1), Variant(QStringLiteral("货号")), Variant::null(), Variant(Decimal::fromInt(2))});
    w.addVariantList({});
    const QByteArray bytes = w.finish(42).toByteArray();

    // Items carry a length but no type, so the reads below must follow the order of the adds above
    // exactly.
    MessageReader r(WireSide::Server);
    r.loadRequest(bytes);
    EXPECT_EQ(r.code(), 42);
    EXPECT_FALSE(r.uncompressed());
    EXPECT_EQ(r.readByte(), 0xAB);
    EXPECT_TRUE(r.readFlag());
    EXPECT_EQ(r.readInt16(), -2);
    EXPECT_EQ(r.readUInt16(), 65535);
    EXPECT_EQ(r.readInt32(), -100000);
    EXPECT_EQ(r.readInt64(), -5000000000LL);
    EXPECT_DOUBLE_EQ(r.readDateTime(), 39508.75);
    EXPECT_EQ(r.readShortText(), QStringLiteral("客户"));
    EXPECT_EQ(r.readShortText(), QString());
    EXPECT_EQ(r.readLongText(), QString(1000, QChar(0x4E2D)));
    EXPECT_EQ(r.readLongText(), QString());
    EXPECT_EQ(r.readBlock(), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(r.readBlock(), QByteArray());
    const auto list = r.readVariantList();
    // Stops the test here if the count is wrong, because the next lines index into the list.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_TRUE(list[1] == Variant(QStringLiteral("货号")));
    EXPECT_TRUE(list[2].isNull());
    EXPECT_TRUE(r.readVariantList().empty());
    EXPECT_TRUE(r.atEnd());
}

TEST(WireMessage, LayoutOfSmallMessages)
{
    MessageWriter w;

    // No items: still a zlib stream, of an empty input (its header, one
    // empty block and the checksum).
    w.reset();
    const QByteArray empty = w.finish(7).toByteArray();
    const PacketHeader h = PacketHeader::read(empty.constData());
    EXPECT_EQ(h.totalLength, empty.size());
    EXPECT_EQ(h.code, 7);
    EXPECT_EQ(h.payloadLength, empty.size() - 10);
    // The least a zlib stream of nothing can take: 2 bytes of header, 2 of an empty block and 4 of
    // checksum. A stored empty block takes 5 bytes and makes it 11.
    EXPECT_GE(h.payloadLength, 8);
    MessageReader r(WireSide::Server);
    r.loadRequest(empty);
    EXPECT_EQ(r.payloadSize(), 0);

    // A raw reply without items is the header alone.
    w.reset();
    // With false as second argument the items go out as they are, without a zlib stream around
    // them.
    EXPECT_EQ(w.finish(0, false).size(), 10);

    // Empty ShortText, LongText and VariantList items.
    w.reset();
    w.addShortText(QString());
    w.addLongText(QString());
    w.addVariantList({});
    const QByteArray items = w.finish(0, false).toByteArray().mid(10);
    // The ShortText is a single zero length. The LongText is an int32 item with its byte count,
    // then an item with the bytes. The VariantList is an int32 item with its highest index (-1
    // when empty, 3 for four values), another with the byte count, then the bytes.
    EXPECT_EQ(items,
              wireLe32(0) + wireLe32(4) + wireLe32(0) + wireLe32(0) + wireLe32(4) + wireLe32(-1) + wireLe32(4)
                  + wireLe32(0) + wireLe32(0));

    // A ShortText of 300 characters arrives as 255 bytes; a LongText whole.
    w.reset();
    w.addShortText(QString(300, u'x'));
    w.addShortText(QString(100, QChar(0x4E2D)));
    w.addLongText(QString(300, u'x'));
    r.loadRequest(w.finish(1).toByteArray());
    EXPECT_EQ(r.readShortText(), QString(255, u'x'));
    // 100 characters would be 300 bytes; the 255 allowed hold 255 / 3 = 85 of them.
    EXPECT_EQ(r.readShortText(), QString(85, QChar(0x4E2D))); // never half a character
    EXPECT_EQ(r.readLongText().size(), 300);
}

TEST(WireMessage, RawRequestIsTakenUncompressed)
{
    MessageWriter w;
    w.reset();
    w.addInt32(99);
    const QByteArray raw = w.finishRawRequest(5).toByteArray();
    // The header of a raw request is 12 bytes, two more than usual; the int32 item adds its length
    // and its value.
    EXPECT_EQ(raw.size(), 12 + 8);
    // The code travels with 1000 added, which marks the request as raw. The reader takes it off
    // again, so code() gives 5 below.
    EXPECT_EQ(PacketHeader::read(raw.constData()).code, 1005);
    MessageReader r(WireSide::Server);
    r.loadRequest(raw);
    EXPECT_EQ(r.code(), 5);
    EXPECT_TRUE(r.uncompressed());
    EXPECT_EQ(r.readInt32(), 99);
}

TEST(WireMessage, MalformedMessagesAreBadPackets)
{
    const QByteArray oneInt = wireLe32(4) + wireLe32(1);
    struct Case {
        QByteArray bytes;
        const char *why;
    };
    // The negative and the huge totals come with a payload length exactly 10 smaller, so comparing
    // the two fields does not expose them. The huge one has to be refused by what arrived, which
    // is the header alone.
    const Case cases[] = {
        {QByteArray(5, '\0'), "short header"},
        {header(9, 1, -1), "total length below 10"},
        {header(-5, 1, -15), "negative total length"},
        {header(10, 1, 0) + QByteArray(4, '\0'), "total length disagrees with what arrived"},
        {header(int32_t(10 + oneInt.size()), 1, 3) + oneInt, "payload length disagrees with total"},
        {header(0x7FFFFFF0, 1, 0x7FFFFFE6), "huge total length"},
        {header(11, 1001, 1) + QByteArray(1, '\0'), "raw request shorter than 12"},
    };
    for (const Case &c : cases) {
        MessageReader r(WireSide::Server);
        EXPECT_EQ(badPacketCode([&] { r.loadRequest(c.bytes); }), ERR_BAD_PACKET) << c.why;
    }

    // Here the message around the items is correct; the fault lies in the items and shows only
    // when the matching read is called.
    struct ItemCase {
        QByteArray items;
        std::function<void(MessageReader &)> read;
        const char *why;
    };
    // Where two lengths describe the same bytes they must agree: the LongText case announces 5
    // bytes and brings an item of 3. The list case with highest index 5 promises six values in no
    // bytes at all.
    const ItemCase itemCases[] = {
        {wireLe32(100) + QByteArray(10, 'x'), [](MessageReader &r) { r.readItem(); }, "item longer than the message"},
        {QByteArray(2, '\0'), [](MessageReader &r) { r.readItem(); }, "length field cut"},
        {wireLe32(-1), [](MessageReader &r) { r.readItem(); }, "negative item length"},
        {wireLe32(8) + QByteArray(8, '\0'), [](MessageReader &r) { r.readInt32(); }, "fixed-width item too long"},
        {wireLe32(2) + QByteArray(2, '\0'), [](MessageReader &r) { r.readInt64(); }, "fixed-width item too short"},
        {QByteArray(), [](MessageReader &r) { r.readByte(); }, "item after the end"},
        {wireLe32(300) + QByteArray(300, 'a'), [](MessageReader &r) { r.readShortText(); }, "ShortText over 255 bytes"},
        {wireLe32(4) + wireLe32(5) + wireLe32(3) + QByteArray("abc"), [](MessageReader &r) { r.readLongText(); },
         "LongText lengths disagree"},
        {wireLe32(4) + wireLe32(9) + wireLe32(3) + QByteArray("abc"), [](MessageReader &r) { r.readBlock(); },
         "block sizes disagree"},
        {wireLe32(4) + wireLe32(5) + wireLe32(4) + wireLe32(0) + wireLe32(0),
         [](MessageReader &r) { r.readVariantList(); }, "list count beyond its bytes"},
        {wireLe32(4) + wireLe32(0) + wireLe32(4) + wireLe32(2) + wireLe32(2) + QByteArray("\x03\x00", 2),
         [](MessageReader &r) { r.readVariantList(); }, "cut value in list"},
        {wireLe32(4) + wireLe32(-7) + wireLe32(4) + wireLe32(0) + wireLe32(0),
         [](MessageReader &r) { r.readVariantList(); }, "negative list index"},
    };
    for (const ItemCase &c : itemCases) {
        for (bool compress : {true, false}) {
            MessageReader r(WireSide::Client);
            // Loading stands outside badPacketCode on purpose: it must succeed, deflated or not,
            // so that the error can come only from the read.
            r.loadReply(message(0, c.items, compress), compress);
            EXPECT_EQ(badPacketCode([&] { c.read(r); }), ERR_BAD_PACKET) << c.why;
        }
    }
}

TEST(WireMessage, CorruptOrOversizedCompressionIsRefused)
{
    QByteArray items = wireLe32(4) + wireLe32(1);
    QByteArray packed = DeflateBytes(items);
    // The data before it still inflates to the right items, so only a check of the trailing
    // checksum can notice the change.
    packed[packed.size() - 1] = char(packed[packed.size() - 1] ^ 0x55); // Adler-32 broken
    MessageReader r(WireSide::Server);
    // Both lengths in the header are right, so the refusal comes from the payload and not from the
    // framing.
    EXPECT_THROW(r.loadRequest(header(int32_t(packed.size() + 10), 1, int32_t(packed.size())) + packed), CorruptPayloadError);

    const QByteArray truncated = DeflateBytes(items).left(5);
    EXPECT_THROW(r.loadRequest(header(int32_t(truncated.size() + 10), 1, int32_t(truncated.size())) + truncated), CorruptPayloadError);
    // The reader's stream is reset after a failure: the next message reads.
    r.loadRequest(message(1, items, true));
    EXPECT_EQ(r.readInt32(), 1);

    // A zip bomb stops at the inflate cap.
    WireLimits small;
    small.maxInflatedBytes = 1 << 16;
    MessageReader capped(WireSide::Server, small);
    // 1 MiB of zeros is 16 times the cap once inflated but very small on the wire, so the limit on
    // message size would not stop it.
    const QByteArray bomb = message(1, QByteArray(1 << 20, '\0'), true);
    try {
        capped.loadRequest(bomb);
        ADD_FAILURE() << "no error";
    } catch (const OversizedPayloadError &e) {
        // The cap of 65536 bytes is less than one megabyte and is shown as 0 in whole megabytes.
        EXPECT_EQ(e.message(), QStringLiteral("对不起，请求的数据解压后超过了服务器允许的0MB，服务器没有执行"));
    }
    // Exactly at the cap is fine, and so is a message past the first guess.
    EXPECT_NO_THROW(capped.loadRequest(message(1, QByteArray(1 << 16, '\0'), true)));
    MessageReader large(WireSide::Server);
    QByteArray pattern;
    // Over 3 MiB of changing digits, so that a piece lost or repeated while the output grows would
    // show in the comparison.
    for (int i = 0; pattern.size() < (3 << 20); ++i)
        pattern += QByteArray::number(i % 97) + ',';
    const QByteArray item = wireLe32(int32_t(pattern.size())) + pattern;
    large.loadRequest(message(1, item, true));
    EXPECT_EQ(large.readItem(), pattern);
    EXPECT_THROW(capped.loadRequest(message(1, item, true)), OversizedPayloadError);
    // A stream cut short is corrupt whatever its length.
    const QByteArray packedPattern = DeflateBytes(item);
    // Half of the stream still inflates to a good deal of valid output; the missing end has to be
    // noticed all the same.
    const QByteArray cut = packedPattern.left(packedPattern.size() / 2);
    EXPECT_THROW(large.loadRequest(header(int32_t(cut.size() + 10), 1, int32_t(cut.size())) + cut),
                 CorruptPayloadError);
}

// Peers built on zlib alone read what we send and send what we read: the
// payload is a zlib stream, its blocks stored while small and deflated
// from StoredPayloadBytes on, and zlib's own level-6 stream inflates here,
// from a few bytes up to several reads' worth.
TEST(WireMessage, PayloadsAreZlibStreams)
{
    const qsizetype stored = MessageWriter::StoredPayloadBytes;
    // The item's length word adds 4 bytes, so stored - 5 makes a payload one byte under the
    // threshold and stored - 4 one exactly on it, the first that is deflated.
    for (const qsizetype size :
         {qsizetype(0), qsizetype(40), qsizetype(1224), stored - 5, stored - 4, stored, qsizetype(300000)}) {
        QByteArray items;
        for (qsizetype i = 0; items.size() < size; ++i)
            items += "款号" + QByteArray::number(i * 7919 % 100003) + ';';
        // This may cut a character in the middle, which does no harm because the items are
        // compared as bytes.
        items.truncate(size);
        MessageWriter w;
        w.reset();
        w.addItem(items);
        const QByteArray sent = w.finish(5).toByteArray();
        const QByteArray payload = sent.mid(Wire::HeaderSize);
        // The next line reads the first payload byte, so a payload that is too short must stop the
        // test.
        ASSERT_GE(payload.size(), 2) << size;
        // The first byte of a zlib header for deflate with a 32 KiB window.
        EXPECT_EQ(uint8_t(payload[0]), 0x78) << size;
        // The item's length word comes on top of the items.
        if (size + 4 < stored)
            EXPECT_GT(payload.size(), size + 4) << size;
        else
            EXPECT_LT(payload.size(), size * 3 / 4) << size;
        QByteArray plain(items.size() + 4, Qt::Uninitialized);
        // Goes in as the room available and comes back as the number of bytes written.
        uLongf plainSize = uLongf(plain.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(plain.data()), &plainSize,
                             reinterpret_cast<const Bytef *>(payload.constData()), uLong(payload.size())),
                  Z_OK)
            << size;
        EXPECT_EQ(plain.left(qsizetype(plainSize)), wireLe32(int32_t(items.size())) + items) << size;

        // compressBound gives the worst case, so compress2 cannot run out of room; the array is
        // cut to the real size afterwards.
        QByteArray packed(qsizetype(compressBound(uLong(plain.size()))), Qt::Uninitialized);
        uLongf packedSize = uLongf(packed.size());
        ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
                            reinterpret_cast<const Bytef *>(plain.constData()), plainSize, 6),
                  Z_OK);
        packed.truncate(qsizetype(packedSize));
        MessageReader r(WireSide::Client);
        // Without a second argument loadReply expects a deflated payload.
        r.loadReply(header(int32_t(packed.size() + 10), 0, int32_t(packed.size())) + packed);
        EXPECT_EQ(r.readItem(), items) << size;
        EXPECT_TRUE(r.atEnd()) << size;
    }
}

TEST(WireMessage, ReplyStatusAndErrorReplies)
{
    MessageWriter w;
    MessageReader r(WireSide::Client);

    // A 300-byte server message arrives as its first 255 bytes.
    r.loadReply(BuildErrorReply(w, ErrorReply{ERR_UNKNOWN_COMMAND, QString(300, u'e')}, true).toByteArray());
    try {
        CheckReplyStatus(r);
        FAIL();
    } catch (const QOV_SERVEREngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ERR_UNKNOWN_COMMAND);
        EXPECT_EQ(e.ErrorText(), QString(255, u'e'));
    }

    // A status without its message is a bad packet.
    w.reset();
    // A status other than 0 promises a message as the first item, and this reply has no items.
    r.loadReply(w.finish(11299).toByteArray());
    EXPECT_EQ(badPacketCode([&] { CheckReplyStatus(r); }), ERR_BAD_PACKET);

    // Failures of other kinds answer 11279 with their message.
    const ErrorReply plain = ErrorReplyFor(Exception(QStringLiteral("磁盘满")));
    EXPECT_EQ(plain.status, ERR_SERVER_EXCEPTION);
    EXPECT_EQ(plain.message, QStringLiteral("磁盘满"));
    // An engine error keeps its own code instead of the general one.
    const ErrorReply coded = ErrorReplyFor(QOV_SERVEREngineError(ERR_SQL, QStringLiteral("x")));
    EXPECT_EQ(coded.status, ERR_SQL);

    // Success passes.
    w.reset();
    w.addInt32(1);
    r.loadReply(w.finish(0).toByteArray());
    EXPECT_NO_THROW(CheckReplyStatus(r));
    // The check must not consume an item of a successful reply: the first one is still there to
    // read.
    EXPECT_EQ(r.readInt32(), 1);
}

TEST(WireMessage, Frames)
{
    // A message opens with its total length, which is at least 10, so -1 cannot be mistaken for
    // one.
    EXPECT_EQ(HeartbeatFrame(), wireLe32(-1));
    EXPECT_EQ(ProgressMessageFrame(QString()), wireLe32(-1) + wireLe32(0));
    // The count is in UTF-8 bytes: two characters of three bytes make 6.
    EXPECT_EQ(ProgressMessageFrame(QStringLiteral("备份")),
              wireLe32(-1) + wireLe32(6) + QStringLiteral("备份").toUtf8());
}

TEST(WireMessage, BuffersGrowInStepsAndAreReused)
{
    MessageBuffer b;
    b.ensure(1);
    EXPECT_EQ(b.capacity(), 32768);
    // One byte more than the first step holds takes a whole second step, 2 * 32768.
    b.ensure(32769);
    EXPECT_EQ(b.capacity(), 65536);
    // A smaller demand leaves the capacity as it is.
    b.ensure(10);
    EXPECT_EQ(b.capacity(), 65536);

    // One writer and one reader for messages that shrink, grow and change
    // kind: nothing of an earlier, longer payload shows through.
    MessageWriter w;
    MessageReader r(WireSide::Server);
    const struct { qsizetype size; bool raw; } rounds[] = {{100000, false}, {60000, false}, {20000, true}, {0, false}, {90000, true}, {5, false}};
    for (const auto &round : rounds) {
        // The letter depends on the size and differs in all six rounds (100000 gives 'e', 60000
        // gives 's'), so bytes left from an earlier round would not match.
        const QByteArray block(round.size, char('a' + round.size % 26));
        w.reset();
        w.addBlock(block);
        r.loadRequest((round.raw ? w.finishRawRequest(3) : w.finish(3)).toByteArray());
        EXPECT_EQ(r.code(), 3);
        // The block's size as an int32 item (4 + 4), the length word of its bytes (4), then the
        // bytes: 17 for a block of 5.
        EXPECT_EQ(r.payloadSize(), 4 + 4 + 4 + round.size) << round.size;
        EXPECT_EQ(r.readBlock(), block) << round.size;
        EXPECT_TRUE(r.atEnd()) << round.size;
    }

    // The inflated payload lands in the memory of the previous one.
    QByteArray out;
    const QByteArray big = DeflateBytes(QByteArray(200000, 'x'));
    ASSERT_TRUE(InflateBytes(big.constData(), big.size(), 1 << 20, out));
    // Address and capacity are noted before the second call, to show that a much smaller result
    // neither moves nor shrinks the buffer.
    const char *memory = out.constData();
    const qsizetype capacity = out.capacity();
    const QByteArray small = DeflateBytes(QByteArray("abc"));
    ASSERT_TRUE(InflateBytes(small.constData(), small.size(), 1 << 20, out));
    EXPECT_EQ(out, QByteArray("abc"));
    EXPECT_EQ(out.constData(), memory);
    EXPECT_EQ(out.capacity(), capacity);
}
