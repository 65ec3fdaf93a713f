/*
 * Writes and reads the binary packets that carry whole datasets and change sets: a header with the
 * field definitions, then records made of a null bitmap and the values that aren't null. Values
 * carry no type tag, so a reader must have the header's definitions first. Counts and lengths are
 * compared with the bytes left before they are used, and bad input ends in an exception. The
 * dataset's load goes over the body twice, to measure and then to fill local containers, and
 * replaces its members only after both passes succeed.
 */
#include "foundation/DataPacket.h"

#include "foundation/ClientDataSet.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

#include <bit>
#include <cstring>

namespace quendix::DataPacket {

namespace {

constexpr char Magic[4] = {'Q', 'D', 'P', 'K'};

// Bits of a field's single flags byte. Hidden is the reverse of the definition's visible, so 0
// means a visible, optional, writable field, and 5 a required, hidden one.
enum FieldFlag : uint8_t { FlagRequired = 1, FlagReadOnly = 2, FlagHidden = 4 };

// Rounds up to whole bytes: 8 fields need 1 byte, 9 need 2.
qsizetype bitmapBytes(int fields) { return (fields + 7) / 8; }

void writePoolValue(QByteArray &out, const char *data, qsizetype size)
{
    AppendValue<uint32_t>(out, static_cast<uint32_t>(size));
    AppendBytes(out, data, size);
}

} // namespace

// Always throws. Callers have no return after it and go on as if their check had passed.
void corrupt(const QString &detail)
{
    throw Exception(QStringLiteral("数据包格式错误：%1").arg(detail));
}

// The length prefix counts UTF-16 units, not bytes: a text of 2 units writes the number 2, then 4
// bytes.
void writeString(QByteArray &out, QStringView text)
{
    AppendValue<uint32_t>(out, static_cast<uint32_t>(text.size()));
    AppendBytes(out, text.utf16(), text.size() * 2);
}

void writeHeader(QByteArray &out, Kind kind, const std::vector<FieldDef> &defs)
{
    // Sized first and grown once: an append per item cost more than the
    // bytes it wrote.
    constexpr qsizetype fixedPerField = 4 + 1 + 4 + 2 + 2 + 1 + 4 + 4;
    // Magic, version, kind, a zero byte and the field count make 12 bytes. One field named "ID"
    // with no label or format adds 22 + 4, giving 38. This sum must match the puts below exactly:
    // too small and they write past the buffer, too large and the packet ends in bytes never set.
    qsizetype size = 4 + 2 + 1 + 1 + 4;
    for (const FieldDef &d : defs)
        size += fixedPerField + 2 * (d.name.size() + d.displayLabel.size() + d.displayFormat.size());
    const qsizetype at = out.size();
    out.resize(at + size);
    char *p = out.data() + at;
    const auto put = [&p](const void *data, size_t n) {
        // An empty view may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (n > 0)
            std::memcpy(p, data, n);
        p += n;
    };
    const auto putValue = [&put](auto value) { put(&value, sizeof value); };
    const auto putString = [&](QStringView text) {
        putValue(static_cast<uint32_t>(text.size()));
        put(text.utf16(), static_cast<size_t>(text.size()) * 2);
    };
    put(Magic, 4);
    putValue(Version);
    putValue(static_cast<uint8_t>(kind));
    // A filler byte; readHeader reads it and drops it.
    putValue(uint8_t(0));
    putValue(static_cast<uint32_t>(defs.size()));
    for (const FieldDef &d : defs) {
        putString(d.name);
        putValue(static_cast<uint8_t>(d.type));
        putValue(static_cast<int32_t>(d.size));
        putValue(static_cast<int16_t>(d.precision));
        putValue(static_cast<int16_t>(d.scale));
        putValue(static_cast<uint8_t>((d.required ? FlagRequired : 0) | (d.readOnly ? FlagReadOnly : 0)
                                      | (d.visible ? 0 : FlagHidden)));
        putString(d.displayLabel);
        putString(d.displayFormat);
    }
}

void writeValue(QByteArray &out, const RecordStore &store, int32_t slot, int field)
{
    switch (store.kind(field)) {
    case StorageKind::Int32:
        // An unsigned 32-bit value above the signed range goes out with the same bits: 4294967295
        // is written as -1, and fillRecord turns it back for ftLongWord fields.
        AppendValue<int32_t>(out, static_cast<int32_t>(static_cast<uint32_t>(store.intValue(slot, field))));
        break;
    case StorageKind::Int64:
    case StorageKind::Decimal: AppendValue<int64_t>(out, store.intValue(slot, field)); break;
    case StorageKind::Boolean: AppendValue<uint8_t>(out, store.intValue(slot, field) ? 1 : 0); break;
    case StorageKind::Float:
    case StorageKind::DateTime: AppendValue<double>(out, store.doubleValue(slot, field)); break;
    case StorageKind::Text: writeString(out, store.text(slot, field)); break;
    case StorageKind::Bytes:
    case StorageKind::Variant: {
        const QByteArrayView b = store.bytes(slot, field);
        writePoolValue(out, b.data(), b.size());
        break;
    }
    case StorageKind::None: break;
    }
}

void writeRecord(QByteArray &out, const RecordStore &store, int32_t slot)
{
    const int fields = store.fieldCount();
    // Kept as an offset, not a pointer, because the values appended after the bitmap may move the
    // buffer. A null field sets its bit and writes nothing else: of three fields with the second
    // null, the map byte is 2.
    const qsizetype mapAt = out.size();
    out.append(bitmapBytes(fields), '\0');
    for (int f = 0; f < fields; ++f) {
        if (store.isNull(slot, f))
            out[mapAt + f / 8] = static_cast<char>(out[mapAt + f / 8] | (1 << (f % 8)));
        else
            writeValue(out, store, slot, f);
    }
}

uint32_t readCount(ByteReader &in, qsizetype minBytesEach, const char *what)
{
    const auto n = in.readValue<uint32_t>();
    // Stops a false count before callers reserve memory for it. With 600 bytes left and at least
    // 12 per item, 50 is the most accepted. A minimum of 0 turns the check off.
    if (minBytesEach > 0 && static_cast<qsizetype>(n) > in.remaining() / minBytesEach)
        corrupt(QStringLiteral("%1的数量 %2 超出数据长度").arg(QString::fromUtf8(what)).arg(n));
    return n;
}

QString readString(ByteReader &in)
{
    const auto units = in.readValue<uint32_t>();
    if (static_cast<qsizetype>(units) > in.remaining() / 2)
        corrupt(QStringLiteral("文本长度超出数据长度"));
    QString s(static_cast<qsizetype>(units), Qt::Uninitialized);
    in.read(s.data(), static_cast<qsizetype>(units) * 2);
    return s;
}

// Leaves the reader at the first byte of the body, which LoadFromStream notes as the start for
// both of its passes.
std::vector<FieldDef> readHeader(ByteReader &in, Kind expected)
{
    char magic[4];
    if (in.remaining() < 4)
        corrupt(QStringLiteral("数据太短"));
    in.read(magic, 4);
    if (std::memcmp(magic, Magic, 4) != 0)
        corrupt(QStringLiteral("不是数据包"));
    const auto version = in.readValue<uint16_t>();
    if (version != Version)
        throw Exception(QStringLiteral("不支持的数据包版本 %1").arg(version));
    const auto kind = in.readValue<uint8_t>();
    in.readValue<uint8_t>();
    if (kind != static_cast<uint8_t>(expected))
        corrupt(expected == Kind::Data ? QStringLiteral("这是变更数据包，不是数据包") : QStringLiteral("不是变更数据包"));

    // name + type + size + precision + scale + flags + label + format
    const uint32_t count = readCount(in, 4 + 1 + 4 + 2 + 2 + 1 + 4 + 4, "字段");
    std::vector<FieldDef> defs;
    defs.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        FieldDef d;
        d.name = readString(in);
        const auto type = in.readValue<uint8_t>();
        d.size = in.readValue<int32_t>();
        d.precision = in.readValue<int16_t>();
        d.scale = in.readValue<int16_t>();
        const auto flags = in.readValue<uint8_t>();
        d.displayLabel = readString(in);
        d.displayFormat = readString(in);
        if (d.name.isEmpty())
            corrupt(QStringLiteral("第 %1 个字段没有名称").arg(i + 1));
        // The number is checked against the known types before StorageKindOf sees it. A type
        // without storage is refused too, since its values could be neither written nor read.
        if (type >= FieldTypeCount || StorageKindOf(static_cast<FieldType>(type)) == StorageKind::None)
            corrupt(QStringLiteral("字段“%1”的类型 %2 不受支持").arg(d.name).arg(type));
        // Names must differ by more than case, so "Id" after "ID" is refused.
        for (const FieldDef &other : defs) {
            if (other.name.compare(d.name, Qt::CaseInsensitive) == 0)
                corrupt(QStringLiteral("字段“%1”重复").arg(d.name));
        }
        d.type = static_cast<FieldType>(type);
        d.required = (flags & FlagRequired) != 0;
        d.readOnly = (flags & FlagReadOnly) != 0;
        d.visible = (flags & FlagHidden) == 0;
        defs.push_back(std::move(d));
    }
    return defs;
}

