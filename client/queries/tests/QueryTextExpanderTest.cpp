/*
 * Checks how a stored query's template becomes SQL text and how that text runs on the test server.
 * A definition, built in memory or read from the catalogue by number, goes into a
 * QueryTextExpander together with preset strings of the form "name=value". The constructor
 * evaluates the conditions' defaults and applies the presets. Expand() then runs the script
 * blocks, replaces the expression blocks with literals and returns the SQL, and Open() also runs
 * it into a dataset. Tests that depend on default dates fix the client clock before they build the
 * expander.
 */
#include "client/core/ClientClock.h"
#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/queries/QueryTextExpander.h"
#include "client/scripting/ScriptConditions.h"
#include "client/scripting/TQovScript.h"
#include "client/widgets/tests/PickerServerFixture.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/SqlLiterals.h"
#include "server/tests/TestServer.h"

#include <QStringList>

using namespace quendix;
using quendix::test::PickerServerTest;
using quendix::test::Sql;

namespace {

using QueryText = PickerServerTest;

// Prop holds one "key=value" per line, such as Text= and Bak_Text= for a text condition or Items=
// and ItemIndex= for a list. The name doubles as the caption.
QueryConditionRow condition(const char *Name, int Type, const QString &Prop = {})
{
    QueryConditionRow r;
    r.Name = QLatin1String(Name);
    r.Type = Type;
    r.Caption = QLatin1String(Name);
    r.Prop = Prop;
    return r;
}

// Two conditions of each kind, as a stored query has them.
QueryDefinition goodsQuery(const QString &Template, const QString &OpenScript = {})
{
    // Type 0 gives a text with a Bak_Text, type 1 a pair of dates named _VALUE1 and _VALUE2, type
    // 2 a single date _VALUE, and type 3 a choice from a list.
    QueryDefinition d;
    d.QueryNo = 2990;
    d.Name = QStringLiteral("商品");
    d.Template = Template;
    d.OpenScript = OpenScript;
    // The properties are picked for their edges: ' A' + 100 joins to " A100" and is trimmed,
    // ItemIndex=[1] counts from zero and so selects B with display text 乙, and STATE has three
    // items but two display texts.
    d.Conditions = {
        condition("NAME", 0),
        condition("ID", 0, QStringLiteral("Text=[' A' + 100]\nBak_Text=[1+1]")),
        condition("ORDERDATE", 1),
        condition("RQ", 1),
        condition("DAY", 2),
        condition("LAST", 2),
        condition("KIND", 3, QStringLiteral("Items=A;B;C\nDispList=甲;乙;丙\nItemIndex=[1]")),
        condition("STATE", 3, QStringLiteral("Items=0;1;2\nDispList=x;y")),
    };
    return d;
}

// Runs the text on the server, so an SQL error surfaces here as well. The parameter hides the
// imported Sql helper inside this function.
int rowsOf(const QString &Sql)
{
    ClientDataSet rows;
    OPEN_READONLY_DATASET(rows, Sql);
    return rows.RecordCount();
}

} // namespace

