// The backup file's encodings on their own: table packets read a window
// at a time, deflated blocks, and the engine's COPY data in blocks of
// columns.
#include "foundation/ClientDataSet.h"
#include "foundation/Compression.h"
#include "foundation/DataPacket.h"
#include "foundation/Exception.h"
#include "foundation/RecordStore.h"
#include "server/backup/BackupFile.h"
#include "server/backup/BlockDeflater.h"
#include "server/backup/CopyBlocks.h"
#include "server/backup/CopyRows.h"
#include "server/backup/PacketRows.h"
#include "server/db/DbConnection.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace quendix::test {
namespace {

// The catalogue version the files of these tests name.
constexpr int32_t kFileVersion = 9023;

// A packet read a window at a time gives the rows a whole load gives, as
// COPY lines: changed, inserted and deleted rows, rows that cross windows,
// a value larger than a window, no rows. A damaged packet is refused, as a
// whole load refuses it.
class PacketRowsTest : public ::testing::Test
{
protected:
    // Both ways of reading turn their values into text through this one conversion, so a
    // difference between the two lists comes from the reading and not from the printing.
    static QString line(const Variant &v)
    {
        QByteArray out;
        AppendCopyField(v, out);
        return QString::fromUtf8(out);
    }
    // Gives the reference result: the whole packet is loaded at once, and each row becomes its
    // fields joined by tabs, the same shape streamedRows builds.
    static QStringList loadedRows(const QByteArray &packet)
    {
        ClientDataSet rows;
        rows.LoadFromStream(packet);
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next()) {
            QStringList fields;
            for (int f = 0; f < rows.FieldCount(); ++f)
                fields.append(line(rows.Fields(f).AsVariant()));
            out.append(fields.join(u'\t'));
        }
        return out;
    }
    // The packets as tables of one file, read through the streamed reader;
    // `max` rows a read.
    QList<QStringList> streamedRows(const QList<QByteArray> &stored, int max = 700)
    {
        QStringList names;
        QByteArray bytes;
        // The header lists one name for each packet that follows, so table i of the file is packet
        // i of the list.
        for (int i = 0; i < stored.size(); ++i) {
            names.append(QStringLiteral("T%1").arg(i));
            bytes += stored.at(i);
        }
        const QString path = m_folder.filePath(QStringLiteral("Rows.Dat"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(BackupFile::EncodeHeader(QString(), kFileVersion, names) + bytes);
        f.close();
        BackupFile file(path);
        file.OpenHeader();
        QList<QStringList> out;
        file.ForEachTableStreamed([&](int, PacketRows &rows) {
            // One store serves all reads of a table. Each read's rows are taken from slots 0 to n
            // - 1 before the next read, and a read of 0 rows ends the table.
            RecordStore store;
            QStringList lines;
            while (const int n = rows.next(store, max)) {
                for (int slot = 0; slot < n; ++slot) {
                    QStringList fields;
                    for (int f = 0; f < int(rows.fields().size()); ++f)
                        fields.append(line(store.value(slot, f)));
                    lines.append(fields.join(u'\t'));
                }
            }
            // The row count the packet states must agree with the rows that really came.
            EXPECT_EQ(lines.size(), int(rows.rowCount()));
            out.append(lines);
        });
        return out;
    }
    // Frames a packet as a table of the file: 8 bytes holding the compressed length, then the zlib
    // stream. A stream of 1000 bytes gives 1008, as the length does not count itself.
    static QByteArray stored(const QByteArray &packet, int level = DefaultCompression)
    {
        const QByteArray packed = DeflateBytes(packet, level);
        QByteArray out(8, '\0');
        const int64_t size = packed.size();
        std::memcpy(out.data(), &size, 8);
        return out + packed;
    }
    static void define(ClientDataSet &rows)
    {
        rows.AddFieldDef({QStringLiteral("ID"), FieldType::ftInteger});
        rows.AddFieldDef({QStringLiteral("NAME"), FieldType::ftString, 40});
        rows.AddFieldDef({QStringLiteral("MEMO"), FieldType::ftMemo});
        rows.AddFieldDef({QStringLiteral("PIC"), FieldType::ftBlob});
        rows.CreateDataSet();
    }
    // Leaves MEMO unset when no text is given, so most rows carry a null there. PIC is set on each
    // third id only and holds a zero byte and a byte above 127: id 3 gives the bytes 33 00 FF.
    static void add(ClientDataSet &rows, int id, const QString &name, const QString &memo = QString())
    {
        rows.Append();
        rows.Fields(0).SetAsInteger(id);
        rows.Fields(1).SetAsString(name);
        if (!memo.isNull())
            rows.Fields(2).SetAsString(memo);
        if (id % 3 == 0)
            rows.Fields(3).SetAsVariant(Variant::fromBytes(QByteArray::number(id) + '\0' + "\xff"));
        rows.Post();
    }

    QTemporaryDir m_folder;
};

// Builds four data sets, writes each as a table of one file and compares the streamed rows with
// those of loading the plain packet. The streamed files differ in packing, not in content, so the
// plain packets serve as reference for both kinds.
TEST_F(PacketRowsTest, StreamedRowsAreTheRowsOfAWholeLoad)
{
    ASSERT_TRUE(m_folder.isValid());
    ClientDataSet changed;
    define(changed);
    for (int id = 1; id <= 3000; ++id)
        add(changed, id, QStringLiteral("款号%1\t\\").arg(id));
    // Merging makes the 3000 rows the base data. The edits, deletions and the insertion below are
    // then changes held in the log, which the streamed reader has to apply by itself.
    changed.MergeChangeLog();
    for (changed.First(); !changed.Eof(); changed.Next()) {
        const int id = changed.Fields(0).AsInteger();
        if (id % 7 == 0) {
            changed.Edit();
            changed.Fields(1).SetAsString(QStringLiteral("改%1\n").arg(id));
            changed.Post();
        }
    }
    for (int id : {5, 50, 2999}) {
        ASSERT_TRUE(changed.Locate(QStringLiteral("ID"), Variant(id)));
        changed.Delete();
    }
    add(changed, 9001, QStringLiteral("新"));

    ClientDataSet big;
    define(big);
    add(big, 1, QStringLiteral("before"));
    add(big, 2, QStringLiteral("large"), QString(1500000, u'码')); // 3 MB of UTF-16, three windows
    add(big, 3, QStringLiteral("after"));

    // The name is repeated one to four times, so row lengths vary and the ends of windows fall at
    // different places within a row. The longest, for id 59999, is four times 10 characters and
    // just fills the field's 40.
    ClientDataSet many;
    define(many);
    for (int id = 1; id <= 60000; ++id)
        add(many, id, QStringLiteral("row %1 ").arg(id).repeated(1 + id % 4));
    many.MergeChangeLog();

    ClientDataSet none;
    define(none);

    // The two lists run in step: the file at an index holds the packet at the same index, which
    // the comparison below relies on.
    const QList<QByteArray> packets = {changed.SaveToBytes(), big.SaveToBytes(), many.SaveToBytes(),
                                       none.SaveToBytes()};
    // Written by the backup (blocks) and as one stream at the best level.
    const QList<QByteArray> files = {BackupFile::EncodeTablePacket(changed), stored(packets.at(1), BestCompression),
                                     BackupFile::EncodeTablePacket(many), stored(packets.at(3), BestCompression)};
    // The number of rows asked for must not change the result. One row a read stops between all
    // rows, and 5000 is more than the first table holds.
    for (const int max : {1, 700, 5000}) {
        const QList<QStringList> streamed = streamedRows(files, max);
        ASSERT_EQ(streamed.size(), packets.size());
        for (int i = 0; i < packets.size(); ++i)
            EXPECT_EQ(streamed.at(i), loadedRows(packets.at(i))) << "packet " << i << ", " << max << " a read";
    }
    // The 3000 rows lose three by deletion and gain one by insertion, which makes 2998. An edited
    // row still counts once.
    EXPECT_EQ(streamedRows({files.at(0)}).at(0).size(), 2998);
}

TEST_F(PacketRowsTest, ADamagedPacketIsRefusedAsTheWholeLoadRefusesIt)
{
    ASSERT_TRUE(m_folder.isValid());
    ClientDataSet rows;
    define(rows);
    for (int id = 1; id <= 40000; ++id)
        add(rows, id, QStringLiteral("款号%1").arg(id));
    rows.MergeChangeLog();
    const QByteArray packet = rows.SaveToBytes();
    const QByteArray good = stored(packet);
    // Only the zlib stream is cut. The length in front is rewritten to match, so the framing
    // agrees and the short stream itself has to be noticed.
    QByteArray cutStream = stored(packet).left(good.size() - 100); // the stream ends early
    const int64_t cutSize = cutStream.size() - 8;
    std::memcpy(cutStream.data(), &cutSize, 8);
    // The byte changed lies within the compressed data, so the length in front still fits.
    QByteArray flipped = good;
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x21);
    // The header is written only to learn its size. The fields the cases below overwrite follow
    // it: 4 bytes at offset 0, the row count at offset 4, and 8 bytes at offset 8 that bear on the
    // order of the rows.
    QByteArray head;
    DataPacket::writeHeader(head, DataPacket::Kind::Data, rows.FieldDefs());
    // The plain packet is changed first and compressed afterwards, so the zlib checksum is right.
    // The refusal must then come from reading the packet, not from inflating it.
    const auto changedAt = [&](qsizetype at, auto value) {
        QByteArray out = packet;
        std::memcpy(out.data() + at, &value, sizeof value);
        return stored(out);
    };
    const struct Case {
        const char *what;
        QByteArray file;
    } cases[] = {
        {"stream cut", cutStream},
        {"byte flipped", flipped},
        {"rows cut", stored(packet.left(packet.size() - 5000))},
        {"bytes after the packet", stored(packet + QByteArray(10, 'x'))},
        {"a change the log does not hold", changedAt(head.size(), uint32_t(1))},
        {"one row more than it holds", changedAt(head.size() + 4, uint32_t(40001))},
        {"rows out of order", changedAt(head.size() + 8, std::numeric_limits<int64_t>::max())},
        {"no packet", stored(QByteArray("QDPK"))},
        {"empty stream", stored(QByteArray())},
    };
    // A good table stands before the damaged one, so the damage is met after rows have already
    // been read. The message must still open with the text for a damaged file and not be some
    // other exception's.
    for (const Case &c : cases) {
        bool refused = false;
        try {
            streamedRows({good, c.file});
        } catch (const Exception &e) {
            refused = true;
            EXPECT_TRUE(e.message().startsWith(BackupFile::DamagedText(QString())))
                << c.what << ": " << e.message().toStdString();
        }
        EXPECT_TRUE(refused) << c.what;
    }
    // The unchanged packet reads to its end, so the refusals above come from the damage and not
    // from the way the test frames its file.
    EXPECT_EQ(streamedRows({good}).at(0).size(), 40000);
}

// Blocks compressed apart and joined are one stream that plain zlib reads,
// whatever the block count, the threads and where the writes cut the input.
TEST(BlockDeflaterTest, JoinedBlocksInflateAsOneStream)
{
    // Numbers that hardly repeat, mixed with a short repeated text, give input that compresses but
    // not to nearly nothing. It grows to at least 300000 bytes, so each case below can take its
    // full size from the front.
    QByteArray text;
    for (int i = 0; text.size() < 300000; ++i)
        text += QByteArray::number(i * 7919 % 1000003) + (i % 5 == 0 ? " 款号\n" : ",");
    struct Case {
        qsizetype size;
        int threads;
        qsizetype writeBytes; // one write's size
    };
    // Sizes are chosen around the block size of 32768: nothing, one byte, exactly one block,
    // exactly three, and 300000, which is nine full blocks and 5088 bytes over.
    const Case cases[] = {
        {0, 1, 1}, {1, 4, 1}, {32768, 2, 32768}, {32768 * 3, 3, 1000}, {300000, 1, 300000}, {300000, 4, 4097},
    };
    for (const Case &c : cases) {
        const QByteArray input = text.left(c.size);
        for (const int level : {1, DefaultCompression, BestCompression}) {
            QByteArray out;
            BlockDeflater deflater([&out](const char *data, qsizetype size) { out.append(data, size); }, level,
                                   c.threads, 32768);
            // The last write takes what is left: 300000 bytes in writes of 4097 are 73 full ones
            // and one of 919. Empty input makes no write at all, so finish alone has to produce a
            // valid stream.
            for (qsizetype at = 0; at < input.size(); at += c.writeBytes)
                deflater.write(input.constData() + at, std::min(c.writeBytes, input.size() - at));
            deflater.finish();
            EXPECT_EQ(deflater.compressedBytes(), out.size());
            QByteArray back;
            ASSERT_TRUE(InflateBytes(out.constData(), out.size(), 1 << 20, back)) << c.size << " level " << level;
            EXPECT_EQ(back, input) << c.size << " level " << level;
            // The header check bits hold for every level.
            ASSERT_GE(out.size(), 2);
            // In zlib's format the first two bytes, read as a big-endian number, are a multiple of
            // 31: 78 9C is 30876, or 31 * 996. The casts matter because char may be signed.
            EXPECT_EQ((uint8_t(out[0]) * 256 + uint8_t(out[1])) % 31, 0);
        }
    }
    // The dictionary carried between blocks keeps the ratio near one zlib
    // stream's.
    QByteArray blocks;
    BlockDeflater deflater([&blocks](const char *data, qsizetype size) { blocks.append(data, size); },
                           DefaultCompression, 4, 32768);
    deflater.write(text);
    deflater.finish();
    // compressBound gives room for the worst case. oneSize goes in as the buffer's capacity and
    // comes back as the size of the stream.
    QByteArray one(qsizetype(compressBound(uLong(text.size()))), Qt::Uninitialized);
    uLongf oneSize = uLongf(one.size());
    ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(one.data()), &oneSize,
                        reinterpret_cast<const Bytef *>(text.constData()), uLong(text.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    // The blocks may cost up to 5 percent over a single stream: against 100000 bytes they must
    // stay below 105000.
    EXPECT_LT(double(blocks.size()), double(oneSize) * 1.05);
}

// Binary COPY data as the engine sends it; a null value is NULL.
QByteArray copyData(const QList<QList<QByteArray>> &rows)
{
    // The length is given because the signature ends in a zero byte, which a plain C string would
    // lose. The 8 zero bytes after it are the flags and the length of an empty header extension.
    QByteArray out("PGCOPY\n\377\r\n\0", 11);
    out.append(8, '\0');
    // Appends the low bytes of v, highest first: 3 in two bytes is 00 03.
    const auto bigEndian = [&out](uint32_t v, int bytes) {
        for (int b = bytes - 1; b >= 0; --b)
            out.append(char(v >> (8 * b)));
    };
    for (const QList<QByteArray> &row : rows) {
        bigEndian(uint32_t(row.size()), 2);
        for (const QByteArray &value : row) {
            // NULL is the length -1, FF FF FF FF, with no bytes after it. An empty value has the
            // length 0, so the two stay apart.
            bigEndian(value.isNull() ? uint32_t(-1) : uint32_t(value.size()), 4);
            out += value;
        }
    }
    // The field count -1 stands where the next row would begin and ends the data.
    bigEndian(0xFFFF, 2);
    return out;
}

// Rows of three columns: a number, a text that is NULL or empty now and
// then, bytes of every value; the row at `bigAt` has a long text.
QList<QList<QByteArray>> sampleRows(int count, int bigAt = -1, qsizetype bigBytes = 0)
{
    QList<QList<QByteArray>> rows;
    for (int r = 0; r < count; ++r) {
        QByteArray number(4, '\0');
        qToBigEndian<int32_t>(r * 7919, number.data());
        // Row 21 has NULL, row 7 an empty text and row 8 a text with its number. QByteArray("") is
        // empty but not null, and copyData tells them apart by that.
        QByteArray text = r % 3 == 0 ? QByteArray() : r % 7 == 0 ? QByteArray("") : ("款号" + QByteArray::number(r));
        // This also replaces a NULL, as in row 150, which divides by 3.
        if (r == bigAt)
            text = QByteArray(bigBytes, 'x');
        QByteArray bytes;
        // The length runs from 0 to 49. At 0 nothing is appended and the array stays null, so rows
        // 0, 50, 100 and so on send NULL in this column too.
        for (int b = 0; b < r % 50; ++b)
            bytes.append(char(r * 31 + b * 17));
        rows.append({number, text, bytes});
    }
    return rows;
}

// A table's COPY data through the block writer and back through the
// reader a restore uses.
class CopyBlocksTest : public ::testing::Test
{
protected:
    // Writes the COPY data in pieces of writeBytes and returns the packed blocks. A piece size
    // beyond the data's gives one write. The row count is handed out because the reader needs it.
    static QByteArray packed(const QByteArray &copy, qsizetype blockBytes, int threads = 2, qsizetype writeBytes = 4096,
                             int64_t *rows = nullptr)
    {
        QByteArray out;
        CopyBlockWriter writer([&out](const char *data, qsizetype size) { out.append(data, size); }, 3,
                               DefaultCompression, threads, blockBytes);
        for (qsizetype at = 0; at < copy.size(); at += writeBytes)
            writer.write(copy.constData() + at, std::min(writeBytes, copy.size() - at));
        writer.finish();
        EXPECT_EQ(writer.packedBytes(), out.size());
        if (rows)
            *rows = writer.rows();
        return out;
    }
    QByteArray readBack(const QByteArray &blocks, int64_t rows)
    {
        const QString path = m_folder.filePath(QStringLiteral("blocks"));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(blocks);
        out.close();
        QFile in(path);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        // The reader gets the range the blocks take in the file, the column names and types, and
        // the number of rows to expect, against which it checks what the blocks hold.
        CopyRows copy(in, 0, blocks.size(), QStringLiteral("表“T”的数据"),
                      {QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("PIC")},
                      {QStringLiteral("integer"), QStringLiteral("text"), QStringLiteral("bytea")}, rows, true);
        QByteArray all;
        QByteArray piece;
        while (copy.next(piece))
            all += piece;
        return all;
    }

    QTemporaryDir m_folder;
};

// The reader gives back the writer's input to the byte, whatever the rows,
// the block size, the threads and where the writes cut the data; a block
// holds its size and one row more at most.
TEST_F(CopyBlocksTest, BlocksGiveBackTheCopyDataTheyWereMadeOf)
{
    ASSERT_TRUE(m_folder.isValid());
    const struct Case {
        const char *what;
        QList<QList<QByteArray>> rows;
        qsizetype blockBytes;
        int threads;
        qsizetype writeBytes;
    } cases[] = {
        {"no rows", {}, 1024, 2, 4096},
        {"one row", sampleRows(1), 1024, 2, 4096},
        {"rows over many blocks, a byte a write", sampleRows(3000), 1024, 3, 1},
        {"rows over many blocks, in one write, one thread", sampleRows(3000), 4096, 1, qsizetype(1) << 30},
        {"a value larger than a block", sampleRows(300, 150, 20000), 1024, 4, 333},
    };
    for (const Case &c : cases) {
        const QByteArray copy = copyData(c.rows);
        // Starts at -1, which no row count equals, so a count left unset would fail the check.
        int64_t rows = -1;
        const QByteArray blocks = packed(copy, c.blockBytes, c.threads, c.writeBytes, &rows);
        EXPECT_EQ(rows, c.rows.size()) << c.what;
        EXPECT_EQ(readBack(blocks, rows), copy) << c.what;
        qsizetype longest = 0;
        for (const QList<QByteArray> &row : c.rows) {
            // A row in COPY data takes 2 bytes for its field count and 4 before each value. Row 0
            // of the samples has 4 bytes of number and two NULLs: 2 + 8 + 4 + 4 = 18.
            qsizetype size = 2;
            for (const QByteArray &v : row)
                size += 4 + v.size();
            longest = std::max(longest, size);
        }
        int count = 0;
        // Walks the blocks by their frames: 4 bytes of inflated size, 4 bytes of packed size, both
        // little-endian, then the packed bytes. The walk has to end exactly at the end of the
        // data.
        for (qsizetype at = 0; at < blocks.size(); ++count) {
            ASSERT_LE(at + 8, blocks.size()) << c.what;
            const uint32_t raw = qFromLittleEndian<uint32_t>(blocks.constData() + at);
            // The 4 bytes on top of the block size and the longest row are the row count a block
            // begins with.
            EXPECT_LE(raw, uint32_t(c.blockBytes + longest + 4)) << c.what;
            at += 8 + qFromLittleEndian<uint32_t>(blocks.constData() + at + 4);
        }
        // The 3000 rows must be split over at least ten blocks. Data without rows still makes one
        // block.
        EXPECT_GE(count, c.rows.size() > 1000 ? 10 : 1) << c.what;
    }
    // Laid out a column at a time, the rows pack smaller than as one stream.
    const QByteArray copy = copyData(sampleRows(20000));
    EXPECT_LT(packed(copy, qsizetype(1) << 20).size(), DeflateBytes(copy).size());
}

TEST_F(CopyBlocksTest, DataThatIsNotTheEnginesCopyIsRefused)
{
    const QByteArray good = copyData(sampleRows(10));
    QByteArray otherSignature = good;
    otherSignature[0] = 'Q';
    QByteArray flags = good;
    flags[13] = 1; // the bit of rows with OIDs
    // The signature and header take 19 bytes and the field count 2, so the first value's length
    // lies at bytes 21 to 24. The case below puts -2 there, where -1 is the lowest length allowed.
    QByteArray threeFields = copyData({{"a", "b", "c"}});
    const struct Case {
        const char *what;
        QByteArray copy;
    } cases[] = {
        {"another signature", otherSignature},
        {"flags set", flags},
        {"a row of two fields", copyData({{"a", "b", "c"}, {"a", "b"}})},
        {"a length below -1", threeFields.left(21) + "\xff\xff\xff\xfe" + threeFields.mid(25)},
        {"no trailer", good.left(good.size() - 2)},
        {"bytes after the trailer", good + "x"},
        {"no data", QByteArray()},
    };
    for (const Case &c : cases) {
        try {
            // The fault may show in a write or only in finish, as a missing trailer does. Both
            // happen inside packed.
            packed(c.copy, 1024);
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("对不起，数据库送来的COPY数据格式不正确")) << c.what;
        }
    }
}

TEST_F(CopyBlocksTest, ADamagedBlockIsRefusedAsDamaged)
{
    ASSERT_TRUE(m_folder.isValid());
    const QByteArray good = packed(copyData(sampleRows(3000)), 4096);
    // Changes the two sizes in front of the first block and leaves its packed bytes alone. The
    // sums are done in 64 bits and then stored back in 32.
    const auto withSizes = [&](int64_t rawChange, int64_t packedChange) {
        QByteArray out = good;
        qToLittleEndian<uint32_t>(uint32_t(qFromLittleEndian<uint32_t>(out.constData()) + rawChange), out.data());
        qToLittleEndian<uint32_t>(uint32_t(qFromLittleEndian<uint32_t>(out.constData() + 4) + packedChange),
                                  out.data() + 4);
        return out;
    };
    // Blocks that inflate well but are not a block of three columns.
    const auto block = [](const QByteArray &raw) {
        // Packs the bytes properly and frames them with matching sizes, so the reader gets past
        // both and has to judge the content.
        const QByteArray zlib = DeflateBytes(raw);
        QByteArray out(8, '\0');
        qToLittleEndian<uint32_t>(uint32_t(raw.size()), out.data());
        qToLittleEndian<uint32_t>(uint32_t(zlib.size()), out.data() + 4);
        return out + zlib;
    };
    // The row count in a block is little-endian, unlike the value lengths, which keep COPY's
    // big-endian order.
    QByteArray oneRow(4, '\0');
    qToLittleEndian<int32_t>(1, oneRow.data());
    const auto length = [](int32_t n) {
        QByteArray l(4, '\0');
        qToBigEndian<int32_t>(n, l.data());
        return l;
    };
    // One row ("abcd", "ef", NULL), laid out a column at a time.
    const QByteArray laidOut = oneRow + length(4) + "abcd" + length(2) + "ef" + length(-1);
    QByteArray flipped = good;
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x21);
    // Deflate gives at most about a thousand bytes for one, so a gigabyte claimed for a block of a
    // few KB can be refused by its sizes alone. The last two cases expect 0 rows, so the row count
    // given cannot be what betrays them.
    const struct Case {
        const char *what;
        QByteArray blocks;
        int64_t rows;
    } cases[] = {
        {"cut short", good.left(good.size() - 10), 3000},
        {"a byte flipped", flipped, 3000},
        {"a block larger than it inflates to", withSizes(1, 0), 3000},
        {"a block smaller than it inflates to", withSizes(-1, 0), 3000},
        {"a block larger than its packing can give", withSizes(1 << 30, 0), 3000},
        {"a packed size past the end", withSizes(0, 1 << 20), 3000},
        {"a packed size of zero", withSizes(0, -int64_t(qFromLittleEndian<uint32_t>(good.constData() + 4))), 3000},
        {"one row more than the table's count", good, 2999},
        {"one row fewer than the table's count", good, 3001},
        {"values fewer than the lengths", block(oneRow + length(4) + "abcd" + length(2) + "e" + length(-1)), 1},
        {"values more than the lengths", block(laidOut + "x"), 1},
        {"a length below -1", block(oneRow + length(4) + "abcd" + length(-2) + "ef" + length(-1)), 1},
        {"a negative row count", block(QByteArray("\xff\xff\xff\xff", 4)), 0},
        {"no row count", block(QByteArray("\1", 1)), 0},
    };
    for (const Case &c : cases) {
        try {
            readBack(c.blocks, c.rows);
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.message().startsWith(BackupFile::DamagedText(QStringLiteral("表“T”的数据"))))
                << c.what << ": " << e.message().toStdString();
        }
    }
    // The hand-made block reads back as proper COPY data, so the refused variants fail for the one
    // thing changed in each.
    EXPECT_EQ(readBack(block(laidOut), 1), copyData({{"abcd", "ef", QByteArray()}}));
}

} // namespace
} // namespace quendix::test
