#include "server/backup/PacketRows.h"

#include "foundation/ByteReader.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DataPacket.h"
#include "foundation/Exception.h"
#include "foundation/RecordStore.h"
#include "server/backup/BackupFile.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace quendix {

namespace {

constexpr qsizetype kPackedChunk = qsizetype(256) << 10;
constexpr qsizetype kWindowBytes = qsizetype(1) << 20;
// Below this much parsed-ahead room the window is topped up before a row,
// so only rows larger than it are ever parsed twice.
constexpr qsizetype kLowWater = qsizetype(256) << 10;

using Status = ClientDataSet::UpdateStatus;

} // namespace

struct PacketRows::Zlib {
    z_stream zs{};
    bool open = false;
    ~Zlib()
    {
        if (open)
            inflateEnd(&zs);
    }
};

// Runs one step of the parse over the window. A step that runs past the
// window's end (a read past it, or a length longer than what is there) is
// run again over more of the stream; only once the stream has ended is its
// failure the packet's.
template<typename F> auto PacketRows::parse(F &&step)
{
    for (;;) {
        const char *base = m_window.data() + m_pos;
        ByteReader in(base, m_end - m_pos);
        try {
            auto result = step(in, base);
            m_pos += in.position();
            return result;
        } catch (const Exception &e) {
            if (m_streamEnded)
                damaged(dynamic_cast<const StreamReadError *>(&e) ? QStringLiteral("数据包格式错误：数据不完整")
                                                                  : e.message());
        }
        inflateMore();
    }
}

PacketRows::PacketRows(QFile &file, qint64 offset, qint64 size, QString what)
    : m_file(file)
    , m_packedLeft(size)
    , m_what(std::move(what))
    , m_zlib(std::make_unique<Zlib>())
{
    if (!m_file.seek(offset))
        throw Exception(QStringLiteral("读备份文件出错：") + m_file.errorString());
    const int rc = inflateInit(&m_zlib->zs);
    if (rc != Z_OK)
        throw Exception(QStringLiteral("解压数据失败（zlib %1）").arg(rc));
    m_zlib->open = true;
    m_window.resize(size_t(kWindowBytes));
    inflateMore();

    m_fields = parse([](ByteReader &in, const char *) { return DataPacket::readHeader(in, DataPacket::Kind::Data); });
    if (m_fields.empty())
        damaged(QStringLiteral("数据包格式错误：没有字段"));
    const qsizetype recordMin = (qsizetype(m_fields.size()) + 7) / 8;
    const auto counts = parse([](ByteReader &in, const char *) {
        const auto log = in.readValue<uint32_t>();
        const auto rows = in.readValue<uint32_t>();
        return std::pair(log, rows);
    });
    // The counts are only believed as far as the bytes a packet may hold.
    if (qint64(counts.first) > BackupFile::kMaxTableBytes / (recordMin + 12))
        damaged(QStringLiteral("数据包格式错误：变更记录的数量 %1 超出数据长度").arg(counts.first));
    if (qint64(counts.second) > BackupFile::kMaxTableBytes / (recordMin + 9))
        damaged(QStringLiteral("数据包格式错误：记录的数量 %1 超出数据长度").arg(counts.second));
    m_logCount = counts.first;
    m_rowCount = counts.second;
    m_skipped.assign(m_fields.size(), 0);
}

PacketRows::~PacketRows() = default;

void PacketRows::damaged(const QString &detail) const
{
    throw Exception(BackupFile::DamagedText(m_what + QStringLiteral("不正确：") + detail));
}

// Inflates into the free end of the window, moving what is unread to its
// front first and doubling it when that leaves no room. False once the
// stream has ended and nothing more can come.
bool PacketRows::inflateMore()
{
    if (m_streamEnded)
        return false;
    if (m_pos > 0) {
        std::move(m_window.begin() + m_pos, m_window.begin() + m_end, m_window.begin());
        m_end -= m_pos;
        m_pos = 0;
    }
    if (m_end == qsizetype(m_window.size())) {
        if (qint64(m_window.size()) >= BackupFile::kMaxTableBytes)
            throw Exception(BackupFile::DamagedText(m_what + QStringLiteral("无法解压")));
        m_window.resize(size_t(std::min<qint64>(qint64(m_window.size()) * 2, BackupFile::kMaxTableBytes)));
    }
    z_stream &zs = m_zlib->zs;
    const qsizetype before = m_end;
    while (m_end < qsizetype(m_window.size())) {
        if (zs.avail_in == 0) {
            if (m_packedLeft == 0) // the packet ends before its stream
                throw Exception(BackupFile::DamagedText(m_what + QStringLiteral("无法解压")));
            const qsizetype chunk = qsizetype(std::min<qint64>(m_packedLeft, kPackedChunk));
            m_packed.resize(chunk);
            const qint64 got = m_file.read(m_packed.data(), chunk);
            if (got != chunk)
                throw Exception(QStringLiteral("读备份文件出错：") + m_file.errorString());
            m_packedLeft -= chunk;
            zs.next_in = reinterpret_cast<Bytef *>(m_packed.data());
            zs.avail_in = static_cast<uInt>(chunk);
        }
        const qsizetype room = qsizetype(m_window.size()) - m_end;
        zs.next_out = reinterpret_cast<Bytef *>(m_window.data() + m_end);
        zs.avail_out = static_cast<uInt>(std::min<qsizetype>(room, std::numeric_limits<uInt>::max()));
        const uInt offered = zs.avail_out;
        const int rc = ::inflate(&zs, Z_NO_FLUSH);
        m_end += qsizetype(offered - zs.avail_out);
        m_inflated += qint64(offered - zs.avail_out);
        if (m_inflated > BackupFile::kMaxTableBytes)
            throw Exception(BackupFile::DamagedText(m_what + QStringLiteral("无法解压")));
        if (rc == Z_STREAM_END) {
            m_streamEnded = true;
            break;
        }
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && (zs.avail_in == 0 || zs.avail_out == 0)))
            throw Exception(BackupFile::DamagedText(m_what + QStringLiteral("无法解压")));
    }
    return m_end > before || m_streamEnded;
}

