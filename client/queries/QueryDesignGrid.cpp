/*
 * Edits catalogue rows in place and sends each post, delete and move through the configured apply
 * callback. Input arrives from the navigator buttons, from keys caught in eventFilter and from
 * check boxes in a proxy model, and ends in the same row methods: EditCurrent opens a row, PostRow
 * checks and posts it, apply sends the change log. A nonzero ChangeCount outside an edit means a
 * row was posted locally but not yet accepted. Reload has to run first, since it opens the dataset
 * and attaches the model. An observer on the dataset keeps the buttons and the row signal in step.
 */
#include "client/queries/QueryDesignGrid.h"

#include "client/core/DataSetRequests.h"
#include "client/shell/DocumentRoutines.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/RowApply.h"
#include "client/widgets/StringObjectList.h"
#include "client/widgets/TFRM_SELECT_GROUP.h"
#include "foundation/Exception.h"
#include "foundation/FieldDef.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QPainter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quendix {

namespace {

// Says so when there are no rows.
class DesignTableView final : public QTableView
{
public:
    using QTableView::QTableView;

protected:
    // The base class paints first, so the note lies on top of the empty viewport. It also shows
    // while no model is set, that is before the first Reload.
    void paintEvent(QPaintEvent *event) override
    {
        QTableView::paintEvent(event);
        if (model() && model()->rowCount() > 0)
            return;
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                         QStringLiteral("<没有要显示的数据>"));
    }
};

} // namespace

// Check boxes for the 1 / 0 columns and the texts of the code columns.
class QueryDesignModel final : public QIdentityProxyModel
{
public:
    // The grid is the QObject parent and so frees the model.
    explicit QueryDesignModel(QueryDesignGrid &Grid)
        : QIdentityProxyModel(&Grid)
        , m_grid(Grid)
    {
    }

    // The code is read with ReadRow for the painted row, which need not be the dataset's current
    // one; NULL counts as 0. A Check cell returns no text, or the number would stand beside its
    // box. A Choice cell with the choices 0 "A" and 1 "B" shows "B" for 1, and for an unlisted
    // code 5 it shows "5".
    QVariant data(const QModelIndex &Index, int Role) const override
    {
        const DesignColumn *c = column(Index);
        if (c && c->kind != DesignColumn::Kind::Text) {
            int code = 0;
            ClientDataSet &ds = m_grid.DataSet();
            ds.ReadRow(Index.row(), [&] {
                const Field &f = ds.FieldByName(c->field);
                code = f.IsNull() ? 0 : f.AsInteger();
            });
            if (c->kind == DesignColumn::Kind::Check) {
                if (Role == Qt::CheckStateRole)
                    return code == 1 ? Qt::Checked : Qt::Unchecked;
                if (Role == Qt::DisplayRole || Role == Qt::EditRole)
                    return QVariant();
            } else if (Role == Qt::DisplayRole) {
                for (const auto &[value, text] : c->choices)
                    if (value == code)
                        return text;
                return QString::number(code);
            }
        }
        return QIdentityProxyModel::data(Index, Role);
    }

    // The row has to be in edit before the field is written. If either step fails, the dataset
    // keeps its value and data() goes on showing the old state. The 1 or 0 written here stays in
    // the edited row until PostRow sends it.
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role) override
    {
        const DesignColumn *c = column(Index);
        if (!c || c->kind != DesignColumn::Kind::Check || Role != Qt::CheckStateRole)
            return false;
        if (!m_grid.BeginRowEdit(Index.row()))
            return false;
        try {
            m_grid.WriteField(c->field, Variant(Value.toInt() == Qt::Checked ? 1 : 0));
        } catch (const Exception &e) {
            ShowApplicationException(e);
            return false;
        }
        Q_EMIT dataChanged(Index, Index);
        return true;
    }

    // Without the editable flag no text editor opens on a check cell; the checkable flag is what
    // makes a click arrive in setData as a CheckStateRole change.
    Qt::ItemFlags flags(const QModelIndex &Index) const override
    {
        Qt::ItemFlags f = QIdentityProxyModel::flags(Index);
        if (const DesignColumn *c = column(Index); c && c->kind == DesignColumn::Kind::Check)
            f = (f & ~Qt::ItemIsEditable) | Qt::ItemIsUserCheckable;
        return f;
    }

    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override
    {
        if (Orientation == Qt::Horizontal && Role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return QIdentityProxyModel::headerData(Section, Orientation, Role);
    }

private:
    // Null for an invalid index or a field that is not configured; the callers then fall back to
    // the base model's behaviour.
    const DesignColumn *column(const QModelIndex &Index) const
    {
        return Index.isValid() ? m_grid.Column(m_grid.FieldOfColumn(Index.column())) : nullptr;
    }

    QueryDesignGrid &m_grid;
};

