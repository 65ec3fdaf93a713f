/*
 * Drives the data dictionary, the backup and restore window and the data clearing window through
 * their widgets against a test server, then compares what is left in the database. A typical test
 * hands whenShown a callback and then calls Execute of the window's class; the callback clicks,
 * types and reads the prompts while the window is up, and the tables are checked after Execute
 * returns. An answer to a question is given to m_prompts before the click that raises the
 * question. The server context and the transport hooks outlast a single window, so the fixtures
 * reset them in TearDown.
 */
#include "client/core/ClientTransport.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/TemptyBox.h"
#include "client/masterdata/TemptyBoxClass.h"
#include "client/masterdata/tests/MasterDataFixture.h"
#include "client/masterdata/TFRM_MB.h"
#include "client/masterdata/TFRM_MBClass.h"
#include "client/masterdata/TFrmBackup.h"
#include "client/masterdata/TFrmBackupClass.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "server/tests/TestServer.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

using namespace quendix;
using quendix::test::MasterDataTest;

namespace {

using Kind = ScriptedPromptService::Kind;

// Common ground of the window fixtures: finding and clicking widgets by object name, and posing as
// a client on another computer.
class AdministrationWindows : public MasterDataTest
{
protected:
    void TearDown() override
    {
        // Tests reach the server through one shared accessor, so a predicate left here by
        // connectFromElsewhere would make later tests look remote too. An empty function removes
        // it.
        test::SharedTestServer().server().context().isLoopbackPeer = {};
        MasterDataTest::TearDown();
    }

    // The server takes this client for one on another computer.
    static void connectFromElsewhere()
    {
        test::SharedTestServer().server().context().isLoopbackPeer = [](const QString &) { return false; };
    }

    // Searches all descendants of W for an object with both this name and type T. A miss is
    // recorded as a non-fatal failure and null is returned, so a caller that goes on to use the
    // pointer needs the widget to exist.
    template<typename T> static T *child(QWidget *W, const char *Name)
    {
        T *c = W->findChild<T *>(QString::fromLatin1(Name));
        EXPECT_NE(c, nullptr) << Name;
        return c;
    }
    // Looks for QAbstractButton so that push, tool and radio buttons all match. The click runs its
    // slots before returning, which is why callers can read prompts and tables on the next line. A
    // disabled button ignores it.
    static void click(QWidget *W, const char *Name)
    {
        if (auto *b = child<QAbstractButton>(W, Name))
            b->click();
    }
};

// The data dictionary.

class Dictionary : public AdministrationWindows
{
protected:
    // Enters Text as the name of the row being edited; the panel must already be in add or edit
    // mode for a save to use it.
    static void type(QWidget *W, const QString &Text)
    {
        auto *name = child<QLineEdit>(W, "MB_NAME");
        // As typed: the panel takes a modified box's text when it saves.
        name->setText(Text);
        // Must follow setText, which clears the modified flag.
        name->setModified(true);
    }
    // Lists one dictionary list as "name:initials", sorted by name and joined with commas, such as
    // "打包:DB". COALESCE matters: joining a NULL would make the whole entry NULL, and string_agg
    // would then drop that entry from the result.
    QString names(int Type) const
    {
        return value(
            QStringLiteral("SELECT string_agg(MB_NAME || ':' || COALESCE(MB_ZJM, ''), ',' ORDER BY MB_NAME) AS V"
                           " FROM CARGO_MB WHERE MB_TYPE=")
            + QString::number(Type));
    }
};

// Reads the rows as the test database ships them, so nothing is deleted or inserted first.
TEST_F(Dictionary, TheCatalogueShipsTheUnitsAndTheWeatherWords)
{
    for (const char *unit : {"件", "条", "套", "双", "箱"})
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CARGO_MB WHERE MB_TYPE=86 AND MB_NAME='")
                        + QString::fromUtf8(unit) + u'\''),
                  QStringLiteral("1"))
            << unit;
    // Only the presence of weather words is checked, not their wording or number.
    EXPECT_NE(value(QStringLiteral("SELECT COUNT(*) AS V FROM CARGO_MB WHERE MB_TYPE=270")), QStringLiteral("0"));
}

