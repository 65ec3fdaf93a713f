/*
 * Loads category trees, sets up the pickers' grids and shows the stock of one article with its
 * total. Each tree node carries its number in Qt::UserRole of column 0, written by LoadPickerTree
 * and read back by NodeNumber and SubTreeNumbers. The column helpers take field names and find the
 * column through the DataSetModel under the grid, passing over names they don't find. A grid from
 * CreateStockGrid holds its footer's model in the "stockFooter" property, through which
 * OpenGoodsStock fills in the sum.
 */
#include "client/widgets/PickerSupport.h"

#include "client/core/DataSetRequests.h"
#include "client/core/SessionValues.h"
#include "client/widgets/GridFooter.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DataSetModel.h"
#include "foundation/DisplayFormat.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/SqlLiterals.h"

#include <QAbstractProxyModel>
#include <QCollator>
#include <QHash>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quendix {

namespace {

// Sorts Items by their text as the user's language orders it, ignoring case.
void sortByText(QList<QTreeWidgetItem *> &Items, const QCollator &Order)
{
    // Stable, so siblings whose texts compare equal keep the TREENO order of the query.
    std::stable_sort(Items.begin(), Items.end(), [&](const QTreeWidgetItem *a, const QTreeWidgetItem *b) {
        return Order.compare(a->text(0), b->text(0)) < 0;
    });
    // The children are taken out, sorted as a plain list with their own subtrees, and put back in
    // the new order.
    for (QTreeWidgetItem *item : Items) {
        QList<QTreeWidgetItem *> children = item->takeChildren();
        sortByText(children, Order);
        item->addChildren(children);
    }
}

} // namespace

// "1, 2" gives 1 and 2. An empty List or an empty part, as in "1,,2", throws, because an empty
// text is no number.
QList<int> CompanyNumbers(const QString &List)
{
    QList<int> numbers;
    for (const QString &part : List.split(u',')) {
        bool ok = false;
        numbers.append(part.trimmed().toInt(&ok));
        if (!ok)
            throw Exception(QStringLiteral("公司编号不正确：") + List);
    }
    return numbers;
}

// Returns how many rows became nodes, not counting the root. Where is put after the table name as
// it stands, so it has to bring its own WHERE keyword.
int LoadPickerTree(QTreeWidget *Tree, const QString &Table, const QString &IdField, const QString &TextField,
                   const QString &Where, const QString &RootCaption)
{
    Tree->clear();
    ClientDataSet rows;
    OPEN_DATASET(rows,
                 QStringLiteral("SELECT ") + IdField + u',' + TextField + QStringLiteral(",UP_NO FROM ") + Table
                     + (Where.isEmpty() ? QString() : u' ' + Where) + QStringLiteral(" ORDER BY TREENO"),
                 -1);
    QTreeWidgetItem *root = nullptr;
    if (!RootCaption.isEmpty()) {
        root = new QTreeWidgetItem(Tree, {RootCaption});
        // -1 is also what NodeNumber gives for no node, so the root reads as no particular
        // category.
        root->setData(0, Qt::UserRole, -1);
    }
    QHash<int, QTreeWidgetItem *> byNumber;
    std::vector<std::pair<QTreeWidgetItem *, int>> parents;
    int loaded = 0;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const int number = rows.Fields(0).AsInteger();
        // Such a row would be mistaken for the root.
        if (number == -1)
            continue;
        auto *node = new QTreeWidgetItem({rows.Fields(1).AsString()});
        node->setData(0, Qt::UserRole, number);
        byNumber.insert(number, node);
        parents.emplace_back(node, rows.Fields(2).AsInteger());
        ++loaded;
    }
    // Parents are linked in a second pass because a row may come before the one its UP_NO names. A
    // node whose parent was not loaded, or which names itself, goes under the root, or to the top
    // level without one: with no row 9, a row 5 whose UP_NO is 9 lands there.
    for (const auto &[node, up] : parents) {
        QTreeWidgetItem *parent = byNumber.value(up, nullptr);
        if (parent == node)
            parent = nullptr;
        if (parent)
            parent->addChild(node);
        else if (root)
            root->addChild(node);
        else
            Tree->addTopLevelItem(node);
    }
    QCollator order{QLocale()};
    order.setCaseSensitivity(Qt::CaseInsensitive);
    // The top items are taken out of the tree so that sortByText can treat them like any list of
    // siblings. With a root caption the list holds just the root, and the sorting happens beneath
    // it.
    QList<QTreeWidgetItem *> top;
    while (Tree->topLevelItemCount() > 0)
        top.append(Tree->takeTopLevelItem(0));
    sortByText(top, order);
    Tree->addTopLevelItems(top);
    // Chosen last, so whatever reacts to the current item finds the tree filled and sorted.
    if (Tree->topLevelItemCount() > 0)
        Tree->setCurrentItem(Tree->topLevelItem(0));
    return loaded;
}

