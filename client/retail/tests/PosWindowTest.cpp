#include "client/core/ClientTransport.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/documents/DocumentHooks.h"
#include "client/documents/MoneyCellDelegate.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/reports/PrintFormats.h"
#include "client/reports/ReportRender.h"
#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/retail/MemberCardLedger.h"
#include "client/retail/MemberCardModules.h"
#include "client/retail/PickButtonDelegate.h"
#include "client/retail/RetailModules.h"
#include "client/retail/tests/RetailShop.h"
#include "client/retail/TFRM_LSKD.h"
#include "client/retail/TFRM_LSKDClass.h"
#include "client/shell/GoodsScanning.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QThread>

using namespace quendix;
using namespace quendix::test;

namespace {

using Kind = ScriptedPromptService::Kind;

// Company 0 with the one store 801; goods R001 (price 100, stock 10 worth
// 500), R002 (50; 10 worth 200) and R003 (30; 5 worth 50). User 7 may open
// the window and start bills, nothing more; user 2 ("pass2") may change
// prices there and authorises it.
class PosWindow : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/DJGZ"))
            .removeRecursively();
        SetUpShop({1, 7});
        for (const char *t : {"VIPTYPE_SPFL", "VIPTYPE_SP", "VIP", "VIP_ITEM", "VIP_TYPE"})
            sql(QStringLiteral("DELETE FROM ") + QString::fromLatin1(t));
        sql(QStringLiteral("UPDATE CORP SET FKC=0"));
        AddShopGoods({{"R001", "衬衫", "件", 1, 40, 80, 100, 1, 10, 500},
                      {"R002", "袜子", "双", 1, 15, 40, 50, 2, 10, 200},
                      {"R003", "帽子", "顶", 2, 8, 20, 30, 3, 5, 50}});
        sql(QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO) SELECT 2, '李四', 0"
                           " WHERE NOT EXISTS (SELECT 1 FROM USERS WHERE USERID=2)"));
        sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE ID=125"));
        sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (7,125,-1),(7,125,1),(2,125,5)"));
        static bool passwordSet = false;
        if (!passwordSet) {
            CHANGE_PASSWORD(2, QString(), QStringLiteral("pass2"));
            passwordSet = true;
        }
        DocumentHooks hooks = CurrentDocumentHooks();
        m_savedHooks = hooks;
        hooks.printWithFormat = [this](const PrintRequest &r) {
            m_printed.append(
                QStringLiteral("%1:%2").arg(r.printId).arg(r.dataSets.at(0)->FieldByName(u"DJBH").AsString()));
            m_layouts.append(r.layout ? r.formatName : QStringLiteral("-"));
        };
        SetDocumentHooks(hooks);
    }

    void TearDown() override
    {
        m_window.reset();
        SetDocumentHooks(m_savedHooks);
        DocumentTest::TearDown();
    }

    TFRM_LSKD *openPos()
    {
        m_window.reset(TFRM_LSKD::Create(TFRM_LSKDClass::Instance(), {}));
        m_window->show();
        return m_window.get();
    }

    static void tender(TFRM_LSKD *w, const QString &Amount)
    {
        auto *box = w->findChild<QLineEdit *>(QStringLiteral("SKJE"));
        ASSERT_NE(box, nullptr);
        box->setText(Amount);
        QTest::keyClick(box, Qt::Key_Return);
    }

    // The cash drawer as a plain file: what was sent to open it.
    QString drawerFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("drawer"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        const int dlfs = Session().PUB_Dlfs;
        WriteRegValue(QStringLiteral("钱箱类型_125"), dlfs, QStringLiteral("1"));
        WriteRegValue(QStringLiteral("钱箱驱动口_125"), dlfs, path);
        return path;
    }
    static QByteArray sentTo(const QString &Drawer)
    {
        QFile f(Drawer);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toHex() : QByteArray("?");
    }

    static QString figure(TFRM_LSKD *w, const char *Name)
    {
        return w->findChild<QLabel *>(QString::fromLatin1(Name))->text();
    }

    // The supervisor types his number and password into the authorisation.
    static void authoriseAs(const char *User, const char *Password)
    {
        RunWhenShown(QStringLiteral("TFRM_USER_REG"), [=](QWidget *d) {
            d->findChild<QLineEdit *>(QStringLiteral("edUserId"))->setText(QString::fromLatin1(User));
            d->findChild<QLineEdit *>(QStringLiteral("edPassword"))->setText(QString::fromLatin1(Password));
            d->findChild<QPushButton *>(QStringLiteral("btOk"))->click();
            if (d->isVisible())
                d->findChild<QPushButton *>(QStringLiteral("btCancel"))->click();
        });
    }

    static QString stock()
    {
        return value(QStringLiteral("SELECT string_agg(ID||':'||trim_scale(QUANTITY)||':'||trim_scale(AMOUNT), ' '"
                                    " ORDER BY ID) AS V FROM CURRENTS"));
    }

    QString asked() const { return m_prompts->askedTexts().join(u'\n'); }

    // The window shown, active and with the focus where it put it.
    TFRM_LSKD *openActivePos()
    {
        TFRM_LSKD *w = openPos();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        return w;
    }

    static QTableView *lineGrid(TFRM_LSKD *w) { return w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1")); }

    static void clickLine(TFRM_LSKD *w, int Row, int Column = 1)
    {
        QTableView *g = lineGrid(w);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(Row, Column)).center());
    }

    // A stored-value card type 1 (points: the bill / 10; money: points / 100)
    // and a card of it with check code 123456 holding Balance and Points.
    static void addCard(const QString &Number, const char *Balance, const char *Points)
    {
        sql(QStringLiteral(
            "INSERT INTO VIP_TYPE (CORPNO, TYPE_NO, TYPE_NAME, TYPE_ATT, JF, JF_1, JF_2, JF_3, JF_4, JF_5, JF_6, ZK)"
            " SELECT 0, 1, '金卡', 1, 1, 0, 3, 10, 0, 3, 100, 0 WHERE NOT EXISTS (SELECT 1 FROM VIP_TYPE)"));
        sql(QStringLiteral("INSERT INTO VIP (CORPNO, DJBH, DJLX, VIP_TYPE, NAME, DJSJ, END_DATE, STATE, BWTCY3)"
                           " VALUES (0, '%1', 126, 1, '张三', LOCALTIMESTAMP, LOCALTIMESTAMP + interval '1 year',"
                           " 0, '123456')")
                .arg(Number));
        TopUpCard(Number, *Decimal::fromString(QString::fromLatin1(Balance)));
        if (const Decimal points = *Decimal::fromString(QString::fromLatin1(Points)); !points.isZero())
            AdjustCardPoints(Number, points);
    }

    // F4, the card swiped, the stored value and points money to use, OK.
    void useCard(TFRM_LSKD *w, const QString &Number, const char *StoredValue, const char *PointsMoney)
    {
        RunWhenShown(QStringLiteral("TFRM_LSJS_HYK"), [=](QWidget *d) {
            auto *box = d->findChild<QLineEdit *>(QStringLiteral("QOV_EDIT2"));
            box->setText(Number + QStringLiteral("=123456"));
            QTest::keyClick(box, Qt::Key_Return);
            d->findChild<QDoubleSpinBox *>(QStringLiteral("QKJE"))
                ->setValue(QString::fromLatin1(StoredValue).toDouble());
            d->findChild<QDoubleSpinBox *>(QStringLiteral("JFJE"))
                ->setValue(QString::fromLatin1(PointsMoney).toDouble());
            d->findChild<QPushButton *>(QStringLiteral("BTN_OK"))->click();
            if (d->isVisible())
                d->findChild<QPushButton *>(QStringLiteral("BTN_CANCEL"))->click();
        });
        w->RunCommand(QStringLiteral("会员卡"));
    }

    std::unique_ptr<TFRM_LSKD> m_window;
    DocumentHooks m_savedHooks;
    QStringList m_printed;
    QStringList m_layouts; // the format of the kept layout each print had, "-" for none
};

