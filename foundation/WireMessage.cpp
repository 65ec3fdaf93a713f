/*
 * Builds and takes apart the packets that travel between client and server. A packet is a header
 * followed by length-prefixed items, deflated or plain. MessageWriter collects items behind space
 * kept for the header, and a finish call fills the header in and returns a view of the writer's
 * own buffer. MessageReader checks the lengths, unpacks the payload into its own buffer and hands
 * out items in order, so reads must follow the order of the adds. Buffers are reused between
 * messages, and reset() starts the next one in a writer.
 */
#include "foundation/WireMessage.h"

#include "foundation/AnsiText.h"
#include "foundation/ByteReader.h"
#include "foundation/DateTime.h"
#include "foundation/VariantStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace quendix {

// The fields lie packed at offsets 0, 4 and 6, so they are copied one at a time: a struct copy
// would bring in padding, and the last length is not aligned. The caller makes sure that ten bytes
// are readable.
PacketHeader PacketHeader::read(const char *p)
{
    PacketHeader h;
    std::memcpy(&h.totalLength, p, 4);
    std::memcpy(&h.code, p + 4, 2);
    std::memcpy(&h.payloadLength, p + 6, 4);
    return h;
}

void PacketHeader::write(char *p) const
{
    std::memcpy(p, &totalLength, 4);
    std::memcpy(p + 4, &code, 2);
    std::memcpy(p + 6, &payloadLength, 4);
}

// Only grows, rounding up to a whole step: with a step of 4096, asking for 5000 would give 8192.
// The size therefore exceeds the bytes in use, and growing can move the buffer, which ends the
// life of earlier pointers into it.
void MessageBuffer::ensure(qsizetype size)
{
    if (size <= m_bytes.size())
        return;
    const qsizetype grown = (size + Wire::BufferStep - 1) / Wire::BufferStep * Wire::BufferStep;
    m_bytes.resize(grown, '\0');
}

void MessageBuffer::releaseAbove(qsizetype keepBytes)
{
    if (m_bytes.size() > keepBytes)
        m_bytes = QByteArray();
}

void MessageWriter::releaseAbove(qsizetype keepBytes)
{
    m_items.releaseAbove(keepBytes);
    m_out.releaseAbove(keepBytes);
    // Has to come last: the item buffer may just have been dropped, and reset() makes room for the
    // header again. Items added before are lost, as are views from an earlier finish.
    reset();
}

void MessageWriter::reset()
{
    // Items start behind the header's place, so that an uncompressed message can be finished
    // without moving them.
    m_writePos = Wire::HeaderSize;
    m_items.ensure(Wire::HeaderSize);
}

// Stores a 4-byte length and then the bytes, so 3 bytes take up 7. The data must not point into
// this writer's item buffer, since ensure() may move it before the copy.
void MessageWriter::addItem(const void *data, qsizetype size)
{
    // The header lengths are 32-bit signed, so the message has to stay below that limit. The size
    // is tested by itself first, which keeps the sum after it from overflowing.
    if (size < 0 || size > std::numeric_limits<int32_t>::max() - 4
        || m_writePos + 4 + size > std::numeric_limits<int32_t>::max())
        throw Exception(QStringLiteral("数据包太大，无法发送"));
    m_items.ensure(m_writePos + 4 + size);
    const auto n = static_cast<int32_t>(size);
    std::memcpy(m_items.data() + m_writePos, &n, 4);
    if (size > 0)
        std::memcpy(m_items.data() + m_writePos + 4, data, static_cast<size_t>(size));
    m_writePos += 4 + size;
}

void MessageWriter::addShortText(const QString &text)
{
    addItem(CutAnsi(text, Wire::ShortTextBytes));
}

void MessageWriter::addLongText(const QString &text)
{
    const QByteArray bytes = ToAnsi(text);
    // The count is in encoded bytes, not characters, and repeats the length of the item that
    // follows. readLongText refuses a message in which the two differ.
    addInt32(static_cast<int32_t>(bytes.size()));
    addItem(bytes);
}

void MessageWriter::addBlock(const QByteArray &bytes)
{
    addInt32(static_cast<int32_t>(bytes.size()));
    addItem(bytes);
}

