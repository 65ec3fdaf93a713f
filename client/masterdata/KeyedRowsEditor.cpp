#include "client/masterdata/KeyedRowsEditor.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/masterdata/CellEditors.h"
#include "client/masterdata/RowApply.h"
#include "client/shell/DocumentRoutines.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/PromptService.h"
#include "foundation/DataSetModel.h"
#include "foundation/Exception.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace quendix {

// Shows lookup texts and suffixes in place of the stored values.
class KeyedRowsModel final : public QIdentityProxyModel
{
public:
    explicit KeyedRowsModel(KeyedRowsEditor &Editor)
        : QIdentityProxyModel(&Editor)
        , m_editor(Editor)
    {
    }

    QVariant data(const QModelIndex &Index, int Role) const override
    {
        const KeyedColumn *c = Index.isValid() ? m_editor.Column(m_editor.FieldOfColumn(Index.column())) : nullptr;
        if (c && Role == Qt::DisplayRole) {
            if (!c->lookupSql.isEmpty()) {
                QString value;
                ClientDataSet &ds = m_editor.DataSet();
                ds.ReadRow(Index.row(), [&] { value = ds.FieldByName(c->field).AsString(); });
                return m_editor.LookupText(c->field, value);
            }
            if (!c->suffix.isEmpty()) {
                const QString text = QIdentityProxyModel::data(Index, Role).toString();
                return text.isEmpty() ? text : text + c->suffix;
            }
        }
        if (c && Role == Qt::TextAlignmentRole && c->alignment)
            return QVariant::fromValue(int(c->alignment | Qt::AlignVCenter));
        return QIdentityProxyModel::data(Index, Role);
    }

private:
    KeyedRowsEditor &m_editor;
};

// Cell editors that write the field without posting the row (the rules run
// on "保存"), and the pickers of the key cells.
class KeyedRowsDelegate final : public QStyledItemDelegate
{
public:
    explicit KeyedRowsDelegate(KeyedRowsEditor &Editor)
        : QStyledItemDelegate(&Editor)
        , m_editor(Editor)
    {
    }

    // Ends the cell edit still open (toolbar buttons take no focus).
    void commitOpen()
    {
        // A closed editor is hidden until it goes.
        if (QWidget *w = m_open.data(); w && w->isVisible()) {
            m_open.clear();
            Q_EMIT commitData(w);
            Q_EMIT closeEditor(w, QAbstractItemDelegate::NoHint);
        }
    }

