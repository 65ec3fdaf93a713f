/*
 * Reads one table's packed COPY data from its range of a backup file and hands it out in pieces
 * ready to send. Depending on the flag given at construction, next() either inflates one long zlib
 * stream into pieces of fixed size or rebuilds the rows of one block a call. Both ways count down
 * the same remaining packed bytes, so a read never goes past the table's range. The file is
 * borrowed and its position is shared: nothing else may move it between calls.
 */
#include "server/backup/CopyRows.h"

#include "foundation/Exception.h"
#include "server/backup/BackupFile.h"
#include "server/backup/CopyBlocks.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <utility>

namespace quendix {

namespace {

constexpr qint64 kCopyPackedChunk = qint64(256) << 10;
constexpr qsizetype kCopyPieceBytes = qsizetype(1) << 20;

} // namespace

struct CopyRows::Zlib {
    z_stream zs{};
    bool open = false;
    // inflateEnd() may run only after inflateInit() succeeded, which in block mode is never
    // called.
    ~Zlib()
    {
        if (open)
            inflateEnd(&zs);
    }
};

CopyRows::CopyRows(QFile &file, qint64 offset, qint64 size, QString what, QStringList names, QStringList types,
                   int64_t rows, bool blocks)
    : m_file(file)
    , m_packedLeft(size)
    , m_what(std::move(what))
    , m_names(std::move(names))
    , m_types(std::move(types))
    , m_rows(rows)
    , m_zlib(std::make_unique<Zlib>())
    , m_blocks(blocks)
{
    if (!m_file.seek(offset))
        throw Exception(QStringLiteral("读备份文件出错：") + m_file.errorString());
    if (m_blocks)
        return;
    if (inflateInit(&m_zlib->zs) != Z_OK)
        throw Exception(QStringLiteral("对不起，解压初始化失败"));
    m_zlib->open = true;
}

CopyRows::~CopyRows() = default;

void CopyRows::damaged(const QString &detail) const
{
    throw Exception(BackupFile::DamagedText(m_what + detail));
}

bool CopyRows::next(QByteArray &out)
{
    out.resize(0);
    if (m_ended)
        return false;
    if (m_blocks)
        return nextBlock(out);
    out.resize(kCopyPieceBytes);
    z_stream &zs = m_zlib->zs;
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(kCopyPieceBytes);
    while (zs.avail_out > 0) {
        if (zs.avail_in == 0) {
            // The packed bytes ran out before the stream said it had ended.
            if (m_packedLeft == 0)
                damaged(QStringLiteral("不完整"));
            const qint64 want = std::min(m_packedLeft, kCopyPackedChunk);
            m_packed = m_file.read(want);
            if (m_packed.size() != want)
                throw Exception(QStringLiteral("读备份文件出错：") + m_file.errorString());
            m_packedLeft -= want;
            // zlib keeps this pointer between calls, so the bytes live in a member: input left
            // over when a piece is full is used by the next call.
            zs.next_in = reinterpret_cast<Bytef *>(m_packed.data());
            zs.avail_in = uInt(want);
        }
        const int rc = ::inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            // The stream fills its packet exactly.
            if (zs.avail_in != 0 || m_packedLeft != 0)
                damaged(QStringLiteral("不正确"));
            m_ended = true;
            break;
        }
        // Z_BUF_ERROR with no input left only asks for more, and the loop then reads it; with
        // input left it means no progress is possible.
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs.avail_in == 0))
            damaged(QStringLiteral("无法解压"));
    }
    out.resize(kCopyPieceBytes - qsizetype(zs.avail_out));
    // Data that ends exactly on a piece boundary may show its end only in the next call, which
    // then yields nothing and returns false.
    return !out.isEmpty();
}

QByteArray CopyRows::readPacked(qint64 size)
{
    if (size > m_packedLeft)
        damaged(QStringLiteral("不完整"));
    QByteArray bytes = m_file.read(size);
    if (bytes.size() != size)
        throw Exception(QStringLiteral("读备份文件出错：") + m_file.errorString());
    m_packedLeft -= size;
    return bytes;
}

// The COPY header first, then one block's rows a call, then the trailer.
bool CopyRows::nextBlock(QByteArray &out)
{
    if (!m_started) {
        m_started = true;
        out = CopyBlocks::CopyHeader();
    }
    // Blocks carry no end mark: the range used up is the end, and the row total must then match.
    // An empty range with zero rows gives header and trailer in one piece.
    if (m_packedLeft == 0) {
        if (m_blockRows != m_rows)
            damaged(QStringLiteral("不正确"));
        out += CopyBlocks::CopyTrailer();
        m_ended = true;
        return true;
    }
    const QByteArray sizes = readPacked(8);
    // Widened to 64 bits so that the limits below are computed without overflow.
    const qint64 raw = qFromLittleEndian<uint32_t>(sizes.constData());
    const qint64 packed = qFromLittleEndian<uint32_t>(sizes.constData() + 4);
    if (packed == 0 || packed > m_packedLeft)
        damaged(QStringLiteral("不完整"));
    // No more is made ready than the packed bytes could give (deflate
    // packs at most 1032 to 1).
    if (raw > CopyBlocks::kMaxBlockBytes || raw > packed * 1032 + 64)
        damaged(QStringLiteral("不正确"));
    m_packed = readPacked(packed);
    m_block.reserve(raw);
    if (!m_inflater.inflate(m_packed.constData(), m_packed.size(), raw, m_block) || m_block.size() != raw)
        damaged(QStringLiteral("无法解压"));
    const int64_t rows = CopyBlocks::AppendRows(m_block, int(m_names.size()), out);
    // Checked against the rows still expected, so a surplus is refused at the block that brings it
    // and not at the end.
    if (rows < 0 || rows > m_rows - m_blockRows)
        damaged(QStringLiteral("不正确"));
    m_blockRows += rows;
    return true;
}

void CopyRows::skipRest()
{
    QByteArray piece;
    // The pieces are dropped, but reading to the end is what triggers the end checks in next().
    while (next(piece)) { }
}

} // namespace quendix
