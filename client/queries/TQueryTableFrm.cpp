/*
 * A dialog that edits the login database's catalogue of tables, columns, indexes, procedures and
 * functions. Each of the five is a List that ties a dataset to its model and grid. A posted row
 * fires AfterPost, which calls save; save runs the list's check and sends the change with
 * APPLY_CATALOGUE, and a check refuses by throwing, which leaves the row pending. Load opens the
 * lists that depend on the database, and followTable reopens columns and indexes whenever the
 * current table's name changes. A list holds at most one pending row, a rule that BeforeEdit,
 * AppendRow and DeleteRow uphold together.
 */
#include "client/queries/TQueryTableFrm.h"

#include "client/core/DataSetRequests.h"
#include "client/core/LogonRequest.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/queries/TableDesigner.h"
#include "client/widgets/GridInputCommit.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/RowListEditor.h"
#include "client/widgets/ScriptEditor.h"
#include "client/widgets/TFRM_SELECTCZRIGHT.h"
#include "foundation/DataSetModel.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/SqlLiterals.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <initializer_list>

namespace quendix {

namespace {

// These names go to APPLY_CATALOGUE and the GETVALUE functions; the SELECT texts below write the
// same tables as master.NAME.
const QString TablesTable = QStringLiteral("MASTER..USERTABLE");
const QString FieldsTable = QStringLiteral("MASTER..USERFIELD");
const QString IndexesTable = QStringLiteral("MASTER..USERINDEX");
const QString IndexItemsTable = QStringLiteral("MASTER..USERINDEXITEM");
const QString ProceduresTable = QStringLiteral("MASTER..USERPROCEDURE");
const QString FunctionsTable = QStringLiteral("MASTER..USERFUNCTION");
const QString DatabaseTable = QStringLiteral("MASTER..USERDATABASE");

// A new routine's text: "%s" stands for its name, "%%" for a percent sign.
const QString ProcedureTemplate = QStringLiteral("CREATE PROCEDURE %s() LANGUAGE plpgsql AS $$\r\nBEGIN\r\nEND\r\n$$");
const QString FunctionTemplate = QStringLiteral(
    "CREATE FUNCTION %s(PARAMETER LIST)\r\n RETURNS return_type AS $$\r\nBEGIN \r\n(FUNCTION BODY) \r\nEND\r\n"
    "$$ LANGUAGE plpgsql");

// The column types the list offers, as the catalogue writes them.
struct TypeChoice {
    // The code is what U_TYPE stores; the text beside it is for display.
    const char *code;
    const char *text;
};
const TypeChoice TypeChoices[] = {
    {"varchar", "字符型"}, {"integer", "整数型"},       {"timestamp", "日期型"},
    {"text", "备注型"},    {"numeric(18,4)", "金额型"}, {"bytea", "图片型"},
};
// Types of the delivered catalogue outside the list: its rows stay editable.
const char *const OtherTypes[] = {"citext", "smallint", "bigint", "date", "boolean", "double precision", "char"};

// The comparison is exact, so the caller trims and lowers the type first. That also holds for the
// precision: "numeric(18,4)" is known, "numeric(10,2)" is not.
bool isKnownType(const QString &Type)
{
    for (const TypeChoice &t : TypeChoices) {
        if (Type == QLatin1String(t.code))
            return true;
    }
    for (const char *t : OtherTypes) {
        if (Type == QLatin1String(t))
            return true;
    }
    return false;
}

// The column check uses this both ways: these types need a length, and all others must have 0.
bool typeTakesSize(const QString &Type)
{
    return Type == u"varchar" || Type == u"char";
}

// A type outside the list is shown by its own code, for example "citext".
QString typeText(const QString &Type)
{
    for (const TypeChoice &t : TypeChoices) {
        if (Type.compare(QLatin1String(t.code), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(t.text);
    }
    return Type;
}

// The type column shows the text of its type and picks from the list.
class TypeDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant &value, const QLocale &) const override { return typeText(value.toString()); }

    // Each entry shows the text and carries the code as its data, which setModelData writes back.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *box = new QComboBox(parent);
        box->setObjectName(QStringLiteral("TypeEditor"));
        for (const TypeChoice &t : TypeChoices)
            box->addItem(QString::fromUtf8(t.text), QString::fromLatin1(t.code));
        return box;
    }

    // A stored type that is not offered, such as "bigint", is added to this one editor, so opening
    // and closing the cell does not lose it. An empty type selects nothing.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *box = static_cast<QComboBox *>(editor);
        const QString type = index.data(Qt::EditRole).toString();
        if (box->findData(type) < 0 && !type.isEmpty())
            box->addItem(type, type);
        box->setCurrentIndex(box->findData(type));
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        const auto *box = static_cast<QComboBox *>(editor);
        // With nothing selected the cell keeps its value.
        if (box->currentIndex() >= 0)
            model->setData(index, box->currentData().toString());
    }
};

// The key column is a check box: 1 ticked, 0 not; a click or the space
// bar turns it over.
class CheckDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Without an editor the cell cannot be typed into; its value changes through editorEvent.
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return nullptr;
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        const bool click = event->type() == QEvent::MouseButtonRelease
            && option.rect.contains(static_cast<QMouseEvent *>(event)->position().toPoint());
        const bool key = event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space;
        // A double click is reported as handled, so the view does nothing further with it; other
        // events are left to the view.
        if (!click && !key)
            return event->type() == QEvent::MouseButtonDblClick;
        // Whatever is not 1, an empty value included, turns into 1.
        return model->setData(index, index.data(Qt::EditRole).toInt() == 1 ? QStringLiteral("0") : QStringLiteral("1"));
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features |= QStyleOptionViewItem::HasCheckIndicator;
        option->checkState = index.data(Qt::EditRole).toInt() == 1 ? Qt::Checked : Qt::Unchecked;
        // The check mark replaces the digit, which would otherwise be drawn beside it.
        option->text.clear();
    }
};

