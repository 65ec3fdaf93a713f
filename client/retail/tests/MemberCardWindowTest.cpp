// The card file and the card types, driven as a user would.
#include "client/core/SessionValues.h"
#include "client/masterdata/KeyedRowsEditor.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/queries/QueryModules.h"
#include "client/retail/CardReader.h"
#include "client/retail/MemberCardLedger.h"
#include "client/retail/MemberCardModules.h"
#include "client/retail/tests/MemberCardFixture.h"
#include "client/retail/TFRM_LSJZ.h"
#include "client/retail/TFRM_VIP.h"
#include "client/retail/TFRM_VIPClass.h"
#include "client/retail/TFRM_VIPTYPE.h"
#include "client/retail/VipTypeDiscounts.h"
#include "client/shell/ShellWindowModules.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include <functional>

using namespace quendix;
using namespace quendix::test;

namespace {

// Runs Call and hands back the message of the Exception it throws, or a null string when it
// returns normally. A comparison with a non-empty text therefore fails both when nothing is thrown
// and when the wording differs. Exceptions of other types pass through.
QString failure(const std::function<void()> &Call)
{
    try {
        Call();
    } catch (const Exception &e) {
        return e.message();
    }
    return QString();
}

// Searches the window's whole widget tree by object name and by class. A miss is recorded with the
// name, but EXPECT does not stop anything, so the null pointer goes back to the caller, and the
// logged name tells which widget was absent.
template<typename T> T *child(QWidget *Window, const char *Name)
{
    T *w = Window->findChild<T *>(QString::fromLatin1(Name));
    EXPECT_NE(w, nullptr) << Name;
    return w;
}

// Sends a real mouse press and release, which a disabled button would ignore, so the enabled state
// is asserted first. The ASSERT leaves just this helper: the calling test is marked failed but
// runs on.
void click(QWidget *Window, const char *Name)
{
    QAbstractButton *b = child<QAbstractButton>(Window, Name);
    ASSERT_TRUE(b->isEnabled()) << Name;
    QTest::mouseClick(b, Qt::LeftButton);
}

void type(QWidget *Window, const char *Name, const QString &Text)
{
    auto *e = child<QLineEdit>(Window, Name);
    e->setFocus();
    e->selectAll();
    // Key clicks type ASCII only; the user then leaves the box.
    e->insert(Text);
    // No Return is pressed here and the focus stays in the box, so the end of editing is signalled
    // by hand. Without it, code bound to leaving the box would not run.
    e->setModified(true);
    Q_EMIT e->editingFinished();
}

// Adds a fake card reader and at most one card window to the shared card fixture. The fake is
// steered through environment variables, which belong to the whole process, so TearDown has to
// undo what SetUp and the tests set.
class MemberCardWindowTest : public MemberCardTest
{
protected:
    void SetUp() override
    {
        MemberCardTest::SetUp();
        // The directory may fail to be created. A fatal failure in SetUp skips the test body,
        // while TearDown still runs.
        ASSERT_TRUE(m_card.isValid());
        // The same path is read back by cardFile(), which is how a test sees what was written to
        // the card.
        qputenv("FAKE_CARD_FILE", m_card.filePath(QStringLiteral("card")).toLocal8Bit());
        qunsetenv("FAKE_CARD_RESULT");
        SetCardReaderLibrary(CardReaderKind::Standard, QStringLiteral(FAKE_STANDARD_READER));
    }
    void TearDown() override
    {
        // The window goes before the reader setting and the base fixture are taken down. In tests
        // that never call open() the pointer is null and the delete does nothing.
        delete m_window;
        qunsetenv("FAKE_CARD_RESULT");
        SetCardReaderLibrary(CardReaderKind::Standard, QString());
        MemberCardTest::TearDown();
    }

