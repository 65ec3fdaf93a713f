#pragma once

#include <QAbstractProxyModel>
#include <QMap>
#include <QSortFilterProxyModel>

#include <functional>
#include <vector>

namespace quendix {

// The sorted rows of a result view with one condition per column, as typed
// in the view's filter row: a value (equal), a value with "*" or "%" (like),
// or "<>", ">=", "<=", ">", "<", "=" before a value. Numbers compare as
// numbers (Qt::UserRole of the source), texts ignoring case.
class QueryFilterModel final : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueryFilterModel)

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    ~QueryFilterModel() override;

    void SetColumnFilter(int Column, const QString &Condition);
    QString ColumnFilter(int Column) const { return m_filters.value(Column); }
    void ClearColumnFilters();
    bool HasColumnFilters() const { return !m_filters.isEmpty(); }
    // "caption condition" of every filtered column, joined by " 并且 ".
    QString FilterText() const;
    // Whether a cell passes a condition (exposed for the filter row's
    // choices and the tests).
    static bool Matches(const QString &Text, const QVariant &Value, const QString &Condition);

protected:
    bool filterAcceptsRow(int Row, const QModelIndex &Parent) const override;

private:
    QMap<int, QString> m_filters;
};

// The rows of a view grouped by columns, outermost first: before each group
// a group row ("caption：value" and the group's count), after it a footer
// row with the group's sums, the rows of the group between them in the
// order of the source. Groups follow their values in ascending order.
class QueryGroupModel final : public QAbstractProxyModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueryGroupModel)

public:
    enum RowKind { DataRow, GroupRow, FooterRow };
    // The text of a group row in every column (its display is in column 0).
    static constexpr int GroupTextRole = Qt::UserRole + 1;
    // A footer cell's text for a column over rows of the source ("" none).
    using FooterText = std::function<QString(int Column, const std::vector<int> &SourceRows)>;
    // The group row's count text ("" none).
    using CountText = std::function<QString(int Count)>;

    explicit QueryGroupModel(QObject *Parent = nullptr);
    ~QueryGroupModel() override;

    void setSourceModel(QAbstractItemModel *Source) override;
    void SetGroupColumns(const QList<int> &Columns);
    const QList<int> &GroupColumns() const { return m_columns; }
    void SetSummaries(FooterText Footer, CountText Count);
    RowKind KindOfRow(int Row) const;
    // The row of the source shown in Row (-1 for group and footer rows).
    int SourceRow(int Row) const;
    // The depth of a group or footer row (0 outermost).
    int LevelOfRow(int Row) const;

    QModelIndex index(int Row, int Column, const QModelIndex &Parent = {}) const override;
    QModelIndex parent(const QModelIndex &) const override { return {}; }
    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex &Proxy) const override;
    QModelIndex mapFromSource(const QModelIndex &Source) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    bool setHeaderData(int Section, Qt::Orientation Orientation, const QVariant &Value, int Role) override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

private:
    struct Row {
        RowKind kind = DataRow;
        int source = -1;
        int level = 0;
        QString text; // group rows
        QStringList cells; // footer rows, by column
    };
    void rebuild();
    void addGroup(const std::vector<int> &Rows, int Level);

    QList<int> m_columns;
    FooterText m_footer;
    CountText m_count;
    std::vector<Row> m_rows;
    std::vector<int> m_rowOfSource;
};

} // namespace quendix
