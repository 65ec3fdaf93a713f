/*
 * Lets the user type a table of quantities with a row for each style and colour, a column for each
 * size and a total in the last column. The model reads and writes the window's matrix dataset but
 * holds the new-item row itself until PostNewRow appends it. The delegate builds the cell editors,
 * reports them to the view and, on a moving key, commits the editor and calls the view's Step. One
 * row at a time may be pending: setData and Step go through the window's PostPending before they
 * turn to another.
 */
#pragma once

// The grid pieces of the colour-by-size window: its model, its view and the
// delegate of its cells. Used by TFRM_VQLR.cpp only.

#include "client/documents/FrozenColumns.h"
#include "client/documents/TFRM_VQLR.h"
#include "client/shell/ClientLookups.h"
#include "client/widgets/NumberValidator.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>

namespace quendix {
// The matrix dataset as a grid, with the new-item row below the rows: what
// is typed there is kept here until the row is posted.
class ColorSizeMatrixModel final : public QAbstractTableModel
{
public:
    ColorSizeMatrixModel(TFRM_VQLR &Window, QObject *parent)
        : QAbstractTableModel(parent)
        , m_window(Window)
    {
    }

    // Needed after the records, the sizes or the read-only state change, because the row count is
    // cached. Five records give six rows when the grid can be edited and five when it is
    // read-only.
    void Reset()
    {
        beginResetModel();
        ClearNewRow();
        m_rows = m_window.Matrix().RecordCount() + (m_window.ReadOnly() ? 0 : 1);
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : m_window.TotalColumn() + 1;
    }

    // In a read-only grid the last row is an ordinary record, so no row answers true there.
    bool IsNewRow(int Row) const { return !m_window.ReadOnly() && Row == m_rows - 1; }
    bool NewRowTouched() const { return m_newTouched; }

    QString Text(int Row, int Column) const
    {
        if (IsNewRow(Row))
            return Column == 0 ? m_newId : Column == 1 ? m_newColour : QString();
        QString out;
        // ReadRow is given the zero-based grid row, while SetRecNo elsewhere in this class is
        // given row + 1. Grid columns and dataset fields share their numbers.
        m_window.Matrix().ReadRow(Row, [&] { out = m_window.Matrix().Fields(Column).AsString(); });
        return out;
    }

    // For a record the total comes from its stored field; for the new row, which has no record
    // yet, it is added up from the typed cells.
    Decimal Number(int Row, int Column) const
    {
        if (IsNewRow(Row)) {
            if (Column == m_window.TotalColumn()) {
                Decimal sum;
                for (Decimal d : m_newCells)
                    sum += d;
                return sum;
            }
            // Sizes start at column 2, so column 4 reads m_newCells[2]. A column below 2 wraps to
            // a huge index and gives zero through the range test.
            const size_t at = static_cast<size_t>(Column - 2);
            return at < m_newCells.size() ? m_newCells[at] : Decimal();
        }
        Decimal out;
        m_window.Matrix().ReadRow(Row, [&] { out = m_window.Matrix().Fields(Column).AsDecimal(); });
        return out;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows)
            return {};
        const int c = index.column();
        const bool number = c >= 2;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(int((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        if (!number)
            return Text(index.row(), c);
        // Empty cells read better than rows of zeros.
        const Decimal v = Number(index.row(), c);
        if (v.isZero())
            return QString();
        // The editor gets the plain number, as setData parses that text again; the format is for
        // display only. Zero is blank in both roles, and setData reads a blank back as zero.
        return role == Qt::EditRole ? v.toString() : FormatDecimal(v, m_window.QuantityFormat());
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Vertical)
            return IsNewRow(section) ? QStringLiteral("*") : QString::number(section + 1);
        if (section == 0)
            return QStringLiteral("款号");
        if (section == 1)
            return QStringLiteral("颜色");
        if (section == m_window.TotalColumn())
            return QStringLiteral("合计");
        return m_window.Sizes().value(section - 2);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        // The total is neither typed into nor stepped on.
        if (index.column() == m_window.TotalColumn())
            return Qt::ItemIsEnabled;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (!m_window.ReadOnly())
            f |= Qt::ItemIsEditable;
        return f;
    }

    // Stores one typed cell, in the new row's own fields or in the dataset record. The text is
    // parsed before anything else is touched, so a malformed number leaves both the cell and a
    // pending row elsewhere as they were. False means that the value was not taken.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
            return false;
        const int row = index.row();
        const int c = index.column();
        const QString text = value.toString().trimmed();
        Decimal number;
        if (c >= 2 && !text.isEmpty()) {
            const std::optional<Decimal> d = Decimal::fromString(text);
            if (!d)
                return false;
            number = *d;
        }
        ClientDataSet &ds = m_window.Matrix();
        // True when a different row is pending. Record numbers start at 1: writing to grid row 3
        // while record 2 is in Edit asks for a post first, as row 3 is record 4.
        const bool elsewhere = IsNewRow(row)
            ? ds.state() == ClientDataSet::State::Edit
            : (m_newTouched || (ds.state() == ClientDataSet::State::Edit && ds.RecNo() != row + 1));
        if (elsewhere && !m_window.PostPending())
            return false;
        if (IsNewRow(row)) {
            if (c == 0)
                m_newId = text;
            else if (c == 1)
                m_newColour = text;
            else
                m_newCells[static_cast<size_t>(c - 2)] = number;
            m_newTouched = true;
        } else {
            try {
                // Browse means that no row is open, so the cursor is moved before Edit opens the
                // record. A dataset still in Edit is already on this row, since an edit of another
                // one had to be posted above.
                if (ds.state() == ClientDataSet::State::Browse) {
                    ds.SetRecNo(row + 1);
                    ds.Edit();
                }
                if (c < 2)
                    ds.Fields(c).SetAsString(text);
                else
                    ds.Fields(c).SetAsDecimal(number);
                // Added up again from all sizes after each write: cells 2, 0 and 3 with the middle
                // one set to 4 store 9.
                ds.Fields(m_window.TotalColumn()).SetAsDecimal(rowTotal(ds));
            } catch (const Exception &e) {
                ShowApplicationException(e);
                return false;
            }
        }
        // The whole row is announced because the total changes along with the cell. The parameter
        // hides the model's index method, hence this->.
        Q_EMIT dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
        m_window.RowEdited();
        return true;
    }

