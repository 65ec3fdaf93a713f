#pragma once

class QStandardItemModel;
class QTableView;
class QWidget;

namespace quendix {

// A one-row footer "QOV_DBGRID1_FOOTER" under a grid: its cells keep the
// widths of the grid's columns and scroll sideways with the grid, which
// shows no row numbers so that the two line up. The caller places it and
// fills Model's one row.
QTableView *CreateGridFooter(QTableView *Grid, QWidget *Parent, QStandardItemModel *&Model);

} // namespace quendix
