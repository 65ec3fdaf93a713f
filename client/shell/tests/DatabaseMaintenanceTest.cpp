/*
 * Runs the maintenance window TFRM_UPDATEDATABASE against the shared test server and checks who
 * may start its actions, what its status labels show, what a shrink gives back and which rows the
 * data check repairs or only reports. Answers are queued in m_prompts before the action that asks
 * for them; results are read from ReportText(), the last information message, the labels or the
 * tables. Statements run through ExecuteAsOwner stay in the shared database, so the tests that use
 * it clean up at their end.
 */
#include "client/core/RequestFunctions.h"
#include "client/shell/DatabaseRepairs.h"
#include "client/shell/tests/ShellToolsFixture.h"
#include "client/shell/TFRM_UPDATEDATABASE.h"
#include "client/shell/TFRM_UPDATEDATABASEClass.h"
#include "foundation/Exception.h"
#include "foundation/tests/ThrownMessage.h"
#include "server/tests/TestServer.h"

#include <QLabel>
#include <QRegularExpression>

using namespace quendix;
using quendix::test::ShellToolsTest;
using quendix::test::ThrownMessage;

namespace {

class DatabaseMaintenance : public ShellToolsTest
{
protected:
    void SetUp() override
    {
        ShellToolsTest::SetUp();
        logOn(1, QString(), false);
    }

    // The windows below are built from this one shared module instance; what differs between them
    // is the second constructor argument, true for update mode.
    const TFRM_UPDATEDATABASEClass &module() const { return TFRM_UPDATEDATABASEClass::Instance(); }
};

} // namespace

TEST_F(DatabaseMaintenance, OnlyTheAdministratorRepairsButUpdateModeLetsAnyUserCheckTheStructure)
{
    // No new log-on takes place: the refusals below follow from this session value alone.
    UpdateSession([](SessionValues &s) { s.PUB_UserId = 7; });
    TFRM_UPDATEDATABASE menu(module(), false);
    const QString admin = QStringLiteral("对不起,这个功能只能由系统管理员来执行");
    EXPECT_EQ(ThrownMessage([&] { menu.CheckStructure(); }), admin);
    EXPECT_EQ(ThrownMessage([&] { menu.CheckData(); }), admin);
    EXPECT_EQ(ThrownMessage([&] { menu.RegenerateStock(); }), admin);
    EXPECT_EQ(ThrownMessage([&] { menu.RegeneratePartners(); }), admin);
    EXPECT_EQ(ThrownMessage([&] { menu.CleanUp(); }), admin);
    EXPECT_EQ(ThrownMessage([&] { menu.Shrink(); }), QStringLiteral("这个功能只能以系统管理员身份登录才能做"));
    EXPECT_TRUE(m_prompts->asked().empty()); // refused before the warning

    // For the same user 7, update mode lifts the refusal of CheckStructure() but not that of
    // Shrink().
    TFRM_UPDATEDATABASE update(module(), true);
    EXPECT_EQ(ThrownMessage([&] { update.Shrink(); }), QStringLiteral("这个功能只能以系统管理员身份登录才能做"));
    // An answer has to be queued before the call, because the action asks its question while it
    // runs.
    m_prompts->answer(PromptAnswer::No);
    EXPECT_FALSE(update.CheckStructure()); // declined warning: nothing sent
    EXPECT_TRUE(update.ReportText().isEmpty());
    m_prompts->answer(PromptAnswer::Yes);
    EXPECT_TRUE(update.CheckStructure());
    // The modal result is set by the finished check itself, without a click on a button; the
    // Execute() test at the end relies on this.
    EXPECT_EQ(update.ModalResult(), mrOk);
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Information), QStringLiteral("检查完毕"));
    // Equal versions: only the synchronisation's report, no version lines.
    EXPECT_FALSE(update.ReportText().contains(QStringLiteral("当前数据库版本已经升级到")));
    // Equality here is the precondition for the missing upgrade line above: a test database older
    // than the catalogue would rightly report one.
    EXPECT_EQ(TFRM_UPDATEDATABASE::DatabaseVersion(), TFRM_UPDATEDATABASE::CatalogueVersion());
}

