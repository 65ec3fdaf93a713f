/*
 * Encodes the parts of a backup file and reads such a file back with checks. Reading starts with
 * OpenHeader(), which fills the table list and notes where the first packet begins. A pass over
 * the tables (ForEachTable, ForEachTableStreamed or Validate) then reads the packets in list order
 * and records each one's place in m_packets. A pass that reaches the exact end of the file sets
 * m_validated, and ReadTable() refuses to work without it. All reading shares one file position,
 * so the passes seek explicitly between packets.
 */
#include "server/backup/BackupFile.h"

#include "foundation/ByteReader.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Compression.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "server/backup/BlockDeflater.h"
#include "server/backup/CopyRows.h"
#include "server/backup/PacketRows.h"

#include <QSet>

#include <cstring>
#include <utility>

namespace quendix {

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

} // namespace

// Sizes count UTF-8 bytes, not characters. With password "ab" and tables A and BC the list is
// "A\r\nBC\r\n", 7 bytes, and the header takes 4 + 2 + 4 + 4 + 7 = 21 bytes, or 25 in the copy
// format.
QByteArray BackupFile::EncodeHeader(const QString &password, int32_t version, const QStringList &tables,
                                    bool copyFormat)
{
    const QByteArray pass = password.toUtf8();
    QString list;
    for (const QString &t : tables)
        list += t + kLineEnd;
    const QByteArray names = list.toUtf8();

    QByteArray out;
    if (copyFormat)
        AppendValue<int32_t>(out, kCopyFormat);
    AppendValue<int32_t>(out, static_cast<int32_t>(pass.size()));
    out += pass;
    AppendValue<int32_t>(out, version);
    AppendValue<int32_t>(out, static_cast<int32_t>(names.size()));
    out += names;
    return out;
}

QByteArray BackupFile::EncodeTablePacket(const ClientDataSet &rows)
{
    const QByteArray packet = rows.SaveToBytes();
    // Eight bytes are held free for the compressed size, which is known only after finish() has
    // written the stream's end. They are overwritten in place below.
    QByteArray out(8, '\0');
    BlockDeflater deflater([&out](const char *data, qsizetype size) { out.append(data, size); }, DefaultCompression);
    deflater.write(packet);
    deflater.finish();
    const int64_t packed = deflater.compressedBytes();
    std::memcpy(out.data(), &packed, 8);
    return out;
}

// Both lists run in parallel: types must have an entry for each name.
QByteArray BackupFile::EncodeCopyColumns(const QStringList &names, const QStringList &types)
{
    QString list;
    for (qsizetype i = 0; i < names.size(); ++i)
        list += names.at(i) + u'\t' + types.at(i) + kLineEnd;
    const QByteArray columns = list.toUtf8();
    QByteArray out;
    AppendValue<int32_t>(out, kCopyBlocksTable);
    AppendValue<int32_t>(out, static_cast<int32_t>(columns.size()));
    out += columns;
    out += QByteArray(16, '\0');
    return out;
}

BackupFile::BackupFile(QString path)
    : m_path(std::move(path))
    , m_file(m_path)
{
}

QString BackupFile::DamagedText(const QString &detail)
{
    return QStringLiteral("对不起，备份文件已损坏：") + detail;
}

void BackupFile::damaged(const QString &detail) const
{
    throw Exception(DamagedText(detail));
}

QByteArray BackupFile::readExactly(qint64 size, const QString &what)
{
    // Checked before the read, so a false length in the file cannot cause a huge allocation.
    // Comparing with the bytes left, rather than adding size to the position, cannot overflow.
    // With 10 bytes left, 11 is refused as damage; a short read after this check is an I/O error.
    if (size < 0 || size > m_file.size() - m_file.pos())
        damaged(what + QStringLiteral("不完整"));
    QByteArray bytes = m_file.read(size);
    if (bytes.size() != size)
        throw Exception(QStringLiteral("读备份文件出错：") + m_file.errorString());
    return bytes;
}

int32_t BackupFile::readInt32(const QString &what)
{
    const QByteArray bytes = readExactly(4, what);
    return ByteReader(bytes).readInt32();
}