    bool editorEvent(QEvent *Event, QAbstractItemModel *Model, const QStyleOptionViewItem &Option,
                     const QModelIndex &Index) override
    {
        if (Event->type() == QEvent::MouseButtonDblClick) {
            const KeyedColumn *c = column(Index);
            if (c && c->picker) {
                m_editor.PickAt(c->field, Index.row());
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(Event, Model, Option, Index);
    }

    QWidget *createEditor(QWidget *Parent, const QStyleOptionViewItem &, const QModelIndex &Index) const override
    {
        const KeyedColumn *c = column(Index);
        if (!c || !m_editor.BeginRowEdit(Index.row()))
            return nullptr;
        m_open = CreateCellEditor(Parent, c->lookupSql.isEmpty() ? nullptr : &m_editor.Lookup(c->field), c->pickList);
        return m_open;
    }

    void destroyEditor(QWidget *Editor, const QModelIndex &Index) const override
    {
        if (m_open == Editor)
            m_open.clear();
        QStyledItemDelegate::destroyEditor(Editor, Index);
    }

    void setEditorData(QWidget *Editor, const QModelIndex &Index) const override
    {
        const KeyedColumn *c = column(Index);
        if (!c)
            return;
        SetCellEditorText(Editor, m_editor.DataSet().FieldByName(c->field).AsString());
    }

    void setModelData(QWidget *Editor, QAbstractItemModel *, const QModelIndex &Index) const override
    {
        const KeyedColumn *c = column(Index);
        if (!c || !m_editor.IsEditing())
            return;
        const std::optional<QString> value = CellEditorText(Editor);
        if (!value)
            return;
        try {
            m_editor.DataSet().FieldByName(c->field).SetAsString(*value);
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    }

private:
    const KeyedColumn *column(const QModelIndex &Index) const
    {
        return Index.isValid() ? m_editor.Column(m_editor.FieldOfColumn(Index.column())) : nullptr;
    }

    KeyedRowsEditor &m_editor;
    mutable QPointer<QWidget> m_open;
};

namespace {

bool keyedRowsEditing(const ClientDataSet &ds)
{
    return ds.state() == ClientDataSet::State::Edit || ds.state() == ClientDataSet::State::Insert;
}

} // namespace

KeyedRowsEditor::KeyedRowsEditor(KeyedRowsConfig Config, QWidget *parent)
    : QWidget(parent)
    , m_config(std::move(Config))
    , m_toolbar(new QWidget(this))
    , m_searchBar(new QWidget(this))
    , m_searchLayout(new QHBoxLayout(m_searchBar))
    , m_grid(new QTableView(this))
{
    m_toolbar->setObjectName(QStringLiteral("ToolPanel"));
    m_searchBar->setObjectName(QStringLiteral("SearchPanel"));
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    auto *tools = new QHBoxLayout(m_toolbar);
    tools->setContentsMargins(2, 2, 2, 2);
    connect(addButton(QStringLiteral("增加"), QStringLiteral("btAdd"), 1), &QToolButton::clicked, this,
            [this] { AddRow(); });
    connect(addButton(QStringLiteral("编辑"), QStringLiteral("btEdit"), 1), &QToolButton::clicked, this,
            [this] { EditCurrent(); });
    connect(addButton(QStringLiteral("删除"), QStringLiteral("btDelete"), 1), &QToolButton::clicked, this,
            [this] { DeleteCurrent(); });
    connect(addButton(QStringLiteral("保存"), QStringLiteral("btSave"), 2), &QToolButton::clicked, this,
            [this] { PostRow(); });
    connect(addButton(QStringLiteral("取消"), QStringLiteral("btCancel"), 2), &QToolButton::clicked, this,
            [this] { CancelRow(); });
    connect(addButton(QStringLiteral("退  出"), QStringLiteral("btExit"), 0), &QToolButton::clicked, this,
            &KeyedRowsEditor::exitRequested);
    tools->addStretch();
    m_searchLayout->setContentsMargins(2, 2, 2, 2);
    m_searchBar->hide();

    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing into a cell puts its row into edit, as the buttons do.
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    m_grid->horizontalHeader()->setSectionsClickable(true);
    m_grid->installEventFilter(this);
    m_delegate = new KeyedRowsDelegate(*this);
    m_grid->setItemDelegate(m_delegate);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Section) {
        const QString field = FieldOfColumn(Section);
        if (!field.isEmpty() && m_dataSet.Active() && !IsEditing())
            m_dataSet.SetIndexFieldNames(field);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_searchBar);
    layout->addWidget(m_grid, 1);

    m_observer = m_dataSet.AddObserver([this](ClientDataSet::Notice n, int) {
        if (n != ClientDataSet::Notice::RowChanged)
            updateState();
    });
    updateState();
}

KeyedRowsEditor::~KeyedRowsEditor()
{
    m_dataSet.RemoveObserver(m_observer);
    // The models watch the dataset: they go before it does.
    m_grid->setModel(nullptr);
    delete m_model;
    delete m_source;
}

QToolButton *KeyedRowsEditor::addButton(const QString &Caption, const QString &Name, int Tag)
{
    auto *b = new QToolButton(m_toolbar);
    b->setObjectName(Name);
    b->setText(Caption);
    b->setProperty("Tag", Tag);
    b->setFocusPolicy(Qt::NoFocus);
    m_toolbar->layout()->addWidget(b);
    return b;
}

const KeyedColumn *KeyedRowsEditor::Column(const QString &Field) const
{
    for (const KeyedColumn &c : m_config.columns)
        if (c.field.compare(Field, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

void KeyedRowsEditor::SetLookupSql(const QString &Field, const QString &Sql)
{
    for (KeyedColumn &c : m_config.columns)
        if (c.field.compare(Field, Qt::CaseInsensitive) == 0)
            c.lookupSql = Sql;
}

QString KeyedRowsEditor::FieldOfColumn(int Column) const
{
    const int f = m_source ? m_source->fieldOfColumn(Column) : -1;
    return f < 0 ? QString() : m_dataSet.FieldDefs()[static_cast<size_t>(f)].name;
}

const std::vector<std::pair<QString, QString>> &KeyedRowsEditor::Lookup(const QString &Field) const
{
    static const std::vector<std::pair<QString, QString>> none;
    const auto it = m_lookups.find(Field.toUpper());
    return it == m_lookups.end() ? none : it->second;
}

QString KeyedRowsEditor::LookupText(const QString &Field, const QString &Value) const
{
    for (const auto &[key, text] : Lookup(Field))
        if (key == Value)
            return text;
    return QString();
}

void KeyedRowsEditor::Open(const QString &Sql)
{
    m_sql = Sql;
    Reload();
}

void KeyedRowsEditor::Reload()
{
    if (IsEditing())
        m_dataSet.Cancel();
    for (const KeyedColumn &c : m_config.columns) {
        if (c.lookupSql.isEmpty())
            continue;
        ClientDataSet rows;
        OPEN_DATASET(rows, c.lookupSql, -1);
        auto &entries = m_lookups[c.field.toUpper()];
        entries.clear();
        for (rows.First(); !rows.Eof(); rows.Next())
            entries.emplace_back(rows.Fields(0).AsString(), rows.Fields(1).AsString());
    }
    OPEN_DATASET(m_dataSet, m_sql, -1);
    m_dataSet.First();
    setUpColumns();
    if (!m_source) {
        m_source = new DataSetModel(m_dataSet, this);
        m_model = new KeyedRowsModel(*this);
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
                    if (IsEditing() && !PostRow()) {
                        m_moving = true;
                        m_grid->setCurrentIndex(m_model->index(m_dataSet.RecNo() - 1, Current.column()));
                        m_moving = false;
                        return;
                    }
                    if (row <= m_dataSet.RecordCount())
                        m_dataSet.SetRecNo(row);
                });
    }
    for (int col = 0; col < m_model->columnCount(); ++col)
        if (const KeyedColumn *c = Column(FieldOfColumn(col)))
            m_grid->setColumnWidth(col, c->width);
    updateState();
}

void KeyedRowsEditor::setUpColumns()
{
    for (int f = 0; f < m_dataSet.FieldCount(); ++f) {
        Field &field = m_dataSet.Fields(f);
        const KeyedColumn *c = Column(field.FieldName());
        field.SetVisible(c != nullptr);
        if (!c)
            continue;
        field.SetDisplayLabel(c->title);
        field.SetReadOnly(c->readOnly);
        if (!c->displayFormat.isEmpty())
            field.SetDisplayFormat(c->displayFormat);
    }
    // The grid takes the new titles and hidden fields with a reset.
    m_dataSet.DisableControls();
    m_dataSet.EnableControls();
}

bool KeyedRowsEditor::IsEditing() const
{
    return m_dataSet.Active() && keyedRowsEditing(m_dataSet);
}

void KeyedRowsEditor::updateState()
{
    if (m_dataSet.Active())
        SetEditPanelState(m_toolbar, m_dataSet);
    const bool active = m_dataSet.Active();
    const bool hasRows = active && !m_dataSet.IsEmpty();
    const bool editing = IsEditing();
    for (const char *name : {"btAdd", "btEdit", "btDelete"}) {
        auto *b = m_toolbar->findChild<QToolButton *>(QString::fromLatin1(name));
        const bool needsRow = qstrcmp(name, "btAdd") != 0;
        b->setEnabled(active && !editing && (hasRows || !needsRow));
    }
    for (const char *name : {"btSave", "btCancel"})
        m_toolbar->findChild<QToolButton *>(QString::fromLatin1(name))->setEnabled(editing);
    if (m_model && hasRows && !m_moving) {
        const int row = m_dataSet.RecNo() - 1;
        if (m_grid->currentIndex().row() != row) {
            m_moving = true;
            m_grid->setCurrentIndex(m_model->index(row, std::max(0, m_grid->currentIndex().column())));
            m_moving = false;
        }
    }
}

void KeyedRowsEditor::checkRight(int Item, const QString &Refusal) const
{
    if (m_config.rightsModule != 0 && !GET_HASQX(m_config.rightsModule, Item))
        throw Exception(Refusal);
}

void KeyedRowsEditor::rememberKey()
{
    m_rememberedKey.clear();
    for (const QString &k : m_config.keyFields)
        m_rememberedKey << m_dataSet.FieldByName(k).AsString();
}

bool KeyedRowsEditor::AddRow()
{
    if (!m_dataSet.Active() || (IsEditing() && !PostRow()))
        return false;
    try {
        checkRight(1, QStringLiteral("对不起，您没有增加的权限"));
        m_dataSet.Append();
        m_rememberedKey.clear();
        if (m_config.onNewRecord)
            m_config.onNewRecord(*this, m_dataSet);
        // The grid shows only rows the dataset holds: the new row goes in
        // pending and is edited there; no remembered key marks it as new.
        m_dataSet.Post();
        m_dataSet.Edit();
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
    updateState();
    m_grid->setFocus();
    return true;
}

bool KeyedRowsEditor::EditCurrent()
{
    if (IsEditing())
        return true;
    if (!m_dataSet.Active() || m_dataSet.IsEmpty())
        return false;
    try {
        checkRight(2, QStringLiteral("对不起，您没有编辑的权限"));
        m_dataSet.Edit();
        rememberKey();
        updateState();
        return true;
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
}

bool KeyedRowsEditor::BeginRowEdit(int Row)
{
    if (!m_dataSet.Active() || Row < 0 || Row >= m_dataSet.RecordCount())
        return false;
    if (Row != m_dataSet.RecNo() - 1) {
        if (IsEditing() && !PostRow())
            return false;
        m_dataSet.SetRecNo(Row + 1);
    }
    return EditCurrent();
}

bool KeyedRowsEditor::Pick(const QString &FieldName)
{
    const KeyedColumn *c = Column(FieldName);
    if (!c || !c->picker || !EditCurrent())
        return false;
    try {
        return c->picker(*this, m_dataSet);
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
}

bool KeyedRowsEditor::PickAt(const QString &FieldName, int Row)
{
    const KeyedColumn *c = Column(FieldName);
    if (!c || !c->picker)
        return false;
    if (!c->pickAddsRow || IsEditing())
        return BeginRowEdit(Row) && Pick(FieldName);
    if (!AddRow())
        return false;
    if (Pick(FieldName))
        return true;
    if (IsEditing())
        CancelRow();
    return false;
}

void KeyedRowsEditor::WritePicked(const QString &FieldName, const Variant &Value)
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

bool KeyedRowsEditor::PostRow()
{
    // The grid's cell and the boxes beside it: a save clicked on the tool
    // bar leaves the box it was typed into unwritten.
    m_dataSet.CommitPendingInput();
    m_delegate->commitOpen();
    if (!IsEditing())
        return true;
    const bool posted = PostCheckedRow(m_dataSet, [this] {
        for (const KeyedRowRule &rule : m_config.rules)
            rule(*this, m_dataSet);
    });
    return posted && apply(true);
}

void KeyedRowsEditor::CancelRow()
{
    m_delegate->commitOpen();
    CancelRowChanges(m_dataSet);
    updateState();
}

bool KeyedRowsEditor::DeleteCurrent()
{
    if (!m_dataSet.Active() || m_dataSet.IsEmpty())
        return false;
    if (m_config.askBeforeDelete
        && Prompts().question(QStringLiteral("询问"), QStringLiteral("是否删除吗?"), QuestionButtons::YesNo,
                              PromptAnswer::No, QuestionIcon::Question)
            != PromptAnswer::Yes)
        return false;
    try {
        checkRight(3, QStringLiteral("对不起，您没有删除的权限"));
        m_delegate->commitOpen();
        if (IsEditing())
            m_dataSet.Cancel();
        if (m_dataSet.ChangeCount() > 0) {
            // A new row not yet sent just goes.
            m_dataSet.CancelUpdates();
            updateState();
            return true;
        }
        if (m_dataSet.IsEmpty())
            return false;
        m_dataSet.Delete();
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
    return apply(false);
}

bool KeyedRowsEditor::apply(bool Reedit)
{
    const bool stored = ApplyRowChanges(m_dataSet, Reedit, [this] { APPLY_UPDATES(m_config.table, {&m_dataSet}); });
    updateState();
    return stored;
}

KeyedRowRule KeyedRowsEditor::DuplicateRule()
{
    return [](KeyedRowsEditor &Editor, ClientDataSet &ds) {
        const KeyedRowsConfig &c = Editor.Config();
        // A new row has no remembered key.
        bool changed = ds.state() == ClientDataSet::State::Insert || Editor.RememberedKey().isEmpty();
        for (qsizetype i = 0; !changed && i < c.keyFields.size(); ++i)
            changed = ds.FieldByName(c.keyFields[i]).AsString() != Editor.RememberedKey().value(i);
        if (!changed)
            return;
        std::vector<Variant> values;
        for (const QString &f : c.duplicateFields) {
            const Field &field = ds.FieldByName(f);
            if (field.IsNull())
                return; // nothing to collide with; the other rules refuse a missing key
            values.push_back(field.AsVariant());
        }
        if (GETVALUE_IS(c.table, c.duplicateFields.join(u';'), values))
            throw Exception(c.duplicateMessage);
    };
}

bool KeyedRowsEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && key->modifiers().testFlag(Qt::ControlModifier)) {
            const KeyedColumn *c = Column(FieldOfColumn(m_grid->currentIndex().column()));
            if (c && c->picker)
                PickAt(c->field, m_grid->currentIndex().row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quendix