// Walks one window through add, refused adds, rename and delete. The final contents of lists 86
// and 154 prove the outcome of all steps together.
TEST_F(Dictionary, EntriesAreAddedRenamedAndDeletedAndBadNamesAreRefused)
{
    // Both lists start empty so that the exact comparisons at the end hold whatever rows were
    // shipped.
    sql(QStringLiteral("DELETE FROM CARGO_MB WHERE MB_TYPE IN (86, 154)"));
    // The same name in another list does not stand in the way.
    sql(QStringLiteral("INSERT INTO CARGO_MB (MB_TYPE, MB_NAME, MB_ZJM) VALUES (154, '件', 'J')"));
    // Filled inside the callback and checked after Execute has returned.
    QString title;
    whenShown(QStringLiteral("TFRM_MB"), [&](QWidget *w) {
        title = w->windowTitle();
        click(w, "btAdd");
        type(w, QStringLiteral("件"));
        click(w, "btSave");
        EXPECT_TRUE(m_prompts->lastText(Kind::Error).isEmpty()) << m_prompts->lastText(Kind::Error).toStdString();

        struct Refusal {
            const char *name;
            const char *text;
        };
        // ";" is refused before the empty and duplicate tests; names compare without case.
        const Refusal refusals[] = {
            {"件;", "在内容中不能包含“;”字符"},
            {";", "在内容中不能包含“;”字符"},
            {"  ", "常用计量单位不能为空"},
            {"件", "常用计量单位不能重复"},
        };
        // One click on add serves all four refusals: a refused save leaves the row in edit, so the
        // loop just types the next name over it. The same row is finally saved as 双.
        click(w, "btAdd");
        for (const Refusal &r : refusals) {
            // Without this, the message of the previous round could satisfy the check of this one.
            m_prompts->clear();
            type(w, QString::fromUtf8(r.name));
            click(w, "btSave");
            EXPECT_EQ(m_prompts->lastText(Kind::Error), QString::fromUtf8(r.text)) << r.name;
        }
        // Closing is refused while a row is edited.
        EXPECT_FALSE(w->close());
        EXPECT_EQ(m_prompts->lastText(Kind::Warning), QStringLiteral("请保存或者取消数据"));
        type(w, QStringLiteral("双"));
        click(w, "btSave");

        // Renamed, its initials follow.
        auto *window = static_cast<TFRM_MB *>(w);
        // Edit and delete work on the data set's current row, and the last row saved was 双, so the
        // row to rename has to be made current first.
        ASSERT_TRUE(window->Panel()->DataSet().Locate(QStringLiteral("MB_NAME"), {Variant(QStringLiteral("件"))}));
        m_prompts->clear();
        click(w, "btEdit");
        type(w, QStringLiteral("打包"));
        click(w, "btSave");
        EXPECT_TRUE(m_prompts->lastText(Kind::Error).isEmpty()) << m_prompts->lastText(Kind::Error).toStdString();

        // Deleting asks; No keeps the row.
        ASSERT_TRUE(window->Panel()->DataSet().Locate(QStringLiteral("MB_NAME"), {Variant(QStringLiteral("双"))}));
        // Had No deleted 双, the second click would have fallen on the only other row, 打包, and the
        // list would end empty instead of holding "打包:DB".
        m_prompts->answer(PromptAnswer::No);
        click(w, "btDelete");
        EXPECT_EQ(m_prompts->lastText(Kind::Question), QStringLiteral("是否删除吗?"));
        m_prompts->answer(PromptAnswer::Yes);
        click(w, "btDelete");
        click(w, "btExit");
    });
    // The Id is the list number plus 1000, so 1086 opens list 86. Execute answers false although
    // rows were changed, as the window is left through its exit button.
    EXPECT_FALSE(TFRM_MBClass::Instance().Execute({QStringLiteral("Id=1086"), QStringLiteral("Caption=常用计量单位")}));
    EXPECT_EQ(title, QStringLiteral("数据字典[常用计量单位]"));
    EXPECT_EQ(names(86), QStringLiteral("打包:DB"));
    EXPECT_EQ(names(154), QStringLiteral("件:J"));
    EXPECT_EQ(m_prompts->unanswered(), 0);
}

// Covers both ways to a delete: the button, which is disabled when the list has no rows, and the
// panel's own method.
TEST_F(Dictionary, DeletingFromAnEmptyListDoesNothing)
{
    sql(QStringLiteral("DELETE FROM CARGO_MB WHERE MB_TYPE=270"));
    whenShown(QStringLiteral("TFRM_MB"), [&](QWidget *w) {
        EXPECT_EQ(static_cast<TFRM_MB *>(w)->ListType(), 270);
        EXPECT_FALSE(child<QToolButton>(w, "btDelete")->isEnabled());
        // Called directly because a click on the disabled button would do nothing. It must return
        // without asking anything, which the empty askedTexts below confirms.
        static_cast<TFRM_MB *>(w)->Panel()->DeleteCurrent();
        click(w, "btExit");
    });
    TFRM_MBClass::Instance().Execute({QStringLiteral("Id=1270"), QStringLiteral("Caption=天气")});
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty());
}

