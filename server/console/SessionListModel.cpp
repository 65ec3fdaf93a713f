/*
 * Mirrors the session list into a table model using its own copies of rows and columns, so
 * painting never reads the shared list. A change, possibly on a session thread, calls the
 * listener, which queues refresh() on the model's thread. refresh() copies the list and turns the
 * difference into insert, remove and change signals, or into a reset when the order does not
 * match. The listener and the model share a Relay, whose lock guards the back pointer and the
 * pending flag.
 */
#include "server/console/SessionListModel.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace quendix {

// What the list's change listener holds: it may run on a session thread
// after the model is gone, so it reaches the model only under this lock.
struct SessionListModel::Relay {
    QMutex lock;
    SessionListModel *model = nullptr;
    bool pending = false; // a refresh is queued; under `lock`
};

SessionListModel::SessionListModel(SessionList &list, QObject *parent)
    : QAbstractTableModel(parent)
    , m_list(list)
    , m_relay(std::make_shared<Relay>())
{
    m_relay->model = this;
    // Captures the shared relay rather than `this`, so a listener still held or running elsewhere
    // keeps valid memory after the model is destroyed.
    m_list.setChangeListener([relay = m_relay] {
        QMutexLocker locker(&relay->lock);
        // One queued refresh covers any number of changes before it runs.
        if (relay->model && !relay->pending) {
            relay->pending = true;
            QMetaObject::invokeMethod(relay->model, &SessionListModel::refresh, Qt::QueuedConnection);
        }
    });
    refresh();
}

SessionListModel::~SessionListModel()
{
    {
        // Waits for a listener in mid-call; one that runs later finds null and does nothing.
        // Refreshes already queued are dropped by QObject's destructor.
        QMutexLocker locker(&m_relay->lock);
        m_relay->model = nullptr;
    }
    m_list.setChangeListener({});
}

void SessionListModel::setImages(const QIcon &local, const QIcon &remote)
{
    m_local = local;
    m_remote = remote;
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

int SessionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SessionListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QString SessionListModel::cell(const SessionList::Row &row, int column) const
{
    if (column == 0)
        return row.caption;
    // Cells start at model column 1, so column 3 reads cells[2]. A row may have fewer cells than
    // there are columns; the rest show empty.
    return column - 1 < row.cells.size() ? row.cells.at(column - 1) : QString();
}

QVariant SessionListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SessionList::Row &row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return cell(row, index.column());
    case Qt::DecorationRole:
        if (index.column() == 0)
            return row.image == 2 ? m_remote : m_local;
        return {};
    case Qt::TextAlignmentRole:
        if (m_columns[static_cast<size_t>(index.column())].centred)
            return int(Qt::AlignCenter);
        return {};
    case ImageRole:
        return row.image;
    default:
        return {};
    }
}

QVariant SessionListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns[static_cast<size_t>(section)].caption;
    if (role == Qt::TextAlignmentRole && m_columns[static_cast<size_t>(section)].centred)
        return int(Qt::AlignCenter);
    return {};
}

int SessionListModel::columnWidth(int column) const
{
    if (column < 0 || column >= columnCount())
        return 0;
    return m_columns[static_cast<size_t>(column)].width;
}

QString SessionListModel::firstCell(int row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    const SessionList::Row &r = m_rows[static_cast<size_t>(row)];
    return r.cells.isEmpty() ? QString() : r.cells.first();
}

void SessionListModel::refresh()
{
    {
        QMutexLocker locker(&m_relay->lock);
        // Cleared before the copy is taken, so a change that arrives during or after it queues
        // another refresh. Clearing it afterwards could lose that change.
        m_relay->pending = false;
    }
    std::vector<SessionList::Column> columns = m_list.columns();
    std::vector<SessionList::Row> rows = m_list.rows();

    // Columns are only ever added at the end.
    const bool columnsAppended = columns.size() >= m_columns.size()
        && std::equal(m_columns.begin(), m_columns.end(), columns.begin(),
                      [](const SessionList::Column &a, const SessionList::Column &b) { return a.caption == b.caption; });
    if (!columnsAppended) {
        beginResetModel();
        m_columns = std::move(columns);
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    if (columns.size() > m_columns.size()) {
        // m_columns must still be the old set when the insertion is announced: going from 2
        // columns to 4 announces 2 to 3.
        beginInsertColumns(QModelIndex(), columnCount(), static_cast<int>(columns.size()) - 1);
        m_columns = std::move(columns);
        endInsertColumns();
    } else {
        m_columns = std::move(columns);
    }

    // Rows leave from anywhere and arrive at the end.
    auto present = [&rows](int id) {
        return std::any_of(rows.begin(), rows.end(), [id](const SessionList::Row &r) { return r.id == id; });
    };
    // Backwards, so an erase does not shift the rows still to be checked. With ids 1, 2, 3 held
    // and 1, 3, 4 arriving, only 2 goes here.
    for (int i = rowCount() - 1; i >= 0; --i) {
        if (!present(m_rows[static_cast<size_t>(i)].id)) {
            beginRemoveRows(QModelIndex(), i, i);
            m_rows.erase(m_rows.begin() + i);
            endRemoveRows();
        }
    }
    // What is left must now be a prefix of the new rows: 1, 3 fits 1, 3, 4 but not 3, 1, 4, which
    // needs a reset and loses the view's selection. The size test comes first because std::equal
    // reads as many new rows as there are old ones.
    const bool kept = m_rows.size() <= rows.size()
        && std::equal(m_rows.begin(), m_rows.end(), rows.begin(),
                      [](const SessionList::Row &a, const SessionList::Row &b) { return a.id == b.id; });
    if (!kept) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    const size_t old = m_rows.size();
    // The same id can come back with a new caption, cells or image, so surviving rows are
    // overwritten and reported as changed.
    for (size_t i = 0; i < old; ++i)
        m_rows[i] = rows[i];
    if (old > 0)
        Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(old) - 1, columnCount() - 1));
    if (rows.size() > old) {
        beginInsertRows(QModelIndex(), static_cast<int>(old), static_cast<int>(rows.size()) - 1);
        m_rows.insert(m_rows.end(), rows.begin() + static_cast<qsizetype>(old), rows.end());
        endInsertRows();
    }
}

} // namespace quendix