namespace {

// Adds the pool bytes of one record's texts and byte values per field.
void measureRecord(ByteReader &in, const RecordStore &store, const uint8_t *nulls, std::vector<size_t> &poolBytes)
{
    const int fields = store.fieldCount();
    qsizetype fixed = 0; // fixed-width values since the last pooled one, skipped in one step
    for (int f = 0; f < fields; ++f) {
        if (nulls[f / 8] & (1 << (f % 8)))
            continue;
        switch (store.kind(f)) {
        case StorageKind::Int32: fixed += 4; break;
        case StorageKind::Boolean: fixed += 1; break;
        // The length has to be read from its own position, so the fixed-width bytes gathered so
        // far are skipped first: an Int32 and a Boolean before a text mean a skip of 5.
        case StorageKind::Text: {
            in.skip(fixed);
            fixed = 0;
            const auto units = in.readValue<uint32_t>();
            if (static_cast<qsizetype>(units) > in.remaining() / 2)
                corrupt(QStringLiteral("文本长度超出数据长度"));
            in.skip(static_cast<qsizetype>(units) * 2);
            poolBytes[static_cast<size_t>(f)] += size_t(units) * 2;
            break;
        }
        case StorageKind::Bytes:
        case StorageKind::Variant: {
            in.skip(fixed);
            fixed = 0;
            const auto size = in.readValue<uint32_t>();
            if (static_cast<qsizetype>(size) > in.remaining())
                corrupt(QStringLiteral("字段值长度超出数据长度"));
            in.skip(size);
            poolBytes[static_cast<size_t>(f)] += size;
            break;
        }
        case StorageKind::None: break;
        // Int64, Decimal, Float and DateTime, each 8 bytes. A new kind of another width needs its
        // own case here, in step with writeValue and fillRecord, or everything after it is read
        // from the wrong place.
        default: fixed += 8; break;
        }
    }
    // Covers the fixed-width values after the last text or byte field, so the reader ends exactly
    // at the next record.
    in.skip(fixed);
}

void fillRecord(ByteReader &in, const char *base, RecordStore &store, int32_t slot, const uint8_t *nulls)
{
    const int fields = store.fieldCount();
    for (int f = 0; f < fields; ++f) {
        if (nulls[f / 8] & (1 << (f % 8))) {
            store.setNull(slot, f);
            continue;
        }
        switch (store.kind(f)) {
        case StorageKind::Int32: {
            const auto v = in.readValue<int32_t>();
            // The 32 bits are read as signed; for ftLongWord they are widened without the sign, so
            // -1 becomes 4294967295 again.
            store.setInt(slot, f, store.type(f) == FieldType::ftLongWord ? int64_t(static_cast<uint32_t>(v)) : int64_t(v));
            break;
        }
        case StorageKind::Int64:
        case StorageKind::Decimal:
            store.setInt(slot, f, in.readValue<int64_t>());
            break;
        case StorageKind::Boolean:
            store.setInt(slot, f, in.readValue<uint8_t>() != 0 ? 1 : 0);
            break;
        case StorageKind::Float: store.setDouble(slot, f, in.readValue<double>()); break;
        case StorageKind::DateTime: {
            const double day = in.readValue<double>();
            // Only filling checks this; measuring skips dates as plain 8-byte values. A bad date
            // therefore shows up in the second pass of a load, still before the dataset's members
            // are replaced.
            if (!DateTimeValue::isValid(day))
                corrupt(QStringLiteral("日期超出范围"));
            store.setDouble(slot, f, day);
            break;
        }
        case StorageKind::Text: {
            const auto units = in.readValue<uint32_t>();
            if (static_cast<qsizetype>(units) > in.remaining() / 2)
                corrupt(QStringLiteral("文本长度超出数据长度"));
            const qsizetype at = in.position();
            in.skip(static_cast<qsizetype>(units) * 2);
            // The pool copies the bytes; QStringView needs aligned data, so go through bytes.
            store.setBytes(slot, f, QByteArrayView(base + at, static_cast<qsizetype>(units) * 2));
            break;
        }
        case StorageKind::Bytes:
        case StorageKind::Variant: {
            const auto size = in.readValue<uint32_t>();
            if (static_cast<qsizetype>(size) > in.remaining())
                corrupt(QStringLiteral("字段值长度超出数据长度"));
            const qsizetype at = in.position();
            in.skip(size);
            store.setBytes(slot, f, QByteArrayView(base + at, size));
            break;
        }
        case StorageKind::None:
            break;
        }
    }
}

} // namespace

