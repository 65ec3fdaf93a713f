#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QColor;
class QDialog;
class QKeyEvent;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace quendix {

class ClientDataSet;

// The numbers of a company list ("1" or "1,3"); a part that is no whole
// number, an empty one too, is refused with "公司编号不正确：" + List.
QList<int> CompanyNumbers(const QString &List);

// Fills Tree with the rows of Table (IdField, TextField, UP_NO) ordered by
// TREENO: a row goes under the node whose number is its UP_NO, else at the
// top (under the root when RootCaption is given; the root carries -1). Rows
// numbered -1 are skipped; each level is sorted by text ignoring case, in
// the order of the user's language; the first node is made current. Returns the number of nodes loaded from rows.
int LoadPickerTree(QTreeWidget *Tree, const QString &Table, const QString &IdField, const QString &TextField,
                   const QString &Where, const QString &RootCaption);
// The number a picker tree node carries.
int NodeNumber(const QTreeWidgetItem *Node);
// The node's number and all its descendants' numbers, -1 left out.
QStringList SubTreeNumbers(const QTreeWidgetItem *Node);

// A read-only grid over DataSet with whole-row selection.
void SetUpPickerGrid(QTableView *Grid, ClientDataSet &DataSet);
// Caption and width of a grid column showing Field; hides nothing else.
void SetGridColumn(QTableView *Grid, ClientDataSet &DataSet, const QString &FieldName, const QString &Caption,
                   int Width);
// The columns of these fields first, in this order, whatever the order of
// the statement that loaded them.
void OrderGridColumns(QTableView *Grid, ClientDataSet &DataSet, const QStringList &Fields);
// Hides the grid columns of the fields not in Shown.
void ShowOnlyColumns(QTableView *Grid, ClientDataSet &DataSet, const QStringList &Shown);
// The cells of these fields' columns on a background of that colour.
void TintColumns(QTableView *Grid, ClientDataSet &DataSet, const QStringList &Fields, const QColor &Colour);
// The stock grid "wwDBGrid1" of the goods pickers over Stock, with a footer
// under it, both in the returned panel (the grid's parent, 200 pixels wide).
QTableView *CreateStockGrid(QWidget *Parent, ClientDataSet &Stock);
// Opens the stock rows of goods Id in company CorpNo (one per store and
// location) into Stock and shows them in Grid by store and location name,
// the footer "合计" and the quantity's sum.
void OpenGoodsStock(ClientDataSet &Stock, QTableView *Grid, int CorpNo, const QString &Id);
// Moves the dataset's cursor to the grid's current row.
void SyncCursorToGrid(QTableView *Grid, ClientDataSet &DataSet);
// The rows a user chose: with Multi the selected rows in order when there
// are two or more, else the current row (none without one).
QList<int> ChosenRows(QTableView *Grid, bool Multi);

} // namespace quendix
