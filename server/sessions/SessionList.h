#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace quendix {

// The console's list of logged-on sessions: a caption column ("名称") and
// further columns added on demand by caption. Each row belongs to one
// session; every change takes the list's lock, and the console listens for
// changes.
class SessionList final
{
public:
    static constexpr int CellCount = 101;

    struct Column {
        QString caption;
        int width = 0;
        bool centred = false;
        int32_t addedBy = 0; // the user whose session added it; 0: the server
    };
    struct Row {
        int id = 0;
        int image = 1; // 1 local, 2 remote
        QString caption;
        QStringList cells;
    };

    SessionList();

    // Adds a row and returns its id.
    int addRow(int image);
    // Sets a cell by column caption, adding the column when missing. The
    // first column is the row caption. Throws on an unknown row or a column
    // beyond the row's cells. A column added for `user` counts as his: past
    // `userColumns` of them (0: no bound) `refusal` is thrown instead, so
    // that one user's sessions cannot take the room the others' need.
    void setStatus(int rowId, int width, const QString &caption, const QString &text, int32_t user = 0,
                   int userColumns = 0, const QString &refusal = QString());
    // Removes the row when it is still there.
    void removeRow(int rowId);

    int rowCount() const;
    std::vector<Column> columns() const;
    std::vector<Row> rows() const;

    void setChangeListener(std::function<void()> listener);

private:
    void notify();

    mutable QMutex m_lock;
    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    int m_nextId = 1;
    std::function<void()> m_listener;
};

} // namespace quendix