    // Opens the window through its form class, then looks up the shown instance, since Execute
    // does not hand it over here. The result is kept in m_window for TearDown to delete; a second
    // call in one test would overwrite that pointer. Callers check for null before using it.
    TFRM_VIP *open()
    {
        TFRM_VIPClass::Instance().Execute({});
        m_window = static_cast<TFRM_VIP *>(TCustomQovForm::FindShownForm(TFRM_VIPClass::Instance()));
        return m_window;
    }

    // Returns the card's content, or a null string if the file cannot be opened. The bytes are
    // taken as UTF-16 in the machine's own byte order, two per unit: "C1=" and six digits are 9
    // units, or 18 bytes. The length is passed explicitly, so no terminator is needed.
    QString cardFile() const
    {
        QFile f(m_card.filePath(QStringLiteral("card")));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray bytes = f.readAll();
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    }

    QTemporaryDir m_card;
    TFRM_VIP *m_window = nullptr;
};

TEST_F(MemberCardWindowTest, ACardIsIssuedWithItsCrossedColumnsAndToppedUp)
{
    // This must come before addTypes(): the refusal is raised because no card type exists yet.
    EXPECT_EQ(failure([] { TFRM_VIPClass::Instance().Execute({}); }),
              QStringLiteral("您没有设定会员卡种类。请在零售后台控制中会员卡类型设置后再试"));
    addTypes();
    TFRM_VIP *w = open();
    ASSERT_NE(w, nullptr);
    click(w, "btAdd");
    type(w, "DJBH", QStringLiteral("C9"));

    type(w, "NAME", QStringLiteral("李四"));
    // The mail address belongs in BWTCY2, while the column named EMAIL takes free text. The query
    // below reads both columns directly, so putting either value under the more natural name would
    // fail the test.
    type(w, "BWTCY2", QStringLiteral("li@example.com"));
    child<QPlainTextEdit>(w, "EMAIL")->setPlainText(QStringLiteral("衬衫"));
    click(w, "btSave");
    EXPECT_EQ(m_prompts->askedTexts(), QStringList());
    // Type, sex, DJLX and the end date were not entered, so their values come from the defaults of
    // a new card. Joining with || gives NULL as soon as one part is NULL, so a single unfilled
    // column spoils the whole comparison.
    EXPECT_EQ(value(QStringLiteral("SELECT NAME || '|' || BWTCY2 || '|' || EMAIL || '|' || VIP_TYPE || '|' || VIP_XB"
                                   " || '|' || DJLX || '|' || (END_DATE > DJSJ + interval '364 days') AS V FROM VIP"
                                   " WHERE CORPNO=0 AND DJBH='C9'")),
              QStringLiteral("李四|li@example.com|衬衫|1|男|126|true"));

    // A negative top-up takes value off the card, never below nothing.
    m_prompts->answerText(QStringLiteral("-5"))
        .answerText(QStringLiteral("abc"))
        .answerText(QStringLiteral("120.5"))
        .answerText(QStringLiteral("-20.5"))
        .answerText(QStringLiteral("-100.01"))
        .answerText(QStringLiteral("0"));
    // One click uses one queued answer. The balance runs: -5 refused at 0.00, "abc" refused, 120.5
    // gives 120.50, -20.5 gives 100.00, -100.01 refused for being 0.01 too much, 0 refused.
    for (int i = 0; i < 6; ++i)
        click(w, "BTN_TOPUP");
    // Points follow another rule than money: -20 is accepted on a card with no points and leaves
    // it below zero. A zero adjustment is refused here too, even when written 0.00.
    m_prompts->answerText(QStringLiteral("-20")).answerText(QStringLiteral("0.00"));
    click(w, "BTN_POINTS");
    click(w, "BTN_POINTS");
    // The filter keeps the refusals and drops the other prompts, so the list shows five refusals
    // in the order of the clicks.
    EXPECT_EQ(m_prompts->askedTexts().filter(QStringLiteral("对不起")),
              (QStringList{QStringLiteral("对不起，会员卡“C9”内金额不足（余额0.00，本次减少5.00）"),
                           QStringLiteral("对不起，您输入的数值不合法"),
                           QStringLiteral("对不起，会员卡“C9”内金额不足（余额100.00，本次减少100.01）"),
                           QStringLiteral("对不起，充值金额不能为0"), QStringLiteral("对不起，积分调整不能为0")}));
    EXPECT_EQ(value(QStringLiteral("SELECT SUBTOTAL::float8 || '|' || HYJF::float8 AS V FROM VIP WHERE DJBH='C9'")),
              QStringLiteral("100|-20"));
}

TEST_F(MemberCardWindowTest, ACardInUseKeepsItsNumberAndItsLedgerKeepsItsNumberToo)
{
    addTypes();
    addCard(QStringLiteral("C1"), 1);
    addCard(QStringLiteral("C2"), 1);
    // The bill is booked under CORPNO 1 and the ledger row below under 0. C1 must still count as
    // used, so the check may not be confined to CORPNO 0.
    sql(QStringLiteral("INSERT INTO LSD_ORDER (CORPNO, DJLX, DJBH, VIPNO) VALUES (1, 125, 'B1', 'C1')"));
    sql(QStringLiteral("INSERT INTO VIP_ITEM (CORPNO, DJBH, ITEMNO, TYPE, XFJE) VALUES (0, 'C2', 1, 0, 0)"));
    TFRM_VIP *w = open();
    ASSERT_NE(w, nullptr);
    click(w, "btEdit");
    EXPECT_FALSE(child<QLineEdit>(w, "DJBH")->isEnabled());
    EXPECT_FALSE(child<QComboBox>(w, "VIP_TYPE")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(w, "NAME")->isEnabled());
    // The answer is queued before the click because the prompt is answered while the click is
    // being handled.
    m_prompts->answer(PromptAnswer::Yes);
    click(w, "btCancel");
    // The first text comes from btEdit, which warns that number and type are locked; the second
    // comes from btCancel.
    EXPECT_EQ(m_prompts->askedTexts(),
              (QStringList{QStringLiteral("您这张会员卡已经发生业务，会员卡号和会员卡类别将不能修改"),
                           QStringLiteral("是否取消？")}));
    m_prompts->clear();
    click(w, "btDelete");
    EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("这个会员卡已经在零售单中发生业务，不能删除")});

    m_prompts->clear();
    // Moves on to C2, which has a ledger row but no bill. For such a card the refusal comes at the
    // save, when the number has changed.
    click(w, "btNext");
    click(w, "btEdit");
    type(w, "DJBH", QStringLiteral("C3"));
    click(w, "btSave");
    EXPECT_EQ(m_prompts->askedTexts(),
              QStringList{QStringLiteral("对不起，这张会员卡已经有充值或积分记录，不能修改卡号")});
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) AS V FROM VIP WHERE DJBH='C2'")), QStringLiteral("1"));
}

