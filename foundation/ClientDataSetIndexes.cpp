/*
 * Keeps the index definitions and builds m_view, the filtered and sorted list of slots that the
 * cursor moves over. The order comes from a named index or from a plain field list, and setting
 * either one clears the other. Changing the order of an active dataset ends in rebuildView, which
 * is handed the current slot so that the cursor can stay on its record.
 */
#include "foundation/ClientDataSet.h"

#include <algorithm>

namespace quendix {

std::vector<ClientDataSet::SortKey> ClientDataSet::sortKeys() const
{
    std::vector<SortKey> keys;
    if (!m_indexName.isEmpty()) {
        for (const IndexDef &d : m_indexes) {
            if (d.name.compare(m_indexName, Qt::CaseInsensitive) != 0)
                continue;
            const std::vector<int> desc = parseFieldList(d.descFields);
            // A field sorts downwards if the whole index does or if descFields lists it: fields A
            // and B with descFields B give A ascending, then B descending.
            for (int f : parseFieldList(d.fields))
                keys.push_back({f, d.descending || std::find(desc.begin(), desc.end(), f) != desc.end(), d.caseInsensitive});
        }
        return keys;
    }
    // Texts order without case, as the database's columns do.
    for (int f : parseFieldList(m_indexFieldNames))
        keys.push_back({f, false, true});
    return keys;
}

void ClientDataSet::SetIndexFieldNames(const QString &fields)
{
    parseFieldList(fields); // names must exist
    CheckBrowseMode();
    m_indexFieldNames = fields;
    m_indexName.clear();
    if (Active())
        rebuildView(currentSlot());
}

void ClientDataSet::AddIndex(IndexDef def)
{
    if (def.name.trimmed().isEmpty())
        throw Exception(QStringLiteral("索引名不能为空"));
    if (HasIndex(def.name))
        throw Exception(QStringLiteral("索引“%1”已经存在").arg(def.name));
    parseFieldList(def.fields);
    parseFieldList(def.descFields);
    m_indexes.push_back(std::move(def));
}

bool ClientDataSet::HasIndex(const QString &name) const
{
    return std::any_of(m_indexes.begin(), m_indexes.end(),
                       [&](const IndexDef &d) { return d.name.compare(name, Qt::CaseInsensitive) == 0; });
}

void ClientDataSet::DeleteIndexes()
{
    m_indexes.clear();
    m_indexName.clear();
    m_indexFieldNames.clear();
    if (Active())
        rebuildView(currentSlot());
}

void ClientDataSet::SetIndexName(const QString &name)
{
    if (!name.isEmpty() && !HasIndex(name))
        throw Exception(QStringLiteral("没有索引“%1”").arg(name));
    CheckBrowseMode();
    m_indexName = name;
    m_indexFieldNames.clear();
    if (Active())
        rebuildView(currentSlot());
}

void ClientDataSet::rebuildView(int32_t keepSlot)
{
    m_view.clear();
    m_view.reserve(m_rows.size());
    for (int32_t slot : m_rows) {
        if (accepts(slot))
            m_view.push_back(slot);
    }
    const std::vector<SortKey> keys = sortKeys();
    if (!keys.empty()) {
        // Rows equal on all keys keep their m_rows order, because the view was filled in that
        // order and the sort is stable. Equal rows must compare false in both directions,
        // descending keys included.
        std::stable_sort(m_view.begin(), m_view.end(), [&](int32_t a, int32_t b) {
            for (const SortKey &k : keys) {
                const int c = m_store.compare(a, b, k.field, k.caseInsensitive);
                if (c != 0)
                    return k.descending ? c > 0 : c < 0;
            }
            return false;
        });
    }
    // When the kept slot is negative or filtered out, the cursor's old position number is used
    // instead. Only its lower bound is enforced here, so it can lie past the end of a shorter
    // view.
    int target = m_cur;
    if (keepSlot >= 0) {
        const auto it = std::find(m_view.begin(), m_view.end(), keepSlot);
        if (it != m_view.end())
            target = static_cast<int>(it - m_view.begin());
    }
    // The target is at least 0, so this value can't equal the position asked for next.
    m_cur = -2;
    setCursor(std::max(target, 0), false);
    notify(Notice::Reset);
}

} // namespace quendix