// One parameter list lacks the Id, the other has one that is not a number. No whenShown callback
// is set because Execute has to throw before there is a window.
TEST_F(Dictionary, AMissingOrBadIdFailsBeforeTheWindowOpens)
{
    for (const QStringList &params : {QStringList{QStringLiteral("Caption=天气")},
                                      QStringList{QStringLiteral("Id=天气"), QStringLiteral("Caption=天气")}})
        EXPECT_THROW(TFRM_MBClass::Instance().Execute(params), Exception) << params.join(u' ').toStdString();
}

// The backup and restore window.

class BackupWindow : public AdministrationWindows
{
protected:
    // Collects the server's progress messages and clears list 999, whose rows serve as the mark
    // that shows which state of the database is in force.
    void SetUp() override
    {
        AdministrationWindows::SetUp();
        TransportHooks hooks;
        // The lambda keeps a pointer to this fixture, so the hook must not outlive it; TearDown
        // removes it.
        hooks.serverMessage = [this](const QString &Text) { m_progress << Text; };
        CurrentTransport().setHooks(std::move(hooks));
        sql(QStringLiteral("DELETE FROM CARGO_MB WHERE MB_TYPE=999"));
    }
    void TearDown() override
    {
        // Taken off before the base class tears down and the fixture with its m_progress is
        // destroyed.
        CurrentTransport().setHooks({});
        AdministrationWindows::TearDown();
    }

    // The file names shown in the window's list, in list order.
    static QStringList listed(QWidget *W)
    {
        QStringList out;
        auto *list = child<QListWidget>(W, "ListBox1");
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    // A backup round trip is judged by this value: the mark is written, backed up, changed and
    // restored, and the name found here tells whether the old or the changed state won.
    QString marks() const
    {
        return value(
            QStringLiteral("SELECT string_agg(MB_NAME, ',' ORDER BY MB_NAME) AS V FROM CARGO_MB WHERE MB_TYPE=999"));
    }

    // Server messages in order of arrival. Tests clear it before a click to prove that this click
    // reached the server or did not.
    QStringList m_progress;
};

// A plain .dat ending is kept in the case typed. Any other name is cut at its first dot, not its
// last, and gets .DAT: a.bak and a.b.DAT both become a.DAT, while 月末 has nothing to cut.
TEST(BackupFileName, TheNameEndsInDat)
{
    const std::pair<const char *, const char *> cases[] = {
        {"月末", "月末.DAT"}, {"a.dat", "a.dat"}, {"a.bak", "a.DAT"}, {"a.b.DAT", "a.DAT"}, {"a.DAT", "a.DAT"}};
    for (const auto &[typed, sent] : cases)
        EXPECT_EQ(TFrmBackup::BackupFileName(QString::fromUtf8(typed)), QString::fromUtf8(sent)) << typed;
}

// The mark 备份前 is saved in the backup and then overwritten with 备份后, so finding 备份前 at the end
// proves that the restore really replaced the data.
TEST_F(BackupWindow, ABackupIsMadeAndRestoredWithTheServersProgress)
{
    sql(QStringLiteral("INSERT INTO CARGO_MB (MB_TYPE, MB_NAME) VALUES (999, '备份前')"));
    bool closed = false;
    whenShown(QStringLiteral("TFrmBackup"), [&](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("备份与恢复"));
        auto *name = child<QLineEdit>(w, "FileNameEdit");
        EXPECT_EQ(name->text(), QString());
        EXPECT_EQ(name->placeholderText(), QStringLiteral("请输入文件名"));
        name->setText(QStringLiteral("月末"));
        click(w, "Btnbackup");
        EXPECT_EQ(m_prompts->lastText(Kind::Information), QStringLiteral("备份数据成功!"));
        EXPECT_FALSE(m_progress.isEmpty());
        // The server keeps the extension in its own case.
        EXPECT_TRUE(listed(w).contains(QStringLiteral("月末.DAT"), Qt::CaseInsensitive))
            << listed(w).join(u',').toStdString();

        // The same file chosen from the list: Cancel on the question sends nothing.
        auto *list = child<QListWidget>(w, "ListBox1");
        // Qt::MatchFixedString ignores case unless told otherwise, so the entry is found whichever
        // case the server gave the extension.
        const QList<QListWidgetItem *> items = list->findItems(QStringLiteral("月末.DAT"), Qt::MatchFixedString);
        ASSERT_FALSE(items.isEmpty());
        // Emitting the signal runs the window's handler without a mouse event; the handler copies
        // the entry's text into the file name box.
        Q_EMIT list->itemClicked(items.first());
        EXPECT_EQ(child<QLineEdit>(w, "FileNameEdit")->text(), items.first()->text());
        // Drops the messages of the first backup, so that an empty list after Cancel can only mean
        // that nothing was sent.
        m_progress.clear();
        m_prompts->answer(PromptAnswer::Cancel);
        click(w, "Btnbackup");
        EXPECT_EQ(m_prompts->lastText(Kind::Question), QStringLiteral("文件已经存在，是否覆盖？"));
        EXPECT_TRUE(m_progress.isEmpty());

        // Changed after the backup, so the restore has a difference to undo.
        sql(QStringLiteral("UPDATE CARGO_MB SET MB_NAME='备份后' WHERE MB_TYPE=999"));
        child<QTabWidget>(w, "PageControl1")->setCurrentIndex(1);
        m_prompts->answer(PromptAnswer::Ok);
        click(w, "BtnRestore");
        EXPECT_EQ(m_prompts->lastText(Kind::Information), QStringLiteral("恢复数据成功！"));
        EXPECT_FALSE(m_progress.isEmpty());
        // A successful restore closes the window by itself; the callback clicks no exit button.
        // The result is noted here while the widget is certain to exist.
        closed = !w->isVisible();
    });
    EXPECT_FALSE(TFrmBackupClass::Instance().Execute({}));
    EXPECT_TRUE(m_prompts->lastText(Kind::Error).isEmpty()) << m_prompts->lastText(Kind::Error).toStdString();
    EXPECT_TRUE(closed);
    EXPECT_EQ(marks(), QStringLiteral("备份前"));
}

