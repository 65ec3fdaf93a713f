#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <future>
#include <vector>

namespace quendix {

// One zlib stream (RFC 1950) compressed in blocks on several threads and
// joined as parallel gzip tools join them: the zlib header, each block as
// raw deflate ended on a byte boundary (a sync flush), the last one
// finished, then the adler32 of all input (combined from the blocks'). Any
// inflater reads the result as one ordinary stream. Each block starts with
// the 32 KiB before it as its dictionary, so the ratio stays close to one
// stream's. Input is buffered a batch of blocks at a time and a batch is
// compressed while the caller produces the next, so memory stays at about
// two batches whatever the stream's length.
class BlockDeflater final
{
public:
    // Receives the compressed bytes in order; a failure it throws ends the stream.
    using Sink = std::function<void(const char *data, qsizetype size)>;

    BlockDeflater(Sink sink, int level, int threads = 0, qsizetype blockBytes = qsizetype(1) << 20);
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater &) = delete;
    BlockDeflater &operator=(const BlockDeflater &) = delete;

    void write(const char *data, qsizetype size);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
    // Compresses what is left and writes the trailer; nothing may follow.
    void finish();

    // Compressed bytes handed to the sink so far.
    int64_t compressedBytes() const { return m_written; }

    static int defaultThreads();

private:
    struct Block {
        QByteArray input;
        QByteArray dictionary;
        bool last = false;
    };
    struct Packed {
        QByteArray bytes;
        uint32_t adler = 1;
        qsizetype inputSize = 0;
    };

    static Packed pack(const Block &block, int level);
    void cutBlock();
    void launchBatch();
    void drainBatch();
    void emit(const char *data, qsizetype size);

    Sink m_sink;
    const int m_level;
    const int m_threads;
    const qsizetype m_blockBytes;
    QByteArray m_current;
    QByteArray m_dictionary; // the last 32 KiB of input before m_current
    std::vector<Block> m_batch;
    std::vector<std::future<Packed>> m_running;
    uint32_t m_adler = 1;
    int64_t m_written = 0;
    bool m_headerWritten = false;
    bool m_finished = false;
};

} // namespace quendix