TEST_F(PosWindow, OpensByModuleNumberMaximisedAndModal)
{
    registerRetailModules();
    const TCustomQovFormClass *k = FindQovForm(125);
    ASSERT_NE(k, nullptr);
    bool seen = false;
    RunWhenShown(QStringLiteral("TFRM_LSKD"), [&](QWidget *w) {
        seen = true;
        EXPECT_TRUE(w->isModal() || w->windowModality() != Qt::NonModal);
        EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("前台销售"));
        // A bill is open: closing asks, and No drops it unsaved.
        m_prompts->answer(PromptAnswer::No);
        w->close();
    });
    EXPECT_FALSE(k->Execute({}));
    EXPECT_TRUE(seen);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM LSD_ORDER")), QStringLiteral("0"));
}

TEST_F(PosWindow, ACashierRingsUpABillTakesCashAndTheBillIsPostedAtTheAverageCost)
{
    // A display that is not there is reported and the sale goes on; the
    // drawer (a plain file here) opens before the save, for a bill the till
    // accepts, never for a refused tender.
    const int dlfs = Session().PUB_Dlfs;
    WriteRegValue(QStringLiteral("客显类型"), dlfs, QStringLiteral("1"));
    WriteRegValue(QStringLiteral("客显驱动口"), dlfs, QStringLiteral("COM1"));
    WriteRegValue(QStringLiteral("端口设备_COM1"), dlfs, m_dir.filePath(QStringLiteral("no-display")));
    QFile drawer(m_dir.filePath(QStringLiteral("drawer")));
    ASSERT_TRUE(drawer.open(QIODevice::WriteOnly));
    drawer.close();
    WriteRegValue(QStringLiteral("钱箱类型_125"), dlfs, QStringLiteral("1"));
    WriteRegValue(QStringLiteral("钱箱驱动口_125"), dlfs, drawer.fileName());
    TFRM_LSKD *w = openPos();
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    w->InitCustomerDisplay();
    EXPECT_EQ(asked(), QStringLiteral("顾客显示屏初始化失败。详细错误信息：Error opening com port"));
    m_prompts->clear();
    // One store: chosen without asking; the salesperson starts as user 1.
    EXPECT_EQ(w->StoreNo(), 801);
    EXPECT_EQ(w->Salesperson(), 1);
    EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("P_S"))->text(), QStringLiteral("系统管理员"));
    scan(w, QStringLiteral("R001"));
    scan(w, QStringLiteral("R002"));
    scan(w, QStringLiteral("R001"));
    ASSERT_EQ(w->Lines().RecordCount(), 2) << qPrintable(asked());
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("250.00"));
    // A code typed into the new-line row, confirmed in the goods picker.
    RunWhenShown(QStringLiteral("TSELECT_ID_FRM"),
                 [](QWidget *d) { d->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click(); });
    ASSERT_TRUE(w->SetLineField(2, QStringLiteral("ID"), QStringLiteral("R003"))) << qPrintable(asked());
    ASSERT_EQ(w->Lines().RecordCount(), 3);
    // The administrator changes a price without being asked.
    ASSERT_TRUE(w->SetLineField(1, QStringLiteral("PRICE"), QStringLiteral("45"))) << qPrintable(asked());
    w->Lines().SetRecNo(2);
    EXPECT_EQ(w->Lines().FieldByName(u"DISCOUNT").AsDecimal().toString(), QStringLiteral("90"));
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("275.00")) << qPrintable(asked());
    EXPECT_EQ(figure(w, "PAN_ZKJE"), QStringLiteral("5.00"));

    // Ctrl+Q is the line discount's key, as the status bar says.
    m_prompts->cancel();
    QTest::keyClick(w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1")), Qt::Key_Q, Qt::ControlModifier);
    QTRY_COMPARE(m_prompts->pending(), 0);
    EXPECT_EQ(asked(), QStringLiteral("请输入单个商品折扣"));

    w->RunCommand(QStringLiteral("单据结算"));
    w->SetSalesperson(-1);
    tender(w, QStringLiteral("300"));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("业务员不能为空"));
    EXPECT_TRUE(w->Editing());
    w->SetSalesperson(2);
    tender(w, QStringLiteral("200"));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("收款金额不足。"));
    EXPECT_EQ(drawer.size(), 0) << "the drawer opened for a refused bill";
    m_prompts->clear();
    tender(w, QStringLiteral("300"));
    ASSERT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());

    EXPECT_EQ(value(QStringLiteral("SELECT STATE||' '||STORENO||' '||P_S||' '||trim_scale(SUBTOTAL)||' '||"
                                   "trim_scale(QUANTITY)||' '||trim_scale(XSJE)||' '||trim_scale(SKJE)||' '||"
                                   "trim_scale(VIP_DISCOUNT)||' '||trim_scale(VIP_JF)||' '||trim_scale(CBJE) AS V"
                                   " FROM LSD_ORDER")),
              QStringLiteral("1 801 2 275 4 280 300 100 0 130"));
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(ITEMNO||' '||ID||' '||trim_scale(QUANTITY)||' '||"
                                   "trim_scale(PRICE)||' '||trim_scale(AMOUNT)||' '||trim_scale(CB), ', '"
                                   " ORDER BY ITEMNO) AS V FROM LSD_ITEM")),
              QStringLiteral("1 R001 2 100 200 50, 2 R002 1 45 45 20, 3 R003 1 30 30 10"));
    EXPECT_EQ(stock(), QStringLiteral("R001:8:400 R002:9:180 R003:4:40"));
    ASSERT_TRUE(drawer.open(QIODevice::ReadOnly));
    EXPECT_EQ(drawer.readAll().toHex(), QByteArray("1c0d0a"));
    ASSERT_EQ(m_printed.size(), 1);
    EXPECT_TRUE(m_printed.first().startsWith(QStringLiteral("125:125")));
    // The next bill is open, empty, with the salesperson of the last one.
    EXPECT_TRUE(w->Editing());
    EXPECT_EQ(w->Lines().RecordCount(), 0);
    EXPECT_EQ(w->Salesperson(), 2);
    EXPECT_NE(w->Header().FieldByName(u"DJBH").AsString(), m_printed.first().mid(4));
}