TEST_F(DatabaseMaintenance, TheStatusPageShowsTheDatabasesFiguresAndTheShrinkMakesItSmaller)
{
    TFRM_UPDATEDATABASE w(module(), false);
    // Fills the labels from the server, so it has to come before the first label is read.
    w.ReadDatabaseFiles();
    const auto label = [&](const char *name) { return w.findChild<QLabel *>(QString::fromLatin1(name))->text(); };
    EXPECT_EQ(label("lbName"), QStringLiteral("数据库名称：QOV_JXC"));
    // information_schema lists only tables the current role may access. With 40 visible tables the
    // label is expected to say 41.
    const QString tables = GET_SQLFIELD(QStringLiteral("SELECT COUNT(*) AS V FROM information_schema.tables"
                                                       " WHERE table_schema NOT IN ('pg_catalog', 'information_schema')"
                                                       " AND table_type = 'BASE TABLE'"),
                                        QStringLiteral("V"))
                               .toString();
    // The count takes in the server's own table of its sessions, which no
    // session sees.
    EXPECT_EQ(label("lbFile1"),
              QStringLiteral("数据文件1位置：数据库QOV_JXC的%1张数据表及其索引").arg(tables.toInt() + 1));
    EXPECT_EQ(label("lbFile2"), QStringLiteral("数据文件2位置：数据库QOV_JXC的全部文件（含系统表）"));
    // Sizes in MB, the database's whole above its tables'.
    const auto megabytes = [&](const char *name, const char *caption) {
        QString text = label(name);
        // EXPECT rather than ASSERT, as gtest's ASSERT macros return without a value and cannot be
        // used in a lambda that returns a double.
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(caption)) && text.endsWith(QStringLiteral("MB")))
            << qPrintable(text);
        // For example "数据文件1大小：12.5MB" loses the 8 characters of its caption and the 2 of "MB",
        // which leaves 12.5. The caption is measured after decoding, since its UTF-8 byte count is
        // larger.
        return text.mid(QString::fromUtf8(caption).size()).chopped(2).toDouble();
    };
    EXPECT_GT(megabytes("lbSize1", "数据文件1大小："), 0.1);
    EXPECT_GT(megabytes("lbSize2", "数据文件2大小："), megabytes("lbSize1", "数据文件1大小："));

    // Space of deleted rows in the middle of a table comes back.
    // Clients may not create tables: the owner makes the probe.
    for (const char *sql :
         {"DROP TABLE IF EXISTS SHRINK_PROBE", "CREATE TABLE SHRINK_PROBE (ID integer PRIMARY KEY, MEMO text)",
          "INSERT INTO SHRINK_PROBE SELECT i, repeat('x', 200) FROM generate_series(1, 40000) i",
          "DELETE FROM SHRINK_PROBE WHERE ID % 2 = 0"})
        test::SharedTestServer().ExecuteAsOwner(QString::fromLatin1(sql));
    m_prompts->answer(PromptAnswer::Ok);
    // An exception is turned into a recorded failure, so that the DROP TABLE after the block still
    // runs.
    try {
        w.Shrink();
        EXPECT_EQ(m_prompts->unanswered(), 0); // a warning with OK and Cancel
        EXPECT_EQ(m_prompts->asked().front().icon, QuestionIcon::Warning);
        const QString done = m_prompts->lastText(ScriptedPromptService::Kind::Information);
        // Capture 1 is the size before the shrink, capture 2 the size after it, both in MB.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^数据库压缩完毕：压缩前([0-9.]+)MB，压缩后([0-9.]+)MB$")).match(done);
        ASSERT_TRUE(m.hasMatch()) << qPrintable(done);
        // The probe lost 20000 of its 40000 rows with 200 characters of text apiece, about 4 MB,
        // so a gain of more than 1 MB leaves a margin. Deleted rows alternate with kept ones,
        // which means that cutting off the table's end would not be enough.
        EXPECT_LT(m.captured(2).toDouble(), m.captured(1).toDouble() - 1.0);
        // The shrink also refreshes the status page: the label must carry the very figure of the
        // message.
        EXPECT_EQ(label("lbSize2"), QStringLiteral("数据文件2大小：") + m.captured(2) + QStringLiteral("MB"));
    } catch (const Exception &e) {
        ADD_FAILURE() << "shrink failed: " << e.what();
    }
    // A probe left behind by the ASSERT above is removed by the DROP TABLE IF EXISTS of the next
    // run.
    test::SharedTestServer().ExecuteAsOwner(QStringLiteral("DROP TABLE SHRINK_PROBE"));
}

