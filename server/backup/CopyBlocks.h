#pragma once

#include "foundation/Compression.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <vector>

namespace quendix {

// A table's binary COPY data as blocks of whole rows, each laid out a
// column at a time and deflated on its own: the lengths of one column's
// values sit together and so do its values, which packs far better than
// rows whose numbers and time stamps alternate. Each block is
//   uint32 R, uint32 P (little-endian), P bytes: a zlib stream of R bytes:
//   int32 rows (little-endian), then per column the rows' field lengths as
//   COPY writes them (4 bytes each, big-endian, -1 for NULL), then the
//   values of that column one after another.
// The COPY header and trailer are not kept: a reader writes the engine's.
namespace CopyBlocks {

// The most one block may inflate to: a block ends after the row that
// reaches its size, and the engine sends no row over 1 GiB.
inline constexpr qint64 kMaxBlockBytes = std::numeric_limits<int32_t>::max();

// The COPY data's start as the engine writes it, and its end.
QByteArray CopyHeader();
QByteArray CopyTrailer();

// Appends the COPY rows of one inflated block to `out` and returns how many
// there were; -1 when the block is not one of `columns` columns.
int64_t AppendRows(const QByteArray &block, int columns, QByteArray &out);

} // namespace CopyBlocks

// Takes a table's binary COPY data in pieces of any size, cuts it into
// blocks of whole rows and packs them on several threads, handing the
// blocks to the sink in order. Input is held a batch of blocks at a time,
// as BlockDeflater holds it. Data that is not the engine's binary COPY of
// `columns` columns is refused.
class CopyBlockWriter final
{
public:
    // Receives the packed blocks in order; a failure it throws ends the data.
    using Sink = std::function<void(const char *data, qsizetype size)>;

    CopyBlockWriter(Sink sink, int columns, int level = DefaultCompression, int threads = 0,
                    qsizetype blockBytes = qsizetype(1) << 20);
    ~CopyBlockWriter();
    CopyBlockWriter(const CopyBlockWriter &) = delete;
    CopyBlockWriter &operator=(const CopyBlockWriter &) = delete;

    void write(const char *data, qsizetype size);
    // Packs what is left; the data must have ended with the trailer.
    void finish();

    int64_t rows() const { return m_rows; }
    // Bytes handed to the sink so far.
    int64_t packedBytes() const { return m_written; }

private:
    struct Block {
        QByteArray rows; // whole COPY rows
        int64_t count = 0;
    };

    static QByteArray pack(Block block, int columns, int level);
    void scan();
    void cutBlock();
    void launchBatch();
    void drainBatch();

    Sink m_sink;
    const int m_columns;
    const int m_level;
    const int m_threads;
    const qsizetype m_blockBytes;
    QByteArray m_input; // the current block's rows, then a part of the next
    qsizetype m_scanned = 0; // where the first row not yet complete starts
    int64_t m_blockRows = 0;
    bool m_headerRead = false;
    bool m_ended = false; // the trailer was read
    bool m_anyBlock = false;
    std::vector<Block> m_batch;
    std::vector<std::future<QByteArray>> m_running;
    int64_t m_rows = 0;
    int64_t m_written = 0;
};

} // namespace quendix
