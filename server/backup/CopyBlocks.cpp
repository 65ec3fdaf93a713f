/*
 * Turns binary COPY rows into deflated blocks stored column by column, and such blocks back into
 * rows. On the way in, bytes gather in m_input until scan() has found enough whole rows, a block
 * is cut, and a full batch of blocks is packed on worker threads. Results are collected in launch
 * order by the calling thread, the only one that touches the sink and the counters, so neither
 * needs a lock. finish() must come after the trailer has been written in, or it throws.
 */
#include "server/backup/CopyBlocks.h"

#include "foundation/Exception.h"
#include "server/backup/BlockDeflater.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace quendix {

namespace {

constexpr char kSignature[] = "PGCOPY\n\377\r\n";
constexpr qsizetype kSignatureBytes = 11; // with its closing zero byte
// Eleven signature bytes, four of flags and four giving the extension's length: 19 in all.
constexpr qsizetype kHeaderBytes = kSignatureBytes + 8;

[[noreturn]] void notCopyData()
{
    throw Exception(QStringLiteral("对不起，数据库送来的COPY数据格式不正确"));
}

int32_t bigInt32(const char *p)
{
    return qFromBigEndian<int32_t>(p);
}

int16_t bigInt16(const char *p)
{
    return qFromBigEndian<int16_t>(p);
}

} // namespace

QByteArray CopyBlocks::CopyHeader()
{
    QByteArray header(kSignature, kSignatureBytes);
    header.append(8, '\0'); // no flags, no extension
    return header;
}

QByteArray CopyBlocks::CopyTrailer()
{
    // Read as a 16-bit field count these bytes are -1, which no row can have.
    return QByteArray(2, char(0xFF));
}

// Works in two passes: the first checks the whole layout and notes where each column starts, the
// second interleaves the columns into rows. A refused block therefore leaves `out` untouched. One
// column holding "ab" and NULL is 4 + 8 + 2 = 14 bytes in the block and 2 * (2 + 4) + 2 = 14 bytes
// as rows.
int64_t CopyBlocks::AppendRows(const QByteArray &block, int columns, QByteArray &out)
{
    const qsizetype size = block.size();
    const char *in = block.constData();
    if (size < 4 || columns <= 0 || columns > std::numeric_limits<int16_t>::max())
        return -1;
    const int64_t rows = qFromLittleEndian<int32_t>(in);
    if (rows < 0)
        return -1;
    // Where each column's lengths and values start; every length is
    // checked before a row is written.
    std::vector<qsizetype> lengthsAt(static_cast<size_t>(columns));
    std::vector<qsizetype> valuesAt(static_cast<size_t>(columns));
    qsizetype at = 4;
    for (int c = 0; c < columns; ++c) {
        // Compared with the bytes left, so an oversized row count is refused before a length is
        // read past the end.
        if (rows * 4 > size - at)
            return -1;
        lengthsAt[size_t(c)] = at;
        at += qsizetype(rows) * 4;
        qsizetype values = 0;
        for (int64_t r = 0; r < rows; ++r) {
            const int32_t length = bigInt32(in + lengthsAt[size_t(c)] + r * 4);
            if (length < -1)
                return -1;
            // NULL's -1 adds nothing. Checking the sum after each row keeps it within the block,
            // so it cannot overflow.
            values += std::max(length, 0);
            if (values > size - at)
                return -1;
        }
        valuesAt[size_t(c)] = at;
        at += values;
    }
    if (at != size)
        return -1;
    // Each row gains its field count; the block's own row count goes.
    const qsizetype start = out.size();
    out.resize(start + size - 4 + qsizetype(rows) * 2);
    char *to = out.data() + start;
    // The field count goes out big-endian: 300 columns give the bytes 1 and 44.
    const char count[2] = {char(columns >> 8), char(columns)};
    for (int64_t r = 0; r < rows; ++r) {
        std::memcpy(to, count, 2);
        to += 2;
        for (size_t c = 0; c < size_t(columns); ++c) {
            const char *length = in + lengthsAt[c] + r * 4;
            std::memcpy(to, length, 4);
            to += 4;
            const int32_t n = std::max(bigInt32(length), 0);
            std::memcpy(to, in + valuesAt[c], size_t(n));
            to += n;
            // Each column's start doubles as its read position, so the next row finds its value
            // without adding up lengths again.
            valuesAt[c] += n;
        }
    }
    return rows;
}