TEST_F(DatabaseMaintenance, TheDataCheckRepairsTypesPersonsAndTreesAndReportsOrphans)
{
    // Order A is consistent and must not be counted. B has type 99 in header and line where 125 is
    // expected, and person 42; C has no lines. Category 5 names a parent 3 that does not exist.
    // CARGRCAT is emptied first to keep its counts exact.
    for (const char *sql : {
             "DELETE FROM CARGRCAT",
             // B is posted: only the server's routines may repair it.
             "INSERT INTO LSD_ORDER (CORPNO,DJLX,DJBH,P_S,ZDR,STATE) VALUES (1,125,'A',1,1,0), (1,99,'B',42,1,1), "
             "(1,125,'C',1,1,0)",
             "INSERT INTO LSD_ITEM (CORPNO,DJLX,DJBH,ITEMNO,ID,QUANTITY,AMOUNT) VALUES (1,125,'A',1,'1',2,10), "
             "(1,99,'B',1,'1',1,5)",
             "INSERT INTO CARGRCAT (CATNO,DESCRIPTION,UP_NO,TREENO) VALUES (5,'衣服',3,1)",
         })
        test::SharedTestServer().ExecuteAsOwner(QString::fromUtf8(sql));

    TFRM_UPDATEDATABASE w(module(), false);
    m_prompts->answer(PromptAnswer::Yes);
    w.CheckData();
    const QString report = w.ReportText();
    EXPECT_TRUE(report.contains(QStringLiteral("从零售单头表内共修复了1条信息"))) << qPrintable(report);
    EXPECT_TRUE(report.contains(QStringLiteral("从零售单明细表内共修复了1条信息"))) << qPrintable(report);
    EXPECT_TRUE(report.contains(QStringLiteral("从零售单表内共修复了1条非法业务员信息"))) << qPrintable(report);
    EXPECT_TRUE(report.contains(QStringLiteral("商品分类资料表内共有1数据非法,系统已经自动修复"))) << qPrintable(report);
    // The missing entry is the root, category -1, which the check inserts; category 5 is moved
    // below it.
    EXPECT_TRUE(report.contains(QStringLiteral("商品分类资料表中缺少一些关键数据,系统已经自动修复1"))) << qPrintable(report);
    // Header C has no lines: reported only.
    EXPECT_TRUE(report.contains(QStringLiteral("系统发现您当前的数据库表零售单头内有1条记录没有对应的单据明细信息")))
        << qPrintable(report);
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Information), QStringLiteral("检查并修复完毕"));

    // The statement must name its result column V, the field that is read back.
    const auto value = [](const char *sql) {
        return GET_SQLFIELD(QString::fromUtf8(sql), QStringLiteral("V")).toString();
    };
    EXPECT_EQ(value("SELECT DJLX||'/'||P_S AS V FROM LSD_ORDER WHERE DJBH='B'"), QStringLiteral("125/1"));
    EXPECT_EQ(value("SELECT DJLX AS V FROM LSD_ITEM WHERE DJBH='B'"), QStringLiteral("125"));
    EXPECT_EQ(value("SELECT UP_NO AS V FROM CARGRCAT WHERE CATNO=5"), QStringLiteral("-1"));
    EXPECT_EQ(value("SELECT COUNT(*) AS V FROM CARGRCAT WHERE CATNO=-1"), QStringLiteral("1"));

    // A second run finds nothing left to repair.
    TFRM_UPDATEDATABASE again(module(), false);
    m_prompts->answer(PromptAnswer::Yes);
    again.CheckData();
    // A new window starts with its own report. Header C still has no lines and may be reported
    // again, so only the word for a repair must be absent.
    EXPECT_FALSE(again.ReportText().contains(QStringLiteral("修复"))) << qPrintable(again.ReportText());

    for (const char *sql : {"DELETE FROM LSD_ORDER", "DELETE FROM LSD_ITEM", "DELETE FROM CARGRCAT"})
        test::SharedTestServer().ExecuteAsOwner(QString::fromLatin1(sql));
}

TEST_F(DatabaseMaintenance, LedgersAndCleanUpRunTheirStatementsAndAnEmptyTreeGetsNoRoot)
{
    // Category 5 of the test above got a root because the tree had a row; here there is none.
    EXECSQL(QStringLiteral("DELETE FROM CARGRCAT"));
    TFRM_UPDATEDATABASE w(module(), false);
    // One Yes for each of the four actions below; the check for unanswered prompts at the end
    // shows that none asked twice.
    m_prompts->answer(PromptAnswer::Yes).answer(PromptAnswer::Yes).answer(PromptAnswer::Yes).answer(PromptAnswer::Yes);
    w.RegenerateStock();
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Information), QStringLiteral("当前库存总帐中的数据已经重新生成"));
    w.RegeneratePartners();
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Information), QStringLiteral("往来应收、应付总帐已经重新生成"));
    w.CleanUp();
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Information), QStringLiteral("清理完毕"));
    w.CheckData();
    EXPECT_EQ(GET_SQLFIELD(QStringLiteral("SELECT COUNT(*) AS N FROM CARGRCAT"), QStringLiteral("N")).toInt(), 0);
    EXPECT_EQ(m_prompts->unanswered(), 0);
}

TEST_F(DatabaseMaintenance, UpdateModeExecuteReturnsOnceTheStructureCheckCompletes)
{
    m_prompts->answer(PromptAnswer::Yes);
    // Execute() creates the window and starts the check itself. The test clicks nothing, so a
    // window that stayed open after the check would block here.
    EXPECT_TRUE(module().Execute({QStringLiteral("UpdateMode=1")}));
    EXPECT_EQ(m_prompts->pending(), 0);
}