// The mark stays at 远程后 because the refused restore must not touch the data. Unlike a successful
// restore, a refusal leaves the window open, and the test has to leave it through the exit button.
TEST_F(BackupWindow, TheServerRefusesARestoreToAClientOfAnotherComputer)
{
    sql(QStringLiteral("INSERT INTO CARGO_MB (MB_TYPE, MB_NAME) VALUES (999, '远程前')"));
    whenShown(QStringLiteral("TFrmBackup"), [&](QWidget *w) {
        child<QLineEdit>(w, "FileNameEdit")->setText(QStringLiteral("远程"));
        click(w, "Btnbackup");
        sql(QStringLiteral("UPDATE CARGO_MB SET MB_NAME='远程后' WHERE MB_TYPE=999"));
        // The window's own check passes (127.0.0.1); the server looks at the peer.
        connectFromElsewhere();
        m_prompts->answer(PromptAnswer::Ok);
        click(w, "BtnRestore");
        EXPECT_TRUE(m_prompts->lastText(Kind::Error).contains(QStringLiteral("恢复数据的命令比较危险")))
            << m_prompts->lastText(Kind::Error).toStdString();
        EXPECT_TRUE(w->isVisible());
        click(w, "BtnExitRestore");
    });
    TFrmBackupClass::Instance().Execute({});
    EXPECT_EQ(marks(), QStringLiteral("远程后"));
}

// The data clearing.