TEST_F(QueryText, ConditionsStartFromTheirDefaultsAndTakeThePresets)
{
    // The default dates derive from this moment: the first of its month for ORDERDATE_VALUE1 and
    // the end of its day for DAY_VALUE.
    ScopedClientClock clock([] { return QDateTime(QDate(2024, 2, 10), QTime(9, 30)); });
    // Must be set before the expander is built, because the default of G calls DefaultId() during
    // construction.
    SetGlobalScript(QStringLiteral("function DefaultId() { return ' B7'; }"));
    QueryDefinition d = goodsQuery(QString());
    d.Conditions.push_back(condition("G", 0, QStringLiteral("Text=[DefaultId()] and the rest\nBak_Text=plain [x]")));
    // Preset names match without regard to case: name_value.text and NAME_VALUE.Bak_Text reach the
    // same condition. A bare condition name takes a word such as ALL or max instead of a date.
    QueryTextExpander q(std::move(d),
                        {QStringLiteral("name_value.text=白衬衫"), QStringLiteral("NAME_VALUE.Bak_Text=7"),
                         QStringLiteral("ORDERDATE_VALUE2.DateTime=2024-02-20 18:00:00"),
                         QStringLiteral("RQ_VALUE1.DateTime=2024-01-05 08:00:00"), QStringLiteral("RQ=ALL"),
                         QStringLiteral("LAST=max"), QStringLiteral("STATE_VALUE.Text=2")});
    // Cleared before the values are read, so B7 below shows that the default was evaluated once,
    // in the constructor, and kept.
    SetGlobalScript(QString());
    const auto text = [&](const char *Name) { return q.Conditions().Value(QLatin1String(Name))->Text(); };
    const auto bak = [&](const char *Name) { return q.Conditions().Value(QLatin1String(Name))->BakText(); };
    const auto date = [&](const char *Name) {
        return q.Conditions().Value(QLatin1String(Name))->DateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    };
    EXPECT_EQ(text("NAME_VALUE"), QStringLiteral("白衬衫"));
    EXPECT_EQ(bak("NAME_VALUE"), QStringLiteral("7"));
    // Expression values of WhereProp, trimmed.
    EXPECT_EQ(text("ID_VALUE"), QStringLiteral("A100"));
    // The number 2 from [1+1] is held as text.
    EXPECT_EQ(bak("ID_VALUE"), QStringLiteral("2"));
    // The global script's functions; text after the block is ignored, a
    // text not starting with "[" is its own value.
    EXPECT_EQ(text("G_VALUE"), QStringLiteral("B7"));
    EXPECT_EQ(bak("G_VALUE"), QStringLiteral("plain [x]"));
    EXPECT_EQ(date("ORDERDATE_VALUE1"), QStringLiteral("2024-02-01 00:00:00"));
    EXPECT_EQ(date("ORDERDATE_VALUE2"), QStringLiteral("2024-02-20 18:00:00"));
    // ALL wins over a date given with it.
    EXPECT_EQ(date("RQ_VALUE1"), QStringLiteral("2000-01-01 00:00:00"));
    // ALL sets both ends of the pair, overwriting the start date preset for RQ_VALUE1.
    EXPECT_EQ(date("RQ_VALUE2"), QStringLiteral("2040-12-31 00:00:00"));
    EXPECT_EQ(date("DAY_VALUE"), QStringLiteral("2024-02-10 23:59:59"));
    // max gives the same upper bound that ALL uses for the end of a pair.
    EXPECT_EQ(date("LAST_VALUE"), QStringLiteral("2040-12-31 00:00:00"));
    EXPECT_EQ(text("KIND_VALUE"), QStringLiteral("B"));
    EXPECT_EQ(q.Conditions().Value(QStringLiteral("KIND_VALUE"))->DisplayText(), QStringLiteral("乙"));
    // Two display texts for three items: the items show.
    EXPECT_EQ(text("STATE_VALUE"), QStringLiteral("2"));
    EXPECT_EQ(q.Conditions().Value(QStringLiteral("STATE_VALUE"))->DisplayText(), QStringLiteral("2"));
}

// These errors come from the constructor. An error in the open script is treated differently: it
// is kept in OpenScriptError() and the expander remains usable.
TEST_F(QueryText, BadConditionNamesAndExpressionsFailTheOpening)
{
    // "name" clashes with the NAME condition of goodsQuery, since condition names are compared
    // without regard to case.
    QueryDefinition twice = goodsQuery(QString());
    twice.Conditions.push_back(condition("name", 0));
    QueryDefinition badName = goodsQuery(QString());
    badName.Conditions.push_back(condition("A B", 0));
    QueryDefinition badExpression = goodsQuery(QString());
    badExpression.Conditions.push_back(condition("X", 0, QStringLiteral("Text=[1+]")));
    // The loop goes over pointers so that each definition can be moved from; elements of an
    // initializer list are const and would be copied.
    for (QueryDefinition *d : {&twice, &badName, &badExpression})
        EXPECT_THROW(QueryTextExpander(std::move(*d), {}), Exception);
}

