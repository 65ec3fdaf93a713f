/*
 * Tracks the edits a dataset has gathered and either settles them or reports them. m_log lists the
 * changed slots in log order, m_info gives the status of each and the slot of its original values,
 * and m_store holds the values themselves. Merging keeps the current values and frees the
 * originals, cancelling walks the log backwards to put the originals back, and Delta writes the
 * log out as a packet while changing nothing.
 */
#include "foundation/ClientDataSet.h"

#include "foundation/DataPacket.h"

#include <algorithm>

namespace quendix {

ClientDataSet::UpdateStatus ClientDataSet::CurrentUpdateStatus() const
{
    if (m_state == State::Insert)
        return UpdateStatus::Inserted;
    const int32_t slot = currentSlot();
    return slot < 0 ? UpdateStatus::Unmodified : m_info[slot].status;
}

void ClientDataSet::MergeChangeLog()
{
    requireActive();
    for (int32_t slot : m_log) {
        RecInfo &info = m_info[slot];
        if (info.original >= 0)
            m_store.release(info.original);
        info.original = -1;
        // A deleted row's slot was held for the log alone, so it is released here, and the fresh
        // RecInfo leaves no old status behind for the slot's next use.
        if (info.status == UpdateStatus::Deleted) {
            m_store.release(slot);
            info = RecInfo{};
        } else {
            info.status = UpdateStatus::Unmodified;
        }
    }
    m_log.clear();
    notify(Notice::Reset);
}

void ClientDataSet::CancelUpdates()
{
    requireActive();
    if (m_state == State::Insert || m_state == State::Edit)
        Cancel();
    const int32_t keep = currentSlot();
    for (auto it = m_log.rbegin(); it != m_log.rend(); ++it) {
        const int32_t slot = *it;
        RecInfo &info = m_info[slot];
        if (info.status == UpdateStatus::Inserted) {
            auto at = std::find(m_rows.begin(), m_rows.end(), slot);
            if (at != m_rows.end())
                m_rows.erase(at);
            m_store.release(slot);
            info = RecInfo{};
            continue;
        }
        if (info.original >= 0) {
            m_store.copySlot(info.original, slot);
            m_store.release(info.original);
            info.original = -1;
        }
        if (info.status == UpdateStatus::Deleted) {
            info.live = true;
            // m_rows is kept in ascending order numbers, so the old place is found by binary
            // search: a restored row of order 20 goes back between rows of order 10 and 30.
            auto at = std::upper_bound(m_rows.begin(), m_rows.end(), info.order,
                                       [this](int64_t o, int32_t s) { return o < m_info[s].order; });
            m_rows.insert(at, slot);
        }
        info.status = UpdateStatus::Unmodified;
    }
    m_log.clear();
    rebuildView(keep);
}

QByteArray ClientDataSet::Delta() const
{
    QByteArray out;
    DataPacket::writeHeader(out, DataPacket::Kind::Delta, m_defs);
    AppendValue<uint32_t>(out, static_cast<uint32_t>(m_log.size()));
    const int fields = static_cast<int>(m_defs.size());
    for (int32_t slot : m_log) {
        const RecInfo &info = m_info[slot];
        switch (info.status) {
        case UpdateStatus::Inserted:
            AppendValue<uint8_t>(out, 1);
            DataPacket::writeRecord(out, m_store, slot);
            break;
        case UpdateStatus::Modified: {
            AppendValue<uint8_t>(out, 2);
            DataPacket::writeRecord(out, m_store, info.original);
            // One bit per field, lowest bit first, set where the value changed. With 10 fields
            // there are 2 bytes, and a change in field 9 sets bit 1 of the second.
            QByteArray marks((fields + 7) / 8, '\0');
            for (int f = 0; f < fields; ++f) {
                if (!m_store.equal(info.original, slot, f))
                    marks[f / 8] = static_cast<char>(marks[f / 8] | (1 << (f % 8)));
            }
            out.append(marks);
            DataPacket::writeRecord(out, m_store, slot);
            break;
        }
        case UpdateStatus::Deleted:
            AppendValue<uint8_t>(out, 3);
            // A row edited before it was deleted is sent with its values from before the edit;
            // otherwise its own slot still holds them.
            DataPacket::writeRecord(out, m_store, info.original >= 0 ? info.original : slot);
            break;
        case UpdateStatus::Unmodified:
            break;
        }
    }
    return out;
}

} // namespace quendix