class DataClearing : public AdministrationWindows
{
protected:
    // Builds the data of two companies, 0 and 1, with the session logged in as company 0. Two
    // tests call it again for each case, so it removes what a former case left in these tables
    // before inserting.
    void SetUp() override
    {
        AdministrationWindows::SetUp();
        UpdateSession([](SessionValues &s) {
            s.PUB_CORPNO = 0;
            s.PUB_Switches = QStringLiteral("0010000000000000"); // the operation log on
        });
        // Two companies' documents and balances, and master data of each kind.
        const char *const tables[] = {"BSCARGO",   "BSCITEMS",     "FHD_ORDER", "CURRENTS",   "CUST",
                                      "KESH",      "DJBH_COUNTER", "CARGO_MB",  "KS_YS",      "KS_CM",
                                      "CUSTCAT",   "CYQT_ORDER",   "CB_XJXC",   "CARGO_MEMO", "STOCK_JOURNAL",
                                      "SFK_ORDER", "SFK_ITEM"};
        for (const char *t : tables)
            sql(QStringLiteral("DELETE FROM ") + QString::fromLatin1(t));
        // The stock figures agree with each other, per company: opening 5 pieces for 50 plus
        // movement 2 for 20 gives 7 for 70, and the journal holds the same 5 and 2. A choice that
        // clears only movements must therefore come back to 5 and 50.
        for (const char *s : {
                 "INSERT INTO BSCARGO (CORPNO, DJLX, DJBH) VALUES (0, 96, 'A1'), (1, 96, 'B1')",
                 "INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO) VALUES (0, 96, 'A1', 1), (1, 96, 'B1', 1)",
                 "INSERT INTO FHD_ORDER (CORPNO, DJLX, DJBH) VALUES (0, 105, 'A2'), (1, 105, 'B2')",
                 "INSERT INTO CYQT_ORDER (CORPNO, DJLX, DJBH) VALUES (0, 100, 'A3'), (1, 100, 'B3')",
                 "INSERT INTO CB_XJXC (CORPNO, STORENO, ID) VALUES (0, 1, 'X'), (1, 1, 'X')",
                 "INSERT INTO CURRENTS (CORPNO, STORENO, HW, ID, QCSL, QCJE, YWSL, YWJE, QUANTITY, AMOUNT)"
                 " VALUES (0, 1, -1, 'X', 5, 50, 2, 20, 7, 70), (1, 1, -1, 'X', 5, 50, 2, 20, 7, 70)",
                 // The stock's journal: the opening and receipt A1 (B1).
                 "INSERT INTO STOCK_JOURNAL (CORPNO, DJLX, DJBH, STOCK_CORPNO, STORENO, HW, ID, QUANTITY, AMOUNT)"
                 " VALUES (0, 0, '期初', 0, 1, -1, 'X', 5, 50), (0, 96, 'A1', 0, 1, -1, 'X', 2, 20),"
                 " (1, 0, '期初', 1, 1, -1, 'X', 5, 50), (1, 96, 'B1', 1, 1, -1, 'X', 2, 20)",
                 "INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, YSYE, QCYSKYE) VALUES (0, 1, '甲', 100, 10), (1, 1, '乙', "
                 "100, 10)",
                 "INSERT INTO KESH (CORPNO, CUSTNO, COMPANY, YFYE) VALUES (0, 1, '丙', 100)",
                 "INSERT INTO DJBH_COUNTER (CORPNO, DJYEAR, DJMONTH, DJLX, LASTNO) VALUES (0, 2026, 1, 96, 3), (1, "
                 "2026, 1, 96, 4)",
                 "INSERT INTO CARGO (ID, NAME) VALUES ('X/1/1', '衬衫')",
                 "INSERT INTO CARGRCAT (CATNO, DESCRIPTION, UP_NO, TREENO) VALUES (5, '上衣', -1, 1)",
                 "INSERT INTO CUSTCAT (CATNO, DESCRIPTION, UP_NO, TREENO) VALUES (-1, '所有', 0, 0), (5, '批发', -1, "
                 "1)",
                 "INSERT INTO VQ_SET (ID, TYPE, NAME) VALUES ('X', 0, '衬衫')",
                 "INSERT INTO KS_YS (ID, YS_ID) VALUES ('X', '红')",
                 "INSERT INTO KS_CM (ID, CM_ID) VALUES ('X', 'M')",
                 "INSERT INTO CARGO_MB (MB_TYPE, MB_NAME) VALUES (86, '件')",
                 "INSERT INTO CARGO_MEMO (ID, MEMO) VALUES ('X/1/1', '备注')",
             })
            sql(QString::fromUtf8(s));
    }

    // What each choice leaves, one line of figures.
    QString state() const
    {
        // The order of the probes is the order of the pieces in the expected strings, so a probe
        // added or moved here changes every one of them. An emptied table gives an empty piece
        // where string_agg is used and 0 where rows are counted. The casts to int drop the
        // decimals from the text.
        const char *const probes[] = {
            "SELECT string_agg(CORPNO::text, ' ' ORDER BY CORPNO) AS V FROM BSCARGO",
            "SELECT string_agg(CORPNO::text, ' ' ORDER BY CORPNO) AS V FROM BSCITEMS",
            "SELECT string_agg(CORPNO::text, ' ' ORDER BY CORPNO) AS V FROM FHD_ORDER",
            "SELECT string_agg(CORPNO::text, ' ' ORDER BY CORPNO) AS V FROM CYQT_ORDER",
            "SELECT string_agg(CORPNO::text, ' ' ORDER BY CORPNO) AS V FROM CB_XJXC",
            "SELECT string_agg(CORPNO || ':' || QUANTITY::int || '/' || AMOUNT::int || '/' || YWSL::int, ' ' ORDER BY "
            "CORPNO)"
            " AS V FROM CURRENTS",
            "SELECT string_agg(CORPNO || ':' || YSYE::int || '/' || QCYSKYE::int, ' ' ORDER BY CORPNO) AS V FROM CUST",
            "SELECT string_agg(YFYE::int::text, ' ') AS V FROM KESH",
            "SELECT string_agg(STOCK_CORPNO || ':' || DJLX || '/' || QUANTITY::int, ' ' ORDER BY STOCK_CORPNO, DJLX)"
            " AS V FROM STOCK_JOURNAL",
            "SELECT string_agg(CORPNO::text, ' ' ORDER BY CORPNO) AS V FROM DJBH_COUNTER",
            "SELECT COUNT(*) AS V FROM CARGO",
            "SELECT string_agg(CATNO::text, ' ' ORDER BY CATNO) AS V FROM CARGRCAT",
            "SELECT string_agg(CATNO::text, ' ' ORDER BY CATNO) AS V FROM CUSTCAT",
            "SELECT (SELECT COUNT(*) FROM VQ_SET) || '/' || (SELECT COUNT(*) FROM KS_YS) || '/' || (SELECT COUNT(*) "
            "FROM KS_CM) AS V",
            "SELECT (SELECT COUNT(*) FROM CARGO_MB) || '/' || (SELECT COUNT(*) FROM CARGO_MEMO) AS V",
            "SELECT (SELECT COUNT(*) FROM USERS WHERE USERID=1) || '/' || (SELECT COUNT(*) FROM CORP WHERE CORPNO=0)"
            " || '/' || (SELECT COUNT(*) FROM XTCS) AS V",
        };
        QStringList out;
        for (const char *p : probes)
            out << value(QString::fromLatin1(p));
        return out.join(QStringLiteral(" | "));
    }
    // Joins all log entries, so a comparison with one entry also proves that the action was logged
    // just once, and an empty result that nothing was logged.
    QString logRows() const
    {
        return value(QStringLiteral("SELECT string_agg(CZMK || ':' || CZNR, ',') AS V FROM QUENDIX_LOG"));
    }