TEST_F(PosWindow, PricesNeedTheRightOrASupervisorAndReturnsNeedTheirRight)
{
    logInAs(7);
    TFRM_LSKD *w = openPos();
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    scan(w, QStringLiteral("R001"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(asked());

    authoriseAs("2", "pass2");
    EXPECT_TRUE(w->SetLineField(0, QStringLiteral("PRICE"), QStringLiteral("120"))) << qPrintable(asked());
    EXPECT_EQ(w->Lines().FieldByName(u"AMOUNT").AsDecimal().toString(), QStringLiteral("120"));

    // A wrong password: refused, and the line keeps what it had.
    authoriseAs("2", "wrong");
    EXPECT_FALSE(w->SetLineField(0, QStringLiteral("PRICE"), QStringLiteral("130")));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，您没有单价金额修改权限"));
    EXPECT_EQ(w->Lines().FieldByName(u"PRICE").AsDecimal().toString(), QStringLiteral("120"));

    EXPECT_FALSE(w->SetLineField(0, QStringLiteral("QUANTITY"), QStringLiteral("-1")));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("您没有退货权限，不能输入退货商品"));
    EXPECT_EQ(w->Lines().FieldByName(u"QUANTITY").AsDecimal().toString(), QStringLiteral("1"));

    // The bill-amount adjustment asks once for the whole bill.
    scan(w, QStringLiteral("R002"));
    scan(w, QStringLiteral("R003"));
    ASSERT_EQ(w->Lines().RecordCount(), 3);
    m_prompts->answerText(QStringLiteral("160"));
    authoriseAs("2", "pass2");
    w->RunCommand(QStringLiteral("调整单据金额"));
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("160.00")) << qPrintable(asked());
    QStringList amounts;
    for (int r = 0; r < 3; ++r)
        w->Lines().ReadRow(r, [&] { amounts.append(w->Lines().FieldByName(u"AMOUNT").AsDecimal().toString()); });
    // 200 due spread pro rata as 120 : 50 : 30.
    EXPECT_EQ(amounts.join(u' '), QStringLiteral("96 40 24"));
}

// F10 to a new total shares it to the cent: the lines the receipt prints at
// two places add up to what the bill says.
TEST_F(PosWindow, ABillAmountChangedWithF10IsSharedToTheCent)
{
    TFRM_LSKD *w = openPos();
    for (const char *code : {"R001", "R002", "R003"})
        scan(w, QString::fromLatin1(code));
    ASSERT_TRUE(w->SetLineField(2, QStringLiteral("QUANTITY"), QStringLiteral("2"))) << qPrintable(asked());
    ASSERT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("210.00"));
    m_prompts->answerText(QStringLiteral("250"));
    QTest::keyClick(lineGrid(w), Qt::Key_F10);
    QTRY_COMPARE(m_prompts->pending(), 0);
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("250.00")) << qPrintable(asked());
    w->RunCommand(QStringLiteral("单据结算"));
    m_prompts->clear();
    tender(w, QStringLiteral("250"));
    ASSERT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(trim_scale(AMOUNT)::text, ' ' ORDER BY ITEMNO)||'|'||"
                                   "trim_scale(sum(round(AMOUNT, 2)))||'|'||bool_and(AMOUNT = round(AMOUNT, 2))"
                                   " AS V FROM LSD_ITEM")),
              QStringLiteral("119.05 59.52 71.43|250|true"));
}

TEST_F(PosWindow, WithTheStockWarningOnALineBeyondTheStockIsShownTheStockAndKept)
{
    UpdateSession([](SessionValues &s) { s.PUB_Switches = QStringLiteral("1").leftJustified(16, u'0'); });
    sql(QStringLiteral("DELETE FROM CARGO WHERE ID='R004'"));
    sql(QStringLiteral(
        "INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE, CATNO) VALUES ('R004','围巾','条',1,0,2)"));
    TFRM_LSKD *w = openPos();
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    // R003: five in stock; R004: none.
    scan(w, QStringLiteral("R003"));
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    scan(w, QStringLiteral("R004"));
    ASSERT_TRUE(w->SetLineField(0, QStringLiteral("QUANTITY"), QStringLiteral("6")));
    scan(w, QStringLiteral("R003"));
    EXPECT_EQ(m_prompts->askedTexts(),
              QStringList({QStringLiteral("您输入的数量已经大于库存数量。库存数：0"),
                           QStringLiteral("您输入的数量已经大于库存数量。库存数：5"),
                           QStringLiteral("您输入的数量已经大于库存数量。库存数：5")}));
    ASSERT_EQ(w->Lines().RecordCount(), 2);
    w->Lines().First();
    EXPECT_EQ(w->Lines().FieldByName(u"QUANTITY").AsDecimal().toString(), QStringLiteral("7"));
}

TEST_F(PosWindow, NewLinesTakeTheMemberTypeDiscountsOfTheirDay)
{
    // Without a card (type -1): every category at 80, R003 itself at 90
    // (the goods row wins); a card type's rows do not count.
    sql(QStringLiteral("INSERT INTO VIPTYPE_SPFL (CORPNO, VIPTYPE_NO, CATNO, DISCOUNT, STARTDATE, ENDDATE) VALUES"
                       " (0,-1,-1,80,CURRENT_DATE-1,CURRENT_DATE), (0,3,-1,50,CURRENT_DATE-1,CURRENT_DATE+1)"));
    sql(QStringLiteral("INSERT INTO VIPTYPE_SP (CORPNO, VIPTYPE_NO, ID, DISCOUNT, STARTDATE, ENDDATE) VALUES"
                       " (0,-1,'R003',90,CURRENT_DATE,CURRENT_DATE), (0,-1,'R002',70,CURRENT_DATE+1,CURRENT_DATE+2)"));
    TFRM_LSKD *w = openPos();
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    for (const char *code : {"R001", "R002", "R003"})
        scan(w, QString::fromLatin1(code));
    ASSERT_EQ(w->Lines().RecordCount(), 3) << qPrintable(asked());
    QStringList prices;
    for (int r = 0; r < 3; ++r)
        w->Lines().ReadRow(r, [&] { prices.append(w->Lines().FieldByName(u"PRICE").AsDecimal().toString()); });
    // R002's own row starts tomorrow: the category row holds for it.
    EXPECT_EQ(prices.join(u' '), QStringLiteral("80 40 27"));
}

