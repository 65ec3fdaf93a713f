#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstring>

namespace quendix {

// A bounds-checked cursor over bytes held elsewhere. Every read past the end
// throws StreamReadError; nothing is ever read outside [data, data+size).
class ByteReader
{
public:
    ByteReader(const char *data, qsizetype size);
    explicit ByteReader(const QByteArray &bytes);

    qsizetype position() const { return m_pos; }
    qsizetype size() const { return m_size; }
    qsizetype remaining() const { return m_size - m_pos; }
    bool atEnd() const { return m_pos >= m_size; }

    // Inline: packet readers call these once per value.
    void read(void *dest, qsizetype n)
    {
        require(n);
        if (n > 0)
            std::memcpy(dest, m_data + m_pos, static_cast<size_t>(n));
        m_pos += n;
    }
    QByteArray readBytes(qsizetype n);
    void skip(qsizetype n)
    {
        require(n);
        m_pos += n;
    }

    template<typename T>
    T readValue()
    {
        T v;
        read(&v, sizeof v);
        return v;
    }
    int32_t readInt32() { return readValue<int32_t>(); }

private:
    void require(qsizetype n) const
    {
        if (n < 0 || n > m_size - m_pos) [[unlikely]]
            fail();
    }
    [[noreturn]] static void fail();

    const char *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

// Little-endian appends to a growing byte array. Grown by resize, which
// grows geometrically as append does at a third of the cost of append's
// general insert; `data` must not lie inside `out`.
inline void AppendBytes(QByteArray &out, const void *data, qsizetype size)
{
    const qsizetype at = out.size();
    out.resize(at + size);
    if (size > 0)
        std::memcpy(out.data() + at, data, static_cast<size_t>(size));
}

template<typename T>
void AppendValue(QByteArray &out, T value)
{
    const qsizetype at = out.size();
    out.resize(at + qsizetype(sizeof value));
    std::memcpy(out.data() + at, &value, sizeof value);
}

} // namespace quendix
