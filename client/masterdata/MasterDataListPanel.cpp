/*
 * Joins a toolbar, a grid, an edit panel and two status labels over one dataset, and carries a row
 * from typing to the server. A load runs OPEN_DATASET and then loaded(), which attaches the grid
 * once, orders its columns and refreshes the bindings. A row enters edit through AddRow() or
 * EditCurrent(); PostRow() takes over the typed text, posts the row and sends it through apply().
 * The shared state is the dataset's own: its notices, RowChanged excepted, lead to updateState(),
 * which sets buttons, panel, labels and grid row from it. SetTable() has to come before Open() or
 * Reload(), which use the stored statement.
 */
#include "client/masterdata/MasterDataListPanel.h"

#include "client/core/DataSetRequests.h"
#include "client/masterdata/InPlaceCells.h"
#include "client/shell/DocumentRoutines.h"
#include "client/widgets/FieldBinder.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/RowApply.h"
#include "foundation/DataSetModel.h"
#include "foundation/Exception.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScopeGuard>
#include <QShortcut>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace quendix {

namespace {

// Insert counts as editing too, so a new row not yet posted is held to the same rules as a changed
// one.
bool editingState(const ClientDataSet &ds)
{
    return ds.state() == ClientDataSet::State::Edit || ds.state() == ClientDataSet::State::Insert;
}

} // namespace

