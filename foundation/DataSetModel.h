#pragma once

#include "foundation/ClientDataSet.h"

#include <QAbstractTableModel>

#include <vector>

namespace quendix {

// A table model over a client dataset: one column per visible field, the
// display labels as headers, values by the fields' display formats. Edits
// go through Edit/Post of the dataset, so its rules and change log apply.
class DataSetModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DataSetModel)

public:
    explicit DataSetModel(ClientDataSet &dataSet, QObject *parent = nullptr);
    ~DataSetModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    ClientDataSet &dataSet() const;
    // The dataset's field index shown in a column, -1 when none.
    int fieldOfColumn(int column) const;

Q_SIGNALS:
    // An edit the dataset refused (a rule, a required field, a bad value).
    void editFailed(const QString &message);

private:
    void onNotice(ClientDataSet::Notice notice, int row);
    void resetColumns();

    ClientDataSet &m_dataSet;
    int m_observer = 0;
    std::vector<int> m_columns;
    int m_rows = 0;
};

} // namespace quendix