TEST_F(MemberCardWindowTest, ACheckCodeIsStoredOnlyWhenTheCardWasWritten)
{
    addTypes();
    addCard(QStringLiteral("C1"), 1);
    addCard(QStringLiteral("LONGNUMBER12"), 1);
    WriteRegValue(QStringLiteral("磁卡阅读器类型"), Session().PUB_Dlfs, QStringLiteral("0"));
    TFRM_VIP *w = open();
    ASSERT_NE(w, nullptr);
    click(w, "BTN_WRITECARD");
    const QString code = ownerValue(QStringLiteral("SELECT BWTCY3 AS V FROM VIP WHERE DJBH='C1'"));
    EXPECT_NE(code, QStringLiteral("123456"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(code).hasMatch()) << qPrintable(code);
    // The card holds the number, "=" and the check code. The code in the database must be the one
    // on the card, or the two would no longer match.
    EXPECT_EQ(cardFile(), QStringLiteral("C1=") + code);
    // Reading back shows "C1" alone: the part from "=" on is cut off.
    click(w, "BTN_READCARD");
    EXPECT_EQ(m_prompts->askedTexts(), (QStringList{QStringLiteral("写卡成功"), QStringLiteral("C1")}));

    m_prompts->clear();
    // Makes the fake reader report a failed write. The card still carries the earlier code, so the
    // database has to keep that one; storing the new code before the write succeeded would part
    // the two.
    qputenv("FAKE_CARD_RESULT", "0");
    click(w, "BTN_WRITECARD");
    EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("写卡失败")});
    EXPECT_EQ(ownerValue(QStringLiteral("SELECT BWTCY3 AS V FROM VIP WHERE DJBH='C1'")), code);

    // Twelve characters, "=" and the code do not fit the reader's buffer.
    m_prompts->clear();
    // The reader works again, so the refusal that follows can come just from the length: 12 + 1 +
    // 6 = 19 characters against a limit of 18.
    qunsetenv("FAKE_CARD_RESULT");
    click(w, "btNext");
    click(w, "BTN_WRITECARD");
    // value(0) gives an empty string when nothing was asked, so a missing prompt fails the check
    // instead of reading past the list.
    EXPECT_TRUE(m_prompts->askedTexts().value(0).startsWith(QStringLiteral("对不起，磁卡上最多只能写18个字符")));
    EXPECT_EQ(ownerValue(QStringLiteral("SELECT BWTCY3 AS V FROM VIP WHERE DJBH='LONGNUMBER12'")),
              QStringLiteral("123456"));
}

