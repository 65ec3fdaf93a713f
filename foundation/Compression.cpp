#include "foundation/Compression.h"

#include "foundation/Exception.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <limits>

namespace quendix {

QByteArray DeflateBytes(const char *data, qsizetype size, int level)
{
    Deflater deflater(level);
    QByteArray out(deflater.bound(size), Qt::Uninitialized);
    out.resize(deflater.deflate(data, size, out.data(), out.size()));
    return out;
}

QByteArray DeflateBytes(const QByteArray &bytes, int level)
{
    return DeflateBytes(bytes.constData(), bytes.size(), level);
}

bool InflateBytes(const char *data, qsizetype size, qsizetype maxSize, QByteArray &out)
{
    Inflater inflater;
    return inflater.inflate(data, size, maxSize, out);
}

struct Deflater::State {
    libdeflate_compressor *compressor = nullptr;

    explicit State(int level)
    {
        // zlib's default level is 6; libdeflate's level 6 writes the same
        // header (FLEVEL 2), so peers see the stream they always saw.
        compressor = libdeflate_alloc_compressor(level == DefaultCompression ? 6 : level);
        if (!compressor)
            throw Exception(QStringLiteral("压缩数据失败（不能分配压缩器）"));
    }
    ~State() { libdeflate_free_compressor(compressor); }
    State(const State &) = delete;
    State &operator=(const State &) = delete;
};

Deflater::Deflater(int level)
    : m_level(level)
{
    if (level != DefaultCompression && (level < 0 || level > BestCompression))
        throw Exception(QStringLiteral("压缩数据失败：压缩级别 %1 不合法").arg(level));
}

Deflater::~Deflater() = default;

Deflater::Deflater(const Deflater &other)
    : m_level(other.m_level)
{
}

Deflater &Deflater::operator=(const Deflater &other)
{
    if (this != &other) {
        m_level = other.m_level;
        m_state.reset();
    }
    return *this;
}

Deflater::Deflater(Deflater &&other) noexcept = default;
Deflater &Deflater::operator=(Deflater &&other) noexcept = default;

Deflater::State &Deflater::state()
{
    if (!m_state)
        m_state = std::make_unique<State>(m_level);
    return *m_state;
}

qsizetype Deflater::bound(qsizetype size)
{
    if (size < 0 || size > std::numeric_limits<int32_t>::max())
        throw Exception(QStringLiteral("压缩数据失败：数据太大"));
    return static_cast<qsizetype>(libdeflate_zlib_compress_bound(state().compressor, static_cast<size_t>(size)));
}

qsizetype Deflater::deflate(const char *data, qsizetype size, char *dest, qsizetype capacity)
{
    if (size < 0 || size > std::numeric_limits<int32_t>::max() || capacity < 0)
        throw Exception(QStringLiteral("压缩数据失败：数据太大"));
    const size_t packed = libdeflate_zlib_compress(state().compressor, data, static_cast<size_t>(size), dest,
                                                   static_cast<size_t>(capacity));
    if (packed == 0)
        throw Exception(QStringLiteral("压缩数据失败：输出缓冲区不够"));
    return static_cast<qsizetype>(packed);
}

struct Inflater::State {
    libdeflate_decompressor *decompressor = nullptr;

    State()
    {
        decompressor = libdeflate_alloc_decompressor();
        if (!decompressor)
            throw Exception(QStringLiteral("解压数据失败（不能分配解压器）"));
    }
    ~State() { libdeflate_free_decompressor(decompressor); }
    State(const State &) = delete;
    State &operator=(const State &) = delete;
};

Inflater::Inflater() = default;
Inflater::~Inflater() = default;

Inflater::Inflater(const Inflater &) { }

Inflater &Inflater::operator=(const Inflater &other)
{
    if (this != &other)
        m_state.reset();
    return *this;
}

Inflater::Inflater(Inflater &&other) noexcept = default;
Inflater &Inflater::operator=(Inflater &&other) noexcept = default;

Inflater::State &Inflater::state()
{
    if (!m_state)
        m_state = std::make_unique<State>();
    return *m_state;
}

namespace {

// The length of a zlib stream once inflated, read through a small buffer and
// never past maxSize: -1 for a corrupt or truncated stream, maxSize + 1 when
// it would be longer.
qsizetype inflatedLength(const char *data, qsizetype size, qsizetype maxSize)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw Exception(QStringLiteral("解压数据失败（不能分配解压器）"));
    char scratch[65536];
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = static_cast<uInt>(size);
    qsizetype total = 0;
    int rc = Z_OK;
    while (rc == Z_OK && total <= maxSize) {
        z.next_out = reinterpret_cast<Bytef *>(scratch);
        z.avail_out = sizeof scratch;
        rc = ::inflate(&z, Z_NO_FLUSH);
        total += qsizetype(sizeof scratch) - z.avail_out;
        // No progress with input left: the stream is cut short.
        if (rc == Z_BUF_ERROR)
            rc = Z_DATA_ERROR;
    }
    inflateEnd(&z);
    if (total > maxSize)
        return maxSize + 1;
    return rc == Z_STREAM_END ? total : -1;
}

} // namespace

bool Inflater::inflate(const char *data, qsizetype size, qsizetype maxSize, QByteArray &out, bool *overLimit)
{
    if (overLimit)
        *overLimit = false;
    out.resize(0); // keeps the allocation of a buffer reused per message
    if (size < 0 || maxSize < 0 || size > std::numeric_limits<uInt>::max())
        return false;
    libdeflate_decompressor *d = state().decompressor;
    // A whole-buffer inflate needs room for all of the result up front: the
    // buffer of the last message, or a guess from the input (data packets
    // deflate to about a quarter). When that is short, the stream's length
    // is counted first, so the buffer is made once at its size and a stream
    // past maxSize is refused without ever being held.
    qsizetype capacity = std::min<qsizetype>(std::max({size * 8, qsizetype(16384), out.capacity()}), maxSize);
    for (bool counted = false;; counted = true) {
        out.resize(capacity);
        size_t produced = 0;
        const libdeflate_result rc = libdeflate_zlib_decompress(d, data, static_cast<size_t>(size), out.data(),
                                                                static_cast<size_t>(capacity), &produced);
        if (rc == LIBDEFLATE_SUCCESS) {
            out.resize(static_cast<qsizetype>(produced));
            return true;
        }
        if (rc != LIBDEFLATE_INSUFFICIENT_SPACE || counted)
            return false;
        out.resize(0);
        const qsizetype length = inflatedLength(data, size, maxSize);
        if (length < 0)
            return false;
        if (length > maxSize) {
            if (overLimit)
                *overLimit = true;
            return false;
        }
        // Made anew: growing it would copy the short try's bytes.
        out = QByteArray();
        capacity = length;
    }
}

} // namespace quendix