int NodeNumber(const QTreeWidgetItem *Node)
{
    return Node ? Node->data(0, Qt::UserRole).toInt() : -1;
}

// Lists the node before its descendants: a root holding 3 and 5, with 7 under 5, gives 3, 5, 7.
// The root's -1 is left out, so a root without children gives an empty list, as a null node does.
QStringList SubTreeNumbers(const QTreeWidgetItem *Node)
{
    QStringList numbers;
    if (!Node)
        return numbers;
    if (NodeNumber(Node) != -1)
        numbers.append(QString::number(NodeNumber(Node)));
    for (int i = 0; i < Node->childCount(); ++i)
        numbers.append(SubTreeNumbers(Node->child(i)));
    return numbers;
}

// The model belongs to Grid but refers to DataSet, so DataSet must outlive Grid. Selecting whole
// rows is also what ChosenRows counts on, as selectedRows reports only rows selected in full.
void SetUpPickerGrid(QTableView *Grid, ClientDataSet &DataSet)
{
    auto *model = new DataSetModel(DataSet, Grid);
    Grid->setModel(model);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->verticalHeader()->setDefaultSectionSize(20);
}

namespace {

// The dataset model under any proxies (they keep its columns).
DataSetModel *dataSetModelOf(QAbstractItemModel *model)
{
    // Proxies may be stacked, hence the loop. The result is null when no DataSetModel lies at the
    // bottom.
    while (auto *proxy = qobject_cast<QAbstractProxyModel *>(model))
        model = proxy->sourceModel();
    return qobject_cast<DataSetModel *>(model);
}

// Gives the model's column, not its place on screen, or -1 when the field or its column is
// missing.
int columnOfField(QTableView *Grid, ClientDataSet &DataSet, const QString &FieldName)
{
    DataSetModel *model = dataSetModelOf(Grid->model());
    const int field = DataSet.FieldIndex(FieldName);
    if (!model || field < 0)
        return -1;
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->fieldOfColumn(c) == field)
            return c;
    return -1;
}

} // namespace

// The caption is stored on the dataset's field and the width on the grid, so a field without a
// column still gets its caption.
void SetGridColumn(QTableView *Grid, ClientDataSet &DataSet, const QString &FieldName, const QString &Caption,
                   int Width)
{
    if (Field *f = DataSet.FindField(FieldName))
        f->SetDisplayLabel(Caption);
    const int column = columnOfField(Grid, DataSet, FieldName);
    if (column >= 0)
        Grid->setColumnWidth(column, Width);
}

void OrderGridColumns(QTableView *Grid, ClientDataSet &DataSet, const QStringList &Fields)
{
    QHeaderView *header = Grid->horizontalHeader();
    int place = 0;
    // moveSection wants places on screen, and each move shifts the others, so the place is looked
    // up afresh every time. From A, B, C the list C, X, A first gives C, A, B; X is unknown and
    // uses up no place, so A then goes to place 1.
    for (const QString &name : Fields) {
        const int column = columnOfField(Grid, DataSet, name);
        if (column >= 0)
            header->moveSection(header->visualIndex(column), place++);
    }
}

