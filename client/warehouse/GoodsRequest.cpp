/*
 * Sets up the goods request document on top of the common warehouse window. The class object's
 * factory builds the window, which hands the policy and a layout without stores to its base. The
 * window's own addition is the header total, taken from the lines whenever the header is written.
 */
#include "client/warehouse/GoodsRequest.h"

#include "client/documents/DocumentTypes.h"
#include "client/documents/DocumentWindowClass.h"
#include "client/warehouse/WarehouseTypes.h"
#include "client/warehouse/WarehouseWindow.h"

namespace quendix {

namespace {

class GoodsRequestWindow final : public WarehouseWindow
{
public:
    GoodsRequestWindow(const DocumentWindowClass &FormClass)
        : WarehouseWindow(FormClass, GoodsRequestPolicy(), layout())
    {
    }

protected:
    void writeHeader() override
    {
        // The base writes its header fields first, so the total set afterwards is the one that
        // stays.
        WarehouseWindow::writeHeader();
        Header().FieldByName(u"QUANTITY").SetAsDecimal(Lines().Sum(u"QUANTITY"));
    }

private:
    // Static because it is called for a base constructor argument, before the window itself
    // exists.
    static WarehouseLayout layout()
    {
        WarehouseLayout l;
        l.sides = WarehouseLayout::Sides::None;
        l.costAtLocation = false;
        l.stockWarning = false;
        l.firstHandler = 1;
        return l;
    }
};

} // namespace

DocumentPolicy GoodsRequestPolicy()
{
    DocumentPolicy p;
    p.restoresScanMode = true;
    p.partnerTable.clear();
    p.lineDiscounts = false;
    p.handlerLabel = QStringLiteral("经 手 人：");
    p.handlerMissing = QStringLiteral("经手人不能为空");
    p.headerColumns =
        QStringLiteral("CORPNO,DJBH,STATE,ORDERDATE,P_S,ZDR,MEMO,SHHEREN,CZ_DATE,QUANTITY,DJLX").split(u',');
    p.lineColumns =
        QStringLiteral("TEMP_FIELD1,DJLX,UNIT_TAX,CORPNO,DJBH,ITEMNO,ID,SPMC,QUANTITY,UNITNAME").split(u',');
    // Each column shown here must also be listed in lineColumns above, as all six are.
    p.gridColumns = {{QStringLiteral("ITEMNO"), QStringLiteral("序号"), true, true, 30},
                     {QStringLiteral("ID"), QStringLiteral("款号"), true, false, 100},
                     {QStringLiteral("SPMC"), QStringLiteral("品名"), true, true, 160},
                     {QStringLiteral("UNITNAME"), QStringLiteral("计量单位"), true, true, 56},
                     {QStringLiteral("QUANTITY"), QStringLiteral("数量"), true, false, 40},
                     {QStringLiteral("TEMP_FIELD1"), QStringLiteral("附加属性"), true, false, 300}};
    p.sumFields = {QStringLiteral("QUANTITY")};
    p.priceRight = false;
    p.concurrencyCheck = false;
    p.noGoodsText = QStringLiteral("对不起，商品不存在");
    p.popupEntries = {QStringLiteral("二维模式")};
    p.log.audit = QStringLiteral("审核单据：");
    p.log.unaudit = QStringLiteral("反审核单据：");
    return p;
}

const DocumentWindowClass &TFRM_SQDHClass()
{
    // The types are declared before the class object is built. That object is built on the first
    // call and shared by later ones, so the returned reference stays valid.
    DeclareCountTypes();
    static const DocumentWindowClass c(100, [](const DocumentWindowClass &k) { return new GoodsRequestWindow(k); });
    return c;
}

} // namespace quendix
