#pragma once

#include "server/sessions/SessionList.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <memory>
#include <vector>

namespace quendix {

// The console's view of the session list: column 0 is the row caption
// ("名称"), the others the columns that logons add. Session threads change
// the list; the model takes a new copy on the GUI thread.
class SessionListModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionListModel)

public:
    // The row's image: 1 local, 2 remote.
    static constexpr int ImageRole = Qt::UserRole + 1;

    explicit SessionListModel(SessionList &list, QObject *parent = nullptr);
    ~SessionListModel() override;

    void setImages(const QIcon &local, const QIcon &remote);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The column's width as the session list gives it.
    int columnWidth(int column) const;
    // The row's first cell (the client's IP address).
    QString firstCell(int row) const;

    // Takes the list's current rows and columns; rows keep their place (and
    // the view its selection) as others come and go.
    void refresh();

private:
    struct Relay;

    QString cell(const SessionList::Row &row, int column) const;

    SessionList &m_list;
    std::shared_ptr<Relay> m_relay;
    std::vector<SessionList::Column> m_columns;
    std::vector<SessionList::Row> m_rows;
    QIcon m_local, m_remote;
};

} // namespace quendix