void BackupFile::OpenHeader()
{
    if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("打开备份文件出错：") + m_file.errorString());
    if (!m_file.seek(0))
        throw Exception(QStringLiteral("读备份文件出错：") + m_file.errorString());

    const QString header = QStringLiteral("文件头");
    // The first number is either a password length or kCopyFormat. As a length is not negative, -2
    // is unambiguous, and the real length follows it. Any other negative number fails in
    // readExactly().
    int32_t passwordSize = readInt32(header);
    m_copyFormat = passwordSize == kCopyFormat;
    if (m_copyFormat)
        passwordSize = readInt32(header);
    m_password = QString::fromUtf8(readExactly(passwordSize, header));
    m_version = readInt32(header);
    const int32_t listSize = readInt32(header);
    const QString list = QString::fromUtf8(readExactly(listSize, QStringLiteral("表清单")));
    // A list that does not end in CR LF was cut off within a name. An empty list is accepted: a
    // backup of no tables.
    if (!list.isEmpty() && !list.endsWith(kLineEnd))
        damaged(QStringLiteral("表清单不完整"));

    m_tables.clear();
    QSet<QString> seen;
    // Skipping empty parts drops the piece after the final CR LF. Names are compared in upper
    // case, so Ab and AB count as a duplicate.
    for (const QString &name : list.split(kLineEnd, Qt::SkipEmptyParts)) {
        // Names are compared with the catalogue's and shown; nothing else.
        if (!IsSqlIdentifier(name) || seen.contains(name.toUpper()))
            damaged(QStringLiteral("表名“%1”不正确").arg(name));
        seen.insert(name.toUpper());
        m_tables.append(name);
    }
    // Offsets from an earlier pass no longer hold for a header read anew, so a new pass is needed
    // before ReadTable().
    m_firstPacket = m_file.pos();
    m_packets.clear();
    m_validated = false;
}

BackupFile::Packet BackupFile::readPacketStart(const QString &what)
{
    Packet p;
    // The first format has no kind number, so copy stays false and only the size is read, the same
    // as for kPacketTable.
    if (m_copyFormat) {
        const int32_t kind = readInt32(what);
        if (kind != kPacketTable && kind != kCopyTable && kind != kCopyBlocksTable)
            damaged(what + QStringLiteral("不正确"));
        p.copy = kind != kPacketTable;
        p.blocks = kind == kCopyBlocksTable;
    }
    if (p.copy) {
        const int32_t listSize = readInt32(what);
        const QString list = QString::fromUtf8(readExactly(listSize, what));
        // Unlike the header's table list, an empty field list is refused here.
        if (!list.endsWith(kLineEnd))
            damaged(what + QStringLiteral("的字段清单不完整"));
        for (const QString &line : list.split(kLineEnd, Qt::SkipEmptyParts)) {
            const qsizetype tab = line.indexOf(u'\t');
            // Neither side of the tab may be empty. In "ID\tint4" the tab is at 2 of 7 characters,
            // which gives the name ID and the type int4.
            if (tab <= 0 || tab == line.size() - 1)
                damaged(what + QStringLiteral("的字段清单不正确"));
            p.names.append(line.left(tab));
            p.types.append(line.mid(tab + 1));
        }
        p.rows = ByteReader(readExactly(8, what)).readValue<int64_t>();
        if (p.rows < 0)
            damaged(what + QStringLiteral("不正确"));
    }
    const QByteArray sizeBytes = readExactly(8, what);
    p.size = ByteReader(sizeBytes).readValue<int64_t>();
    p.offset = m_file.pos();
    // A zlib stream has at least its header and trailer, so a size of 0 is damage too. The
    // subtraction keeps a huge size from overflowing.
    if (p.size <= 0 || p.size > m_file.size() - p.offset)
        damaged(what + QStringLiteral("不完整"));
    return p;
}

