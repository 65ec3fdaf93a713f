/*
 * Lets a document's lines be entered as a grid of one row per style and colour, one column per
 * size and a total, then merges that grid back into the lines. Load reads the size list, shapes
 * m_matrix to match and sums the lines into its cells; the document is written when confirm calls
 * merge. Leaving a row or confirming goes through PostPending, which checks the style and colour
 * and can refuse the move. The second tab queries stock for the current cell. m_sizes and the
 * column numbers that follow from it are shared by loading, display and merging, so Load must
 * succeed before the window is shown.
 */
#include "client/documents/TFRM_VQLR.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/BandedHeaderView.h"
#include "client/documents/ColorSizeMatrixGrid.h"
#include "client/documents/FrozenColumns.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/ShellHooks.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "foundation/DataSetModel.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quendix {

namespace {

// The index into m_sizes is appended, not the size's text, so the field names stay plain whatever
// a size is called: the third size is DTL_CM2.
const QString kSizePrefix = QStringLiteral("DTL_CM");

// Upper-casing makes IDs that differ in case meet in one hash entry: "a01", "Red" and "m" give
// "A01/RED/M". Without a size the key names a row and ends in a slash, "A01/RED/". It is for
// lookup; text written to a dataset keeps its own case.
QString keyOf(const QString &Style, const QString &Colour, const QString &Size = QString())
{
    return (Style + u'/' + Colour + u'/' + Size).toUpper();
}

// Row counts from 1, so the last step reads 100%: rows 1, 2 and 3 of 3 give 33%, 67% and 100%. A
// Count of 0 also gives 100% and avoids the division.
QString percent(int Row, int Count)
{
    return QString::number(Count > 0 ? qRound(100.0 * Row / Count) : 100) + u'%';
}

} // namespace

TFRM_VQLR::TFRM_VQLR(ClientDataSet &Lines, MatrixLineRules Rules, QWidget *parent)
    : QDialog(parent)
    , m_lines(Lines)
    , m_rules(std::move(Rules))
{
    setObjectName(QStringLiteral("TFRM_VQLR"));
    setWindowTitle(QStringLiteral("服装二维格式录入"));
    m_quantityFormat = Session().PUB_QuantityDisplayFormat;
    if (m_quantityFormat.isEmpty())
        m_quantityFormat = QStringLiteral("#.####");
    // Each post of a matrix row stores its total in the QUANTITY field, in loadLines as well as
    // after an edit, so callers don't set it themselves. The lambda reads m_model when it runs,
    // which is why it can be assigned before build creates the model.
    m_matrix.BeforePost = [this](ClientDataSet &ds) { ds.Fields(TotalColumn()).SetAsDecimal(m_model->rowTotal(ds)); };
    build();
}

// Members are destroyed before the QDialog base deletes its child widgets. Left to that order, the
// models and views would outlive m_matrix and m_stock.
TFRM_VQLR::~TFRM_VQLR()
{
    // The views go before the datasets they show.
    delete m_tabs;
}

