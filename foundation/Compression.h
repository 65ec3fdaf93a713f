#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace quendix {

// zlib's levels: its default, and the best (smallest, slowest).
inline constexpr int DefaultCompression = -1;
inline constexpr int BestCompression = 9;

// One zlib stream (RFC 1950) at the given level, finished in one call.
QByteArray DeflateBytes(const char *data, qsizetype size, int level = DefaultCompression);
QByteArray DeflateBytes(const QByteArray &bytes, int level = DefaultCompression);

// Inflates one zlib stream. Returns false on corrupt or truncated data, or
// when the result would exceed maxSize bytes; `out` is then unspecified.
// `out` keeps its allocation, so a buffer reused per message is grown, never
// shrunk.
bool InflateBytes(const char *data, qsizetype size, qsizetype maxSize, QByteArray &out);

// A compressor kept for many messages: zlib's state (about 256 KiB) is made
// on first use and only reset between messages, so a connection does not pay
// for allocating, clearing and freeing it per message. A copy starts with a
// state of its own. Not for two threads at once.
class Deflater
{
public:
    explicit Deflater(int level = DefaultCompression);
    ~Deflater();
    Deflater(const Deflater &other);
    Deflater &operator=(const Deflater &other);
    Deflater(Deflater &&other) noexcept;
    Deflater &operator=(Deflater &&other) noexcept;

    // The most bytes one stream of `size` input bytes can take.
    qsizetype bound(qsizetype size);
    // One whole zlib stream of the input into dest (room for bound(size)
    // bytes); returns its length.
    qsizetype deflate(const char *data, qsizetype size, char *dest, qsizetype capacity);

private:
    struct State;
    State &state();

    int m_level;
    std::unique_ptr<State> m_state;
};

// The decompressor kept for many messages; see Deflater.
class Inflater
{
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater &other);
    Inflater &operator=(const Inflater &other);
    Inflater(Inflater &&other) noexcept;
    Inflater &operator=(Inflater &&other) noexcept;

    // As InflateBytes; overLimit, when given, tells a stream that stopped
    // at maxSize from a corrupt one.
    bool inflate(const char *data, qsizetype size, qsizetype maxSize, QByteArray &out, bool *overLimit = nullptr);

private:
    struct State;
    State &state();

    std::unique_ptr<State> m_state;
};

} // namespace quendix