TEST_F(MemberCardWindowTest, TheLedgerOpensAtOnceAndItsFooterIsWhatTheBalanceMoved)
{
    // The ledger appears in a query window, so the query modules are registered before its button
    // is clicked.
    registerQueryModules(false);
    addTypes();
    addCard(QStringLiteral("C1"), 1);
    TopUpCard(QStringLiteral("C1"), *Decimal::fromString(QStringLiteral("500")));
    // A bill the card paid 50 of with stored value and 5 with points money.
    sql(QStringLiteral("INSERT INTO LSD_ORDER (CORPNO, DJLX, DJBH, STORENO, SUBTOTAL, VIPNO, VIP_XFJE, VIP_JFJE)"
                       " VALUES (0, 125, 'B1', 1, 100, 'C1', 55, 5)"));
    sql(QStringLiteral("INSERT INTO LSD_ITEM (CORPNO, DJLX, DJBH, ITEMNO, ID, QUANTITY, AMOUNT)"
                       " VALUES (0, 125, 'B1', 1, 'A', 0, 100)"));
    // The points are credited before the bill that spends points money is posted.
    AdjustCardPoints(QStringLiteral("C1"), *Decimal::fromString(QStringLiteral("1000")));
    sql(QStringLiteral("SELECT user_execdj(0, 'B1', 125, 1, 1)"));
    // Of the 55 paid by card, 5 were points money, so 50 leave the stored value: 500 - 50 = 450.
    // The test stops here if the posting did not do this, because the footer is compared with the
    // same figure.
    ASSERT_EQ(value(QStringLiteral("SELECT SUBTOTAL::float8 AS V FROM VIP WHERE DJBH='C1'")), QStringLiteral("450"));
    TFRM_VIP *w = open();
    ASSERT_NE(w, nullptr);
    // Drops earlier prompts, so the empty list expected below proves that the ledger opened
    // without asking for anything.
    m_prompts->clear();
    click(w, "BTN_VALUE_QUERY");
    QWidget *ledger = nullptr;
    // The ledger is a top-level window of its own and not a child of the card window, so it is
    // looked for among the application's windows. Hidden ones are passed over.
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->isVisible() && t->objectName() == u"QueryPublicFrm")
            ledger = t;
    ASSERT_NE(ledger, nullptr);
    EXPECT_EQ(m_prompts->askedTexts(), QStringList()) << qPrintable(m_prompts->askedTexts().join(u'\n'));
    auto *footer = ledger->findChild<QTableWidget *>(QStringLiteral("DBTableViewData_Footer"));
    ASSERT_NE(footer, nullptr);
    QStringList sums;
    // Columns without a total may have no item at all, hence the null check. The totals are
    // gathered without their positions, so the check does not depend on the column order.
    for (int c = 0; c < footer->columnCount(); ++c)
        if (footer->item(0, c) && !footer->item(0, c)->text().isEmpty())
            sums.append(footer->item(0, c)->text());
    EXPECT_TRUE(sums.contains(QStringLiteral("450.00"))) << qPrintable(sums.join(u' '));
    // Every points figure in one form: 0.00, 1,000.00, -5.00.
    auto *view = ledger->findChild<QTableView *>(QStringLiteral("DBTableViewData"));
    ASSERT_NE(view, nullptr);
    QAbstractItemModel *m = view->model();
    // Stays -1 if no header matches, which the assertion below turns into a failure before the
    // index is used.
    int points = -1;
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == u"积分")
            points = c;
    ASSERT_GE(points, 0);
    // The top-up, the points adjustment and the bill account for at least three rows.
    ASSERT_GE(m->rowCount(), 3);
    // At most three digits may stand before a comma or the point, so "1,000.00" matches and
    // "1000.00" does not. Two decimals are required.
    const QRegularExpression form(QStringLiteral("^-?\\d{1,3}(,\\d{3})*\\.\\d\\d$"));
    for (int r = 0; r < m->rowCount(); ++r) {
        const QString text = m->index(r, points).data().toString();
        EXPECT_TRUE(form.match(text).hasMatch()) << qPrintable(text);
    }
    // TearDown deletes just the card window, so the ledger is closed here.
    ledger->close();
}