    void ClearNewRow()
    {
        m_newId.clear();
        m_newColour.clear();
        // One cell for each present size. setData indexes this list without a range test, so it
        // has to be sized again whenever the sizes change.
        m_newCells.assign(static_cast<size_t>(m_window.Sizes().size()), Decimal());
        m_newTouched = false;
        if (m_rows > 0)
            Q_EMIT dataChanged(index(m_rows - 1, 0), index(m_rows - 1, columnCount() - 1));
    }

    // Not the opposite of NewRowTouched: a row typed into and then blanked is touched and empty at
    // once.
    bool NewRowEmpty() const
    {
        return m_newId.isEmpty() && m_newColour.isEmpty()
            && std::all_of(m_newCells.begin(), m_newCells.end(), [](Decimal d) { return d.isZero(); });
    }
    const QString &NewId() const { return m_newId; }
    const QString &NewColour() const { return m_newColour; }

    // The typed new row becomes a row of the matrix; a new-item row follows.
    void PostNewRow()
    {
        ClientDataSet &ds = m_window.Matrix();
        ds.Append();
        try {
            ds.FieldByName(u"ID").SetAsString(m_newId);
            ds.FieldByName(u"DTL_YS").SetAsString(m_newColour);
            for (size_t i = 0; i < m_newCells.size(); ++i)
                ds.Fields(m_window.SizeColumn(static_cast<int>(i))).SetAsDecimal(m_newCells[i]);
            ds.Post();
        } catch (...) {
            // Takes the dataset out of the failed append. The typed values stay in the new row, as
            // ClearNewRow is reached only after a successful post.
            ds.Cancel();
            throw;
        }
        // The old new-item row now shows the record just appended, and the row inserted is the
        // fresh new-item row. With six rows, row 5 becomes the record and row 6 is inserted;
        // m_rows is then 7, and m_rows - 2 names row 5 for the repaint.
        beginInsertRows({}, m_rows, m_rows);
        ++m_rows;
        endInsertRows();
        ClearNewRow();
        Q_EMIT dataChanged(index(m_rows - 2, 0), index(m_rows - 2, columnCount() - 1));
    }

    // Repaints a row whose edit was dropped; a row number out of range is ignored.
    void RowCancelled(int Row)
    {
        if (Row >= 0 && Row < m_rows)
            Q_EMIT dataChanged(index(Row, 0), index(Row, columnCount() - 1));
    }