CopyBlockWriter::CopyBlockWriter(Sink sink, int columns, int level, int threads, qsizetype blockBytes)
    : m_sink(std::move(sink))
    , m_columns(columns)
    , m_level(level)
    , m_threads(threads > 0 ? threads : BlockDeflater::defaultThreads())
    , m_blockBytes(std::max<qsizetype>(blockBytes, 1024))
{
    if (columns <= 0 || columns > std::numeric_limits<int16_t>::max())
        notCopyData();
}

CopyBlockWriter::~CopyBlockWriter()
{
    // Workers only read their own blocks: let them end before those go.
    for (auto &f : m_running) {
        // get() leaves a future invalid, and a sink that throws halfway through a batch leaves
        // such futures in the list beside pending ones.
        if (f.valid())
            f.wait();
    }
}

void CopyBlockWriter::write(const char *data, qsizetype size)
{
    if (m_ended && size > 0)
        notCopyData();
    m_input.append(data, size);
    scan();
}

// Moves m_scanned past each complete row; cuts a block once its rows reach
// the block size.
void CopyBlockWriter::scan()
{
    if (!m_headerRead) {
        // Nothing is consumed until the header and its extension are here in full, so the next
        // write simply starts this check again.
        if (m_input.size() < kHeaderBytes)
            return;
        if (std::memcmp(m_input.constData(), kSignature, size_t(kSignatureBytes)) != 0
            || bigInt32(m_input.constData() + kSignatureBytes) != 0)
            notCopyData();
        const int32_t extension = bigInt32(m_input.constData() + kSignatureBytes + 4);
        if (extension < 0)
            notCopyData();
        if (m_input.size() < kHeaderBytes + extension)
            return;
        m_input.remove(0, kHeaderBytes + extension);
        m_headerRead = true;
    }
    while (!m_ended) {
        // Fetched anew for each row, because cutBlock() replaces m_input and would leave an older
        // pointer dangling.
        const char *in = m_input.constData();
        const qsizetype size = m_input.size();
        if (size - m_scanned < 2)
            return;
        const int16_t fields = bigInt16(in + m_scanned);
        if (fields == -1) {
            // The trailer must be the last thing received; bytes behind it are refused here, or by
            // write() if they come later.
            if (size - m_scanned != 2)
                notCopyData();
            m_input.truncate(m_scanned);
            m_ended = true;
            return;
        }
        if (fields != m_columns)
            notCopyData();
        // A local position: when the row turns out to be incomplete, the returns below leave
        // m_scanned at its start and the row is walked again once more data is in.
        qsizetype at = m_scanned + 2;
        for (int f = 0; f < fields; ++f) {
            if (size - at < 4)
                return;
            const int32_t length = bigInt32(in + at);
            if (length < -1)
                notCopyData();
            at += 4;
            // NULL (-1) and an empty value (0) have no bytes after the length.
            if (length > 0) {
                if (size - at < length)
                    return;
                at += length;
            }
        }
        m_scanned = at;
        ++m_blockRows;
        ++m_rows;
        if (m_scanned >= m_blockBytes)
            cutBlock();
    }
}

void CopyBlockWriter::cutBlock()
{
    Block block;
    block.count = m_blockRows;
    block.rows = std::move(m_input);
    // The start of the next row is copied out before the truncate below cuts it off.
    m_input = block.rows.mid(m_scanned);
    m_input.reserve(m_blockBytes + 65536);
    block.rows.truncate(m_scanned);
    m_scanned = 0;
    m_blockRows = 0;
    m_anyBlock = true;
    m_batch.push_back(std::move(block));
    if (int(m_batch.size()) >= m_threads)
        launchBatch();
}

