/*
 * Paints and edits grid cells directly on the panel's data set, so typed values bypass the model's
 * setData. The view's callbacks turn a model index into a field name, and from there into the
 * column's settings and key list. Opening a cell or ticking a check box goes through beginEdit,
 * which makes sure the panel is editing that very row. The value then travels through write into
 * the field, and the row stays unposted. m_open remembers the latest editor, so that CloseOpen can
 * end the typing from outside the view.
 */
#include "client/masterdata/InPlaceCells.h"

#include "client/masterdata/MasterDataListPanel.h"
#include "client/widgets/CellEditors.h"
#include "client/widgets/PromptService.h"
#include "foundation/DataSetModel.h"
#include "foundation/Exception.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>

namespace quendix {

InPlaceCells::InPlaceCells(MasterDataListPanel &Panel, std::vector<InPlaceColumn> Columns)
    : QStyledItemDelegate(&Panel)
    , m_panel(Panel)
    , m_columns(std::move(Columns))
{
}

InPlaceCells::~InPlaceCells() = default;

void InPlaceCells::SetKeys(const QString &Field, std::vector<std::pair<QString, QString>> Keys)
{
    // Names are stored in upper case and looked up the same way when painting and opening a cell,
    // so the caller's spelling of Field does not matter.
    m_keys[Field.toUpper()] = std::move(Keys);
}

void InPlaceCells::SetPickList(const QString &Field, const QStringList &Items)
{
    for (InPlaceColumn &c : m_columns)
        if (c.field.compare(Field, Qt::CaseInsensitive) == 0)
            c.pickList = Items;
}

void InPlaceCells::CloseOpen(bool Commit)
{
    // A closed editor is hidden until it goes.
    if (QWidget *w = m_open.data(); w && w->isVisible()) {
        // Cleared before the signals, so a handler that calls back in here finds no open editor
        // and does not close it twice. The commit must come before the close, because closing lets
        // the view discard the editor and its text.
        m_open.clear();
        if (Commit)
            Q_EMIT commitData(w);
        Q_EMIT closeEditor(w, QAbstractItemDelegate::NoHint);
    }
}

QString InPlaceCells::fieldOf(const QModelIndex &Index) const
{
    const auto *model = qobject_cast<const DataSetModel *>(Index.model());
    // An index of another model class gives an empty name, which the callers treat as a cell
    // without settings.
    if (!model)
        return QString();
    const int f = model->fieldOfColumn(Index.column());
    return f < 0 ? QString() : model->dataSet().FieldDefs()[static_cast<size_t>(f)].name;
}

const InPlaceColumn *InPlaceCells::column(const QModelIndex &Index) const
{
    const QString field = fieldOf(Index);
    if (field.isEmpty())
        return nullptr;
    for (const InPlaceColumn &c : m_columns)
        if (c.field.compare(field, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

bool InPlaceCells::beginEdit(const QModelIndex &Index) const
{
    ClientDataSet &ds = m_panel.DataSet();
    if (!Index.isValid() || !ds.Active() || ds.IsEmpty())
        return false;
    if (const InPlaceColumn *c = column(Index); c && c->readOnly)
        return false;
    // While a row is being edited, only its own cells may open. Record numbers count from 1 and
    // model rows from 0, so model row 4 is record 5.
    if (m_panel.IsEditing())
        return ds.RecNo() == Index.row() + 1;
    if (ds.RecNo() != Index.row() + 1)
        ds.SetRecNo(Index.row() + 1);
    return m_panel.EditCurrent() && m_panel.IsEditing();
}

void InPlaceCells::write(const QString &Field, const QString &Value) const
{
    // A commit that arrives when the panel is no longer editing is dropped, so it cannot change a
    // row outside an edit.
    if (!m_panel.IsEditing())
        return;
    try {
        m_panel.DataSet().FieldByName(Field).SetAsString(Value);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

QWidget *InPlaceCells::createEditor(QWidget *Parent, const QStyleOptionViewItem &, const QModelIndex &Index) const
{
    const InPlaceColumn *c = column(Index);
    // Check boxes are ticked by a click, not through an editor.
    if (c && !c->checkedKey.isEmpty())
        return nullptr;
    // Without an editor the view leaves the cell closed, which is how a read-only column or a
    // refused edit appears to the user.
    if (!beginEdit(Index))
        return nullptr;
    const auto keys = m_keys.find(fieldOf(Index).toUpper());
    m_open = CreateCellEditor(Parent, keys != m_keys.end() ? &keys->second : nullptr, c ? c->pickList : QStringList());
    return m_open;
}

void InPlaceCells::destroyEditor(QWidget *Editor, const QModelIndex &Index) const
{
    // An old editor may be destroyed after the next cell has opened; the comparison keeps the
    // newer pointer.
    if (m_open == Editor)
        m_open.clear();
    QStyledItemDelegate::destroyEditor(Editor, Index);
}

void InPlaceCells::setEditorData(QWidget *Editor, const QModelIndex &Index) const
{
    const QString field = fieldOf(Index);
    if (field.isEmpty() || !m_panel.DataSet().Active())
        return;
    // Reads the current record, not the row of Index; they agree because beginEdit made that row
    // current before the editor was created.
    SetCellEditorText(Editor, m_panel.DataSet().FieldByName(field).AsString());
}

void InPlaceCells::setModelData(QWidget *Editor, QAbstractItemModel *, const QModelIndex &Index) const
{
    const QString field = fieldOf(Index);
    if (field.isEmpty())
        return;
    // An editor that yields no value leaves the field as it was.
    if (const std::optional<QString> value = CellEditorText(Editor))
        write(field, *value);
}

bool InPlaceCells::editorEvent(QEvent *Event, QAbstractItemModel *Model, const QStyleOptionViewItem &Option,
                               const QModelIndex &Index)
{
    const InPlaceColumn *c = column(Index);
    if (c && !c->checkedKey.isEmpty()) {
        const bool click = Event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton;
        const bool space = Event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Space;
        if (click || space) {
            // With keys "1" and "0", a cell holding "1" becomes "0" and a cell holding anything
            // else becomes "1". The event counts as handled even when the edit is refused.
            if (beginEdit(Index)) {
                const QString field = fieldOf(Index);
                const bool ticked = m_panel.DataSet().FieldByName(field).AsString() == c->checkedKey;
                write(field, ticked ? c->uncheckedKey : c->checkedKey);
            }
            return true;
        }
        // Swallowed so that the view does not try to open an editor; the button releases do the
        // ticking.
        if (Event->type() == QEvent::MouseButtonDblClick)
            return true;
    }
    return QStyledItemDelegate::editorEvent(Event, Model, Option, Index);
}

void InPlaceCells::initStyleOption(QStyleOptionViewItem *Option, const QModelIndex &Index) const
{
    QStyledItemDelegate::initStyleOption(Option, Index);
    const InPlaceColumn *c = column(Index);
    const QString value = Index.data(Qt::EditRole).toString();
    if (c && !c->checkedKey.isEmpty()) {
        Option->features |= QStyleOptionViewItem::HasCheckIndicator;
        Option->checkState = value == c->checkedKey ? Qt::Checked : Qt::Unchecked;
        Option->text.clear();
    }
    if (const auto keys = m_keys.find(fieldOf(Index).toUpper()); keys != m_keys.end()) {
        // Emptied before the search, so a value missing from the key list shows as blank instead
        // of as its raw key.
        Option->text.clear();
        for (const auto &[key, text] : keys->second)
            if (key == value) {
                Option->text = text;
                break;
            }
    }
    if (c && c->background.isValid())
        Option->backgroundBrush = QBrush(c->background);
}

bool InPlaceCells::helpEvent(QHelpEvent *Event, QAbstractItemView *View, const QStyleOptionViewItem &Option,
                             const QModelIndex &Index)
{
    if (Event && Event->type() == QEvent::ToolTip)
        if (const InPlaceColumn *c = column(Index); c && !c->hint.isEmpty()) {
            QToolTip::showText(Event->globalPos(), c->hint, View);
            return true;
        }
    return QStyledItemDelegate::helpEvent(Event, View, Option, Index);
}

bool InPlaceCells::eventFilter(QObject *Watched, QEvent *Event)
{
    auto *editor = qobject_cast<QWidget *>(Watched);
    if (m_enterMovesNext && editor && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Emitted here in place of the base class's own handling of Enter, which would close
            // the cell without moving on. Returning true keeps that handling from running as well.
            Q_EMIT commitData(editor);
            Q_EMIT closeEditor(editor, QAbstractItemDelegate::EditNextItem);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(Watched, Event);
}

} // namespace quendix