// One such list serves both configure, which sets visibility, titles and read-only flags, and
// setWidths.
struct ColumnSpec {
    const char *field;
    const char *title; // null: hidden
    int width;
    bool readOnly;
};

// All fields are hidden first, so keys such as U_DATABASE stay in the dataset and are sent with
// the row without showing in the grid.
void configure(ClientDataSet &Data, std::initializer_list<ColumnSpec> Columns)
{
    for (int f = 0; f < Data.FieldCount(); ++f)
        Data.Fields(f).SetVisible(false);
    for (const ColumnSpec &c : Columns) {
        Field &field = Data.FieldByName(QString::fromLatin1(c.field));
        field.SetVisible(c.title != nullptr);
        if (c.title)
            field.SetDisplayLabel(QString::fromUtf8(c.title));
        field.SetReadOnly(c.readOnly);
    }
}

// Must run after the model is set on the grid, since a view without a model has no columns to
// size. Model columns are mapped to fields because hidden fields make the two numberings differ.
void setWidths(QTableView *Grid, DataSetModel *Model, std::initializer_list<ColumnSpec> Columns)
{
    for (int c = 0; c < Model->columnCount(); ++c) {
        const QString name = Model->dataSet().FieldDefs()[static_cast<size_t>(Model->fieldOfColumn(c))].name;
        for (const ColumnSpec &s : Columns) {
            if (name.compare(QLatin1String(s.field), Qt::CaseInsensitive) == 0)
                Grid->setColumnWidth(c, s.width);
        }
    }
}

QString text(ClientDataSet &Data, const char *Name)
{
    return Data.FieldByName(QString::fromLatin1(Name)).AsString();
}

void setText(ClientDataSet &Data, const char *Name, const QString &Value)
{
    Data.FieldByName(QString::fromLatin1(Name)).SetAsString(Value);
}

// A column the grid shows read-only is still written by the window.
void setReadOnlyValue(ClientDataSet &Data, const char *Name, const Variant &Value)
{
    // The flag goes back to read-only on both ways out, so a refused value does not leave the
    // column open to typing.
    Field &field = Data.FieldByName(QString::fromLatin1(Name));
    field.SetReadOnly(false);
    try {
        field.SetAsVariant(Value);
    } catch (...) {
        field.SetReadOnly(true);
        throw;
    }
    field.SetReadOnly(true);
}

// A name the server's synchronisation can use: a refused one would stop
// every later synchronisation of the database.
void checkName(const QString &Name)
{
    // The first character is read here, so the name must not be empty; checkedName sees to that.
    // PostgreSQL by default keeps 63 bytes of a name, so longer ones are refused instead of being
    // cut.
    if (!IsSqlIdentifier(Name) || Name.contains(u'.') || Name.front().isDigit() || Name.size() > 63)
        throw Exception(QStringLiteral("对不起,名称“%1”不是有效的名称,只能使用字母、数字和下划线").arg(Name));
}

// The row's name in Field, trimmed; refused when empty or unusable.
QString checkedName(ClientDataSet &Data, const char *Field, const QString &EmptyText)
{
    const QString name = text(Data, Field).trimmed();
    if (name.isEmpty())
        throw Exception(EmptyText);
    // The text is checked untrimmed because that is how the row is sent; the trimmed copy serves
    // the comparisons and lookups.
    checkName(text(Data, Field));
    return name;
}

bool isNewRow(ClientDataSet &Data)
{
    return Data.CurrentUpdateStatus() == ClientDataSet::UpdateStatus::Inserted;
}

// True for a new row or a name changed beyond its case. The duplicate lookups run just then, as an
// unchanged name would find its own row.
bool renamed(ClientDataSet &Data, const QString &EditName, const QString &Name)
{
    return isNewRow(Data) || EditName.compare(Name, Qt::CaseInsensitive) != 0;
}

bool hasRow(ClientDataSet &Data)
{
    return Data.Active() && !Data.IsEmpty();
}

// Shown when an edit, an append or a delete would start a second change beside the pending one.
const QString PendingText = QStringLiteral("对不起,请先保存当前的修改,或按Esc键取消");

// At namespace scope the arrays behind these lists live as long as the program. U_CREATEVALUE is
// read-only in the grid because a double click opens it in the script editor.
const std::initializer_list<ColumnSpec> TableColumns = {{"U_TABLE", "表名称", 80, false},
                                                        {"U_DESCRIPTION", "表显示名称", 100, false},
                                                        {"U_CREATEVALUE", "缺省命令", 50, true}};
// The order number is read-only: OnNewRecord assigns it.
const std::initializer_list<ColumnSpec> FieldColumns = {
    {"U_ORDER", "序号", 40, true},   {"U_FIELD", "名称", 80, false}, {"U_DESCRIPTION", "显示名称", 100, false},
    {"U_TYPE", "类型", 60, false},   {"U_SIZE", "长度", 40, false},  {"U_REQUIRED", "关键字段", 60, false},
    {"U_DEFAULT", "缺省", 40, false}};
const std::initializer_list<ColumnSpec> IndexColumns = {{"U_INDEX", "索引名称", 150, false}};
const std::initializer_list<ColumnSpec> ProcedureColumns = {{"U_PROCEDURENAME", "存储过程名称", 150, false}};
const std::initializer_list<ColumnSpec> FunctionColumns = {{"U_FUNCTIONNAME", "函数名称", 150, false}};

} // namespace

