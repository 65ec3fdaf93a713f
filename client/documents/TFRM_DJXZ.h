#pragma once

#include "foundation/ClientDataSet.h"
#include "foundation/Decimal.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace quendix {

class TQOV_ComboBox;
class PickerFooter;

// One document chosen as a source.
struct TDJBH {
    int CORPNO = 0;
    QString DJBH;
    int CUSTNO = 0;
    QString HTBH;
    QString P_S;
    QString MEMO;
    Decimal TAXAMOUNT;
    double ORDERDATE = 0;
};
using TIDList = std::vector<TDJBH>;

// "单据选择": the source documents a document is filled from. A double
// click marks a row (again: takes it back out); all marked rows belong to
// one partner. The chosen documents stay in the caller's list across
// searches; the list compares numbers only.
class TFRM_DJXZ final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_DJXZ)
public:
    // What a column shows: the company's quantity, price or amount display
    // format applies; amounts are drawn as currency cells. Quantities and
    // amounts are summed in the footer and sorted by a click on the title.
    enum class Kind { Text, Quantity, Price, Amount };
    struct Column {
        QString field;
        QString title;
        int width;
        Kind kind = Kind::Text;
    };
    TFRM_DJXZ(TIDList &List, bool Multi, const QString &BaseSql, const QString &Suffix, const QString &LineTable,
              std::vector<Column> Columns, const QString &SearchPrefix, QWidget *parent = nullptr);
    ~TFRM_DJXZ() override;

    ClientDataSet &Rows() { return m_rows; }
    // The footer's text under Field's column.
    QString FooterText(const QString &Field) const;
    // Marks or unmarks the current row, as a double click does.
    void ToggleCurrent();
    void Search();

private:
    void confirm();
    // Enter in the search box: a search that finds one document takes it.
    void searchAndTakeSingle();
    void load(const QString &sql);
    void showColumns();
    void showStatus();

    TIDList &m_list;
    bool m_multi;
    bool m_partnerFixed = false;
    int m_partner = 0;
    QString m_base;
    QString m_suffix;
    QString m_lineTable;
    std::vector<Column> m_columns;
    ClientDataSet m_rows;
    TQOV_ComboBox *m_searchField = nullptr;
    QLineEdit *m_searchText = nullptr;
    QCheckBox *m_exact = nullptr;
    QTableView *m_grid = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_position = nullptr;
    int m_observer = 0;
    PickerFooter *m_footer = nullptr;
};

// "单据明细": the lines of one document, read-only; Esc closes it.
class TFRM_DJCX_ITEM final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_DJCX_ITEM)
public:
    TFRM_DJCX_ITEM(int CorpNo, const QString &Djbh, int Djlx, const QString &LineTable, QWidget *parent = nullptr);
    ~TFRM_DJCX_ITEM() override;
    ClientDataSet &Lines() { return m_lines; }

    QString FooterText(const QString &Field) const;

private:
    void showStatus();

    ClientDataSet m_lines;
    QTableView *m_grid = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_position = nullptr;
    int m_observer = 0;
    PickerFooter *m_footer = nullptr;
};

// The audited orders of type Djlx of the login company not yet completed
// (CustNo -1: of any partner); MultiSelect 0 allows one order.
bool SelectOpenOrder(TIDList &List, int CustNo, int Djlx, int MultiSelect);
// The audited goods documents of type Djlx not fully invoiced / paid.
bool SelectUninvoicedDocument(TIDList &List, int CustNo, int Djlx);
bool SelectUnpaidDocument(TIDList &List, int CustNo, int Djlx);
bool ShowDocumentItems(int CorpNo, const QString &Djbh, int Djlx, const QString &LineTable);

} // namespace quendix
