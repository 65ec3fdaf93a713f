#pragma once

#include "foundation/Compression.h"
#include "foundation/EngineError.h"
#include "foundation/Variant.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

namespace quendix {

namespace Wire {
constexpr qsizetype HeaderSize = 10;
constexpr int32_t FrameMarker = -1;     // HeartbeatFrame, ProgressMessageFrame
constexpr qsizetype ChunkSize = 65536;  // largest piece of one socket read or write
constexpr qsizetype BufferStep = 32768; // message buffers grow in these steps
constexpr uint16_t RawRequestOffset = 1000;
constexpr qsizetype ShortTextBytes = 255;
} // namespace Wire

// Caps on what a peer may make us hold. Both are settings of the programs;
// a hostile header can never make us allocate more than these.
struct WireLimits {
    qsizetype maxMessageBytes = qsizetype(256) << 20;
    qsizetype maxInflatedBytes = qsizetype(256) << 20;
};

struct PacketHeader {
    int32_t totalLength = 0;
    uint16_t code = 0;
    int32_t payloadLength = 0;

    static PacketHeader read(const char *tenBytes);
    void write(char *tenBytes) const;
};

// A buffer that grows to the next multiple of 32 KiB, zero-filled, and is
// never shrunk, so one per direction serves a whole connection.
class MessageBuffer
{
public:
    void ensure(qsizetype size);
    char *data() { return m_bytes.data(); }
    QByteArray &bytes() { return m_bytes; }
    const char *constData() const { return m_bytes.constData(); }
    qsizetype capacity() const { return m_bytes.size(); }
    // Gives the memory back when it has grown past keepBytes (a large
    // message): one large request must not stay held for a whole session.
    void releaseAbove(qsizetype keepBytes);

private:
    QByteArray m_bytes;
};

// Builds one request or reply: items in order, then header and deflate.
class MessageWriter
{
public:
    void reset();

    void addItem(const void *data, qsizetype size);
    void addItem(const QByteArray &bytes) { addItem(bytes.constData(), bytes.size()); }
    void addByte(uint8_t v) { addItem(&v, 1); }
    void addFlag(bool v) { addByte(v ? 1 : 0); }
    void addInt16(int16_t v) { addItem(&v, 2); }
    void addUInt16(uint16_t v) { addItem(&v, 2); }
    void addInt32(int32_t v) { addItem(&v, 4); }
    void addInt64(int64_t v) { addItem(&v, 8); }
    void addDateTime(double daysSince1899) { addItem(&daysSince1899, 8); }
    // At most 255 bytes, cut on a character boundary.
    void addShortText(const QString &text);
    void addLongText(const QString &text);
    void addBlock(const QByteArray &bytes);
    // A block that `write` appends to the buffer it is given (which holds
    // the items before it), so that a large block is never copied. After a
    // throw of `write` the writer is as before the call.
    void addBlockInPlace(const std::function<void(QByteArray &)> &write);
    void addVariantList(const std::vector<Variant> &values);

    qsizetype payloadSize() const { return m_writePos - Wire::HeaderSize; }

    // The whole message: header, then the deflated payload (or the items as
    // they stand when compress is false, as a raw reply). Valid until the
    // next call on this writer. The payload is always one zlib stream; under
    // StoredPayloadBytes its blocks are stored, larger ones are deflated at
    // the fastest level.
    QByteArrayView finish(uint16_t code, bool compress = true);
    // Below this, deflating takes longer than sending what it would save
    // (a few hundred bytes, within the same one or two TCP segments).
    static constexpr qsizetype StoredPayloadBytes = 4096;
    // A RawRequest: code + 1000, two skipped bytes, uncompressed items.
    QByteArrayView finishRawRequest(uint16_t code);

