/*
 * Drives the customer and supplier windows, the follow-up window and two code-list windows through
 * their named widgets, as a user would, and checks the outcome in the grid, in the recorded
 * prompts and by SQL. The fixture empties the tables it needs, opens a window on rows a test has
 * inserted and finds widgets by object name. A dialog step or a prompt answer has to be set up
 * before the click that needs it. Tests that log on as someone else go back to user 1 at the end,
 * because connection and session outlive a single test.
 */
#include "client/core/ClientTransport.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/CodeListWindows.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/PartnerModules.h"
#include "client/masterdata/PartnerWindow.h"
#include "client/masterdata/tests/MasterDataFixture.h"
#include "client/masterdata/TFRM_GZJL.h"
#include "client/masterdata/TFRM_QCKHWL.h"
#include "client/masterdata/TreeEditor.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "server/tests/PlainLibpq.h"
#include "server/tests/TestServer.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace quendix;
using quendix::test::MasterDataTest;

namespace {

// Types Text over what the edit holds, as a user would (any script).
void type(QLineEdit *Edit, const QString &Text)
{
    // The selection makes insert() replace the old text instead of adding to it. Unlike setText(),
    // insert() goes through the edit's validator, and unlike key clicks it also takes Chinese
    // text.
    Edit->selectAll();
    Edit->insert(Text);
}

// Fixture for one partner window at a time. It adds to the base the rows that must be gone before
// a test, the window under test, and the user who is logged on, so that TearDown can undo a change
// of user.
class Partners : public MasterDataTest
{
protected:
    void SetUp() override
    {
        // The base has to run first: the statements below need the connection it sets up.
        MasterDataTest::SetUp();
        // The test server is shared by the whole program, so rows left by an earlier test would
        // show up in the lists and counts checked here.
        for (const char *table : {"CUST", "KESH", "CRM_GZJL", "ORDERS", "BSCARGO", "SFK_ORDER"})
            sql(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
        // Category -1 stays: the category test selects its tree node to add a new one.
        sql(QStringLiteral("DELETE FROM CUSTCAT WHERE CATNO<>-1"));
        sql(QStringLiteral("DELETE FROM USERS WHERE USERID<>1"));
        // User 2 is the second staff member whom follow-up records and partner rows refer to. A
        // code without a user row would have no entry in the staff list.
        sql(QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO, ISFIRED) VALUES (2, '李四', 0, '否')"));
    }

    // Opens the window for customers or suppliers in place of the one before. The new window is
    // built while the old one still exists, which goes when the pointer is assigned. Insert the
    // rows first, so that the list has them when it opens.
    void open(bool Customers)
    {
        // The two Instance() calls answer different classes, so one side is cast to the common
        // base to give the conditional a single type.
        const TCustomQovFormClass &c =
            Customers ? static_cast<const TCustomQovFormClass &>(TfrmCUSTClass::Instance()) : TsuFormSClass::Instance();
        m_window = std::make_unique<PartnerWindow>(c, Customers);
        m_window->Open();
        m_window->show();
    }
    // Finds a widget or action by its object name. A function that returns a value can't use
    // ASSERT, so a miss is reported by name and null is returned. The default type is enough for
    // questions such as isEnabled().
    template<typename T = QWidget> T *child(const char *Name) const
    {
        T *w = m_window->findChild<T *>(QString::fromLatin1(Name));
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }
    void click(const char *Button) { child<QToolButton>(Button)->click(); }
    // The partner numbers the list shows, sorted, joined by ",".
    QString listed() const
    {
        // Column 0 holds the partner number. Sorting makes the result independent of the grid's
        // order, but it compares text, so "10" would come before "2"; expectations here use
        // one-digit numbers. A grid without a model gives "", the same as an empty list.
        QStringList out;
        const QAbstractItemModel *m = m_window->Panel()->Grid()->model();
        for (int r = 0; m && r < m->rowCount(); ++r)
            out.append(m->index(r, 0).data().toString());
        out.sort();
        return out.join(u',');
    }
    // Makes the partner the current record, on which the window's edit, delete and stop commands
    // then act. A failed ASSERT leaves only this helper, and the test itself runs on.
    void select(int CustNo)
    {
        ClientDataSet &ds = m_window->Panel()->DataSet();
        ASSERT_TRUE(ds.Locate(QStringLiteral("CUSTNO"), Variant(CustNo)));
    }
    // The text of the last error prompt. Tests call m_prompts->clear() before an action when an
    // earlier error could be mistaken for its result.
    QString error() const { return m_prompts->lastText(ScriptedPromptService::Kind::Error); }
    // Logs on as User with the rights he holds; the test ends as user 1.
    void logOn(int User, const QString &Password)
    {
        // The order matters: the old connection is dropped, the new one is made as User, then the
        // session takes his id both as user and as holder of rights, and his rights are loaded
        // last. Close a window that still works on the old connection beforehand.
        DisconnectServer();
        ConnectServer(QStringLiteral("127.0.0.1"), test::SharedTestServer().port(), 10, 1, User, Password);
        UpdateSession([User](SessionValues &s) {
            s.PUB_UserId = User;
            s.PUB_RightsUserId = User;
        });
        // User 1 works with no loaded rights, so going back to him closes the set of the user
        // before instead of loading another.
        if (User == 1)
            CloseUserRights();
        else
            LoadUserRights(User);
        // Recorded last, for TearDown, which logs on again only when this is not 1.
        m_user = User;
    }
    void TearDown() override
    {
        // The window goes first because logOn() would cut the connection under it. User 1 is
        // restored before the base cleans up, so its work runs under the same user as its SetUp.
        m_window.reset();
        if (m_user != 1)
            logOn(1, QString());
        MasterDataTest::TearDown();
    }

    // Null until open(); a test resets it itself when it has to change the user halfway.
    std::unique_ptr<PartnerWindow> m_window;
    // The user logOn() last set; the base fixture starts as 1.
    int m_user = 1;
};

} // namespace

// Runs each of the 14 search kinds against three customers whose values differ enough for the
// expected numbers to show which column was searched. Customer 3 has neither contact data nor
// follow-ups, so it shows how empty values are treated.
TEST_F(Partners, CustomerSearchKindsFindTheirRows)
{
    sql(QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, ZJM, P_S, ADDRESS, ZIP, CONTACT, FAX, PHONE) VALUES "
                       "(0, 1, '红星服装', 'HXFZ', 1, '北京路1号', '100001', '张三', '010-1111', '010-2222'),"
                       "(0, 2, '蓝天商贸', 'LTSM', 2, '上海路8号', '200002', '李四', '021-5555', '021-3333'),"
                       "(0, 3, '白云', 'BY', 1, NULL, NULL, NULL, NULL, NULL),"
                       // Another company's customer matches every search but is never listed.
                       "(1, 4, '红星服装', 'HXFZ', 1, '上海路8号', '100001', '张三', '010-1111', '021-3333')"));
    // Customer 1 has two follow-ups, customer 2 one and customer 3 none, which the count searches
    // rely on. Customer 1's dates lie on both sides of February with none in it, so a February
    // range must find customer 2 alone.
    sql(QStringLiteral("INSERT INTO CRM_GZJL (CORPNO, CUSTNO, ITEMNO, ORDERDATE, ZDR, DFRY, JCLX, GZNR) VALUES "
                       "(0, 1, 1, '2026-01-05 10:00', 1, '王经理', 0, '谈订单'),"
                       "(0, 1, 2, '2026-03-10 10:00', 1, '王经理', 2, '送样品'),"
                       "(0, 2, 1, '2026-02-01 09:00', 2, '李', 3, '回访'),"
                       "(1, 4, 1, '2026-02-01 09:00', 2, '李', 3, '回访')"));
    open(true);
    EXPECT_EQ(listed(), QStringLiteral("1,2,3"));

    // One search: the kind is the index in OrderCombo and decides which of the other members are
    // used. -1 and "" fill the members a kind does not read.
    struct Case {
        int kind;
        const char *text; // search text, or the code chosen in the list
        int low, high; // follow-up count bounds
        const char *from; // follow-up date range
        const char *to;
        const char *expected;
    };
    // Kind 0 looks in both the name and ZJM, ignoring case: "hx" finds HXFZ and "蓝天" finds a name.
    // For kind 7, bounds 2 to 5 find customer 1 with his two records, while a low bound of -1 also
    // lets in customer 3 with none. For kind 10, code 2 finds customer 1 by JCLX, and -1 sets no
    // limit, so customer 3 is listed as well.
    const Case cases[] = {
        {0, "%", -1, -1, "", "", "1,2,3"},
        {0, "hx", -1, -1, "", "", "1"},
        {0, "蓝天", -1, -1, "", "", "2"},
        {1, "2", -1, -1, "", "", "2"},
        {2, "上海", -1, -1, "", "", "2"},
        {3, "100001", -1, -1, "", "", "1"},
        {4, "张", -1, -1, "", "", "1"},
        {5, "5555", -1, -1, "", "", "2"},
        {6, "2222", -1, -1, "", "", "1"},
        {7, "", 2, 5, "", "", "1"},
        {7, "", -1, 5, "", "", "1,2,3"},
        {8, "", -1, -1, "2026-01-01 00:00:00", "2026-01-31 00:00:00", "1"},
        {9, "", -1, -1, "2026-02-01 00:00:00", "2026-02-28 00:00:00", "2"},
        {10, "2", -1, -1, "", "", "1"},
        {10, "-1", -1, -1, "", "", "1,2,3"},
        {11, "2", -1, -1, "", "", "2"},
        {12, "王", -1, -1, "", "", "1"},
        {13, "回访", -1, -1, "", "", "2"},
    };
    auto *order = child<QComboBox>("OrderCombo");
    // The cases address the kinds by index, so an entry added or taken out must fail here first,
    // before it shifts the meaning of the rest.
    EXPECT_EQ(order->count(), 14);
    for (const Case &c : cases) {
        // The kind comes before the value: the choice list must be visible once its kind is
        // chosen, which the first branch checks.
        order->setCurrentIndex(c.kind);
        const QString text = QString::fromUtf8(c.text);
        if (c.kind == 10 || c.kind == 11) {
            auto *choice = child<QComboBox>("QOV_ComboBox1");
            EXPECT_TRUE(choice->isVisible()) << c.kind;
            // The entry is picked by its stored code, not its position. A code that is not in the
            // list gives -1, which would clear the choice; the next check catches that.
            choice->setCurrentIndex(choice->findData(text.toInt()));
            EXPECT_GE(choice->currentIndex(), 0) << c.kind;
        } else if (c.kind == 7) {
            child<QSpinBox>("SpinEdit1")->setValue(c.low);
            child<QSpinBox>("SpinEdit2")->setValue(c.high);
        } else if (c.kind == 8 || c.kind == 9) {
            child<QDateTimeEdit>("DateTimePicker1")
                ->setDateTime(
                    QDateTime::fromString(QString::fromLatin1(c.from), QStringLiteral("yyyy-MM-dd hh:mm:ss")));
            child<QDateTimeEdit>("DateTimePicker2")
                ->setDateTime(QDateTime::fromString(QString::fromLatin1(c.to), QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        } else {
            child<QLineEdit>("SearchEd")->setText(text);
        }
        click("btQuery");
        EXPECT_EQ(listed(), QString::fromLatin1(c.expected)) << c.kind << " " << c.text;
    }
}

// Supplier 2 has no P_S. Searching kind 1 with an empty text therefore finds supplier 1 alone,
// since an empty text still asks for some value, whereas "%" under kind 0 lists both. The supplier
// of company 1 stays out in each case.
TEST_F(Partners, SuppliersListEveryRowWithAValueForAnEmptyText)
{
    sql(QStringLiteral("INSERT INTO KESH (CORPNO, CUSTNO, COMPANY, ZJM, P_S) VALUES "
                       "(0, 1, '织布厂', 'ZBC', 2), (0, 2, '纽扣厂', 'NKC', NULL), (1, 3, '织布厂', 'ZBC', 2)"));
    open(false);
    struct Case {
        int kind;
        const char *text;
        const char *expected;
    };
    const Case cases[] = {{0, "%", "1,2"}, {0, "nk", "2"}, {1, "", "1"}, {1, "2", "1"}};
    for (const Case &c : cases) {
        child<QComboBox>("OrderCombo")->setCurrentIndex(c.kind);
        child<QLineEdit>("SearchEd")->setText(QString::fromUtf8(c.text));
        click("btQuery");
        EXPECT_EQ(listed(), QString::fromLatin1(c.expected)) << c.kind << " " << c.text;
    }
}

// While a new supplier is typed the list stays in sight and enabled; a
// click on one of its rows leaves the new row being typed.
TEST_F(Partners, TheListStaysInSightWhileANewSupplierIsTyped)
{
    sql(QStringLiteral("INSERT INTO KESH (CORPNO, CUSTNO, COMPANY, ZJM, P_S) VALUES "
                       "(0, 1, '织布厂', 'ZBC', 1), (0, 2, '纽扣厂', 'NKC', 1)"));
    open(false);
    click("btAdd");
    // Without an open new row the later checks would say nothing, so the test stops here.
    ASSERT_TRUE(m_window->Panel()->IsEditing());
    QTableView *grid = m_window->Panel()->Grid();
    EXPECT_TRUE(grid->isEnabled());
    EXPECT_EQ(listed(), QStringLiteral("1,2"));
    // visualRect() answers in viewport coordinates, so the click has to go to the viewport and not
    // to the grid itself.
    const QRect first = grid->visualRect(grid->model()->index(0, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_TRUE(m_window->Panel()->IsEditing());
    auto *number = child<QLineEdit>("CUSTNO");
    // Emptied first, so the number is 3 whether or not the window has proposed one.
    number->clear();
    QTest::keyClicks(number, QStringLiteral("3"));
    type(child<QLineEdit>("COMPANY"), QStringLiteral("拉链厂"));
    click("btSave");
    ASSERT_FALSE(m_window->Panel()->IsEditing()) << qPrintable(error());
    // Suppliers 1 and 2 keep their names, which shows that the typed text went into the new row
    // and not into the row clicked on.
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(CUSTNO || ':' || COMPANY, ',' ORDER BY CUSTNO) AS V FROM KESH")),
              QStringLiteral("1:织布厂,2:纽扣厂,3:拉链厂"));
}

// With 45 rows the list opens with a page of 20, SpeedButton2 brings it to 40, and N4 fetches the
// rest. 45 is no multiple of 20, so the last fetch also covers a page that is not full.
TEST_F(Partners, TheListIsFetchedPageByPageOrWhole)
{
    for (int i = 1; i <= 45; ++i)
        sql(QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, P_S) VALUES (0, %1, 'C%1', 1)").arg(i));
    open(true);
    EXPECT_EQ(m_window->Panel()->DataSet().RecordCount(), 20);
    click("SpeedButton2");
    EXPECT_EQ(m_window->Panel()->DataSet().RecordCount(), 40);
    child<QAction>("N4")->trigger();
    EXPECT_EQ(m_window->Panel()->DataSet().RecordCount(), 45);
}

TEST_F(Partners, ACustomerIsStoppedAndRestarted)
{
    sql(QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, P_S) VALUES (0, 1, 'A', 1), (0, 2, 'B', 1)"));
    open(true);
    select(2);
    auto *action = child<QAction>("N5");
    // The action is expected to sit directly in its menu; the menu is needed below to announce its
    // opening.
    auto *menu = qobject_cast<QMenu *>(action->parent());
    ASSERT_NE(menu, nullptr);
    const char *captions[] = {"停用", "启用"};
    for (int expected : {1, 0}) {
        // The caption is checked as the menu would show it on opening, so the signal is sent by
        // hand instead of popping the menu up.
        Q_EMIT menu->aboutToShow();
        // The caption names what the click will do: before STATE becomes 1 it is captions[0],
        // "停用", and before it goes back to 0 it is captions[1], "启用".
        EXPECT_EQ(action->text(), QString::fromUtf8(captions[1 - expected]));
        action->trigger();
        EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM CUST WHERE CUSTNO=2")), QString::number(expected));
        // Customer 1 must stay at 0 both times, so the change reached the selected row alone.
        EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM CUST WHERE CUSTNO=1")), QStringLiteral("0"));
    }
}

// For each document type, a partner with number 5 and one document naming number 5 are created,
// then editing and deleting are tried. Customers and suppliers have separate numbers, so the
// document's type decides whose number 5 it means.
TEST_F(Partners, APartnerDocumentsNameIsNeitherDeletedNorRenumbered)
{
    struct Case {
        bool customers;
        const char *table;
        int type; // -1: a follow-up record
        bool inUse;
    };
    // The same table can count for one side and not the other: ORDERS of type 89 holds supplier 5
    // but leaves customer 5 free, and BSCARGO of type 98 does the reverse.
    const Case cases[] = {
        {true, "ORDERS", 92, true},
        {true, "BSCARGO", 98, true},
        {true, "BSCARGO", 99, true},
        {true, "SFK_ORDER", 107, true},
        {true, "CRM_GZJL", -1, true},
        // A purchase order names suppliers, not customers.
        {true, "ORDERS", 89, false},
        {false, "ORDERS", 89, true},
        {false, "BSCARGO", 97, true},
        {false, "BSCARGO", 98, false},
    };
    for (const Case &c : cases) {
        const QString table = c.customers ? QStringLiteral("CUST") : QStringLiteral("KESH");
        // The cases share one test, so the rows of the case before are removed; a leftover
        // document would make the next partner look used.
        sql(QStringLiteral("DELETE FROM ") + table);
        for (const char *t : {"ORDERS", "BSCARGO", "SFK_ORDER", "CRM_GZJL"})
            sql(QStringLiteral("DELETE FROM ") + QString::fromLatin1(t));
        sql(QStringLiteral("INSERT INTO %1 (CORPNO, CUSTNO, COMPANY, P_S) VALUES (0, 5, 'P', 1)").arg(table));
        if (c.type < 0)
            sql(QStringLiteral("INSERT INTO CRM_GZJL (CORPNO, CUSTNO, ITEMNO, ZDR) VALUES (0, 5, 1, 1)"));
        else
            sql(QStringLiteral("INSERT INTO %1 (CORPNO, DJLX, DJBH, CUSTNO) VALUES (0, %2, 'D1', 5)")
                    .arg(QString::fromLatin1(c.table))
                    .arg(c.type));
        open(c.customers);
        // Names the case in a failure, for example "ORDERS92 customer".
        const std::string where =
            std::string(c.table) + std::to_string(c.type) + (c.customers ? " customer" : " supplier");

        click("btEdit");
        EXPECT_EQ(child("CUSTNO")->isEnabled(), !c.inUse) << where;
        // The edit has to end before the delete is tried, which works on the saved row.
        click("btCancel");

        m_prompts->clear();
        // The confirmation is expected only for a partner not in use. A used one is refused
        // outright, so no answer is queued that a later question could pick up.
        if (!c.inUse)
            m_prompts->answer(PromptAnswer::Yes);
        click("btDelete");
        const QString refusal = c.customers ? QStringLiteral("对不起，这个客户已经发生业务不能删除")
                                            : QStringLiteral("这个供应商已经使用，不能删除");
        EXPECT_EQ(error(), c.inUse ? refusal : QString()) << where;
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM ") + table), QString::fromLatin1(c.inUse ? "1" : "0"))
            << where;
    }
}

// Goes through the refusals on saving, then a save that succeeds, then automatic numbering. The
// steps build on each other: the automatic number depends on the customer the last case has saved.
TEST_F(Partners, ACustomerIsCheckedAndNumberedWhenSaved)
{
    sql(QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, P_S) VALUES (0, 1, 'A', 1), (1, 7, 'B', 1)"));
    open(true);
    // Adds a customer through the window and answers the refusal, or an empty text when he was
    // saved. Whatever happens, the window is out of editing afterwards, so the next call can start
    // with btAdd.
    const auto addCustomer = [&](const QString &Number, const QString &Name) {
        m_prompts->clear();
        click("btAdd");
        auto *number = child<QLineEdit>("CUSTNO");
        // With automatic numbers the box is disabled and Number is not used.
        if (number->isEnabled()) {
            number->clear();
            // Real key presses, so that the box can turn down single characters.
            QTest::keyClicks(number, Number);
        }
        type(child<QLineEdit>("COMPANY"), Name);
        click("btSave");
        const QString refusal = error();
        // A refused save leaves the row open; without the cancel the next case would go on with
        // the same row.
        if (m_window->Panel()->IsEditing())
            click("btCancel");
        return refusal;
    };
    struct Case {
        const char *number;
        const char *name;
        const char *refusal;
    };
    const char *const badNumber = "单位编号不正确！单位编号只能是整数（如 1001），不能含字母、空格或小数点。";
    // Three cases are refused for a blank name, a number too large for 32 bits, and number 1,
    // which company 0 already has. In the last, "C.9x" leaves just 9 in the box, so customer 9 is
    // saved, the row read back below.
    const Case cases[] = {
        {"9", "  ", "单位名称不能为空"},
        {"99999999999", "新客户", badNumber},
        {"1", "新客户", "单位编号重复!"},
        // Letters and points never reach the box.
        {"C.9x", "新客户", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(addCustomer(QString::fromLatin1(c.number), QString::fromUtf8(c.name)), QString::fromUtf8(c.refusal))
            << c.number;
    // The new customer gets ZJM from his name, 新客户 giving XKH, and defaults for the fields that
    // were not typed. A null in any of them would make the whole joined text null and fail the
    // comparison.
    EXPECT_EQ(value(QStringLiteral("SELECT COMPANY || ',' || ZJM || ',' || TAXRATE || ',' || ISREGULAR || ',' || SLL "
                                   "|| ',' || CATNO AS V FROM CUST WHERE CORPNO=0 AND CUSTNO=9")),
              QStringLiteral("新客户,XKH,无,未认证,-1,-1"));

    // Automatic numbers go on from the largest of every company.
    UpdateSession([](SessionValues &s) { s.PUB_Switches[1] = u'1'; });
    // The window was opened before the switch changed, so it has to read the switch when a row is
    // added.
    click("btAdd");
    EXPECT_FALSE(child("CUSTNO")->isEnabled());
    EXPECT_EQ(child<QLineEdit>("CUSTNO")->text(), QStringLiteral("自动编号"));
    click("btCancel");
    EXPECT_EQ(addCustomer(QString(), QStringLiteral("自动")), QString());
    // The numbers in use are 1 and 9 in company 0 and 7 in company 1, so the next is 10.
    EXPECT_EQ(value(QStringLiteral("SELECT CUSTNO AS V FROM CUST WHERE COMPANY='自动'")), QStringLiteral("10"));
}

// The terms are typed by keys: a minus never reaches the days or the
// discount, and a discount is a percent of at most 100.
TEST_F(Partners, ACustomersDaysAndDiscountRefuseWhatIsNoDaysOrPercent)
{
    open(true);
    click("btAdd");
    auto *number = child<QLineEdit>("CUSTNO");
    number->clear();
    QTest::keyClicks(number, QStringLiteral("5"));
    type(child<QLineEdit>("COMPANY"), QStringLiteral("新客户"));
    // The minus is dropped and the 5 stays, so the box holds 5 and not -5.
    QTest::keyClicks(child<QLineEdit>("BILLBACKDAYS"), QStringLiteral("-5"));
    EXPECT_EQ(child<QLineEdit>("BILLBACKDAYS")->text(), QStringLiteral("5"));
    auto *discount = child<QLineEdit>("DISCOUNT");
    // Again the minus does not count; what remains is far above 100, so the save is refused
    // because of the upper limit.
    QTest::keyClicks(discount, QStringLiteral("-99999999999999"));
    click("btSave");
    EXPECT_EQ(error(), QStringLiteral("折扣必须在0到100之间"));
    ASSERT_TRUE(m_window->Panel()->IsEditing());
    // The refusal must come before anything is written, and the row stays open so that the
    // discount can be corrected and saved below.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CUST")), QStringLiteral("0"));
    discount->clear();
    QTest::keyClicks(discount, QStringLiteral("95"));
    click("btSave");
    ASSERT_FALSE(m_window->Panel()->IsEditing()) << qPrintable(error());
    // The cast to float8 drops trailing zeros of the stored decimal, so the text reads 95.
    EXPECT_EQ(value(QStringLiteral("SELECT BILLBACKDAYS || '/' || DISCOUNT::float8 AS V FROM CUST WHERE CUSTNO=5")),
              QStringLiteral("5/95"));
}

TEST_F(Partners, OpeningBalancesAreEnteredWithTheCalculatorAndLeaveTheCurrentBalance)
{
    sql(QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, P_S, QCYSKYE, QCYKFPYE, YSYE) VALUES "
                       "(0, 1, 'A', 1, 10, 20, 500)"));
    open(true);
    // The step is set up before the click because the dialog is worked and closed during that
    // click; the checks after it read the finished result.
    whenShown(QStringLiteral("TFRM_QCKHWL"), [](QWidget *dialog) {
        auto *first = dialog->findChild<MoneyCalcEdit *>(QStringLiteral("QOV_Edit1"));
        auto *second = dialog->findChild<MoneyCalcEdit *>(QStringLiteral("QOV_Edit2"));
        EXPECT_EQ(first->Value(), Decimal::fromInt(10));
        EXPECT_EQ(second->Value(), Decimal::fromInt(20));
        // Set up inside the first step and before F2, which opens the calculator. The keys are
        // worked off from left to right: 120 + 30 = 150, times 2 = 300. With multiplication first
        // it would be 180.
        whenShown(QStringLiteral("CalculatorPopup"), [](QWidget *calculator) {
            // 10 is shown; typing starts a new figure.
            for (const char *key : {"calc1", "calc2", "calc0", "calcPlus", "calc3", "calc0", "calcTimes", "calc2",
                                    "calcEquals", "calcOk"})
                calculator->findChild<QPushButton *>(QString::fromLatin1(key))->click();
        });
        QTest::keyClick(first->Edit(), Qt::Key_F2);
        // Posting moves the current balance meanwhile.
        sql(QStringLiteral("UPDATE CUST SET YSYE=600 WHERE CUSTNO=1"));
        type(second->Edit(), QStringLiteral("88.5"));
        dialog->findChild<QPushButton *>(QStringLiteral("btOk"))->click();
    });
    click("QOV_Button2");
    // The balance reads 600, the value set while the dialog was open, not the 500 from before: the
    // dialog writes the two opening figures and leaves YSYE alone.
    EXPECT_EQ(value(QStringLiteral("SELECT QCYSKYE || ',' || QCYKFPYE || ',' || YSYE AS V FROM CUST")),
              QStringLiteral("300.0000,88.5000,600.0000"));

    // Esc writes nothing.
    sql(QStringLiteral("UPDATE CUST SET QCYSKYE=1"));
    whenShown(QStringLiteral("TFRM_QCKHWL"), [](QWidget *dialog) {
        auto *first = dialog->findChild<MoneyCalcEdit *>(QStringLiteral("QOV_Edit1"));
        first->Edit()->setText(QStringLiteral("5"));
        QTest::keyClick(first->Edit(), Qt::Key_Escape);
    });
    click("QOV_Button2");
    EXPECT_EQ(value(QStringLiteral("SELECT QCYSKYE AS V FROM CUST")), QStringLiteral("1"));
}

// A receipt paying 4 of the opening is posted by another session while the
// dialog is open: the figure the dialog writes stays as entered and the
// receipt's 4 still count against it.
TEST_F(Partners, TheOpeningDialogKeepsWhatAPostingMeanwhileSettled)
{
    sql(QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, P_S, QCYSKYE, YSYE) VALUES (0, 1, 'A', 1, 10, 0)"));
    sql(QStringLiteral("INSERT INTO SFK_ORDER (CORPNO, DJLX, DJBH, STATE, CUSTNO, SUBTOTAL, YFK, QCJE)"
                       " VALUES (0, 107, 'S1', 0, 1, 0, 0, 4)"));
    // Stays as it is if the step does not run, so the check below can tell that from a posting
    // that failed.
    QString posting = QStringLiteral("not run");
    open(true);
    whenShown(QStringLiteral("TFRM_QCKHWL"), [&](QWidget *dialog) {
        try {
            // A connection of its own, straight to the test server's database, stands for the
            // other session; the client's connection is busy with the open dialog.
            const auto other = DbConnection::CreateDbConnection(DbTypePrivate(),
                                                                test::SharedTestServer().server().context().dbSettings);
            other->Open();
            posting = other->Query(QStringLiteral("SELECT user_execdj(0, 'S1', 107, 1, 1)")).text(0, 0);
        } catch (const std::exception &e) {
            // The step runs inside Qt's event handling, which an exception must not pass through.
            // Its text is kept instead and shows up in the comparison with "0".
            posting = QString::fromUtf8(e.what());
        }
        type(dialog->findChild<MoneyCalcEdit *>(QStringLiteral("QOV_Edit1"))->Edit(), QStringLiteral("30"));
        dialog->findChild<QPushButton *>(QStringLiteral("btOk"))->click();
    });
    click("QOV_Button2");
    EXPECT_EQ(posting, QStringLiteral("0"));
    // The opening was 10 and the receipt settled 4 of it. Writing 30 replaces the 10 but not the
    // settled part, so 30 - 4 = 26 is still open.
    EXPECT_EQ(value(QStringLiteral("SELECT QCYSKYE || ',' || USER_OPENING_OPEN(false, 0, 1) AS V FROM CUST")),
              QStringLiteral("30.0000,26.0000"));
}

TEST_F(Partners, ACategoryAnotherCompanysPartnerUsesIsNotDeleted)
{
    open(true);
    TreeEditor *tree = m_window->Tree();
    // The new category is added with node -1 as the current one; its name comes from the text
    // queued for the prompt.
    tree->Tree()->setCurrentItem(tree->FindNode(-1));
    m_prompts->answerText(QStringLiteral("批发客户"));
    m_window->findChild<QPushButton *>(QStringLiteral("btAddNode"))->click();
    // When no row was added the text is empty and toInt() gives 0, which the next check rejects.
    const int category = value(QStringLiteral("SELECT CATNO AS V FROM CUSTCAT WHERE DESCRIPTION='批发客户'")).toInt();
    EXPECT_GT(category, 0);
    EXPECT_EQ(value(QStringLiteral("SELECT CUST_TYPE AS V FROM CUSTCAT WHERE CATNO=%1").arg(category)),
              QStringLiteral("2"));
    // The category list in the customer form must offer the new number at once, without reopening
    // the window.
    EXPECT_GE(child<TQOV_ComboBox>("CATNO")->findText(QString::number(category)), 0);
    // The category's one user belongs to company 1, so this window cannot show him, yet he must
    // block the deletion.
    sql(QStringLiteral("INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, P_S, CATNO) VALUES (1, 1, 'B', 1, %1)")
            .arg(category));

    // The list of this company under that category is empty.
    tree->Tree()->setCurrentItem(tree->FindNode(category));
    EXPECT_TRUE(listed().isEmpty());
    m_prompts->clear();
    m_window->findChild<QPushButton *>(QStringLiteral("btDeleteNode"))->click();
    EXPECT_EQ(error(), QStringLiteral("这个分类下有明细存在，不能删除"));

    // With that customer gone the same click leads to the question instead of the refusal, so an
    // answer is queued first.
    sql(QStringLiteral("DELETE FROM CUST"));
    m_prompts->answer(PromptAnswer::Yes);
    m_window->findChild<QPushButton *>(QStringLiteral("btDeleteNode"))->click();
    EXPECT_EQ(m_prompts->askedTexts().last(), QStringLiteral("是否删除分类吗?"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CUSTCAT WHERE CATNO=%1").arg(category)),
              QStringLiteral("0"));
}

// The window is opened for company 0 and customer 5. The records are followed from the first,
// which has nobody to propose, through a gap in the numbers to one with an unknown staff member.
TEST_F(Partners, FollowUpRecordsAreNumberedAndNeedAStaffMember)
{
    TFRM_GZJL window(0, 5);
    window.Load();
    window.show();
    MasterDataListPanel *panel = window.Panel();
    const auto button = [&](const char *Name) { window.findChild<QToolButton *>(QString::fromLatin1(Name))->click(); };
    // Adds a record for Other and answers the name the window had proposed in DFRY, read before it
    // is typed over.
    const auto addRecord = [&](const QString &Other) {
        button("btAdd");
        auto *other = window.findChild<QLineEdit *>(QStringLiteral("DFRY"));
        const QString proposed = other->text();
        type(other, Other);
        button("btSave");
        return proposed;
    };
    EXPECT_EQ(addRecord(QStringLiteral("王")), QString());
    // The next one proposes the shown record's people.
    auto *staff = window.findChild<QComboBox *>(QStringLiteral("ZDR"));
    staff->setCurrentIndex(staff->findData(2));
    // Gives record 1 staff member 2, so that the next record can be seen to take over both people:
    // 王 as the proposed name and 2 as ZDR.
    button("btEdit");
    staff->setCurrentIndex(staff->findData(2));
    button("btSave");
    EXPECT_EQ(addRecord(QStringLiteral("赵")), QStringLiteral("王"));
    EXPECT_EQ(value(QStringLiteral("SELECT ZDR AS V FROM CRM_GZJL WHERE ITEMNO=2")), QStringLiteral("2"));
    // With record 1 gone one record is left, numbered 2. The next gets 3, so the number follows
    // the largest and not the count, which would give 2 again.
    sql(QStringLiteral("DELETE FROM CRM_GZJL WHERE ITEMNO=1"));
    addRecord(QStringLiteral("钱"));
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(ITEMNO || DFRY, ',' ORDER BY ITEMNO) AS V FROM CRM_GZJL")),
              QStringLiteral("2赵,3钱"));

    // A record whose staff member has left names no one in the list.
    sql(QStringLiteral("INSERT INTO CRM_GZJL (CORPNO, CUSTNO, ITEMNO, ZDR, DFRY, JCLX) VALUES (0, 5, 9, 99, '孙', 0)"));
    // The row was inserted by SQL behind the window, so the list has to be loaded again before it
    // can be found.
    window.Load();
    ASSERT_TRUE(panel->DataSet().Locate(QStringLiteral("ITEMNO"), Variant(9)));
    button("btEdit");
    m_prompts->clear();
    button("btSave");
    // User 99 does not exist, so the staff box has no choice for him. Saving the record unchanged
    // is refused and leaves it open.
    EXPECT_EQ(error(), QStringLiteral("我方人员不能为空"));
    EXPECT_TRUE(panel->IsEditing());
    button("btCancel");
}

// Without "管理所有客户" (or "是否管理所有供应商") a salesman's window holds
// his own partners and him as their salesman; the database allows him
// those and no others.
TEST_F(Partners, ASalesmanWithoutTheRightToManageEveryPartnerWorksWithHisOwn)
{
    // The window, its table and the module number under which its rights are stored.
    const struct {
        bool customers;
        const char *table;
        int module;
    } windows[] = {{true, "CUST", 178}, {false, "KESH", 68}};
    sql(QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO, ISFIRED) VALUES (62, '业务员', 0, '否')"));
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=62"));
    // The password must be set while user 1 is still logged on, since logOn(62) below uses it.
    CHANGE_PASSWORD(62, QString(), QStringLiteral("sales62"));
    for (const auto &w : windows) {
        SCOPED_TRACE(w.table);
        const QString table = QLatin1String(w.table);
        sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) SELECT 62, %1, i"
                           " FROM (VALUES (-1), (1), (2), (3), (8)) v(i)")
                .arg(w.module));
        // Inserted as user 1, who is logged on again at the start of each round. P_S makes partner
        // 1 his and leaves partner 2 with user 1.
        sql(QStringLiteral(
                "INSERT INTO %1 (CORPNO, CUSTNO, COMPANY, P_S) VALUES (0, 1, '他的', 62), (0, 2, '别人的', 1)")
                .arg(table));
        logOn(62, QStringLiteral("sales62"));
        open(w.customers);
        EXPECT_EQ(listed(), QStringLiteral("1"));

        click("btAdd");
        auto *number = child<QLineEdit>("CUSTNO");
        number->clear();
        QTest::keyClicks(number, QStringLiteral("3"));
        type(child<QLineEdit>("COMPANY"), QStringLiteral("新的"));
        click("btSave");
        EXPECT_EQ(error(), QString());
        // From here on each command works on a partner of his own: number 1 is edited and stopped,
        // and number 3, which he has just added, is deleted.
        select(1);
        click("btEdit");
        type(child<QLineEdit>("ADDRESS"), QStringLiteral("新地址"));
        click("btSave");
        EXPECT_EQ(error(), QString());
        child<QAction>("N5")->trigger();
        EXPECT_EQ(error(), QString());
        select(3);
        m_prompts->answer(PromptAnswer::Yes);
        click("btDelete");
        EXPECT_EQ(error(), QString());
        EXPECT_FALSE(m_window->Panel()->IsEditing());
        // The window must be closed before its connection goes. The result is then read as user 1,
        // who also sees the partner the salesman could not.
        m_window.reset();
        logOn(1, QString());
        // Partner 1 has the new address and STATE 1, partner 2 is untouched, and 3 is gone.
        // concat_ws leaves out a null, so partner 2's row ends after its STATE.
        EXPECT_EQ(value(QStringLiteral("SELECT string_agg(concat_ws(',', CUSTNO, COMPANY, P_S, STATE, ADDRESS), ';'"
                                       " ORDER BY CUSTNO) AS V FROM %1")
                            .arg(table)),
                  QStringLiteral("1,他的,62,1,新地址;2,别人的,1,0"));
    }
}