namespace {

// Paints its cells on a background of their own.
class TintDelegate final : public QStyledItemDelegate
{
public:
    TintDelegate(QColor Colour, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_colour(Colour)
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem *Option, const QModelIndex &Index) const override
    {
        // The base call fills in the model's own background, so the tint has to be set after it.
        QStyledItemDelegate::initStyleOption(Option, Index);
        Option->backgroundBrush = m_colour;
    }

private:
    QColor m_colour;
};

} // namespace

void TintColumns(QTableView *Grid, ClientDataSet &DataSet, const QStringList &Fields, const QColor &Colour)
{
    // One delegate serves all the columns. Grid is its parent because a view does not take
    // ownership of its delegates.
    auto *tint = new TintDelegate(Colour, Grid);
    for (const QString &field : Fields)
        if (const int column = columnOfField(Grid, DataSet, field); column >= 0)
            Grid->setItemDelegateForColumn(column, tint);
}

// The grid sits in a panel together with its footer, so a caller placing it in a layout must place
// the panel, the grid's parent widget.
QTableView *CreateStockGrid(QWidget *Parent, ClientDataSet &Stock)
{
    auto *panel = new QWidget(Parent);
    panel->setObjectName(QStringLiteral("StockPanel"));
    // Room for a store and a location by name beside the quantity.
    panel->setFixedWidth(250);
    auto *grid = new QTableView(panel);
    grid->setObjectName(QStringLiteral("wwDBGrid1"));
    SetUpPickerGrid(grid, Stock);
    QStandardItemModel *sums = nullptr;
    QTableView *footer = CreateGridFooter(grid, panel, sums);
    // Kept as a QObject pointer because fillStockFooter reads the property back as that type.
    grid->setProperty("stockFooter", QVariant::fromValue<QObject *>(sums));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(grid, 1);
    layout->addWidget(footer);
    return grid;
}

