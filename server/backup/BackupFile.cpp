#include "server/backup/BackupFile.h"

#include "foundation/ByteReader.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Compression.h"
#include "foundation/DataPacket.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "server/backup/BlockDeflater.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>

namespace quendix {

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

} // namespace

QByteArray BackupFile::EncodeHeader(const QString &password, int32_t version, const QStringList &tables)
{
    const QByteArray pass = password.toUtf8();
    QString list;
    for (const QString &t : tables)
        list += t + kLineEnd;
    const QByteArray names = list.toUtf8();

    QByteArray out;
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
    QByteArray out(8, '\0');
    BlockDeflater deflater([&out](const char *data, qsizetype size) { out.append(data, size); }, DefaultCompression);
    deflater.write(packet);
    deflater.finish();
    const int64_t packed = deflater.compressedBytes();
    std::memcpy(out.data(), &packed, 8);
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
    const int32_t passwordSize = readInt32(header);
    m_password = QString::fromUtf8(readExactly(passwordSize, header));
    m_version = readInt32(header);
    const int32_t listSize = readInt32(header);
    const QString list = QString::fromUtf8(readExactly(listSize, QStringLiteral("表清单")));
    if (!list.isEmpty() && !list.endsWith(kLineEnd))
        damaged(QStringLiteral("表清单不完整"));

    m_tables.clear();
    QSet<QString> seen;
    for (const QString &name : list.split(kLineEnd, Qt::SkipEmptyParts)) {
        // Names are compared with the catalogue's and shown; nothing else.
        if (!IsSqlIdentifier(name) || seen.contains(name.toUpper()))
            damaged(QStringLiteral("表名“%1”不正确").arg(name));
        seen.insert(name.toUpper());
        m_tables.append(name);
    }
    m_firstPacket = m_file.pos();
    m_packets.clear();
    m_validated = false;
}

void BackupFile::forEachPacket(
    const std::function<void(int table, const QByteArray &packet, const QString &what)> &each)
{
    if (!m_file.seek(m_firstPacket))
        throw Exception(QStringLiteral("读备份文件出错：") + m_file.errorString());
    m_validated = false;
    m_packets.clear();
    for (int i = 0; i < m_tables.size(); ++i) {
        const QString what = QStringLiteral("表“%1”的数据").arg(m_tables.at(i));
        const QByteArray sizeBytes = readExactly(8, what);
        Packet p;
        p.size = ByteReader(sizeBytes).readValue<int64_t>();
        p.offset = m_file.pos();
        if (p.size <= 0 || p.size > m_file.size() - p.offset)
            damaged(what + QStringLiteral("不完整"));
        m_packets.push_back(p);
        each(i, inflatePacket(i), what);
        if (!m_file.seek(p.offset + p.size))
            throw Exception(QStringLiteral("读备份文件出错：") + m_file.errorString());
    }
    if (m_file.pos() != m_file.size())
        damaged(QStringLiteral("最后一个表之后还有多余的数据"));
    m_validated = true;
}

void BackupFile::ForEachTable(const std::function<void(int table, const std::shared_ptr<ClientDataSet> &rows)> &each)
{
    forEachPacket([&](int i, const QByteArray &packet, const QString &what) {
        const auto rows = std::make_shared<ClientDataSet>();
        try {
            rows->LoadFromStream(packet);
        } catch (const Exception &e) {
            damaged(what + QStringLiteral("不正确：") + e.message());
        }
        m_packets.back().fields = rows->FieldDefs();
        m_packets.back().rows = rows->RecordCount();
        if (each)
            each(i, rows);
    });
}