void CopyBlockWriter::launchBatch()
{
    // The batch before this one is written first: output stays in order
    // and at most two batches are held.
    drainBatch();
    for (Block &b : m_batch) {
        m_running.push_back(
            std::async(std::launch::async, [block = std::move(b), columns = m_columns, level = m_level]() mutable {
                return pack(std::move(block), columns, level);
            }));
    }
    m_batch.clear();
}

void CopyBlockWriter::drainBatch()
{
    // Taking the results in launch order keeps the blocks in table order, whichever thread ends
    // first. get() also rethrows what pack() threw, so a worker's failure reaches the caller of
    // write() or finish().
    for (auto &f : m_running) {
        const QByteArray packed = f.get();
        m_sink(packed.constData(), packed.size());
        m_written += packed.size();
    }
    m_running.clear();
}

void CopyBlockWriter::finish()
{
    if (!m_ended)
        notCopyData();
    // An empty table is one empty block, so every table has one.
    if (m_scanned > 0 || !m_anyBlock) {
        // The trailer is already cut off, so only whole rows are left. When the last cut fell
        // exactly on the last row there is nothing to add, unless no block was made at all.
        m_input.truncate(m_scanned);
        m_batch.push_back({std::move(m_input), m_blockRows});
        m_anyBlock = true;
    }
    m_input = QByteArray();
    m_scanned = 0;
    m_blockRows = 0;
    // Launching first drains the batch still running, then this last one is drained in its turn.
    launchBatch();
    drainBatch();
}

QByteArray CopyBlockWriter::pack(Block block, int columns, int level)
{
    if (block.count > std::numeric_limits<int32_t>::max())
        notCopyData();
    // Each row loses its two-byte field count and the block gains a four-byte row count: 3 rows of
    // 20 bytes become 60 - 6 + 4 = 58 bytes.
    const qsizetype rawSize = block.rows.size() - block.count * 2 + 4;
    if (rawSize > CopyBlocks::kMaxBlockBytes)
        throw Exception(QStringLiteral("对不起，表中一行的数据太多，不能备份"));
    QByteArray raw(rawSize, Qt::Uninitialized);
    {
        // Where each row's fields start; the rows were checked as they came.
        const char *in = block.rows.constData();
        // Indexed by row, then column. Fields can only be found by walking the rows in order,
        // while the output goes by column, so the positions are noted first.
        std::vector<qsizetype> fieldAt(size_t(block.count) * size_t(columns));
        qsizetype at = 0;
        for (size_t r = 0; r < size_t(block.count); ++r) {
            at += 2;
            for (size_t c = 0; c < size_t(columns); ++c) {
                fieldAt[r * size_t(columns) + c] = at;
                at += 4 + std::max(bigInt32(in + at), 0);
            }
        }
        char *to = raw.data();
        qToLittleEndian<int32_t>(int32_t(block.count), to);
        to += 4;
        for (size_t c = 0; c < size_t(columns); ++c) {
            for (size_t r = 0; r < size_t(block.count); ++r) {
                // The length is copied as it came, -1 included, which is how a reader tells NULL
                // from an empty value.
                std::memcpy(to, in + fieldAt[r * size_t(columns) + c], 4);
                to += 4;
            }
            for (size_t r = 0; r < size_t(block.count); ++r) {
                const char *field = in + fieldAt[r * size_t(columns) + c];
                const int32_t length = std::max(bigInt32(field), 0);
                std::memcpy(to, field + 4, size_t(length));
                to += length;
            }
        }
    }
    // The rows are not needed while the block is deflated.
    block.rows = QByteArray();
    Deflater deflater(level);
    // The first eight bytes are kept for the two sizes, as the packed one is known only after
    // deflating.
    QByteArray out(8 + deflater.bound(raw.size()), Qt::Uninitialized);
    const qsizetype packed = deflater.deflate(raw.constData(), raw.size(), out.data() + 8, out.size() - 8);
    qToLittleEndian<uint32_t>(uint32_t(raw.size()), out.data());
    qToLittleEndian<uint32_t>(uint32_t(packed), out.data() + 4);
    out.resize(8 + packed);
    return out;
}

} // namespace quendix