    // Row must be a record, not the new-item row, which has none in the dataset. The begin and end
    // calls have to enclose both the deletion and the change of m_rows, so that attached views
    // stay in step.
    void RemoveRow(int Row)
    {
        ClientDataSet &ds = m_window.Matrix();
        beginRemoveRows({}, Row, Row);
        ds.SetRecNo(Row + 1);
        ds.Delete();
        --m_rows;
        endRemoveRows();
    }

    // Reads the record on which the dataset stands, including values not yet posted, so the caller
    // must have moved to the row first.
    Decimal rowTotal(ClientDataSet &ds) const
    {
        Decimal sum;
        for (int i = 0; i < m_window.Sizes().size(); ++i)
            sum += ds.Fields(m_window.SizeColumn(i)).AsDecimal();
        return sum;
    }

private:
    TFRM_VQLR &m_window;
    // Counts the new-item row too when the grid can be edited.
    int m_rows = 0;
    QString m_newId;
    QString m_newColour;
    std::vector<Decimal> m_newCells;
    // Set by any accepted entry in the new row, even a blank one, and reset only by ClearNewRow.
    bool m_newTouched = false;
};

// Number entry without the mouse: Enter and the arrows move, a typed
// character replaces the cell.
class ColorSizeMatrixView final : public QTableView
{
public:
    // Right stops at the end of the row, while Next goes on to the following row and may post the
    // new one.
    enum class Move { Next, Left, Right, Up, Down };

    ColorSizeMatrixView(TFRM_VQLR &Window, QWidget *parent)
        : QTableView(parent)
        , m_window(Window)
    {
    }

    void SetEditor(QWidget *Editor) { m_editor = Editor; }
    void SetFrozen(FrozenColumns *Frozen) { m_frozen = Frozen; }
    using QTableView::edit;

    // Writes an open cell editor into the matrix and closes it, in whichever
    // view it is open.
    void CommitOpenEditor()
    {
        if (!m_editor || !m_editor->isVisible())
            return;
        QWidget *e = m_editor;
        // A cell editor is a child of a view's viewport, so its grandparent is the view that
        // opened it. That may be a frozen band's view, and the signals must come from that view's
        // delegate to reach it.
        auto *owner =
            qobject_cast<QAbstractItemView *>(e->parentWidget() ? e->parentWidget()->parentWidget() : nullptr);
        if (!owner)
            return;
        QAbstractItemDelegate *delegate = owner->itemDelegate();
        // The commit has to come before the close, or the typed text would be lost.
        Q_EMIT delegate->commitData(e);
        Q_EMIT delegate->closeEditor(e, QAbstractItemDelegate::NoHint);
    }

    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override
    {
        if (!m_frozen) {
            QTableView::scrollTo(index, hint);
            return;
        }
        // Only the rows follow here; the sizes scroll clear of the bands.
        const int x = horizontalScrollBar()->value();
        QTableView::scrollTo(index, hint);
        horizontalScrollBar()->setValue(x);
        m_frozen->EnsureVisible(index.column());
    }