// Lets the callback encode straight into the message, which saves a temporary copy. The callback
// may only append, as the bytes before its start belong to earlier items and the prefix.
void MessageWriter::addBlockInPlace(const std::function<void(QByteArray &)> &write)
{
    // As addBlock: the length as an item of its own, then the bytes as one.
    constexpr qsizetype kPrefix = 12;
    QByteArray &buffer = m_items.bytes();
    const qsizetype at = m_writePos;
    // Cuts off the spare room that ensure() left, so that appended bytes land right behind the
    // prefix. The 12 bytes are the length of the count item, the count itself and the length of
    // the block item.
    buffer.resize(at + kPrefix);
    try {
        write(buffer);
    } catch (...) {
        // m_writePos has not moved, so whatever the callback appended no longer belongs to the
        // message. The resize only makes sure that the buffer still reaches the end of the earlier
        // items.
        buffer.resize(std::max(buffer.size(), at));
        throw;
    }
    // Starting at 50, a callback that appends 100 bytes leaves a buffer of 162, hence a size of
    // 100 and a next write position of 162.
    const qsizetype size = buffer.size() - at - kPrefix;
    if (size > std::numeric_limits<int32_t>::max() - 4 || buffer.size() > std::numeric_limits<int32_t>::max()) {
        buffer.resize(at);
        throw Exception(QStringLiteral("数据包太大，无法发送"));
    }
    const int32_t four = 4;
    const auto n = static_cast<int32_t>(size);
    std::memcpy(buffer.data() + at, &four, 4);
    std::memcpy(buffer.data() + at + 4, &n, 4);
    std::memcpy(buffer.data() + at + 8, &n, 4);
    m_writePos = buffer.size();
}

void MessageWriter::addVariantList(const std::vector<Variant> &values)
{
    QByteArray encoded;
    for (const Variant &v : values)
        WriteVariant(ToAutomationCompatible(v), encoded);
    // Sends the highest index, not the count: three values give 2 and an empty list gives -1. The
    // values follow back to back in one item, as each shows its own end when decoded.
    addInt32(static_cast<int32_t>(values.size()) - 1);
    addInt32(static_cast<int32_t>(encoded.size()));
    addItem(encoded);
}

// The view points into m_items or m_out, so it must be used before the writer is changed, reset or
// released.
QByteArrayView MessageWriter::finish(uint16_t code, bool compress)
{
    m_items.ensure(Wire::HeaderSize);
    const qsizetype itemBytes = payloadSize();
    if (compress) {
        Deflater &deflater = itemBytes < StoredPayloadBytes ? m_stored : m_fast;
        const qsizetype bound = deflater.bound(itemBytes);
        m_out.ensure(Wire::HeaderSize + bound);
        const qsizetype packed =
            deflater.deflate(m_items.constData() + Wire::HeaderSize, itemBytes, m_out.data() + Wire::HeaderSize, bound);
        if (packed > std::numeric_limits<int32_t>::max() - Wire::HeaderSize)
            throw Exception(QStringLiteral("数据包太大，无法发送"));
        // Both lengths describe the compressed bytes; the size after inflating is not sent, which
        // is why the reader needs a limit of its own.
        PacketHeader h{static_cast<int32_t>(packed + Wire::HeaderSize), code, static_cast<int32_t>(packed)};
        h.write(m_out.data());
        return QByteArrayView(m_out.constData(), Wire::HeaderSize + packed);
    }
    PacketHeader h{static_cast<int32_t>(m_writePos), code, static_cast<int32_t>(itemBytes)};
    h.write(m_items.data());
    return QByteArrayView(m_items.constData(), m_writePos);
}

// The raised code tells loadRequest that the payload is plain. Two zero bytes stand before the
// items; they count in both lengths, and the reader skips them.
QByteArrayView MessageWriter::finishRawRequest(uint16_t code)
{
    const qsizetype itemBytes = payloadSize();
    m_out.ensure(Wire::HeaderSize + 2 + itemBytes);
    PacketHeader h{static_cast<int32_t>(Wire::HeaderSize + 2 + itemBytes), static_cast<uint16_t>(code + Wire::RawRequestOffset),
                   static_cast<int32_t>(itemBytes + 2)};
    h.write(m_out.data());
    m_out.data()[Wire::HeaderSize] = 0;
    m_out.data()[Wire::HeaderSize + 1] = 0;
    if (itemBytes > 0)
        std::memcpy(m_out.data() + Wire::HeaderSize + 2, m_items.constData() + Wire::HeaderSize, static_cast<size_t>(itemBytes));
    return QByteArrayView(m_out.constData(), Wire::HeaderSize + 2 + itemBytes);
}