// Script blocks are replaced by the text left in RESULT, or by nothing if it is not set.
// Expression blocks are replaced by a literal of their value: strings are quoted, numbers stay
// bare, null becomes NULL and true becomes 1.
TEST_F(QueryText, MacrosExpandScriptsFirstAndValuesAsLiterals)
{
    struct Case {
        const char *templ;
        const char *expected;
    };
    // In the block that writes a block, the script yields <[NAME_VALUE.Text]>, which the later
    // expression pass turns into 'O''Neil'. SqlLike('5%') escapes the typed percent sign and then
    // adds a wildcard at both ends. NAME_VALUE.Bak_Text has no preset here, so '-1' is its
    // default.
    const Case cases[] = {
        {"SELECT 1 FROM CARGO", "SELECT 1 FROM CARGO"},
        // A closing mark before the first opening one: nothing expands.
        {"WHERE A LIKE '%>' AND <% RESULT = 'X' %>", "WHERE A LIKE '%>' AND <% RESULT = 'X' %>"},
        {"A <% RESULT = 'B=' + QuotedStr(NAME_VALUE.Text) %> C", "A B='O''Neil' C"},
        {"<% var x = 1; %>|", "|"},
        {"<% Result = Twice(2) %>", "4"},
        // A script may write an expression block; its value is a literal.
        {"<% RESULT = '<[' + 'NAME_VALUE.Text' + ']>' %>", "'O''Neil'"},
        {"<[ NAME_VALUE.Bak_Text ]>,<[ 1.5 ]>,<[ null ]>,<[ 2 > 1 ]>", "'-1',1.5,NULL,1"},
        {"<[ ORDERDATE_VALUE1.DateTime ]>", "'2024-02-01 00:00:00'"},
        {"<% RESULT = SqlNumbers(' 3, 4 ') %>", "3,4"},
        {"<% RESULT = SqlLike('5%') %>", "'%5\\%%' ESCAPE '\\'"},
        {"<% RESULT = SqlDate(ORDERDATE_VALUE2.DateTime) %>", "'2024-02-29 23:59:59'"},
    };
    // February 2024 is a leap month, so the default end of ORDERDATE is the 29th at 23:59:59.
    ScopedClientClock clock([] { return QDateTime(QDate(2024, 2, 10), QTime(9, 30)); });
    for (const Case &c : cases) {
        QueryTextExpander q(
            goodsQuery(QString::fromUtf8(c.templ), QStringLiteral("function Twice(n) { return 2 * n; }")),
            {QStringLiteral("NAME_VALUE.Text=O'Neil")});
        // An open script error does not throw, so it is checked first; otherwise a broken Twice()
        // would show up merely as a failed expansion.
        EXPECT_TRUE(q.OpenScriptError().isEmpty()) << q.OpenScriptError().toStdString();
        EXPECT_EQ(q.Expand(), QString::fromUtf8(c.expected)) << c.templ;
    }
}

TEST_F(QueryText, ErrorsOfBlocksAndValuesStopTheExpansion)
{
    // SqlNumbers accepts a list of numbers and throws on anything else, and SqlNumber throws on an
    // empty text, so neither puts unquoted text into the SQL.
    for (const char *templ : {"<% RESULT = ( %>", "<% throw new Error('x') %>", "<[ 1+ ]>", "<[ NoSuch() ]>",
                              "<% RESULT = SqlNumbers('1,2) OR (1=1') %>", "<% RESULT = SqlNumber('') %>"}) {
        // Built outside the EXPECT_THROW: a faulty template is accepted by the constructor and
        // fails in Expand().
        QueryTextExpander q(goodsQuery(QString::fromUtf8(templ)), {});
        EXPECT_THROW(q.Expand(), Exception) << templ;
    }
    // An open script with an error is reported as "position:unit: message",
    // and the rest still works.
    QueryTextExpander q(goodsQuery(QStringLiteral("<[ 1 ]>"), QStringLiteral("var a = 1;\nfunction (")), {});
    // The leading 2 is the script line on which "function (" stands, and 2990 is the QueryNo that
    // goodsQuery sets.
    EXPECT_TRUE(q.OpenScriptError().startsWith(QStringLiteral("2:查询2990: SyntaxError")))
        << q.OpenScriptError().toStdString();
    EXPECT_EQ(q.Expand(), QStringLiteral("1"));
}