// Creates the widgets and their connections once. Columns, bands and widths that depend on the
// sizes wait for Load and buildColumns.
void TFRM_VQLR::build()
{
    auto *layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("cxGrid1"));
    m_tabs->setTabPosition(QTabWidget::North);

    auto *matrixPage = new QWidget(m_tabs);
    matrixPage->setObjectName(QStringLiteral("cxGrid1Level1"));
    auto *matrixLayout = new QVBoxLayout(matrixPage);
    matrixLayout->setContentsMargins(0, 0, 0, 0);
    matrixLayout->setSpacing(0);
    m_view = new ColorSizeMatrixView(*this, matrixPage);
    m_view->setObjectName(QStringLiteral("cxGrid1DBBandedTableView1"));
    m_header = new BandedHeaderView(m_view);
    m_header->setObjectName(QStringLiteral("cxGrid1DBBandedTableView1Bands"));
    m_view->setHorizontalHeader(m_header);
    m_model = new ColorSizeMatrixModel(*this, m_view);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new MatrixDelegate(*this, *m_view, m_view));
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_view->setTabKeyNavigation(true);
    m_view->setSortingEnabled(false);
    // Connected after setModel, because that call gives the view a new selection model and a
    // connection to the earlier one would be lost.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, &TFRM_VQLR::currentChanged);
    // Style and colour stay on the left and the total on the right while
    // the sizes scroll.
    m_leftHeader = new BandedHeaderView;
    m_leftHeader->setObjectName(QStringLiteral("cxGrid1DBBandedTableView1LeftBands"));
    m_rightHeader = new BandedHeaderView;
    m_rightHeader->setObjectName(QStringLiteral("cxGrid1DBBandedTableView1RightBands"));
    m_frozen = new FrozenColumns(*m_view, 2, 1, m_leftHeader, m_rightHeader);
    for (QTableView *band : {m_frozen->LeftView(), m_frozen->RightView()})
        band->setItemDelegate(new MatrixDelegate(*this, *m_view, band));
    m_view->SetFrozen(m_frozen);
    matrixLayout->addWidget(m_view, 1);

    m_footer = new QTableView(matrixPage);
    m_footer->setObjectName(QStringLiteral("cxGrid1DBBandedTableView1Footer"));
    m_footerModel = new QStandardItemModel(1, 0, m_footer);
    m_footer->setModel(m_footerModel);
    m_footer->horizontalHeader()->hide();
    m_footer->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_footer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_footer->setFocusPolicy(Qt::NoFocus);
    m_footer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_footer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_footer->setFixedHeight(m_footer->fontMetrics().height() + 10);
    // The footer has no visible scroll bar of its own and follows the grid's, so a sum stays under
    // its column when the sizes are scrolled.
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, m_footer->horizontalScrollBar(),
            &QScrollBar::setValue);
    connect(m_header, &QHeaderView::sectionResized, m_footer,
            [this](int column, int, int size) { m_footer->setColumnWidth(column, size); });
    // Freezes the same two left columns and one right column as the grid; with other numbers the
    // sums would no longer line up while scrolling.
    m_footerFrozen = new FrozenColumns(*m_footer, 2, 1);
    // The sums stand under their columns only with the grid's width: a
    // scroll bar in the grid takes one in the footer.
    connect(m_view->verticalScrollBar(), &QScrollBar::rangeChanged, m_footer, [this](int, int max) {
        m_footer->setVerticalScrollBarPolicy(max > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    });
    matrixLayout->addWidget(m_footer);
    m_tabs->addTab(matrixPage, QStringLiteral("二维数据"));

    auto *stockPage = new QWidget(m_tabs);
    stockPage->setObjectName(QStringLiteral("cxGrid1Level2"));
    auto *stockLayout = new QVBoxLayout(stockPage);
    stockLayout->setContentsMargins(0, 0, 0, 0);
    m_stockView = new QTableView(stockPage);
    m_stockView->setObjectName(QStringLiteral("cxGrid1DBBandedTableView2"));
    m_stockHeader = new BandedHeaderView(m_stockView);
    m_stockHeader->setObjectName(QStringLiteral("cxGrid1DBBandedTableView2Bands"));
    m_stockView->setHorizontalHeader(m_stockHeader);
    // The model is set while m_stock is still unopened; loadStock fills the dataset the first time
    // the tab is chosen.
    m_stockView->setModel(new DataSetModel(m_stock, m_stockView));
    m_stockView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_stockView->setSortingEnabled(false);
    m_stockHeader->SetBands({{QString(), 0, 2, true}});
    stockLayout->addWidget(m_stockView);
    m_tabs->addTab(stockPage, QStringLiteral("库存数"));
    // Index 1 is the stock page. The query runs on each switch to it, so the figures belong to the
    // cell that was current in the matrix. Errors are shown here because an exception must not
    // pass through Qt's signal delivery.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index != 1)
            return;
        try {
            loadStock();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    layout->addWidget(m_tabs, 1);

    auto *buttons = new QHBoxLayout;
    auto button = [&](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed
        // while working in the grid could then click one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    m_ok = button("BitBtn1", QStringLiteral("确认"));
    QPushButton *cancel = button("BitBtn2", QStringLiteral("取消"));
    m_addColour = button("BitBtn3", QStringLiteral("增加颜色"));
    m_addSize = button("BitBtn4", QStringLiteral("增加尺码"));
    button("BitBtn5", QStringLiteral("增加款号"));
    buttons->addStretch();
    connect(m_ok, &QPushButton::clicked, this, &TFRM_VQLR::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The argument is the page of the lists window: 1 for colours, 2 for sizes.
    connect(m_addColour, &QPushButton::clicked, this, [this] { openLists(1); });
    connect(m_addSize, &QPushButton::clicked, this, [this] { openLists(2); });
    layout->addLayout(buttons);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    status->addWidget(new QLabel(QStringLiteral("状态"), status));
    m_mode = new QLabel(status);
    m_mode->setObjectName(QStringLiteral("StatusMode"));
    status->addWidget(m_mode);
    m_progress = new QLabel(status);
    m_progress->setObjectName(QStringLiteral("StatusProgress"));
    status->addWidget(m_progress, 1);
    m_hint = new QLabel(status);
    m_hint->setObjectName(QStringLiteral("StatusHint"));
    status->addWidget(m_hint);
    layout->addWidget(status);
    resize(760, 480);
}

// Fills the window from the document's lines and returns false when no sizes are defined, since
// there would be no columns to enter into. The order matters: sizes, field definitions, rows, then
// the model reset and the columns, each resting on the one before.
bool TFRM_VQLR::Load(bool ReadOnly)
{
    // Held at true while the rows are built, whatever was asked for: a change of the current cell
    // in that time would reach PostPending, which then returns at once instead of checking
    // half-loaded data. The requested mode is set further down.
    m_readOnly = true;
    m_mode->setText(ReadOnly ? QStringLiteral("只读") : QStringLiteral("编辑"));
    for (QPushButton *b : {m_ok, m_addColour, m_addSize})
        b->setEnabled(!ReadOnly);
    // The order of this list fixes the column order, and a size's position in it is the index used
    // by loadLines, merge and the column functions.
    GETVALUE_LIST(QStringLiteral("VQ_SET"), QStringLiteral("ID"), QStringLiteral("WHERE TYPE=2 Order By DataIndex"),
                  m_sizes);
    if (m_sizes.isEmpty())
        return false;

    // The field list depends on the sizes, so an earlier layout is dropped before the new one is
    // defined.
    m_matrix.Close();
    m_matrix.ClearFieldDefs();
    auto define = [this](const QString &name, FieldType type, int size, const QString &label) {
        FieldDef d;
        d.name = name;
        d.type = type;
        d.size = size;
        d.displayLabel = label;
        m_matrix.AddFieldDef(d);
    };
    // Fields are later reached by position through SizeColumn and TotalColumn, so they must be
    // defined in column order. With three sizes, ID is 0, DTL_YS 1, DTL_CM0 to DTL_CM2 are 2 to 4
    // and QUANTITY is 5.
    define(QStringLiteral("ID"), FieldType::ftString, 50, QString());
    define(QStringLiteral("DTL_YS"), FieldType::ftString, 50, QString());
    for (int i = 0; i < m_sizes.size(); ++i)
        define(kSizePrefix + QString::number(i), FieldType::ftCurrency, 0, m_sizes.at(i));
    define(QStringLiteral("QUANTITY"), FieldType::ftCurrency, 0, QString());
    m_matrix.CreateDataSet();
    loadLines();
    // What the document holds is no entry of the user's.
    m_matrix.MergeChangeLog();

    m_readOnly = ReadOnly;
    m_view->setEditTriggers(ReadOnly ? QAbstractItemView::NoEditTriggers
                                     : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // The model is reset only now that the dataset has its final fields and rows; buildColumns
    // then sets widths for columns that exist.
    m_model->Reset();
    buildColumns();
    if (m_model->rowCount() > 0)
        m_view->setCurrentIndex(m_model->index(0, 0));
    // Needed besides the selection above, because with no rows no cell becomes current and nothing
    // else would set the visible sizes.
    showSizesOf(0);
    refreshFooter();
    if (m_cellLess > 0)
        m_progress->setText(QStringLiteral("另有%1条明细没有尺码，确认时保持不变").arg(m_cellLess));
    return true;
}

// Bands name their first and last column, and the main header and the two frozen ones use the same
// column numbers. With three sizes the size band spans 2 to 4 and the total band is 5 to 5.
void TFRM_VQLR::buildColumns()
{
    std::vector<BandedHeaderView::Band> bands{{QStringLiteral("款号"), 0, 0, false},
                                              {QStringLiteral("颜色"), 1, 1, false}};
    if (!m_sizes.isEmpty())
        bands.push_back({QStringLiteral("尺码"), 2, TotalColumn() - 1, true});
    bands.push_back({QStringLiteral("合计"), TotalColumn(), TotalColumn(), false});
    m_header->SetBands(std::move(bands));
    m_leftHeader->SetBands({{QStringLiteral("款号"), 0, 0, false}, {QStringLiteral("颜色"), 1, 1, false}});
    m_rightHeader->SetBands({{QStringLiteral("合计"), TotalColumn(), TotalColumn(), false}});
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_view->setColumnWidth(0, 60);
    m_view->setColumnWidth(1, 50);
    for (int i = 0; i < m_sizes.size(); ++i)
        m_view->setColumnWidth(SizeColumn(i), 40);
    m_view->setColumnWidth(TotalColumn(), 50);
    // The footer's columns must exist before widths can be given to them. Widths set on the grid
    // just above may have been signalled to a footer without those columns, so the loop below
    // copies them again.
    m_footerModel->setColumnCount(TotalColumn() + 1);
    m_footerModel->setVerticalHeaderLabels({QString()});
    // The row header of the grid shifts its columns to the right; the footer needs one of the same
    // width to stay aligned.
    m_footer->verticalHeader()->setFixedWidth(m_view->verticalHeader()->sizeHint().width());
    for (int c = 0; c <= TotalColumn(); ++c)
        m_footer->setColumnWidth(c, m_view->columnWidth(c));
    m_frozen->Refresh();
    m_footerFrozen->Refresh();
}

// Sums the lines into cells: two lines of A01/RED/M with 3 and 2 become one cell of 5. Parts 0, 1
// and 2 that GET_VQSEEK takes from an ID serve as style, colour and size. The rows are gathered
// first and appended afterwards, so each matrix row is posted once.
void TFRM_VQLR::loadLines()
{
    QHash<QString, int> positions;
    for (int i = 0; i < m_sizes.size(); ++i)
        positions.insert(m_sizes.at(i).toUpper(), i);
    struct Row {
        QString style;
        QString colour;
        std::vector<Decimal> cells;
    };
    // One row per style and colour, in the order the lines first name them.
    std::vector<Row> rows;
    // Holds positions in rows and not pointers, because push_back may move the elements while the
    // loop still looks rows up.
    QHash<QString, size_t> rowOf;
    m_cellLess = 0;
    for (int i = 0; i < m_lines.RecordCount(); ++i) {
        QString id;
        Decimal quantity;
        m_lines.ReadRow(i, [&] {
            id = m_lines.FieldByName(u"ID").AsString();
            quantity = m_lines.FieldByName(u"QUANTITY").AsDecimal();
        });
        // A line whose size is not among the columns has no cell to stand in. It is counted for
        // the notice in Load, and merge applies the same test so that it leaves such a line alone.
        const int at = positions.value(GET_VQSEEK(id, 2).toUpper(), -1);
        if (at < 0) {
            ++m_cellLess;
            continue;
        }
        const QString style = GET_VQSEEK(id, 0);
        const QString colour = GET_VQSEEK(id, 1);
        const QString key = keyOf(style, colour);
        auto found = rowOf.find(key);
        if (found == rowOf.end()) {
            found = rowOf.insert(key, rows.size());
            rows.push_back({style, colour, std::vector<Decimal>(static_cast<size_t>(m_sizes.size()))});
        }
        rows[*found].cells[static_cast<size_t>(at)] += quantity;
    }
    for (const Row &r : rows) {
        m_matrix.Append();
        m_matrix.FieldByName(u"ID").SetAsString(r.style);
        m_matrix.FieldByName(u"DTL_YS").SetAsString(r.colour);
        // Cells without a line are written as 0, not left null.
        for (size_t i = 0; i < r.cells.size(); ++i)
            m_matrix.Fields(SizeColumn(static_cast<int>(i))).SetAsDecimal(r.cells[i]);
        m_matrix.Post();
    }
}

// Answers from a cache keyed by the upper-cased style, so moving between rows does not query
// again. If the query throws, nothing is stored and the next call tries once more. An empty style
// gives an empty list without a query.
QStringList TFRM_VQLR::sizesOf(const QString &Style)
{
    const QString key = Style.toUpper();
    auto it = m_styleSizes.find(key);
    if (it == m_styleSizes.end()) {
        QStringList sizes;
        if (!Style.isEmpty())
            GETVALUE_LIST(QStringLiteral("KS_CM"), QStringLiteral("CM_ID"),
                          QStringLiteral("WHERE ID=") + QuoteSqlString(Style), sizes);
        it = m_styleSizes.insert(key, sizes);
    }
    return *it;
}

QStringList TFRM_VQLR::StyleChoices()
{
    // Read when first typed into: opening does not wait for every style.
    if (!m_stylesRead) {
        try {
            GETVALUE_LIST(QStringLiteral("VQ_SET"), QStringLiteral("ID"), QStringLiteral("WHERE TYPE=0"), m_styles);
            // Set after the read has succeeded; a failed read is shown and repeated at the next
            // call.
            m_stylesRead = true;
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    }
    return m_styles;
}

// Cached like the sizes, but errors are shown here and the caller gets an empty list. That early
// return skips the insert, so a failed query is not remembered as a style without colours.
QStringList TFRM_VQLR::ColourChoices(const QString &Style)
{
    const QString key = Style.toUpper();
    auto it = m_styleColours.find(key);
    if (it == m_styleColours.end()) {
        QStringList colours;
        if (!Style.isEmpty()) {
            try {
                GETVALUE_LIST(QStringLiteral("KS_YS"), QStringLiteral("YS_ID"),
                              QStringLiteral("WHERE ID=") + QuoteSqlString(Style), colours);
            } catch (const Exception &e) {
                ShowApplicationException(e);
                return {};
            }
        }
        it = m_styleColours.insert(key, colours);
    }
    return *it;
}

// Narrows the size columns to those of the row's style. If the style has S and M, and the row
// holds 2 in XL, then S, M and XL are shown and L is hidden. The footer hides the same columns to
// stay aligned.
void TFRM_VQLR::showSizesOf(int Row)
{
    // A row without its style yet (the new row) offers every size.
    if (Row < 0 || Row >= m_model->rowCount() || m_model->Text(Row, 0).trimmed().isEmpty()) {
        for (int i = 0; i < m_sizes.size(); ++i) {
            m_view->setColumnHidden(SizeColumn(i), false);
            m_footer->setColumnHidden(SizeColumn(i), false);
        }
        return;
    }
    QStringList sizes;
    try {
        sizes = sizesOf(m_model->Text(Row, 0));
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
    for (int i = 0; i < m_sizes.size(); ++i) {
        const int c = SizeColumn(i);
        // A cell that holds a quantity stays in sight, size of the style or not.
        const bool shown = sizes.contains(m_sizes.at(i), Qt::CaseInsensitive) || !m_model->Number(Row, c).isZero();
        // Equal values mean the column is in the wrong state: hidden though it should show, or
        // visible though it should not. The rest are skipped, which saves needless layout work.
        if (m_view->isColumnHidden(c) == shown) {
            m_view->setColumnHidden(c, !shown);
            m_footer->setColumnHidden(c, !shown);
        }
    }
    m_header->viewport()->update();
}

// Posts the row being left before the new one is accepted. Moves within a row post nothing, so
// style, colour and quantities can be entered in several steps before they are checked.
void TFRM_VQLR::currentChanged(const QModelIndex &Current, const QModelIndex &Previous)
{
    // Setting the current index back, below, calls this slot again. Without the flag the refused
    // row would be posted a second time and its message repeated.
    if (m_reverting)
        return;
    if (Previous.isValid() && Current.row() != Previous.row() && !PostPending()) {
        // The refused row stays current and in edit.
        m_reverting = true;
        m_view->selectionModel()->setCurrentIndex(Previous, QItemSelectionModel::ClearAndSelect);
        m_reverting = false;
        return;
    }
    if (!Previous.isValid() || Current.row() != Previous.row())
        showSizesOf(Current.row());
}

void TFRM_VQLR::CellRefused(bool Refused)
{
    m_hint->setText(Refused ? QStringLiteral("尺码数量只能输入数字（最多四位小数）") : QString());
}

// Asks before closing if the matrix has logged changes, a row still in edit or a new row begun.
// Load merges the change log after filling the matrix, so a window that was merely opened closes
// without a question, as does a read-only one.
void TFRM_VQLR::EscapePressed()
{
    // Esc would drop what was typed: it asks first.
    const bool entered = m_matrix.Active()
        && (m_matrix.ChangeCount() > 0 || m_matrix.state() != ClientDataSet::State::Browse || m_model->NewRowTouched());
    if (!m_readOnly && entered
        && Prompts().question(QStringLiteral("提示"), QStringLiteral("录入的数据还没有确认，真的要退出吗？"),
                              QuestionButtons::YesNo, PromptAnswer::No, QuestionIcon::Question)
            != PromptAnswer::Yes)
        return;
    reject();
}

// QDialog would reject on a plain Esc by itself, so the key is taken here before the base class
// sees it. Esc with a modifier goes on to the base class.
void TFRM_VQLR::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        EscapePressed();
        return;
    }
    QDialog::keyPressEvent(event);
}

// A changed quantity or style can alter which size columns belong in sight, so they are worked out
// again along with the sums.
void TFRM_VQLR::RowEdited()
{
    showSizesOf(m_view->currentIndex().row());
    refreshFooter();
}

// Throws on the first value that fails. The style is tested before the colour because the colour
// is looked up under that style: one that exists for another style is refused.
void TFRM_VQLR::checkRow(const QString &Style, const QString &Colour)
{
    if (!GETVALUE_IS(QStringLiteral("VQ_SET"), QStringLiteral("TYPE;ID"), {Variant(0), Variant(Style)}))
        throw Exception(QStringLiteral("款号不正确"));
    if (!GETVALUE_IS(QStringLiteral("KS_YS"), QStringLiteral("ID;YS_ID"), {Variant(Style), Variant(Colour)}))
        throw Exception(QStringLiteral("颜色不正确"));
}

// Returns true when nothing is left pending, also for a read-only window or when there was nothing
// to post, and false once a refusal has been shown. Two things can be pending: a dataset row in
// edit and the new row, which the model holds until PostNewRow. The checks run before each post,
// so a row they refuse keeps what was typed.
bool TFRM_VQLR::PostPending()
{
    if (m_readOnly)
        return true;
    try {
        if (m_matrix.state() == ClientDataSet::State::Edit) {
            checkRow(m_matrix.FieldByName(u"ID").AsString(), m_matrix.FieldByName(u"DTL_YS").AsString());
            // RecNo counts from 1 and the model's rows from 0: record 3 is row 2.
            const int row = m_matrix.RecNo() - 1;
            m_matrix.Post();
            m_model->RowCancelled(row);
        }
        if (m_model->NewRowTouched()) {
            // A new row that was typed into and emptied again is dropped, not reported as having a
            // wrong style.
            if (m_model->NewRowEmpty()) {
                m_model->ClearNewRow();
            } else {
                checkRow(m_model->NewId(), m_model->NewColour());
                m_model->PostNewRow();
            }
        }
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
    return true;
}

// Returns true when the request has been dealt with, which includes the user choosing to keep the
// row, and false when nothing was pending or the window is read-only. A caller must therefore not
// read true as "the row was dropped".
bool TFRM_VQLR::CancelPending()
{
    if (m_readOnly)
        return false;
    // A whole row is not dropped by one key without a word.
    if ((m_matrix.state() == ClientDataSet::State::Edit || m_model->NewRowTouched())
        && Prompts().question(QStringLiteral("提示"), QStringLiteral("放弃这一行录入的内容吗？"),
                              QuestionButtons::YesNo, PromptAnswer::No, QuestionIcon::Question)
            != PromptAnswer::Yes)
        return true;
    if (m_matrix.state() == ClientDataSet::State::Edit) {
        const int row = m_matrix.RecNo() - 1;
        m_matrix.Cancel();
        m_model->RowCancelled(row);
    } else if (m_model->NewRowTouched()) {
        m_model->ClearNewRow();
    } else {
        return false;
    }
    RowEdited();
    return true;
}

// Clears the new row or removes a stored one, then keeps the current cell near the same place.
void TFRM_VQLR::DeleteCurrentRow()
{
    const int row = m_view->currentIndex().row();
    if (row < 0)
        return;
    if (m_model->IsNewRow(row)) {
        m_model->ClearNewRow();
    } else {
        // Another row may still be in edit. It is posted first, and if that is refused the
        // deletion is given up, so its entry is not lost. An edit of the row being deleted is
        // simply cancelled, without checking it.
        if (m_matrix.state() == ClientDataSet::State::Edit && m_matrix.RecNo() != row + 1 && !PostPending())
            return;
        if (m_matrix.state() == ClientDataSet::State::Edit)
            m_matrix.Cancel();
        m_model->RemoveRow(row);
    }
    // The row that moves up takes the selection, or the one above if the last was deleted:
    // removing row 4 of rows 0 to 4 leaves four rows, and min(4, 3) selects row 3.
    const int next = std::min(row, m_model->rowCount() - 1);
    if (next >= 0)
        m_view->setCurrentIndex(
            m_model->index(next, m_view->currentIndex().isValid() ? m_view->currentIndex().column() : 0));
    RowEdited();
}

// Adds up each size column and the total over the model's rows; a sum of 0 is left blank. setItem
// takes ownership of the new item and deletes the one it replaces.
void TFRM_VQLR::refreshFooter()
{
    const int rows = m_model->rowCount();
    for (int c = 2; c <= TotalColumn(); ++c) {
        Decimal sum;
        for (int r = 0; r < rows; ++r)
            sum += m_model->Number(r, c);
        auto *item = new QStandardItem(sum.isZero() ? QString() : FormatDecimal(sum, m_quantityFormat));
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_footerModel->setItem(0, c, item);
    }
}

// The current column decides how wide the stock search is. For style A01, colour RED and size M, a
// size cell looks for exactly A01/RED/M, the colour cell for IDs starting with A01/RED/, and the
// style or total cell for those starting with A01/.
void TFRM_VQLR::loadStock()
{
    const QModelIndex cur = m_view->currentIndex();
    const int row = cur.isValid() ? cur.row() : 0;
    const int col = cur.isValid() ? cur.column() : 0;
    const bool has = row < m_model->rowCount();
    const QString style = has ? m_model->Text(row, 0) : QString();
    const QString colour = has ? m_model->Text(row, 1) : QString();
    // Joined to the statement after arg() has filled in PUB_CORPNO, so a % in the pattern or in a
    // typed style is not taken for a place marker.
    QString condition;
    QString caption;
    if (col >= 2 && col < TotalColumn()) {
        const QString id = style + u'/' + colour + u'/' + m_sizes.at(col - 2);
        condition = QStringLiteral(" AND A.ID=") + QuoteSqlString(id);
        caption = id;
    } else if (col == 1) {
        // The closing slash belongs to the prefix: without it colour RED would also match
        // REDBROWN. The style search below ends in one for the same reason.
        condition =
            QStringLiteral(" AND A.ID LIKE ") + QuoteLikePattern(style + u'/' + colour + u'/', LikeMatch::BeginsWith);
        caption = style + u'/' + colour + QStringLiteral("/%");
    } else {
        condition = QStringLiteral(" AND A.ID LIKE ") + QuoteLikePattern(style + u'/', LikeMatch::BeginsWith);
        caption = style + QStringLiteral("/%");
    }
    // The store first, as the tab shows it; a fixed order for the same stock.
    OPEN_DATASET(m_stock,
                 QStringLiteral("SELECT B.DESCRIPTION,A.ID,A.QUANTITY FROM CURRENTS A,ALLSTORE B WHERE "
                                "A.CORPNO=B.CORPNO AND A.STORENO=B.STORENO AND A.CORPNO=%1")
                         .arg(Session().PUB_CORPNO)
                     + condition + QStringLiteral(" And A.Quantity<>0 ORDER BY A.STORENO,A.HW,A.ID"),
                 -1);
    const std::pair<const char16_t *, QString> labels[] = {{u"DESCRIPTION", QStringLiteral("库房")},
                                                           {u"ID", QStringLiteral("款号")},
                                                           {u"QUANTITY", QStringLiteral("库存数")}};
    // Labels are set after the dataset is opened, when its fields exist.
    for (const auto &[field, label] : labels)
        if (Field *f = m_stock.FindField(field)) {
            f->SetDisplayLabel(label);
            f->SetReadOnly(true);
        }
    if (Field *q = m_stock.FindField(u"QUANTITY"))
        q->SetDisplayFormat(QStringLiteral(",#.##;-,#.##"));
    m_stockHeader->SetBandCaption(0, QStringLiteral("款号=") + caption);
    m_stockHeader->viewport()->update();
}

void TFRM_VQLR::openLists(int Page)
{
    try {
        constexpr int kListsModule = 265;
        // The lists window is found through the form registry by its number; if it isn't
        // registered, the user gets the module's message instead of a window.
        const TCustomQovFormClass *lists = FindQovForm(kListsModule);
        if (!lists)
            throw Exception(ModuleNotAvailableText(kListsModule));
        lists->Execute({QStringLiteral("TableIndex=%1").arg(Page)});
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

void TFRM_VQLR::progress(const QString &Text, int Row, int Count)
{
    m_progress->setText(Text + percent(Row, Count));
}

// Settles open work from the inside out: the cell editor, then the matrix row, then the document's
// own line, and merge runs after that. Skipping the first step would lose a number still being
// typed. On an error the window stays open, and since merge reads the document anew, another try
// starts from what the first one left.
void TFRM_VQLR::confirm()
{
    if (m_readOnly)
        return;
    m_view->CommitOpenEditor();
    if (!PostPending())
        return;
    try {
        m_lines.CheckBrowseMode();
        merge();
    } catch (const Exception &e) {
        m_progress->clear();
        ShowApplicationException(e);
        return;
    }
    m_progress->clear();
    accept();
}

// Makes the document agree with the cells, which are totals and not additions. Say it holds
// A01/RED/M in lines of 3 and 2. Entering 7 sets the first line to 7 and deletes the second;
// clearing the cell deletes both; 4 entered under L, which had no line, appends one. Lines without
// a matching size column stay as they are.
void TFRM_VQLR::merge()
{
    QHash<QString, int> positions;
    for (int i = 0; i < m_sizes.size(); ++i)
        positions.insert(m_sizes.at(i).toUpper(), i);

    // What the document holds of each goods that has a cell, and its lines.
    QHash<QString, Decimal> documentTotals;
    QHash<QString, std::vector<ClientDataSet::Bookmark>> linesOf;
    const int lineCount = m_lines.RecordCount();
    // Lines are remembered by bookmark, not record number, because the deletions below shift the
    // numbers of the lines after them.
    const ClientDataSet::Bookmark keep = m_lines.GetBookmark();
    for (int i = 0; i < lineCount; ++i) {
        progress(QStringLiteral("正在将单据数据进行合并及整理，请稍等..."), i + 1, lineCount);
        m_lines.SetRecNo(i + 1);
        const QString id = m_lines.FieldByName(u"ID").AsString();
        if (!positions.contains(GET_VQSEEK(id, 2).toUpper()))
            continue;
        const QString key = keyOf(GET_VQSEEK(id, 0), GET_VQSEEK(id, 1), GET_VQSEEK(id, 2));
        documentTotals[key] += m_lines.FieldByName(u"QUANTITY").AsDecimal();
        linesOf[key].push_back(m_lines.GetBookmark());
    }

    // What was entered, in the order of the matrix.
    struct Entry {
        QString id;
        QString key;
        Decimal quantity;
    };
    // The vector keeps matrix order, so new lines are appended in the order seen on screen; the
    // hash beside it finds an entry by key but has no order of its own.
    std::vector<Entry> entered;
    QHash<QString, size_t> enteredAt;
    const int rows = m_matrix.RecordCount();
    for (int r = 0; r < rows; ++r) {
        progress(QStringLiteral("正在将录入数据进行合并及整理，请稍等..."), r + 1, rows);
        m_matrix.ReadRow(r, [&] {
            const QString style = m_matrix.FieldByName(u"ID").AsString();
            const QString colour = m_matrix.FieldByName(u"DTL_YS").AsString();
            for (int i = 0; i < m_sizes.size(); ++i) {
                const Decimal v = m_matrix.Fields(SizeColumn(i)).AsDecimal();
                // An empty cell makes no entry. Its goods, if the document has them, stay in
                // linesOf and are removed by the last loop.
                if (v.isZero())
                    continue;
                // Two matrix rows may name the same style and colour; their cells are added, so 4
                // and 3 under M become one entry of 7.
                const QString key = keyOf(style, colour, m_sizes.at(i));
                auto at = enteredAt.find(key);
                if (at == enteredAt.end()) {
                    at = enteredAt.insert(key, entered.size());
                    entered.push_back({style + u'/' + colour + u'/' + m_sizes.at(i), key, Decimal()});
                }
                entered[*at].quantity += v;
            }
        });
    }

    // Works on a copy of the bookmark list, and a key without lines does nothing. The key is then
    // dropped so that the last loop does not meet deleted lines again.
    auto removeLines = [&](const QString &key) {
        for (const ClientDataSet::Bookmark b : linesOf.value(key)) {
            m_lines.GotoBookmark(b);
            m_lines.Delete();
        }
        linesOf.remove(key);
    };
    // Expects the line to be in edit or newly appended. The rules run after the value is set so
    // that they see the new quantity, and they may be absent.
    auto writeQuantity = [&](Decimal quantity) {
        m_lines.FieldByName(u"QUANTITY").SetAsDecimal(quantity);
        if (m_rules)
            m_rules(m_lines, QStringLiteral("QUANTITY"));
    };
    const int count = static_cast<int>(entered.size());
    for (int n = 0; n < count; ++n) {
        progress(QStringLiteral("正在将录入的数据和单据中数据进行合并及整理，请稍等..."), n + 1, count);
        const Entry &e = entered[static_cast<size_t>(n)];
        if (documentTotals.contains(e.key)) {
            // An entry can still be 0 when two rows of the same goods cancel out, such as 5 and
            // -5. The goods' lines then go, as with a cleared cell.
            if (e.quantity.isZero()) {
                removeLines(e.key);
                continue;
            }
            // The first line takes the total; the others of that goods go, so
            // the document's total of the goods is the cell's.
            std::vector<ClientDataSet::Bookmark> own = linesOf.value(e.key);
            m_lines.GotoBookmark(own.front());
            // A line that already has the right quantity is not put into edit, so it isn't marked
            // as changed and its rules don't run again.
            if (m_lines.FieldByName(u"QUANTITY").AsDecimal() != e.quantity) {
                m_lines.Edit();
                try {
                    writeQuantity(e.quantity);
                    m_lines.Post();
                } catch (...) {
                    // Takes the line out of edit before the error goes on to confirm; otherwise
                    // the document would be left with a half-written line.
                    m_lines.Cancel();
                    throw;
                }
            }
            // Done after the first line has been posted: if that post is refused, the other lines
            // are still there and no quantity is lost.
            for (size_t i = 1; i < own.size(); ++i) {
                m_lines.GotoBookmark(own[i]);
                m_lines.Delete();
            }
            linesOf.remove(e.key);
        } else if (!e.quantity.isZero()) {
            m_lines.Append();
            try {
                // The ID and its rules come before the quantity, so the QUANTITY rules work on a
                // line that already knows its goods.
                m_lines.FieldByName(u"ID").SetAsString(e.id);
                if (m_rules)
                    m_rules(m_lines, QStringLiteral("ID"));
                writeQuantity(e.quantity);
                m_lines.Post();
            } catch (...) {
                m_lines.Cancel();
                throw;
            }
        }
    }

    // Goods whose cells were cleared or whose row was deleted.
    const QStringList left = linesOf.keys();
    for (int n = 0; n < left.size(); ++n) {
        progress(QStringLiteral("正在检查单据中是否有需要删除的数据，请稍等..."), n + 1, static_cast<int>(left.size()));
        if (!enteredAt.contains(left.at(n)))
            removeLines(left.at(n));
    }
    // The line that was current at the start may have been deleted, so its bookmark is tested
    // before going back to it.
    if (m_lines.BookmarkValid(keep))
        m_lines.GotoBookmark(keep);
}

// Runs the window modally over Lines and returns when it is closed. If Load finds no sizes, no
// window appears and the lines stay untouched.
void EnterColorSizeMatrix(ClientDataSet &Lines, bool ReadOnly, const MatrixLineRules &Rules)
{
    TFRM_VQLR window(Lines, Rules, QApplication::activeWindow());
    if (!window.Load(ReadOnly))
        return;
    window.exec();
}

} // namespace quendix
