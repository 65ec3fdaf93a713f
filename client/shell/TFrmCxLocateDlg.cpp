/*
 * Searches one column of a table view for a typed text and moves the view's current row to the
 * hit. A caller hands over the view, then ShowLocateDialog fills the field list and runs the
 * window. Both search buttons pass through ready() and then search(), which picks one of two
 * finders, focuses the result and works out m_nextStart for the following search. Record numbers
 * are rows of the view's own model, so sorting or filtering there decides the search order.
 */
#include "client/shell/TFrmCxLocateDlg.h"

#include "client/widgets/PromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DataSetModel.h"

#include <QAbstractProxyModel>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

namespace quendix {

namespace {

QRadioButton *radio(QWidget *parent, QLayout *layout, const char *name, const QString &caption)
{
    auto *r = new QRadioButton(caption, parent);
    r->setObjectName(QString::fromLatin1(name));
    layout->addWidget(r);
    return r;
}

} // namespace

TFrmCxLocateDlg::TFrmCxLocateDlg(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmCxLocateDlg"));
    setWindowTitle(QStringLiteral("查询字段值"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto *layout = new QVBoxLayout(this);

    auto *fieldGroup = new QGroupBox(QStringLiteral("字段"), this);
    auto *fl = new QVBoxLayout(fieldGroup);
    m_fields = new QComboBox(fieldGroup);
    m_fields->setObjectName(QStringLiteral("cbFields"));
    fl->addWidget(m_fields);
    layout->addWidget(fieldGroup);

    auto *valueGroup = new QGroupBox(QStringLiteral("字段值"), this);
    auto *vl = new QVBoxLayout(valueGroup);
    m_value = new QLineEdit(valueGroup);
    m_value->setObjectName(QStringLiteral("edValue"));
    vl->addWidget(m_value);
    layout->addWidget(valueGroup);

    auto *options = new QGroupBox(QStringLiteral("查询参数"), this);
    auto *ol = new QVBoxLayout(options);
    auto *matchBox = new QWidget(options);
    auto *ml = new QHBoxLayout(matchBox);
    m_head = radio(matchBox, ml, "rbHead", QStringLiteral("从头部局部匹配"));
    m_exact = radio(matchBox, ml, "rbExact", QStringLiteral("精确匹配"));
    m_local = radio(matchBox, ml, "rbLocal", QStringLiteral("局部匹配"));
    ol->addWidget(matchBox);
    // Radio buttons exclude each other within one parent widget. The direction pair needs its own
    // box, or choosing a direction would clear the match type.
    auto *directionBox = new QWidget(options);
    auto *dl = new QHBoxLayout(directionBox);
    m_downButton = radio(directionBox, dl, "rbDown", QStringLiteral("向下查找"));
    m_upButton = radio(directionBox, dl, "rbUp", QStringLiteral("向上查找"));
    m_cyclic = new QCheckBox(QStringLiteral("循环查找"), directionBox);
    m_cyclic->setObjectName(QStringLiteral("cbCyclic"));
    dl->addWidget(m_cyclic);
    ol->addWidget(directionBox);
    layout->addWidget(options);

    auto *buttons = new QHBoxLayout;
    m_first = new QPushButton(QStringLiteral("第一个"), this);
    m_first->setObjectName(QStringLiteral("btFirst"));
    m_next = new QPushButton(QStringLiteral("下一个"), this);
    m_next->setObjectName(QStringLiteral("btNext"));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("btClose"));
    buttons->addWidget(m_first);
    buttons->addWidget(m_next);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // These marks are set before the signals are connected, so they do not run SetMatchType or
    // SetLookUpType; the initial values of m_matchType and m_down have to agree with them.
    m_head->setChecked(true);
    m_downButton->setChecked(true);
    SetDefaultButton(DbFindNext);

    // A change of choice fires toggled twice, once for the button going off and once for the one
    // going on; only the latter sets the type.
    connect(m_head, &QRadioButton::toggled, this, [this](bool on) { if (on) SetMatchType(MtHead); });
    connect(m_exact, &QRadioButton::toggled, this, [this](bool on) { if (on) SetMatchType(MtExact); });
    connect(m_local, &QRadioButton::toggled, this, [this](bool on) { if (on) SetMatchType(MtLocal); });
    connect(m_downButton, &QRadioButton::toggled, this, [this](bool on) { if (on) SetLookUpType(LtDown); });
    connect(m_upButton, &QRadioButton::toggled, this, [this](bool on) { if (on) SetLookUpType(LtUp); });
    connect(m_fields, &QComboBox::activated, this, [this](int entry) { chooseField(entry); });
    connect(m_first, &QPushButton::clicked, this, [this] { FindFirst(); });
    connect(m_next, &QPushButton::clicked, this, [this] { FindNext(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmCxLocateDlg::~TFrmCxLocateDlg() = default;

// Works from code and from the buttons. Checking a button fires toggled, which calls back here
// with the same type; by then the button is checked, so the exchange ends there.
void TFrmCxLocateDlg::SetMatchType(TMatchType Type)
{
    m_matchType = Type;
    QRadioButton *r = Type == MtHead ? m_head : Type == MtExact ? m_exact : m_local;
    if (!r->isChecked())
        r->setChecked(true);
}

void TFrmCxLocateDlg::SetLookUpType(TLookUpType Type)
{
    m_down = Type == LtDown;
    QRadioButton *r = m_down ? m_downButton : m_upButton;
    if (!r->isChecked())
        r->setChecked(true);
}

bool TFrmCxLocateDlg::SearchCyc() const
{
    return m_cyclic->isChecked();
}

void TFrmCxLocateDlg::SetSearchCyc(bool Cyclic)
{
    m_cyclic->setChecked(Cyclic);
}

void TFrmCxLocateDlg::SetDefaultButton(TDefaultButtonType Button)
{
    m_defaultButton = Button;
    m_first->setDefault(Button == DbFindFirst);
    m_next->setDefault(Button == DbFindNext);
}

// Call this before LoadFieldList, which reads the columns from the view stored here. DataSet must
// be the one behind the view's model, because isBlobColumn uses the model's field numbers as
// indexes into its FieldDefs.
void TFrmCxLocateDlg::SetDataView(QTableView *View, const ClientDataSet *DataSet)
{
    m_view = View;
    m_dataSet = DataSet;
}

void TFrmCxLocateDlg::SetMCaption(const QString &Caption)
{
    if (!Caption.isEmpty())
        setWindowTitle(Caption);
}

// Tells whether a view column holds blob or memo data. A column that cannot be traced back to a
// dataset field answers false and so stays in the field list.
bool TFrmCxLocateDlg::isBlobColumn(int Column) const
{
    if (!m_dataSet || !m_view)
        return false;
    const QAbstractItemModel *model = m_view->model();
    int column = Column;
    // Each proxy may number its columns differently, so the column is translated layer by layer
    // until the source model is reached.
    while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(model)) {
        column = proxy->mapToSource(proxy->index(0, column)).column();
        model = proxy->sourceModel();
        if (column < 0)
            return false;
    }
    const auto *dataModel = qobject_cast<const DataSetModel *>(model);
    if (!dataModel)
        return false;
    const int f = dataModel->fieldOfColumn(column);
    if (f < 0)
        return false;
    switch (m_dataSet->FieldDefs()[static_cast<size_t>(f)].type) {
    case FieldType::ftBlob:
    case FieldType::ftMemo:
    case FieldType::ftGraphic:
    case FieldType::ftFmtMemo:
    case FieldType::ftTypedBinary:
        return true;
    default:
        return false;
    }
}

// Rebuilds the field list and resets the search to row 0 of the first entry. It returns false when
// no column qualifies, which includes FsCustomField, as that selection adds nothing here.
bool TFrmCxLocateDlg::LoadFieldList()
{
    m_fields->clear();
    m_column = -1;
    m_nextStart = 0;
    if (m_view && m_view->model() && m_fieldSelection != FsCustomField) {
        const QAbstractItemModel *model = m_view->model();
        const QHeaderView *header = m_view->horizontalHeader();
        for (int visual = 0; visual < model->columnCount(); ++visual) {
            // Columns are listed in the order seen on screen, but each entry stores the logical
            // number. If logical column 3 has been dragged to the front, visual 0 gives c = 3, and
            // m_column becomes 3 for the first entry.
            const int c = header->logicalIndex(visual);
            if (m_fieldSelection == FsVisibleField && m_view->isColumnHidden(c))
                continue;
            if (isBlobColumn(c))
                continue;
            m_fields->addItem(model->headerData(c, Qt::Horizontal).toString(), c);
        }
    }
    if (m_fields->count() == 0)
        return false;
    m_fields->setCurrentIndex(0);
    // Setting the index from code does not fire activated, so chooseField does not run and
    // m_column must be set by hand.
    m_column = m_fields->itemData(0).toInt();
    return true;
}

bool TFrmCxLocateDlg::ShowLocateDialog()
{
    if (!LoadFieldList()) {
        ShowWarning(QStringLiteral("装载查询字段失败！，可能您指定的字段不符合要求！"));
        return true;
    }
    exec();
    return true;
}

void TFrmCxLocateDlg::chooseField(int Entry)
{
    m_column = Entry >= 0 ? m_fields->itemData(Entry).toInt() : -1;
    // The search after a change of field begins at the focused record itself, not after it, since
    // that row may match in the new column. Without a current row it begins at 0.
    m_nextStart = focusedRecord() < 0 ? 0 : focusedRecord();
}

int TFrmCxLocateDlg::recordCount() const
{
    return m_view && m_view->model() ? m_view->model()->rowCount() : 0;
}

int TFrmCxLocateDlg::focusedRecord() const
{
    return m_view ? m_view->currentIndex().row() : -1;
}

// A record out of range, such as the -1 of a failed search, leaves the focus where it is.
void TFrmCxLocateDlg::focusRecord(int Record)
{
    if (!m_view || Record < 0 || Record >= recordCount())
        return;
    const QModelIndex current = m_view->currentIndex();
    // Keeps the user's current column so that a hit changes only the row; the searched column is
    // used when no cell is current.
    const int column = current.isValid() ? current.column() : m_column;
    m_view->setCurrentIndex(m_view->model()->index(Record, column));
    m_view->scrollTo(m_view->currentIndex());
}

bool TFrmCxLocateDlg::ready()
{
    if (m_fields->currentIndex() < 0 || m_column < 0) {
        ShowWarning(QStringLiteral("请选择要查询的字段"));
        return false;
    }
    // The trimmed text is written back because search() reads it from the box again. Blanks at
    // either end therefore never take part in a match.
    m_value->setText(m_value->text().trimmed());
    if (m_value->text().isEmpty()) {
        ShowWarning(QStringLiteral("请填写查询信息"));
        return false;
    }
    return true;
}

void TFrmCxLocateDlg::FindFirst()
{
    if (!ready())
        return;
    // The first record in the search direction.
    search(m_down ? 0 : recordCount() - 1);
}

void TFrmCxLocateDlg::FindNext()
{
    if (!ready())
        return;
    search(m_nextStart);
}

void TFrmCxLocateDlg::search(int Start)
{
    const QString text = m_value->text();
    const int found = m_matchType == MtLocal ? findContaining(Start, text)
                                             : findByText(Start, text, m_matchType == MtHead);
    focusRecord(found);
    const int focused = focusedRecord();
    // The next start follows from the row that is focused now, hit or not. With 10 records, a
    // downward hit at 9 gives 10, which is turned into 0. An upward hit at 0 gives -1, which
    // stays: the finders then stop, or begin at 9 when the search is cyclic.
    m_nextStart = m_down ? focused + 1 : focused - 1;
    if (m_nextStart >= recordCount())
        m_nextStart = 0;
}

// Compares the displayed text without regard to case, as a prefix when Partial is set and as a
// whole otherwise. Returns the matching row or -1.
int TFrmCxLocateDlg::findByText(int Start, const QString &Text, bool Partial) const
{
    const int n = recordCount();
    if (n == 0)
        return -1;
    const QAbstractItemModel *model = m_view->model();
    const int step = m_down ? 1 : -1;
    int r = Start;
    if (r < 0 || r >= n) {
        if (!SearchCyc())
            return -1;
        r = m_down ? 0 : n - 1;
    }
    // Counting the examined rows ends a cyclic search after one full round. With 5 records, going
    // down from 3, it visits 3, 4, 0, 1, 2 and then returns -1.
    for (int examined = 0; examined < n; ++examined) {
        const QString cell = model->index(r, m_column).data(Qt::DisplayRole).toString();
        if (Partial ? cell.startsWith(Text, Qt::CaseInsensitive) : cell.compare(Text, Qt::CaseInsensitive) == 0)
            return r;
        r += step;
        if (r < 0 || r >= n) {
            if (!SearchCyc())
                return -1;
            r = m_down ? 0 : n - 1;
        }
    }
    return -1;
}

// Looks for Text anywhere in the cell and, unlike findByText, distinguishes upper and lower case.
// A miss returns a row rather than -1, unless the table is empty.
int TFrmCxLocateDlg::findContaining(int Start, const QString &Text) const
{
    const int n = recordCount();
    if (n == 0)
        return -1;
    const QAbstractItemModel *model = m_view->model();
    const int step = m_down ? 1 : -1;
    const auto previous = [&] {
        // The row one step before Start is the answer to a miss: going down from 5 it is 4,
        // normally the row already focused, so the focus stays. A row outside the table becomes 0.
        const int p = Start - step;
        return p >= 0 && p < n ? p : 0;
    };
    int r = Start;
    if (r < 0 || r >= n) {
        if (!SearchCyc())
            return previous();
        r = m_down ? 0 : n - 1;
    }
    for (int examined = 0; examined < n; ++examined) {
        const QModelIndex cell = model->index(r, m_column);
        // Null and empty cells are passed over.
        const QString value = cell.data(Qt::DisplayRole).toString();
        if (!value.isEmpty() && cell.data(Qt::EditRole).isValid() && value.contains(Text, Qt::CaseSensitive))
            return r;
        r += step;
        if (r < 0 || r >= n) {
            if (!SearchCyc())
                break;
            r = m_down ? 0 : n - 1;
        }
    }
    return previous();
}

} // namespace quendix