    // Moves the current cell, passing over hidden columns and the total. Without a current cell it
    // goes to the first cell whatever the move, and a move with nowhere to go leaves the cell
    // where it is.
    void Step(Move m)
    {
        const QModelIndex cur = currentIndex();
        if (!model() || model()->rowCount() == 0)
            return;
        if (!cur.isValid()) {
            setCurrentIndex(model()->index(0, 0));
            return;
        }
        const int row = cur.row();
        const int col = cur.column();
        const int columns = model()->columnCount();
        auto focusable = [&](int c) {
            return c >= 0 && c < columns && !isColumnHidden(c) && c != m_window.TotalColumn();
        };
        auto go = [&](int r, int c) { setCurrentIndex(model()->index(r, c)); };
        switch (m) {
        case Move::Left:
            for (int c = col - 1; c >= 0; --c)
                if (focusable(c))
                    return go(row, c);
            return;
        case Move::Up:
            if (row > 0)
                go(row - 1, col);
            return;
        case Move::Down:
            if (row + 1 < model()->rowCount()) {
                go(row + 1, col);
                return;
            }
            // Down from the typed new row posts it; a new one begins.
            if (static_cast<ColorSizeMatrixModel *>(model())->IsNewRow(row)) {
                // Success from PostPending is not taken as proof of a new row; only a larger row
                // count shows that row + 1 exists.
                const int before = model()->rowCount();
                if (m_window.PostPending() && model()->rowCount() > before)
                    go(row + 1, 0);
            }
            return;
        case Move::Right:
        case Move::Next:
            for (int c = col + 1; c < columns; ++c)
                if (focusable(c))
                    return go(row, c);
            if (m == Move::Right)
                return;
            if (row + 1 >= model()->rowCount()) {
                // Past the end of the new row: it is posted and a new one begins.
                const int before = model()->rowCount();
                // The tests run in this order so that the last row of a read-only grid stops here
                // without a post. From row 5 of six, a successful post gives seven rows and the
                // cursor goes to row 6, column 0.
                if (!static_cast<ColorSizeMatrixModel *>(model())->IsNewRow(row) || !m_window.PostPending()
                    || model()->rowCount() == before)
                    return;
                return go(row + 1, 0);
            }
            // On to the next row's first size; a new row starts at its style.
            go(row + 1, 0);
            // The move is checked, not assumed: the search for a size goes on only if the cursor
            // really reached the next row.
            if (currentIndex().row() != row + 1 || static_cast<ColorSizeMatrixModel *>(model())->IsNewRow(row + 1))
                return;
            for (int c = 2; c < columns; ++c)
                if (focusable(c))
                    return go(row + 1, c);
            return;
        }
    }

protected:
    // The cells under a frozen band are edited in the band's own view.
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override
    {
        if (!m_frozen || !index.isValid() || !m_frozen->IsFrozen(index.column()))
            return QTableView::edit(index, trigger, event);
        // The band view's public edit call starts with AllEditTriggers, which passes over its
        // trigger settings, so this view's settings are tested here. AllEditTriggers itself is let
        // through because it marks an edit asked for by code.
        if (trigger != AllEditTriggers && !(editTriggers() & trigger))
            return false;
        m_frozen->ViewOf(index.column()).edit(index);
        return true;
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // While an editor is open the base class handles the keys that reach the view, so they do
        // not move the cell.
        if (state() == EditingState) {
            QTableView::keyPressEvent(event);
            return;
        }
        // Without the keypad flag, Ctrl+Delete on the number pad compares equal to plain
        // Ctrl+Delete.
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab: Step(Move::Next); return;
        case Qt::Key_Backtab: Step(Move::Left); return;
        case Qt::Key_Left: Step(Move::Left); return;
        case Qt::Key_Right: Step(Move::Right); return;
        case Qt::Key_Up: Step(Move::Up); return;
        case Qt::Key_Down: Step(Move::Down); return;
        case Qt::Key_Delete:
            if (mods == Qt::ControlModifier && !m_window.ReadOnly()) {
                m_window.DeleteCurrentRow();
                return;
            }
            break;
        case Qt::Key_Escape:
            // Escape drops a pending row first; the window hears of the key only when
            // CancelPending returns false.
            if (!m_window.CancelPending())
                m_window.EscapePressed();
            return;
        default: break;
        }
        const QString typed = event->text();
        const QModelIndex cur = currentIndex();
        // Only a single printable character without Ctrl or Alt starts an entry, and only in an
        // editable cell; other keys go to the base class.
        if (typed.size() == 1 && typed.at(0).isPrint() && !(mods & (Qt::ControlModifier | Qt::AltModifier))
            && cur.isValid() && (model()->flags(cur) & Qt::ItemIsEditable)) {
            // Opens the editor within this call: createEditor reports it through SetEditor, so
            // m_editor is the new one below, already filled with the cell's old value.
            edit(cur);
            if (auto *line = qobject_cast<QLineEdit *>(m_editor.data())) {
                // The first key meets the cell's filter as the others do.
                QString text = typed;
                int at = 1;
                // setText does not consult the validator, so the character is tested by hand. Only
                // an Invalid result is refused, and the editor then stays open with the old value.
                if (line->validator() && line->validator()->validate(text, at) == QValidator::Invalid)
                    m_window.CellRefused();
                else
                    line->setText(typed);
            } else if (auto *combo = qobject_cast<QComboBox *>(m_editor.data()))
                combo->setEditText(typed);
            return;
        }
        QTableView::keyPressEvent(event);
    }

private:
    TFRM_VQLR &m_window;
    // Becomes null by itself when Qt deletes the closed editor, so a stale editor is never
    // reached.
    QPointer<QWidget> m_editor;
    // Null until SetFrozen is called; scrolling and editing then follow the plain table view.
    FrozenColumns *m_frozen = nullptr;
};