void BackupFile::ForEachTableInBlocks(const std::function<void(int table, const std::vector<FieldDef> &fields)> &table,
                                      const std::function<void(int table, RowBlock block)> &block, int32_t blockRows)
{
    blockRows = std::max<int32_t>(1, blockRows);
    forEachPacket([&](int i, const QByteArray &packet, const QString &what) {
        // Only the packet's own faults read as a damaged file; what the
        // callbacks throw goes on as it is.
        const auto parse = [&](auto &&step) {
            try {
                return DataPacket::guardedParse(step);
            } catch (const Exception &e) {
                damaged(what + QStringLiteral("不正确：") + e.message());
            }
        };
        ByteReader in(packet);
        const std::vector<FieldDef> defs = parse([&] { return DataPacket::readHeader(in, DataPacket::Kind::Data); });
        if (defs.empty())
            damaged(what + QStringLiteral("不正确：没有字段"));
        const qsizetype recordMin = (static_cast<qsizetype>(defs.size()) + 7) / 8;
        const uint32_t logCount = parse([&] { return DataPacket::readCount(in, recordMin + 12, "变更记录"); });
        if (logCount != 0) {
            // Rows with changes: the dataset sorts them out, all at once.
            const auto rows = std::make_shared<ClientDataSet>();
            parse([&] {
                rows->LoadFromStream(packet);
                return 0;
            });
            m_packets.back().fields = rows->FieldDefs();
            m_packets.back().rows = rows->RecordCount();
            table(i, rows->FieldDefs());
            RowBlock all;
            // The store lives as long as the dataset that holds it.
            all.store = std::shared_ptr<const RecordStore>(rows, &rows->store());
            for (rows->First(); !rows->Eof(); rows->Next())
                all.slots.push_back(rows->GetBookmark().slot);
            if (!all.slots.empty())
                block(i, std::move(all));
            return;
        }
        const uint32_t rowCount = parse([&] { return DataPacket::readCount(in, recordMin + 9, "记录"); });
        m_packets.back().fields = defs;
        m_packets.back().rows = int(rowCount);
        table(i, defs);
        int64_t lastOrder = std::numeric_limits<int64_t>::min();
        for (uint32_t done = 0; done < rowCount;) {
            const int32_t n = int32_t(std::min<uint32_t>(rowCount - done, uint32_t(blockRows)));
            auto store = std::make_shared<RecordStore>();
            store->reset(defs);
            store->appendSlots(n);
            parse([&] {
                for (int32_t r = 0; r < n; ++r) {
                    const auto order = in.readValue<int64_t>();
                    if (order <= lastOrder)
                        DataPacket::corrupt(QStringLiteral("记录的顺序不正确"));
                    lastOrder = order;
                    // Without a change log every row is unchanged.
                    const auto status = in.readValue<uint8_t>();
                    if (status != 0)
                        DataPacket::corrupt(QStringLiteral("变更记录的顺序不正确"));
                    DataPacket::readRecord(in, packet.constData(), *store, r);
                }
                return 0;
            });
            done += uint32_t(n);
            RowBlock b;
            b.slots.resize(size_t(n));
            std::iota(b.slots.begin(), b.slots.end(), 0);
            b.store = std::move(store);
            block(i, std::move(b));
        }
        parse([&] {
            // Deleted rows need a change log.
            if (DataPacket::readCount(in, recordMin + 12, "删除记录") != 0)
                DataPacket::corrupt(QStringLiteral("变更记录的顺序不正确"));
            if (!in.atEnd())
                DataPacket::corrupt(QStringLiteral("数据包末尾有多余的数据"));
            return 0;
        });
    });
}

void BackupFile::Validate(const std::function<void(const QString &)> &progress)
{
    ForEachTable([&](int table, const std::shared_ptr<ClientDataSet> &) {
        if (progress)
            progress(m_tables.at(table));
    });
}

QByteArray BackupFile::inflatePacket(int table)
{
    const Packet &p = m_packets.at(table);
    if (!m_file.seek(p.offset))
        throw Exception(QStringLiteral("读备份文件出错：") + m_file.errorString());
    const QString what = QStringLiteral("表“%1”的数据").arg(m_tables.at(table));
    const QByteArray packed = readExactly(p.size, what);
    QByteArray packet;
    if (!InflateBytes(packed.constData(), packed.size(), kMaxTableBytes, packet))
        damaged(what + QStringLiteral("无法解压"));
    return packet;
}

void BackupFile::ReadTable(int table, ClientDataSet &out)
{
    if (!m_validated || table < 0 || table >= int(m_packets.size()))
        throw Exception(QStringLiteral("对不起，备份文件还没有检查"));
    out.LoadFromStream(inflatePacket(table));
}

} // namespace quendix