TEST_F(MemberCardWindowTest, AnEmptyCardIsDeletedWithItsLedgerAndOneWithValueStays)
{
    addTypes();
    addCard(QStringLiteral("C1"), 1);
    sql(QStringLiteral("INSERT INTO VIP_ITEM (CORPNO, DJBH, ITEMNO, TYPE, XFJE) VALUES (0, 'C1', 1, 0, 10)"));
    // The ledger row was inserted directly, so the card's figures are recalculated before the
    // window opens.
    sql(QStringLiteral("SELECT VIP_RECALC('C1')"));
    TFRM_VIP *w = open();
    ASSERT_NE(w, nullptr);
    m_prompts->answer(PromptAnswer::Yes);
    click(w, "btDelete");
    // The refusal is looked up among the error prompts, apart from the question that was answered
    // with Yes.
    EXPECT_TRUE(m_prompts->lastText(ScriptedPromptService::Kind::Error).contains(QStringLiteral("内还有余额")))
        << qPrintable(m_prompts->askedTexts().join(u'\n'));
    // The ledger now sums to 10 - 10 = 0. The test does not recalculate this time, and the delete
    // must go through all the same.
    sql(QStringLiteral("INSERT INTO VIP_ITEM (CORPNO, DJBH, ITEMNO, TYPE, XFJE) VALUES (0, 'C1', 2, 0, -10)"));
    m_prompts->answer(PromptAnswer::Yes);
    click(w, "btDelete");
    EXPECT_EQ(value(QStringLiteral("SELECT (SELECT count(*) FROM VIP) || '|' || (SELECT count(*) FROM VIP_ITEM) AS V")),
              QStringLiteral("0|0"));
}