TQueryTableFrm::TQueryTableFrm(QWidget *parent)
    : QDialog(parent)
    , m_database(LoginDbName().toUpper())
{
    setObjectName(QStringLiteral("QueryTableFrm"));
    setWindowTitle(QStringLiteral("表属性设计"));
    // Its help page.
    setProperty("Tag", 254);
    resize(760, 560);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("系统数据库版本号:"), this));
    m_version = new QSpinBox(this);
    m_version->setObjectName(QStringLiteral("EdtVersion"));
    m_version->setRange(0, 0xFFFF);
    top->addWidget(m_version);
    m_saveVersion = new QPushButton(QStringLiteral("保存"), this);
    m_saveVersion->setObjectName(QStringLiteral("BtnSaveVersion"));
    top->addWidget(m_saveVersion);
    auto *script = new QPushButton(QStringLiteral("数据库公式"), this);
    script->setObjectName(QStringLiteral("BtnDatabaseScript"));
    top->addWidget(script);
    top->addStretch();
    // Buttons in a dialog are auto-default in Qt; without this the Enter key could press one while
    // a grid is being edited.
    for (QPushButton *b : {m_saveVersion, script})
        b->setAutoDefault(false);

    // The pointers stay valid while m_lists grows, because each List sits in its own allocation
    // and the vector holds just the owning pointers.
    m_tables = &addList(QStringLiteral("GridTables"), TablesTable, "U_TABLE");
    m_procedures = &addList(QStringLiteral("GridProcedures"), ProceduresTable, "U_PROCEDURENAME");
    m_functions = &addList(QStringLiteral("GridFunctions"), FunctionsTable, "U_FUNCTIONNAME");
    m_fields = &addList(QStringLiteral("GridFields"), FieldsTable, "U_FIELD");
    m_indexes = &addList(QStringLiteral("GridIndexes"), IndexesTable, "U_INDEX");
    // Created once and owned by the grid. followTable assigns them to columns, which do not exist
    // before the model is attached.
    m_typeDelegate = new TypeDelegate(m_fields->grid);
    m_checkDelegate = new CheckDelegate(m_fields->grid);

    auto group = [this](const QString &Title, QTableView *Grid) {
        auto *box = new QGroupBox(Title, this);
        auto *l = new QVBoxLayout(box);
        l->addWidget(Grid);
        return box;
    };
    auto *upper = new QSplitter(Qt::Horizontal, this);
    upper->addWidget(group(QStringLiteral("所有表"), m_tables->grid));
    upper->addWidget(group(QStringLiteral("存储过程"), m_procedures->grid));
    upper->addWidget(group(QStringLiteral("函数"), m_functions->grid));
    auto *lower = new QSplitter(Qt::Horizontal, this);
    lower->addWidget(group(QStringLiteral("所有字段"), m_fields->grid));
    lower->addWidget(group(QStringLiteral("索引"), m_indexes->grid));
    auto *bands = new QSplitter(Qt::Vertical, this);
    bands->addWidget(upper);
    bands->addWidget(lower);

    auto *status = new QStatusBar(this);
    auto count = [this, status](const QString &Caption, const char *Name) {
        status->addWidget(new QLabel(Caption, this));
        auto *value = new QLabel(QStringLiteral("0"), this);
        value->setObjectName(QString::fromLatin1(Name));
        status->addWidget(value);
        return value;
    };
    m_tableCount = count(QStringLiteral("表个数:"), "LblTableCount");
    m_fieldCount = count(QStringLiteral("字段个数:"), "LblFieldCount");
    m_procedureCount = count(QStringLiteral("存储过程个数:"), "LblProcedureCount");
    m_functionCount = count(QStringLiteral("函数个数:"), "LblFunctionCount");

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(bands, 1);
    layout->addWidget(status);

    // Load sets the number with m_loading on, so filling in the stored version does not count as a
    // change.
    connect(m_version, &QSpinBox::valueChanged, this, [this] {
        if (!m_loading)
            m_saveVersion->setEnabled(true);
    });
    // Wraps a command so that an Exception ends in a message and does not leave the slot, which
    // Qt's event loop is not made to handle.
    auto guarded = [](auto Command) {
        return [Command] {
            try {
                Command();
            } catch (const Exception &e) {
                ShowApplicationException(e);
            }
        };
    };
    // A double click acts on the row clicked.
    for (const std::unique_ptr<List> &l : m_lists) {
        // Record numbers start at 1 and rows at 0, so row 0 is record 1. Qt calls slots in the
        // order they were connected: this one precedes the handlers below, which therefore find
        // the clicked record current.
        ClientDataSet *d = &l->data;
        connect(l->grid, &QTableView::doubleClicked, this, [d](const QModelIndex &Index) {
            if (Index.isValid() && d->Active() && d->RecNo() != Index.row() + 1)
                d->SetRecNo(Index.row() + 1);
        });
    }
    connect(m_saveVersion, &QPushButton::clicked, this, guarded([this] { SaveVersion(); }));
    connect(script, &QPushButton::clicked, this, guarded([this] { EditDatabaseScript(); }));
    connect(m_tables->grid, &QTableView::doubleClicked, this, [this, guarded](const QModelIndex &Index) {
        const int f = m_tables->model->fieldOfColumn(Index.column());
        // Just the command column opens the script editor. The trailing call runs the guarded
        // command at once.
        if (f >= 0
            && m_tables->data.FieldDefs()[static_cast<size_t>(f)].name.compare(u"U_CREATEVALUE", Qt::CaseInsensitive)
                == 0)
            guarded([this] { EditCreateValue(); })();
    });
    connect(m_indexes->grid, &QTableView::doubleClicked, this, guarded([this] { PickIndexColumns(); }));
    // Their double click opens the editor or the picker, not the cell.
    for (List *l : {m_indexes, m_procedures, m_functions})
        l->grid->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                                 | QAbstractItemView::SelectedClicked);
    for (List *l : {m_procedures, m_functions})
        connect(l->grid, &QTableView::doubleClicked, this, guarded([this, l] { EditRoutine(l->grid); }));

    // Has to come before the calls below: they save the AfterPost and AfterDelete set here and
    // wrap them. In the other order wire would overwrite the wrappers, and the counts and the
    // following of the table would stop.
    for (const std::unique_ptr<List> &l : m_lists)
        wire(*l);
    wireTables();
    wireFields();
    wireIndexes();
    wireRoutine(*m_procedures, true);
    wireRoutine(*m_functions, false);
}

