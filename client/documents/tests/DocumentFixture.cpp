/*
 * Gives window tests a document type with two tables of its own, and helpers that drive a
 * DocumentWindow through its widgets. SetUpTestSuite registers the type and fills the shared
 * database; SetUp then puts a settings path, prompt service and session in place for the one test
 * and empties the document tables, and TearDown closes the windows before it takes these away. The
 * helpers find widgets by object name, so a renamed button or grid shows up when a test runs, not
 * when it compiles.
 */
#include "client/documents/tests/DocumentFixture.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/DocumentTypes.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/tests/ShellServicesFixture.h"
#include "client/widgets/PromptService.h"
#include "foundation/SettingsFile.h"
#include "server/tests/TestServer.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace quendix::test {

namespace {

// Derives the test type from a copy of type 89, which itself stays unchanged. Types 89 and 96 must
// be registered beforehand, as both lookups are dereferenced directly. It runs from SetUpTestSuite
// and again on each TestDocumentClass call, so registering the same type repeatedly has to be
// harmless.
void registerTestType()
{
    DocumentType t = *FindDocumentType(89);
    t.djlx = kTestType;
    t.caption = QStringLiteral("测试单据");
    t.className = QStringLiteral("TFRM_TEST");
    t.headerTable = QStringLiteral("TEST_DOC");
    t.lineTable = QStringLiteral("TEST_DOCITM");
    t.rights.push_back({7, QStringLiteral("修改金额及单价")});
    // The order has no line keys of its own; the tests' document takes the
    // goods documents' F6 and F7.
    for (const DocumentCommand &c : FindDocumentType(96)->commands)
        if (c.name == u"修改明细数量" || c.name == u"删除明细")
            t.commands.push_back(c);
    RegisterDocumentType(t);
}

} // namespace

DocumentPolicy TestDocumentPolicy()
{
    DocumentPolicy p;
    p.headerColumns =
        QStringLiteral("CORPNO,DJLX,DJBH,STATE,ORDERDATE,CUSTNO,P_S,ZDR,MEMO,SHHEREN,CZ_DATE,SUBTOTAL,QUANTITY")
            .split(u',');
    p.lineColumns =
        QStringLiteral(
            "CORPNO,DJLX,DJBH,UNIT_TAX,PF_PRICE,ITEMNO,ID,SPMC,UNITNAME,QUANTITY,LS_PRICE,DISCOUNT,PRICE,AMOUNT,HW")
            .split(u',');
    // LSJE is shown and summed but is neither in lineColumns nor in TEST_DOCITM, so its value
    // cannot come from the table. UNIT_TAX and PF_PRICE are the opposite case: read with the line,
    // but without a grid column.
    p.gridColumns = {{QStringLiteral("ITEMNO"), QStringLiteral("序号"), true, true},
                     {QStringLiteral("ID"), QStringLiteral("款号"), true, false},
                     {QStringLiteral("SPMC"), QStringLiteral("品名"), true, true},
                     {QStringLiteral("UNITNAME"), QStringLiteral("计量单位"), true, true},
                     {QStringLiteral("QUANTITY"), QStringLiteral("数量"), true, false},
                     {QStringLiteral("LS_PRICE"), QStringLiteral("吊牌价"), true, true},
                     {QStringLiteral("LSJE"), QStringLiteral("吊牌金额"), true, true},
                     {QStringLiteral("DISCOUNT"), QStringLiteral("折扣"), true, false},
                     {QStringLiteral("PRICE"), QStringLiteral("进价"), true, false},
                     {QStringLiteral("AMOUNT"), QStringLiteral("金额"), true, false},
                     {QStringLiteral("HW"), QStringLiteral("货位"), true, true}};
    p.sumFields << QStringLiteral("LSJE");
    p.log = LogTextsFor(89);
    // The ID is read when the function is called, so the parameters follow the line that is
    // current then.
    p.queryEntries.push_back({QStringLiteral("服装库存分布情况"), [](DocumentWindow &w) {
                                  return QStringList{QStringLiteral("QueryId=2051"),
                                                     QStringLiteral("ID_Value.Text=")
                                                         + w.Lines().FieldByName(u"ID").AsString()};
                              }});
    return p;
}

// The class object is built once, on the first call, and shared afterwards; its factory gives
// every window a new policy.
const DocumentWindowClass &TestDocumentClass()
{
    registerTestType();
    static const DocumentWindowClass c(
        kTestType, [](const DocumentWindowClass &k) { return new DocumentWindow(k, TestDocumentPolicy()); });
    return c;
}

