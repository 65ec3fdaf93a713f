#include "client/queries/QueryDesignGrid.h"

#include "client/core/DataSetRequests.h"
#include "client/shell/DocumentRoutines.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/StringObjectList.h"
#include "client/widgets/TFRM_SELECT_GROUP.h"
#include "foundation/DataSetModel.h"
#include "foundation/Exception.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace quendix {

namespace {

bool rowEditing(const ClientDataSet &ds)
{
    return ds.state() == ClientDataSet::State::Edit || ds.state() == ClientDataSet::State::Insert;
}

// Says so when there are no rows.
class DesignTableView final : public QTableView
{
public:
    using QTableView::QTableView;

protected:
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
    explicit QueryDesignModel(QueryDesignGrid &Grid)
        : QIdentityProxyModel(&Grid)
        , m_grid(Grid)
    {
    }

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
    const DesignColumn *column(const QModelIndex &Index) const
    {
        return Index.isValid() ? m_grid.Column(m_grid.FieldOfColumn(Index.column())) : nullptr;
    }

    QueryDesignGrid &m_grid;
};

// Cell editors that write the field without posting (leaving the row or
// 保存 posts it), and the ellipsis on a double click.
class QueryDesignDelegate final : public QStyledItemDelegate
{
public:
    explicit QueryDesignDelegate(QueryDesignGrid &Grid)
        : QStyledItemDelegate(&Grid)
        , m_grid(Grid)
    {
    }

    bool hasOpenEditor() const
    {
        const QWidget *w = m_open.data();
        return w && w->isVisible();
    }

    // Ends a cell edit still open (the buttons take no focus).
    void commitOpen()
    {
        if (QWidget *w = m_open.data(); w && w->isVisible()) {
            m_open.clear();
            Q_EMIT commitData(w);
            Q_EMIT closeEditor(w, QAbstractItemDelegate::NoHint);
        }
    }

    bool editorEvent(QEvent *Event, QAbstractItemModel *Model, const QStyleOptionViewItem &Option,
                     const QModelIndex &Index) override
    {
        const DesignColumn *c = column(Index);
        if (Event->type() == QEvent::MouseButtonDblClick && c && (c->pick || c->kind == DesignColumn::Kind::Choice)) {
            m_grid.Grid()->setCurrentIndex(Index);
            m_grid.Pick(c->field);
            return true;
        }
        return QStyledItemDelegate::editorEvent(Event, Model, Option, Index);
    }

    QWidget *createEditor(QWidget *Parent, const QStyleOptionViewItem &, const QModelIndex &Index) const override
    {
        const DesignColumn *c = column(Index);
        if (!c || c->readOnly || c->kind != DesignColumn::Kind::Text || !m_grid.BeginRowEdit(Index.row()))
            return nullptr;
        auto *edit = new QLineEdit(Parent);
        edit->setObjectName(QStringLiteral("CellEditor"));
        m_open = edit;
        return edit;
    }

    void destroyEditor(QWidget *Editor, const QModelIndex &Index) const override
    {
        if (m_open == Editor)
            m_open.clear();
        QStyledItemDelegate::destroyEditor(Editor, Index);
    }

    void setEditorData(QWidget *Editor, const QModelIndex &Index) const override
    {
        const DesignColumn *c = column(Index);
        if (auto *edit = qobject_cast<QLineEdit *>(Editor); c && edit)
            edit->setText(m_grid.DataSet().FieldByName(c->field).AsString());
    }