    // Picks Choice in the window and confirms; a window still open afterwards is cancelled.
    QStringList runChoice(const char *Choice)
    {
        // Filled by the lambda while the window runs and returned to the caller, who checks which
        // steps were announced.
        QStringList steps;
        whenShown(QStringLiteral("TemptyBox"), [&](QWidget *w) {
            // Connected before the click on OK, or the first steps would be missed.
            QObject::connect(static_cast<TemptyBox *>(w), &TemptyBox::stepShown,
                             [&](const QString &Text, int) { steps << Text; });
            click(w, Choice);
            m_prompts->answer(PromptAnswer::Ok);
            click(w, "OKBtn");
            // The window is still up here when the clearing failed or was refused.
            if (w->isVisible())
                click(w, "CancelBtn");
        });
        TemptyBoxClass::Instance().Execute({});
        return steps;
    }
};

TEST_F(DataClearing, EachChoiceEmptiesItsTablesAndKeepsTheRest)
{
    // Taken from the data of the fixture's own SetUp and used as the starting point that each case
    // must find again.
    const QString untouched = state();
    struct Case {
        const char *radio;
        const char *left;
    };
    const Case cases[] = {
        // Every company's documents and balances; the master data stays.
        {"RadioButton1", " |  |  |  |  |  | 0:0/0 1:0/0 | 0 |  |  | 1 | -1 5 | -1 5 | 1/1/1 | 1/1 | 1/1/1"},
        // The master data goes as well, but for the root categories.
        {"RadioButton2", " |  |  |  |  |  |  |  |  |  | 0 | -1 | -1 | 0/0/0 | 0/0 | 1/1/1"},
        // The login company's documents and what they moved; its stock goes
        // back to the opening, whose journal entry stays; the suppliers stay
        // but for the balances of the documents.
        {"RadioButton3",
         "1 | 1 | 1 | 1 | 1 | 0:5/50/0 1:7/70/2 | 0:0/0 1:100/10 | 0 | 0:0/5 1:0/5 1:96/2 | 1 | 1 | -1 "
         "5 | -1 5 | 1/1/1 | 1/1 | 1/1/1"},
    };
    for (const Case &c : cases) {
        // The previous choice has emptied tables, so the data is built anew; the assertion after
        // it stops the test if the cases would not start alike.
        SetUp();
        ASSERT_EQ(state(), untouched);
        const QStringList steps = runChoice(c.radio);
        EXPECT_EQ(m_prompts->lastText(Kind::Question), QStringLiteral("真的要删除这些数据吗?")) << c.radio;
        EXPECT_TRUE(m_prompts->lastText(Kind::Error).isEmpty())
            << c.radio << m_prompts->lastText(Kind::Error).toStdString();
        EXPECT_EQ(m_prompts->lastText(Kind::Information), QStringLiteral("清除数据完毕！")) << c.radio;
        EXPECT_EQ(state(), QString::fromUtf8(c.left)) << c.radio;
        EXPECT_EQ(logRows(), QStringLiteral("2:清除系统数据")) << c.radio;
        EXPECT_TRUE(steps.contains(QStringLiteral("正在清除出入库单头信息，请稍等..."))) << c.radio;
        // The step for the clothing settings belongs to the second choice alone. Comparing with a
        // std::string compares the text, not the addresses of two literals.
        EXPECT_EQ(steps.contains(QStringLiteral("正在清除服装设置信息，请稍等...")),
                  c.radio == std::string("RadioButton2"))
            << c.radio;
        // The next case again expects exactly one log entry.
        sql(QStringLiteral("DELETE FROM QUENDIX_LOG"));
    }
}

