/*
 * Builds a designer form with three linked grids: the queries of the current DLFS, and the columns
 * and conditions of the selected query. Moving to another query runs followQuery, which reopens
 * both lower grids by the query's stored number. Each grid gets callbacks that fill a new row,
 * check it and send it to the server. The lower rows are keyed by the query number, so the header
 * row is posted before a row is added, a formula edited or a test run, and pending lower rows are
 * posted before a header changes. Checks and commands refuse by throwing Exception with the
 * message to show.
 */
#include "client/queries/TQueryToolFrm.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/queries/QueryDesignGrid.h"
#include "client/queries/TableDesigner.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/ScriptEditor.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "foundation/Exception.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

namespace quendix {

namespace {

constexpr uint8_t MemoBlob = 16;
const QString HeaderTable = QStringLiteral("master.USERQUERYS");
const QString ColumnTable = QStringLiteral("master.USERQUERYFIELD");
const QString ConditionTable = QStringLiteral("master.USERQUERYWHERE");

// Scopes the SQL and key lookups here to the session's own queries. The cast to int means only
// digits can reach the SQL text.
int dlfs()
{
    return int(Session().PUB_Dlfs);
}

// Numbers only: d and n are integers written by us.
QString queryKeyFilter(int QueryNo)
{
    // For DLFS 3 and query 2005 this gives " WHERE DLFS=3 AND QUERYNO=2005". The leading space
    // lets callers append it directly to a table name.
    return QStringLiteral(" WHERE DLFS=%1 AND QUERYNO=%2").arg(dlfs()).arg(QueryNo);
}

// followQuery also passes 0 when no stored query is current. The number check accepts only 2000 to
// 2999, so no header saved through this form matches 0.
QString columnsSql(int QueryNo)
{
    return QStringLiteral("SELECT * FROM ") + ColumnTable + queryKeyFilter(QueryNo)
        + QStringLiteral(" ORDER BY FIELDINDEX");
}

// WHERE_INDEX is the order number nextOrder hands out, so a newly added condition comes last.
QString conditionsSql(int QueryNo)
{
    return QStringLiteral("SELECT * FROM ") + ConditionTable + queryKeyFilter(QueryNo)
        + QStringLiteral(" ORDER BY WHERE_INDEX");
}

// The values stand in the order of the field list "DLFS;QUERYNO" that callers pass beside them;
// change both together.
std::vector<Variant> headerKey(int QueryNo)
{
    return {Variant(dlfs()), Variant(QueryNo)};
}

// The highest order value of a query's rows on the server plus 1.
int nextOrder(const QString &Table, const QString &Field, int QueryNo)
{
    // MAX over no rows is null, so a query's first row gets 1. With a highest value of 7 the next
    // row gets 8, and gaps left by deleted rows are not refilled.
    const Variant max = GET_SQLFIELD(QStringLiteral("SELECT MAX(") + Field + QStringLiteral(") AS FMAX FROM ") + Table
                                         + queryKeyFilter(QueryNo),
                                     QStringLiteral("FMAX"), 1, true);
    return (max.isNullOrEmpty() ? 0 : max.toInt()) + 1;
}

// The header row's change sent together with what it means for the
// query's columns and conditions: a new number takes them along, a
// deleted query takes them away. One request, so one transaction: a
// refused header leaves its rows where they were.
void applyHeader(QueryDesignGrid &Grid, bool Deleted)
{
    ClientDataSet &header = Grid.DataSet();
    // The key as it was before the change, in the order of the grid's keyFields: DLFS first, then
    // QUERYNO at index 1. It is empty for a row that was never stored.
    const QStringList &key = Grid.RememberedKey();
    const int old = key.isEmpty() ? 0 : key.value(1).toInt();
    // After a delete the current row is no longer the deleted one, so the number must come from
    // the remembered key.
    const int now = Deleted ? old : header.FieldByName(u"QUERYNO").AsInteger();
    // A new query has no dependent rows yet, and an unchanged number leaves them valid, so the
    // header goes alone. Renaming query 2005 ends here; renumbering it to 2010 goes on below.
    if (key.isEmpty() || (!Deleted && now == old)) {
        APPLY_UPDATES(HeaderTable, {&header}, true);
        return;
    }
    ClientDataSet columns, conditions;
    // Read afresh under the old number, since that is still what the server holds. The grids' own
    // datasets are not touched.
    OPEN_DATASET(columns, QStringLiteral("SELECT * FROM ") + ColumnTable + queryKeyFilter(old), -1, true);
    OPEN_DATASET(conditions, QStringLiteral("SELECT * FROM ") + ConditionTable + queryKeyFilter(old), -1, true);
    for (ClientDataSet *rows : {&columns, &conditions}) {
        if (Deleted) {
            // Going back to the first row before each delete empties the set wherever the cursor
            // lands after a deletion.
            while (!rows->IsEmpty()) {
                rows->First();
                rows->Delete();
            }
            continue;
        }
        // With 2005 changed to 2010, each row read under 2005 is posted with 2010. Nothing reaches
        // the server until the joint request below.
        for (rows->First(); !rows->Eof(); rows->Next()) {
            rows->Edit();
            rows->FieldByName(u"QUERYNO").SetAsInteger(now);
            rows->Post();
        }
    }
    // The table names are listed in the same order as the datasets; keep the two lists in step.
    APPLY_UPDATES(HeaderTable + u';' + ColumnTable + u';' + ConditionTable, {&header, &columns, &conditions}, true);
}

void applyRows(const QString &Table, QueryDesignGrid &Grid)
{
    APPLY_UPDATES(Table, {&Grid.DataSet()}, true);
}

// What the column and condition rows check alike.
struct ChildRules {
    // Table searched for a row that already has the name.
    QString table;
    // Field that, with DLFS and QUERYNO, identifies a row: FIELDEN for columns, WHERE_NAME for
    // conditions.
    QString name;
    QString blankName;
    QString duplicate;
};

// Trims both names in the row itself, so the stored text is the text that was checked. It then
// refuses a blank name, a blank caption and a name the query already has, in that order, by
// throwing.
void checkChild(const ChildRules &Rules, const QString &CaptionField, QueryDesignGrid &Grid, ClientDataSet &Rows)
{
    Field &name = Rows.FieldByName(Rules.name);
    Field &caption = Rows.FieldByName(CaptionField);
    const QString n = name.AsString().trimmed();
    const QString c = caption.AsString().trimmed();
    if (name.AsString() != n)
        name.SetAsString(n);
    if (caption.AsString() != c)
        caption.SetAsString(c);
    if (n.isEmpty())
        throw Exception(Rules.blankName);
    if (c.isEmpty())
        throw Exception(QStringLiteral("对不起,中文名称不能为空"));
    // The catalogue compares names without case: a change of case alone is
    // the same row.
    const QStringList &key = Grid.RememberedKey();
    // The server is asked only for a new row or a really different name. Changing "Amount" to
    // "AMOUNT" skips the lookup, which would otherwise find the row itself and report a duplicate;
    // changing it to "Total" is looked up.
    if ((key.isEmpty() || n.compare(key.value(0), Qt::CaseInsensitive) != 0)
        && GETVALUE_IS(Rules.table, QStringLiteral("DLFS;QUERYNO;") + Rules.name,
                       {Variant(dlfs()), Variant(Rows.FieldByName(u"QUERYNO").AsInteger()), Variant(n)}, true))
        throw Exception(Rules.duplicate);
}

// Each pair holds the number kept in FIELDTYPE and the label offered for it. Stored rows refer to
// the number, so labels may be reworded but numbers must keep their meaning.
std::vector<std::pair<int, QString>> fieldTypes()
{
    return {{0, QStringLiteral("标准")},
            {1, QStringLiteral("服装列（款号）")},
            {2, QStringLiteral("服装列（关键）")},
            {3, QStringLiteral("服装列（尺码动态）")},
            {4, QStringLiteral("结存（期末）")}};
}

std::vector<std::pair<int, QString>> conditionTypes()
{
    return {{0, QStringLiteral("字符录入")},
            {1, QStringLiteral("日期范围")},
            {2, QStringLiteral("单日期选择")},
            {3, QStringLiteral("下拉列表")}};
}

// Base of the other column builders. Titles are decoded as UTF-8 because they hold Chinese text,
// while field names are plain ASCII.
DesignColumn textColumn(const char *Field, const char *Title, int Width)
{
    DesignColumn c;
    c.field = QString::fromLatin1(Field);
    c.title = QString::fromUtf8(Title);
    c.width = Width;
    return c;
}

DesignColumn checkColumn(const char *Field, const char *Title, int Width)
{
    DesignColumn c = textColumn(Field, Title, Width);
    c.kind = DesignColumn::Kind::Check;
    return c;
}

// Marked read-only because the value is meant to come from the list of choices, not from typed
// text.
DesignColumn choiceColumn(const char *Field, const char *Title, int Width, std::vector<std::pair<int, QString>> Choices,
                          const char *Caption)
{
    DesignColumn c = textColumn(Field, Title, Width);
    c.kind = DesignColumn::Kind::Choice;
    c.choices = std::move(Choices);
    c.choiceCaption = QString::fromUtf8(Caption);
    c.readOnly = true;
    return c;
}

} // namespace

// The grid settings are completed first, then the grids are created, laid out and connected. The
// callbacks capture this and look up m_queries, m_columns and m_conditions only when called, so
// they can be written before those grids exist.
TQueryToolFrm::TQueryToolFrm(const TCustomQovFormClass &FormClass, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
{
    setObjectName(QStringLiteral("QueryToolFrm"));
    SetTag(247);
    setWindowTitle(QStringLiteral("查询报表设计器"));
    resize(900, 600);

    DesignGridConfig queries;
    queries.name = QStringLiteral("QueryGrid");
    queries.columns = {textColumn("QUERYNO", "编号", 30), textColumn("QUERYNAME", "描述", 120)};
    queries.keyFields = {QStringLiteral("DLFS"), QStringLiteral("QUERYNO")};
    queries.deleteQuestion = QStringLiteral("您是否删除这个查询和它的列、条件?");
    // A query changes only while its columns and conditions hold nothing unsaved.
    queries.beforeChange = [this] { return m_columns->PostRow() && m_conditions->PostRow(); };
    // DLFS is half of the header's key and is not a visible column, so it has to be filled in
    // here.
    queries.onNewRecord = [](QueryDesignGrid &, ClientDataSet &Rows) {
        Rows.FieldByName(u"DLFS").SetAsInteger(dlfs());
        Rows.FieldByName(u"QUERYSROT").SetAsInteger(1);
    };
    queries.check = [this](QueryDesignGrid &Grid, ClientDataSet &Rows) {
        const int n = Rows.FieldByName(u"QUERYNO").AsInteger();
        // 3000 and above are the plug-ins' numbers.
        if (n < 2000 || n > 2999)
            throw Exception(QStringLiteral("对不起,您输入的编号非法.只能接受2000-2999之间的值"));
        // The lookup is skipped when the number is unchanged, since it would find the row itself.
        // Index 1 is QUERYNO, the second of the keyFields.
        const QStringList &key = Grid.RememberedKey();
        if ((key.isEmpty() || n != key.value(1).toInt())
            && GETVALUE_IS(HeaderTable, QStringLiteral("DLFS;QUERYNO"), headerKey(n), true))
            throw Exception(QStringLiteral("对不起,您输入的编号已经存在"));
        if (Rows.FieldByName(u"QUERYNAME").AsString().trimmed().isEmpty())
            throw Exception(QStringLiteral("对不起,描述不能为空"));
        // The sort flag has no grid column, so the box's state reaches the row only through this
        // line, on every save of a header.
        Rows.FieldByName(u"QUERYSROT").SetAsInteger(m_sort->isChecked() ? 1 : 0);
    };
    queries.apply = applyHeader;

    const ChildRules columnRules{ColumnTable, QStringLiteral("FIELDEN"), QStringLiteral("对不起,字段名称不能为空"),
                                 QStringLiteral("对不起,字段名称重复")};
    DesignGridConfig columns;
    columns.name = QStringLiteral("ColumnGrid");
    DesignColumn name = textColumn("FIELDEN", "字段名称", 60);
    // The script is read from and written to the server by key, past the grid's dataset. The row
    // is therefore posted first: a new or renamed column would otherwise not be found under its
    // current name.
    name.pick = [this] {
        if (!m_columns->PostRow())
            return;
        ClientDataSet &rows = m_columns->DataSet();
        // Taken before the editor opens, so the write afterwards goes to the row the script was
        // read from.
        const std::vector<Variant> key{Variant(dlfs()), Variant(rows.FieldByName(u"QUERYNO").AsInteger()),
                                       Variant(rows.FieldByName(u"FIELDEN").AsString())};
        const QString keyFields = QStringLiteral("DLFS;QUERYNO;FIELDEN");
        QString script = GETVALUE(ColumnTable, QStringLiteral("DBCLICKGS"), keyFields, key, true).toString();
        if (ShowScriptEditor(false, script, ScriptEditorKind::Script))
            WRITEVALUE(ColumnTable, QStringLiteral("DBCLICKGS"), keyFields, key, {Variant(script)}, 1, true);
    };
    columns.columns = {name,
                       textColumn("FIELDCN", "中文名称", 60),
                       checkColumn("FIELDSUM", "合计", 30),
                       checkColumn("FIELDMONEY", "金额", 30),
                       textColumn("FIELDWIDTH", "宽度", 30),
                       checkColumn("HASQX", "权限", 30),
                       textColumn("DISPLAYFORMAT", "格式化", 100),
                       choiceColumn("FIELDTYPE", "类型", 120, fieldTypes(), "请选择字段类型")};
    // The dataset holds one query's rows, so the name alone tells them apart. checkChild relies on
    // the name being at index 0 of the remembered key.
    columns.keyFields = {QStringLiteral("FIELDEN")};
    columns.navigator = true;
    columns.orderField = QStringLiteral("FIELDINDEX");
    // Posts the query first, because a column needs a stored query number to belong to. A refused
    // or missing query gives 0 and no row is added.
    columns.canAdd = [this] { return postedQueryNo() != 0; };
    columns.onNewRecord = [this](QueryDesignGrid &Grid, ClientDataSet &Rows) {
        const int n = storedQueryNo();
        Rows.FieldByName(u"DLFS").SetAsInteger(dlfs());
        Rows.FieldByName(u"QUERYNO").SetAsInteger(n);
        Rows.FieldByName(u"FIELDINDEX").SetAsInteger(nextOrder(ColumnTable, QStringLiteral("FIELDINDEX"), n));
        // Gives the flags and the type a definite 0 instead of leaving them null in the new row.
        for (const char *flag : {"FIELDSUM", "FIELDMONEY", "HASQX", "FIELDTYPE"})
            Grid.WriteField(QString::fromLatin1(flag), Variant(0));
    };
    // The rules are captured by value because this callback is used after the constructor's local
    // variables are gone.
    columns.check = [columnRules](QueryDesignGrid &Grid, ClientDataSet &Rows) {
        checkChild(columnRules, QStringLiteral("FIELDCN"), Grid, Rows);
    };
    // The delete flag is ignored: nothing depends on a column row, so saves and deletes both just
    // send the grid's changes.
    columns.apply = [](QueryDesignGrid &Grid, bool) { applyRows(ColumnTable, Grid); };

    const ChildRules conditionRules{ConditionTable, QStringLiteral("WHERE_NAME"),
                                    QStringLiteral("对不起,条件名称不能为空"), QStringLiteral("对不起,条件名称重复")};
    DesignGridConfig conditions;
    conditions.name = QStringLiteral("ConditionGrid");
    DesignColumn props = textColumn("WHEREPROP", "属性", 50);
    props.readOnly = true;
    props.pick = [this] {
        ClientDataSet &rows = m_conditions->DataSet();
        QString lines = rows.FieldByName(u"WHEREPROP").AsString();
        // The row is put into edit mode only after the editor was accepted, so cancelling leaves
        // it unchanged. Unlike a column's script, this text stays in the dataset until the row is
        // posted.
        if (!ShowScriptEditor(false, lines, ScriptEditorKind::Sql) || !m_conditions->EditCurrent())
            return;
        // Sent with the row's next save.
        m_conditions->WriteField(QStringLiteral("WHEREPROP"), Variant(lines));
    };
    conditions.columns = {textColumn("WHERE_NAME", "条件名称", 60),
                          textColumn("WHERE_CN", "中文名称", 60),
                          choiceColumn("WHERE_TYPE", "类型", 80, conditionTypes(), "请选择条件类型"),
                          checkColumn("WHERE_READONLY", "只读", 40),
                          textColumn("WHERE_WIDTH", "宽度", 40),
                          textColumn("WHERE_HINT", "提示", 80),
                          props};
    conditions.keyFields = {QStringLiteral("WHERE_NAME")};
    conditions.navigator = true;
    conditions.orderField = QStringLiteral("WHERE_INDEX");
    conditions.canAdd = [this] { return postedQueryNo() != 0; };
    conditions.onNewRecord = [this](QueryDesignGrid &Grid, ClientDataSet &Rows) {
        const int n = storedQueryNo();
        Rows.FieldByName(u"DLFS").SetAsInteger(dlfs());
        Rows.FieldByName(u"QUERYNO").SetAsInteger(n);
        // Asks the server for the highest order value, so the new condition follows those already
        // stored.
        Rows.FieldByName(u"WHERE_INDEX").SetAsInteger(nextOrder(ConditionTable, QStringLiteral("WHERE_INDEX"), n));
        Grid.WriteField(QStringLiteral("WHERE_TYPE"), Variant(0));
        Grid.WriteField(QStringLiteral("WHERE_READONLY"), Variant(0));
    };
    conditions.check = [conditionRules](QueryDesignGrid &Grid, ClientDataSet &Rows) {
        checkChild(conditionRules, QStringLiteral("WHERE_CN"), Grid, Rows);
        const int type = Rows.FieldByName(u"WHERE_TYPE").AsInteger();
        // Wider than the four types the picker offers: a row that already carries type 4 can still
        // be saved, while 33 is refused.
        if (type < 0 || type > 32)
            throw Exception(QStringLiteral("对不起,条件类型非法"));
    };
    conditions.apply = [](QueryDesignGrid &Grid, bool) { applyRows(ConditionTable, Grid); };

    // The settings are moved into the grids, so the local configurations must not be used after
    // this point.
    m_queries = new QueryDesignGrid(std::move(queries), this);
    m_columns = new QueryDesignGrid(std::move(columns), this);
    m_conditions = new QueryDesignGrid(std::move(conditions), this);

    auto *columnBox = new QGroupBox(QStringLiteral("列设置"), this);
    columnBox->setObjectName(QStringLiteral("ColumnBox"));
    (new QVBoxLayout(columnBox))->addWidget(m_columns);
    auto *conditionBox = new QGroupBox(QStringLiteral("条件设置"), this);
    conditionBox->setObjectName(QStringLiteral("ConditionBox"));
    (new QVBoxLayout(conditionBox))->addWidget(m_conditions);

    auto *settings = new QGroupBox(QStringLiteral("设置"), this);
    settings->setObjectName(QStringLiteral("SettingBox"));
    auto *bar = new QHBoxLayout(settings);
    // Creates a button and binds it to a member command. The commands throw to refuse, and the
    // handler catches that here because an exception must not escape into Qt's event loop.
    const auto button = [&](const char *Name, const char *Caption, void (TQueryToolFrm::*Command)()) {
        auto *b = new QPushButton(QString::fromUtf8(Caption), settings);
        b->setObjectName(QString::fromLatin1(Name));
        bar->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, Command] {
            try {
                (this->*Command)();
            } catch (const Exception &e) {
                ShowApplicationException(e);
            }
        });
    };
    button("BtnQuerySql", "查询公式", &TQueryToolFrm::EditQuerySql);
    button("BtnOpenScript", "界面打开公式", &TQueryToolFrm::EditOpenScript);
    button("BtnTest", "测试", &TQueryToolFrm::TestQuery);
    button("BtnDatabase", "数据库维护", &TQueryToolFrm::MaintainDatabase);
    m_sort = new QCheckBox(QStringLiteral("是否排序"), settings);
    m_sort->setObjectName(QStringLiteral("SortBox"));
    bar->addWidget(m_sort);
    bar->addStretch();
    // The clicked signal comes from the user's action and not from setChecked, so showing another
    // query's flag does not count as a change.
    connect(m_sort, &QCheckBox::clicked, this, [this] { sortClicked(); });

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(columnBox, 1);
    rightLayout->addWidget(conditionBox, 1);
    rightLayout->addWidget(settings);
    auto *split = new QSplitter(this);
    split->addWidget(m_queries);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    (new QHBoxLayout(this))->addWidget(split);