MasterDataListPanel::MasterDataListPanel(QWidget *parent)
    : QWidget(parent)
    , m_toolbar(new QWidget(this))
    , m_grid(new QTableView(this))
    , m_editPanel(new QWidget(this))
    , m_binder(new FieldBinder(m_dataSet, this))
    , m_rowsLabel(new QLabel(this))
    , m_posLabel(new QLabel(this))
{
    m_toolbar->setObjectName(QStringLiteral("ToolPanel"));
    m_grid->setObjectName(QStringLiteral("QOV_DBGRID1"));
    m_editPanel->setObjectName(QStringLiteral("EditPanel"));
    m_rowsLabel->setObjectName(QStringLiteral("StatusRows"));
    m_posLabel->setObjectName(QStringLiteral("StatusPosition"));

    // addButton() puts its button into this layout, so the layout has to exist before the first
    // call.
    auto *tools = new QHBoxLayout(m_toolbar);
    tools->setContentsMargins(2, 2, 2, 2);
    // Tag 1: usable while browsing, Tag 2: while editing.
    addButton(Query, QStringLiteral("查询"), QStringLiteral("btQuery"), 1, {});
    addButton(Add, QStringLiteral("增加"), QStringLiteral("btAdd"), 1, QKeySequence(Qt::CTRL | Qt::Key_A));
    addButton(EditRow, QStringLiteral("编辑"), QStringLiteral("btEdit"), 1, QKeySequence(Qt::CTRL | Qt::Key_E));
    addButton(DeleteRow, QStringLiteral("删除"), QStringLiteral("btDelete"), 1, QKeySequence(Qt::CTRL | Qt::Key_D));
    addButton(Save, QStringLiteral("保存"), QStringLiteral("btSave"), 2, QKeySequence(Qt::CTRL | Qt::Key_S));
    addButton(CancelEdit, QStringLiteral("取消"), QStringLiteral("btCancel"), 2, QKeySequence(Qt::CTRL | Qt::Key_T));
    addButton(First, QStringLiteral("到顶"), QStringLiteral("btFirst"), 1, QKeySequence(Qt::CTRL | Qt::Key_Home));
    addButton(Prior, QStringLiteral("上一条"), QStringLiteral("btPrior"), 1, QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    addButton(Next, QStringLiteral("下一条"), QStringLiteral("btNext"), 1, QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    addButton(Last, QStringLiteral("到底"), QStringLiteral("btLast"), 1, QKeySequence(Qt::CTRL | Qt::Key_End));
    addButton(Print, QStringLiteral("打印"), QStringLiteral("btPrint"), 1, {});
    addButton(Exit, QStringLiteral("退出"), QStringLiteral("btExit"), 1, QKeySequence(Qt::CTRL | Qt::Key_X));
    tools->addStretch();
    // F5 adds as well as Ctrl+A.
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // The shortcut belongs to the panel and not to the button, so a disabled button does not stop
    // it; the test here does.
    connect(f5, &QShortcut::activated, this, [this] {
        if (m_buttons[Add]->isEnabled())
            AddRow();
    });

    connect(m_buttons[Query], &QToolButton::clicked, this, [this] {
        try {
            // The place is kept by number, not by key: a list left on row 7 that comes back with 5
            // rows lands on row 5. Reload() lets exceptions through, so they are shown here.
            Reload(m_dataSet.RecNo());
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
    connect(m_buttons[Add], &QToolButton::clicked, this, [this] { AddRow(); });
    connect(m_buttons[EditRow], &QToolButton::clicked, this, [this] { EditCurrent(); });
    connect(m_buttons[DeleteRow], &QToolButton::clicked, this, [this] { DeleteCurrent(); });
    connect(m_buttons[Save], &QToolButton::clicked, this, [this] { PostRow(); });
    connect(m_buttons[CancelEdit], &QToolButton::clicked, this, [this] { CancelRow(); });
    connect(m_buttons[First], &QToolButton::clicked, this, [this] {
        if (m_dataSet.Active())
            m_dataSet.First();
    });
    connect(m_buttons[Prior], &QToolButton::clicked, this, [this] {
        if (m_dataSet.Active())
            m_dataSet.Prior();
    });
    connect(m_buttons[Next], &QToolButton::clicked, this, [this] {
        if (m_dataSet.Active())
            m_dataSet.Next();
    });
    connect(m_buttons[Last], &QToolButton::clicked, this, [this] {
        if (m_dataSet.Active())
            m_dataSet.Last();
    });
    connect(m_buttons[Print], &QToolButton::clicked, this, &MasterDataListPanel::printRequested);
    connect(m_buttons[Exit], &QToolButton::clicked, this, &MasterDataListPanel::exitRequested);

    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // No cell opens an editor until EditInPlace() sets other triggers; up to then rows are typed
    // in the edit panel.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto *status = new QHBoxLayout;
    status->addWidget(m_rowsLabel);
    status->addWidget(m_posLabel);
    status->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toolbar);
    auto *body = new QHBoxLayout;
    body->addWidget(m_grid, 1);
    body->addWidget(m_editPanel);
    layout->addLayout(body, 1);
    layout->addLayout(status);

    // The number returned is kept because the destructor needs it to end the notices.
    m_observer = m_dataSet.AddObserver([this](ClientDataSet::Notice n, int) {
        if (n == ClientDataSet::Notice::RowChanged)
            return;
        updateState();
    });
    // No notice has come yet, so the state for a closed dataset is set by hand.
    updateState();
}

// m_dataSet is a member and is destroyed before QWidget deletes its children. Left to their
// parent, the model and the binder would outlive the dataset they refer to, so both are deleted
// here.
MasterDataListPanel::~MasterDataListPanel()
{
    // Taken off first, so that nothing done below can call updateState() on a panel being torn
    // down.
    m_dataSet.RemoveObserver(m_observer);
    // The model and the bindings watch the dataset: they go before it does.
    m_grid->setModel(nullptr);
    // Still null when no load or AttachGrid() took place; deleting null does nothing.
    delete m_model;
    delete m_binder;
}

// Files the button under its enum value in m_buttons, where updateState(), ToolButton() and the
// constructor's connections find it. The Tag property is what updateState() reads while the
// dataset is closed.
QToolButton *MasterDataListPanel::addButton(Button B, const QString &Caption, const QString &Name, int Tag,
                                            const QKeySequence &Key)
{
    auto *b = new QToolButton(m_toolbar);
    b->setObjectName(Name);
    b->setText(Caption);
    b->setProperty("Tag", Tag);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFocusPolicy(Qt::NoFocus);
    if (!Key.isEmpty())
        b->setShortcut(Key);
    SetButtonGlyph(b, static_cast<int>(B));
    m_toolbar->layout()->addWidget(b);
    m_buttons[static_cast<int>(B)] = b;
    return b;
}

// Only stores the two values; nothing is loaded until Open() or Reload(). apply() sends changes to
// m_table unless ApplyChanges is set.
void MasterDataListPanel::SetTable(const QString &Table, const QString &Sql)
{
    m_table = Table;
    m_sql = Sql;
}

void MasterDataListPanel::Open()
{
    Open(-1);
}

// Exceptions from the request pass to the caller, and loaded() is then not reached. Unlike
// Reload(), this starts again at the first row.
void MasterDataListPanel::Open(int PageIndex)
{
    OPEN_DATASET(m_dataSet, m_sql, PageIndex);
    m_dataSet.First();
    loaded();
}

bool MasterDataListPanel::NextPage()
{
    if (!m_dataSet.Active() || IsEditing())
        return false;
    // Taken before the request so that the reader stays in place: on row 40 of 100, a list grown
    // to 200 rows gives clamp(40, 1, 200), which is 40.
    const int recNo = m_dataSet.RecNo();
    const bool more = OPEN_NEXTPAGE(m_dataSet);
    // std::clamp needs a lower bound no greater than the upper one. An empty list would ask for
    // clamp(n, 1, 0), so it is left out.
    if (more && !m_dataSet.IsEmpty())
        m_dataSet.SetRecNo(std::clamp(recNo, 1, m_dataSet.RecordCount()));
    // Runs whether or not a page came, so AfterOpen is called again in both cases and has to bear
    // being repeated.
    loaded();
    return more;
}

// Asks for the whole list (-1), even if it was opened page by page. RecNo counts from 1: in a list
// of 6 rows, 9 becomes 6 and 0 becomes 1.
void MasterDataListPanel::Reload(int RecNo)
{
    OPEN_DATASET(m_dataSet, m_sql, -1);
    if (!m_dataSet.IsEmpty())
        m_dataSet.SetRecNo(std::clamp(RecNo, 1, m_dataSet.RecordCount()));
    loaded();
}

// The common end of Open(), NextPage() and Reload(). AfterOpen goes first because it may change
// titles and hidden fields; the columns can be arranged only once the model exists, and
// updateState() comes last to show the result.
void MasterDataListPanel::loaded()
{
    if (AfterOpen) {
        AfterOpen(m_dataSet);
        // The grid takes the new titles and hidden fields with a reset.
        m_dataSet.DisableControls();
        m_dataSet.EnableControls();
    }
    if (!m_model)
        AttachGrid();
    arrangeColumns();
    m_binder->refresh();
    updateState();
}

// Turns the grid from whole-row selection without editors into cell selection with editors opened
// by double click, the edit key or typing. It may be called before or after the first load:
// arrangeColumns() waits until both the cells and the model exist and is called from loaded() as
// well.
InPlaceCells &MasterDataListPanel::EditInPlace(std::vector<InPlaceColumn> Columns)
{
    m_cells = new InPlaceCells(*this, std::move(Columns));
    m_grid->setItemDelegate(m_cells);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_grid->horizontalHeader()->setSectionsClickable(true);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Section) {
        // Sorting is left out while a row is in edit, so the row being typed keeps its place.
        if (!m_cells->Sortable() || !m_model || !m_dataSet.Active() || IsEditing())
            return;
        // The header reports a model column, which has to be turned into a field index before
        // FieldDefs() is read; a negative answer means no field and sorts nothing.
        const int f = m_model->fieldOfColumn(Section);
        if (f >= 0)
            m_dataSet.SetIndexFieldNames(m_dataSet.FieldDefs()[static_cast<size_t>(f)].name);
    });
    arrangeColumns();
    updateState();
    return *m_cells;
}

// Called by AddRow() for grids edited in place, after OnNewRecord has filled the row. It ends with
// the posted row back in Edit, or with a row in Insert when Post() threw or the new row did not
// stay current. In the last case OnNewRecord runs a second time, so the hook has to bear two calls
// for one AddRow().
void MasterDataListPanel::showNewRowInGrid()
{
    // The grid shows only rows the dataset holds: the new row goes in
    // pending (the server gets it at 保存) and is typed there in edit.
    // Meanwhile the grid's row does not move the dataset's.
    m_placingNewRow = true;
    // Clears the flag on each way out, the early returns and an exception from the hook included.
    // Left set, it would stop the grid's row from moving the dataset.
    const auto done = qScopeGuard([this] { m_placingNewRow = false; });
    try {
        m_dataSet.Post();
    } catch (const Exception &) {
        // A value the new row must have first: it stays in insert and is
        // typed in the edit panel.
        return;
    }
    if (m_dataSet.CurrentUpdateStatus() == ClientDataSet::UpdateStatus::Inserted) {
        m_dataSet.Edit();
        return;
    }
    // A filter hid the row: it is dropped and made again in insert.
    m_dataSet.CancelUpdates();
    m_dataSet.Append();
    if (OnNewRecord)
        OnNewRecord(m_dataSet);
}

// Moves the named columns to the front in the order given; the others follow behind them. A name
// that matches no shown field is passed over and uses up no place.
void MasterDataListPanel::arrangeColumns()
{
    if (!m_cells || !m_model)
        return;
    QHeaderView *header = m_grid->horizontalHeader();
    int place = 0;
    for (const InPlaceColumn &c : m_cells->Columns()) {
        for (int column = 0; column < m_model->columnCount(); ++column) {
            const int f = m_model->fieldOfColumn(column);
            if (f < 0 || m_dataSet.FieldDefs()[static_cast<size_t>(f)].name.compare(c.field, Qt::CaseInsensitive) != 0)
                continue;
            // moveSection() takes visual positions, and earlier moves shift them, so visualIndex()
            // is asked anew each time. With columns A, B, C and the order C, A: C moves from 2 to
            // 0, which gives C, A, B; A now stands at 1 and stays there.
            header->moveSection(header->visualIndex(column), place++);
            if (c.width > 0)
                m_grid->setColumnWidth(column, c.width);
            break;
        }
    }
}

// Works once and returns at once on later calls, so the row signal is never connected twice.
// setModel() gives the view a new selection model, so the connection has to be made after it.
void MasterDataListPanel::AttachGrid()
{
    if (m_model)
        return;
    m_model = new DataSetModel(m_dataSet, this);
    m_grid->setModel(m_model);
    SetGridDataSet(m_grid, &m_dataSet);
    // The grid's current row is the dataset's, both ways.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (!current.isValid() || !m_dataSet.Active() || m_placingNewRow)
                    return;
                if (editingState(m_dataSet)) {
                    // A row being typed in keeps the grid on it; a new one
                    // not in the list yet keeps it on no row.
                    if (current.row() != m_dataSet.RecNo() - 1) {
                        // Setting this index calls the handler again; it then finds both rows
                        // equal and ends.
                        const QModelIndex typed = m_model->index(m_dataSet.RecNo() - 1, current.column());
                        if (typed.isValid())
                            m_grid->setCurrentIndex(typed);
                        else
                            m_grid->selectionModel()->clear();
                    }
                    return;
                }
                // Model rows count from 0 and RecNo from 1, so grid row 4 is record 5. The
                // comparison ends the circle with updateState(), which moves the grid to the
                // dataset's row in turn.
                if (m_dataSet.RecNo() != current.row() + 1)
                    m_dataSet.SetRecNo(current.row() + 1);
            });
    updateState();
}