// The tables are created only if absent, so a changed column list does not reach a database that
// already has them. Goods, prices, suppliers and rights are deleted and inserted again, which
// gives them known values after an earlier run.
void DocumentTest::SetUpTestSuite()
{
    registerTestType();
    Sql(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS TEST_DOC (CORPNO integer, DJLX integer, DJBH citext, STATE integer NOT NULL "
        "DEFAULT 0,"
        " ORDERDATE timestamp, CUSTNO integer, P_S integer, ZDR integer, MEMO text, SHHEREN integer, CZ_DATE timestamp,"
        " SUBTOTAL numeric(18,4) NOT NULL DEFAULT 0, QUANTITY numeric(18,4) NOT NULL DEFAULT 0,"
        " PRIMARY KEY (CORPNO, DJLX, DJBH))"));
    Sql(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS TEST_DOCITM (CORPNO integer, DJLX integer, DJBH citext, ITEMNO integer, ID citext,"
        " SPMC citext, UNITNAME citext, UNIT_TAX integer, QUANTITY numeric(18,4) CHECK (QUANTITY < 100000),"
        " PRICE numeric(18,4), AMOUNT numeric(18,4), LS_PRICE numeric(18,4), PF_PRICE numeric(18,4),"
        " DISCOUNT numeric(18,4), HW integer, PRIMARY KEY (CORPNO, DJLX, DJBH, ITEMNO))"));
    // FOR UPDATE makes a second posting of the same document wait and then see the first one's
    // state. With ffx = 1 state 0 becomes 1, and a repeat raises an exception; ffx = -1 takes 1
    // back to 0. SHHEREN gets the acting user in both directions.
    Sql(QStringLiteral(
        "CREATE OR REPLACE FUNCTION user_execdj_901(fcorpno integer, fdjbh citext, fdjlx integer, ffx integer,"
        " fuserid integer) RETURNS integer LANGUAGE plpgsql AS $$ DECLARE s integer; BEGIN"
        " SELECT state INTO s FROM test_doc WHERE corpno=fcorpno AND djlx=fdjlx AND djbh=fdjbh FOR UPDATE;"
        " IF NOT FOUND THEN RAISE EXCEPTION '对不起，单据不存在'; END IF;"
        " IF ffx = 1 AND s <> 0 THEN RAISE EXCEPTION '对不起，这张单据已经审核'; END IF;"
        " IF ffx = -1 AND s <> 1 THEN RAISE EXCEPTION '对不起，这张单据还没有审核'; END IF;"
        " UPDATE test_doc SET state = CASE WHEN ffx = 1 THEN 1 ELSE 0 END, shheren = fuserid"
        " WHERE corpno=fcorpno AND djlx=fdjlx AND djbh=fdjbh; RETURN 0; END $$"));
    Sql(QStringLiteral("DELETE FROM CARGO WHERE ID IN ('A001','B002','STOP1')"));
    Sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE) VALUES ('A001','T恤','件',1,0),"
                       " ('B002','长裤','条',2,0), ('STOP1','停用','件',1,2)"));
    Sql(QStringLiteral("DELETE FROM CARGOPRC WHERE ID IN ('A001','B002')"));
    Sql(QStringLiteral("INSERT INTO CARGOPRC (CORPNO, ID, JHDJ1, XSDJ1, LSDJ1) VALUES (0,'A001',88,150,199),"
                       " (0,'B002',12.5,20,0)"));
    Sql(QStringLiteral("DELETE FROM KESH WHERE CUSTNO IN (1,2)"));
    Sql(QStringLiteral("INSERT INTO KESH (CORPNO, CUSTNO, COMPANY, ZJM, P_S, STATE) VALUES (0,1,'甲供应商','JGY',1,0),"
                       " (0,2,'停用供应商','TY',1,1)"));
    Sql(QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO) SELECT 7, '张三', 0"
                       " WHERE NOT EXISTS (SELECT 1 FROM USERS WHERE USERID=7)"));
    // All rights of user 7 go, those for other types too, so exactly the four rows inserted next
    // remain.
    Sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=7"));
    Sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (7,901,-1),(7,901,1),(7,901,2),(7,901,3)"));
}

void DocumentTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    SetSettingsFilePath(m_dir.filePath(QStringLiteral("QUENDIX.INI")));
    auto prompts = std::make_unique<ScriptedPromptService>();
    // Taken before the move leaves prompts empty; m_prompts does not own the service.
    m_prompts = prompts.get();
    SetPromptService(std::move(prompts));
    logInAs(1);
    // Codes are looked up exactly.
    UpdateSession([](SessionValues &v) { v.PUB_MainOptions = QStringLiteral("01").leftJustified(16, u'0'); });
    // Emptying before the test also removes what an aborted earlier run left behind.
    sql(QStringLiteral("DELETE FROM TEST_DOCITM"));
    sql(QStringLiteral("DELETE FROM TEST_DOC"));
}

