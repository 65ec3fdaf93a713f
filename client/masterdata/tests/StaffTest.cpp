/*
 * Drives the staff list, the person card and the rights, store and authorisation dialogs by their
 * widgets, against a running test server with a PostgreSQL database. Each test starts from the
 * four users that SetUp seeds, finds widgets by object name, clicks them, and then checks the
 * prompts shown, the list's dataset and the rows read back by SQL. A dialog that opens inside a
 * click is handled by a callback given to whenShown before that click. The connection, the session
 * values and the loaded rights are shared by the process, so a test that logs on as someone else
 * has to go back to user 1 at its end.
 */
#include "client/core/ClientTransport.h"
#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/tests/BranchFixture.h"
#include "client/masterdata/TFRM_SETCORP.h"
#include "client/masterdata/TFRM_SETGROUP.h"
#include "client/masterdata/TFRM_USER_REG.h"
#include "client/masterdata/TPersonCardFrm.h"
#include "client/masterdata/TSET_PersonFrm.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/TFmDBHead1.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "server/tests/TestServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace quendix;
using quendix::test::BranchTest;
using Kind = ScriptedPromptService::Kind;

namespace {

// Staff rows of their own on a server whose users are 1 and these.
class Staff : public BranchTest
{
protected:
    // Brings the tables to a known state: user 1 and the head office, company 0, survive with its
    // departments. The next free user number is then 5, which several tests count on.
    void SetUp() override
    {
        BranchTest::SetUp();
        for (const char *s : {"DELETE FROM USERS WHERE USERID<>1", "DELETE FROM RIGHTSITM", "DELETE FROM USER_STORE",
                              "DELETE FROM BSCARGO", "DELETE FROM ALLSTORE", "DELETE FROM DEPT WHERE CORPNO<>0",
                              "DELETE FROM CORP WHERE CORPNO<>0"})
            sql(QString::fromUtf8(s));
        // Later tests need company 1 from here, with 北京分公司 as its name and 销售部 as its department,
        // so it has to come after the deletes of CORP and DEPT.
        addBranch();
        // Each row differs for a reason: 2 and 3 share the 王 that the search test types, 3 alone
        // belongs to company 1, and 4 alone is marked as having left.
        addUser(2, "王五", 0, "否");
        addUser(3, "王小二", 1, "否");
        addUser(4, "李四", 0, "是");
    }

    // DEPTID holds the department's description, not a number. RIGHTNO -1 means that the user has
    // rights of his own; another value is the number of the user he inherits from. The texts go
    // into the statement as they are, so they must hold no single quote.
    static void addUser(int Id, const char *Name, int CorpNo, const char *Fired)
    {
        sql(QStringLiteral(
                "INSERT INTO USERS (USERID, NBR, CORPNO, ISFIRED, DEPTID, RIGHTNO, SEXS) VALUES (%1, '%2', %3, '%4', "
                "'总经办', -1, '男')")
                .arg(Id)
                .arg(QString::fromUtf8(Name))
                .arg(CorpNo)
                .arg(QString::fromUtf8(Fired)));
    }

    // The rights of a user other than 1, as a login would load them.
    static void actAs(int User, int CorpNo = 0)
    {
        // This changes the client's side alone: the server still sees whoever the connection
        // logged on as. A test of what the server permits has to call reconnect first and this
        // second. Leaving CorpNo out also puts the session back in the head office.
        UpdateSession([&](SessionValues &s) {
            s.PUB_UserId = User;
            s.PUB_CORPNO = CorpNo;
        });
        LoadUserRights(User);
    }

    // Item -1 is the row of the module itself, the others are its single items. In module 181 the
    // tests use 1 for adding, 2 for deleting, 3 for editing, 4 for setting rights and 5 for
    // stores. A session that has loaded its rights needs another actAs to see a new row.
    static void grant(int User, int Module, int Item)
    {
        sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (%1, %2, %3)")
                .arg(User)
                .arg(Module)
                .arg(Item));
    }

    // Gives the rows as "module,item" pairs in a fixed order, so one string comparison finds a
    // missing row as well as a surplus one: "181,-1 181,2" is module 181 with its item 2. Without
    // rows string_agg yields NULL, which the tests expect as an empty string.
    static QString rightsOf(int User)
    {
        return value(
            QStringLiteral("SELECT string_agg(ID || ',' || ITEM_ID, ' ' ORDER BY ID, ITEM_ID) AS V FROM RIGHTSITM "
                           "WHERE USERID=%1")
                .arg(User));
    }

    // Logs on to the same shared server under another number, so that the server applies that
    // user's rights. The session values and loaded rights stay as they were until actAs is called.
    // User 1 logs on with an empty password.
    static void reconnect(int User, const QString &Password)
    {
        DisconnectServer();
        ConnectServer(QStringLiteral("127.0.0.1"), test::SharedTestServer().port(), 10, 1, User, Password);
    }

    std::unique_ptr<TSET_PersonFrm> openList()
    {
        auto w = std::make_unique<TSET_PersonFrm>(TSET_PersonFrmClass::Instance());
        // The unique_ptr owns the window; if Qt deleted it on close as well, it would be destroyed
        // twice.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->LoadStaffList();
        return w;
    }