// A user of the customer window without "查看跟踪记录" opens no follow-up
// records, but the window's follow-up searches and its check that a
// customer is in use read them for him.
TEST_F(Partners, TheCustomerWindowReadsTheFollowUpsOfAUserWhoMayNotOpenThem)
{
    sql(QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO, ISFIRED) VALUES (63, '客户录入', 0, '否')"));
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=63"));
    // The rights are for the customer module alone; the refusal at the end depends on none being
    // given for follow-up records.
    sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (63, 178, -1), (63, 178, 3)"));
    sql(QStringLiteral(
        "INSERT INTO CUST (CORPNO, CUSTNO, COMPANY, P_S) VALUES (0, 1, '有跟踪', 63), (0, 2, '无跟踪', 63)"));
    sql(QStringLiteral("INSERT INTO CRM_GZJL (CORPNO, CUSTNO, ITEMNO, ORDERDATE, ZDR, DFRY, JCLX, GZNR) VALUES "
                       "(0, 1, 1, '2026-01-05 10:00', 1, '王经理', 0, '谈订单')"));
    CHANGE_PASSWORD(63, QString(), QStringLiteral("cust63"));
    logOn(63, QStringLiteral("cust63"));
    open(true);
    auto *order = child<QComboBox>("OrderCombo");
    // Kind 13 finds "订单" inside "谈订单", so customer 1 is listed although this user may not open the
    // record itself.
    order->setCurrentIndex(13);
    child<QLineEdit>("SearchEd")->setText(QStringLiteral("订单"));
    click("btQuery");
    EXPECT_EQ(listed(), QStringLiteral("1"));
    order->setCurrentIndex(7);
    // Bounds of 0 and 0 ask for customers without follow-ups, which is customer 2. If the records
    // were hidden from the search, customer 1 would be listed too.
    child<QSpinBox>("SpinEdit1")->setValue(0);
    child<QSpinBox>("SpinEdit2")->setValue(0);
    click("btQuery");
    EXPECT_EQ(listed(), QStringLiteral("2"));

    // The last search left just customer 2 in the list, so it is widened again before customer 1
    // can be selected.
    order->setCurrentIndex(0);
    child<QLineEdit>("SearchEd")->setText(QStringLiteral("%"));
    click("btQuery");
    select(1);
    m_prompts->clear();
    click("btDelete");
    EXPECT_EQ(error(), QStringLiteral("对不起，这个客户已经发生业务不能删除"));
    click("QOV_Button1");
    EXPECT_EQ(error(), QStringLiteral("对不起，您没有查看跟踪记录的权限"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM CUST")), QStringLiteral("2"));
}

// Checks in two code lists that a name cannot be used twice. For payment methods this holds within
// one kind, and for invoice kinds it also covers renaming.
TEST_F(Partners, MethodsAndInvoiceKindsKeepTheirNamesApart)
{
    sql(QStringLiteral("DELETE FROM METHOD WHERE METHOD>=99"));
    TwndSfkMethod methods(TwndSfkMethodClass::Instance());
    methods.Load();
    methods.show();
    const auto button = [](QWidget &w, const char *Name) {
        w.findChild<QToolButton *>(QString::fromLatin1(Name))->click();
    };
    // Adds an entry called Name and answers the refusal, or an empty text when it was saved. The
    // cancel closes a row that a refused save has left open.
    const auto add = [&](QWidget &w, const char *Field, const QString &Name) {
        m_prompts->clear();
        button(w, "btAdd");
        type(w.findChild<QLineEdit *>(QString::fromLatin1(Field)), Name);
        button(w, "btSave");
        const QString refusal = error();
        button(w, "btCancel");
        return refusal;
    };
    // Works out the number the window should give: one more than the largest, and 99 more again if
    // that is below 99. With 10 as the largest, 11 becomes 110. Numbers from 99 up were deleted
    // above, so the first branch normally applies.
    const int next = value(QStringLiteral("SELECT MAX(METHOD) AS V FROM METHOD")).toInt() + 1;
    EXPECT_EQ(add(methods, "METHODNAME", QStringLiteral("网银")), QString());
    EXPECT_EQ(value(QStringLiteral("SELECT METHOD || ',' || KD AS V FROM METHOD WHERE METHODNAME='网银'")),
              QStringLiteral("%1,3").arg(next < 99 ? next + 99 : next));
    EXPECT_EQ(add(methods, "METHODNAME", QStringLiteral("网银")), QStringLiteral("对不起,您输入的内容已经存在"));
    EXPECT_EQ(add(methods, "METHODNAME", QStringLiteral(" ")), QStringLiteral("收付款方式不能为空，请重新输入。"));
    button(methods, "btPayments");
    // The same name is accepted under the other kind, so two rows carry it afterwards.
    EXPECT_EQ(methods.Kind(), 2);
    EXPECT_EQ(add(methods, "METHODNAME", QStringLiteral("网银")), QString());
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM METHOD WHERE METHODNAME='网银'")), QStringLiteral("2"));

    sql(QStringLiteral("DELETE FROM FPML WHERE NAME NOT IN ('增值税')"));
    TFRM_SKFPDEF kinds(TFRM_SKFPDEFClass::Instance());
    kinds.Load();
    kinds.show();
    EXPECT_EQ(add(kinds, "NAME", QStringLiteral("普通发票")), QString());
    EXPECT_EQ(add(kinds, "NAME", QStringLiteral("增值税")), QStringLiteral("对不起,您输入的内容已经存在"));
    // Renaming to its own name is no duplicate; to another kind's it is.
    ClientDataSet &ds = kinds.Panel()->DataSet();
    // Both rounds start from the saved "普通发票": the first saves it under the same name, and the
    // second is refused and cancelled, so it is still there.
    for (const auto &[name, refusal] :
         {std::pair{"普通发票", ""}, std::pair{"增值税", "对不起,您输入的内容已经存在"}}) {
        ASSERT_TRUE(ds.Locate(QStringLiteral("NAME"), Variant(QStringLiteral("普通发票"))));
        m_prompts->clear();
        button(kinds, "btEdit");
        type(kinds.findChild<QLineEdit *>(QStringLiteral("NAME")), QString::fromUtf8(name));
        button(kinds, "btSave");
        EXPECT_EQ(error(), QString::fromUtf8(refusal)) << name;
        button(kinds, "btCancel");
    }
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM FPML")), QStringLiteral("2"));
}

// PRINT_ID here equals the module number of the window, 178 for customers and 68 for suppliers, so
// each window must offer its own format and not the other's.
TEST_F(Partners, PrintingOffersThePartnersFormatsAndCancellingAnEditIsLogged)
{
    sql(QStringLiteral("DELETE FROM QUENDIX_PRINT WHERE PRINT_ID IN (178, 68)"));
    sql(QStringLiteral(
        "INSERT INTO QUENDIX_PRINT (PRINT_ID, PRINT_NAME) VALUES (178, '客户格式'), (68, '供应商格式')"));
    for (const bool customers : {true, false}) {
        open(customers);
        EXPECT_EQ(printFormatsOffered([&] { click("btPrint"); }),
                  QStringList{customers ? QStringLiteral("客户格式") : QStringLiteral("供应商格式")});
    }
    // The fixture does not clear this table, so the formats are taken out here before other tests
    // can see them.
    sql(QStringLiteral("DELETE FROM QUENDIX_PRINT WHERE PRINT_ID IN (178, 68)"));

    sql(QStringLiteral("DELETE FROM QUENDIX_LOG"));
    // The session is shared by the whole program, so the switches are kept to be put back once the
    // logged cancel is done.
    const SessionValues saved = Session();
    UpdateSession([](SessionValues &s) {
        // Makes sure position 2 exists before it is set; positions added on the way are off.
        while (s.PUB_Switches.size() < 4)
            s.PUB_Switches += u'0';
        s.PUB_Switches[2] = u'1';
    });
    open(true);
    click("btAdd");
    click("btCancel");
    UpdateSession([&saved](SessionValues &s) { s.PUB_Switches = saved.PUB_Switches; });
    EXPECT_FALSE(m_window->Panel()->IsEditing());
    // The log was emptied above, so the single entry under module 178 comes from this cancel.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM QUENDIX_LOG WHERE CZMK=178 AND CZNR='取消'")),
              QStringLiteral("1"));
}