    // Following a query opens datasets on the server, which can fail; the error is shown here
    // instead of leaving the slot.
    connect(m_queries, &QueryDesignGrid::currentRowChanged, this, [this] {
        try {
            followQuery();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
}

TQueryToolFrm::~TQueryToolFrm() = default;

void TQueryToolFrm::Load()
{
    // The formula fields QUERYCHECKGS and QUERYOPENGS are left out of the list; the edit commands
    // fetch them for one query when needed.
    m_queries->Open(QStringLiteral("SELECT DLFS,QUERYNO,QUERYNAME,QUERYSROT FROM ") + HeaderTable
                    + QStringLiteral(" WHERE DLFS=") + QString::number(dlfs()) + QStringLiteral(" ORDER BY QUERYNO"));
    // Forced, because after a reload the current number may equal the one already shown and the
    // lower grids would keep their old rows.
    followQuery(true);
}

// Returns the number under which the server knows the current query, or 0 if there is none. While
// 2005 is being changed to 2010 and is not yet saved, this still gives 2005, the number its
// columns and conditions are stored under.
int TQueryToolFrm::storedQueryNo() const
{
    ClientDataSet &rows = m_queries->DataSet();
    if (!rows.Active() || rows.IsEmpty())
        return 0;
    if (m_queries->IsEditing() || rows.ChangeCount() > 0) {
        // Its number as stored: a new row has none yet.
        const QStringList &key = m_queries->RememberedKey();
        return key.isEmpty() ? 0 : key.value(1).toInt();
    }
    return rows.FieldByName(u"QUERYNO").AsInteger();
}

// Saves the pending header first, so the number returned is the stored one. Callers take 0 to mean
// "do nothing", whether the save was refused or there is no query.
int TQueryToolFrm::postedQueryNo()
{
    return m_queries->PostRow() ? storedQueryNo() : 0;
}

void TQueryToolFrm::followQuery(bool Always)
{
    ClientDataSet &rows = m_queries->DataSet();
    {
        // Keeps the box silent while it is set from the row, so displaying a query cannot look
        // like an edit.
        const QSignalBlocker quiet(m_sort);
        m_sort->setChecked(rows.Active() && !rows.IsEmpty() && rows.FieldByName(u"QUERYSROT").AsInteger() == 1);
    }
    const int n = storedQueryNo();
    // Reopening would discard the lower grids' position and pending rows, so it happens only when
    // the stored number differs or the caller insists.
    if (!Always && n == m_childrenOf)
        return;
    m_childrenOf = n;
    m_columns->Open(columnsSql(n));
    m_conditions->Open(conditionsSql(n));
}

void TQueryToolFrm::sortClicked()
{
    ClientDataSet &rows = m_queries->DataSet();
    // The header must be in edit mode before the post below; otherwise there would be no change
    // for the check to complete and send.
    if (!rows.Active() || rows.IsEmpty() || !m_queries->EditCurrent())
        return;
    // The check sets QUERYSROT from the box.
    m_queries->PostRow();
}

void TQueryToolFrm::EditQuerySql()
{
    const int n = postedQueryNo();
    if (n == 0)
        return;
    QString sql =
        GETVALUE(HeaderTable, QStringLiteral("QUERYCHECKGS"), QStringLiteral("DLFS;QUERYNO"), headerKey(n), true)
            .toString();
    // The text is written only when the editor was accepted; cancelling leaves the stored formula
    // alone.
    if (!ShowScriptEditor(false, sql, ScriptEditorKind::Sql))
        return;
    // The formula travels as the parameter $1 in UTF-8, so quotes within it cannot break the
    // statement. Only the integer key is written into the SQL text.
    WRITE_BLOB(QStringLiteral("UPDATE ") + HeaderTable + QStringLiteral(" SET QUERYCHECKGS=$1") + queryKeyFilter(n),
               sql.toUtf8(), MemoBlob, true);
}

// Works like EditQuerySql, but writes the text through WRITEVALUE with the same key it was read
// by.
void TQueryToolFrm::EditOpenScript()
{
    const int n = postedQueryNo();
    if (n == 0)
        return;
    const QString keyFields = QStringLiteral("DLFS;QUERYNO");
    QString script = GETVALUE(HeaderTable, QStringLiteral("QUERYOPENGS"), keyFields, headerKey(n), true).toString();
    if (ShowScriptEditor(false, script, ScriptEditorKind::Script))
        WRITEVALUE(HeaderTable, QStringLiteral("QUERYOPENGS"), keyFields, headerKey(n), {Variant(script)}, 1, true);
}

void TQueryToolFrm::TestQuery()
{
    // What the grids show is what runs.
    if (!m_columns->PostRow() || !m_conditions->PostRow())
        return;
    // Comes after the lower grids are posted, so header, columns and conditions are all stored
    // before the query window opens.
    const int n = postedQueryNo();
    if (n == 0)
        return;
    // One registered window serves the queries; the QueryId argument tells it which one to show.
    const TCustomQovFormClass *window = FindQovForm(2000);
    if (!window)
        throw Exception(QStringLiteral("对不起,查询窗口没有注册"));
    window->Execute({QStringLiteral("Show=1"), QStringLiteral("QueryId=") + QString::number(n)});
}

// Refuses by throwing, so the button's handler shows the reason and the designer window is never
// created.
void TQueryToolFrm::MaintainDatabase()
{
    // Tables and routines of the whole database: not for whoever holds the
    // designer's menu item.
    if (Session().PUB_UserId != 1)
        throw Exception(QStringLiteral("对不起,数据库维护只能由系统管理员使用"));
    ShowTableDesigner(this);
}

bool TQueryToolFrm::canClose()
{
    // Posts the three grids in turn and stops at the first refusal, leaving the grids after it
    // unposted and answering false.
    return m_queries->PostRow() && m_columns->PostRow() && m_conditions->PostRow();
}

} // namespace quendix
