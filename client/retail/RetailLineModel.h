#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

namespace quendix {

class TFRM_LSKD;

// The line grid of the sale window: the bill's lines and, while a bill is
// being entered, one empty row below them where a typed code starts a new
// line. Every edit goes through the window's line rules.
class RetailLineModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RetailLineModel)
public:
    explicit RetailLineModel(TFRM_LSKD &Window, QObject *parent = nullptr);
    ~RetailLineModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QString FieldOfColumn(int Column) const;
    // The column's width as the sale window lays it out.
    static int ColumnWidth(const QString &Field);
    // The company's display formats of prices and quantities; amounts are
    // drawn as ledger cells.
    void SetFormats(QString Price, QString Quantity);
    // Shows the cost column or not (查询成本 and the costing method).
    void SetCostVisible(bool Visible);
    void SetLocations(QHash<int, QString> Names) { m_locations = std::move(Names); }
    void Reset();

private:
    TFRM_LSKD &m_window;
    QStringList m_fields;
    QStringList m_titles;
    QHash<int, QString> m_locations;
    QString m_priceFormat;
    QString m_quantityFormat;
    int m_observer = 0;
};

} // namespace quendix
