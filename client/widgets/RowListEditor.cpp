/*
 * Runs a grid whose rows are edited in place over a client dataset. The delegate opens and fills
 * the cell editors, while the widget moves the cursor and posts, cancels or reorders rows. Grid
 * and dataset each have a current row; they are kept equal in both directions, with m_moving
 * stopping one move from setting off another. The grid counts rows from 0, RecNo from 1. Leaving a
 * row in edit posts it, and a refusal keeps the user on it.
 */
#include "client/widgets/RowListEditor.h"

#include "client/widgets/CellEditors.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/RowApply.h"
#include "foundation/DataSetModel.h"
#include "foundation/Exception.h"

#include <QEvent>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLayout>
#include <QTableView>
#include <QToolButton>

namespace quendix {

RowListKey RowListKeyOf(const QKeyEvent &Key)
{
    const Qt::KeyboardModifiers mods = Key.modifiers();
    switch (Key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return mods.testFlag(Qt::ControlModifier) ? RowListKey::Pick : RowListKey::None;
    // Insert counts only without any modifier, so Shift+Insert gives None. Pick and Delete merely
    // need Ctrl among the modifiers held, and Escape works with any.
    case Qt::Key_Insert: return mods == Qt::NoModifier ? RowListKey::Add : RowListKey::None;
    case Qt::Key_Delete: return mods.testFlag(Qt::ControlModifier) ? RowListKey::Delete : RowListKey::None;
    case Qt::Key_Escape: return RowListKey::Cancel;
    default: return RowListKey::None;
    }
}

bool RowCellDelegate::hasOpenEditor() const
{
    // A closed editor is hidden until it goes.
    const QWidget *w = m_open.data();
    return w && w->isVisible();
}

void RowCellDelegate::commitOpen()
{
    if (QWidget *w = m_open.data(); w && w->isVisible()) {
        // Cleared before the signals, so a handler that comes back here finds no open editor.
        // commitData goes first because the view answers it by reading the editor, which
        // closeEditor then releases.
        m_open.clear();
        Q_EMIT commitData(w);
        Q_EMIT closeEditor(w, QAbstractItemDelegate::NoHint);
    }
}

void RowCellDelegate::destroyEditor(QWidget *Editor, const QModelIndex &Index) const
{
    // Another editor may have been opened before this one is destroyed; the pointer to the newer
    // one must survive.
    if (m_open == Editor)
        m_open.clear();
    QStyledItemDelegate::destroyEditor(Editor, Index);
}

QWidget *RowCellDelegate::track(QWidget *Editor) const
{
    m_open = Editor;
    return Editor;
}

RowListDelegate::RowListDelegate(RowListEditor &Editor)
    : RowCellDelegate(&Editor)
    , m_editor(Editor)
{
}

bool RowListDelegate::editorEvent(QEvent *Event, QAbstractItemModel *Model, const QStyleOptionViewItem &Option,
                                  const QModelIndex &Index)
{
    // True tells the view that the event is used up, so a double click taken by pickCell opens no
    // cell editor.
    if (Event->type() == QEvent::MouseButtonDblClick && Index.isValid() && m_editor.pickCell(Index))
        return true;
    return RowCellDelegate::editorEvent(Event, Model, Option, Index);
}

QWidget *RowListDelegate::createEditor(QWidget *Parent, const QStyleOptionViewItem &, const QModelIndex &Index) const
{
    const std::optional<RowListCell> cell =
        Index.isValid() ? m_editor.typedCell(m_editor.FieldOfColumn(Index.column())) : std::nullopt;
    // The cell is tested first because BeginRowEdit has effects: it may post another row and move
    // the cursor. A cell that takes no typing leaves the rows alone.
    if (!cell || !m_editor.BeginRowEdit(Index.row()))
        return nullptr;
    return track(CreateCellEditor(Parent, cell->keys, cell->pickList));
}

void RowListDelegate::setEditorData(QWidget *Editor, const QModelIndex &Index) const
{
    const QString field = Index.isValid() ? m_editor.FieldOfColumn(Index.column()) : QString();
    // The text comes from the dataset's current row, not from Index. The two agree because
    // createEditor has already moved the cursor through BeginRowEdit.
    if (!field.isEmpty())
        SetCellEditorText(Editor, m_editor.DataSet().FieldByName(field).AsString());
}

void RowListDelegate::setModelData(QWidget *Editor, QAbstractItemModel *, const QModelIndex &Index) const
{
    const QString field = Index.isValid() ? m_editor.FieldOfColumn(Index.column()) : QString();
    // An editor that commits after its row was posted or cancelled has no row to write to, and its
    // text is dropped.
    if (field.isEmpty() || !m_editor.IsEditing())
        return;
    const std::optional<QString> value = CellEditorText(Editor);
    if (!value)
        return;
    // The call comes from Qt's view, and exceptions must not travel through Qt's event handling,
    // so a refused value is shown here.
    try {
        m_editor.DataSet().FieldByName(field).SetAsString(*value);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

RowListEditor::RowListEditor(QTableView *Grid, QStringList KeyFields, QWidget *parent)
    : QWidget(parent)
    , m_grid(Grid)
    , m_keyFields(std::move(KeyFields))
{
    m_grid->setParent(this);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing into a cell puts its row into edit, as the buttons do.
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    m_delegate = new RowListDelegate(*this);
    m_grid->setItemDelegate(m_delegate);
}

RowListEditor::~RowListEditor()
{
    // The models watch the dataset: they go before it does.
    m_grid->setModel(nullptr);
    // The proxy goes before the model it reads. Left to Qt, m_source, a child of this widget,
    // would be deleted only by the base class destructor, after this class's own members.
    delete m_model;
    delete m_source;
}

QString RowListEditor::FieldOfColumn(int Column) const
{
    // Column and field numbers are separate counts, so the model translates. An empty name means
    // no field, and the delegate then does nothing.
    const int f = m_source ? m_source->fieldOfColumn(Column) : -1;
    return f < 0 ? QString() : m_dataSet.FieldDefs()[static_cast<size_t>(f)].name;
}

void RowListEditor::Open(const QString &Sql)
{
    m_sql = Sql;
    Reload();
}

bool RowListEditor::IsEditing() const
{
    const ClientDataSet::State s = m_dataSet.state();
    return m_dataSet.Active() && (s == ClientDataSet::State::Edit || s == ClientDataSet::State::Insert);
}

bool RowListEditor::HasPending() const
{
    // Two stages count as pending: a row still in edit, and one posted to the dataset but not
    // stored by the server.
    return IsEditing() || (m_dataSet.Active() && m_dataSet.ChangeCount() > 0);
}

void RowListEditor::attachModel(QIdentityProxyModel *Proxy)
{
    m_source = new DataSetModel(m_dataSet, this);
    m_model = Proxy;
    m_model->setSourceModel(m_source);
    m_grid->setModel(m_model);
    // setModel gives the grid a new selection model, so this connection has to be made after it.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &Current) {
                if (m_moving || !Current.isValid() || !m_dataSet.Active())
                    return;
                const int row = Current.row() + 1;
                if (row == m_dataSet.RecNo())
                    return;
                // Leaving a row being edited posts it; a refusal keeps it current.
                if (!leaveRow()) {
                    // setCurrentIndex fires this same handler again. Without the flag, going back
                    // to the refused row would start another move.
                    m_moving = true;
                    m_grid->setCurrentIndex(m_model->index(m_dataSet.RecNo() - 1, Current.column()));
                    m_moving = false;
                    return;
                }
                // The row number dates from before leaveRow, so it is checked against the record
                // count as it stands after the post.
                if (row <= m_dataSet.RecordCount())
                    m_dataSet.SetRecNo(row);
            });
}

void RowListEditor::setColumnWidths(const std::function<int(const QString &)> &Width)
{
    // A negative width leaves the column as it is. m_model must be attached before this is called.
    for (int col = 0; col < m_model->columnCount(); ++col)
        if (const int w = Width(FieldOfColumn(col)); w >= 0)
            m_grid->setColumnWidth(col, w);
}

void RowListEditor::followDataSetRow()
{
    if (!m_model || !m_dataSet.Active() || m_dataSet.IsEmpty() || m_moving)
        return;
    const int row = m_dataSet.RecNo() - 1;
    if (m_grid->currentIndex().row() != row) {
        m_moving = true;
        // The user's column is kept. Without a current cell the column is -1, which becomes 0.
        m_grid->setCurrentIndex(m_model->index(row, std::max(0, m_grid->currentIndex().column())));
        m_moving = false;
    }
}

void RowListEditor::rememberKey()
{
    m_rememberedKey.clear();
    for (const QString &k : m_keyFields)
        m_rememberedKey << m_dataSet.FieldByName(k).AsString();
}

bool RowListEditor::leaveRow()
{
    // With no row in edit, leaving is free. Otherwise PostRow decides, and its false makes the
    // caller stay.
    return !IsEditing() || PostRow();
}

bool RowListEditor::BeginRowEdit(int Row)
{
    if (!m_dataSet.Active() || Row < 0 || Row >= m_dataSet.RecordCount())
        return false;
    // With RecNo at 3, Row 2 is already current and its edit simply goes on. Row 4 first posts the
    // row being left, then sets RecNo to 5.
    if (Row != m_dataSet.RecNo() - 1) {
        if (!leaveRow())
            return false;
        m_dataSet.SetRecNo(Row + 1);
    }
    return EditCurrent();
}

bool RowListEditor::appendPendingRow(const std::function<void()> &Fill)
{
    try {
        m_dataSet.Append();
        // No remembered key marks the row as new.
        m_rememberedKey.clear();
        if (Fill)
            Fill();
        // Posting and reopening at once makes the filled row a pending change before the user
        // types. Cancel then ends only the edit; removing the row takes CancelUpdates, as in
        // dropUnsentRow.
        m_dataSet.Post();
        m_dataSet.Edit();
    } catch (const Exception &e) {
        if (IsEditing())
            m_dataSet.Cancel();
        ShowApplicationException(e);
        return false;
    }
    updateState();
    m_grid->setFocus();
    return true;
}

bool RowListEditor::dropUnsentRow()
{
    // The cell editor is closed while its row is still in edit, so it cannot outlive the row it
    // writes to.
    m_delegate->commitOpen();
    if (IsEditing())
        m_dataSet.Cancel();
    if (m_dataSet.ChangeCount() == 0)
        return false;
    m_dataSet.CancelUpdates();
    updateState();
    return true;
}

bool RowListEditor::deleteCurrentRow()
{
    try {
        // The deletion is only a pending change in the dataset; sending it is left to the caller.
        m_dataSet.Delete();
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
    return true;
}

void RowListEditor::CancelRow()
{
    m_delegate->commitOpen();
    CancelRowChanges(m_dataSet);
    updateState();
}

void RowListEditor::setUpFields(const std::function<std::optional<RowListFieldLook>(const QString &)> &Look)
{
    for (int f = 0; f < m_dataSet.FieldCount(); ++f) {
        Field &field = m_dataSet.Fields(f);
        const std::optional<RowListFieldLook> look = Look(field.FieldName());
        // A field for which Look returns nothing is hidden and keeps its title and format.
        field.SetVisible(look.has_value());
        if (!look)
            continue;
        field.SetDisplayLabel(look->title);
        field.SetReadOnly(look->readOnly);
        if (!look->displayFormat.isEmpty())
            field.SetDisplayFormat(look->displayFormat);
    }
    // The grid takes the new titles and hidden fields with a reset.
    m_dataSet.DisableControls();
    m_dataSet.EnableControls();
}

QToolButton *RowListEditor::addToolButton(QWidget *Bar, const QString &Caption, const QString &Name)
{
    auto *b = new QToolButton(Bar);
    b->setObjectName(Name);
    b->setText(Caption);
    // A click leaves the focus in the grid, so it does not close an open cell editor by itself.
    // Bar needs its layout before this is called.
    b->setFocusPolicy(Qt::NoFocus);
    Bar->layout()->addWidget(b);
    return b;
}

void RowListEditor::WriteField(const QString &FieldName, const Variant &Value)
{
    Field &field = m_dataSet.FieldByName(FieldName);
    // Lets code fill a field the user may not type into. The old flag is put back on both paths,
    // and the error goes on to the caller.
    const bool readOnly = field.Def().readOnly;
    field.SetReadOnly(false);
    try {
        field.SetAsVariant(Value);
    } catch (const Exception &) {
        field.SetReadOnly(readOnly);
        throw;
    }
    field.SetReadOnly(readOnly);
}

bool RowListEditor::moveRow(const QString &FieldName, int Direction, const std::function<void()> &Send)
{
    if (!m_dataSet.Active() || m_dataSet.IsEmpty() || !PostRow())
        return false;
    // Read after PostRow, so that it names the current row as it stands once the post is done.
    // Moving up from record 1 gives 0 and is refused below.
    const int r = m_dataSet.RecNo();
    const int neighbour = r + Direction;
    if (neighbour < 1 || neighbour > m_dataSet.RecordCount())
        return false;
    Field &order = m_dataSet.FieldByName(FieldName);
    try {
        // The field reads whichever row is current. With places 20 and 30 in records 2 and 3 and
        // Direction 1, a is 20 and b is 30; record 3 gets 20, then record 2 gets 30. This relies
        // on Post leaving the records where they are.
        const Variant a = order.AsVariant();
        m_dataSet.SetRecNo(neighbour);
        const Variant b = order.AsVariant();
        m_dataSet.Edit();
        order.SetAsVariant(a);
        m_dataSet.Post();
        m_dataSet.SetRecNo(r);
        m_dataSet.Edit();
        order.SetAsVariant(b);
        m_dataSet.Post();
        // Both rows in one request: the list is never left with two rows
        // of one place.
        Send();
    } catch (const Exception &e) {
        // Cancel ends an edit cut short, and CancelUpdates takes back whatever was already posted,
        // so a failed swap never stays half done.
        if (IsEditing())
            m_dataSet.Cancel();
        m_dataSet.CancelUpdates();
        ShowApplicationException(e);
        return false;
    }
    // After the fresh load the moved row is expected at the neighbour's position, so the cursor
    // follows it there.
    Reload();
    if (neighbour <= m_dataSet.RecordCount())
        m_dataSet.SetRecNo(neighbour);
    return true;
}

bool RowListEditor::handleGridKey(const QKeyEvent &Key)
{
    // The result tells whether the key was used. Escape with nothing pending gives false, leaving
    // it to the caller, as do Add and Delete, which are not handled here.
    switch (RowListKeyOf(Key)) {
    case RowListKey::Pick: pickCell(m_grid->currentIndex()); return true;
    case RowListKey::Cancel:
        if (!HasPending())
            return false;
        CancelRow();
        return true;
    default: return false;
    }
}

} // namespace quendix
