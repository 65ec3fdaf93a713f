/*
 * Edits the rows of one table in a grid and sends each post or delete to the server straight away.
 * Reload fills the lookup lists, opens the rows and, the first time, attaches the model that shows
 * texts for stored values. Changes start in AddRow, EditCurrent or a picker; PostRow then runs the
 * configured rules, and apply sends the result. Rights checks, rules and pickers refuse by
 * throwing, and the user sees a message while the method answers false. The key remembered when an
 * edit starts lets the duplicate rule tell a changed key from an untouched one.
 */
#include "client/masterdata/KeyedRowsEditor.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/shell/DocumentRoutines.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/RowApply.h"
#include "foundation/Exception.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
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
                // Takes the stored value rather than the base model's display text, because
                // LookupText compares exact strings and a formatted number would not match its
                // key.
                ds.ReadRow(Index.row(), [&] { value = ds.FieldByName(c->field).AsString(); });
                return m_editor.LookupText(c->field, value);
            }
            if (!c->suffix.isEmpty()) {
                const QString text = QIdentityProxyModel::data(Index, Role).toString();
                // With the suffix "%", 85 shows as "85%", while an empty cell stays empty instead
                // of showing a lone sign.
                return text.isEmpty() ? text : text + c->suffix;
            }
        }
        // The column sets only the horizontal side; vertical centring is added here because this
        // answer replaces the base model's whole alignment.
        if (c && Role == Qt::TextAlignmentRole && c->alignment)
            return QVariant::fromValue(int(c->alignment | Qt::AlignVCenter));
        return QIdentityProxyModel::data(Index, Role);
    }

private:
    KeyedRowsEditor &m_editor;
};

// The base class is initialised first, so it reads Config.keyFields before m_config moves the
// configuration away.
KeyedRowsEditor::KeyedRowsEditor(KeyedRowsConfig Config, QWidget *parent)
    : RowListEditor(new QTableView, Config.keyFields, parent)
    , m_config(std::move(Config))
    , m_toolbar(new QWidget(this))
    , m_searchBar(new QWidget(this))
    , m_searchLayout(new QHBoxLayout(m_searchBar))
{
    m_toolbar->setObjectName(QStringLiteral("ToolPanel"));
    m_searchBar->setObjectName(QStringLiteral("SearchPanel"));
    Grid()->setObjectName(QStringLiteral("DBGrid1"));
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

    Grid()->horizontalHeader()->setSectionsClickable(true);
    Grid()->installEventFilter(this);
    connect(Grid()->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Section) {
        const QString field = FieldOfColumn(Section);
        // Sorting is ignored during an edit, so the rows are not reordered under a half-typed one.
        if (!field.isEmpty() && DataSet().Active() && !IsEditing())
            DataSet().SetIndexFieldNames(field);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_searchBar);
    layout->addWidget(Grid(), 1);

    m_observer = DataSet().AddObserver([this](ClientDataSet::Notice n, int) {
        if (n != ClientDataSet::Notice::RowChanged)
            updateState();
    });
    // With no rows open yet, this disables the five buttons that act on rows.
    updateState();
}

KeyedRowsEditor::~KeyedRowsEditor()
{
    // The observer captures this, so it has to go before the members it uses are destroyed.
    DataSet().RemoveObserver(m_observer);
}

QToolButton *KeyedRowsEditor::addButton(const QString &Caption, const QString &Name, int Tag)
{
    QToolButton *b = addToolButton(m_toolbar, Caption, Name);
    b->setProperty("Tag", Tag);
    return b;
}

const KeyedColumn *KeyedRowsEditor::Column(const QString &Field) const
{
    return RowListColumnOf(m_config.columns, Field);
}

std::optional<RowListCell> KeyedRowsEditor::typedCell(const QString &Field) const
{
    const KeyedColumn *c = Column(Field);
    if (!c)
        return std::nullopt;
    // The pointer leads to the live list, not to a copy. Entries of a std::map stay in place, so a
    // later Reload refills the same list; a field not loaded yet gives the shared empty list
    // instead.
    return RowListCell{c->lookupSql.isEmpty() ? nullptr : &Lookup(c->field), c->pickList};
}