    // Walks the window's own dataset, so the current row is lost and the cursor ends up past the
    // last record. Check the current row before calling this, and use Locate again before a button
    // that acts on the current person.
    static QStringList shownIds(TSET_PersonFrm &W)
    {
        QStringList ids;
        ClientDataSet &list = W.List();
        for (list.First(); !list.Eof(); list.Next())
            ids << list.FieldByName(u"USERID").AsString();
        return ids;
    }
};

} // namespace

TEST_F(Staff, TheListShowsTheBranchItsOwnStaffAndFiltersAsTyped)
{
    // The session is in company 0 here, and the head office sees the staff of all companies, user
    // 3 of the branch included.
    auto w = openList();
    EXPECT_EQ(shownIds(*w).join(u','), QStringLiteral("1,2,3,4"));
    w->findChild<QComboBox *>(QStringLiteral("QOV_ComboBox1"))->setCurrentIndex(1); // 在职
    EXPECT_EQ(shownIds(*w).join(u','), QStringLiteral("1,2,3"));
    // Back to the unfiltered choice, or user 4, who has left, would be absent from the count of 4
    // further down.
    w->findChild<QComboBox *>(QStringLiteral("QOV_ComboBox1"))->setCurrentIndex(0);

    auto *order = w->findChild<QComboBox *>(QStringLiteral("OrderCombo"));
    order->setCurrentIndex(order->findData(QStringLiteral("NBR")));
    auto *search = w->findChild<QLineEdit *>(QStringLiteral("SearchEd"));
    search->setText(QStringLiteral("王"));
    EXPECT_EQ(shownIds(*w).join(u','), QStringLiteral("2,3"));
    // Blanks alone count as no search, so all four users return.
    search->setText(QStringLiteral("  "));
    EXPECT_EQ(shownIds(*w).size(), 4);

    // The company is taken from the session when the list loads, hence the second LoadStaffList.
    // Company 1 has user 3 and nobody else.
    UpdateSession([](SessionValues &s) { s.PUB_CORPNO = 1; });
    w->LoadStaffList();
    EXPECT_EQ(shownIds(*w).join(u','), QStringLiteral("3"));
}