// Answers null for a value without a button. find() is used because operator[] would add an empty
// entry, over which the loops in updateState() would then run.
QToolButton *MasterDataListPanel::ToolButton(Button B) const
{
    const auto it = m_buttons.find(static_cast<int>(B));
    return it == m_buttons.end() ? nullptr : it->second;
}

void MasterDataListPanel::SetButtonVisible(Button B, bool Visible)
{
    if (QToolButton *b = ToolButton(B)) {
        b->setVisible(Visible);
        // A hidden button keeps no shortcut of its own.
        b->setEnabled(Visible && b->isEnabled());
    }
    // Recomputes the toolbar, so a button shown again follows the dataset's state and a hidden one
    // stays disabled.
    updateState();
}

bool MasterDataListPanel::IsEditing() const
{
    return m_dataSet.Active() && editingState(m_dataSet);
}

// The order counts: the general state is set first, and the steps after it only turn buttons off.
// An enabling step placed later would undo them.
void MasterDataListPanel::updateState()
{
    const bool editing = IsEditing();
    if (m_dataSet.Active())
        SetEditPanelState(m_toolbar, m_dataSet);
    else
        for (auto &[index, b] : m_buttons)
            b->setEnabled(b->property("Tag").toInt() == 1);
    const bool hasRows = m_dataSet.Active() && !m_dataSet.IsEmpty();
    for (const Button b : {EditRow, DeleteRow, First, Prior, Next, Last})
        if (!hasRows)
            m_buttons[b]->setEnabled(false);
    // Adding needs an open dataset. Query has Tag 1 and stays enabled while it is closed, since it
    // is the way to load one.
    if (!m_dataSet.Active())
        m_buttons[Add]->setEnabled(false);
    // isHidden() asks about the button itself. isVisible() would also be false for each button
    // while the window is not yet shown, and would disable the whole toolbar.
    for (auto &[index, b] : m_buttons)
        if (b->isHidden())
            b->setEnabled(false);
    SetPanelEnabled(m_editPanel, editing,
                    editing ? palette().color(QPalette::Base) : palette().color(QPalette::Window));
    // The list stays in sight while a row is typed: the grid keeps to the
    // row being typed (below) rather than going grey.
    m_grid->setEnabled(true);
    const int rows = m_dataSet.Active() ? m_dataSet.RecordCount() : 0;
    m_rowsLabel->setText(QStringLiteral("记录行数: %1").arg(rows));
    m_posLabel->setText(QStringLiteral("记录位置: %1").arg(m_dataSet.Active() ? m_dataSet.RecNo() : 0));
    // Outside editing the grid follows the dataset here: RecNo 3 makes model row 2 current. During
    // editing the handler in AttachGrid() holds the grid instead.
    if (m_model && hasRows && !editing) {
        const QModelIndex current = m_model->index(m_dataSet.RecNo() - 1, 0);
        if (m_grid->currentIndex().row() != current.row())
            m_grid->setCurrentIndex(current);
    }
    // Sent last, so a slot that looks at the buttons or labels finds them already set.
    Q_EMIT stateChanged();
}