    // After a large message: see MessageBuffer::releaseAbove.
    void releaseAbove(qsizetype keepBytes);

private:
    MessageBuffer m_items;
    MessageBuffer m_out;
    // One per writer: a connection keeps their state.
    Deflater m_stored{0};
    Deflater m_fast{1};
    qsizetype m_writePos = Wire::HeaderSize;
};

// Reads one whole message. Every inconsistency (short header, lengths that
// disagree, an item beyond the end, a fixed-width item of the wrong size,
// data beyond the limits) is ERR_BAD_PACKET worded for this end; a corrupt
// compressed payload is a CorruptPayloadError, one that inflates past the
// limit an OversizedPayloadError.
class MessageReader
{
public:
    explicit MessageReader(WireSide side, WireLimits limits = {});

    // Server: a code of 1000 or above is a RawRequest, taken uncompressed.
    void loadRequest(QByteArrayView message);
    // Client: replies are compressed unless the request was raw.
    void loadReply(QByteArrayView message, bool compressed = true);

    uint16_t code() const { return m_code; }
    bool uncompressed() const { return m_uncompressed; }
    bool atEnd() const { return m_readPos >= m_payload.size(); }
    qsizetype payloadSize() const { return m_payload.size(); }

    QByteArray readItem();
    uint8_t readByte() { return readFixed<uint8_t>(); }
    bool readFlag() { return readByte() != 0; }
    int16_t readInt16() { return readFixed<int16_t>(); }
    uint16_t readUInt16() { return readFixed<uint16_t>(); }
    int32_t readInt32() { return readFixed<int32_t>(); }
    int64_t readInt64() { return readFixed<int64_t>(); }
    // A value outside the dates kept is a bad packet.
    double readDateTime();
    QString readShortText();
    QString readLongText();
    QByteArray readBlock();
    std::vector<Variant> readVariantList();

    // A total length as read from the socket: the caller checks it before
    // receiving the rest.
    static void checkTotalLength(int32_t totalLength, WireSide side, const WireLimits &limits);

    const WireLimits &limits() const { return m_limits; }
    // For the messages that follow (a session takes more once logged on).
    void setLimits(const WireLimits &limits) { m_limits = limits; }
    WireSide side() const { return m_side; }
    // After a large message: see MessageBuffer::releaseAbove.
    void releaseAbove(qsizetype keepBytes);

private:
    void load(QByteArrayView message, bool compressed, qsizetype skip);
    // Position and size of the next item's bytes; moves past it.
    qsizetype nextItem(qsizetype &size);

    template<typename T>
    T readFixed()
    {
        qsizetype size = 0;
        const qsizetype at = nextItem(size);
        if (size != qsizetype(sizeof(T)))
            RaiseBadPacket(m_side);
        T v;
        std::memcpy(&v, m_payload.constData() + at, sizeof v);
        return v;
    }

    WireSide m_side;
    WireLimits m_limits;
    uint16_t m_code = 0;
    bool m_uncompressed = false;
    QByteArray m_payload;
    Inflater m_inflater; // one per reader: a connection keeps its state
    qsizetype m_readPos = 0;
};

class CorruptPayloadError final : public Exception
{
public:
    CorruptPayloadError();
};

// A payload that would inflate past the limit: it stops there, so it is
// never held whole, and the stream stays usable for the next message.
class OversizedPayloadError final : public Exception
{
public:
    OversizedPayloadError(WireSide side, qsizetype limit);
};

// The client's reply check: a non-zero status raises the server's error.
void CheckReplyStatus(MessageReader &reply);

// The status and message of the error reply that answers a failure.
struct ErrorReply {
    int16_t status = ERR_SERVER_EXCEPTION;
    QString message;
};
ErrorReply ErrorReplyFor(const std::exception &error);
// Writes the error reply into the writer and returns the message.
QByteArrayView BuildErrorReply(MessageWriter &writer, const ErrorReply &error, bool compress);

QByteArray HeartbeatFrame();
QByteArray ProgressMessageFrame(const QString &text);

} // namespace quendix
