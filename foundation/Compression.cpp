#include "foundation/Compression.h"

#include "foundation/Exception.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace quendix {

static_assert(DefaultCompression == Z_DEFAULT_COMPRESSION && BestCompression == Z_BEST_COMPRESSION);

QByteArray DeflateBytes(const char *data, qsizetype size, int level)
{
    if (size < 0 || static_cast<uint64_t>(size) > std::numeric_limits<uLong>::max())
        throw Exception(QStringLiteral("压缩数据失败：数据太大"));
    uLongf bound = compressBound(static_cast<uLong>(size));
    QByteArray out(static_cast<qsizetype>(bound), Qt::Uninitialized);
    const int rc = compress2(reinterpret_cast<Bytef *>(out.data()), &bound,
                             reinterpret_cast<const Bytef *>(data), static_cast<uLong>(size), level);
    if (rc != Z_OK)
        throw Exception(QStringLiteral("压缩数据失败（zlib %1）").arg(rc));
    out.resize(static_cast<qsizetype>(bound));
    return out;
}

QByteArray DeflateBytes(const QByteArray &bytes, int level)
{
    return DeflateBytes(bytes.constData(), bytes.size(), level);
}

bool InflateBytes(const char *data, qsizetype size, qsizetype maxSize, QByteArray &out)
{
    out.resize(0); // keeps the allocation of a buffer reused per message
    if (size < 0 || static_cast<uint64_t>(size) > std::numeric_limits<uInt>::max())
        return false;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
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
                rc = inflate(&zs, Z_NO_FLUSH);
                if (rc == Z_STREAM_END && zs.avail_out == 1)
                    break;
                inflateEnd(&zs);
                return false;
            }
            out.resize(std::min<qsizetype>(out.size() * 2, maxSize));
        }
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        const qsizetype room = std::min<qsizetype>(out.size() - produced, std::numeric_limits<uInt>::max());
        zs.avail_out = static_cast<uInt>(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs.avail_out == 0)) {
            inflateEnd(&zs);
            return false;
        }
        if (zs.avail_in == 0 && zs.avail_out != 0) {
            // Input used up before the stream ended: truncated.
            inflateEnd(&zs);
            return false;
        }
    }
    inflateEnd(&zs);
    out.resize(produced);
    return true;
}

} // namespace quendix