// PostRow() calls this before its checks, so that BeforePostRow meets the values just typed and
// not the older ones.
void MasterDataListPanel::flushEdits()
{
    if (m_cells)
        m_cells->CloseOpen(true);
    // A toolbar button takes no focus, so the edit being typed in has not
    // finished yet: finish it before the row is posted.
    // Each write shows the row again in every control, so the texts typed
    // are taken first.
    std::vector<std::pair<QLineEdit *, QString>> typed;
    for (QLineEdit *e : m_editPanel->findChildren<QLineEdit *>())
        if (e->isModified())
            typed.emplace_back(e, e->text());
    // With two edits typed in, writing the first may put the old text back into the second; the
    // saved text is restored before the second sends its own signal.
    for (const auto &[e, text] : typed) {
        e->setText(text);
        // setText() clears the modified flag, so it is set again before the signal goes out.
        e->setModified(true);
        Q_EMIT e->editingFinished();
    }
}

bool MasterDataListPanel::AddRow()
{
    try {
        m_dataSet.CheckBrowseMode();
        // A refusal here comes before Append() and leaves no row to take back. One from
        // OnNewRecord comes after it, so the row is cancelled and the exception thrown on to the
        // outer handler, which shows it.
        if (BeforeInsertRow)
            BeforeInsertRow(m_dataSet);
        m_dataSet.Append();
        try {
            if (OnNewRecord)
                OnNewRecord(m_dataSet);
        } catch (const Exception &) {
            m_dataSet.Cancel();
            throw;
        }
        // Without in-place cells the row simply stays in Insert until PostRow() or CancelRow().
        if (m_cells)
            showNewRowInGrid();
        m_binder->refresh();
        if (m_cells && m_model) {
            // The new row is typed into the grid, from its first column.
            const QHeaderView *header = m_grid->horizontalHeader();
            // logicalIndex(0) finds the model column that stands first on screen, since
            // arrangeColumns() may have moved another field to the front.
            m_grid->setCurrentIndex(m_model->index(m_dataSet.RecNo() - 1, header->logicalIndex(0)));
            m_grid->setFocus();
        } else if (auto *first = m_editPanel->findChild<QLineEdit *>()) {
            first->setFocus();
        }
        return true;
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
}

// On a row already in edit this runs no hook, changes nothing and answers true.
bool MasterDataListPanel::EditCurrent()
{
    try {
        if (!IsEditing()) {
            if (BeforeEditRow)
                BeforeEditRow(m_dataSet);
            m_dataSet.Edit();
            try {
                if (OnBeginEdit)
                    OnBeginEdit(m_dataSet);
            } catch (const Exception &) {
                m_dataSet.Cancel();
                throw;
            }
        }
        return true;
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
}

// Answers true when there is nothing to post, so a caller may use it to save whatever is open
// before going on.
bool MasterDataListPanel::PostRow()
{
    if (!IsEditing())
        return true;
    flushEdits();
    const bool posted = PostCheckedRow(m_dataSet, [this] {
        if (BeforePostRow)
            BeforePostRow(m_dataSet);
    });
    // A row refused by the checks is never sent: apply() runs only after a successful post.
    return posted && apply(true);
}

void MasterDataListPanel::CancelRow()
{
    if (BeforeCancelRow) {
        try {
            BeforeCancelRow();
        } catch (const Exception &e) {
            // The cancel goes on: a log row that failed keeps nothing back.
            ShowApplicationException(e);
        }
    }
    // The cell editor is closed before the row's changes are dropped, so none stays open over
    // values that are gone.
    if (m_cells)
        m_cells->CloseOpen(false);
    CancelRowChanges(m_dataSet);
    m_binder->refresh();
    updateState();
}

bool MasterDataListPanel::DeleteCurrent()
{
    if (!m_dataSet.Active() || m_dataSet.IsEmpty() || IsEditing())
        return false;
    try {
        if (BeforeDeleteRow && !BeforeDeleteRow(m_dataSet))
            return false;
        // Takes the row out of the dataset; apply(false) then sends the deletion to the server.
        m_dataSet.Delete();
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
    return apply(false);
}

// The shared last step of PostRow() and DeleteCurrent(). Reedit is true for a post and false for a
// delete, where there is no row to type in again.
bool MasterDataListPanel::apply(bool Reedit)
{
    // Counted before sending, as the count may change with it. A post that altered nothing can
    // thus succeed without calling AfterApply.
    const bool hadChanges = m_dataSet.ChangeCount() != 0;
    const bool stored = ApplyRowChanges(m_dataSet, Reedit, [this] {
        if (ApplyChanges)
            ApplyChanges();
        else
            APPLY_UPDATES(m_table, {&m_dataSet});
    });
    if (!stored)
        m_binder->refresh();
    else if (hadChanges && AfterApply)
        AfterApply();
    if (hadChanges)
        updateState();
    return stored;
}

} // namespace quendix