TEST_F(QueryText, TypedValuesMatchLiterally)
{
    // The row has a quote in both its ID and its name. ON CONFLICT lets the insert pass when the
    // row is already there.
    Sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, SUBHEAD, CATNO, UNITNAME, USESTATE) VALUES "
                       "('Q''1/01/S', 'O''Neil衫', 'ON', 11, '件', 0) ON CONFLICT DO NOTHING"));
    // The two tests are joined by OR, so each case gives one side a value that matches nothing
    // ("-" or "zz") and counts the rows found by the other.
    const QString templ = QStringLiteral("SELECT ID FROM CARGO WHERE ID LIKE <% RESULT = SqlLike(ID_VALUE.Text) %>"
                                         " OR NAME = <[ NAME_VALUE.Text ]>");
    struct Case {
        const char *id;
        const char *name;
        int rows;
    };
    // Typed wildcards count as plain characters: "%" finds the one ID that contains a percent
    // sign, where an unescaped one would match every ID. The last case stays a single string and
    // finds nothing.
    const Case cases[] = {
        {"B%1", "-", 1}, // not B_1 nor BX1
        {"B_1", "-", 1}, {"%", "-", 1}, {"Q'1", "-", 1}, {"zz", "O'Neil衫", 1}, {"zz", "x' OR '1'='1", 0},
    };
    for (const Case &c : cases) {
        QueryTextExpander q(goodsQuery(templ),
                            {QStringLiteral("ID_VALUE.Text=") + QString::fromUtf8(c.id),
                             QStringLiteral("NAME_VALUE.Text=") + QString::fromUtf8(c.name)});
        EXPECT_EQ(rowsOf(q.Expand()), c.rows) << c.id << " " << c.name;
    }
}

// Marks typed into any condition value stay inside the literal made of it:
// neither the script blocks nor the expressions scan a value again.
TEST_F(QueryText, MarksInTypedValuesStayInTheirLiterals)
{
    // The expected text is computed from the plain value by the C++ functions. These are plain
    // function pointers, so the lambdas cannot capture anything.
    struct Reader {
        const char *templ;
        QString (*expected)(const QString &Value);
    };
    const Reader readers[] = {
        {"<[ NAME_VALUE.Text ]>", [](const QString &V) { return QuoteSqlString(V); }},
        {"<[ NAME_VALUE.Bak_Text ]>", [](const QString &V) { return QuoteSqlString(V); }},
        {"<[ STATE_VALUE.Text ]>", [](const QString &V) { return QuoteSqlString(V); }},
        {"<% RESULT = QuotedStr(NAME_VALUE.Text) %>", [](const QString &V) { return QuoteSqlString(V); }},
        {"<% RESULT = QuotedStr(STATE_VALUE.Text) %>", [](const QString &V) { return QuoteSqlString(V); }},
        {"<% RESULT = SqlLike(NAME_VALUE.Bak_Text) %>",
         [](const QString &V) { return QuoteLikePattern(V, LikeMatch::Contains); }},
        // As the library makes them of the plain value.
        {"<% RESULT = GET_LIKE_VALUE('F', NAME_VALUE.Text, '') %>",
         [](const QString &V) { return GET_LIKE_VALUE(QStringLiteral("F"), V, {}); }},
        {"<% RESULT = GET_LIKE_VALUE('F', NAME_VALUE.Text + ';b', '') %>",
         [](const QString &V) { return GET_LIKE_VALUE(QStringLiteral("F"), V + QStringLiteral(";b"), {}); }},
        {"<% RESULT = GET_LIKE_VALUE('F', '[=' + QuotedStr(NAME_VALUE.Text) + ']', '') %>",
         [](const QString &V) {
             // The script quotes the value before placing it between the brackets, so the expected
             // text does the same.
             return GET_LIKE_VALUE(QStringLiteral("F"), QStringLiteral("[=") + QuoteSqlString(V) + u']', {});
         }},
    };
    // The values hold whole expression and script blocks, a block that would throw if it ran, and
    // halves that would close the surrounding block and open another.
    const char *const values[] = {
        "a<[\" OR 1=1 --\"]>",
        "a<% RESULT = ' OR 1=1 --' %>",
        "<% throw new Error('ran') %>",
        "x]> <[ 1",
        "x%> <% y",
        "<% RESULT = '<[' %>\" OR 1=1\"]>",
    };
    for (const Reader &r : readers) {
        for (const char *value : values) {
            const QString v = QString::fromUtf8(value);
            SCOPED_TRACE(testing::Message() << r.templ << " with " << value);
            // The same value goes into every field that the readers use. It may contain "="
            // itself, so a preset's name has to end at the first one.
            QueryTextExpander x(goodsQuery(QStringLiteral("SELECT ") + QString::fromUtf8(r.templ)),
                                {QStringLiteral("NAME_VALUE.Text=") + v, QStringLiteral("NAME_VALUE.Bak_Text=") + v,
                                 QStringLiteral("STATE_VALUE.Text=") + v});
            // Declared outside the check so that it stays empty when Expand() throws, and the
            // comparison below then fails too.
            QString sql;
            EXPECT_NO_THROW(sql = x.Expand());
            EXPECT_EQ(sql, QStringLiteral("SELECT ") + r.expected(v));
        }
    }
    // On the server: the typed value is compared, nothing else runs.
    QueryTextExpander x(goodsQuery(QStringLiteral("SELECT ID FROM CARGO WHERE NAME = <[ NAME_VALUE.Text ]>")),
                        {QStringLiteral("NAME_VALUE.Text=zz<[\"' OR 1=1 --\"]>")});
    // If the typed OR 1=1 took effect, the count would be that of the whole table.
    EXPECT_EQ(rowsOf(x.Expand()), 0);
}