void KeyedRowsEditor::SetLookupSql(const QString &Field, const QString &Sql)
{
    for (KeyedColumn &c : m_config.columns)
        if (c.field.compare(Field, Qt::CaseInsensitive) == 0)
            c.lookupSql = Sql;
}

const std::vector<std::pair<QString, QString>> &KeyedRowsEditor::Lookup(const QString &Field) const
{
    // The method returns a reference, so an unknown field needs an empty list that outlives the
    // call.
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

void KeyedRowsEditor::Reload()
{
    // An unfinished edit is dropped, not posted, before the rows are replaced.
    if (IsEditing())
        DataSet().Cancel();
    for (const KeyedColumn &c : m_config.columns) {
        if (c.lookupSql.isEmpty())
            continue;
        ClientDataSet rows;
        OPEN_DATASET(rows, c.lookupSql, -1);
        // The old entries are cleared only after the statement has been opened, so an exception
        // from it leaves the previous texts in place. The statement must give at least two
        // columns: the key, then its text.
        auto &entries = m_lookups[c.field.toUpper()];
        entries.clear();
        for (rows.First(); !rows.Eof(); rows.Next())
            entries.emplace_back(rows.Fields(0).AsString(), rows.Fields(1).AsString());
    }
    // Opened after the lookups, so that cells painted from the new rows find their texts.
    OPEN_DATASET(DataSet(), sql(), -1);
    DataSet().First();
    setUpColumns();
    // The model is attached on the first load only; later loads reuse it, while the field settings
    // and widths are applied each time.
    if (!model()) {
        attachModel(new KeyedRowsModel(*this));
        SetGridDataSet(Grid(), &DataSet());
    }
    setColumnWidths([this](const QString &Field) {
        const KeyedColumn *c = Column(Field);
        return c ? c->width : -1;
    });
    updateState();
}

void KeyedRowsEditor::setUpColumns()
{
    setUpFields([this](const QString &Field) -> std::optional<RowListFieldLook> {
        const KeyedColumn *c = Column(Field);
        if (!c)
            return std::nullopt;
        return RowListFieldLook{c->title, c->readOnly, c->displayFormat};
    });
}

void KeyedRowsEditor::updateState()
{
    if (DataSet().Active())
        SetEditPanelState(m_toolbar, DataSet());
    const bool active = DataSet().Active();
    const bool hasRows = active && !DataSet().IsEmpty();
    const bool editing = IsEditing();
    // Runs after SetEditPanelState and so has the last word on these buttons. Adding needs only an
    // open data set, while editing and deleting also need a row; all three are off during an edit,
    // when saving and cancelling are on.
    for (const char *name : {"btAdd", "btEdit", "btDelete"}) {
        auto *b = m_toolbar->findChild<QToolButton *>(QString::fromLatin1(name));
        const bool needsRow = qstrcmp(name, "btAdd") != 0;
        b->setEnabled(active && !editing && (hasRows || !needsRow));
    }
    for (const char *name : {"btSave", "btCancel"})
        m_toolbar->findChild<QToolButton *>(QString::fromLatin1(name))->setEnabled(editing);
    followDataSetRow();
}

void KeyedRowsEditor::checkRight(int Item, const QString &Refusal) const
{
    // Module 0 skips the question to GET_HASQX altogether, so such a window refuses nobody here.
    if (m_config.rightsModule != 0 && !GET_HASQX(m_config.rightsModule, Item))
        throw Exception(Refusal);
}

bool KeyedRowsEditor::AddRow()
{
    // A row still being edited is posted first; if that fails, no new row is started and the user
    // stays on the old one.
    if (!DataSet().Active() || (IsEditing() && !PostRow()))
        return false;
    try {
        checkRight(1, QStringLiteral("对不起，您没有增加的权限"));
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
    return appendConfiguredRow(*this, m_config);
}

bool KeyedRowsEditor::EditCurrent()
{
    // A row already in edit passes without the editing right, so a user who may only add can still
    // fill in a new row.
    if (IsEditing())
        return true;
    if (!DataSet().Active() || DataSet().IsEmpty())
        return false;
    try {
        checkRight(2, QStringLiteral("对不起，您没有编辑的权限"));
        DataSet().Edit();
        // Must follow Edit and come before anything is typed, because DuplicateRule compares the
        // row with this original key.
        rememberKey();
        updateState();
        return true;
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
}

bool KeyedRowsEditor::Pick(const QString &FieldName)
{
    const KeyedColumn *c = Column(FieldName);
    // EditCurrent is tested last, so a column without a picker never puts the row into edit. When
    // a picker is declined, the row stays in edit.
    if (!c || !c->picker || !EditCurrent())
        return false;
    try {
        return c->picker(*this, DataSet());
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
    // If pickAddsRow is set, a pick on row 3 while browsing leaves row 3 alone and fills a new
    // row. During an edit the setting is ignored and the pick goes to row 3 through BeginRowEdit.
    if (!c->pickAddsRow || IsEditing())
        return BeginRowEdit(Row) && Pick(FieldName);
    if (!AddRow())
        return false;
    if (Pick(FieldName))
        return true;
    // The row was added only to hold the choice, so it goes when nothing was chosen.
    if (IsEditing())
        CancelRow();
    return false;
}

bool KeyedRowsEditor::PostRow()
{
    // The grid's cell and the boxes beside it: a save clicked on the tool
    // bar leaves the box it was typed into unwritten.
    DataSet().CommitPendingInput();
    delegate()->commitOpen();
    // Having nothing to post counts as success, so callers may go on. The test comes after both
    // commits, so the rules below see the latest input.
    if (!IsEditing())
        return true;
    // The rules run in their configured order, and the first one that throws keeps the later ones
    // from running. Nothing is sent unless the post succeeded.
    const bool posted = PostCheckedRow(DataSet(), [this] {
        for (const KeyedRowRule &rule : m_config.rules)
            rule(*this, DataSet());
    });
    return posted && apply(true);
}

bool KeyedRowsEditor::DeleteCurrent()
{
    if (!DataSet().Active() || DataSet().IsEmpty())
        return false;
    if (m_config.askBeforeDelete
        && Prompts().question(QStringLiteral("询问"), QStringLiteral("是否删除吗?"), QuestionButtons::YesNo,
                              PromptAnswer::No, QuestionIcon::Question)
            != PromptAnswer::Yes)
        return false;
    try {
        checkRight(3, QStringLiteral("对不起，您没有删除的权限"));
        // A new row not yet sent just goes.
        if (dropUnsentRow())
            return true;
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
    return !DataSet().IsEmpty() && deleteCurrentRow() && apply(false);
}

bool KeyedRowsEditor::apply(bool Reedit)
{
    // PostRow passes true for Reedit and DeleteCurrent false. The buttons are refreshed afterwards
    // whether or not the row was stored.
    const bool stored = ApplyRowChanges(DataSet(), Reedit, [this] { APPLY_UPDATES(m_config.table, {&DataSet()}); });
    updateState();
    return stored;
}

// The rule captures nothing and reads the configuration of the editor it is run for, so it can be
// put into a KeyedRowsConfig before any editor exists.
KeyedRowRule KeyedRowsEditor::DuplicateRule()
{
    return [](KeyedRowsEditor &Editor, ClientDataSet &ds) {
        const KeyedRowsConfig &c = Editor.Config();
        // A new row has no remembered key.
        bool changed = ds.state() == ClientDataSet::State::Insert || Editor.RememberedKey().isEmpty();
        // If the remembered key is "A01" and the row now holds "A02", the key has changed and the
        // table is queried. If only other fields were edited, the rule returns without a query,
        // which would otherwise find the row's own stored copy.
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
        // The values stand in the same order as the joined names: fields A and B give "A;B" with
        // the value of A first.
        if (GETVALUE_IS(c.table, c.duplicateFields.join(u';'), values))
            throw Exception(c.duplicateMessage);
    };
}

bool KeyedRowsEditor::pickCell(const QModelIndex &Index)
{
    const KeyedColumn *c = Column(FieldOfColumn(Index.column()));
    if (!c || !c->picker)
        return false;
    // The result of the pick is ignored: true tells the caller that this column has a picker, even
    // if the user chose nothing.
    PickAt(c->field, Index.row());
    return true;
}

bool KeyedRowsEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true stops the table from acting on a key that handleGridKey has already used.
    if (watched == Grid() && event->type() == QEvent::KeyPress && handleGridKey(*static_cast<QKeyEvent *>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

} // namespace quendix
