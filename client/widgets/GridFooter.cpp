/*
 * Builds a one-row table that follows a grid through two signal connections. Widths arrive as
 * resize signals, so a column resized before the call, or one that Model does not have yet, is not
 * matched. The connections run one way: the footer never moves the grid.
 */
#include "client/widgets/GridFooter.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

namespace quendix {

QTableView *CreateGridFooter(QTableView *Grid, QWidget *Parent, QStandardItemModel *&Model)
{
    auto *footer = new QTableView(Parent);
    footer->setObjectName(QStringLiteral("QOV_DBGRID1_FOOTER"));
    // The footer owns the model, so Model is valid no longer than the footer.
    Model = new QStandardItemModel(1, 0, footer);
    footer->setModel(Model);
    footer->horizontalHeader()->hide();
    footer->verticalHeader()->hide();
    footer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    footer->setFixedHeight(footer->fontMetrics().height() + 10);
    footer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->verticalHeader()->hide();
    QObject::connect(Grid->horizontalHeader(), &QHeaderView::sectionResized, footer,
                     [footer](int column, int, int size) { footer->setColumnWidth(column, size); });
    QObject::connect(Grid->horizontalScrollBar(), &QScrollBar::valueChanged, footer->horizontalScrollBar(),
                     &QScrollBar::setValue);
    return footer;
}

} // namespace quendix