TQueryTableFrm::~TQueryTableFrm()
{
    // The models observe the datasets, which would go first otherwise.
    for (const std::unique_ptr<List> &l : m_lists) {
        // The grids are children of the dialog and outlive m_lists, so each lets go of its model
        // before the model is deleted.
        l->grid->setModel(nullptr);
        delete l->model;
    }
}

TQueryTableFrm::List &TQueryTableFrm::addList(const QString &GridName, const QString &Table, const char *NameField)
{
    auto list = std::make_unique<List>();
    list->table = Table;
    list->nameField = NameField;
    auto *grid = new QTableView(this);
    grid->setObjectName(GridName);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Sends the grid's key presses to eventFilter, which adds, deletes and cancels rows.
    grid->installEventFilter(this);
    list->grid = grid;
    // The model gets no parent, so the destructor deletes it.
    list->model = new DataSetModel(list->data);
    connect(list->model, &DataSetModel::editFailed, this, [](const QString &Message) { ShowWarning(Message); });
    m_lists.push_back(std::move(list));
    return *m_lists.back();
}

// Gives null for a grid that belongs to no list; the row commands then do nothing.
TQueryTableFrm::List *TQueryTableFrm::listOf(QTableView *Grid)
{
    for (const std::unique_ptr<List> &l : m_lists) {
        if (l->grid == Grid)
            return l.get();
    }
    return nullptr;
}

void TQueryTableFrm::wire(List &L)
{
    // The pending row itself has another status and may be edited again. For the same reason
    // editName is taken just from an unmodified row: if A is renamed to B, refused, and then
    // renamed to C, it still holds A.
    L.data.BeforeEdit = [&L](ClientDataSet &D) {
        // One pending row per list: its change is checked and sent whole.
        if (D.ChangeCount() > 0 && D.CurrentUpdateStatus() == ClientDataSet::UpdateStatus::Unmodified)
            throw Exception(PendingText);
        if (D.CurrentUpdateStatus() == ClientDataSet::UpdateStatus::Unmodified)
            L.editName = text(D, L.nameField).trimmed();
    };
    L.data.AfterPost = [this, &L](ClientDataSet &D) {
        if (m_appending)
            return;
        // The bookmark is kept because a refused row stays pending, and a later save may start
        // while another row is current.
        L.pending = D.GetBookmark();
        save(L);
    };
    L.data.AfterDelete = [&L](ClientDataSet &D) {
        // Deleting a new row that was not sent leaves no change, so there is nothing to send.
        if (D.ChangeCount() > 0)
            APPLY_CATALOGUE(L.table, {&D});
    };
}

// Takes over an open cell editor, posts the row, and then saves once more. The last call matters
// for a row posted earlier that was refused or just appended, as posting has nothing new to do for
// it.
void TQueryTableFrm::flush(List &L)
{
    if (!L.data.Active())
        return;
    CommitGridEditor(L.grid);
    L.data.Post();
    save(L);
}

void TQueryTableFrm::save(List &L)
{
    ClientDataSet &d = L.data;
    if (!d.Active() || d.ChangeCount() == 0)
        return;
    // The checks read the current record, so the pending row is made current first.
    if (L.pending.isValid() && d.BookmarkValid(L.pending) && d.GetBookmark() != L.pending)
        d.GotoBookmark(L.pending);
    // A check that throws stops the save here: nothing is sent and the change stays in the
    // dataset.
    if (L.check)
        L.check(L);
    APPLY_CATALOGUE(L.table, {&d});
}