void BackupFile::ForEachTable(const std::function<void(int table, ClientDataSet &rows)> &each)
{
    if (!m_file.seek(m_firstPacket))
        throw Exception(QStringLiteral("读备份文件出错：") + m_file.errorString());
    // Stays false until the end of the pass, so a throw on the way leaves the file unvalidated.
    m_validated = false;
    m_packets.clear();
    for (int i = 0; i < m_tables.size(); ++i) {
        const QString what = QStringLiteral("表“%1”的数据").arg(m_tables.at(i));
        Packet p = readPacketStart(what);
        // Stored before inflatePacket(), which takes offset and size from m_packets. Fields and
        // row count are added to the stored copy once the rows are parsed.
        m_packets.push_back(p);
        if (p.copy) {
            // COPY tables are not handed to the caller here; their data is just read through to
            // check it.
            CopyRows(m_file, p.offset, p.size, what, p.names, p.types, p.rows, p.blocks).skipRest();
            continue;
        }
        ClientDataSet rows;
        {
            // The inner scope frees the inflated bytes before the callback runs, so they are not
            // held beside the parsed rows.
            const QByteArray packet = inflatePacket(i);
            try {
                rows.LoadFromStream(packet);
            } catch (const Exception &e) {
                damaged(what + QStringLiteral("不正确：") + e.message());
            }
        }
        m_packets.back().fields = rows.FieldDefs();
        m_packets.back().rows = rows.RecordCount();
        if (each)
            each(i, rows);
        // Reading the rows may leave the file anywhere, so the next packet's start is set from the
        // recorded size.
        if (!m_file.seek(p.offset + p.size))
            throw Exception(QStringLiteral("读备份文件出错：") + m_file.errorString());
    }
    if (m_file.pos() != m_file.size())
        damaged(QStringLiteral("最后一个表之后还有多余的数据"));
    m_validated = true;
}

void BackupFile::ForEachTableStreamed(const std::function<void(int table, PacketRows &rows)> &each,
                                      const std::function<void(int table, CopyRows &rows)> &eachCopy)
{
    if (!m_file.seek(m_firstPacket))
        throw Exception(QStringLiteral("读备份文件出错：") + m_file.errorString());
    m_validated = false;
    m_packets.clear();
    for (int i = 0; i < m_tables.size(); ++i) {
        const QString what = QStringLiteral("表“%1”的数据").arg(m_tables.at(i));
        Packet p = readPacketStart(what);
        if (p.copy) {
            m_packets.push_back(p);
            CopyRows rows(m_file, p.offset, p.size, what, p.names, p.types, p.rows, p.blocks);
            if (eachCopy)
                eachCopy(i, rows);
            rows.skipRest();
            if (!m_file.seek(p.offset + p.size))
                throw Exception(QStringLiteral("读备份文件出错：") + m_file.errorString());
            continue;
        }
        PacketRows rows(m_file, p.offset, p.size, what);
        p.fields = rows.fields();
        p.rows = int(rows.rowCount());
        // Stored before the callback, so fields() and rowCount() already answer for this table
        // inside it.
        m_packets.push_back(p);
        if (each)
            each(i, rows);
        // Whatever the callback left unread still goes through the inflater and parser, so damage
        // there is found before the pass counts as complete.
        rows.skipRest();
        if (!m_file.seek(p.offset + p.size))
            throw Exception(QStringLiteral("读备份文件出错：") + m_file.errorString());
    }
    if (m_file.pos() != m_file.size())
        damaged(QStringLiteral("最后一个表之后还有多余的数据"));
    m_validated = true;
}

void BackupFile::Validate(const std::function<void(const QString &)> &progress)
{
    const auto hear = [&](int table) {
        if (progress)
            progress(m_tables.at(table));
    };
    // The callbacks report the name and leave the rows alone, so skipRest() in the pass does all
    // the checking.
    ForEachTableStreamed([&](int table, PacketRows &) { hear(table); }, [&](int table, CopyRows &) { hear(table); });
}

QByteArray BackupFile::inflatePacket(int table)
{
    const Packet &p = m_packets.at(table);
    if (!m_file.seek(p.offset))
        throw Exception(QStringLiteral("读备份文件出错：") + m_file.errorString());
    const QString what = QStringLiteral("表“%1”的数据").arg(m_tables.at(table));
    const QByteArray packed = readExactly(p.size, what);
    QByteArray packet;
    // The limit of 4 GiB on the inflated size keeps a small stream from growing without bound in
    // memory.
    if (!InflateBytes(packed.constData(), packed.size(), kMaxTableBytes, packet))
        damaged(what + QStringLiteral("无法解压"));
    return packet;
}

void BackupFile::ReadTable(int table, ClientDataSet &out)
{
    // COPY tables are refused too, since their data is not a dataset packet. During a pass
    // m_validated is false, so a callback cannot load a table through here.
    if (!m_validated || table < 0 || table >= int(m_packets.size()) || m_packets.at(table).copy)
        throw Exception(QStringLiteral("对不起，备份文件还没有检查"));
    out.LoadFromStream(inflatePacket(table));
}

} // namespace quendix
