#include "client/widgets/RowListEditor.h"

#include "client/widgets/PromptService.h"
#include "foundation/DataSetModel.h"
#include "foundation/Exception.h"

#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTableView>

namespace quendix {

RowListKey RowListKeyOf(const QKeyEvent &Key)
{
    const Qt::KeyboardModifiers mods = Key.modifiers();
    switch (Key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return mods.testFlag(Qt::ControlModifier) ? RowListKey::Pick : RowListKey::None;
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
        m_open.clear();
        Q_EMIT commitData(w);
        Q_EMIT closeEditor(w, QAbstractItemDelegate::NoHint);
    }
}

void RowCellDelegate::destroyEditor(QWidget *Editor, const QModelIndex &Index) const
{
    if (m_open == Editor)
        m_open.clear();
    QStyledItemDelegate::destroyEditor(Editor, Index);
}

QWidget *RowCellDelegate::track(QWidget *Editor) const
{
    m_open = Editor;
    return Editor;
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
}

RowListEditor::~RowListEditor()
{
    // The models watch the dataset: they go before it does.
    m_grid->setModel(nullptr);
    delete m_model;
    delete m_source;
}

void RowListEditor::setDelegate(RowCellDelegate *Delegate)
{
    m_delegate = Delegate;
    m_grid->setItemDelegate(Delegate);
}

QString RowListEditor::FieldOfColumn(int Column) const
{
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
    return IsEditing() || (m_dataSet.Active() && m_dataSet.ChangeCount() > 0);
}

void RowListEditor::attachModel(QIdentityProxyModel *Proxy)
{
    m_source = new DataSetModel(m_dataSet, this);
    m_model = Proxy;
    m_model->setSourceModel(m_source);
    m_grid->setModel(m_model);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &Current) {
                if (m_moving || !Current.isValid() || !m_dataSet.Active())
                    return;
                const int row = Current.row() + 1;
                if (row == m_dataSet.RecNo())
                    return;
                // Leaving a row being edited posts it; a refusal keeps it current.
                if (!leaveRow()) {
                    m_moving = true;
                    m_grid->setCurrentIndex(m_model->index(m_dataSet.RecNo() - 1, Current.column()));
                    m_moving = false;
                    return;
                }
                if (row <= m_dataSet.RecordCount())
                    m_dataSet.SetRecNo(row);
            });
}

void RowListEditor::setColumnWidths(const std::function<int(const QString &)> &Width)
{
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
    return !IsEditing() || PostRow();
}

bool RowListEditor::BeginRowEdit(int Row)
{
    if (!m_dataSet.Active() || Row < 0 || Row >= m_dataSet.RecordCount())
        return false;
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
        m_dataSet.Post();
        m_dataSet.Edit();
    } catch (const Exception &e) {
        if (IsEditing())
            m_dataSet.Cancel();
        ShowApplicationException(e);
        return false;
    }
    return true;
}

void RowListEditor::WriteField(const QString &FieldName, const Variant &Value)
{
    Field &field = m_dataSet.FieldByName(FieldName);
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
    const int r = m_dataSet.RecNo();
    const int neighbour = r + Direction;
    if (neighbour < 1 || neighbour > m_dataSet.RecordCount())
        return false;
    Field &order = m_dataSet.FieldByName(FieldName);
    try {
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
        if (IsEditing())
            m_dataSet.Cancel();
        m_dataSet.CancelUpdates();
        ShowApplicationException(e);
        return false;
    }
    Reload();
    if (neighbour <= m_dataSet.RecordCount())
        m_dataSet.SetRecNo(neighbour);
    return true;
}

bool RowListEditor::handleGridKey(const QKeyEvent &Key)
{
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