// With poolBytes given, the record is only measured: its sizes are added to those already there,
// and neither the store's values nor the slot are touched, so the slot need not exist yet. Without
// it, the values go into the slot, which must exist. Either way the reader moves past one whole
// record. base must be the start of the buffer that the reader's positions count from.
void readRecord(ByteReader &in, const char *base, RecordStore &store, int32_t slot, std::vector<size_t> *poolBytes)
{
    uint8_t map[64];
    std::vector<uint8_t> bigMap;
    uint8_t *nulls = map;
    const qsizetype mapSize = bitmapBytes(store.fieldCount());
    // 64 bytes of bitmap serve up to 512 fields without an allocation per record; wider records
    // use the vector.
    if (mapSize > qsizetype(sizeof map)) {
        bigMap.resize(static_cast<size_t>(mapSize));
        nulls = bigMap.data();
    }
    in.read(nulls, mapSize);
    if (poolBytes)
        measureRecord(in, store, nulls, *poolBytes);
    else
        fillRecord(in, base, store, slot, nulls);
}

} // namespace quendix::DataPacket

namespace quendix {

// ClientDataSet's own packet: saving and loading a whole dataset.
// Body of a data packet after the header:
//   uint32 change-log length L
//   uint32 row count, per row: int64 order, uint8 status, [uint32 log position
//     when changed], the record, [the original record when modified]
//   uint32 deleted count, per deleted row: int64 order, uint32 log position,
//     the original record

void ClientDataSet::SaveToStream(QByteArray &out) const
{
    requireActive();
    out.clear();
    out.reserve(static_cast<qsizetype>(m_store.valueBytes() + m_rows.size() * (16 + m_defs.size() / 8) + 4096));
    DataPacket::writeHeader(out, DataPacket::Kind::Data, m_defs);
    // The reverse of m_log, indexed by slot: for a log of slots 7 and 3, logPos[7] is 0 and
    // logPos[3] is 1. Rows are written in row order, so each changed one carries its position for
    // the log to be rebuilt on loading.
    std::vector<uint32_t> logPos(m_info.size(), 0);
    uint32_t deleted = 0;
    for (size_t i = 0; i < m_log.size(); ++i) {
        logPos[m_log[i]] = static_cast<uint32_t>(i);
        deleted += m_info[m_log[i]].status == UpdateStatus::Deleted ? 1 : 0;
    }
    AppendValue<uint32_t>(out, static_cast<uint32_t>(m_log.size()));
    AppendValue<uint32_t>(out, static_cast<uint32_t>(m_rows.size()));
    for (int32_t slot : m_rows) {
        const RecInfo &info = m_info[slot];
        AppendValue<int64_t>(out, info.order);
        AppendValue<uint8_t>(out, static_cast<uint8_t>(info.status));
        if (info.status != UpdateStatus::Unmodified)
            AppendValue<uint32_t>(out, logPos[slot]);
        DataPacket::writeRecord(out, m_store, slot);
        if (info.status == UpdateStatus::Modified)
            DataPacket::writeRecord(out, m_store, info.original);
    }
    // Deleted rows are no longer in m_rows, so they follow in a list of their own.
    AppendValue<uint32_t>(out, deleted);
    for (int32_t slot : m_log) {
        const RecInfo &info = m_info[slot];
        if (info.status != UpdateStatus::Deleted)
            continue;
        AppendValue<int64_t>(out, info.order);
        AppendValue<uint32_t>(out, logPos[slot]);
        // Edits made before the deletion are not saved. On loading, these original values fill the
        // row's own slot and no separate original is made.
        DataPacket::writeRecord(out, m_store, info.original >= 0 ? info.original : slot);
    }
}

QByteArray ClientDataSet::SaveToBytes() const
{
    QByteArray out;
    SaveToStream(out);
    return out;
}

void ClientDataSet::LoadFromStream(const QByteArray &packet)
{
    ByteReader in(packet);
    const char *base = packet.constData();
    std::vector<FieldDef> defs;
    RecordStore store;
    CachedVector<RecInfo> info;
    CachedVector<int32_t> rows;
    std::vector<int32_t> log;

    defs = DataPacket::guardedParse([&] { return DataPacket::readHeader(in, DataPacket::Kind::Data); });
    if (defs.empty())
        DataPacket::corrupt(QStringLiteral("没有字段"));
    const qsizetype bodyAt = in.position();
    // Two passes over the body: the first checks its shape, counts the slots
    // and measures the texts, so the second fills storage of the right size
    // without regrowing.
    std::vector<size_t> poolBytes(defs.size(), 0);
    int32_t slotCount = 0; // every slot the body needs, counted by the first pass
    // Both passes run the same parsing code, so they hand out the same slot numbers. Local
    // containers are cleared at the start of each.
    for (const bool measure : {true, false}) {
        ByteReader pass(packet);
        pass.skip(bodyAt);
        store.reset(defs);
        info.clear();
        rows.clear();
        int32_t nextSlot = 0;
        if (!measure) {
            store.reservePools(poolBytes);
            store.reserve(slotCount);
            info.reserve(static_cast<size_t>(slotCount));
        }
        // While measuring, this only counts. While filling, it also makes the slots in blocks:
        // 2500 are made as 1024, 1024 and 452.
        auto newSlot = [&] {
            if (!measure && nextSlot == store.slotCount()) {
                // Slots made a block at a time, just before they are filled, stay in the cache.
                if (nextSlot >= slotCount) // the passes disagree: never past the slots counted
                    DataPacket::corrupt(QStringLiteral("记录数量不一致"));
                store.appendSlots(std::min(slotCount - nextSlot, 1024));
                info.resize(static_cast<size_t>(store.slotCount()));
            }
            return nextSlot++;
        };
        auto record = [&](int32_t slot) {
            DataPacket::readRecord(pass, base, store, slot, measure ? &poolBytes : nullptr);
        };
        DataPacket::guardedParse([&] {
            const qsizetype recordMin = (static_cast<qsizetype>(defs.size()) + 7) / 8;
            // The shortest log entry is a deleted row: 8 bytes of order, 4 of log position and the
            // null bitmap. Changed rows have a status byte more.
            const uint32_t logCount = DataPacket::readCount(pass, recordMin + 12, "变更记录");
            // -1 marks a position not yet claimed. place refuses one that is out of range or
            // claimed twice, and the search after the deleted rows refuses any left over, so the
            // log ends up with exactly one slot per position.
            log.assign(logCount, -1);
            auto place = [&](int32_t slot) {
                const auto pos = pass.readValue<uint32_t>();
                if (pos >= logCount || log[pos] >= 0)
                    DataPacket::corrupt(QStringLiteral("变更记录的顺序不正确"));
                log[pos] = slot;
            };
            auto keep = [&](int32_t slot, const RecInfo &ri) {
                // info has no elements during the measuring pass, so nothing may be stored then.
                if (!measure)
                    info[static_cast<size_t>(slot)] = ri;
            };
            const uint32_t rowCount = DataPacket::readCount(pass, recordMin + 9, "记录");
            if (!measure)
                rows.reserve(rowCount);
            int64_t lastOrder = std::numeric_limits<int64_t>::min();
            for (uint32_t r = 0; r < rowCount; ++r) {
                RecInfo ri;
                ri.live = true;
                ri.order = pass.readValue<int64_t>();
                // Order numbers must rise strictly, because CancelUpdates finds a deleted row's
                // place by binary search over them.
                if (ri.order <= lastOrder)
                    DataPacket::corrupt(QStringLiteral("记录的顺序不正确"));
                lastOrder = ri.order;
                const auto status = pass.readValue<uint8_t>();
                if (status > static_cast<uint8_t>(UpdateStatus::Inserted))
                    DataPacket::corrupt(QStringLiteral("记录状态 %1 无法识别").arg(status));
                ri.status = static_cast<UpdateStatus>(status);
                const int32_t slot = newSlot();
                if (ri.status != UpdateStatus::Unmodified)
                    place(slot);
                record(slot);
                if (ri.status == UpdateStatus::Modified) {
                    // The original takes the next slot after its row, and the number must be in ri
                    // before keep copies it.
                    ri.original = newSlot();
                    record(ri.original);
                }
                keep(slot, ri);
                if (!measure)
                    rows.push_back(slot);
            }
            const uint32_t deletedCount = DataPacket::readCount(pass, recordMin + 12, "删除记录");
            for (uint32_t d = 0; d < deletedCount; ++d) {
                RecInfo ri;
                ri.status = UpdateStatus::Deleted;
                ri.order = pass.readValue<int64_t>();
                const int32_t slot = newSlot();
                place(slot);
                // The slot is not added to rows, so the row stays out of the view and is reached
                // through the log alone.
                record(slot);
                keep(slot, ri);
            }
            if (std::find(log.begin(), log.end(), -1) != log.end())
                DataPacket::corrupt(QStringLiteral("变更记录不完整"));
            if (!pass.atEnd())
                DataPacket::corrupt(QStringLiteral("数据包末尾有多余的数据"));
            // Sets the limit for the second pass, which sizes the store and info from it.
            if (measure)
                slotCount = nextSlot;
            return 0;
        });
    }

    // Parsed whole: only now replace what the dataset held.
    m_defs = std::move(defs);
    // Follows the new m_defs, as the fields have to match the definitions just loaded.
    buildFields();
    m_store = std::move(store);
    m_info = std::move(info);
    m_rows = std::move(rows);
    m_log = std::move(log);
    m_editSlot = -1;
    m_state = State::Browse;
    // The old indexes name fields of the old dataset. They must go before rebuildView, which would
    // otherwise look those names up among the new fields.
    m_indexName.clear();
    m_indexFieldNames.clear();
    m_indexes.clear();
    // Old slot numbers mean nothing in the new store, so no slot is kept. rebuildView would then
    // fall back on the old cursor position, hence the explicit move to the first row after it.
    rebuildView(-1);
    setCursor(0, false);
    m_bof = true;
    notify(Notice::StateChanged);
}

void ClientDataSet::SaveToFile(const QString &path) const
{
    QByteArray bytes;
    SaveToStream(bytes);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed save leaves
    // an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("不能写入文件“%1”：%2").arg(path, file.errorString()));
}

void ClientDataSet::LoadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("不能打开文件“%1”：%2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a read error, so the error is checked before those
    // bytes are parsed.
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("不能读取文件“%1”：%2").arg(path, file.errorString()));
    LoadFromStream(bytes);
}

} // namespace quendix