TEST_F(PosWindow, ASuspendedBillComesBackAtItsDiscountsWithoutTheCard)
{
    TFRM_LSKD *w = openPos();
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    RetailCardState card;
    card.number = QStringLiteral("C1");
    card.type = 3;
    card.discount = Decimal::fromInt(90);
    card.spend = Decimal::fromInt(50);
    card.pointsMoney = Decimal::fromInt(10);
    w->ApplyCard(card);
    scan(w, QStringLiteral("R001"));
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(asked());
    EXPECT_EQ(w->Lines().FieldByName(u"PRICE").AsDecimal().toString(), QStringLiteral("90"));
    EXPECT_EQ(figure(w, "VIP_XFJE"), QStringLiteral("60.00"));

    m_prompts->answerText(QStringLiteral("窗口1"));
    w->RunCommand(QStringLiteral("单据搁置"));
    EXPECT_EQ(w->Lines().RecordCount(), 0) << qPrintable(asked());
    // Nothing of the card is left for the next customer.
    EXPECT_TRUE(w->Card().number.isEmpty());
    EXPECT_EQ(w->Card().type, -1);
    EXPECT_EQ(w->Card().spend, Decimal::fromInt(-1));
    EXPECT_EQ(w->Card().discount, Decimal::fromInt(-1));
    EXPECT_EQ(w->Card().pointsMoney, Decimal::fromInt(-1));
    scan(w, QStringLiteral("R002"));
    EXPECT_EQ(figure(w, "VIP_XFJE"), QStringLiteral("0.00"));
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("50.00"));

    // Taking it back over a line replaces the line without asking.
    m_prompts->clear();
    RunWhenShown(QStringLiteral("TFRM_SELECTCZRIGHT"),
                 [](QWidget *d) { d->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click(); });
    w->RunCommand(QStringLiteral("单据恢复"));
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    ASSERT_EQ(w->Lines().RecordCount(), 1) << qPrintable(asked());
    w->Lines().First();
    EXPECT_EQ(w->Lines().FieldByName(u"ID").AsString(), QStringLiteral("R001"));
    EXPECT_EQ(w->Lines().FieldByName(u"DISCOUNT").AsDecimal().toString(), QStringLiteral("90"));
    EXPECT_EQ(w->Lines().FieldByName(u"PRICE").AsDecimal().toString(), QStringLiteral("90"));
    EXPECT_TRUE(w->Card().number.isEmpty());
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("90.00"));
    EXPECT_TRUE(
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/DJGZ")).isEmpty());
}

TEST_F(PosWindow, AFailedPostingKeepsTheSavedBillForAnotherTry)
{
    const QString drawer = drawerFile();
    TFRM_LSKD *w = openPos();
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    scan(w, QStringLiteral("R003"));
    ASSERT_TRUE(w->SetLineField(0, QStringLiteral("QUANTITY"), QStringLiteral("6"))) << qPrintable(asked());
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    w->RunCommand(QStringLiteral("单据结算"));
    tender(w, QStringLiteral("180"));
    // Five in stock: the posting refuses, the bill is saved and stays; the
    // drawer opened before the save, for the cash taken.
    EXPECT_TRUE(m_prompts->lastText(Kind::Error)
                    .startsWith(QStringLiteral("对不起,这张单据虽然已经保存.但是审核没有通过.原因:")))
        << qPrintable(asked());
    EXPECT_EQ(sentTo(drawer), QByteArray("1c0d0a"));
    EXPECT_TRUE(w->AuditPending());
    EXPECT_TRUE(w->findChild<QLabel *>(QStringLiteral("LAB_AUDIT"))->isVisible());
    EXPECT_EQ(w->Header().FieldByName(u"DJBH").AsString(), number);
    EXPECT_EQ(w->Lines().RecordCount(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM LSD_ORDER")), QStringLiteral("0"));
    EXPECT_TRUE(m_printed.isEmpty());

    sql(QStringLiteral("SELECT user_stock_move(0,0,'OPEN',4,0,801,-1,'R003',5,50)"));
    m_prompts->clear();
    tender(w, QStringLiteral("180"));
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    EXPECT_FALSE(w->AuditPending());
    // Only the posting was tried again: the drawer did not open twice.
    EXPECT_EQ(sentTo(drawer), QByteArray("1c0d0a"));
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM LSD_ORDER")), QStringLiteral("1"));
    EXPECT_EQ(m_printed, QStringList{QStringLiteral("125:") + number});
    EXPECT_TRUE(w->Editing());
    EXPECT_NE(w->Header().FieldByName(u"DJBH").AsString(), number);
}

// A save the server refuses posts nothing and leaves the bill to be edited;
// once it goes through, the sale's save and posting are one request.
TEST_F(PosWindow, ARefusedSavePostsNothingAndASaleIsOneRequest)
{
    TFRM_LSKD *w = openPos();
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    scan(w, QStringLiteral("R001"));
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    // Another till saved a bill under the number meanwhile, not yet posted.
    sql(QStringLiteral("INSERT INTO LSD_ORDER (CORPNO, DJLX, DJBH, STATE, STORENO) VALUES (0, 125, '%1', 0, 801)")
            .arg(number));
    w->RunCommand(QStringLiteral("单据结算"));
    tender(w, QStringLiteral("100"));
    EXPECT_TRUE(m_prompts->lastText(Kind::Error).startsWith(QStringLiteral("保存未成功"))) << qPrintable(asked());
    EXPECT_TRUE(w->Editing());
    EXPECT_FALSE(w->AuditPending());
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM LSD_ORDER")), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) AS V FROM STOCK_JOURNAL WHERE DJLX=125")), QStringLiteral("0"));
    EXPECT_TRUE(m_printed.isEmpty());

    // The bill is posted before the window's second request begins.
    sql(QStringLiteral("DELETE FROM LSD_ORDER"));
    m_prompts->clear();
    const TransportHooks kept = CurrentTransport().hooks();
    int requests = 0;
    bool postedBySecond = false;
    TransportHooks watching = kept;
    watching.netState = [&, kept](NetState state) {
        if (state == NetState::Sending && QThread::currentThread() == qApp->thread() && ++requests == 2) {
            try {
                sql(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM LSD_ORDER WHERE STATE=1) THEN"
                                   " RAISE EXCEPTION 'not posted'; END IF; END $$"));
                postedBySecond = true;
            } catch (const Exception &) {
            }
        }
        if (kept.netState)
            kept.netState(state);
    };
    CurrentTransport().setHooks(watching);
    tender(w, QStringLiteral("100"));
    CurrentTransport().setHooks(kept);
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    EXPECT_TRUE(postedBySecond) << requests << " requests";
    EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM LSD_ORDER")), QStringLiteral("1"));
    EXPECT_EQ(m_printed, QStringList{QStringLiteral("125:") + number});
}

TEST_F(PosWindow, EveryBillStartsWithTheScanBoxEmptyAndFocusedSoTheNextScanIsANewCode)
{
    TFRM_LSKD *w = openActivePos();
    auto *input = w->findChild<QLineEdit *>(QStringLiteral("INPUT_BM"));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(input));
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget *>(input));
    for (const char *code : {"R001", "R002"}) {
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(code));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(w->Lines().RecordCount(), 1) << code << ": " << qPrintable(asked());
        EXPECT_EQ(w->Lines().FieldByName(u"ID").AsString(), QString::fromLatin1(code));
        w->RunCommand(QStringLiteral("单据结算"));
        tender(w, QStringLiteral("100"));
        ASSERT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
        EXPECT_TRUE(input->text().isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget *>(input));
    }
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(I.ID, ' ' ORDER BY O.DJBH) AS V FROM LSD_ORDER O"
                                   " JOIN LSD_ITEM I ON I.CORPNO=O.CORPNO AND I.DJBH=O.DJBH WHERE O.STATE=1")),
              QStringLiteral("R001 R002"));
}