CorruptPayloadError::CorruptPayloadError()
    : Exception(QStringLiteral("解压数据出错，压缩数据已损坏"))
{
}

OversizedPayloadError::OversizedPayloadError(WireSide side, qsizetype limit)
    : Exception(side == WireSide::Server
                    ? QStringLiteral("对不起，请求的数据解压后超过了服务器允许的%1MB，服务器没有执行").arg(limit >> 20)
                    : QStringLiteral("服务器的回答解压后超过了允许的%1MB").arg(limit >> 20))
{
}

MessageReader::MessageReader(WireSide side, WireLimits limits)
    : m_side(side)
    , m_limits(limits)
{
}

// Needs nothing but the length field, so it can be called before the rest of a message has
// arrived.
void MessageReader::checkTotalLength(int32_t totalLength, WireSide side, const WireLimits &limits)
{
    if (totalLength < Wire::HeaderSize || totalLength > limits.maxMessageBytes)
        RaiseBadPacket(side);
}

void MessageReader::loadRequest(QByteArrayView message)
{
    if (message.size() < Wire::HeaderSize)
        RaiseBadPacket(m_side);
    // The code is looked at before loading because it decides whether the payload must be
    // inflated.
    const PacketHeader h = PacketHeader::read(message.data());
    if (h.code >= Wire::RawRequestOffset) {
        load(message, false, 2);
        // load() has set m_code to the raised value, so the offset can only be taken off
        // afterwards.
        m_code = static_cast<uint16_t>(h.code - Wire::RawRequestOffset);
        m_uncompressed = true;
        return;
    }
    load(message, true, 0);
}

void MessageReader::loadReply(QByteArrayView message, bool compressed)
{
    load(message, compressed, 0);
}

void MessageReader::load(QByteArrayView message, bool compressed, qsizetype skip)
{
    m_payload.resize(0); // the allocation stays for the next message
    // Clearing comes before the checks, so a message refused for its lengths leaves an empty
    // reader and not the items of the previous message.
    m_readPos = 0;
    m_uncompressed = !compressed;
    if (message.size() < Wire::HeaderSize)
        RaiseBadPacket(m_side);
    const PacketHeader h = PacketHeader::read(message.data());
    m_code = h.code;
    checkTotalLength(h.totalLength, m_side, m_limits);
    // The bytes at hand and both header lengths have to agree. The last test keeps the size
    // computed for a plain payload from going negative when two bytes are skipped.
    if (h.totalLength != message.size() || h.payloadLength != h.totalLength - Wire::HeaderSize || h.payloadLength < skip)
        RaiseBadPacket(m_side);
    const char *payload = message.data() + Wire::HeaderSize;
    if (compressed) {
        bool overLimit = false;
        // The limit is enforced while inflating, as a small packet can expand enormously. The flag
        // separates that case from damaged data, which gets a different error.
        if (!m_inflater.inflate(payload, h.payloadLength, m_limits.maxInflatedBytes, m_payload, &overLimit)) {
            if (overLimit)
                throw OversizedPayloadError(m_side, m_limits.maxInflatedBytes);
            throw CorruptPayloadError();
        }
    } else {
        m_payload.resize(h.payloadLength - skip);
        if (!m_payload.isEmpty())
            std::memcpy(m_payload.data(), payload + skip, static_cast<size_t>(m_payload.size()));
    }
}

double MessageReader::readDateTime()
{
    const double day = readFixed<double>();
    if (!DateTimeValue::isValid(day))
        RaiseBadPacket(m_side);
    return day;
}

void MessageReader::releaseAbove(qsizetype keepBytes)
{
    // Tests the capacity because load() keeps the allocation even when the payload is small. Once
    // it is dropped the read position must return to 0, and unread items are gone.
    if (m_payload.capacity() > keepBytes) {
        m_payload = QByteArray();
        m_readPos = 0;
    }
}

// Steps over one item and returns its offset in the payload. With the position at 0 and a length
// of 4, the result is 4 and the next item starts at 8.
qsizetype MessageReader::nextItem(qsizetype &size)
{
    if (m_payload.size() - m_readPos < 4)
        RaiseBadPacket(m_side);
    int32_t n;
    std::memcpy(&n, m_payload.constData() + m_readPos, 4);
    // Comparing with what is left, instead of adding to the position, avoids overflow, and it
    // keeps m_readPos from passing the end of the payload.
    if (n < 0 || n > m_payload.size() - m_readPos - 4)
        RaiseBadPacket(m_side);
    const qsizetype at = m_readPos + 4;
    m_readPos = at + n;
    size = n;
    return at;
}