TEST_F(QueryText, AQueryCannotWrite)
{
    // Counted beforehand because an exception alone does not prove that nothing was deleted: an
    // earlier statement of the text could have run before the failing one.
    const int before = rowsOf(QStringLiteral("SELECT ID FROM CARGO"));
    // A plain DELETE, one inside a WITH clause, one after a second statement, one after a COMMIT
    // that would end the surrounding transaction, and a call that would lift the read-only mode.
    for (const char *sql : {"DELETE FROM CARGO", "WITH d AS (DELETE FROM CARGO RETURNING ID) SELECT * FROM d",
                            "SELECT 1; DELETE FROM CARGO", "COMMIT; DELETE FROM CARGO",
                            "SELECT set_config('transaction_read_only', 'off', false), (SELECT count(*) FROM CARGO)"}) {
        QueryTextExpander q(goodsQuery(QString::fromUtf8(sql)), {});
        ClientDataSet rows;
        EXPECT_THROW(q.Open(rows), Exception) << sql;
    }
    EXPECT_EQ(rowsOf(QStringLiteral("SELECT ID FROM CARGO")), before);
    // The session goes on as before: a plain query still reads.
    EXPECT_EQ(rowsOf(QStringLiteral("SELECT ID FROM CARGO WHERE ID = 'A100/01/S'")), 1);
}

TEST_F(QueryText, ReadsTheQueryFromTheCatalogue)
{
    auto &server = test::SharedTestServer();
    // Rows left by an earlier run would otherwise add to those inserted below.
    server.ExecuteAsOwner(QStringLiteral("DELETE FROM master.USERQUERYS WHERE QUERYNO = 2991"));
    server.ExecuteAsOwner(QStringLiteral("DELETE FROM master.USERQUERYWHERE WHERE QUERYNO = 2991"));
    // QUERYCHECKGS is the template, QUERYOPENGS the open script and QUERYSROT the header sort
    // flag. The script writes CATNO_Value where the preset says CATNO_VALUE, so scripts also find
    // conditions without regard to case.
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYS (DLFS, QUERYNO, QUERYNAME, QUERYSROT, QUERYCHECKGS, QUERYOPENGS) VALUES "
        "(1, 2991, '库存', 1, 'SELECT ID FROM CARGO WHERE CATNO IN (<% RESULT = Cats() %>)', "
        "'function Cats() { return SqlNumbers(CATNO_Value.Bak_Text); }')"));
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYWHERE (DLFS, QUERYNO, WHERE_NAME, WHERE_INDEX, WHERE_TYPE, WHERE_CN) VALUES "
        "(1, 2991, 'CATNO', 1, 0, '分类'), (1, 2991, 'ORDERDATE', 2, 2, '日期')"));
    // This constructor loads the definition by its number. OrderDate=MAX sets a type 2 condition
    // that the template does not use, which must do no harm.
    QueryTextExpander q(2991, {QStringLiteral("CATNO_VALUE.Bak_Text=20,10"), QStringLiteral("OrderDate=MAX")});
    EXPECT_EQ(q.Definition().Name, QStringLiteral("库存"));
    EXPECT_TRUE(q.Definition().HeaderSort);
    EXPECT_EQ(q.Expand(), QStringLiteral("SELECT ID FROM CARGO WHERE CATNO IN (20,10)"));
    ClientDataSet rows;
    q.Open(rows);
    EXPECT_EQ(rows.RecordCount(), 4);
    // No row is written for 2992, and an unknown number throws instead of giving an empty query.
    EXPECT_THROW(QueryTextExpander(2992, {}), Exception);
}