TEST_F(PosWindow, TheKeysActOnTheLineTheCashierClickedAndAPickOnTheNewRowAddsALine)
{
    TFRM_LSKD *w = openActivePos();
    for (const char *code : {"R001", "R002", "R003"})
        scan(w, QString::fromLatin1(code));
    ASSERT_EQ(w->Lines().RecordCount(), 3) << qPrintable(asked());
    QTableView *grid = lineGrid(w);
    const auto lines = [w] {
        QStringList out;
        for (int r = 0; r < w->Lines().RecordCount(); ++r)
            w->Lines().ReadRow(r, [&] {
                out.append(w->Lines().FieldByName(u"ID").AsString() + u'x'
                           + w->Lines().FieldByName(u"QUANTITY").AsDecimal().toString());
            });
        return out.join(u' ');
    };

    clickLine(w, 0);
    EXPECT_EQ(w->Lines().RecNo(), 1);
    m_prompts->answerText(QStringLiteral("3"));
    QTest::keyClick(grid, Qt::Key_F6);
    QTRY_COMPARE(m_prompts->pending(), 0);
    EXPECT_EQ(lines(), QStringLiteral("R001x3 R002x1 R003x1")) << qPrintable(asked());

    clickLine(w, 1);
    m_prompts->answer(PromptAnswer::Ok);
    QTest::keyClick(grid, Qt::Key_F7);
    QTRY_COMPARE(m_prompts->pending(), 0);
    EXPECT_EQ(lines(), QStringLiteral("R001x3 R003x1")) << qPrintable(asked());
    // The grid's highlight follows the lines' current record too.
    w->Lines().SetRecNo(1);
    EXPECT_EQ(grid->currentIndex().row(), 0);

    // A code picked on the new-line row comes as a line of its own.
    RunWhenShown(QStringLiteral("TPickNoForm"), [](QWidget *d) {
        auto *g = d->findChild<QTableView *>(QStringLiteral("dbgCargo"));
        ASSERT_NE(g, nullptr);
        for (int r = 0; r < g->model()->rowCount(); ++r)
            for (int c = 0; c < g->model()->columnCount(); ++c)
                if (g->model()->index(r, c).data().toString() == u"R002")
                    g->setCurrentIndex(g->model()->index(r, c));
        QTest::keyClick(g, Qt::Key_Return, Qt::ControlModifier);
    });
    const QModelIndex newRow = grid->model()->index(2, 1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(newRow).center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(newRow).center());
    QTRY_COMPARE(w->Lines().RecordCount(), 3);
    EXPECT_EQ(lines(), QStringLiteral("R001x3 R003x1 R002x1")) << qPrintable(asked());
}

TEST_F(PosWindow, ACancelledFailedSaveLeavesNothingForTheNextBill)
{
    TFRM_LSKD *w = openPos();
    scan(w, QStringLiteral("R001"));
    // Another bill took the number meanwhile: the save is refused.
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    sql(QStringLiteral("INSERT INTO LSD_ORDER (CORPNO, DJLX, DJBH, STATE) VALUES (0, 125, '%1', 0)").arg(number));
    w->RunCommand(QStringLiteral("单据结算"));
    tender(w, QStringLiteral("100"));
    EXPECT_TRUE(m_prompts->lastText(Kind::Error).startsWith(QStringLiteral("保存未成功"))) << qPrintable(asked());
    ASSERT_TRUE(w->Editing());
    m_prompts->answer(PromptAnswer::Yes);
    w->RunCommand(QStringLiteral("取消单据"));
    ASSERT_FALSE(w->Editing()) << qPrintable(asked());
    // No bill was saved before: the window shows none, nor its lines or card.
    EXPECT_EQ(w->Lines().RecordCount(), 0);
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("0.00"));
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("LAB_DJBH"))->text(), QStringLiteral("单据编号："));

    sql(QStringLiteral("DELETE FROM LSD_ORDER"));
    w->RunCommand(QStringLiteral("增加单据"));
    ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    scan(w, QStringLiteral("R002"));
    w->RunCommand(QStringLiteral("单据结算"));
    m_prompts->clear();
    tender(w, QStringLiteral("50"));
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(O.STATE||':'||COALESCE(I.ID,'-'), ' ') AS V FROM LSD_ORDER O"
                                   " LEFT JOIN LSD_ITEM I ON I.CORPNO=O.CORPNO AND I.DJBH=O.DJBH")),
              QStringLiteral("1:R002"));

    // Cancelling the next bill shows the one saved: its number, lines and figures.
    const QString saved = value(QStringLiteral("SELECT DJBH AS V FROM LSD_ORDER"));
    m_prompts->answer(PromptAnswer::Yes);
    w->RunCommand(QStringLiteral("取消单据"));
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("LAB_DJBH"))->text(), QStringLiteral("单据编号：") + saved);
    ASSERT_EQ(w->Lines().RecordCount(), 1);
    EXPECT_EQ(w->Lines().FieldByName(u"ID").AsString(), QStringLiteral("R002"));
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("50.00"));
    EXPECT_EQ(figure(w, "PAN_SKJE"), QStringLiteral("50.00"));
}

TEST_F(PosWindow, WhatTheCardPaysIsWhatTheFiguresShowedAndNothingMore)
{
    registerMemberCardModules();
    struct Case {
        const char *card;
        const char *goods;
        const char *storedValue, *pointsMoney; // asked for in the card dialog
        const char *cardPaid, *due;
        const char *bill; // VIP_XFJE|VIP_JFJE
        const char *after; // the card: stored value|points|spend so far
    };
    // Each card holds 100 of stored value and 10000 points (100.00 of money).
    const Case cases[] = {
        {"C1", "R001", "30", "0", "30.00", "70.00", "30|0", "70|10010|100"},
        {"C2", "R001", "0", "20", "20.00", "80.00", "0|20", "100|8010|100"},
        {"C3", "R001", "30", "50", "80.00", "20.00", "80|50", "70|5010|100"},
        {"C4", "R003", "0", "50", "30.00", "0.00", "0|30", "100|7003|30"},
        {"C5", "R001", "30", "100", "100.00", "0.00", "100|70", "70|3010|100"},
    };
    TFRM_LSKD *w = openPos();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.card);
        const QString card = QString::fromLatin1(c.card);
        addCard(card, "100", "10000");
        useCard(w, card, c.storedValue, c.pointsMoney);
        ASSERT_EQ(w->Card().number, card) << qPrintable(asked());
        scan(w, QString::fromLatin1(c.goods));
        EXPECT_EQ(figure(w, "VIP_XFJE"), QString::fromLatin1(c.cardPaid));
        EXPECT_EQ(figure(w, "SUBTOTAL"), QString::fromLatin1(c.due));
        w->RunCommand(QStringLiteral("单据结算"));
        m_prompts->clear();
        tender(w, QString::fromLatin1(c.due));
        ASSERT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
        EXPECT_EQ(value(QStringLiteral("SELECT trim_scale(VIP_XFJE)||'|'||trim_scale(VIP_JFJE) AS V FROM LSD_ORDER"
                                       " WHERE VIPNO='%1' AND STATE=1")
                            .arg(card)),
                  QString::fromLatin1(c.bill));
        EXPECT_EQ(value(QStringLiteral("SELECT trim_scale(SUBTOTAL)||'|'||trim_scale(HYJF)||'|'||trim_scale(YAJIN)"
                                       " AS V FROM VIP WHERE DJBH='%1'")
                            .arg(card)),
                  QString::fromLatin1(c.after));
    }
}

