#include "foundation/Compression.h"

#include "foundation/Exception.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace quendix {

static_assert(DefaultCompression == Z_DEFAULT_COMPRESSION && BestCompression == Z_BEST_COMPRESSION);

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
    z_stream zs{};
    bool used = false; // reset before the next stream

    explicit State(int level)
    {
        const int rc = deflateInit(&zs, level);
        if (rc != Z_OK)
            throw Exception(QStringLiteral("压缩数据失败（zlib %1）").arg(rc));
    }
    ~State() { deflateEnd(&zs); }
    State(const State &) = delete;
    State &operator=(const State &) = delete;
};

Deflater::Deflater(int level)
    : m_level(level)
{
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
    if (size < 0 || static_cast<uint64_t>(size) > std::numeric_limits<uInt>::max())
        throw Exception(QStringLiteral("压缩数据失败：数据太大"));
    return static_cast<qsizetype>(deflateBound(&state().zs, static_cast<uLong>(size)));
}

qsizetype Deflater::deflate(const char *data, qsizetype size, char *dest, qsizetype capacity)
{
    if (size < 0 || static_cast<uint64_t>(size) > std::numeric_limits<uInt>::max() || capacity < 0
        || static_cast<uint64_t>(capacity) > std::numeric_limits<uInt>::max())
        throw Exception(QStringLiteral("压缩数据失败：数据太大"));
    State &s = state();
    if (s.used) {
        const int rc = deflateReset(&s.zs);
        if (rc != Z_OK)
            throw Exception(QStringLiteral("压缩数据失败（zlib %1）").arg(rc));
    }
    s.used = true;
    s.zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    s.zs.avail_in = static_cast<uInt>(size);
    s.zs.next_out = reinterpret_cast<Bytef *>(dest);
    s.zs.avail_out = static_cast<uInt>(capacity);
    const int rc = ::deflate(&s.zs, Z_FINISH);
    if (rc != Z_STREAM_END)
        throw Exception(QStringLiteral("压缩数据失败（zlib %1）").arg(rc == Z_OK ? Z_BUF_ERROR : rc));
    return capacity - static_cast<qsizetype>(s.zs.avail_out);
}

struct Inflater::State {
    z_stream zs{};
    bool used = false;

    State()
    {
        const int rc = inflateInit(&zs);
        if (rc != Z_OK)
            throw Exception(QStringLiteral("解压数据失败（zlib %1）").arg(rc));
    }
    ~State() { inflateEnd(&zs); }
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

bool Inflater::inflate(const char *data, qsizetype size, qsizetype maxSize, QByteArray &out)
{
    out.resize(0); // keeps the allocation of a buffer reused per message
    if (size < 0 || static_cast<uint64_t>(size) > std::numeric_limits<uInt>::max())
        return false;
    State &s = state();
    if (s.used && inflateReset(&s.zs) != Z_OK)
        return false;
    s.used = true;
    z_stream &zs = s.zs;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    zs.avail_in = static_cast<uInt>(size);
    qsizetype capacity = std::min<qsizetype>(std::max({size * 4, qsizetype(4096), out.capacity()}), std::max<qsizetype>(maxSize, 1));
    out.resize(capacity);
    int rc = Z_OK;
    qsizetype produced = 0;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= maxSize) {
                // Full: only fine if the stream ends right here.
                unsigned char probe;
                zs.next_out = &probe;
                zs.avail_out = 1;
                rc = ::inflate(&zs, Z_NO_FLUSH);
                return rc == Z_STREAM_END && zs.avail_out == 1;
            }
            out.resize(std::min<qsizetype>(out.size() * 2, maxSize));
        }
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        const qsizetype room = std::min<qsizetype>(out.size() - produced, std::numeric_limits<uInt>::max());
        zs.avail_out = static_cast<uInt>(room);
        rc = ::inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs.avail_out == 0))
            return false;
        // Input used up before the stream ended: truncated.
        if (zs.avail_in == 0 && zs.avail_out != 0)
            return false;
    }
    out.resize(produced);
    return true;
}

} // namespace quendix