// The base class is initialised before m_config, so Config.keyFields is read before Config is
// moved from. In the body only m_config may be used.
QueryDesignGrid::QueryDesignGrid(DesignGridConfig Config, QWidget *parent)
    : RowListEditor(new DesignTableView, Config.keyFields, parent)
    , m_config(std::move(Config))
{
    Grid()->setObjectName(m_config.name);
    Grid()->horizontalHeader()->setSectionsClickable(false);
    // The filter sees key presses before the table does, which lets eventFilter take over Enter,
    // Down, Insert and Ctrl+Del.
    Grid()->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Grid(), 1);
    // Either the edit buttons or an order column calls for the bar. With neither, m_navigator
    // stays null, and updateState tests for that.
    if (m_config.navigator || !m_config.orderField.isEmpty()) {
        m_navigator = new QWidget(this);
        auto *buttons = new QHBoxLayout(m_navigator);
        buttons->setContentsMargins(0, 0, 0, 0);
        if (m_config.navigator) {
            connect(addButton(QStringLiteral("增加"), QStringLiteral("Add")), &QToolButton::clicked, this,
                    [this] { AddRow(); });
            connect(addButton(QStringLiteral("删除"), QStringLiteral("Delete")), &QToolButton::clicked, this,
                    [this] { DeleteCurrent(); });
            connect(addButton(QStringLiteral("编辑"), QStringLiteral("Edit")), &QToolButton::clicked, this,
                    [this] { EditCurrent(); });
            connect(addButton(QStringLiteral("保存"), QStringLiteral("Post")), &QToolButton::clicked, this,
                    [this] { PostRow(); });
            connect(addButton(QStringLiteral("取消"), QStringLiteral("Cancel")), &QToolButton::clicked, this,
                    [this] { CancelRow(); });
        }
        buttons->addStretch();
        if (!m_config.orderField.isEmpty()) {
            connect(addButton(QStringLiteral("上"), QStringLiteral("Up")), &QToolButton::clicked, this,
                    [this] { MoveCurrent(-1); });
            connect(addButton(QStringLiteral("下"), QStringLiteral("Down")), &QToolButton::clicked, this,
                    [this] { MoveCurrent(1); });
        }
        layout->addWidget(m_navigator);
    }

    // Cursor steps during an edit or while m_moving is set are not reported as a change of row.
    // They leave m_lastRecNo untouched, so a later notice still sees the difference and sends the
    // signal then.
    m_observer = DataSet().AddObserver([this](ClientDataSet::Notice n, int) {
        if (n == ClientDataSet::Notice::RowChanged)
            return;
        updateState();
        if (!DataSet().Active() || IsEditing() || m_moving)
            return;
        if (n == ClientDataSet::Notice::Reset || DataSet().RecNo() != m_lastRecNo) {
            m_lastRecNo = DataSet().RecNo();
            Q_EMIT currentRowChanged();
        }
    });
}

// The observer captures this, so it must be removed before the object goes.
QueryDesignGrid::~QueryDesignGrid()
{
    DataSet().RemoveObserver(m_observer);
}

QToolButton *QueryDesignGrid::addButton(const QString &Caption, const QString &Suffix)
{
    return addToolButton(m_navigator, Caption, m_config.name + Suffix);
}

const DesignColumn *QueryDesignGrid::Column(const QString &Field) const
{
    return RowListColumnOf(m_config.columns, Field);
}

// Only a Text column that is not read-only can be typed into; check and choice codes change
// through a click or the chooser.
std::optional<RowListCell> QueryDesignGrid::typedCell(const QString &Field) const
{
    const DesignColumn *c = Column(Field);
    if (!c || c->readOnly || c->kind != DesignColumn::Kind::Text)
        return std::nullopt;
    return RowListCell{};
}