bool TQueryTableFrm::eventFilter(QObject *watched, QEvent *event)
{
    auto *grid = qobject_cast<QTableView *>(watched);
    if (grid && listOf(grid) && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        try {
            switch (RowListKeyOf(*key)) {
            case RowListKey::Add: AppendRow(grid); return true;
            case RowListKey::Delete: DeleteRow(grid); return true;
            case RowListKey::Cancel:
                // With nothing pending the cancel key is not consumed and takes its normal course,
                // so it keeps its usual meaning in the dialog.
                if (!listOf(grid)->data.Active() || listOf(grid)->data.ChangeCount() == 0)
                    break;
                CancelPending(grid);
                return true;
            default: break;
            }
        } catch (const Exception &e) {
            ShowApplicationException(e);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

namespace {

// Shows L's dataset in its grid; the grid's current row is the dataset's.
void attach(QTableView *Grid, DataSetModel *Model, QObject *Context)
{
    // followTable calls this for each table; returning early avoids connecting the same handler
    // twice.
    if (Grid->model() == Model)
        return;
    Grid->setModel(Model);
    // setModel gives the view a new selection model, so the connection can be made just after it.
    QObject::connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, Context,
                     [Model](const QModelIndex &Current) {
                         ClientDataSet &d = Model->dataSet();
                         // Equal positions end the exchange between grid and dataset, so one does
                         // not keep moving the other.
                         if (!Current.isValid() || !d.Active() || d.RecNo() == Current.row() + 1)
                             return;
                         try {
                             d.SetRecNo(Current.row() + 1);
                         } catch (const Exception &e) {
                             ShowApplicationException(e);
                         }
                     });
}

} // namespace

void TQueryTableFrm::Load()
{
    // While this is set, followTable returns at once. The scrolling caused by opening and
    // rewinding the tables therefore loads no columns until the end of Load.
    m_loading = true;
    const QString db = QuoteSqlString(m_database);
    OPEN_DATASET(m_tables->data,
                 QStringLiteral("SELECT U_DATABASE,U_TABLE,U_DESCRIPTION,U_CREATEVALUE FROM master.USERTABLE"
                                " WHERE U_DATABASE=%1 ORDER BY U_TABLE")
                     .arg(db),
                 -1, true);
    OPEN_DATASET(m_procedures->data,
                 QStringLiteral("SELECT U_DATABASE,U_PROCEDURENAME,U_PROCEDUREVALUE FROM master.USERPROCEDURE"
                                " WHERE U_DATABASE=%1 ORDER BY U_PROCEDURENAME")
                     .arg(db),
                 -1, true);
    OPEN_DATASET(m_functions->data,
                 QStringLiteral("SELECT U_DATABASE,U_FUNCTIONNAME,U_FUNCTIONVALUE FROM master.USERFUNCTION"
                                " WHERE U_DATABASE=%1 ORDER BY U_FUNCTIONNAME")
                     .arg(db),
                 -1, true);
    OPEN_DATASET(
        m_databaseRow,
        QStringLiteral("SELECT U_DATABASE,U_VERSION,DefaultScript FROM master.USERDATABASE WHERE U_DATABASE=%1")
            .arg(db),
        -1, true);
    // Fields are set up before the models are attached; the widths follow afterwards because they
    // need the grid's columns.
    configure(m_tables->data, TableColumns);
    configure(m_procedures->data, ProcedureColumns);
    configure(m_functions->data, FunctionColumns);
    attach(m_tables->grid, m_tables->model, this);
    attach(m_procedures->grid, m_procedures->model, this);
    attach(m_functions->grid, m_functions->model, this);
    setWidths(m_tables->grid, m_tables->model, TableColumns);
    setWidths(m_procedures->grid, m_procedures->model, ProcedureColumns);
    setWidths(m_functions->grid, m_functions->model, FunctionColumns);
    m_tableCount->setText(QString::number(m_tables->data.RecordCount()));
    m_procedureCount->setText(QString::number(m_procedures->data.RecordCount()));
    m_functionCount->setText(QString::number(m_functions->data.RecordCount()));
    // The database may have no row in the catalogue. Then 0 is shown, and SaveVersion refuses.
    m_version->setValue(m_databaseRow.IsEmpty() ? 0 : m_databaseRow.FieldByName(u"U_VERSION").AsInteger());
    // Comes after setValue, so the button starts disabled until the number is changed by hand.
    m_saveVersion->setEnabled(false);
    m_tables->data.First();
    m_loading = false;
    m_followedTable = QStringLiteral("\n"); // no table has this name: the first follow loads
    followTable();
}

QString TQueryTableFrm::currentTable()
{
    return hasRow(m_tables->data) ? text(m_tables->data, "U_TABLE").trimmed() : QString();
}

void TQueryTableFrm::followTable()
{
    if (m_loading || !m_tables->data.Active())
        return;
    const QString table = currentTable();
    // The name is compared, not the row, so moves and posts that leave the name unchanged cost no
    // query.
    if (table == m_followedTable)
        return;
    m_followedTable = table;
    const QString key =
        QStringLiteral("U_DATABASE=%1 AND U_TABLE=%2").arg(QuoteSqlString(m_database), QuoteSqlString(table));
    // An empty name, as on a freshly appended table row, is queried like any other and matches
    // rows whose table name is empty.
    OPEN_DATASET(m_fields->data,
                 QStringLiteral("SELECT U_DATABASE,U_TABLE,U_ORDER,U_FIELD,U_DESCRIPTION,U_TYPE,U_SIZE,U_REQUIRED,"
                                "U_DEFAULT,U_DROPPED,U_IDENTITY,U_NOTNULL FROM master.USERFIELD WHERE ")
                     + key + QStringLiteral(" ORDER BY U_ORDER,U_FIELD"),
                 -1, true);
    OPEN_DATASET(m_indexes->data,
                 QStringLiteral("SELECT U_DATABASE,U_TABLE,U_INDEX FROM master.USERINDEX WHERE ") + key
                     + QStringLiteral(" ORDER BY U_INDEX"),
                 -1, true);
    configure(m_fields->data, FieldColumns);
    configure(m_indexes->data, IndexColumns);
    attach(m_fields->grid, m_fields->model, this);
    attach(m_indexes->grid, m_indexes->model, this);
    setWidths(m_fields->grid, m_fields->model, FieldColumns);
    for (int c = 0; c < m_fields->model->columnCount(); ++c) {
        const QString &name = m_fields->data.FieldDefs()[static_cast<size_t>(m_fields->model->fieldOfColumn(c))].name;
        QAbstractItemDelegate *delegate = nullptr;
        if (name.compare(u"U_TYPE", Qt::CaseInsensitive) == 0)
            delegate = m_typeDelegate;
        else if (name.compare(u"U_REQUIRED", Qt::CaseInsensitive) == 0)
            delegate = m_checkDelegate;
        // A null delegate gives the column back to the grid's default one, which clears what an
        // earlier table may have left at that position.
        m_fields->grid->setItemDelegateForColumn(c, delegate);
    }
    setWidths(m_indexes->grid, m_indexes->model, IndexColumns);
    m_fieldCount->setText(QString::number(m_fields->data.RecordCount()));
}

void TQueryTableFrm::wireTables()
{
    m_tables->data.OnNewRecord = [this](ClientDataSet &D) { setText(D, "U_DATABASE", m_database); };
    // A new table is saved in two rounds. Typing its name makes the lists below follow it, and the
    // save is refused while it has no columns. Columns entered then are sent on their own under
    // that name, after which the pending table row passes.
    m_tables->check = [this](List &L) {
        ClientDataSet &d = L.data;
        // Runs before anything can throw, so the column list already belongs to the new name when
        // the row is refused.
        followTable();
        const QString name = checkedName(d, L.nameField, QStringLiteral("对不起,表名不能为空"));
        if (renamed(d, L.editName, name)
            && GETVALUE_IS(TablesTable, QStringLiteral("U_DATABASE;U_TABLE"), {Variant(m_database), Variant(name)},
                           true))
            throw Exception(QStringLiteral("对不起,您输入的表名已经存在"));
        // A renamed table takes its columns along; a new one has them under its name.
        const QString owner = isNewRow(d) ? name : L.editName;
        if (!GETVALUE_IS(FieldsTable, QStringLiteral("U_DATABASE;U_TABLE"), {Variant(m_database), Variant(owner)},
                         true))
            throw Exception(QStringLiteral("对不起,您这张表没有设定字段.不能保存"));
    };
    const auto follow = [this](ClientDataSet &) { followTable(); };
    m_tables->data.AfterScroll = follow;
    // A copy of the handler from wire, which sends the deletion. If it throws, the count and the
    // lists below it are not touched.
    const auto deleted = m_tables->data.AfterDelete;
    m_tables->data.AfterDelete = [this, deleted](ClientDataSet &D) {
        // The server deletes the table's columns and indexes with it.
        deleted(D);
        m_tableCount->setText(QString::number(D.RecordCount()));
        followTable();
    };
    const auto posted = m_tables->data.AfterPost;
    m_tables->data.AfterPost = [this, posted](ClientDataSet &D) {
        posted(D);
        // Needed for an appended row too: the wrapped handler returns early for it without running
        // the check that would follow.
        followTable();
    };
}

void TQueryTableFrm::wireFields()
{
    m_fields->data.OnNewRecord = [this](ClientDataSet &D) {
        const QString table = currentTable();
        // Throwing here ends the append; AppendRow then cancels the new row.
        if (table.isEmpty())
            throw Exception(QStringLiteral("对不起,表名不能为空"));
        setText(D, "U_DATABASE", m_database);
        setText(D, "U_TABLE", table);
        // The next number comes from the server, not from the rows loaded: a highest order of 12
        // gives 13, and a table without columns gives 0 and so 1.
        const Variant highest = GET_SQLFIELD(
            QStringLiteral("SELECT COALESCE(MAX(U_ORDER),0) AS MAX_VALUE FROM master.USERFIELD WHERE U_DATABASE=%1 "
                           "AND U_TABLE=%2")
                .arg(QuoteSqlString(m_database), QuoteSqlString(table)),
            QStringLiteral("MAX_VALUE"), 1, true);
        setReadOnlyValue(D, "U_ORDER", Variant(static_cast<int32_t>(highest.toInt64()) + 1));
        // The empty type is not a known one, so the row cannot be sent before a type is picked.
        // The length of 10 suits varchar and char; for a type such as integer it must be set to 0.
        setText(D, "U_TYPE", QString());
        D.FieldByName(u"U_SIZE").SetAsInteger(10);
        for (const char *flag : {"U_REQUIRED", "U_DROPPED", "U_IDENTITY", "U_NOTNULL"})
            D.FieldByName(QString::fromLatin1(flag)).SetAsInteger(0);
    };
    m_fields->check = [this](List &L) {
        ClientDataSet &d = L.data;
        const QString name = checkedName(d, L.nameField, QStringLiteral("对不起,字段名称不能为空"));
        if (renamed(d, L.editName, name)
            && GETVALUE_IS(FieldsTable, QStringLiteral("U_DATABASE;U_TABLE;U_FIELD"),
                           {Variant(m_database), Variant(text(d, "U_TABLE")), Variant(name)}, true))
            throw Exception(QStringLiteral("对不起,您输入的字段已经存在."));
        // Trimmed and lowered for the checks alone; the row keeps the text as it was entered.
        const QString type = text(d, "U_TYPE").trimmed().toLower();
        if (!isKnownType(type))
            throw Exception(QStringLiteral("对不起,您输入的字段类型不正确"));
        const int size = d.FieldByName(u"U_SIZE").AsInteger();
        // The two tests mirror each other: varchar with 0 is refused, and so is integer with 10.
        if (typeTakesSize(type) && size == 0)
            throw Exception(QStringLiteral("对不起,字段长度不能为0"));
        if (!typeTakesSize(type) && size != 0)
            throw Exception(QStringLiteral("对不起,您这种类型的字段不能输入长度"));
        const int required = d.FieldByName(u"U_REQUIRED").AsInteger();
        if (required != 0 && required != 1)
            throw Exception(QStringLiteral("对不起,关键字段只能是1或0"));
    };
    // Runs the given handler first and then refreshes the count. The old handler is copied into
    // the new one before the assignment replaces it, so the wrapper does not call itself.
    const auto counted = [this](const ClientDataSet::Event &Then) {
        return [this, Then](ClientDataSet &D) {
            Then(D);
            m_fieldCount->setText(QString::number(D.RecordCount()));
        };
    };
    m_fields->data.AfterPost = counted(m_fields->data.AfterPost);
    m_fields->data.AfterDelete = counted(m_fields->data.AfterDelete);
}

void TQueryTableFrm::wireIndexes()
{
    m_indexes->data.OnNewRecord = [this](ClientDataSet &D) {
        const QString table = currentTable();
        if (table.isEmpty())
            throw Exception(QStringLiteral("对不起,表名不能为空"));
        // The row is tied to the current table when it is created, and the duplicate check later
        // reads the table from the row.
        setText(D, "U_DATABASE", m_database);
        setText(D, "U_TABLE", table);
    };
    // The server moves a renamed index's columns and deletes a deleted one's.
    m_indexes->check = [this](List &L) {
        ClientDataSet &d = L.data;
        const QString name = checkedName(d, L.nameField, QStringLiteral("对不起,索引名称不能为空"));
        if (renamed(d, L.editName, name)
            && GETVALUE_IS(IndexesTable, QStringLiteral("U_DATABASE;U_TABLE;U_INDEX"),
                           {Variant(m_database), Variant(text(d, "U_TABLE")), Variant(name)}, true))
            throw Exception(QStringLiteral("对不起,您输入的索引名已经存在"));
    };
}

void TQueryTableFrm::checkRoutine(List &L, bool Procedure)
{
    ClientDataSet &d = L.data;
    const QString name = checkedName(d, L.nameField,
                                     Procedure ? QStringLiteral("对不起,存储过程名称不能为空")
                                               : QStringLiteral("对不起,函数名称不能为空"));
    // Leaving the name alone skips both lookups, so saving a changed text does not ask whether to
    // replace the routine's own earlier version.
    if (!renamed(d, L.editName, name))
        return;
    // The list supplies the table and the name field, so one check serves procedures and
    // functions.
    if (GETVALUE_IS(L.table, QStringLiteral("U_DATABASE;") + QLatin1String(L.nameField),
                    {Variant(m_database), Variant(name)}, true)) {
        if (Procedure)
            throw Exception(QStringLiteral("对不起,您输入的存储过程名已经存在"));
        throw Exception(isNewRow(d) ? QStringLiteral("对不起,您输入的函数已经存在")
                                    : QStringLiteral("对不起,您输入的函数名已经存在"));
    }
    // A routine of that name that the catalogue does not know is replaced.
    const Variant found = GET_SQLFIELD(
        QStringLiteral("SELECT COUNT(*) AS N FROM pg_proc WHERE pronamespace = current_schema()::regnamespace"
                       " AND proname = lower(%1)")
            .arg(QuoteSqlString(name)),
        QStringLiteral("N"));
    // PostgreSQL folds unquoted names to lower case, hence lower() in the query, and pg_proc holds
    // functions and procedures alike, so either kind is found. Declining throws, which stops the
    // save before anything is sent and leaves the row pending.
    if (found.toInt64() > 0
        && !AskOkCancel(QStringLiteral("数据库中已经有名为“%1”的存储过程或函数,保存后它将被替换,是否继续?").arg(name),
                        QuestionIcon::Warning, PromptAnswer::Cancel))
        throw Exception(QStringLiteral("“%1”没有保存").arg(name));
}

void TQueryTableFrm::wireRoutine(List &L, bool Procedure)
{
    // Points to a string literal, so the handler may keep it after this method returns.
    const char *textField = Procedure ? "U_PROCEDUREVALUE" : "U_FUNCTIONVALUE";
    L.data.OnNewRecord = [this, textField, Procedure](ClientDataSet &D) {
        setText(D, "U_DATABASE", m_database);
        // The template is stored with its placeholder unfilled.
        setText(D, textField, Procedure ? ProcedureTemplate : FunctionTemplate);
    };
    // The server drops the old routine and runs the text in one transaction.
    L.check = [this, Procedure](List &Of) { checkRoutine(Of, Procedure); };
}

void TQueryTableFrm::AppendRow(QTableView *Grid)
{
    List *l = listOf(Grid);
    if (!l || !l->data.Active())
        return;
    // Finishes a cell still being edited, so its change is counted by the test that follows.
    CommitGridEditor(Grid);
    if (l->data.ChangeCount() > 0)
        throw Exception(PendingText);
    // The new row is posted to the dataset only: it is checked and sent
    // once its values are typed.
    m_appending = true;
    try {
        l->data.Append();
        l->data.Post();
    } catch (...) {
        // The flag must be cleared on this path as well; left on, AfterPost would go on skipping
        // the saves of all lists.
        m_appending = false;
        l->data.Cancel();
        throw;
    }
    m_appending = false;
    // A new row has no earlier name.
    l->editName.clear();
    // AfterPost returned early because of m_appending, so the bookmark that save needs is recorded
    // here.
    l->pending = l->data.GetBookmark();
    Grid->setCurrentIndex(Grid->model()->index(l->data.RecNo() - 1, 0));
}

void TQueryTableFrm::DeleteRow(QTableView *Grid)
{
    List *l = listOf(Grid);
    if (!l || !hasRow(l->data))
        return;
    ClientDataSet &d = l->data;
    // Either the current row is the unsent new one, which may go without a question, or some
    // change is pending and must be settled first.
    if (d.ChangeCount() > 0) {
        // A new row not yet sent just goes.
        if (isNewRow(d)) {
            d.Delete();
            return;
        }
        throw Exception(PendingText);
    }
    if (!AskOkCancel(QStringLiteral("是否删除当前记录?"), QuestionIcon::Warning))
        return;
    // AfterDelete sends the deletion at once.
    d.Delete();
}

void TQueryTableFrm::CancelPending(QTableView *Grid)
{
    List *l = listOf(Grid);
    if (!l || !l->data.Active())
        return;
    // Undoes the whole change log, which holds a single row under the one-pending-row rule.
    l->data.CancelUpdates();
    if (!l->data.IsEmpty())
        Grid->setCurrentIndex(Grid->model()->index(l->data.RecNo() - 1, 0));
    // The table's name may have changed back, or its new row may be gone, so the lists below must
    // match again.
    if (l == m_tables)
        followTable();
}

void TQueryTableFrm::EditCreateValue()
{
    ClientDataSet &d = m_tables->data;
    if (!hasRow(d))
        return;
    QString value = text(d, "U_CREATEVALUE");
    if (!ShowScriptEditor(false, value, ScriptEditorKind::Sql))
        return;
    // Edit goes through BeforeEdit, so it throws if another table row is pending. Post then saves
    // the row with the same checks as typing in the grid.
    d.Edit();
    setReadOnlyValue(d, "U_CREATEVALUE", Variant(value));
    d.Post();
}

void TQueryTableFrm::EditRoutine(QTableView *Grid)
{
    List *l = listOf(Grid);
    if (!l || !hasRow(l->data))
        return;
    // Any list other than the procedures counts as functions; the connections in the constructor
    // pass just these two grids.
    const char *textField = l == m_procedures ? "U_PROCEDUREVALUE" : "U_FUNCTIONVALUE";
    QString value = text(l->data, textField);
    if (!ShowScriptEditor(false, value, ScriptEditorKind::Sql))
        return;
    // Saved at once, so the routine is replaced.
    l->data.Edit();
    setText(l->data, textField, value);
    l->data.Post();
}

void TQueryTableFrm::PickIndexColumns()
{
    ClientDataSet &d = m_indexes->data;
    if (!hasRow(d) || text(d, "U_INDEX").trimmed().isEmpty())
        return;
    // The index must be in the catalogue before its columns refer to it. If its row is refused,
    // the exception ends the command here.
    flush(*m_indexes);
    const QString table = text(d, "U_TABLE");
    const QString index = text(d, "U_INDEX");
    const QString key =
        QStringLiteral("U_DATABASE=%1 AND U_TABLE=%2").arg(QuoteSqlString(m_database), QuoteSqlString(table));
    ClientDataSet columns;
    // Columns marked as dropped are not offered; a null mark counts as not dropped.
    OPEN_DATASET(columns,
                 QStringLiteral("SELECT U_FIELD FROM master.USERFIELD WHERE ") + key
                     + QStringLiteral(" AND COALESCE(U_DROPPED,0)=0 ORDER BY U_ORDER,U_FIELD"),
                 -1, true);
    QStringList all;
    for (columns.First(); !columns.Eof(); columns.Next())
        all.append(text(columns, "U_FIELD"));
    ClientDataSet items;
    OPEN_DATASET(
        items,
        QStringLiteral("SELECT U_DATABASE,U_TABLE,U_INDEX,U_INDEXFIELD,U_ORDER FROM master.USERINDEXITEM WHERE ") + key
            + QStringLiteral(" AND U_INDEX=%1 ORDER BY U_ORDER,U_INDEXFIELD").arg(QuoteSqlString(index)),
        -1, true);
    QStringList present;
    for (items.First(); !items.Eof(); items.Next())
        present.append(text(items, "U_INDEXFIELD"));
    // Goes in as the list to pick from and comes back as the choice, while present holds the
    // columns the index already has. Cancelling leaves the stored columns as they are.
    QStringList chosen = all;
    if (!GET_SELECT_LIST(QStringLiteral("选择索引字段"), chosen, present, true))
        return;
    // The old columns go and the chosen come in one change log.
    while (!items.IsEmpty()) {
        items.First();
        items.Delete();
    }
    int order = 0;
    for (const QString &column : chosen) {
        items.Append();
        setText(items, "U_DATABASE", m_database);
        setText(items, "U_TABLE", table);
        setText(items, "U_INDEX", index);
        setText(items, "U_INDEXFIELD", column);
        // The order of the returned list becomes the order in the index: B, A gives B the number 1
        // and A the number 2.
        items.FieldByName(u"U_ORDER").SetAsInteger(++order);
        items.Post();
    }
    // With nothing chosen the log holds just the deletions. The datasets are local, so a failed
    // send leaves no change behind in the window.
    APPLY_CATALOGUE(IndexItemsTable, {&items});
}

void TQueryTableFrm::SaveVersion()
{
    if (m_databaseRow.IsEmpty())
        throw Exception(QStringLiteral("对不起,系统数据库中没有数据库[%1]").arg(m_database));
    m_databaseRow.Edit();
    m_databaseRow.FieldByName(u"U_VERSION").SetAsInteger(m_version->value());
    m_databaseRow.Post();
    try {
        APPLY_CATALOGUE(DatabaseTable, {&m_databaseRow});
    } catch (const Exception &) {
        // Puts the stored version back into the row, so the next attempt starts clean. The
        // exception also skips the line that disables the button, so saving can be tried again.
        m_databaseRow.CancelUpdates();
        throw;
    }
    m_saveVersion->setEnabled(false);
}

void TQueryTableFrm::EditDatabaseScript()
{
    if (m_databaseRow.IsEmpty())
        throw Exception(QStringLiteral("对不起,系统数据库中没有数据库[%1]").arg(m_database));
    // Read anew from the server, not from the row loaded with the window, so the editor starts
    // from the text stored now.
    QString script = GETVALUE(DatabaseTable, QStringLiteral("DefaultScript"), QStringLiteral("U_DATABASE"),
                              {Variant(m_database)}, true)
                         .toString();
    if (!ShowScriptEditor(false, script, ScriptEditorKind::Script))
        return;
    m_databaseRow.Edit();
    m_databaseRow.FieldByName(u"DefaultScript").SetAsString(script);
    m_databaseRow.Post();
    try {
        APPLY_CATALOGUE(DatabaseTable, {&m_databaseRow});
    } catch (const Exception &) {
        // As in SaveVersion, the unsent change is dropped so that a later save of the version does
        // not carry it along.
        m_databaseRow.CancelUpdates();
        throw;
    }
    ShowMessage(QStringLiteral("您修改了系统数据库公式，需要将软件退出后重新登录才会生效"));
}

bool TQueryTableFrm::SavePending()
{
    try {
        // The columns go before the tables because the table check asks the server whether the
        // table has columns; a new table with unsent ones would be refused otherwise. The first
        // refusal ends the loop, and the lists after it are not sent.
        for (List *l : {m_fields, m_indexes, m_tables, m_procedures, m_functions})
            flush(*l);
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
    return true;
}

void TQueryTableFrm::closeEvent(QCloseEvent *event)
{
    // A refused row keeps the window open with the change still in place, to be corrected or
    // cancelled.
    if (!SavePending()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace quendix

// Runs the window modally and destroys it on return. An Exception from Load is shown as a message,
// and the window then does not open.
void ShowTableDesigner(QWidget *parent)
{
    using namespace quendix;
    // Arbitrary DDL on the database: the server refuses it to anyone else too.
    if (Session().PUB_UserId != 1) {
        ShowWarning(QStringLiteral("对不起,表属性设计只能由系统管理员使用"));
        return;
    }
    try {
        TQueryTableFrm window(parent);
        window.Load();
        window.exec();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}