// A sale with the card, then its goods brought back on the same card: the
// return takes back the points and the spending they earned, also when the
// points were spent meanwhile (the card is left owing them).
TEST_F(PosWindow, AReturnOnTheCardTakesBackThePointsAndTheSpendingItsGoodsEarned)
{
    registerMemberCardModules();
    TFRM_LSKD *w = openPos();
    const auto bill = [&](const char *Goods, const char *Quantity, const char *PointsMoney, const char *Tendered) {
        useCard(w, QStringLiteral("C7"), "0", PointsMoney);
        ASSERT_EQ(w->Card().number, QStringLiteral("C7")) << qPrintable(asked());
        scan(w, QString::fromLatin1(Goods));
        ASSERT_TRUE(w->SetLineField(0, QStringLiteral("QUANTITY"), QString::fromLatin1(Quantity)))
            << qPrintable(asked());
        w->RunCommand(QStringLiteral("单据结算"));
        m_prompts->clear();
        tender(w, QString::fromLatin1(Tendered));
        ASSERT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    };
    const auto card = [] {
        return value(QStringLiteral("SELECT trim_scale(SUBTOTAL)||'|'||trim_scale(HYJF)||'|'||trim_scale(YAJIN)"
                                    " AS V FROM VIP WHERE DJBH='C7'"));
    };
    // Bill and ledger row of each posted bill, in order: amount|VIP_JF|ledger points.
    const auto bills = [] {
        return value(QStringLiteral("SELECT string_agg(trim_scale(O.SUBTOTAL)||'|'||trim_scale(O.VIP_JF)||'|'||"
                                    "trim_scale(I.XFJF), ' ' ORDER BY I.ITEMNO) AS V FROM LSD_ORDER O"
                                    " JOIN VIP_ITEM I ON I.DJBH=O.VIPNO AND I.LINK_DJBH=O.DJBH AND I.TYPE=1"
                                    " WHERE O.STATE=1 AND O.VIPNO='C7'"));
    };
    addCard(QStringLiteral("C7"), "50", "0");
    bill("R001", "2", "0", "200");
    EXPECT_EQ(card(), QStringLiteral("50|20|200"));
    // One of the two back: 10 points and 100 of spending go.
    bill("R001", "-1", "0", "0");
    EXPECT_EQ(card(), QStringLiteral("50|10|100"));
    EXPECT_EQ(bills(), QStringLiteral("200|20|20 -100|-10|-10"));
    EXPECT_EQ(value(QStringLiteral("SELECT trim_scale(SUM(XFJF)) AS V FROM VIP_ITEM WHERE DJBH='C7'")),
              QStringLiteral("10"));

    // The 10 points spent (0.10 of money) on a bill that earns 3; then the
    // other shirt comes back and takes its 10 points back all the same.
    bill("R003", "1", "0.1", "29.9");
    EXPECT_EQ(card(), QStringLiteral("50|3|130"));
    bill("R001", "-1", "0", "0");
    EXPECT_EQ(card(), QStringLiteral("50|-7|30"));
    EXPECT_EQ(bills(), QStringLiteral("200|20|20 -100|-10|-10 30|-7|-7 -100|-10|-10"));
    EXPECT_EQ(stock(), QStringLiteral("R001:10:500 R002:10:200 R003:4:40"));
}

TEST_F(PosWindow, AnExpiredOrVoidedCardIsRefusedAtPostingHoweverTheBillArrives)
{
    TFRM_LSKD *w = openPos();
    struct Case {
        const char *card;
        const char *change;
        const char *refusal;
    };
    const Case cases[] = {
        {"E1", "UPDATE VIP SET END_DATE=LOCALTIMESTAMP - interval '1 minute' WHERE DJBH='E1'",
         "对不起，您的会员卡已经过期"},
        {"E2", "UPDATE VIP SET STATE=2 WHERE DJBH='E2'", "对不起，您的会员卡已经作废"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.card);
        const QString number = QString::fromLatin1(c.card);
        addCard(number, "100", "0");
        // The card passed the checkout; it lapsed before the bill was posted.
        RetailCardState card;
        card.number = number;
        card.type = 1;
        card.spend = Decimal::fromInt(20);
        w->ApplyCard(card);
        scan(w, QStringLiteral("R002"));
        sql(QString::fromUtf8(c.change));
        w->RunCommand(QStringLiteral("单据结算"));
        tender(w, QStringLiteral("30"));
        EXPECT_TRUE(m_prompts->lastText(Kind::Error)
                        .startsWith(QStringLiteral("对不起,这张单据虽然已经保存.但是审核没有通过.原因:")
                                    + QString::fromUtf8(c.refusal)))
            << qPrintable(asked());
        EXPECT_EQ(value(QStringLiteral("SELECT trim_scale(SUBTOTAL) AS V FROM VIP WHERE DJBH='%1'").arg(number)),
                  QStringLiteral("100"));
        EXPECT_EQ(value(QStringLiteral("SELECT STATE AS V FROM LSD_ORDER WHERE VIPNO='%1'").arg(number)),
                  QStringLiteral("0"));
        w->RunCommand(QStringLiteral("增加单据"));
        ASSERT_TRUE(w->Editing()) << qPrintable(asked());
    }
}