// Discards an unposted edit: an open cell editor is committed into the row first, and Cancel then
// drops the row's changes, so no typed text is left over for the new rows.
void QueryDesignGrid::Reload()
{
    delegate()->commitOpen();
    if (IsEditing())
        DataSet().Cancel();
    // Keeps the observer from sending currentRowChanged while the rows are replaced; one signal
    // follows at the end. The flag is cleared on failure too, or the observer would stay silent
    // from then on.
    m_moving = true;
    try {
        OPEN_DATASET(DataSet(), sql(), -1, true);
    } catch (...) {
        m_moving = false;
        throw;
    }
    DataSet().First();
    setUpColumns();
    // Attached once, after the first successful open; later reloads keep the same model.
    if (!model()) {
        attachModel(new QueryDesignModel(*this));
        SetGridDataSet(Grid(), &DataSet());
    }
    arrangeColumns();
    // Needs the attached model, because integer columns are measured by their contents. With a
    // configured width of 60, a size hint of 84 gives 84 and a hint of 40 leaves 60. A field
    // without configuration returns -1.
    setColumnWidths([this](const QString &Field) {
        const DesignColumn *c = Column(Field);
        if (!c)
            return -1;
        // A number cut short reads as another one: its column shows it whole.
        const StorageKind kind = StorageKindOf(DataSet().FieldByName(Field).DataType());
        if (kind != StorageKind::Int32 && kind != StorageKind::Int64)
            return c->width;
        const QAbstractItemView *view = Grid();
        for (int col = 0; col < view->model()->columnCount(); ++col)
            if (FieldOfColumn(col) == Field)
                return std::max(c->width, view->sizeHintForColumn(col));
        return c->width;
    });
    m_moving = false;
    m_lastRecNo = DataSet().RecNo();
    updateState();
    Q_EMIT currentRowChanged();
}

// A Choice column is marked read-only here although its code can change: chooseCode writes it
// through WriteField.
void QueryDesignGrid::setUpColumns()
{
    setUpFields([this](const QString &Field) -> std::optional<RowListFieldLook> {
        const DesignColumn *c = Column(Field);
        if (!c)
            return std::nullopt;
        return RowListFieldLook{c->title, c->readOnly || c->kind == DesignColumn::Kind::Choice, {}};
    });
}

// In the order of the configuration: the dataset's own order is the table's.
void QueryDesignGrid::arrangeColumns()
{
    QHeaderView *header = Grid()->horizontalHeader();
    int visual = 0;
    for (const DesignColumn &c : m_config.columns) {
        for (int col = 0; col < model()->columnCount(); ++col) {
            if (FieldOfColumn(col).compare(c.field, Qt::CaseInsensitive) == 0) {
                // The visual index is asked anew each time because earlier moves shift it. With
                // dataset columns A, B, C and the configuration C, A, moving C to 0 gives C, A, B,
                // and A then already stands at 1. The counter grows only for fields found, so a
                // missing one leaves no gap, and unconfigured columns end up behind.
                header->moveSection(header->visualIndex(col), visual++);
                break;
            }
        }
    }
}

// Delete stays enabled while a row is pending, since DeleteCurrent can drop such a row without
// sending anything. Buttons are looked up by object name, so a configuration that built only some
// of them needs no special case.
void QueryDesignGrid::updateState()
{
    if (m_navigator) {
        const bool active = DataSet().Active();
        const bool rows = active && !DataSet().IsEmpty();
        const bool busy = HasPending();
        const auto enable = [this](const char *Suffix, bool On) {
            if (auto *b = m_navigator->findChild<QToolButton *>(m_config.name + QLatin1String(Suffix)))
                b->setEnabled(On);
        };
        enable("Add", active && !busy);
        enable("Delete", rows);
        enable("Edit", rows && !busy);
        enable("Post", busy);
        enable("Cancel", busy);
        enable("Up", rows && !busy);
        enable("Down", rows && !busy);
    }
    followDataSetRow();
}

// Without a beforeChange callback there is nothing to settle, which counts as success.
bool QueryDesignGrid::settled() const
{
    return !m_config.beforeChange || m_config.beforeChange();
}

// The row's own changes are posted first; beforeChange runs only when that succeeded.
bool QueryDesignGrid::leaveRow()
{
    return (!HasPending() || PostRow()) && settled();
}

// The pending row is posted before a new one is added, so two unsent rows never pile up here.
// canAdd is asked before beforeChange, so a refused add does not make other lists settle.
bool QueryDesignGrid::AddRow()
{
    if (!DataSet().Active() || !PostRow())
        return false;
    if ((m_config.canAdd && !m_config.canAdd()) || !settled())
        return false;
    return appendConfiguredRow(*this, m_config);
}