// Styles and colours are chosen from their lists or typed; sizes take
// numbers of at most four places.
class MatrixDelegate final : public QStyledItemDelegate
{
public:
    // View moves the current cell; the delegate belongs to Owner, the view
    // it edits in.
    MatrixDelegate(TFRM_VQLR &Window, ColorSizeMatrixView &View, QObject *Owner)
        : QStyledItemDelegate(Owner)
        , m_window(Window)
        , m_view(View)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        QWidget *editor = nullptr;
        if (index.column() < 2) {
            auto *combo = new QComboBox(parent);
            combo->setEditable(true);
            combo->setInsertPolicy(QComboBox::NoInsert);
            // The cast needs the matrix model itself in the view, without a proxy between them.
            // The colours on offer depend on the style in column 0 of the same row.
            const auto *model = static_cast<const ColorSizeMatrixModel *>(index.model());
            combo->addItems(index.column() == 0 ? m_window.StyleChoices()
                                                : m_window.ColourChoices(model->Text(index.row(), 0)));
            combo->setObjectName(index.column() == 0 ? QStringLiteral("StyleEditor") : QStringLiteral("ColourEditor"));
            // The view watches the combo it was given, but not the line edit inside it, whose keys
            // need a filter of their own. The cast is there because createEditor is const.
            combo->lineEdit()->installEventFilter(const_cast<MatrixDelegate *>(this));
            editor = combo;
        } else {
            auto *line = new QLineEdit(parent);
            line->setObjectName(QStringLiteral("SizeEditor"));
            SetNumberBox(line);
            // A refused key says why in the status bar.
            QObject::connect(line, &QLineEdit::inputRejected, &m_window, [this] { m_window.CellRefused(); });
            // An accepted edit takes the refusal back with CellRefused(false).
            QObject::connect(line, &QLineEdit::textEdited, &m_window, [this] { m_window.CellRefused(false); });
            line->setAlignment(Qt::AlignRight);
            editor = line;
        }
        // Editors opened in a frozen band's view are reported to m_view as well, so
        // CommitOpenEditor and the first typed key can find them.
        m_view.SetEditor(editor);
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QString text = index.data(Qt::EditRole).toString();
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            combo->setEditText(text);
        else if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->setText(text);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            model->setData(index, combo->currentText(), Qt::EditRole);
        else if (auto *line = qobject_cast<QLineEdit *>(editor))
            model->setData(index, line->text(), Qt::EditRole);
    }

protected:
    // Turns moving keys into commit, close and Step; other events go to the base filter or, for a
    // combo's inner line edit, on to that widget. The base filter would treat that line edit as an
    // editor of its own, though only the combo was created as one.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        QWidget *editor = qobject_cast<QWidget *>(object);
        // A combo's line edit is watched for its keys only; the view looks
        // after the combo itself.
        const bool inner = editor && qobject_cast<QComboBox *>(editor->parentWidget());
        if (event->type() != QEvent::KeyPress)
            return inner ? false : QStyledItemDelegate::eventFilter(object, event);
        auto *key = static_cast<QKeyEvent *>(event);
        if (inner)
            editor = editor->parentWidget();
        // The inner line edit is a QLineEdit too, so it has to be ruled out first. The arrows
        // leave a size cell, but within a combo they keep their usual work on caret and list.
        const bool sizeCell = !inner && qobject_cast<QLineEdit *>(editor);
        using Move = ColorSizeMatrixView::Move;
        std::optional<Move> move;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab: move = Move::Next; break;
        case Qt::Key_Backtab: move = Move::Left; break;
        case Qt::Key_Left:
            if (sizeCell)
                move = Move::Left;
            break;
        case Qt::Key_Right:
            if (sizeCell)
                move = Move::Right;
            break;
        case Qt::Key_Up:
            if (sizeCell)
                move = Move::Up;
            break;
        case Qt::Key_Down:
            if (sizeCell)
                move = Move::Down;
            break;
        default: break;
        }
        if (!move || !editor)
            return inner ? false : QStyledItemDelegate::eventFilter(object, event);
        // The value must be in the matrix before Step, which may post the row. NoHint keeps the
        // view from moving on its own as well, and returning true keeps the base filter from
        // handling the same key again.
        Q_EMIT commitData(editor);
        Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
        m_view.Step(*move);
        return true;
    }

private:
    TFRM_VQLR &m_window;
    ColorSizeMatrixView &m_view;
};

} // namespace quendix