// An open edit is cancelled before its window closes, so no window goes down in the middle of an
// edit. Logging in as user 1 drops the rights a test may have loaded for another user.
void DocumentTest::TearDown()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<DocumentWindow *>(w)) {
            if (d->Editing())
                d->Header().Cancel();
            d->close();
        }
    // Events posted by the closing windows run here, while the test's prompt service and settings
    // path are still in place.
    QApplication::processEvents();
    logInAs(1);
    SetPromptService(nullptr);
    SetSettingsFilePath(QString());
}

DocumentWindow *DocumentTest::open(const QStringList &Params)
{
    return openOf(TestDocumentClass(), Params);
}

// Execute's result is not used; the new window is the DocumentWindow that was not among the
// top-level widgets before. The result is null if no such window appeared.
DocumentWindow *DocumentTest::openOf(const DocumentWindowClass &Class, const QStringList &Params)
{
    const QList<QWidget *> before = QApplication::topLevelWidgets();
    Class.Execute(Params);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<DocumentWindow *>(w); d && !before.contains(w))
            return d;
    return nullptr;
}

QString DocumentTest::scanModeRoundTrip(const DocumentWindowClass &Class)
{
    const QString key = QStringLiteral("打开条码状态");
    WriteRegValue(key, Session().PUB_Dlfs, QStringLiteral("条码"));
    DocumentWindow *w = openOf(Class);
    if (!w)
        return QStringLiteral("not opened");
    // The text is copied before the close, since the label belongs to the window.
    const QString started = w->findChild<QLabel *>(QStringLiteral("Edit2"))->text();
    w->close();
    QApplication::processEvents();
    return started + u'/' + GetRegValue(key, Session().PUB_Dlfs);
}

// The query must name its result column V, as in "SELECT COUNT(*) AS V FROM TEST_DOC".
QString DocumentTest::value(const QString &Sql)
{
    return GET_SQLFIELD(Sql, QStringLiteral("V")).toString();
}

void DocumentTest::sql(const QString &Sql)
{
    // Set-ups write posted documents and rights, which no session may.
    SharedTestServer().ExecuteAsOwner(Sql);
}

void DocumentTest::logInAs(int User)
{
    LogIn(User, 0);
    if (User == 1)
        CloseUserRights();
    else
        LoadUserRights(User);
}

// The assertion ends this helper, not the calling test. Clicking a disabled button does nothing,
// so that shows only in what the test checks afterwards.
void DocumentTest::press(DocumentWindow *Window, const char *Button)
{
    auto *b = Window->findChild<QToolButton *>(QString::fromLatin1(Button));
    ASSERT_NE(b, nullptr) << Button;
    b->click();
}

void DocumentTest::scan(QWidget *Window, const QString &Codes)
{
    auto *input = Window->findChild<QLineEdit *>(QStringLiteral("INPUT_BM"));
    ASSERT_TRUE(input && input->isEnabled());
    input->setText(Codes);
    QTest::keyClick(input, Qt::Key_Return);
}

// Field is translated to its display label, because the grid's model is searched by title; of two
// equal titles the first is used. Row counts from 0. The result is the model's own answer, so
// false can also mean that it refused the value.
bool DocumentTest::enter(DocumentWindow *Window, int Row, const QString &Field, const QString &Value)
{
    auto *grid = Window->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
    QAbstractItemModel *model = grid->model();
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == Window->Lines().FieldByName(Field).DisplayLabel())
            return model->setData(model->index(Row, c), Value, Qt::EditRole);
    ADD_FAILURE() << "no column " << qPrintable(Field);
    return false;
}

void DocumentTest::clickTitle(DocumentWindow *Window, const QString &Title)
{
    auto *grid = Window->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
    QHeaderView *titles = grid->horizontalHeader();
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == Title) {
            // Five pixels from the section's left edge and halfway down lies inside the title. The
            // position is looked up by logical index, so it holds for moved columns too.
            QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                              QPoint(titles->sectionViewportPosition(c) + 5, titles->height() / 2));
            QApplication::processEvents();
            return;
        }
    ADD_FAILURE() << "no title " << qPrintable(Title);
}

// Walks the visual positions and maps each to its logical column, so moved columns come out where
// the user sees them, as in "款号=80 数量=60".
QString DocumentTest::shownColumns(DocumentWindow *Window)
{
    auto *grid = Window->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
    QHeaderView *titles = grid->horizontalHeader();
    QStringList out;
    for (int v = 0; v < titles->count(); ++v) {
        const int c = titles->logicalIndex(v);
        if (!titles->isSectionHidden(c))
            out << grid->model()->headerData(c, Qt::Horizontal).toString() + u'='
                    + QString::number(titles->sectionSize(c));
    }
    return out.join(u' ');
}

} // namespace quendix::test