    void setModelData(QWidget *Editor, QAbstractItemModel *, const QModelIndex &Index) const override
    {
        const DesignColumn *c = column(Index);
        auto *edit = qobject_cast<QLineEdit *>(Editor);
        if (!c || !edit || !m_grid.IsEditing())
            return;
        try {
            m_grid.DataSet().FieldByName(c->field).SetAsString(edit->text());
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    }

private:
    const DesignColumn *column(const QModelIndex &Index) const
    {
        return Index.isValid() ? m_grid.Column(m_grid.FieldOfColumn(Index.column())) : nullptr;
    }

    QueryDesignGrid &m_grid;
    mutable QPointer<QWidget> m_open;
};

QueryDesignGrid::QueryDesignGrid(DesignGridConfig Config, QWidget *parent)
    : QWidget(parent)
    , m_config(std::move(Config))
    , m_grid(new DesignTableView(this))
{
    m_grid->setObjectName(m_config.name);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    m_grid->horizontalHeader()->setSectionsClickable(false);
    m_grid->installEventFilter(this);
    m_delegate = new QueryDesignDelegate(*this);
    m_grid->setItemDelegate(m_delegate);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid, 1);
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

    m_observer = m_dataSet.AddObserver([this](ClientDataSet::Notice n, int) {
        if (n == ClientDataSet::Notice::RowChanged)
            return;
        updateState();
        if (!m_dataSet.Active() || rowEditing(m_dataSet) || m_moving)
            return;
        if (n == ClientDataSet::Notice::Reset || m_dataSet.RecNo() != m_lastRecNo) {
            m_lastRecNo = m_dataSet.RecNo();
            Q_EMIT currentRowChanged();
        }
    });
}

QueryDesignGrid::~QueryDesignGrid()
{
    m_dataSet.RemoveObserver(m_observer);
    // The models watch the dataset: they go before it does.
    m_grid->setModel(nullptr);
    delete m_model;
    delete m_source;
}

QToolButton *QueryDesignGrid::addButton(const QString &Caption, const QString &Suffix)
{
    auto *b = new QToolButton(m_navigator);
    b->setObjectName(m_config.name + Suffix);
    b->setText(Caption);
    b->setFocusPolicy(Qt::NoFocus);
    m_navigator->layout()->addWidget(b);
    return b;
}

const DesignColumn *QueryDesignGrid::Column(const QString &Field) const
{
    for (const DesignColumn &c : m_config.columns)
        if (c.field.compare(Field, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

QString QueryDesignGrid::FieldOfColumn(int Column) const
{
    const int f = m_source ? m_source->fieldOfColumn(Column) : -1;
    return f < 0 ? QString() : m_dataSet.FieldDefs()[static_cast<size_t>(f)].name;
}

void QueryDesignGrid::Open(const QString &Sql)
{
    m_sql = Sql;
    Reload();
}

void QueryDesignGrid::Reload()
{
    m_delegate->commitOpen();
    if (IsEditing())
        m_dataSet.Cancel();
    m_moving = true;
    try {
        OPEN_DATASET(m_dataSet, m_sql, -1, true);
    } catch (...) {
        m_moving = false;
        throw;
    }
    m_dataSet.First();
    setUpColumns();
    if (!m_source) {
        m_source = new DataSetModel(m_dataSet, this);
        m_model = new QueryDesignModel(*this);
        m_model->setSourceModel(m_source);
        m_grid->setModel(m_model);
        SetGridDataSet(m_grid, &m_dataSet);
        connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &Current) {
                    if (m_moving || !Current.isValid() || !m_dataSet.Active())
                        return;
                    const int row = Current.row() + 1;
                    if (row == m_dataSet.RecNo())
                        return;
                    // Leaving a row being edited posts it; a refusal keeps it current.
                    if (((IsEditing() || m_dataSet.ChangeCount() > 0) && !PostRow()) || !settled()) {
                        m_moving = true;
                        m_grid->setCurrentIndex(m_model->index(m_dataSet.RecNo() - 1, Current.column()));
                        m_moving = false;
                        return;
                    }
                    if (row <= m_dataSet.RecordCount())
                        m_dataSet.SetRecNo(row);
                });
    }
    arrangeColumns();
    for (int col = 0; col < m_model->columnCount(); ++col)
        if (const DesignColumn *c = Column(FieldOfColumn(col)))
            m_grid->setColumnWidth(col, c->width);
    m_moving = false;
    m_lastRecNo = m_dataSet.RecNo();
    updateState();
    Q_EMIT currentRowChanged();
}

void QueryDesignGrid::setUpColumns()
{
    for (int f = 0; f < m_dataSet.FieldCount(); ++f) {
        Field &field = m_dataSet.Fields(f);
        const DesignColumn *c = Column(field.FieldName());
        field.SetVisible(c != nullptr);
        if (!c)
            continue;
        field.SetDisplayLabel(c->title);
        field.SetReadOnly(c->readOnly || c->kind == DesignColumn::Kind::Choice);
    }
    m_dataSet.DisableControls();
    m_dataSet.EnableControls();
}

// In the order of the configuration: the dataset's own order is the table's.
void QueryDesignGrid::arrangeColumns()
{
    QHeaderView *header = m_grid->horizontalHeader();
    int visual = 0;
    for (const DesignColumn &c : m_config.columns) {
        for (int col = 0; col < m_source->columnCount(); ++col) {
            if (FieldOfColumn(col).compare(c.field, Qt::CaseInsensitive) == 0) {
                header->moveSection(header->visualIndex(col), visual++);
                break;
            }
        }
    }
}

bool QueryDesignGrid::IsEditing() const
{
    return m_dataSet.Active() && rowEditing(m_dataSet);
}

void QueryDesignGrid::updateState()
{
    if (m_navigator) {
        const bool active = m_dataSet.Active();
        const bool rows = active && !m_dataSet.IsEmpty();
        const bool busy = IsEditing() || (active && m_dataSet.ChangeCount() > 0);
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
    if (m_model && m_dataSet.Active() && !m_dataSet.IsEmpty() && !m_moving) {
        const int row = m_dataSet.RecNo() - 1;
        if (m_grid->currentIndex().row() != row) {
            m_moving = true;
            m_grid->setCurrentIndex(m_model->index(row, std::max(0, m_grid->currentIndex().column())));
            m_moving = false;
        }
    }
}

bool QueryDesignGrid::settled() const
{
    return !m_config.beforeChange || m_config.beforeChange();
}

void QueryDesignGrid::rememberKey()
{
    m_rememberedKey.clear();
    for (const QString &k : m_config.keyFields)
        m_rememberedKey << m_dataSet.FieldByName(k).AsString();
}

bool QueryDesignGrid::AddRow()
{
    if (!m_dataSet.Active() || !PostRow())
        return false;
    if ((m_config.canAdd && !m_config.canAdd()) || !settled())
        return false;
    try {
        m_dataSet.Append();
        m_rememberedKey.clear();
        if (m_config.onNewRecord)
            m_config.onNewRecord(*this, m_dataSet);
        // The grid shows only rows the dataset holds: the new row goes in
        // pending and is edited there; no remembered key marks it as new.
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

bool QueryDesignGrid::EditCurrent()
{
    if (IsEditing())
        return true;
    if (!m_dataSet.Active() || m_dataSet.IsEmpty() || !settled())
        return false;
    try {
        // A row the server refused keeps the key it was read with.
        if (m_dataSet.ChangeCount() == 0)
            rememberKey();
        m_dataSet.Edit();
        updateState();
        return true;
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
}

bool QueryDesignGrid::BeginRowEdit(int Row)
{
    if (!m_dataSet.Active() || Row < 0 || Row >= m_dataSet.RecordCount())
        return false;
    if (Row != m_dataSet.RecNo() - 1) {
        if (!PostRow() || !settled())
            return false;
        m_dataSet.SetRecNo(Row + 1);
    }
    return EditCurrent();
}

bool QueryDesignGrid::PostRow()
{
    m_dataSet.CommitPendingInput();
    m_delegate->commitOpen();
    if (!m_dataSet.Active())
        return true;
    if (IsEditing()) {
        try {
            if (m_config.check)
                m_config.check(*this, m_dataSet);
            m_dataSet.Post();
        } catch (const Exception &e) {
            ShowApplicationException(e);
            return false;
        }
    }
    return apply(false);
}

void QueryDesignGrid::CancelRow()
{
    m_delegate->commitOpen();
    if (IsEditing())
        m_dataSet.Cancel();
    // A row the server refused is still pending: it goes back as well.
    if (m_dataSet.Active() && m_dataSet.ChangeCount() > 0)
        m_dataSet.CancelUpdates();
    updateState();
}

bool QueryDesignGrid::DeleteCurrent()
{
    if (!m_dataSet.Active() || m_dataSet.IsEmpty())
        return false;
    m_delegate->commitOpen();
    if (IsEditing())
        m_dataSet.Cancel();
    if (m_dataSet.ChangeCount() > 0) {
        // A row not yet stored, or refused, just goes back.
        m_dataSet.CancelUpdates();
        updateState();
        return true;
    }
    if (m_dataSet.IsEmpty() || !settled())
        return false;
    if (!m_config.deleteQuestion.isEmpty()
        && !AskOkCancel(m_config.deleteQuestion, QuestionIcon::Warning, PromptAnswer::Cancel))
        return false;
    rememberKey();
    try {
        m_dataSet.Delete();
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
    return apply(true);
}

bool QueryDesignGrid::apply(bool Deleted)
{
    if (m_dataSet.ChangeCount() == 0)
        return true;
    try {
        m_config.apply(*this, Deleted);
    } catch (const Exception &e) {
        ShowApplicationException(e);
        if (Deleted) {
            m_dataSet.CancelUpdates();
        } else {
            try {
                m_dataSet.Edit();
            } catch (const Exception &) {
                m_dataSet.CancelUpdates();
            }
        }
        updateState();
        return false;
    }
    m_dataSet.MergeChangeLog();
    updateState();
    Q_EMIT stored();
    if (!IsEditing())
        Q_EMIT currentRowChanged();
    return true;
}

bool QueryDesignGrid::MoveCurrent(int Direction)
{
    if (!m_dataSet.Active() || m_dataSet.IsEmpty() || !PostRow())
        return false;
    const int r = m_dataSet.RecNo();
    const int neighbour = r + Direction;
    if (neighbour < 1 || neighbour > m_dataSet.RecordCount())
        return false;
    Field &order = m_dataSet.FieldByName(m_config.orderField);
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
        m_config.apply(*this, false);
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

bool QueryDesignGrid::chooseCode(const DesignColumn &Column)
{
    const int current = m_dataSet.FieldByName(Column.field).AsInteger();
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

bool QueryDesignGrid::Pick(const QString &FieldName)
{
    const DesignColumn *c = Column(FieldName);
    if (!c || !m_dataSet.Active() || m_dataSet.IsEmpty())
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

void QueryDesignGrid::WriteField(const QString &FieldName, const Variant &Value)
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

bool QueryDesignGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && key->modifiers().testFlag(Qt::ControlModifier)) {
            Pick(FieldOfColumn(m_grid->currentIndex().column()));
            return true;
        }
        // Enter in a cell's editor ends that cell; on the grid it saves the row.
        if (enter && key->modifiers() == Qt::NoModifier && IsEditing() && !m_delegate->hasOpenEditor()) {
            PostRow();
            return true;
        }
        // Down on the last row appends one, as Insert does.
        const bool appendDown = key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier && m_dataSet.Active()
            && m_dataSet.RecNo() >= m_dataSet.RecordCount() && !IsEditing() && m_dataSet.ChangeCount() == 0;
        if (appendDown || (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier)) {
            AddRow();
            return true;
        }
        if (key->key() == Qt::Key_Delete && key->modifiers().testFlag(Qt::ControlModifier)) {
            DeleteCurrent();
            return true;
        }
        if (key->key() == Qt::Key_Escape && (IsEditing() || m_dataSet.ChangeCount() > 0)) {
            CancelRow();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quendix