TEST_F(PosWindow, TheBillDiscountRepricesAllLinesOrTheClickedOneAndTheFiguresFollow)
{
    TFRM_LSKD *w = openActivePos();
    for (const char *code : {"R001", "R002", "R003"})
        scan(w, QString::fromLatin1(code));
    ASSERT_EQ(w->Lines().RecordCount(), 3) << qPrintable(asked());
    const auto lines = [w] {
        QStringList out;
        for (int r = 0; r < w->Lines().RecordCount(); ++r)
            w->Lines().ReadRow(r, [&] {
                ClientDataSet &l = w->Lines();
                out.append(l.FieldByName(u"PRICE").AsDecimal().toString() + u'/'
                           + l.FieldByName(u"DISCOUNT").AsDecimal().toString() + u'/'
                           + l.FieldByName(u"AMOUNT").AsDecimal().toString());
            });
        return out.join(u' ');
    };
    // Ctrl+Z: the line's price times 0.8, on every line, then the retail
    // price less 5 on the clicked line alone.
    struct Step {
        int base;
        const char *op, *value;
        int line; // -1 every line
        const char *lines, *due;
    };
    const Step steps[] = {
        {3, "*", "0.8", -1, "80/80/80 40/80/40 24/80/24", "144.00"},
        {2, "-", "5", 1, "80/80/80 45/90/45 24/80/24", "149.00"},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.lines);
        if (st.line >= 0)
            clickLine(w, st.line);
        bool shown = false;
        RunWhenShown(QStringLiteral("TFRM_SETDISCOUNT"), [&](QWidget *d) {
            shown = true;
            auto *base = d->findChild<QComboBox *>(QStringLiteral("ComboBox1"));
            auto *op = d->findChild<QComboBox *>(QStringLiteral("ComboBox2"));
            base->setCurrentIndex(base->findData(st.base));
            op->setCurrentIndex(op->findData(QString::fromLatin1(st.op)));
            d->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QString::fromLatin1(st.value));
            if (st.line >= 0)
                d->findChild<QRadioButton *>(QStringLiteral("RadioCurrent"))->setChecked(true);
            d->findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
        });
        QTest::keyClick(lineGrid(w), Qt::Key_Z, Qt::ControlModifier);
        QTRY_VERIFY(shown);
        // QTRY_ ends the test quietly on a timeout: the EXPECT reports it.
        QTRY_COMPARE(lines(), QString::fromLatin1(st.lines));
        EXPECT_EQ(lines(), QString::fromLatin1(st.lines));
        EXPECT_EQ(figure(w, "SUBTOTAL"), QString::fromLatin1(st.due)) << qPrintable(asked());
    }
    EXPECT_FALSE(BulkChangeFlag);
}

TEST_F(PosWindow, TheReceiptLayoutIsKeptFromTheFirstShowAndItsProblemsAreToldThen)
{
    sql(QStringLiteral("DELETE FROM QUENDIX_PRINT WHERE PRINT_ID=125"));
    sql(QStringLiteral("INSERT INTO QUENDIX_PRINT (PRINT_ID, PRINT_NAME, USERID, PRINT_DATA) VALUES"
                       " (125, '小票', ';5', decode('00', 'hex'))"));
    const QString cached = QStringLiteral("当前打印格式在本地缓存失败,每次打印时系统将从服务器上获取");
    struct Case {
        const char *name;
        bool system;
        QStringList told;
    };
    const Case cases[] = {
        {"", false, {}},
        {"没有", false, {QStringLiteral("您要调用的打印格式\"没有\"不存在,请在打印格式管理器中增加打印格式"), cached}},
        {"小票", false, {QStringLiteral("对不起,您调用的打印格式\"小票\"您无权使用"), cached}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RememberPrintFormat(125, QString::fromUtf8(c.name), c.system);
        m_prompts->clear();
        m_layouts.clear();
        TFRM_LSKD *w = openPos();
        EXPECT_EQ(m_prompts->askedTexts(), c.told);
        // Without a default the shipped system format is kept, and printed
        // with even when it is gone from the server since.
        const QString saved = value(QStringLiteral("SELECT encode(PRINT_DATA,'hex') AS V FROM master.QUENDIX_PRINT"
                                                   " WHERE PRINT_ID=125 AND PRINT_NAME='标准格式'"));
        if (!*c.name)
            sql(QStringLiteral("DELETE FROM master.QUENDIX_PRINT WHERE PRINT_ID=125 AND PRINT_NAME='标准格式'"));
        scan(w, QStringLiteral("R003"));
        w->RunCommand(QStringLiteral("单据结算"));
        m_prompts->clear();
        tender(w, QStringLiteral("30"));
        if (!*c.name)
            sql(QStringLiteral("INSERT INTO master.QUENDIX_PRINT (PRINT_TYPE, PRINT_ID, PRINT_NAME, PRINT_DATA)"
                               " VALUES (%1, 125, '标准格式', decode('%2', 'hex'))")
                    .arg(Session().PUB_Dlfs)
                    .arg(saved));
        EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
        EXPECT_EQ(m_layouts, QStringList{*c.name ? QStringLiteral("-") : QStringLiteral("标准格式")});
        m_window.reset();
    }
}

// A refused print leaves the completed bill on screen, posted and showing
// who posted it; no next bill is started.
TEST_F(PosWindow, ABillLeftOnScreenByARefusedPrintShowsItsAuditor)
{
    DocumentHooks hooks = CurrentDocumentHooks();
    hooks.printWithFormat = [](const PrintRequest &) { throw Exception(QStringLiteral("对不起，您没有打印的权限")); };
    SetDocumentHooks(hooks);
    TFRM_LSKD *w = openPos();
    scan(w, QStringLiteral("R003"));
    w->RunCommand(QStringLiteral("单据结算"));
    m_prompts->clear();
    tender(w, QStringLiteral("30"));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，您没有打印的权限"));
    EXPECT_EQ(value(QStringLiteral("SELECT STATE||' '||SHHEREN AS V FROM LSD_ORDER")), QStringLiteral("1 1"));
    EXPECT_FALSE(w->Editing());
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("LAB_SHHEREN"))->text(), QStringLiteral("审核人：系统管理员"));
}

TEST_F(PosWindow, CtrlPPrintsTheLastBillAgainUnderItsRight)
{
    TFRM_LSKD *w = openActivePos();
    QTest::keyClick(lineGrid(w), Qt::Key_P, Qt::ControlModifier);
    QTRY_COMPARE(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，还没有可以再次打印的单据"));
    scan(w, QStringLiteral("R003"));
    const QString number = w->Header().FieldByName(u"DJBH").AsString();
    w->RunCommand(QStringLiteral("单据结算"));
    tender(w, QStringLiteral("30"));
    ASSERT_EQ(m_printed, QStringList{QStringLiteral("125:") + number}) << qPrintable(asked());
    // The next bill is open: Ctrl+P prints the one just sold.
    scan(w, QStringLiteral("R002"));
    QTest::keyClick(lineGrid(w), Qt::Key_P, Qt::ControlModifier);
    QTRY_COMPARE(m_printed.size(), 2);
    EXPECT_EQ(m_printed.value(1), QStringLiteral("125:") + number);
    EXPECT_EQ(w->Lines().RecordCount(), 1);

    m_window.reset();
    logInAs(7);
    w = openPos();
    m_prompts->clear();
    w->RunCommand(QStringLiteral("打印单据"));
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，您没有[允许再次打印]的权限"));
    EXPECT_EQ(m_printed.size(), 2);
}

TEST_F(PosWindow, ATakenBackDiscountNeedsTheRightsOfATypedOne)
{
    TFRM_LSKD *w = openPos();
    scan(w, QStringLiteral("R002"));
    scan(w, QStringLiteral("R001"));
    ASSERT_TRUE(w->SetLineField(1, QStringLiteral("DISCOUNT"), QStringLiteral("120"))) << qPrintable(asked());
    m_prompts->answerText(QStringLiteral("李"));
    w->RunCommand(QStringLiteral("单据搁置"));
    ASSERT_EQ(w->Lines().RecordCount(), 0) << qPrintable(asked());
    m_window.reset();

    // User 7 may not change prices: a wrong password refuses the bill, which
    // stays set aside; the supervisor's authorisation brings it back.
    logInAs(7);
    w = openPos();
    const auto takeBack = [&] {
        RunWhenShown(QStringLiteral("TFRM_SELECTCZRIGHT"),
                     [](QWidget *d) { d->findChild<QPushButton *>(QStringLiteral("OKBtn"))->click(); });
        w->RunCommand(QStringLiteral("单据恢复"));
    };
    authoriseAs("2", "wrong");
    takeBack();
    EXPECT_EQ(m_prompts->lastText(Kind::Error), QStringLiteral("对不起，您没有单价金额修改权限"));
    EXPECT_EQ(w->Lines().RecordCount(), 0);
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("0.00"));
    authoriseAs("2", "pass2");
    takeBack();
    ASSERT_EQ(w->Lines().RecordCount(), 2) << qPrintable(asked());
    w->Lines().Last();
    EXPECT_EQ(w->Lines().FieldByName(u"PRICE").AsDecimal().toString(), QStringLiteral("120"));
    EXPECT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("170.00"));
    EXPECT_TRUE(
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/DJGZ")).isEmpty());
}

