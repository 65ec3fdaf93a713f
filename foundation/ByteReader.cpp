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

void ByteReader::require(qsizetype n) const
{
    if (n < 0 || n > m_size - m_pos)
        throw StreamReadError();
}

void ByteReader::read(void *dest, qsizetype n)
{
    require(n);
    if (n > 0)
        std::memcpy(dest, m_data + m_pos, static_cast<size_t>(n));
    m_pos += n;
}

QByteArray ByteReader::readBytes(qsizetype n)
{
    require(n);
    QByteArray out(m_data + m_pos, n);
    m_pos += n;
    return out;
}

void ByteReader::skip(qsizetype n)
{
    require(n);
    m_pos += n;
}

} // namespace quendix