// Posted business of both companies, then a clearing: the rebuilds find
// nothing to bring back, a new document takes a cleared number and is taken
// back alone, and an opening entered again is booked.
TEST_F(DataClearing, NothingClearedComesBackAndNewBusinessBooksAfresh)
{
    // Rows whose quantity and amount are both zero are left out, so a balance set to zero and a
    // deleted row look the same. With no row left the result is an empty string.
    const QString stock = QStringLiteral("SELECT COALESCE(string_agg(CORPNO || ':' || QUANTITY::int || '/' ||"
                                         " AMOUNT::int, ' ' ORDER BY CORPNO), '') AS V FROM CURRENTS"
                                         " WHERE QUANTITY<>0 OR AMOUNT<>0");
    struct Case {
        const char *radio;
        const char *cleared; // the stock after the clearing
        const char *opening; // after company 0's opening is entered again
    };
    // The second opening is 6 for 60 and must stand alone: in the third choice company 0 goes from
    // 5/50 to 6/60, not to 11/110, and company 1 keeps its 7/70.
    const Case cases[] = {
        {"RadioButton1", "", "0:6/60"},
        {"RadioButton3", "0:5/50 1:7/70", "0:6/60 1:7/70"},
    };
    for (const Case &c : cases) {
        SetUp();
        // Replaces the inserted documents and balances of SetUp with business that is posted
        // through the server's own functions, so the rebuilds below have consistent entries to
        // work from. Both companies get a supplier with an opening of 30.
        for (const char *s : {"DELETE FROM CURRENTS", "DELETE FROM STOCK_JOURNAL", "DELETE FROM BSCARGO",
                              "DELETE FROM BSCITEMS", "DELETE FROM DJBH_COUNTER",
                              "INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO) VALUES (0, 1, '总仓', 1),"
                              " (1, 1, '分仓', 1)",
                              "UPDATE KESH SET YFYE=0, QCYFKYE=30", "UPDATE CUST SET YSYE=0",
                              "INSERT INTO KESH (CORPNO, CUSTNO, COMPANY, QCYFKYE) VALUES (1, 1, '丁', 30)"})
            sql(QString::fromUtf8(s));
        // The number of company 0's receipt, which the first receipt after the clearing must get
        // again.
        QString cleared;
        for (int corp : {0, 1}) {
            sql(QStringLiteral("SELECT user_opening_stock(%1, 1, -1, 'X', 5, 50)").arg(corp));
            const QString receipt = GET_DJBH(2026, 12, corp, 96);
            if (corp == 0)
                cleared = receipt;
            sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STATE, CUSTNO, STORENO, SUBTOTAL)"
                               " VALUES (%1, 96, '%2', 0, 1, 1, 20)")
                    .arg(corp)
                    .arg(receipt));
            sql(QStringLiteral("INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY, AMOUNT)"
                               " VALUES (%1, 96, '%2', 1, 'X', 2, 20)")
                    .arg(corp)
                    .arg(receipt));
            // Header and line are stored with STATE 0 first and then posted; 1 posts a document
            // and -1, used further down, takes it back.
            DJEXEC(corp, 96, receipt, 1);
            // A payment of the receipt that also pays 10 of the opening.
            const QString payment = GET_DJBH(2026, 12, corp, 106);
            sql(QStringLiteral("INSERT INTO SFK_ORDER (CORPNO, DJLX, DJBH, STATE, CUSTNO, SUBTOTAL, QCJE)"
                               " VALUES (%1, 106, '%2', 0, 1, 20, 10)")
                    .arg(corp)
                    .arg(payment));
            // The first arg fills every %1 with the company; the two-argument form then fills %2
            // with the payment and %3 with the receipt it settles.
            sql(QStringLiteral("INSERT INTO SFK_ITEM (CORPNO, DJLX, DJBH, ITEMNO, LINK_OCORPNO, LINK_ODJLX, LINK_ODJBH,"
                               " AMOUNT) VALUES (%1, 106, '%2', 1, %1, 96, '%3', 20)")
                    .arg(corp)
                    .arg(payment, receipt));
            DJEXEC(corp, 106, payment, 1);
        }
        // Opening 5/50 plus receipt 2/20 in each company. If the posting itself had failed, the
        // checks after the clearing would prove nothing.
        ASSERT_EQ(value(stock), QStringLiteral("0:7/70 1:7/70")) << c.radio;

        runChoice(c.radio);
        ASSERT_EQ(m_prompts->lastText(Kind::Information), QStringLiteral("清除数据完毕！"))
            << c.radio << m_prompts->lastText(Kind::Error).toStdString();
        EXPECT_EQ(value(stock), QString::fromLatin1(c.cleared)) << c.radio;
        for (const char *rebuild :
             {"SELECT user_recalc_cb() AS V", "SELECT user_recalc_yfk() AS V", "SELECT user_recalc_ysk() AS V"})
            EXPECT_EQ(value(QString::fromLatin1(rebuild)), QStringLiteral("0")) << c.radio << rebuild;
        // Repeated because a rebuild could restore cleared stock from entries left behind, even
        // while it reports 0.
        EXPECT_EQ(value(stock), QString::fromLatin1(c.cleared)) << c.radio;
        // The payment had used 10 of company 0's opening of 30. The third choice clears the
        // payment but keeps the opening, so the full 30 is open again; the first choice clears the
        // opening as well and leaves 0.
        EXPECT_EQ(value(QStringLiteral("SELECT user_opening_open(true, 0, 1) AS V")).toDouble(),
                  c.radio == std::string("RadioButton1") ? 0 : 30)
            << c.radio;

        // The counter starts again: the new receipt takes the cleared number
        // and taking it back takes back its own movement only.
        const QString receipt = GET_DJBH(2026, 12, 0, 96);
        EXPECT_EQ(receipt, cleared) << c.radio;
        sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, STATE, CUSTNO, STORENO, SUBTOTAL)"
                           " VALUES (0, 96, '%1', 0, 1, 1, 30)")
                .arg(receipt));
        // Quantity 3 for 30 differs from the cleared receipt's 2 for 20, so a leftover movement
        // under the same number would show up as a wrong stock after the take-back.
        sql(QStringLiteral("INSERT INTO BSCITEMS (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY, AMOUNT)"
                           " VALUES (0, 96, '%1', 1, 'X', 3, 30)")
                .arg(receipt));
        DJEXEC(0, 96, receipt, 1);
        DJEXEC(0, 96, receipt, -1);
        EXPECT_EQ(value(stock), QString::fromLatin1(c.cleared)) << c.radio;

        sql(QStringLiteral("SELECT user_opening_stock(0, 1, -1, 'X', 6, 60)"));
        EXPECT_EQ(value(stock), QString::fromLatin1(c.opening)) << c.radio;
        sql(QStringLiteral("DELETE FROM QUENDIX_LOG"));
    }
}