TEST_F(MemberCardWindowTest, TypesAreKeptAtTheHeadOfficeWithoutRulesThatDivideByZero)
{
    // CORPNO 1 stands for a branch, where the type window is refused; 0 is the head office, and
    // the rest of the test runs there.
    UpdateSession([](SessionValues &s) { s.PUB_CORPNO = 1; });
    EXPECT_EQ(failure([] { ShowVipTypeSet(); }), QStringLiteral("对不起，这个功能只能在总公司下使用"));
    UpdateSession([](SessionValues &s) { s.PUB_CORPNO = 0; });

    TFRM_VIPTYPE window;
    window.Open();
    click(&window, "btAdd");
    type(&window, "TYPE_NAME", QStringLiteral("金卡"));
    // These are the values a new type starts with; -1 is stored unchanged, as the query further
    // down shows.
    EXPECT_EQ(child<QDoubleSpinBox>(&window, "ZK_1")->value(), -1.0);
    EXPECT_EQ(child<QDoubleSpinBox>(&window, "ZK_2")->value(), 100.0);
    child<QCheckBox>(&window, "JF")->click();
    // Index 3 is division. JF_3 is its divisor and has not been filled in, so the save must be
    // refused.
    child<QComboBox>(&window, "JF_2")->setCurrentIndex(3);
    click(&window, "btSave");
    EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("对不起，积分规则是除法时，除数不能为0")});
    // Both divisors are set before the second rule is switched to division as well, so this save
    // meets no zero divisor.
    child<QDoubleSpinBox>(&window, "JF_3")->setValue(10);
    child<QDoubleSpinBox>(&window, "JF_6")->setValue(100);
    child<QComboBox>(&window, "JF_5")->setCurrentIndex(3);
    click(&window, "btSave");
    EXPECT_EQ(value(QStringLiteral("SELECT TYPE_NO || '|' || JF || '|' || JF_2 || '|' || JF_3::float8 || '|' ||"
                                   " ZK_1::float8 AS V FROM VIP_TYPE WHERE TYPE_NAME='金卡'")),
              QStringLiteral("1|1|3|10|-1"));

    // Its discounts go with it, so the next type 1 starts without them.
    sql(QStringLiteral("INSERT INTO VIPTYPE_SPFL (CORPNO, VIPTYPE_NO, CATNO, DISCOUNT) VALUES (0, 1, -1, 90)"));
    sql(QStringLiteral("INSERT INTO VIPTYPE_SP (CORPNO, VIPTYPE_NO, ID, DISCOUNT) VALUES (0, 1, 'A', 80)"));
    m_prompts->clear();
    m_prompts->answer(PromptAnswer::Yes);
    click(&window, "btDelete");
    EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("是否删除吗?")});
    // The type and its rows in both discount tables must be gone. A leftover row would attach
    // itself to the next type that gets number 1.
    EXPECT_EQ(value(QStringLiteral("SELECT (SELECT count(*) FROM VIP_TYPE) || '|' || (SELECT count(*) FROM"
                                   " VIPTYPE_SPFL) || '|' || (SELECT count(*) FROM VIPTYPE_SP) AS V")),
              QStringLiteral("0|0|0"));
}

TEST_F(MemberCardWindowTest, ANewTypesDiscountPeriodStartsNowAndItsKeysWork)
{
    TFRM_VIPTYPE window;
    window.Open();
    window.show();
    window.activateWindow();
    // Keys reach the focused widget of the active window, so the test waits for activation;
    // without it focusWidget() could be null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *save = child<QAbstractButton>(&window, "btSave");
    // A button's key clicks it a moment later, as a click would show.
    const auto press = [&](Qt::Key Key, bool Editing) {
        // The key goes to whatever has the focus, as it would for a user. The wait that follows
        // keeps events running until btSave shows the expected state, which stands for being in
        // edit mode.
        QTest::keyClick(QApplication::focusWidget(), Key, Qt::ControlModifier);
        QTRY_COMPARE(save->isEnabled(), Editing);
        EXPECT_EQ(save->isEnabled(), Editing) << Key;
    };
    press(Qt::Key_A, true);
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(child<QDateEdit>(&window, "START_DATE")->date(), now.date());
    EXPECT_EQ(child<QDateEdit>(&window, "END_DATE")->date(), now.date());
    // The window took its time a little before now was read, so a difference of up to two minutes
    // either way is allowed.
    EXPECT_LE(std::abs(child<QTimeEdit>(&window, "START_TIME")->time().secsTo(now.time())), 120);
    type(&window, "TYPE_NAME", QStringLiteral("金卡"));
    press(Qt::Key_S, false);
    EXPECT_EQ(m_prompts->askedTexts(), QStringList());
    EXPECT_EQ(value(QStringLiteral("SELECT (STARTDATE::date = CURRENT_DATE) || '|' || TYPE_NAME AS V FROM VIP_TYPE")),
              QStringLiteral("true|金卡"));
    press(Qt::Key_E, true);
    // Leaving the edit with Ctrl+T asks for confirmation, so the answer is queued first.
    m_prompts->answer(PromptAnswer::Yes);
    press(Qt::Key_T, false);
}

