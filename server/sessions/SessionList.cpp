/*
 * Keeps the rows and columns of a session table under one mutex and calls a listener after
 * changes. addRow() returns an id by which setStatus() and removeRow() find the row again; ids
 * count up and are not reused. columns() and rows() return copies, each taken under its own lock,
 * so a change may fall between the two calls.
 */
#include "server/sessions/SessionList.h"

#include "foundation/Exception.h"

#include <QMutexLocker>

#include <algorithm>

namespace quendix {

SessionList::SessionList()
{
    m_columns.push_back(Column{QStringLiteral("名称"), 100, false});
}

int SessionList::addRow(int image)
{
    int id = 0;
    {
        QMutexLocker locker(&m_lock);
        id = m_nextId++;
        Row row;
        row.id = id;
        row.image = image;
        row.caption = QStringLiteral("N/A");
        // The cells exist from the start, so a new column needs no change to the rows.
        for (int i = 0; i < CellCount; ++i)
            row.cells.append(QString());
        m_rows.push_back(std::move(row));
    }
    notify();
    return id;
}

void SessionList::setStatus(int rowId, int width, const QString &caption, const QString &text, int32_t user,
                            int userColumns, const QString &refusal)
{
    {
        QMutexLocker locker(&m_lock);
        auto row = std::find_if(m_rows.begin(), m_rows.end(), [rowId](const Row &r) { return r.id == rowId; });
        if (row == m_rows.end())
            throw Exception(QStringLiteral("会话不在列表中"));
        auto col = std::find_if(m_columns.begin(), m_columns.end(), [&](const Column &c) { return c.caption == caption; });
        // Kept as a number, since push_back may invalidate `col`. Column 0 is the caption, so
        // column n is cells[n - 1]; for a missing column this is the index it will get.
        qsizetype index = col - m_columns.begin();
        if (col == m_columns.end()) {
            // With 101 cells, index 101 uses the last one, cells[100], and index 102 is refused.
            if (index - 1 >= CellCount)
                throw Exception(QStringLiteral("列表索引越界 (%1)").arg(index - 1));
            // Only a new column is counted; writing to one already there is not bounded.
            // removeRow() leaves columns in place, so they go on counting.
            if (user != 0 && userColumns > 0
                && std::count_if(m_columns.begin(), m_columns.end(),
                                 [user](const Column &c) { return c.addedBy == user; })
                    >= userColumns)
                throw Exception(refusal);
            m_columns.push_back(Column{caption, width, true, user});
        }
        if (index == 0)
            row->caption = text;
        else if (index - 1 < row->cells.size())
            row->cells[index - 1] = text;
        else
            throw Exception(QStringLiteral("列表索引越界 (%1)").arg(index - 1));
    }
    notify();
}

void SessionList::removeRow(int rowId)
{
    bool removed = false;
    {
        QMutexLocker locker(&m_lock);
        auto row = std::find_if(m_rows.begin(), m_rows.end(), [rowId](const Row &r) { return r.id == rowId; });
        if (row != m_rows.end()) {
            m_rows.erase(row);
            removed = true;
        }
    }
    if (removed)
        notify();
}

int SessionList::rowCount() const
{
    QMutexLocker locker(&m_lock);
    return static_cast<int>(m_rows.size());
}

std::vector<SessionList::Column> SessionList::columns() const
{
    QMutexLocker locker(&m_lock);
    return m_columns;
}

std::vector<SessionList::Row> SessionList::rows() const
{
    QMutexLocker locker(&m_lock);
    return m_rows;
}

void SessionList::setChangeListener(std::function<void()> listener)
{
    QMutexLocker locker(&m_lock);
    m_listener = std::move(listener);
}

void SessionList::notify()
{
    std::function<void()> listener;
    {
        QMutexLocker locker(&m_lock);
        // Called without m_lock, which is not recursive: a listener that reads rows() would
        // otherwise deadlock.
        listener = m_listener;
    }
    if (listener)
        listener();
}

} // namespace quendix
