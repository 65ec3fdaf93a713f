/*
 * Compresses a byte stream into one zlib stream, using several threads. write() fills blocks,
 * cutBlock() queues them, and a full batch is handed to asynchronous tasks that each run pack().
 * drainBatch() collects the results in input order, so the sink is called from the caller's thread
 * and sees the bytes in sequence. finish() must be called to end the stream: it packs the last
 * block and adds the checksum.
 */
#include "server/backup/BlockDeflater.h"

#include "foundation/Exception.h"

#include <zlib.h>

#include <algorithm>
#include <thread>

namespace quendix {

namespace {

// The farthest back a deflate match can reach, so a longer dictionary would bring nothing.
constexpr qsizetype kWindow = 32768;

[[noreturn]] void zlibFailed(int rc)
{
    throw Exception(QStringLiteral("压缩数据失败（zlib %1）").arg(rc));
}

// The second header byte: the level class, with the check bits that make
// the two bytes a multiple of 31.
char headerFlags(int level)
{
    // Example: 0x78 0x9C is 30876 = 31 * 996. Another first byte would need other values here.
    if (level == 1)
        return char(0x01);
    if (level >= 2 && level <= 5)
        return char(0x5E);
    if (level >= 7)
        return char(0xDA);
    return char(0x9C);
}

} // namespace

int BlockDeflater::defaultThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency() may answer 0 when the number is unknown; that becomes 1. A machine
    // with 16 gives 8.
    return int(std::clamp(n, 1u, 8u));
}

BlockDeflater::BlockDeflater(Sink sink, int level, int threads, qsizetype blockBytes)
    : m_sink(std::move(sink))
    , m_level(level)
    , m_threads(threads > 0 ? threads : defaultThreads())
    , m_blockBytes(std::max(blockBytes, kWindow))
{
    m_current.reserve(m_blockBytes);
}

BlockDeflater::~BlockDeflater()
{
    // Workers only read their own blocks: let them end before those go.
    for (auto &f : m_running) {
        if (f.valid())
            f.wait();
    }
}

void BlockDeflater::write(const char *data, qsizetype size)
{
    if (m_finished)
        throw Exception(QStringLiteral("压缩数据失败：数据流已结束"));
    // With blocks of 100000 bytes, a write of 250000 into an empty buffer cuts two blocks and
    // leaves 50000 in m_current.
    while (size > 0) {
        const qsizetype room = m_blockBytes - m_current.size();
        const qsizetype n = std::min(room, size);
        m_current.append(data, n);
        data += n;
        size -= n;
        if (m_current.size() == m_blockBytes)
            cutBlock();
    }
}

void BlockDeflater::cutBlock()
{
    Block block;
    // The order matters: the block takes the tail of its predecessor, then its own tail is kept
    // for the next one, before the input is moved away.
    block.dictionary = m_dictionary;
    m_dictionary = m_current.right(kWindow);
    block.input = std::move(m_current);
    m_current = QByteArray();
    m_current.reserve(m_blockBytes);
    m_batch.push_back(std::move(block));
    if (int(m_batch.size()) >= m_threads)
        launchBatch();
}

void BlockDeflater::launchBatch()
{
    // The batch before this one is written first: output stays in order
    // and at most two batches are held.
    drainBatch();
    for (Block &b : m_batch) {
        // The block moves into the task, which thus owns all it reads. An exception in pack() is
        // kept in the future.
        m_running.push_back(
            std::async(std::launch::async, [block = std::move(b), level = m_level] { return pack(block, level); }));
    }
    m_batch.clear();
}

void BlockDeflater::drainBatch()
{
    for (auto &f : m_running) {
        // get() waits for the block and rethrows its exception. Each block's checksum was made
        // alone, and adler32_combine needs the block's length to join it to the total.
        const Packed p = f.get();
        m_adler = uint32_t(adler32_combine(m_adler, p.adler, z_off_t(p.inputSize)));
        emit(p.bytes.constData(), p.bytes.size());
    }
    m_running.clear();
}

void BlockDeflater::emit(const char *data, qsizetype size)
{
    if (!m_headerWritten) {
        const char header[2] = {char(0x78), headerFlags(m_level)};
        m_headerWritten = true;
        m_sink(header, 2);
        m_written += 2;
    }
    if (size > 0)
        m_sink(data, size);
    m_written += size;
}

void BlockDeflater::finish()
{
    if (m_finished)
        return;
    // Made even when no input is left, because a deflate stream needs a block marked as final.
    Block last;
    last.dictionary = m_dictionary;
    last.input = std::move(m_current);
    last.last = true;
    m_batch.push_back(std::move(last));
    launchBatch();
    drainBatch();
    m_finished = true;
    // The checksum is stored with its high byte first, as zlib requires, and is complete only
    // after drainBatch().
    const char trailer[4] = {char(m_adler >> 24), char(m_adler >> 16), char(m_adler >> 8), char(m_adler)};
    emit(trailer, 4);
}

BlockDeflater::Packed BlockDeflater::pack(const Block &block, int level)
{
    z_stream zs{};
    // Window bits of -15 give raw deflate without header or checksum; emit() and finish() add
    // these once for the whole stream.
    int rc = deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK)
        zlibFailed(rc);
    struct End {
        z_stream &zs;
        ~End() { deflateEnd(&zs); }
    } end{zs};
    // The inflater has these bytes in its window by the time it gets here, so matches may reach
    // back into the block before.
    if (!block.dictionary.isEmpty()) {
        rc = deflateSetDictionary(&zs, reinterpret_cast<const Bytef *>(block.dictionary.constData()),
                                  uInt(block.dictionary.size()));
        if (rc != Z_OK)
            zlibFailed(rc);
    }
    Packed out;
    out.inputSize = block.input.size();
    out.adler =
        uint32_t(adler32(1, reinterpret_cast<const Bytef *>(block.input.constData()), uInt(block.input.size())));
    // A sync flush adds an empty stored block (5 bytes) to the bound.
    out.bytes.resize(qsizetype(deflateBound(&zs, uLong(block.input.size()))) + 16);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(block.input.constData()));
    zs.avail_in = uInt(block.input.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.bytes.data());
    zs.avail_out = uInt(out.bytes.size());
    // A sync flush ends on a byte boundary without closing the stream, so the blocks' outputs can
    // simply be joined.
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    rc = deflate(&zs, flush);
    // After a sync flush, a full output buffer could mean that more is pending, so some room must
    // be left over.
    const bool done = block.last ? rc == Z_STREAM_END : (rc == Z_OK && zs.avail_in == 0 && zs.avail_out > 0);
    if (!done)
        zlibFailed(rc == Z_OK ? Z_BUF_ERROR : rc);
    out.bytes.resize(out.bytes.size() - qsizetype(zs.avail_out));
    return out;
}

} // namespace quendix