TEST_F(MemberCardWindowTest, AUsedTypeKeepsItsAttributeAndCannotBeDeleted)
{
    addTypes();
    addCard(QStringLiteral("C1"), 1);
    TFRM_VIPTYPE window;
    window.Open();
    click(&window, "btEdit");
    // Card C1 uses this type, so its attribute is locked while the name can still be changed.
    EXPECT_FALSE(child<QComboBox>(&window, "TYPE_ATT")->isEnabled());
    type(&window, "TYPE_NAME", QStringLiteral("白金卡"));
    click(&window, "btSave");
    click(&window, "btDelete");
    // No answer was queued for the delete: the refusal comes without a question before it.
    EXPECT_EQ(m_prompts->askedTexts(), QStringList{QStringLiteral("您这个会员卡种类已经被会员卡引用，不能删除")});
    EXPECT_EQ(value(QStringLiteral("SELECT TYPE_NAME AS V FROM VIP_TYPE WHERE TYPE_NO=1")), QStringLiteral("白金卡"));
}

} // namespace

namespace {

TEST_F(MemberCardWindowTest, ABranchKeepsItsDiscountsWithoutACardButNoTypes)
{
    UpdateSession([](SessionValues &s) { s.PUB_CORPNO = 1; });
    // Both handlers are registered before Execute because they run while the windows are open. The
    // second one's category button opens the window the first one waits for.
    whenShown(QStringLiteral("TFRM_VIPTYPE_SPFL"), [&](QWidget *d) {
        // A new row starts at the root "所有", which is no category: it is
        // not saved until one is chosen.
        click(d, "btAdd");
        click(d, "btSave");
        m_prompts->answer(PromptAnswer::Yes);
        click(d, "btCancel");
        click(d, "btExit");
    });
    // The types button is refused at a branch, while the category discounts open.
    whenShown(QStringLiteral("TFRM_LSJZ"), [&](QWidget *w) {
        click(w, "BTN_TYPES");
        click(w, "BTN_CATEGORY_DISCOUNTS");
        click(w, "BTN_CLOSE");
    });
    TFRM_LSJZClass::Instance().Execute({});
    // One refusal is expected, from the types button. The message about the unknown category lacks
    // these opening words and is checked separately.
    EXPECT_EQ(m_prompts->askedTexts().filter(QStringLiteral("对不起")),
              QStringList{QStringLiteral("对不起，这个功能只能在总公司下使用")});
    EXPECT_TRUE(m_prompts->askedTexts().contains(QStringLiteral("您输入的商品分类不存在！")))
        << qPrintable(m_prompts->askedTexts().join(u'\n'));
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) AS V FROM VIPTYPE_SPFL")), QStringLiteral("0"));
}

