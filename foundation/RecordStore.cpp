/*
 * Stores the values of records by column and addresses them by slot number and field index. Values
 * of fixed size sit in the 8-byte cell itself; texts, bytes and variants are appended to the
 * column's pool, with the offset in the cell and the length in sizes. Overwriting or clearing a
 * pooled value only counts its old bytes as garbage, and storeInPool compacts the pool when enough
 * has gathered. Released slots go to a free list that allocate uses before it grows the columns.
 * Call reset first, since it creates the columns that the other methods index.
 */
#include "foundation/RecordStore.h"

#include "foundation/Exception.h"
#include "foundation/VariantStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace quendix {

namespace {

// Guards the narrower integer types, because setInt stores whatever 64-bit value it gets. Types
// without a case here are held to the signed 32-bit range.
void checkRange(FieldType type, int64_t v)
{
    int64_t lo = std::numeric_limits<int32_t>::min();
    int64_t hi = std::numeric_limits<int32_t>::max();
    switch (type) {
    case FieldType::ftSmallint: lo = -32768; hi = 32767; break;
    case FieldType::ftWord: lo = 0; hi = 65535; break;
    case FieldType::ftShortint: lo = -128; hi = 127; break;
    case FieldType::ftByte: lo = 0; hi = 255; break;
    case FieldType::ftLongWord: lo = 0; hi = std::numeric_limits<uint32_t>::max(); break;
    default: break;
    }
    if (v < lo || v > hi)
        throw Exception(QStringLiteral("数值 %1 超出字段类型 %2 的范围").arg(v).arg(FieldTypeName(type)));
}

template<typename T>
int threeWay(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

void RecordStore::reset(const std::vector<FieldDef> &defs)
{
    // Emptied before resizing, so that no old column keeps its cells or pool. Slot numbers start
    // again at 0, which makes earlier ones meaningless.
    m_columns.clear();
    m_columns.resize(defs.size());
    for (size_t i = 0; i < defs.size(); ++i) {
        m_columns[i].type = defs[i].type;
        m_columns[i].kind = StorageKindOf(defs[i].type);
    }
    m_free.clear();
    m_slotCount = 0;
}

void RecordStore::reserve(int32_t slots)
{
    for (Column &c : m_columns) {
        c.cells.reserve(slots);
        c.nulls.reserve(slots);
        // Only pooled columns keep sizes; in the others the vector stays empty and must not be
        // indexed.
        if (usesPool(c.kind))
            c.sizes.reserve(slots);
    }
}

int32_t RecordStore::allocate()
{
    // The slot released last is reused first, so a new record can get a lower number than older
    // ones.
    if (!m_free.empty()) {
        const int32_t slot = m_free.back();
        m_free.pop_back();
        for (int f = 0; f < fieldCount(); ++f)
            setNull(slot, f);
        return slot;
    }
    for (Column &c : m_columns) {
        c.cells.push_back(0);
        c.nulls.push_back(1);
        if (usesPool(c.kind))
            c.sizes.push_back(0);
    }
    return m_slotCount++;
}

int32_t RecordStore::appendSlots(int32_t count)
{
    // Passes over the free list, so the new slots are consecutive: with 10 slots and a count of 5
    // they are 10 to 14.
    const int32_t first = m_slotCount;
    const size_t total = static_cast<size_t>(m_slotCount) + static_cast<size_t>(count);
    for (Column &c : m_columns) {
        c.cells.resize(total, 0);
        c.nulls.resize(total, 1);
        if (usesPool(c.kind))
            c.sizes.resize(total, 0);
    }
    m_slotCount += count;
    return first;
}

void RecordStore::release(int32_t slot)
{
    // Clearing the values counts their pool bytes as garbage, so a later compaction can drop them.
    // The slot count does not shrink. Release a slot only once, or allocate would hand the same
    // number to two records.
    for (int f = 0; f < fieldCount(); ++f)
        setNull(slot, f);
    m_free.push_back(slot);
}

int32_t RecordStore::duplicate(int32_t slot)
{
    const int32_t copy = allocate();
    copySlot(slot, copy);
    return copy;
}

void RecordStore::copySlot(int32_t from, int32_t to)
{
    // Storing a pooled value over itself would only turn its present bytes into garbage.
    if (from == to)
        return;
    for (int f = 0; f < fieldCount(); ++f) {
        Column &c = m_columns[f];
        if (c.nulls[from]) {
            setNull(to, f);
        } else if (usesPool(c.kind)) {
            // Copy out first: storing may grow the pool under the source.
            const QByteArray data(c.pool.data() + c.cells[from], c.sizes[from]);
            storeInPool(c, to, data.constData(), static_cast<size_t>(data.size()));
        } else {
            c.cells[to] = c.cells[from];
            c.nulls[to] = 0;
        }
    }
}

Variant RecordStore::value(int32_t slot, int field) const
{
    const Column &c = m_columns[field];
    if (c.nulls[slot])
        return Variant::null();
    const uint64_t cell = c.cells[slot];
    switch (c.kind) {
    case StorageKind::Int32:
        // An unsigned value above 2147483647 does not fit the int used for the other 32-bit types.
        // Those are kept sign-extended, so -5 survives the way through the unsigned cell.
        if (c.type == FieldType::ftLongWord)
            return Variant::fromLongWord(static_cast<uint32_t>(cell));
        return Variant(static_cast<int>(static_cast<int64_t>(cell)));
    case StorageKind::Int64:
        return Variant(static_cast<int64_t>(cell));
    case StorageKind::Boolean:
        return Variant(cell != 0);
    case StorageKind::Float:
        return Variant(std::bit_cast<double>(cell));
    case StorageKind::Decimal:
        return Variant(Decimal::fromScaled(static_cast<int64_t>(cell)));
    case StorageKind::DateTime:
        return Variant::fromDate(std::bit_cast<double>(cell));
    case StorageKind::Text:
        return Variant(text(slot, field).toString());
    case StorageKind::Bytes:
        return Variant::fromBytes(bytes(slot, field).toByteArray());
    case StorageKind::Variant:
        return VariantFromBytes(bytes(slot, field).toByteArray());
    case StorageKind::None:
        break;
    }
    return Variant::null();
}

void RecordStore::setValue(int32_t slot, int field, const Variant &v)
{
    if (v.isNullOrEmpty()) {
        setNull(slot, field);
        return;
    }
    const Column &c = m_columns[field];
    switch (c.kind) {
    case StorageKind::Int32: {
        const int64_t i = v.toInt64();
        // Checked before the cell is written, so a value out of range throws and leaves the old
        // one in place.
        checkRange(c.type, i);
        setInt(slot, field, i);
        break;
    }
    case StorageKind::Int64:
        setInt(slot, field, v.toInt64());
        break;
    case StorageKind::Boolean:
        setInt(slot, field, v.toBool() ? 1 : 0);
        break;
    case StorageKind::Float:
        setDouble(slot, field, v.toDouble());
        break;
    case StorageKind::Decimal:
        // The cell holds the scaled integer, which value() gives back to fromScaled.
        setInt(slot, field, v.toDecimal().scaled());
        break;
    case StorageKind::DateTime:
        setDouble(slot, field, v.toDateValue());
        break;
    case StorageKind::Text:
        setText(slot, field, v.toString());
        break;
    case StorageKind::Bytes:
        setBytes(slot, field, v.toBytes());
        break;
    case StorageKind::Variant:
        setBytes(slot, field, VariantToBytes(v));
        break;
    case StorageKind::None:
        throw Exception(QStringLiteral("不支持的字段类型 %1").arg(FieldTypeName(c.type)));
    }
}

QStringView RecordStore::text(int32_t slot, int field) const
{
    const Column &c = m_columns[field];
    if (c.nulls[slot])
        return {};
    // The view points into the pool and holds only until the column is next written, which may
    // move the pool. Sizes count bytes, two for each UTF-16 unit, so 6 bytes give 3 characters.
    return QStringView(reinterpret_cast<const char16_t *>(c.pool.data() + c.cells[slot]), c.sizes[slot] / 2);
}

QByteArrayView RecordStore::bytes(int32_t slot, int field) const
{
    const Column &c = m_columns[field];
    if (c.nulls[slot])
        return {};
    return QByteArrayView(c.pool.data() + c.cells[slot], c.sizes[slot]);
}

// The text must not be a view into this same column, as text() returns: the pool may be moved
// before the characters are copied. copySlot makes its own copy for that reason.
void RecordStore::setText(int32_t slot, int field, QStringView v)
{
    storeInPool(m_columns[field], slot, reinterpret_cast<const char *>(v.utf16()), static_cast<size_t>(v.size()) * 2);
}

void RecordStore::setBytes(int32_t slot, int field, QByteArrayView v)
{
    storeInPool(m_columns[field], slot, v.data(), static_cast<size_t>(v.size()));
}

// Appends even when the new value would fit in the old place, so repeated writes grow the pool
// until a compaction.
void RecordStore::storeInPool(Column &c, int32_t slot, const char *data, size_t size)
{
    if (size > std::numeric_limits<uint32_t>::max())
        throw Exception(QStringLiteral("字段值太大"));
    // Comes before the compaction: the slot may still be marked as not null, but with size 0 its
    // old bytes are not carried over.
    dropFromPool(c, slot);
    // Both limits must be passed, which keeps small pools from being copied often. A pool of
    // 200000 bytes is compacted once more than 100000 are garbage.
    if (c.garbage > 65536 && c.garbage > c.pool.size() / 2)
        compactPool(c);
    // Read after the compaction, which changes the end of the pool.
    const size_t offset = c.pool.size();
    // Grown, then copied into: an insert copies byte by byte through the
    // allocator.
    c.pool.resize(offset + size);
    if (size > 0)
        std::memcpy(c.pool.data() + offset, data, size);
    c.cells[slot] = offset;
    c.sizes[slot] = static_cast<uint32_t>(size);
    c.nulls[slot] = 0;
}

void RecordStore::compactPool(Column &c)
{
    CachedVector<char> fresh;
    // Pool size less garbage is exactly the live bytes, so the new pool does not grow while it is
    // filled.
    fresh.reserve(c.pool.size() - c.garbage);
    for (size_t s = 0; s < c.cells.size(); ++s) {
        if (c.nulls[s])
            continue;
        const size_t offset = fresh.size();
        fresh.insert(fresh.end(), c.pool.data() + c.cells[s], c.pool.data() + c.cells[s] + c.sizes[s]);
        // Each value moves to the end of what has been copied: if 4 dead bytes precede a value of
        // 6, its offset goes from 4 to 0. Slot numbers do not change.
        c.cells[s] = offset;
    }
    c.pool = std::move(fresh);
    c.garbage = 0;
}

void RecordStore::reservePools(const std::vector<size_t> &bytes)
{
    // A list shorter than the columns leaves the remaining pools as they are.
    for (size_t f = 0; f < m_columns.size() && f < bytes.size(); ++f)
        m_columns[f].pool.reserve(bytes[f]);
}

// Counts 8 bytes per slot and column, null and released slots included, plus the live pool bytes.
// Three slots of one text column with 10 live bytes give 34.
size_t RecordStore::valueBytes() const
{
    size_t total = 0;
    for (const Column &c : m_columns)
        total += c.cells.size() * 8 + (c.pool.size() - c.garbage);
    return total;
}

int RecordStore::compare(int32_t a, int32_t b, int field, bool caseInsensitive) const
{
    const Column &c = m_columns[field];
    const bool na = c.nulls[a] != 0;
    const bool nb = c.nulls[b] != 0;
    if (na || nb)
        return threeWay(!na, !nb);
    switch (c.kind) {
    case StorageKind::Int32:
    case StorageKind::Int64:
    case StorageKind::Boolean:
    case StorageKind::Decimal:
        // A signed comparison also suits unsigned 32-bit fields, since setValue keeps them from 0
        // to 4294967295 in the 64-bit cell.
        return threeWay(static_cast<int64_t>(c.cells[a]), static_cast<int64_t>(c.cells[b]));
    case StorageKind::Float:
    case StorageKind::DateTime: {
        const double x = std::bit_cast<double>(c.cells[a]);
        const double y = std::bit_cast<double>(c.cells[b]);
        if (x == y || (x != x && y != y))
            return 0;
        return threeWay(x, y);
    }
    case StorageKind::Text: {
        const int r = text(a, field).compare(text(b, field), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return threeWay(r, 0);
    }
    case StorageKind::Bytes:
    case StorageKind::Variant:
    {
        const QByteArrayView x = bytes(a, field);
        const QByteArrayView y = bytes(b, field);
        const qsizetype n = std::min(x.size(), y.size());
        // The common length decides first, then the shorter value sorts ahead: 1,2 comes before
        // 1,2,0. Variants are ordered by their stored bytes, not by what these encode.
        const int r = n > 0 ? std::memcmp(x.data(), y.data(), static_cast<size_t>(n)) : 0;
        return r != 0 ? threeWay(r, 0) : threeWay(x.size(), y.size());
    }
    case StorageKind::None:
        break;
    }
    return 0;
}

} // namespace quendix