TEST_F(PosWindow, TheShippedReceiptShowsWhatWasDueWhatTheCardPaidTheCashAndTheChange)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The real print entry, its preview open (no printer here).
    SetDocumentHooks(m_savedHooks);
    UpdateSession([](SessionValues &s) { s.PUB_MainOptions = QStringLiteral("1").leftJustified(16, u'0'); });
    registerMemberCardModules();
    AddShopGoods({{"R9/红/M", "外套", "件", 1, 40, 80, 100, 9, 10, 400}});
    addCard(QStringLiteral("C1"), "100", "10000");
    TFRM_LSKD *w = openPos();
    useCard(w, QStringLiteral("C1"), "30", "20");
    scan(w, QStringLiteral("R9/红/M"));
    scan(w, QStringLiteral("R002"));
    ASSERT_EQ(figure(w, "SUBTOTAL"), QStringLiteral("100.00")) << qPrintable(asked());
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("receipt.pdf"));
    RunWhenShown(QStringLiteral("FRM_PRINTVIEW"), [&](QWidget *d) {
        ExportPdf(static_cast<TFRM_PRINTVIEW *>(d)->Prepared(), pdf);
        d->findChild<QPushButton *>(QStringLiteral("CloseBtn"))->click();
    });
    w->RunCommand(QStringLiteral("单据结算"));
    m_prompts->clear();
    tender(w, QStringLiteral("120"));
    ASSERT_TRUE(m_prompts->askedTexts().isEmpty()) << qPrintable(asked());
    ASSERT_TRUE(QFile::exists(pdf));
    QProcess p;
    p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString time =
        value(QStringLiteral("SELECT to_char(CZ_DATE, 'YYYY-MM-DD HH24:MI') AS V FROM LSD_ORDER WHERE STATE=1"));
    for (const QString &expected :
         {QStringLiteral("外套 红/M"), QStringLiteral("金额：150.00"), QStringLiteral("储值卡付：30.00"),
          QStringLiteral("积分抵扣：20.00"), QStringLiteral("应收：100.00"), QStringLiteral("实收：120.00"),
          QStringLiteral("找零：20.00"), QStringLiteral("时间：") + time})
        EXPECT_TRUE(out.contains(expected)) << expected.toStdString() << " in\n" << out.toStdString();
}

TEST_F(PosWindow, TheLineGridIsLaidOutAsTheTillHasIt)
{
    UpdateSession(
        [](SessionValues &s) { s.SetDisplayFormats(QStringLiteral("¥#,##0.00"), QStringLiteral("0.#"), {}); });
    TFRM_LSKD *w = openPos();
    scan(w, QStringLiteral("R001"));
    ASSERT_TRUE(w->SetLineField(0, QStringLiteral("QUANTITY"), QStringLiteral("1.5"))) << qPrintable(asked());
    QTableView *g = lineGrid(w);
    QAbstractItemModel *m = g->model();
    const auto column = [m](const char *Title) {
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == QString::fromUtf8(Title))
                return c;
        return -1;
    };
    struct Case {
        const char *title;
        int width;
        const char *text;
        Qt::Alignment align;
        bool editable;
    };
    // 金额 holds its digit cells; the widths are the least a column has, and
    // every text fits its column.
    const int money = MoneyCellsWidth(g->font(), MoneyMinimumSlots) + 4;
    const Case cases[] = {
        {"序号", 30, "1", Qt::AlignRight, false},         {"编号", 100, "R001", Qt::AlignLeft, true},
        {"品名", 160, "衬衫", Qt::AlignLeft, false},      {"定价", 40, "¥100.00", Qt::AlignRight, false},
        {"数量", 60, "1.5", Qt::AlignRight, true},        {"成交价", 40, "¥100.00", Qt::AlignRight, true},
        {"金额", money, "150.00", Qt::AlignRight, true},  {"货位", 54, "默认货位", Qt::AlignLeft, false},
        {"成本单价", 60, "¥50.00", Qt::AlignRight, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        const int col = column(c.title);
        ASSERT_GE(col, 0);
        EXPECT_GE(g->columnWidth(col), c.width);
        EXPECT_EQ(m->index(0, col).data().toString(), QString::fromUtf8(c.text));
        if (c.width != money) {
            EXPECT_GE(g->columnWidth(col), g->fontMetrics().horizontalAdvance(QString::fromUtf8(c.text)) + 6);
        }
        EXPECT_TRUE(Qt::Alignment(m->index(0, col).data(Qt::TextAlignmentRole).toInt()) & c.align);
        EXPECT_EQ(bool(m->flags(m->index(0, col)) & Qt::ItemIsEditable), c.editable);
    }
    // 金额 in ledger cells; the buttons of 编号 and 货位 open their pickers.
    EXPECT_TRUE(static_cast<MoneyHeaderView *>(g->horizontalHeader())->IsMoneySection(column("金额")));
    EXPECT_FALSE(MoneyDigits(Decimal::fromInt(1000),
                             int(MoneySlots(g->visualRect(m->index(0, column("金额"))), g->font()).size()))
                     .isEmpty());
    bool picker = false;
    RunWhenShown(QStringLiteral("TPickNoForm"), [&](QWidget *d) {
        picker = true;
        QTest::keyClick(d, Qt::Key_Escape);
    });
    const QRect cell = g->visualRect(m->index(1, column("编号")));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, PickButtonDelegate::ButtonRect(cell).center());
    EXPECT_TRUE(picker);
    EXPECT_EQ(w->Lines().RecordCount(), 1);
}

} // namespace
