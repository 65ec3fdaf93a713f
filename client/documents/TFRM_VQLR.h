#pragma once

#include "foundation/ClientDataSet.h"
#include "foundation/Decimal.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

#include <functional>
#include <vector>

class QKeyEvent;
class QLabel;
class QModelIndex;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;

namespace quendix {

class BandedHeaderView;
class ColorSizeMatrixModel;
class ColorSizeMatrixView;
class FrozenColumns;

// The document's rule for a line field the matrix wrote: "ID" fills the
// line from its goods, "QUANTITY" recomputes the amount. Refuses by throwing.
using MatrixLineRules = std::function<void(ClientDataSet &Lines, const QString &Field)>;

// The colour-by-size entry: the goods lines of a document as a matrix of
// styles and colours by sizes, with the stock of the goods under the
// current cell on a second tab. "确认" writes the cells back into the lines.
class TFRM_VQLR final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_VQLR)
public:
    TFRM_VQLR(ClientDataSet &Lines, MatrixLineRules Rules, QWidget *parent = nullptr);
    ~TFRM_VQLR() override;

    // Builds the matrix from the lines; false (and nothing built) when the
    // size list is empty.
    bool Load(bool ReadOnly);
    bool ReadOnly() const { return m_readOnly; }
    const QStringList &Sizes() const { return m_sizes; }
    // Document lines without a cell (no size of the list), kept as they are.
    int CellLessLines() const { return m_cellLess; }

    // For the matrix model and view.
    ClientDataSet &Matrix() { return m_matrix; }
    int SizeColumn(int Position) const { return 2 + Position; }
    int TotalColumn() const { return 2 + static_cast<int>(m_sizes.size()); }
    QString QuantityFormat() const { return m_quantityFormat; }
    QStringList StyleChoices();
    QStringList ColourChoices(const QString &Style);
    // Posts a pending row through the row rules; shows a refusal and
    // answers false.
    bool PostPending();
    // Takes back the pending row's changes; false when none is pending.
    bool CancelPending();
    void DeleteCurrentRow();
    void RowEdited();
    // Esc with no row pending: closes the window, after asking when rows
    // were entered.
    void EscapePressed();
    // Shows (or clears) why a size cell refused a key.
    void CellRefused(bool Refused = true);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build();
    void buildColumns();
    void loadLines();
    void currentChanged(const QModelIndex &Current, const QModelIndex &Previous);
    void showSizesOf(int Row);
    QStringList sizesOf(const QString &Style);
    void refreshFooter();
    void loadStock();
    void confirm();
    void merge();
    void progress(const QString &Text, int Row, int Count);
    void openLists(int Page);
    void checkRow(const QString &Style, const QString &Colour);

    ClientDataSet &m_lines;
    MatrixLineRules m_rules;
    ClientDataSet m_matrix;
    ClientDataSet m_stock;
    QStringList m_sizes;
    QStringList m_styles;
    QString m_quantityFormat;
    QHash<QString, QStringList> m_styleSizes;
    QHash<QString, QStringList> m_styleColours;
    bool m_readOnly = true;
    bool m_stylesRead = false;
    bool m_reverting = false;
    int m_cellLess = 0;

    QLabel *m_mode = nullptr;
    QLabel *m_progress = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_addColour = nullptr;
    QPushButton *m_addSize = nullptr;
    QTabWidget *m_tabs = nullptr;
    ColorSizeMatrixView *m_view = nullptr;
    ColorSizeMatrixModel *m_model = nullptr;
    BandedHeaderView *m_header = nullptr;
    BandedHeaderView *m_leftHeader = nullptr;
    BandedHeaderView *m_rightHeader = nullptr;
    FrozenColumns *m_frozen = nullptr;
    FrozenColumns *m_footerFrozen = nullptr;
    QTableView *m_footer = nullptr;
    QStandardItemModel *m_footerModel = nullptr;
    QTableView *m_stockView = nullptr;
    BandedHeaderView *m_stockHeader = nullptr;
};

// Shows the matrix over Lines modally; without sizes in the size list it
// shows nothing. Read-only: nothing can be changed and "确认" is disabled.
void EnterColorSizeMatrix(ClientDataSet &Lines, bool ReadOnly, const MatrixLineRules &Rules = {});

} // namespace quendix
