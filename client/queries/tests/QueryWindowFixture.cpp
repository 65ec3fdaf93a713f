/*
 * Fills the server once per test suite with the queries that the window tests open, and takes over
 * the opening of file URLs. A query is a USERQUERYS row holding its SQL, with USERQUERYFIELD rows
 * for its columns and USERQUERYWHERE rows for its conditions, tied together by QUERYNO. The base
 * suite's setup comes first, then the form registration and the query rows, and last the rights of
 * the restricted user. Tests elsewhere count and sum these rows, so the figures are part of what
 * they check.
 */
#include "client/queries/tests/QueryWindowFixture.h"

#include "client/queries/QueryModules.h"
#include "server/tests/TestServer.h"

#include <QDesktopServices>

namespace quendix::test {

namespace {

// Query 2995: goods lines of two styles in two stores, a summed quantity
// and a summed cost column hidden from users without right (-1, 1), whose
// goods cells open query 2996 with the clicked row's goods and cost.
void writeQueries()
{
    auto &server = test::SharedTestServer();
    // Clearing the numbers first lets several suites run against the same server without leaving
    // each query's rows twice.
    for (const char *t : {"USERQUERYS", "USERQUERYFIELD", "USERQUERYWHERE"})
        server.ExecuteAsOwner(
            QStringLiteral("DELETE FROM master.%1 WHERE QUERYNO IN (2992, 2993, 2994, 2995, 2996, 2997, 2998)")
                .arg(QLatin1String(t)));
    // Query 2992: a store condition with a picker button and no company.
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYS (DLFS, QUERYNO, QUERYNAME, QUERYSROT, QUERYCHECKGS, QUERYOPENGS) VALUES "
        "(1, 2992, '库房', 0, 'SELECT 1 AS N', '')"));
    // WHEREPROP holds one property a line, hence the real line breaks inside the SQL literal. The
    // click names SelectStore, which needs a company condition that this query lacks.
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYWHERE (DLFS, QUERYNO, WHERE_NAME, WHERE_INDEX, WHERE_TYPE, WHERE_CN, WHEREPROP) "
        "VALUES (1, 2992, 'STORE', 1, 0, '库房', 'EditButtons.Count=1\nEditButtons[0].Style=ebsEllipsisEh\n"
        "EditButtons[0].OnClick=SelectStore')"));
    // Query 2993: more summed figures across than a page holds, as many
    // rows as asked for; column k of row g holds k million + g + 0.25.
    QStringList columns, fields;
    // Column A3 of row 2 is 3 * 1000000 + 2 + 0.25 = 3000002.25, so a figure tells which column
    // and row it came from. FIELDINDEX is k + 1 because N takes 1.
    for (int k = 1; k <= 16; ++k) {
        columns << QStringLiteral("%1 + g + 0.25 AS A%2").arg(k * 1000000).arg(k);
        fields << QStringLiteral("(1, 2993, 'A%1', %2, '金额%1', 1, 80, '#,##0.00')").arg(k).arg(k + 1);
    }
    // The part between <[ and ]> is a script expression put into the SQL when the query runs: 50
    // in the ROWS condition gives generate_series(1, 50).
    server.ExecuteAsOwner(
        QStringLiteral("INSERT INTO master.USERQUERYS (DLFS, QUERYNO, QUERYNAME, QUERYSROT, QUERYCHECKGS, QUERYOPENGS) "
                       "VALUES (1, 2993, '宽表', 0, 'SELECT g AS N, %1 FROM generate_series(1, "
                       "<[ Number(ROWS_VALUE.Text) ]>) g', '')")
            .arg(columns.join(QStringLiteral(", "))));
    server.ExecuteAsOwner(QStringLiteral("INSERT INTO master.USERQUERYFIELD (DLFS, QUERYNO, FIELDEN, FIELDINDEX, "
                                         "FIELDCN, FIELDSUM, FIELDWIDTH, DISPLAYFORMAT) VALUES "
                                         "(1, 2993, 'N', 1, '行号', 0, 40, ''), %1")
                              .arg(fields.join(QStringLiteral(", "))));
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYWHERE (DLFS, QUERYNO, WHERE_NAME, WHERE_INDEX, WHERE_TYPE, WHERE_CN) VALUES "
        "(1, 2993, 'ROWS', 1, 0, '行数')"));
    // Query 2994: sales lines of three partners, two summed columns.
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYS (DLFS, QUERYNO, QUERYNAME, QUERYSROT, QUERYCHECKGS, QUERYOPENGS) VALUES "
        "(1, 2994, '往来销售', 1, 'SELECT * FROM (VALUES (''甲公司''::varchar(20),''K1/01/S''::varchar(30),1,10.0), "
        "(''乙公司'',''K1/01/M'',2,20.5),"
        " (''甲公司'',''K2/01/S'',3,30.25), (''丙公司'',''K1/02/S'',4,1.0), (''乙公司'',''K2/02/M'',5,2.0))"
        " AS t(CUSTNO, ID, QTY, AMOUNT)', '')"));
    // The partners' lines are interleaved, so grouping has to gather rows that are not neighbours:
    // 甲公司 has 1 + 3 = 4 pieces for 40.25, 乙公司 2 + 5 = 7 for 22.5 and 丙公司 4 for 1.0.
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYFIELD (DLFS, QUERYNO, FIELDEN, FIELDINDEX, FIELDCN, FIELDSUM, FIELDWIDTH, "
        "DISPLAYFORMAT) VALUES (1, 2994, 'CUSTNO', 1, '往来单位', 0, 80, ''), (1, 2994, 'ID', 2, '商品', 0, 90, ''), "
        "(1, 2994, 'QTY', 3, '数量', 1, 60, '0'), (1, 2994, 'AMOUNT', 4, '金额', 1, 80, '0.00')"));
    // The SQL is itself a literal, so its quotes are doubled, and those within its own literals
    // doubled again: O''''1 is stored as O''1 and read as O'1. The <% %> block runs as script and
    // leaves its text in RESULT. The date clause compares only the two bounds with each other, as
    // the rows carry no date: a start after the end gives no rows, any other pair leaves the goods
    // filter alone to decide.
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYS (DLFS, QUERYNO, QUERYNAME, QUERYSROT, QUERYCHECKGS, QUERYOPENGS) VALUES "
        "(1, 2995, '库存明细', 1, "
        "'SELECT * FROM (VALUES (''K1/01/S''::varchar(30),''S1''::varchar(10),1,10.0), (''K1/01/M'',''S1'',2,20.0), "
        "(''K1/02/S'',''S2'',3,30.0),"
        " (''K2/01/S'',''S1'',4,40.0), (''O''''1/01/S'',''S1'',5,1.0), (''50%/01/S'',''S2'',6,1.0), "
        "(''50X/01/S'',''S2'',7,1.0))"
        " AS t(ID, STORE, QTY, COST) WHERE ID LIKE <% RESULT = SqlLike(ID_VALUE.Text == ''所有'' ? '''' : "
        "ID_VALUE.Text) %>"
        " AND <[ RQ_VALUE1.DateTime ]> <= <[ RQ_VALUE2.DateTime ]> ORDER BY ID', "
        "'function Note(v) { return v === undefined ? ''none'' : String(v); }'), "
        "(1, 2996, '明细', 0, 'SELECT 1 AS N', ''), "
        "(1, 2997, '行', 0, 'SELECT g AS N, ''r'' || g AS L FROM generate_series(1, <[ Number(ROWS_VALUE.Text) ]>) g', "
        "''), "
        // Query 2998: three rows, the second's text longer than a workbook's cell holds.
        "(1, 2998, '长文本', 0, 'SELECT g AS N, CASE WHEN g = 2 THEN repeat(''长'', 40000) ELSE ''r'' || g END AS L "
        "FROM generate_series(1, 3) g', '')"));
    // In 2997 FIELDINDEX runs against the order of the SELECT, with L before N; in 2998 the two
    // agree.
    server.ExecuteAsOwner(
        QStringLiteral("INSERT INTO master.USERQUERYFIELD (DLFS, QUERYNO, FIELDEN, FIELDINDEX, FIELDCN) VALUES "
                       "(1, 2997, 'L', 1, '行'), (1, 2997, 'N', 2, '数'), (1, 2998, 'N', 1, '数'), "
                       "(1, 2998, 'L', 2, '行')"));
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYWHERE (DLFS, QUERYNO, WHERE_NAME, WHERE_INDEX, WHERE_TYPE, WHERE_CN) VALUES "
        "(1, 2997, 'ROWS', 1, 0, '行数')"));
    // A user without the cost right may have no COST name in the script at all. typeof does not
    // throw on an undeclared name where a plain reference would, so Note() receives undefined and
    // passes on 'none'.
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYFIELD (DLFS, QUERYNO, FIELDEN, FIELDINDEX, FIELDCN, FIELDSUM, FIELDWIDTH, HASQX,"
        " DISPLAYFORMAT, FIELDTYPE, DBCLICKGS) VALUES "
        "(1, 2995, 'ID', 1, '商品', 0, 90, 0, '', 1, "
        "'FindQovForm(2000).Execute([\"QueryId=2996\", \"Show=1\", \"GOODS_VALUE.Text=\" + ID,"
        " \"NOTE_VALUE.Text=\" + Note(typeof COST === \"undefined\" ? undefined : COST)])'), "
        "(1, 2995, 'STORE', 2, '库房', 0, 60, 0, '', 2, ''), "
        "(1, 2995, 'QTY', 3, '数量', 1, 60, 0, '0', 3, ''), "
        "(1, 2995, 'COST', 4, '成本', 1, 80, 1, '[clRed]0.00', 0, '')"));
    // WHERE_TYPE 1 gives a pair of date boxes, such as RQ_VALUE1 and RQ_VALUE2, and type 2 a
    // single one, such as DAY_VALUE. KIND2 pairs its stored items X and Y with the shown texts 甲
    // and 乙. GOODS and NOTE of 2996 are what the double-click in 2995 fills.
    server.ExecuteAsOwner(QStringLiteral(
        "INSERT INTO master.USERQUERYWHERE (DLFS, QUERYNO, WHERE_NAME, WHERE_INDEX, WHERE_TYPE, WHERE_CN, WHEREPROP) "
        "VALUES "
        "(1, 2995, 'ID', 1, 0, '商品', ''), (1, 2995, 'NOTE', 2, 0, '备注', 'Text=[''x'']\nBak_Text=[''y'']'), "
        "(1, 2995, 'RQ', 3, 1, '日期', ''), (1, 2995, 'RQ2', 4, 1, '日期2', ''), "
        "(1, 2995, 'DAY', 5, 2, '截止', ''), (1, 2995, 'DAY2', 6, 2, '截止2', ''), "
        "(1, 2995, 'KIND', 7, 3, '类别', 'Items=A;B;C'), (1, 2995, 'KIND2', 8, 3, '类别2', "
        "'Items=X;Y\nDispList=甲;乙'), "
        "(1, 2996, 'GOODS', 1, 0, '商品', ''), (1, 2996, 'NOTE', 2, 0, '备注', '')"));
    // A stored width too narrow for a date.
    server.ExecuteAsOwner(QStringLiteral(
        "UPDATE master.USERQUERYWHERE SET WHERE_WIDTH = 60 WHERE QUERYNO = 2995 AND WHERE_NAME = 'DAY2'"));
}

} // namespace

OpenedUrls &openedUrls()
{
    // The desktop service keeps a plain pointer to its receiver, so the object has to outlive
    // every test; a local static lives until the program ends.
    static OpenedUrls opened;
    return opened;
}

void QueryWindow::SetUpTestSuite()
{
    PickerServerTest::SetUpTestSuite();
    registerQueryModules();
    writeQueries();
    // The slot is called by its name, so renaming OpenedUrls::open breaks this without a compile
    // error. Only the file scheme is redirected.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &openedUrls(), "open");
    // User 5 may open both queries but not see costs.
    auto &server = test::SharedTestServer();
    // Old rows go first, so that item -1 of the two queries is all user 5 holds; item 1, which the
    // cost column asks for, stays out.
    server.ExecuteAsOwner(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID = 5"));
    server.ExecuteAsOwner(
        QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (5, 2995, -1), (5, 2996, -1)"));
}

} // namespace quendix::test