TEST_F(MemberCardWindowTest, GoodsPickedForADiscountAreARowOfTheirOwnSavedAtOnce)
{
    // Removes rows with these numbers first, so the insert cannot collide with them.
    sql(QStringLiteral("DELETE FROM CARGO WHERE ID IN ('V001','V002')"));
    sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE, CATNO) VALUES"
                       " ('V001','衬衫','件',1,0,1), ('V002','袜子','双',1,0,1)"));
    // Arms one pick in the goods window and must be called before the double click that opens it.
    // It looks through the cells for the exact number, makes that cell current and confirms with
    // Ctrl+Return.
    const auto pickGoods = [](const char *Id) {
        RunWhenShown(QStringLiteral("TPickNoForm"), [Id](QWidget *d) {
            auto *g = d->findChild<QTableView *>(QStringLiteral("dbgCargo"));
            for (int r = 0; r < g->model()->rowCount(); ++r)
                for (int c = 0; c < g->model()->columnCount(); ++c)
                    if (g->model()->index(r, c).data().toString() == QLatin1String(Id))
                        g->setCurrentIndex(g->model()->index(r, c));
            QTest::keyClick(g, Qt::Key_Return, Qt::ControlModifier);
        });
    };
    // The rows are joined in ID order, so the text does not depend on how the database returns
    // them.
    const auto rows = [] {
        return value(QStringLiteral("SELECT string_agg(ID || ':' || DISCOUNT::float8, ' ' ORDER BY ID) AS V"
                                    " FROM VIPTYPE_SP WHERE VIPTYPE_NO=3"));
    };
    whenShown(QStringLiteral("TFRM_VIPTYPE_SP"), [&](QWidget *d) {
        auto *editor = d->findChild<KeyedRowsEditor *>(QStringLiteral("EDITOR"));
        QTableView *g = editor->Grid();
        // The position is worked out at each call in viewport coordinates, because rows may move
        // after a pick. A single click goes first, as in a real double click.
        const auto doubleClick = [g](int Row) {
            const QPoint at = g->visualRect(g->model()->index(Row, 0)).center();
            QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
        };
        // The first one on the row just added, the next picked on it.
        click(d, "btAdd");
        pickGoods("V001");
        doubleClick(0);
        // The row is already in the table although btSave was never clicked; its discount starts
        // at 100.
        EXPECT_EQ(rows(), QStringLiteral("V001:100"));
        pickGoods("V002");
        doubleClick(0);
        // The second pick was made on row 0 again, yet V001 is still there: picking on a filled
        // row adds a row instead of replacing its goods.
        EXPECT_EQ(rows(), QStringLiteral("V001:100 V002:100"));
        click(d, "btExit");
    });
    // The handler above runs inside this call, so it has to be registered by now. The 3 is the
    // type number that rows() filters on.
    ShowVipTypeGoodsDiscount(3);
    EXPECT_EQ(m_prompts->askedTexts(), QStringList());
}

TEST_F(MemberCardWindowTest, TheNavigatorsRetailPageOpensTheTypesAndTheDiscounts)
{
    // Both registrations come before the lookup, which finds the navigator by its number.
    registerMemberCardModules();
    registerShellWindowModules(true);
    FindQovForm(286)->Execute({});
    QWidget *navigator = nullptr;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->objectName() == u"FRM_WIZARD")
            navigator = t;
    ASSERT_NE(navigator, nullptr);
    // The order matters: the index of a name is also the number in its button's name, SB_RETAIL_0
    // to SB_RETAIL_2.
    const char *windows[] = {"TFRM_VIPTYPE", "TFRM_VIPTYPE_SPFL", "TFRM_VIPTYPE_SP"};
    for (int i = 0; i < 3; ++i) {
        // Set by the handler during the click, so a button that opens nothing, or another window,
        // leaves it false. The handler closes the window again before the next round.
        bool shown = false;
        whenShown(QString::fromLatin1(windows[i]), [&](QWidget *d) {
            shown = true;
            d->close();
        });
        navigator->findChild<QToolButton *>(QStringLiteral("SB_RETAIL_%1").arg(i))->click();
        EXPECT_TRUE(shown) << windows[i] << ": " << qPrintable(m_prompts->askedTexts().join(u'\n'));
    }
    // The navigator is not held in m_window, so TearDown would not delete it.
    delete navigator;
}

} // namespace