TEST_F(Staff, TheCardAddsAPersonWithTheNextNumberAndChecksItsFields)
{
    // A null number keeps the one that the card proposed, so that the empty name is the sole
    // reason for that refusal.
    struct Case {
        const char *what;
        const char *name;
        const char *number;
        const char *refusal;
    };
    const Case cases[] = {
        {"no name", "", nullptr, "人员姓名不能为空！"},
        {"number taken", "赵六", "2", "您增加的人员编号已经存在"},
        {"number not numeric", "赵六", "-", "人员帐号非法"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_prompts->clear();
        TPersonCardFrm card(TPersonCardFrm::AddMode, 2);
        ASSERT_TRUE(card.Prepare());
        card.findChild<QLineEdit *>(QStringLiteral("NBR"))->setText(QString::fromUtf8(c.name));
        if (c.number)
            card.findChild<QLineEdit *>(QStringLiteral("USERID"))->setText(QString::fromUtf8(c.number));
        card.SaveClicked();
        EXPECT_EQ(m_prompts->lastText(Kind::Error), QString::fromUtf8(c.refusal));
        // Rejected is also the result a QDialog starts with, so this shows that the refused save
        // did not accept the card.
        EXPECT_EQ(card.result(), QDialog::Rejected);
    }
    // Still the four seeded users: none of the refused cases left a row behind.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM USERS")), QStringLiteral("4"));

    // Through the list's "增加": the card proposes 5, the login company and
    // its first department.
    auto w = openList();
    // Has to be set before the click on ADDBUT below, because that click does not come back until
    // the card has closed. By then the row can be read from the database.
    whenShown(QStringLiteral("TPersonCardFrm"), [](QWidget *card) {
        EXPECT_EQ(card->findChild<QLineEdit *>(QStringLiteral("USERID"))->text(), QStringLiteral("5"));
        EXPECT_EQ(card->findChild<QComboBox *>(QStringLiteral("DEPTID"))->currentText(), QStringLiteral("总经办"));
        // The dates are empty until entered.
        for (const char *date : {"BIRTHDATE", "JOBDATE", "FIREDDATE"})
            EXPECT_EQ(card->findChild<QDateEdit *>(QString::fromLatin1(date))->text().trimmed(), QString()) << date;
        // One date of the three is entered, so the query below can tell a stored date from those
        // left empty, which must arrive as NULL and not as some default day.
        card->findChild<QDateEdit *>(QStringLiteral("JOBDATE"))->setDate(QDate(2026, 12, 1));
        card->findChild<QLineEdit *>(QStringLiteral("NBR"))->setText(QStringLiteral("赵六"));
        card->findChild<QComboBox *>(QStringLiteral("SEXS"))->setCurrentIndex(1);
        card->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    });
    w->findChild<QToolButton *>(QStringLiteral("ADDBUT"))->click();
    // Reads as 赵六, 女, 总经办, company 0, 否 and ZL, the pinyin initials of the name, which nothing
    // here typed in. In SQL a NULL in any of these columns would make the whole text NULL, so the
    // match also proves that each one was filled.
    EXPECT_EQ(
        value(QStringLiteral("SELECT NBR || SEXS || DEPTID || CORPNO || ISFIRED || JC AS V FROM USERS WHERE USERID=5")),
        QStringLiteral("赵六女总经办0否ZL"));
    EXPECT_EQ(value(QStringLiteral("SELECT COALESCE(BIRTHDATE::text, '-') || ',' || JOBDATE::date || ',' || "
                                   "COALESCE(FIREDDATE::text, '-') AS V FROM USERS WHERE USERID=5")),
              QStringLiteral("-,2026-12-01,-"));
    // The saved person is the current row of the list and of its grid.
    EXPECT_EQ(w->List().FieldByName(u"USERID").AsInteger(), 5);
    // RecNo counts from 1 and the grid's rows from 0. Both checks of the current row stand before
    // shownIds, which moves the cursor.
    EXPECT_EQ(w->findChild<QTableView *>()->currentIndex().row(), w->List().RecNo() - 1);
    EXPECT_TRUE(shownIds(*w).contains(QStringLiteral("5")));
}

TEST_F(Staff, AnAddWhoseNumberIsTakenMeanwhileTakesTheNextOne)
{
    // Another client's insert of 5 is played by a trigger refusing it as the
    // key would.
    sql(QStringLiteral(
        "CREATE OR REPLACE FUNCTION test_take_five() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
        "IF NEW.USERID = 5 THEN RAISE unique_violation USING MESSAGE = 'taken'; END IF; RETURN NEW; END$$"));
    // A BEFORE trigger sees the row ahead of the insert: 5 fails with the same error class as a
    // duplicate key, while 6 passes through RETURN NEW.
    sql(QStringLiteral(
        "CREATE TRIGGER test_take_five BEFORE INSERT ON USERS FOR EACH ROW EXECUTE FUNCTION test_take_five()"));
    TPersonCardFrm card(TPersonCardFrm::AddMode, 1);
    // The highest number is 4, so the card proposes 5 here and learns that it is taken only when
    // it saves.
    ASSERT_TRUE(card.Prepare());
    card.findChild<QLineEdit *>(QStringLiteral("NBR"))->setText(QStringLiteral("赵六"));
    card.SaveClicked();
    // Dropped ahead of the checks, since the trigger lives in the database and would go on
    // refusing number 5 in later tests.
    sql(QStringLiteral("DROP TRIGGER test_take_five ON USERS"));
    EXPECT_EQ(card.result(), QDialog::Accepted) << qPrintable(m_prompts->askedTexts().join(u'|'));
    // The card must report the number that was stored, 6, and not the 5 it proposed, as callers go
    // on to use UserId for the new person.
    EXPECT_EQ(card.UserId(), 6);
    EXPECT_EQ(value(QStringLiteral("SELECT NBR AS V FROM USERS WHERE USERID=6")), QStringLiteral("赵六"));
}

TEST_F(Staff, TheCardKeepsTheDepartmentAndNeedsItsRights)
{
    // A second department, given to user 2, makes the check meaningful: a card that fell back to
    // the first entry would save 总经办.
    sql(QStringLiteral("INSERT INTO DEPT (CORPNO, DESCRIPTION) VALUES (0, '财务部')"));
    sql(QStringLiteral("UPDATE USERS SET DEPTID='财务部' WHERE USERID=2"));
    {
        TPersonCardFrm card(TPersonCardFrm::EditMode, 2);
        ASSERT_TRUE(card.Prepare());
        EXPECT_FALSE(card.findChild<QLineEdit *>(QStringLiteral("USERID"))->isEnabled());
        // The leaving date can be entered only while ISFIRED is ticked; the next lines tick it and
        // see the field open.
        EXPECT_FALSE(card.findChild<QWidget *>(QStringLiteral("FIREDDATE"))->isEnabled());
        card.findChild<QCheckBox *>(QStringLiteral("ISFIRED"))->setChecked(true);
        EXPECT_TRUE(card.findChild<QWidget *>(QStringLiteral("FIREDDATE"))->isEnabled());
        card.findChild<QLineEdit *>(QStringLiteral("NBR"))->setText(QStringLiteral("王五一"));
        card.SaveClicked();
        EXPECT_EQ(card.result(), QDialog::Accepted);
    }
    EXPECT_EQ(value(QStringLiteral("SELECT NBR || DEPTID || ISFIRED AS V FROM USERS WHERE USERID=2")),
              QStringLiteral("王五一财务部是"));

    // A head-office user moves a person to a branch: its departments come up.
    {
        TPersonCardFrm card(TPersonCardFrm::AddMode, 2);
        ASSERT_TRUE(card.Prepare());
        // Picks the company by the number kept in the node's user data, here 1, and confirms.
        // ChooseCompany opens this dialog, so the callback is set before it is called.
        whenShown(QStringLiteral("TFRM_XZFL"), [](QWidget *d) {
            auto *tree = d->findChild<QTreeWidget *>(QStringLiteral("TreeView1"));
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                if ((*it)->data(0, Qt::UserRole).toInt() == 1)
                    tree->setCurrentItem(*it);
            d->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
        });
        card.ChooseCompany();
        EXPECT_EQ(card.findChild<QLineEdit *>(QStringLiteral("CorpNo"))->text(), QStringLiteral("北京分公司"));
        EXPECT_EQ(card.findChild<QComboBox *>(QStringLiteral("DEPTID"))->currentText(), QStringLiteral("销售部"));
        // Someone of a branch may not place a person elsewhere: after SetAdd has set the card up
        // again, the company button is disabled and the company is the session's own.
        UpdateSession([](SessionValues &s) { s.PUB_CORPNO = 1; });
        card.SetAdd();
        EXPECT_FALSE(card.findChild<QToolButton *>(QStringLiteral("btnSelect"))->isEnabled());
        EXPECT_EQ(card.findChild<QLineEdit *>(QStringLiteral("CorpNo"))->text(), QStringLiteral("北京分公司"));
    }

    // User 2 has no rights yet, so Prepare itself refuses. The call also returns the session from
    // company 1 to company 0.
    actAs(2);
    TPersonCardFrm card(TPersonCardFrm::EditMode, 3);
    EXPECT_FALSE(card.Prepare());
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，您没有编辑人员的权限"));
    grant(2, 181, 3);
    // The rights are read at this call, so the row granted just above has no effect without it.
    actAs(2);
    TPersonCardFrm allowed(TPersonCardFrm::EditMode, 3);
    EXPECT_TRUE(allowed.Prepare());
    // Item 3 permits editing and not adding. The refused switch leaves the card in Browse and not
    // in a half-begun add.
    EXPECT_FALSE(allowed.SetAdd());
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，您没有增加人员的权限"));
    EXPECT_EQ(allowed.CardMode(), TPersonCardFrm::Browse);
}

TEST_F(Staff, DeletesAreRefusedForTheProtectedAndTakeStoresAndRightsAlong)
{
    // This record names user 3 in ZDR, which is enough to count him as referenced and to block his
    // deletion.
    sql(QStringLiteral("INSERT INTO BSCARGO (CORPNO, DJLX, DJBH, ZDR) VALUES (0, 96, 'X1', 3)"));
    grant(2, 181, 1);
    sql(QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (2, 1, 0)"));
    auto w = openList();
    struct Case {
        int user;
        const char *refusal;
    };
    const Case cases[] = {{1, "系统管理员不能删除"}, {3, "人员已经引用"}};
    for (const Case &c : cases) {
        w->List().Locate(QStringLiteral("USERID"), Variant(c.user));
        m_prompts->clear();
        w->findChild<QToolButton *>(QStringLiteral("DELETEBUT"))->click();
        EXPECT_EQ(m_prompts->lastText(Kind::Error), QString::fromUtf8(c.refusal)) << c.user;
    }
    // Only the session's user number changes, which is what the check against deleting oneself
    // compares. It is put back to 1 below so that the deletes that follow run as the
    // administrator.
    UpdateSession([](SessionValues &s) { s.PUB_UserId = 4; });
    w->List().Locate(QStringLiteral("USERID"), Variant(4));
    w->findChild<QToolButton *>(QStringLiteral("DELETEBUT"))->click();
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("当前操作人员不能删除"));
    UpdateSession([](SessionValues &s) { s.PUB_UserId = 1; });

    // A failure on the way leaves the stores and rights where they were.
    sql(QStringLiteral("CREATE OR REPLACE FUNCTION test_refuse_delete() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$BEGIN RAISE EXCEPTION 'refused'; END$$"));
    // The trigger lets the delete of the person fail while his stores and rights are to go with
    // him. Unless all of it is one transaction, the rights or the store row would be gone although
    // user 2 is still there.
    sql(QStringLiteral(
        "CREATE TRIGGER test_refuse BEFORE DELETE ON USERS FOR EACH ROW EXECUTE FUNCTION test_refuse_delete()"));
    w->List().Locate(QStringLiteral("USERID"), Variant(2));
    m_prompts->answer(PromptAnswer::Yes);
    w->findChild<QToolButton *>(QStringLiteral("DELETEBUT"))->click();
    sql(QStringLiteral("DROP TRIGGER test_refuse ON USERS"));
    EXPECT_EQ(rightsOf(2), QStringLiteral("181,1"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM USER_STORE")), QStringLiteral("1"));
    EXPECT_TRUE(shownIds(*w).contains(QStringLiteral("2")));

    // shownIds has just run to the end of the list, so user 2 must be made current again before
    // the button is clicked.
    w->List().Locate(QStringLiteral("USERID"), Variant(2));
    m_prompts->answer(PromptAnswer::Yes);
    w->findChild<QToolButton *>(QStringLiteral("DELETEBUT"))->click();
    EXPECT_EQ(m_prompts->asked().back().text, QStringLiteral("是否删除\"王五\"?"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM USERS WHERE USERID=2")), QStringLiteral("0"));
    EXPECT_EQ(rightsOf(2), QString());
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM USER_STORE")), QStringLiteral("0"));
}

TEST_F(Staff, TheStorePickerReplacesTheUsersStoresOfHisCompany)
{
    // Two stores belong to company 0, that of user 2, and one to company 1. The picker must
    // therefore offer two entries.
    sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO, UP_NO) VALUES "
                       "(0, 1, '一号库', 1, -1), (0, 2, '二号库', 1, -1), (1, 3, '分库', 1, -1)"));
    // The row for store 3 of company 1 is there to survive: saving replaces the stores of the
    // user's own company and must leave those of others alone.
    sql(QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (2, 1, 0), (2, 3, 1)"));
    auto w = openList();
    w->List().Locate(QStringLiteral("USERID"), Variant(2));
    // Tick the second store alone, then nothing at all.
    for (const bool any : {true, false}) {
        whenShown(QStringLiteral("TFRM_SELECTCZRIGHT"), [any](QWidget *d) {
            auto *list = d->findChild<QListWidget *>(QStringLiteral("CheckListBox1"));
            ASSERT_EQ(list->count(), 2);
            list->item(0)->setCheckState(Qt::Unchecked);
            list->item(1)->setCheckState(any ? Qt::Checked : Qt::Unchecked);
            d->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
        });
        w->SetStores();
        // Traced: ticking the second store replaces 1/0 by 2/0, and ticking nothing removes that
        // too. 3/1 stays both times.
        EXPECT_EQ(value(QStringLiteral("SELECT string_agg(STORENO || '/' || CORPNO, ' ' ORDER BY CORPNO) AS V FROM "
                                       "USER_STORE WHERE USER_ID=2")),
                  any ? QStringLiteral("2/0 3/1") : QStringLiteral("3/1"));
    }
    // Item 6 of module -1 is 使用所有库房. Whoever may use all stores has none to pick, so SetStores
    // throws for him. The right is that of the chosen user, not of the administrator who is logged
    // on.
    grant(2, -1, 6);
    EXPECT_THROW(w->SetStores(), Exception);
}

TEST_F(Staff, TheRightsTreeWritesTheTickedRowsAndTheInheritChoice)
{
    TFRM_SETGROUP editor(2);
    editor.Prepare();
    // Matches the text and the number together, because item numbers start again in each module
    // and so do not identify a node. Gives nullptr when nothing matches, hence the ASSERT below
    // before the nodes are used.
    auto nodeIn = [](QTreeWidget *Tree, const QString &Text, int Data) -> QTreeWidgetItem * {
        for (QTreeWidgetItemIterator it(Tree); *it; ++it)
            if ((*it)->text(0) == Text && (*it)->data(0, Qt::UserRole).toInt() == Data)
                return *it;
        return nullptr;
    };
    auto node = [&](const QString &Text, int Data) { return nodeIn(editor.Tree(), Text, Data); };
    // Both staff windows share their path node.
    QTreeWidgetItem *staff = node(QStringLiteral("人员档案管理"), 181);
    QTreeWidgetItem *corp = node(QStringLiteral("公司、部门管理"), 90);
    ASSERT_TRUE(staff && corp && node(QStringLiteral("使用所有库房"), 6));
    EXPECT_EQ(staff->parent(), corp->parent());
    EXPECT_EQ(staff->parent()->text(0), QStringLiteral("人事机构"));

    // The states are 1 for clear, 2 for ticked and 3 for partly ticked. Ticking one item raises
    // its module to 3, since the other items remain clear.
    TFmDBHead1::CascadeNodeCheck(node(QStringLiteral("删除人员"), 2));
    EXPECT_EQ(TFmDBHead1::GetNodeCheckState(staff), 3);
    TFmDBHead1::CascadeNodeCheck(corp); // the module alone
    TFmDBHead1::CascadeNodeCheck(node(QStringLiteral("查询成本"), 1));
    editor.Save();
    // Traced: 删除人员 gives 181,2 together with its module's row 181,-1; 公司、部门管理 ticked alone gives
    // 90,-1; 查询成本 gives -1,1 together with -1,-1. A partly ticked module is thus stored with its
    // own row, which is what opens its window.
    EXPECT_EQ(rightsOf(2), QStringLiteral("-1,-1 -1,1 90,-1 181,-1 181,2"));
    EXPECT_EQ(value(QStringLiteral("SELECT RIGHTNO AS V FROM USERS WHERE USERID=2")), QStringLiteral("-1"));

    // A click on a group's box ticks all it holds, a second clears it.
    editor.show();
    QTreeWidgetItem *group = staff->parent();
    // The click goes to real coordinates, so the editor has to be visible and the node scrolled
    // into view; otherwise the centre of its box could lie outside the viewport.
    const auto clickBox = [&](QTreeWidgetItem *Node) {
        editor.Tree()->scrollToItem(Node);
        QTest::mouseClick(editor.Tree()->viewport(), Qt::LeftButton, {},
                          TFmDBHead1::NodeCheckRect(editor.Tree(), Node).center());
    };
    // Clears what the earlier steps ticked, so that the first click starts from state 1.
    TFmDBHead1::SetSubtreeCheckState(group, 1);
    clickBox(group);
    EXPECT_EQ(TFmDBHead1::GetNodeCheckState(group), 2);
    EXPECT_EQ(TFmDBHead1::GetNodeCheckState(corp), 2);
    EXPECT_EQ(TFmDBHead1::GetNodeCheckState(node(QStringLiteral("删除人员"), 2)), 2);
    clickBox(group);
    EXPECT_EQ(TFmDBHead1::GetNodeCheckState(group), 1);
    EXPECT_EQ(TFmDBHead1::GetNodeCheckState(staff), 1);
    // A module's box still gives the module alone first.
    clickBox(corp);
    EXPECT_EQ(TFmDBHead1::GetNodeCheckState(corp), 3);
    editor.hide();

    // The inherit list: neither the user himself nor the administrator.
    TFRM_SETGROUP other(3);
    other.Prepare();
    QComboBox *inherit = other.InheritList();
    // findData gives -1 for a value that is not in the list, which is how the next lines prove
    // that a user is not offered.
    EXPECT_EQ(inherit->itemText(0), QStringLiteral("无"));
    EXPECT_EQ(inherit->findData(3), -1);
    EXPECT_EQ(inherit->findData(1), -1);
    EXPECT_EQ(inherit->findData(4), -1); // has left
    // Inheriting shows the other's rights in a locked tree and stores RIGHTNO.
    inherit->setCurrentIndex(inherit->findData(2));
    EXPECT_FALSE(other.Tree()->isEnabled());
    // These are the rights that the first editor saved for user 2: the module in part and its
    // delete item in full.
    EXPECT_EQ(TFmDBHead1::GetNodeCheckState(nodeIn(other.Tree(), QStringLiteral("人员档案管理"), 181)), 3);
    EXPECT_EQ(TFmDBHead1::GetNodeCheckState(nodeIn(other.Tree(), QStringLiteral("删除人员"), 2)), 2);
    // Put in after Prepare, so that there is a row of his own for Save to remove. Someone who
    // inherits keeps no rights himself, and RIGHTNO then names user 2.
    grant(3, 181, 1);
    other.Save();
    EXPECT_EQ(rightsOf(3), QString());
    EXPECT_EQ(value(QStringLiteral("SELECT RIGHTNO AS V FROM USERS WHERE USERID=3")), QStringLiteral("2"));

    // No chains: nobody inherits from 3, who inherits himself.
    addUser(5, "孙七", 0, "否");
    // User 3 now inherits from 2, so 5 taking his rights from 3 would need two steps to resolve.
    // Save must throw, and reaching the line after it counts as a failure.
    TFRM_SETGROUP chained(5);
    chained.Prepare();
    chained.InheritList()->setCurrentIndex(chained.InheritList()->findData(3));
    try {
        chained.Save();
        ADD_FAILURE() << "a chain was stored";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("请选择有具体权限的操作员才可以继承"));
    }
}

TEST_F(Staff, ARightsSaveThatFailsKeepsTheOldRights)
{
    // The old rights need to be there before the editor loads, and the trigger comes after, so
    // that the save alone runs into it.
    grant(2, 181, -1);
    grant(2, 181, 4);
    TFRM_SETGROUP editor(2);
    editor.Prepare();
    sql(QStringLiteral("CREATE OR REPLACE FUNCTION test_refuse_insert() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$BEGIN RAISE EXCEPTION 'refused'; END$$"));
    sql(QStringLiteral(
        "CREATE TRIGGER test_refuse BEFORE INSERT ON RIGHTSITM FOR EACH ROW EXECUTE FUNCTION test_refuse_insert()"));
    // Saving replaces the old rows by new ones. With each insert refused, the old rows can be
    // there afterwards only if their removal is rolled back along with it; otherwise rightsOf
    // would be empty.
    EXPECT_THROW(editor.Save(), Exception);
    sql(QStringLiteral("DROP TRIGGER test_refuse ON RIGHTSITM"));
    EXPECT_EQ(rightsOf(2), QStringLiteral("181,-1 181,4"));
}

TEST_F(Staff, ANewUserWithRightsFromTheTreeSeesOnlyWhatWasTicked)
{
    TPersonCardFrm card(TPersonCardFrm::AddMode, 1);
    ASSERT_TRUE(card.Prepare());
    card.findChild<QLineEdit *>(QStringLiteral("NBR"))->setText(QStringLiteral("周八"));
    card.SaveClicked();
    ASSERT_EQ(card.result(), QDialog::Accepted);
    const int user = card.UserId();

    TFRM_SETGROUP editor(user);
    editor.Prepare();
    // One item of the staff window: its module is then partly ticked.
    for (QTreeWidgetItemIterator it(editor.Tree()); *it; ++it)
        if ((*it)->text(0) == QStringLiteral("编辑人员") && (*it)->parent()->data(0, Qt::UserRole).toInt() == 181)
            TFmDBHead1::CascadeNodeCheck(*it);
    editor.Save();
    // The new user gets his password while the administrator is still connected; the logon below
    // uses it.
    CHANGE_PASSWORD(user, QString(), QStringLiteral("zhou8"));

    // Logged on as him from a second connection, with the rights the login loads.
    reconnect(user, QStringLiteral("zhou8"));
    actAs(user);
    // Module 181 opens although just one of its items was ticked, because its own row was saved
    // too. Modules 90 and 290 have no row and stay closed.
    EXPECT_TRUE(MenuItemAllowed(181, true));
    EXPECT_FALSE(MenuItemAllowed(90, true));
    EXPECT_FALSE(MenuItemAllowed(290, true));
    // Opening the window directly must fail as well, so the right is not enforced by the menu
    // alone.
    EXPECT_THROW(TFRM_SETCORPClass::Instance().Execute({}), Exception) << "the companies opened";
    EXPECT_TRUE(GET_HASQX(181, 3));
    EXPECT_FALSE(GET_HASQX(181, 2));
    CloseUserRights();
    // Returns the shared connection to the administrator, whose rights the next test's setup
    // deletes rely on.
    reconnect(1, QString());
}

TEST_F(Staff, ASupervisorAuthorisesWithHisPasswordAndHisOwnRight)
{
    for (const int u : {2, 4})
        CHANGE_PASSWORD(u, QString(), QStringLiteral("pass%1").arg(u));
    addUser(5, "孙七", 0, "否");
    CHANGE_PASSWORD(5, QString(), QStringLiteral("pass5"));
    addUser(6, "吴九", 0, "否"); // no password
    // Item 4 of module 96 is what the dialog asks for below. User 4 holds it too but has left, and
    // user 5 has it merely by inheriting from 2.
    grant(2, 96, 4);
    grant(4, 96, 4); // has left
    sql(QStringLiteral("UPDATE USERS SET RIGHTNO=2 WHERE USERID=5")); // inherits only
    const QString wrong = QStringLiteral("对不起，您输入的帐号或密码不正确");
    const QString noRight = QStringLiteral("您输入的这个帐号也没有此权限");
    struct Case {
        const char *user;
        const char *password;
        QString refusal; // empty: authorised
    };
    // An unknown number, a wrong password and an account without a password all get the same text,
    // the administrator with an empty one included. The other refusal appears once the password is
    // right but the right is missing, and "." fails as a number before either.
    const Case cases[] = {
        {"2", "pass2", {}},      {"2", "wrong", wrong},
        {"99", "pass2", wrong},  {"6", "", wrong},
        {"1", "", wrong},        {"5", "pass5", noRight},
        {"4", "pass4", noRight}, {".", "x", QStringLiteral("对不起，您输入的帐号不正确")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        m_prompts->clear();
        whenShown(QStringLiteral("TFRM_USER_REG"), [&c](QWidget *w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("审核授权"));
            w->findChild<QLineEdit *>(QStringLiteral("edUserId"))->setText(QString::fromUtf8(c.user));
            w->findChild<QLineEdit *>(QStringLiteral("edPassword"))->setText(QString::fromUtf8(c.password));
            w->findChild<QPushButton *>(QStringLiteral("btOk"))->click();
            // A refused attempt leaves the dialog open. Without Cancel, AuthorizeUser would not
            // return and the test would hang.
            if (w->isVisible())
                w->findChild<QPushButton *>(QStringLiteral("btCancel"))->click();
        });
        int by = 0;
        EXPECT_EQ(AuthorizeUser(QStringLiteral("审核授权"), 96, 4, by), c.refusal.isEmpty());
        EXPECT_EQ(m_prompts->lastText(Kind::Error), c.refusal);
        // The number of the authorising user is handed back on success alone; after a refusal the
        // 0 set above must be untouched.
        EXPECT_EQ(by, c.refusal.isEmpty() ? 2 : 0);
    }
    // The session is still the administrator's.
    EXPECT_EQ(CurrentTransport().userId(), 1);
}

TEST_F(Staff, GuessingAnAuthorisingPasswordIsSlowedDownAsAtTheLogon)
{
    // The logon's free failures pass at once; the next try waits.
    for (int i = 0; i < 5; ++i)
        EXPECT_THROW(CHECK_PASSWORD(77, QStringLiteral("guess%1").arg(i)), QOV_SERVEREngineError);
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(CHECK_PASSWORD(77, QStringLiteral("guess")), QOV_SERVEREngineError);
    // Only the sixth attempt is timed. The bound is a lower one, so a slow machine cannot make it
    // fail.
    EXPECT_GE(timer.elapsed(), 900);
}

TEST_F(Staff, WhoMaySetStaffRightsEditsAnothersRightsAndNobodyElseCan)
{
    // The module's row opens the staff window for user 3, and item 4 lets him set the rights of
    // others.
    grant(3, 181, -1);
    grant(3, 181, 4);
    CHANGE_PASSWORD(3, QString(), QStringLiteral("wang3"));
    CHANGE_PASSWORD(2, QString(), QStringLiteral("wang5"));

    // User 3, logged on as himself with the head office (a branch sets its
    // own staff's rights only), ticks one right of user 2 in the editor
    // that the staff list's "权限" opens.
    sql(QStringLiteral("UPDATE USERS SET CORPNO=0 WHERE USERID=3"));
    reconnect(3, QStringLiteral("wang3"));
    actAs(3);
    {
        // The block ends the window's life before the rights are closed and the connection changes
        // to another user.
        auto w = openList();
        ASSERT_TRUE(w->List().Locate(QStringLiteral("USERID"), Variant(2)));
        whenShown(QStringLiteral("TFRM_SETGROUP"), [](QWidget *editor) {
            auto *tree = editor->findChild<QTreeWidget *>(QStringLiteral("TreeView1"));
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                if ((*it)->text(0) == QStringLiteral("删除人员") && (*it)->data(0, Qt::UserRole).toInt() == 2)
                    TFmDBHead1::CascadeNodeCheck(*it);
            editor->findChild<QPushButton *>(QStringLiteral("btOk"))->click();
        });
        w->findChild<QToolButton *>(QStringLiteral("ToolButton6"))->click();
        EXPECT_EQ(m_prompts->lastText(Kind::Error), QString());
    }
    // User 2 had no rights before, so both rows come from this one tick: the item and its module.
    EXPECT_EQ(rightsOf(2), QStringLiteral("181,-1 181,2"));
    CloseUserRights();

    // User 2 holds no "设置权限": the server refuses his save, whatever his
    // client lets through, and the rights stay as they were.
    grant(4, 90, -1);
    reconnect(2, QStringLiteral("wang5"));
    actAs(2);
    TFRM_SETGROUP editor(4);
    editor.Prepare();
    try {
        editor.Save();
        ADD_FAILURE() << "the rights were saved";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("对不起，您没有修改操作员权限的权限"));
    }
    CloseUserRights();
    // Read back by the administrator: user 2 reads his own rights only.
    reconnect(1, QString());
    EXPECT_EQ(rightsOf(4), QStringLiteral("90,-1"));
}

// Logged on as himself, a clerk holding one item of the staff window (and
// the window) does what that item's button or card does, and the server
// lets it through: adding, editing, deleting with the stores and rights
// that go along, granting stores.
TEST_F(Staff, EachItemOfTheStaffWindowAloneDoesItsOwnWrite)
{
    // User 3 belongs to company 1, whose one store is number 3. That makes the first entry of the
    // picker the store which the query below looks for.
    sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO, UP_NO) VALUES "
                       "(0, 1, '一号库', 1, -1), (1, 3, '分库', 1, -1)"));
    CHANGE_PASSWORD(2, QString(), QStringLiteral("wang5"));
    struct Case {
        const char *what;
        int item;
        // Each act runs as user 2 with the staff window open; those that work through the card
        // ignore the window passed in.
        std::function<void(TSET_PersonFrm &)> act;
        const char *check; // a query whose V is "1" once done
    };
    const Case cases[] = {
        {"a person added in the card", 1,
         [](TSET_PersonFrm &) {
             TPersonCardFrm card(TPersonCardFrm::AddMode, 2);
             ASSERT_TRUE(card.Prepare());
             card.findChild<QLineEdit *>(QStringLiteral("NBR"))->setText(QStringLiteral("赵六"));
             card.SaveClicked();
             EXPECT_EQ(card.result(), QDialog::Accepted);
         },
         "SELECT COUNT(*) AS V FROM USERS WHERE NBR='赵六'"},
        {"a person edited in the card", 3,
         [](TSET_PersonFrm &) {
             TPersonCardFrm card(TPersonCardFrm::EditMode, 3);
             ASSERT_TRUE(card.Prepare());
             card.findChild<QLineEdit *>(QStringLiteral("NBR"))->setText(QStringLiteral("王小三"));
             card.SaveClicked();
             EXPECT_EQ(card.result(), QDialog::Accepted);
         },
         "SELECT COUNT(*) AS V FROM USERS WHERE USERID=3 AND NBR='王小三'"},
        {"a store granted", 5,
         [](TSET_PersonFrm &W) {
             ASSERT_TRUE(W.List().Locate(QStringLiteral("USERID"), Variant(3)));
             whenShown(QStringLiteral("TFRM_SELECTCZRIGHT"), [](QWidget *d) {
                 d->findChild<QListWidget *>(QStringLiteral("CheckListBox1"))->item(0)->setCheckState(Qt::Checked);
                 d->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click();
             });
             W.SetStores();
         },
         "SELECT COUNT(*) AS V FROM USER_STORE WHERE USER_ID=3 AND STORENO=3"},
        {"a person deleted with his stores and rights", 2,
         [this](TSET_PersonFrm &W) {
             ASSERT_TRUE(W.List().Locate(QStringLiteral("USERID"), Variant(4)));
             m_prompts->answer(PromptAnswer::Yes);
             W.findChild<QToolButton *>(QStringLiteral("DELETEBUT"))->click();
         },
         "SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM USERS WHERE USERID=4) AND NOT EXISTS (SELECT 1 FROM RIGHTSITM "
         "WHERE USERID=4) AND NOT EXISTS (SELECT 1 FROM USER_STORE WHERE USER_ID=4) THEN 1 ELSE 0 END AS V"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the previous round's item, so that a write can succeed by the item under test
        // and no other. User 4 gets a right and a store anew, for the delete to take along.
        sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID IN (2, 4)"));
        grant(2, 181, -1);
        grant(2, 181, c.item);
        grant(4, 90, -1);
        sql(QStringLiteral("DELETE FROM USER_STORE WHERE USER_ID=4"));
        sql(QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES (4, 1, 0)"));
        reconnect(2, QStringLiteral("wang5"));
        actAs(2);
        m_prompts->clear();
        // An exception is turned into a failure here, so that the lines below still run and the
        // next round starts from the administrator's connection.
        try {
            auto w = openList();
            c.act(*w);
        } catch (const Exception &e) {
            ADD_FAILURE() << qPrintable(e.message());
        }
        EXPECT_EQ(m_prompts->lastText(Kind::Error), QString());
        CloseUserRights();
        reconnect(1, QString());
        // Read after the return to user 1, because the clerk sees no rights but his own and a
        // query run as him could report rows of user 4 as gone.
        EXPECT_EQ(value(QString::fromUtf8(c.check)), QStringLiteral("1"));
    }
}

TEST_F(Staff, TheStaffAndDepartmentListsPrintWithTheirFormats)
{
    // Removes formats already stored for the two numbers, so that exactly the two inserted below
    // can be offered. The print numbers equal the module numbers, 181 for the staff and 90 for the
    // departments.
    sql(QStringLiteral("DELETE FROM QUENDIX_PRINT WHERE PRINT_ID IN (181, 90)"));
    sql(QStringLiteral("INSERT INTO QUENDIX_PRINT (PRINT_ID, PRINT_NAME) VALUES (181, '人员格式'), (90, '部门格式')"));
    auto staff = openList();
    EXPECT_EQ(printFormatsOffered([&] { staff->findChild<QToolButton *>(QStringLiteral("PrintBUT"))->click(); }),
              QStringList{QStringLiteral("人员格式")});
    auto companies = std::make_unique<TFRM_SETCORP>(TFRM_SETCORPClass::Instance());
    companies->setAttribute(Qt::WA_DeleteOnClose, false);
    companies->LoadTree();
    companies->show();
    EXPECT_EQ(printFormatsOffered([&] { companies->findChild<QToolButton *>(QStringLiteral("btPrint"))->click(); }),
              QStringList{QStringLiteral("部门格式")});
    // SetUp does not empty this table, so the two formats would otherwise remain for later tests.
    sql(QStringLiteral("DELETE FROM QUENDIX_PRINT WHERE PRINT_ID IN (181, 90)"));
}