QByteArray MessageReader::readItem()
{
    qsizetype size = 0;
    const qsizetype at = nextItem(size);
    return QByteArray(m_payload.constData() + at, size);
}

QString MessageReader::readShortText()
{
    qsizetype size = 0;
    const qsizetype at = nextItem(size);
    // addShortText cuts its text to this many bytes, so a longer item cannot have come from it.
    if (size > Wire::ShortTextBytes)
        RaiseBadPacket(m_side);
    return FromAnsi(QByteArray(m_payload.constData() + at, size));
}

QString MessageReader::readLongText()
{
    const int32_t count = readInt32();
    qsizetype size = 0;
    const qsizetype at = nextItem(size);
    if (count != size)
        RaiseBadPacket(m_side);
    const char *p = m_payload.constData() + at;
    // The text ends at the first zero byte, so "ab", a zero and "cd" read as "ab". The whole item
    // has been consumed all the same.
    const void *zero = std::memchr(p, 0, static_cast<size_t>(size));
    const qsizetype n = zero ? static_cast<const char *>(zero) - p : size;
    return FromAnsi(QByteArray(p, n));
}

QByteArray MessageReader::readBlock()
{
    const int32_t count = readInt32();
    qsizetype size = 0;
    const qsizetype at = nextItem(size);
    if (count != size)
        RaiseBadPacket(m_side);
    return QByteArray(m_payload.constData() + at, size);
}

std::vector<Variant> MessageReader::readVariantList()
{
    const int32_t high = readInt32();
    const int32_t bytes = readInt32();
    qsizetype size = 0;
    const qsizetype at = nextItem(size);
    // Each value takes up at least one byte, so a count above the item's size is refused before
    // memory is reserved. It also keeps high + 1 below from overflowing.
    if (high < -1 || bytes != size || int64_t(high) + 1 > size)
        RaiseBadPacket(m_side);
    std::vector<Variant> values;
    values.reserve(static_cast<size_t>(high + 1));
    ByteReader in(m_payload.constData() + at, size);
    try {
        for (int32_t i = 0; i <= high; ++i)
            values.push_back(ReadVariant(in));
    } catch (const StreamReadError &) {
        RaiseBadPacket(m_side);
    }
    return values;
}

// On success nothing is consumed, and the caller goes on with the first item. Otherwise the reply
// must contain a text, which is read here and raised with the status.
void CheckReplyStatus(MessageReader &reply)
{
    if (reply.code() == 0)
        return;
    // The code travels unsigned, and the cast restores negative statuses: 65535 becomes -1.
    const auto status = static_cast<int16_t>(reply.code());
    if (reply.atEnd())
        RaiseBadPacket(reply.side());
    const QString text = reply.readShortText();
    RaiseServerError(status, text);
}

ErrorReply ErrorReplyFor(const std::exception &error)
{
    // Tried first so that the engine's own code reaches the client; other errors share
    // ERR_SERVER_EXCEPTION.
    if (const auto *e = dynamic_cast<const QOV_SERVEREngineError *>(&error))
        return {e->ErrorCode(), e->ErrorText()};
    if (const auto *e = dynamic_cast<const Exception *>(&error))
        return {ERR_SERVER_EXCEPTION, e->message()};
    return {ERR_SERVER_EXCEPTION, QString::fromUtf8(error.what())};
}

QByteArrayView BuildErrorReply(MessageWriter &writer, const ErrorReply &error, bool compress)
{
    // Drops items already added for a normal answer, so that the error text is the first item,
    // where CheckReplyStatus looks for it.
    writer.reset();
    writer.addShortText(error.message);
    return writer.finish(static_cast<uint16_t>(error.status), compress);
}

// The marker is sent alone, without a packet header or a length.
QByteArray HeartbeatFrame()
{
    QByteArray out;
    AppendValue<int32_t>(out, Wire::FrameMarker);
    return out;
}

// After the marker come the encoded byte count and the text itself, uncompressed and without a
// packet header.
QByteArray ProgressMessageFrame(const QString &text)
{
    const QByteArray bytes = ToAnsi(text);
    QByteArray out;
    AppendValue<int32_t>(out, Wire::FrameMarker);
    AppendValue<int32_t>(out, static_cast<int32_t>(bytes.size()));
    out.append(bytes);
    return out;
}

} // namespace quendix
