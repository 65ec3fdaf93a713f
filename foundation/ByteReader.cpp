/*
 * Builds the reader over borrowed bytes, which must outlive it, and holds its out-of-line parts:
 * the throw on a short read and a bounds-checked read returning its own copy.
 */
#include "foundation/ByteReader.h"

#include "foundation/Exception.h"

namespace quendix {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the wire is little-endian; this build assumes a little-endian host");

ByteReader::ByteReader(const char *data, qsizetype size)
    : m_data(data)
    , m_size(size)
{
}

ByteReader::ByteReader(const QByteArray &bytes)
    : ByteReader(bytes.constData(), bytes.size())
{
}

void ByteReader::fail()
{
    throw StreamReadError();
}

QByteArray ByteReader::readBytes(qsizetype n)
{
    require(n);
    QByteArray out(m_data + m_pos, n);
    m_pos += n;
    return out;
}

} // namespace quendix
