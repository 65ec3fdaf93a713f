#pragma once

#include <QObject>
#include <QStringList>

class QStandardItemModel;
class QTableView;
class QWidget;

namespace quendix {

class ClientDataSet;
class DataSetModel;
class DocumentWindow;

// The line grid of a document window: its edits go through the window's
// line rules, its cells show the window's texts (location names, whole
// percent discounts, units with their pieces), and a footer under its
// columns shows "合计" under 序号 and the sums of the named fields.
class DocumentLineGrid final : public QObject
{
public:
    DocumentLineGrid(DocumentWindow &Window, ClientDataSet &Lines, QStringList SumFields, QWidget *Parent);

    QTableView *Grid() const { return m_grid; }
    QTableView *Footer() const { return m_footer; }
    // The line field a grid column shows, -1 for none.
    int FieldOfColumn(int Column) const;
    void RefreshFooter();

private:
    ClientDataSet &m_lines;
    QStringList m_sumFields;
    QTableView *m_grid = nullptr;
    DataSetModel *m_source = nullptr;
    QTableView *m_footer = nullptr;
    QStandardItemModel *m_footerModel = nullptr;
};

} // namespace quendix