int PacketRows::next(RecordStore &store, int max)
{
    if (m_rowsRead == m_rowCount) {
        finish();
        return 0;
    }
    if (!m_shaped || store.slotCount() < max) {
        store.reset(m_fields);
        store.appendSlots(max);
        m_shaped = true;
    }
    int n = 0;
    while (n < max && m_rowsRead < m_rowCount) {
        if (m_end - m_pos < kLowWater)
            inflateMore();
        struct Row {
            int64_t order;
            Status status;
            uint32_t logPosition;
        };
        const Row row = parse([&](ByteReader &in, const char *base) {
            Row r{};
            r.order = in.readValue<int64_t>();
            const auto status = in.readValue<uint8_t>();
            if (status > static_cast<uint8_t>(Status::Inserted))
                DataPacket::corrupt(QStringLiteral("记录状态 %1 无法识别").arg(status));
            r.status = static_cast<Status>(status);
            if (r.status != Status::Unmodified)
                r.logPosition = in.readValue<uint32_t>();
            DataPacket::readRecord(in, base, store, n);
            // The original of a changed row is checked and passed over.
            if (r.status == Status::Modified)
                DataPacket::readRecord(in, nullptr, store, n, &m_skipped);
            return r;
        });
        if (row.order <= m_lastOrder)
            damaged(QStringLiteral("数据包格式错误：记录的顺序不正确"));
        m_lastOrder = row.order;
        if (row.status != Status::Unmodified) {
            if (row.logPosition >= m_logCount)
                damaged(QStringLiteral("数据包格式错误：变更记录的顺序不正确"));
            m_logPositions.push_back(row.logPosition);
        }
        ++m_rowsRead;
        ++n;
    }
    return n;
}

void PacketRows::skipRest()
{
    RecordStore store;
    while (next(store, 1024) > 0) { }
}

// After the last row: the deleted rows, the change log's completeness, and
// nothing after them, to the stream's end (where zlib checks its sum).
void PacketRows::finish()
{
    if (m_finished)
        return;
    const qsizetype recordMin = (qsizetype(m_fields.size()) + 7) / 8;
    const uint32_t deleted = parse([](ByteReader &in, const char *) { return in.readValue<uint32_t>(); });
    if (qint64(deleted) > BackupFile::kMaxTableBytes / (recordMin + 12))
        damaged(QStringLiteral("数据包格式错误：删除记录的数量 %1 超出数据长度").arg(deleted));
    RecordStore shape;
    shape.reset(m_fields);
    for (uint32_t d = 0; d < deleted; ++d) {
        if (m_end - m_pos < kLowWater)
            inflateMore();
        const uint32_t position = parse([&](ByteReader &in, const char *) {
            in.readValue<int64_t>();
            const auto p = in.readValue<uint32_t>();
            DataPacket::readRecord(in, nullptr, shape, 0, &m_skipped);
            return p;
        });
        if (position >= m_logCount)
            damaged(QStringLiteral("数据包格式错误：变更记录的顺序不正确"));
        m_logPositions.push_back(position);
    }
    std::sort(m_logPositions.begin(), m_logPositions.end());
    if (std::adjacent_find(m_logPositions.begin(), m_logPositions.end()) != m_logPositions.end())
        damaged(QStringLiteral("数据包格式错误：变更记录的顺序不正确"));
    if (m_logPositions.size() != m_logCount)
        damaged(QStringLiteral("数据包格式错误：变更记录不完整"));
    while (inflateMore()) {
        if (m_end > m_pos)
            break;
    }
    if (m_end > m_pos || !m_streamEnded)
        damaged(QStringLiteral("数据包格式错误：数据包末尾有多余的数据"));
    m_finished = true;
}

} // namespace quendix