// Makes the clearing fail halfway, after some tables have been emptied, and expects the tables and
// the log to be as before.
TEST_F(DataClearing, AFailingStatementLeavesEverythingAsItWas)
{
    const QString before = state();
    // The document tables come after the stock and the balances.
    sql(QStringLiteral("CREATE OR REPLACE FUNCTION test_refuse_delete() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$BEGIN RAISE EXCEPTION 'refused'; END$$"));
    // A row trigger fires only when there is a row to delete; SetUp has put two into FHD_ORDER.
    sql(QStringLiteral(
        "CREATE TRIGGER test_refuse BEFORE DELETE ON FHD_ORDER FOR EACH ROW EXECUTE FUNCTION test_refuse_delete()"));
    runChoice("RadioButton1");
    // Dropped before the checks, as SetUp itself deletes from FHD_ORDER and would be refused. The
    // function may stay, since it is created with OR REPLACE.
    sql(QStringLiteral("DROP TRIGGER test_refuse ON FHD_ORDER"));
    EXPECT_TRUE(m_prompts->lastText(Kind::Error).contains(QStringLiteral("refused")))
        << m_prompts->lastText(Kind::Error).toStdString();
    EXPECT_TRUE(m_prompts->lastText(Kind::Information).isEmpty());
    EXPECT_EQ(state(), before);
    EXPECT_EQ(logRows(), QString());
}

// The refusal comes back as an error prompt after the user has confirmed; neither the data nor the
// log may have changed by then.
TEST_F(DataClearing, OnlyTheServerComputerMayClear)
{
    const QString before = state();
    connectFromElsewhere();
    runChoice("RadioButton1");
    EXPECT_TRUE(m_prompts->lastText(Kind::Error).contains(QStringLiteral("清除数据的命令比较危险")))
        << m_prompts->lastText(Kind::Error).toStdString();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(logRows(), QString());
}

// Company 0 may use all three choices and starts on the first; another company, here 3, has only
// the third, which is then preselected.
TEST_F(DataClearing, ABranchMayOnlyClearItsOwnData)
{
    struct Case {
        int company;
        bool allEnabled;
        const char *checked;
    };
    const Case cases[] = {{0, true, "RadioButton1"}, {3, false, "RadioButton3"}};
    for (const Case &c : cases) {
        // Built directly with the company as an argument and never shown, so the session can stay
        // on company 0 and no clearing is started.
        TemptyBox window(TemptyBoxClass::Instance(), c.company);
        EXPECT_EQ(child<QRadioButton>(&window, "RadioButton1")->isEnabled(), c.allEnabled) << c.company;
        EXPECT_EQ(child<QRadioButton>(&window, "RadioButton2")->isEnabled(), c.allEnabled) << c.company;
        EXPECT_TRUE(child<QRadioButton>(&window, "RadioButton3")->isEnabled()) << c.company;
        EXPECT_TRUE(child<QRadioButton>(&window, c.checked)->isChecked()) << c.company;
    }
}

} // namespace
