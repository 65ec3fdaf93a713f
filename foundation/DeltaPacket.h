#pragma once

#include "foundation/FieldDef.h"
#include "foundation/RecordStore.h"
#include "foundation/Variant.h"

#include <QByteArray>
#include <QStringView>

#include <vector>

namespace quendix {

// A dataset's change log as the apply-updates request carries it: per
// changed row its kind, original values (keys of updates and deletes), new
// values and, for updates, which fields changed (a change to null counts).
class DeltaPacket
{
public:
    enum class Kind : uint8_t { Insert = 1, Modify = 2, Delete = 3 };

    // Throws quendix::Exception for anything that is not a whole delta packet.
    static DeltaPacket fromBytes(const QByteArray &bytes);

    const std::vector<FieldDef> &fieldDefs() const { return m_defs; }
    int fieldCount() const { return static_cast<int>(m_defs.size()); }
    // Case-insensitive; -1 when missing.
    int fieldIndex(QStringView name) const;

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    Kind kind(int row) const { return m_rows.at(static_cast<size_t>(row)).kind; }
    // Original value (modify, delete); empty for an insert.
    Variant oldValue(int row, int field) const;
    // New value (insert, modify); empty for a delete.
    Variant newValue(int row, int field) const;
    // Insert: every field; modify: the fields whose value changed; delete: none.
    bool isChanged(int row, int field) const;

private:
    struct Row {
        Kind kind;
        int32_t oldSlot = -1;
        int32_t newSlot = -1;
        std::vector<uint8_t> marks;
    };
    const Row &row(int r, int field) const;

    std::vector<FieldDef> m_defs;
    RecordStore m_store;
    std::vector<Row> m_rows;
};

} // namespace quendix
