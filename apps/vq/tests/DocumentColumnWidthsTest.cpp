/*
 * Opens document windows by module number and compares the line columns they show with a table of
 * titles and widths. The suite registers the purchasing, sales and warehouse modules first, since
 * the windows are looked up among the registered ones. Each window is read into one string of
 * title=width pairs, closed, and compared with its row of the table. The widths of money columns
 * depend on the font, so the table holds base widths that are raised at run time before the
 * comparison.
 */
#include "client/documents/MoneyCellDelegate.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/purchasing/PurchasingModules.h"
#include "client/sales/SalesModules.h"
#include "client/warehouse/StockTaking.h"
#include "client/warehouse/WarehouseModules.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "client/widgets/tests/WindowSteps.h"

#include <QApplication>

#include <algorithm>

using namespace quendix;
using namespace quendix::test;

namespace {

class DocumentColumnWidthsTest : public DocumentTest
{
protected:
    static void SetUpTestSuite()
    {
        DocumentTest::SetUpTestSuite();
        registerPurchasingModules();
        registerSalesModules();
        registerWarehouseModules();
    }

    // The line columns of module Module's window as the user opens it: from
    // the menu, the count sheets from their stock-taking (modally).
    QString columnsOf(int Module)
    {
        // This text stays if no document window appears, so the comparison fails with a readable
        // reason.
        QString shown = QStringLiteral("no window");
        // Closes every window it is given but takes the columns from a document window only. If
        // the modal window were left open, the call that showed it would not return.
        const auto read = [&](QWidget *top) {
            if (auto *w = qobject_cast<DocumentWindow *>(top))
                shown = shownColumns(w);
            top->close();
        };
        // The count sheets open modally, so the reader has to be set up before the call that shows
        // them. By the time that call returns, shown is filled.
        if (Module == 172) {
            RunWhenShown(QStringLiteral("TFRM_KFPD"), read);
            ShowCountSheets(0, QString(), QString(), false);
            return shown;
        }
        const TCustomQovFormClass *c = FindQovForm(Module);
        if (!c)
            return QStringLiteral("no module");
        // The new window is found by comparing the top-level windows before and after Execute, so
        // one that was already open is not read by mistake.
        const QList<QWidget *> before = QApplication::topLevelWidgets();
        c->Execute({});
        for (QWidget *top : QApplication::topLevelWidgets())
            if (!before.contains(top) && qobject_cast<DocumentWindow *>(top))
                read(top);
        // Lets the events left over from closing be handled before the next module is opened.
        QApplication::processEvents();
        return shown;
    }
};

// Each document window opens with its line columns in their order, under
// their titles and at their own widths.
TEST_F(DocumentColumnWidthsTest, EachWindowsLineColumnsOpenAtTheirWidths)
{
    // The seven goods columns that many of the windows begin with. The space at the end is needed,
    // because the pairs of a row are separated by single spaces and more are appended.
    const QString goods = QStringLiteral("序号=30 款号=100 品名=160 计量单位=60 数量=40 吊牌价=50 吊牌金额=100 ");
    const QString transfer = QStringLiteral("成本=50 金额=100 出货位=54 入货位=54");
    const struct {
        int module;
        QString columns;
    } cases[] = {
        {89, goods + QStringLiteral("进价=50 金额=100")},
        {96, goods + QStringLiteral("折扣=40 进价=50 金额=100 货位=54")},
        {97,
         QStringLiteral("序号=30 款号=110 品名=160 计量单位=60 数量=40 吊牌价=50 吊牌金额=100 进价=50 金额=90 "
                        "货位=54")},
        {106, QStringLiteral("进货单号=130 未付金额=97 付款金额=90")},
        {109, QStringLiteral("进退单号=130 未收金额=97 收款金额=90")},
        {110, QStringLiteral("进货单号=130 剩余金额=97 发票金额=90")},
        {135, QStringLiteral("进退单号=130 剩余金额=97 发票金额=90")},
        {92, goods + QStringLiteral("批发价=50 金额=100")},
        {98, goods + QStringLiteral("折扣=40 单价=50 金额=90 货位=54 成本单价=60 批次号=60")},
        {99,
         QStringLiteral("序号=30 款号=100 品名=160 单位=60 数量=40 折扣=40 吊牌价=50 吊牌金额=100 单价=50 金额=90 "
                        "货位=54 成本单价=60 批次号=60")},
        {107, QStringLiteral("销售单号=130 未收金额=97 收款金额=90")},
        {108, QStringLiteral("销退单号=130 未付金额=97 付款金额=90")},
        {111, QStringLiteral("销售单号=130 剩余金额=97 发票金额=90")},
        {134, QStringLiteral("销退单号=130 剩余金额=97 发票金额=90")},
        {287,
         QStringLiteral("序号=30 款号=100 品名=160 规格型号=60 计量单位=60 数量=40 吊牌价=50 折扣=40 成交价=50 "
                        "金额=90")},
        {120, goods + QStringLiteral("单价=50 金额=100 货位=54")},
        {121, goods + QStringLiteral("单价=50 金额=100 货位=54")},
        {105, goods + transfer},
        {122, QStringLiteral("序号=30 款号=100 品名=160 计量单位=60 吊牌价=50 吊牌金额=100 数量=40 ") + transfer},
        {123,
         QStringLiteral("序号=30 款号=100 品名=160 计量单位=60 成本单价=60 帐面数量=60 账面金额=100 定价=50 码洋=90 "
                        "实盘数量=60 盈亏数量=60 盈亏金额=100 货位=54")},
        {172, QStringLiteral("序号=30 款号=100 品名=160 计量单位=60 盘点数量=60 货位=54")},
        {100, QStringLiteral("序号=30 款号=100 品名=160 计量单位=56 数量=40 附加属性=300")},
    };
    // The cost price of the wholesale lines shows under a costing method
    // other than the purchase price.
    sql(QStringLiteral("UPDATE CORP SET JJFS='移动平均' WHERE CORPNO=0"));
    // Amount columns have room for the digit cells of ten thousands and more.
    const int money = MoneyCellsWidth(QApplication::font(), MoneyMinimumSlots) + 4;
    // Titles are matched whole, so 吊牌金额 is listed beside 金额, and price columns such as 单价 keep the
    // width given in the table. A new amount column must be added here to get the wider minimum.
    const QStringList moneyTitles{QStringLiteral("金额"),     QStringLiteral("吊牌金额"), QStringLiteral("未付金额"),
                                  QStringLiteral("付款金额"), QStringLiteral("未收金额"), QStringLiteral("收款金额"),
                                  QStringLiteral("剩余金额"), QStringLiteral("发票金额"), QStringLiteral("盈亏金额"),
                                  QStringLiteral("账面金额"), QStringLiteral("码洋")};
    // Raises the money columns to the width the digit cells need. If money were 95, 付款金额=90 would
    // become 付款金额=95, while 金额=100 and 货位=54 would stay as they are. Splitting at spaces works
    // because no title contains one.
    const auto withMoney = [&](const QString &columns) {
        QStringList out;
        for (const QString &pair : columns.split(u' ')) {
            const QString title = pair.section(u'=', 0, 0);
            const int width = pair.section(u'=', 1).toInt();
            out << (moneyTitles.contains(title) ? title + u'=' + QString::number(std::max(width, money)) : pair);
        }
        return out.join(u' ');
    };
    for (const auto &c : cases) {
        const QString shown = columnsOf(c.module);
        const QString given = withMoney(c.columns);
        // A mismatch is recorded and the loop goes on, so one run reports every window that
        // differs. The texts of the prompts are added because a message box may explain why a
        // window did not open.
        EXPECT_TRUE(shown == given) << c.module << "\n  shown: " << qPrintable(shown)
                                    << "\n  given: " << qPrintable(given) << '\n'
                                    << qPrintable(m_prompts->askedTexts().join(u'\n'));
    }
    // Mismatches above do not end the test, so this line is still reached and the costing method
    // does not stay changed for tests that follow.
    sql(QStringLiteral("UPDATE CORP SET JJFS='进价核算' WHERE CORPNO=0"));
}

} // namespace
