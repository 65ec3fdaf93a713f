#pragma once

#include "foundation/BlockCache.h"
#include "foundation/FieldDef.h"
#include "foundation/Variant.h"

#include <QByteArrayView>
#include <QStringView>

#include <bit>
#include <cstdint>
#include <vector>

namespace quendix {

// Column-wise storage of record slots: one 8-byte cell per value, a null
// flag, and for texts and bytes one shared pool per column. A slot keeps
// its number until released, so bookmarks and change-log links stay valid.
class RecordStore
{
public:
    void reset(const std::vector<FieldDef> &defs);
    int fieldCount() const { return static_cast<int>(m_columns.size()); }
    int32_t slotCount() const { return m_slotCount; }
    void reserve(int32_t slots);

    // A slot with every value null.
    int32_t allocate();
    // count fresh slots at the end, every value null; gives the first one.
    int32_t appendSlots(int32_t count);
    void release(int32_t slot);
    int32_t duplicate(int32_t slot);
    void copySlot(int32_t from, int32_t to);

    bool isNull(int32_t slot, int field) const { return m_columns[field].nulls[slot] != 0; }
    Variant value(int32_t slot, int field) const;
    // Converts the value to the field's type; empty and null clear it.
    void setValue(int32_t slot, int field, const Variant &value);
    void setNull(int32_t slot, int field)
    {
        Column &c = m_columns[field];
        if (usesPool(c.kind))
            dropFromPool(c, slot);
        c.cells[slot] = 0;
        c.nulls[slot] = 1;
    }

    // Raw access by storage kind, for the packet and comparisons.
    int64_t intValue(int32_t slot, int field) const { return static_cast<int64_t>(m_columns[field].cells[slot]); }
    double doubleValue(int32_t slot, int field) const { return std::bit_cast<double>(m_columns[field].cells[slot]); }
    QStringView text(int32_t slot, int field) const;
    QByteArrayView bytes(int32_t slot, int field) const;
    // Inline: a packet load calls these once per value.
    void setInt(int32_t slot, int field, int64_t v)
    {
        Column &c = m_columns[field];
        c.cells[slot] = static_cast<uint64_t>(v);
        c.nulls[slot] = 0;
    }
    void setDouble(int32_t slot, int field, double v) { setInt(slot, field, std::bit_cast<int64_t>(v)); }
    void setText(int32_t slot, int field, QStringView v);
    void setBytes(int32_t slot, int field, QByteArrayView v);

    // Order for indexes: null first; texts optionally without case.
    int compare(int32_t a, int32_t b, int field, bool caseInsensitive) const;
    bool equal(int32_t a, int32_t b, int field) const { return compare(a, b, field, false) == 0; }

    StorageKind kind(int field) const { return m_columns[field].kind; }
    FieldType type(int field) const { return m_columns[field].type; }

    // Room for a bulk load: pool bytes per field.
    void reservePools(const std::vector<size_t> &bytes);
    // An estimate of the packet size of the held values.
    size_t valueBytes() const;

private:
    struct Column {
        FieldType type = FieldType::ftUnknown;
        StorageKind kind = StorageKind::None;
        CachedVector<uint64_t> cells; // value, or offset into the pool
        CachedVector<uint32_t> sizes; // pool bytes (texts and bytes only)
        CachedVector<uint8_t> nulls;
        CachedVector<char> pool;
        size_t garbage = 0;
    };

    static bool usesPool(StorageKind k) { return k == StorageKind::Text || k == StorageKind::Bytes || k == StorageKind::Variant; }
    void storeInPool(Column &c, int32_t slot, const char *data, size_t size);
    static void dropFromPool(Column &c, int32_t slot)
    {
        if (!c.nulls[slot])
            c.garbage += c.sizes[slot];
        c.sizes[slot] = 0;
    }
    void compactPool(Column &c);

    std::vector<Column> m_columns;
    std::vector<int32_t> m_free;
    int32_t m_slotCount = 0;
};

} // namespace quendix