namespace {

// "合计" under the store, the quantities' sum under the quantity.
void fillStockFooter(ClientDataSet &Stock, QTableView *Grid)
{
    // The footer view is reached as the parent of its model. A grid without the property simply
    // gets no sum.
    auto *sums = qobject_cast<QStandardItemModel *>(Grid->property("stockFooter").value<QObject *>());
    auto *footer = sums ? qobject_cast<QTableView *>(sums->parent()) : nullptr;
    if (!footer)
        return;
    const int columns = Grid->model()->columnCount();
    sums->setColumnCount(columns);
    const QString format = Session().PUB_QuantityDisplayFormat;
    // Hidden columns and widths are copied so the sum stands under its column. Fresh items replace
    // the old ones, which clears earlier totals.
    for (int c = 0; c < columns; ++c) {
        footer->setColumnHidden(c, Grid->isColumnHidden(c));
        footer->setColumnWidth(c, Grid->columnWidth(c));
        sums->setItem(0, c, new QStandardItem);
    }
    if (const int store = columnOfField(Grid, Stock, QStringLiteral("STORENAME")); store >= 0)
        sums->item(0, store)->setText(QStringLiteral("合计"));
    if (const int quantity = columnOfField(Grid, Stock, QStringLiteral("QUANTITY")); quantity >= 0) {
        const Decimal total = Stock.Sum(u"QUANTITY");
        sums->item(0, quantity)->setText(format.isEmpty() ? total.toString() : FormatDecimal(total, format));
        sums->item(0, quantity)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

} // namespace

// The TREENO conditions keep store names and location names apart, since both come from ALLSTORE
// and could share a number. Captions, visible columns and widths are set again after each opening.
void OpenGoodsStock(ClientDataSet &Stock, QTableView *Grid, int CorpNo, const QString &Id)
{
    // A number whose row is gone still shows as the number.
    OPEN_DATASET(
        Stock,
        QStringLiteral("SELECT COALESCE(S.DESCRIPTION, C.STORENO::text) AS STORENAME,"
                       " CASE WHEN C.HW=-1 THEN '默认货位' ELSE COALESCE(H.DESCRIPTION, C.HW::text) END AS HWNAME,"
                       " C.QUANTITY, C.STORENO, C.HW FROM CURRENTS C"
                       " LEFT JOIN ALLSTORE S ON S.CORPNO=C.CORPNO AND S.STORENO=C.STORENO AND S.TREENO=1"
                       " LEFT JOIN ALLSTORE H ON H.CORPNO=C.CORPNO AND H.STORENO=C.HW AND H.TREENO=2"
                       " WHERE C.CORPNO=")
            + QString::number(CorpNo) + QStringLiteral(" AND C.ID=") + QuoteSqlString(Id)
            + QStringLiteral(" ORDER BY C.STORENO, C.HW"),
        -1);
    SetGridColumn(Grid, Stock, QStringLiteral("STORENAME"), QStringLiteral("库房"), 80);
    SetGridColumn(Grid, Stock, QStringLiteral("HWNAME"), QStringLiteral("货位"), 80);
    SetGridColumn(Grid, Stock, QStringLiteral("QUANTITY"), QStringLiteral("数量"), 50);
    if (const QString format = Session().PUB_QuantityDisplayFormat; !format.isEmpty())
        Stock.FieldByName(u"QUANTITY").SetDisplayFormat(format);
    // STORENO and HW are fetched but stay hidden. The 80 set above is a least width for the two
    // name columns, and the cast below is needed because QTableView makes sizeHintForColumn
    // protected.
    ShowOnlyColumns(Grid, Stock, {QStringLiteral("STORENAME"), QStringLiteral("HWNAME"), QStringLiteral("QUANTITY")});
    // A longer name widens its column rather than being cut short.
    for (const QString &name : {QStringLiteral("STORENAME"), QStringLiteral("HWNAME")})
        if (const int column = columnOfField(Grid, Stock, name); column >= 0)
            Grid->setColumnWidth(
                column,
                std::max(Grid->columnWidth(column), static_cast<QAbstractItemView *>(Grid)->sizeHintForColumn(column)));
    // Last, because the footer copies the final widths and hidden columns.
    fillStockFooter(Stock, Grid);
}

// Names are compared without regard to case, and a column that stands for no field is hidden too.
void ShowOnlyColumns(QTableView *Grid, ClientDataSet &DataSet, const QStringList &Shown)
{
    DataSetModel *model = dataSetModelOf(Grid->model());
    if (!model)
        return;
    for (int c = 0; c < model->columnCount(); ++c) {
        const int field = model->fieldOfColumn(c);
        const bool show = field >= 0 && Shown.contains(DataSet.Fields(field).FieldName(), Qt::CaseInsensitive);
        Grid->setColumnHidden(c, !show);
    }
}

// Grid rows count from 0 and records from 1, so row 0 is record 1. This needs a grid that shows
// the records in dataset order. Without a current row the cursor stays where it is.
void SyncCursorToGrid(QTableView *Grid, ClientDataSet &DataSet)
{
    const QModelIndex current = Grid->currentIndex();
    if (current.isValid() && current.row() + 1 != DataSet.RecNo())
        DataSet.SetRecNo(current.row() + 1);
}

// Returns rows counted from 0. Selecting rows 4 and 2 gives 2, 4, sorted because the selection has
// no set order. With fewer than two selected the current row counts instead: row 3 selected but
// row 5 current gives 5. The list is empty when there is no current row either.
QList<int> ChosenRows(QTableView *Grid, bool Multi)
{
    QList<int> rows;
    if (Multi) {
        for (const QModelIndex &i : Grid->selectionModel()->selectedRows())
            rows.append(i.row());
        std::sort(rows.begin(), rows.end());
    }
    if (rows.size() < 2) {
        rows.clear();
        if (Grid->currentIndex().isValid())
            rows.append(Grid->currentIndex().row());
    }
    return rows;
}

} // namespace quendix