// Returns true at once for a row already in edit, so chooseCode can call it without asking first.
bool QueryDesignGrid::EditCurrent()
{
    if (IsEditing())
        return true;
    if (!DataSet().Active() || DataSet().IsEmpty() || !settled())
        return false;
    try {
        // A row the server refused keeps the key it was read with.
        if (DataSet().ChangeCount() == 0)
            rememberKey();
        // Follows rememberKey, because from here on the key fields themselves may change.
        DataSet().Edit();
        updateState();
        return true;
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
}

// Open input is committed first so that the check sees what was just typed. A refusal by the check
// returns false with the row still in edit. apply also runs when no edit is open, which sends a
// row the server refused earlier once more. A closed dataset has nothing to post and counts as
// success.
bool QueryDesignGrid::PostRow()
{
    DataSet().CommitPendingInput();
    delegate()->commitOpen();
    if (!DataSet().Active())
        return true;
    if (IsEditing() && !PostCheckedRow(DataSet(), [this] {
            if (m_config.check)
                m_config.check(*this, DataSet());
        }))
        return false;
    return apply(false);
}

bool QueryDesignGrid::DeleteCurrent()
{
    if (!DataSet().Active() || DataSet().IsEmpty())
        return false;
    // A row not yet stored, or refused, just goes back.
    if (dropUnsentRow())
        return true;
    if (DataSet().IsEmpty() || !settled())
        return false;
    if (!m_config.deleteQuestion.isEmpty()
        && !AskOkCancel(m_config.deleteQuestion, QuestionIcon::Warning, PromptAnswer::Cancel))
        return false;
    // The key must be taken while the row still exists; the apply callback needs it to tell which
    // row was deleted.
    rememberKey();
    return deleteCurrentRow() && apply(true);
}

// With an empty change log this succeeds without calling the callback or sending a signal. The log
// is merged only after the callback succeeded: merging clears it, and a refused post would then no
// longer count as pending.
bool QueryDesignGrid::apply(bool Deleted)
{
    if (DataSet().ChangeCount() == 0)
        return true;
    if (!ApplyRowChanges(DataSet(), !Deleted, [this, Deleted] { m_config.apply(*this, Deleted); })) {
        updateState();
        return false;
    }
    DataSet().MergeChangeLog();
    updateState();
    Q_EMIT stored();
    if (!IsEditing())
        Q_EMIT currentRowChanged();
    return true;
}

// Hands the callback to moveRow directly instead of going through apply(), so a move does not send
// stored().
bool QueryDesignGrid::MoveCurrent(int Direction)
{
    return moveRow(m_config.orderField, Direction, [this] { m_config.apply(*this, false); });
}

// The chooser's result is an index into Column.choices, not a code: with the codes 0 and 2,
// choosing the second entry gives index 1 and writes 2. The row enters edit only after a choice
// was made, so cancelling leaves it untouched. The final post also sends other changes already
// made in the row.
bool QueryDesignGrid::chooseCode(const DesignColumn &Column)
{
    const int current = DataSet().FieldByName(Column.field).AsInteger();
    StringObjectList items;
    for (const auto &[code, text] : Column.choices)
        items.Add(text, code == current ? 1 : 0);
    const int chosen = SHOW_SELECT_GROUP(Column.choiceCaption, items);
    if (chosen < 0)
        return false;
    if (!EditCurrent())
        return false;
    WriteField(Column.field, Variant(Column.choices[static_cast<size_t>(chosen)].first));
    return PostRow();
}

// A pick callback takes precedence over the chooser. True then only means that it ran without an
// exception, not that a value changed.
bool QueryDesignGrid::Pick(const QString &FieldName)
{
    const DesignColumn *c = Column(FieldName);
    if (!c || !DataSet().Active() || DataSet().IsEmpty())
        return false;
    try {
        if (c->pick) {
            c->pick();
            return true;
        }
        return c->kind == DesignColumn::Kind::Choice && chooseCode(*c);
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
}

// The result says whether the cell has an ellipsis, not whether Pick succeeded, so a cancelled
// choice still counts as handled. The cell is made current first because Pick works on the current
// row.
bool QueryDesignGrid::pickCell(const QModelIndex &Index)
{
    const DesignColumn *c = Column(FieldOfColumn(Index.column()));
    if (!c || (!c->pick && c->kind != DesignColumn::Kind::Choice))
        return false;
    Grid()->setCurrentIndex(Index);
    Pick(c->field);
    return true;
}

// handleGridKey has the first say, and keys it takes never reach the rules below. Returning true
// keeps the table from acting on the key as well.
bool QueryDesignGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Grid() && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (handleGridKey(*key))
            return true;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter in a cell's editor ends that cell; on the grid it saves the row.
        if (enter && key->modifiers() == Qt::NoModifier && IsEditing() && !delegate()->hasOpenEditor()) {
            PostRow();
            return true;
        }
        // Down on the last row appends one, as Insert does.
        const bool appendDown = key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier && DataSet().Active()
            && DataSet().RecNo() >= DataSet().RecordCount() && !IsEditing() && DataSet().ChangeCount() == 0;
        // Down appends only when no row is in edit or waiting to be sent; otherwise it goes on to
        // the table. Insert has no such limit, as AddRow posts the pending row itself.
        if (appendDown || RowListKeyOf(*key) == RowListKey::Add) {
            AddRow();
            return true;
        }
        if (RowListKeyOf(*key) == RowListKey::Delete) {
            DeleteCurrent();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quendix
