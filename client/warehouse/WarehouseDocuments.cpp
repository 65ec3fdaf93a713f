/*
 * Defines the windows of four warehouse document types: 120 and 121 with one store, 105 between
 * two stores, and 122 between two companies. Each window-class function first has the types
 * declared with their rights and commands, then keeps one static class object whose factory
 * creates a WarehouseWindow. That window receives a policy, holding fields, grid columns, price
 * right and menu entries, and a layout, which names the header fields and labels of its sides.
 * Right numbers and field names are repeated between these parts and have to agree. The query
 * entries run later, against the window they are handed, and turn its current line into query
 * parameters.
 */
#include "client/warehouse/WarehouseDocuments.h"

#include "client/core/RequestFunctions.h"
#include "client/documents/DocumentTypes.h"
#include "client/documents/DocumentWindowClass.h"
#include "client/warehouse/WarehouseWindow.h"
#include "client/widgets/ShortCutCodes.h"
#include "client/widgets/TFRM_SELECT_GROUP.h"

#include <algorithm>

namespace quendix {

namespace {

// Adds the modifier to the key code in one integer. The key has to be a capital letter, as in
// ctrl('X'), because letter key codes equal the capitals' character codes.
constexpr int ctrl(char key)
{
    return ShortCutCtrl + key;
}

constexpr int kF6 = 117, kF7 = 118;

// Appends the line commands and the exit command after the record commands, so those keep their
// positions at the front of the list.
std::vector<DocumentCommand> warehouseCommands()
{
    std::vector<DocumentCommand> c = RecordCommands(true);
    c.insert(c.end(),
             {{QStringLiteral("修改明细单价"), 0},
              {QStringLiteral("修改明细数量"), kF6},
              {QStringLiteral("删除明细"), kF7},
              {QStringLiteral("退出"), ctrl('X')}});
    return c;
}

// Starts from the type already known under this number and changes a copy, so whatever is not set
// here keeps its known value. A number without a known type is passed over silently.
void declare(int djlx)
{
    const DocumentType *known = FindDocumentType(djlx);
    if (!known)
        return;
    DocumentType t = *known;
    // Type 122 has its rights under the chain-management branch, the other three under warehouse
    // business.
    t.rightsPath = djlx == 122 ? QStringLiteral("菜单及操作权限;连锁管理") : QStringLiteral("菜单及操作权限;库房业务");
    t.rights = {{1, QStringLiteral("增加单据")},
                {2, QStringLiteral("编辑单据")},
                {3, QStringLiteral("删除单据")},
                {4, QStringLiteral("审核单据")},
                {5, QStringLiteral("反审核单据")}};
    // The number 6 is the one StoreTransferPolicy names in priceRightItem, and 7 below is the one
    // in CompanyTransferPolicy. Both carry the same caption, so only the numbers tell them apart;
    // change each pair together.
    if (djlx == 105)
        t.rights.push_back({6, QStringLiteral("修改金额及单价")});
    if (djlx == 122)
        t.rights.push_back({7, QStringLiteral("修改金额及单价")});
    t.commands = warehouseCommands();
    t.options = SaveOptions();
    t.audited = true;
    RegisterDocumentType(t);
}

using Column = DocumentPolicy::Column;

// The in/out ledger (query 2057) of the goods of the line in one of the
// transfer's two stores, as the user chooses.
DocumentPolicy::QueryEntry ledgerQuery()
{
    return {QStringLiteral("服装出入库台帐"), [](DocumentWindow &w) {
                auto *window = dynamic_cast<WarehouseWindow *>(&w);
                // Both stores must be chosen, since the user is offered the two by name; a
                // negative number means none is set. An empty parameter list is returned
                // otherwise, as it is further down for a cancelled choice or a missing goods code.
                if (!window || window->OutStoreNo() < 0 || window->InStoreNo() < 0)
                    return QStringList();
                // One company serves for both stores, which fits a transfer inside a company;
                // store names are looked up under it too.
                const int corp = w.Header().FieldByName(u"CORPNO").AsInteger();
                auto storeName = [corp](int store) {
                    return GETVALUE(QStringLiteral("AllStore"), QStringLiteral("Description"),
                                    QStringLiteral("CorpNo;StoreNo"), {Variant(corp), Variant(store)})
                        .toString();
                };
                // The order of adding gives the choice its meaning: index 0 is the issuing store,
                // index 1 the receiving one. With stores 3 and 5, picking the second entry queries
                // store 5.
                StringObjectList sides;
                sides.Add(QStringLiteral("出库房：") + storeName(window->OutStoreNo()), 0);
                sides.Add(QStringLiteral("入库房：") + storeName(window->InStoreNo()), 0);
                const int chosen = SHOW_SELECT_GROUP(QStringLiteral("请选择要查询那个库房"), sides);
                // The field is read only when the lines are open and not empty; otherwise the code
                // stays empty and the test below ends the query.
                const QString id =
                    w.Lines().Active() && !w.Lines().IsEmpty() ? w.Lines().FieldByName(u"ID").AsString() : QString();
                if (chosen < 0 || id.trimmed().isEmpty())
                    return QStringList();
                const int store = chosen == 0 ? window->OutStoreNo() : window->InStoreNo();
                // Company and store are each passed twice: Bak_Text carries the number, Text the
                // name belonging to it.
                return QStringList{QStringLiteral("QueryId=2057"),
                                   QStringLiteral("ID_Value.Text=") + id,
                                   QStringLiteral("CORPNO_Value.Bak_Text=%1").arg(corp),
                                   QStringLiteral("CORPNO_Value.Text=")
                                       + GETVALUE(QStringLiteral("Corp"), QStringLiteral("Description"),
                                                  QStringLiteral("CorpNo"), {Variant(corp)})
                                             .toString(),
                                   QStringLiteral("StoreNo_Value.Bak_Text=%1").arg(store),
                                   QStringLiteral("StoreNo_Value.Text=") + storeName(store),
                                   QStringLiteral("OrderDate=ALL"),
                                   QStringLiteral("Show=1"),
                                   QStringLiteral("IsQuery=1")};
            }};
}

// The common base of the three policies below. Each takes its own copy and then sets or overrides
// fields, so a change here reaches all four document types.
DocumentPolicy commonPolicy()
{
    DocumentPolicy p;
    p.restoresScanMode = true;
    p.partnerTable.clear();
    p.handlerMissing.clear(); // the layer checks the handler after the stores
    p.presetPrice = QStringLiteral("JHDJ1");
    p.lineDiscounts = false;
    p.cardCaption = QStringLiteral("商品详细资料");
    p.pictureCaption = QStringLiteral("商品图片");
    p.pictureOfStyle = true;
    return p;
}

// The transfer between companies shows the tag price before the quantity.
std::vector<Column> transferColumns(bool tagPriceLocked)
{
    // Both transfers share this set, which has two location columns, HW for the issuing side and
    // HW1 for the receiving one. The argument fills the fourth value of LS_PRICE and also decides
    // the column order below.
    std::vector<Column> columns{{QStringLiteral("ITEMNO"), QStringLiteral("序号"), true, true, 30},
                                {QStringLiteral("ID"), QStringLiteral("款号"), true, false, 100},
                                {QStringLiteral("SPMC"), QStringLiteral("品名"), true, true, 160},
                                {QStringLiteral("UNITNAME"), QStringLiteral("计量单位"), true, true, 60},
                                {QStringLiteral("QUANTITY"), QStringLiteral("数量"), true, false, 40},
                                {QStringLiteral("LS_PRICE"), QStringLiteral("吊牌价"), true, tagPriceLocked, 50},
                                {QStringLiteral("LSJE"), QStringLiteral("吊牌金额"), true, true, 100},
                                {QStringLiteral("PRICE"), QStringLiteral("成本"), true, false, 50},
                                {QStringLiteral("AMOUNT"), QStringLiteral("金额"), true, false, 100},
                                {QStringLiteral("HW"), QStringLiteral("出货位"), true, true, 54},
                                {QStringLiteral("HW1"), QStringLiteral("入货位"), true, true, 54}};
    // Moves QUANTITY from position 4 to behind LS_PRICE and LSJE, giving LS_PRICE, LSJE, QUANTITY.
    // The offsets count from the list above, so a column added or removed before LSJE requires new
    // ones.
    if (tagPriceLocked)
        std::rotate(columns.begin() + 4, columns.begin() + 5, columns.begin() + 7);
    return columns;
}

} // namespace

// The query number and date switch are captured by value, because the function runs long after
// this call has returned. Company and goods are read from the window at that moment, so the query
// follows the current line.
DocumentPolicy::QueryEntry StockQueryEntry(const QString &Caption, int QueryId, bool AllDates)
{
    return {Caption, [QueryId, AllDates](DocumentWindow &w) {
                // Active is tested first, then IsEmpty, and only then is the field read; a line
                // without a goods code gives an empty list as well.
                if (!w.Lines().Active() || w.Lines().IsEmpty()
                    || w.Lines().FieldByName(u"ID").AsString().trimmed().isEmpty())
                    return QStringList();
                const int corp = w.Header().FieldByName(u"CORPNO").AsInteger();
                QStringList p{QStringLiteral("QueryId=%1").arg(QueryId),
                              QStringLiteral("ID_Value.Text=") + w.Lines().FieldByName(u"ID").AsString(),
                              QStringLiteral("CORPNO_Value.Bak_Text=%1").arg(corp),
                              QStringLiteral("CORPNO_Value.Text=")
                                  + GETVALUE(QStringLiteral("Corp"), QStringLiteral("Description"),
                                             QStringLiteral("CorpNo"), {Variant(corp)})
                                        .toString()};
                // Adds the date parameter only on request: the callers pass true for 2058 and
                // 2059, and false for 2051, which then goes without any OrderDate.
                if (AllDates)
                    p << QStringLiteral("OrderDate=ALL");
                p << QStringLiteral("Show=1") << QStringLiteral("IsQuery=1");
                return p;
            }};
}

void DeclareWarehouseTypes()
{
    // The initialiser of a static local runs once, on the first call, so every window-class
    // function can call this freely and the types are still declared a single time.
    static const bool declared = [] {
        for (int djlx : {120, 121, 105, 122})
            declare(djlx);
        return true;
    }();
    // Marks the variable as used; it exists only for its initialiser.
    static_cast<void>(declared);
}

// Serves 120 and 121 alike; within it the number changes nothing but the spacing of the handler
// label. What else differs between the two is set in OtherIssueLayout.
DocumentPolicy OtherIssuePolicy(int Djlx)
{
    DocumentPolicy p = commonPolicy();
    p.headerColumns =
        QStringLiteral("CORPNO,DJBH,STATE,ORDERDATE,P_S,ZDR,MEMO,SHHEREN,CZ_DATE,SUBTOTAL,QUANTITY,STORENO,DJLX")
            .split(u',');
    p.lineColumns =
        QStringLiteral("DJLX,UNIT_TAX,CORPNO,DJBH,ITEMNO,ID,SPMC,UNITNAME,QUANTITY,LS_PRICE,PRICE,AMOUNT,HW")
            .split(u',');
    // One store is involved, so there is a single location column, where the transfers show HW and
    // HW1.
    p.gridColumns = {{QStringLiteral("ITEMNO"), QStringLiteral("序号"), true, true, 30},
                     {QStringLiteral("ID"), QStringLiteral("款号"), true, false, 100},
                     {QStringLiteral("SPMC"), QStringLiteral("品名"), true, true, 160},
                     {QStringLiteral("UNITNAME"), QStringLiteral("计量单位"), true, true, 60},
                     {QStringLiteral("QUANTITY"), QStringLiteral("数量"), true, false, 40},
                     {QStringLiteral("LS_PRICE"), QStringLiteral("吊牌价"), true, true, 50},
                     {QStringLiteral("LSJE"), QStringLiteral("吊牌金额"), true, true, 100},
                     {QStringLiteral("PRICE"), QStringLiteral("单价"), true, false, 50},
                     {QStringLiteral("AMOUNT"), QStringLiteral("金额"), true, false, 100},
                     {QStringLiteral("HW"), QStringLiteral("货位"), true, true, 54}};
    // Prices are typed freely; the line-price command still tests right 7.
    p.priceRight = false;
    p.handlerLabel = Djlx == 120 ? QStringLiteral("经手人：") : QStringLiteral("经 手 人：");
    p.log.audit = QStringLiteral("审核单据：");
    p.log.unaudit = QStringLiteral("反审核单据：");
    // The caption appears again in popupEntries; keep the two texts identical when renaming the
    // query.
    p.queryEntries = {StockQueryEntry(QStringLiteral("商品库存分布情况"), 2051, false)};
    p.popupEntries = {QStringLiteral("商品详细资料"), QStringLiteral("商品库存分布情况"), QStringLiteral("商品图片"),
                      QStringLiteral("二维模式")};
    // Appends to the sum fields the policy already has instead of replacing them. LSJE is a grid
    // column but is not among lineColumns.
    p.sumFields << QStringLiteral("LSJE");
    return p;
}

// Both types put their single store in the out fields, 121 included, so code reading the layout
// finds it there for either. Cost by location and the stock warning are switched on for 120 only.
WarehouseLayout OtherIssueLayout(int Djlx)
{
    WarehouseLayout l;
    l.sides = WarehouseLayout::Sides::One;
    l.outStore = QStringLiteral("STORENO");
    l.outStoreLabel = Djlx == 120 ? QStringLiteral("库  房：") : QStringLiteral("库房：");
    l.costAtLocation = Djlx == 120;
    l.stockWarning = Djlx == 120;
    return l;
}

// The types are declared before the class object is first built. The object is a static local, so
// the returned reference stays valid and is the same on each call.
const DocumentWindowClass &TFRM_QTCKClass()
{
    DeclareWarehouseTypes();
    // Policy and layout are built anew whenever the factory runs, so each window gets its own and
    // none can change those of another.
    static const DocumentWindowClass c(120, [](const DocumentWindowClass &k) {
        return new WarehouseWindow(k, OtherIssuePolicy(120), OtherIssueLayout(120));
    });
    return c;
}

// Differs from the class above only in the number 121, which must be the same in the class, the
// policy and the layout.
const DocumentWindowClass &TFRM_QTRKClass()
{
    DeclareWarehouseTypes();
    static const DocumentWindowClass c(121, [](const DocumentWindowClass &k) {
        return new WarehouseWindow(k, OtherIssuePolicy(121), OtherIssueLayout(121));
    });
    return c;
}

// The transfer stays within one company: the header has a single CORPNO with STORENO and STORENO2,
// and each line has a location for either store.
DocumentPolicy StoreTransferPolicy()
{
    DocumentPolicy p = commonPolicy();
    p.headerColumns = QStringLiteral("STORENO2,CORPNO,DJBH,STATE,ORDERDATE,P_S,ZDR,MEMO,SHHEREN,CZ_DATE,SUBTOTAL,"
                                     "QUANTITY,STORENO,DJLX")
                          .split(u',');
    p.lineColumns = QStringLiteral("DISCOUNT,SHOW_QUANTITY,DGSL,PF_PRICE,DJLX,UNIT_TAX,CORPNO,DJBH,ITEMNO,ID,SPMC,"
                                   "UNITNAME,QUANTITY,LS_PRICE,PRICE,AMOUNT,HW,HW1")
                        .split(u',');
    // False leaves the tag price open to typing and keeps the quantity in front of it.
    p.gridColumns = transferColumns(false);
    p.sumFields << QStringLiteral("LSJE");
    p.priceRight = true;
    // Must be the number under which declare adds the price right for type 105.
    p.priceRightItem = 6;
    // LS_PRICE is listed here because it can be typed in this document; CompanyTransferPolicy
    // locks that column and leaves it out.
    p.priceFields = {QStringLiteral("PRICE"), QStringLiteral("AMOUNT"), QStringLiteral("LS_PRICE")};
    p.handlerLabel = QStringLiteral("经 手 人：");
    p.log.audit = QStringLiteral("审核单据：");
    p.queryEntries = {StockQueryEntry(QStringLiteral("商品库存分部表"), 2051, false), ledgerQuery()};
    p.popupEntries = {QStringLiteral("商品图片"), QStringLiteral("商品库存分部表"), QStringLiteral("商品详细资料"),
                      QStringLiteral("服装出入库台帐"), QStringLiteral("二维模式")};
    return p;
}

// The field names have to be among the headerColumns of StoreTransferPolicy. No company fields are
// set, since both stores share the document's CORPNO.
WarehouseLayout StoreTransferLayout()
{
    WarehouseLayout l;
    l.sides = WarehouseLayout::Sides::Two;
    l.outStore = QStringLiteral("STORENO");
    l.inStore = QStringLiteral("STORENO2");
    l.outStoreLabel = QStringLiteral("出库房：");
    l.inStoreLabel = QStringLiteral("入库房：");
    l.firstHandler = 1;
    l.twoStoresNeeded = QStringLiteral("对不起，您要使用商品移库的功能必须要设定两个库房以上才可以");
    return l;
}

const DocumentWindowClass &TFRM_SPYKClass()
{
    DeclareWarehouseTypes();
    static const DocumentWindowClass c(105, [](const DocumentWindowClass &k) {
        return new WarehouseWindow(k, StoreTransferPolicy(), StoreTransferLayout());
    });
    return c;
}

// Each side has its own company and store, CORPNO1 with STORENO1 and CORPNO2 with STORENO2, beside
// the document's own CORPNO. There is no plain STORENO in this header, so code for the other types
// cannot be reused here by that name.
DocumentPolicy CompanyTransferPolicy()
{
    DocumentPolicy p = commonPolicy();
    p.headerColumns = QStringLiteral("STORENO1,STORENO2,CORPNO2,CORPNO1,CORPNO,DJBH,STATE,ORDERDATE,P_S,ZDR,MEMO,"
                                     "SHHEREN,CZ_DATE,SUBTOTAL,QUANTITY,DJLX")
                          .split(u',');
    p.lineColumns = QStringLiteral("DISCOUNT,DGSL,SHOW_QUANTITY,PF_PRICE,DJLX,UNIT_TAX,CORPNO,DJBH,ITEMNO,ID,SPMC,"
                                   "UNITNAME,LS_PRICE,QUANTITY,PRICE,AMOUNT,HW,HW1")
                        .split(u',');
    // True locks the tag price and moves it, with its amount, in front of the quantity.
    p.gridColumns = transferColumns(true);
    p.sumFields << QStringLiteral("LSJE");
    p.priceRight = true;
    // Must be the number under which declare adds the price right for type 122; 105 uses 6.
    p.priceRightItem = 7;
    p.priceFields = {QStringLiteral("PRICE"), QStringLiteral("AMOUNT")};
    p.handlerLabel = QStringLiteral("经 手 人：");
    p.log.add = QStringLiteral("单据增加：");
    p.log.edit = QStringLiteral("单据编辑：");
    p.log.save = QStringLiteral("单据保存：");
    p.log.cancel = QStringLiteral("单据取消：");
    // The sales and purchase histories, 2058 and 2059, cover all dates. The stock query 2051 is
    // the one the other documents use as well.
    p.queryEntries = {StockQueryEntry(QStringLiteral("商品历史销售表"), 2058, true),
                      StockQueryEntry(QStringLiteral("商品库存分部表"), 2051, false),
                      StockQueryEntry(QStringLiteral("商品历史进货表"), 2059, true)};
    p.popupEntries = {QStringLiteral("商品历史销售表"), QStringLiteral("商品库存分部表"),
                      QStringLiteral("商品历史进货表"), QStringLiteral("商品详细资料"), QStringLiteral("二维模式")};
    return p;
}

// Names a company and a store field for each side, all four of them present in the headerColumns
// of CompanyTransferPolicy. Out is the side numbered 1 and in the side numbered 2; swapping them
// would reverse the direction of the transfer.
WarehouseLayout CompanyTransferLayout()
{
    WarehouseLayout l;
    l.sides = WarehouseLayout::Sides::Companies;
    l.outCorp = QStringLiteral("CORPNO1");
    l.outStore = QStringLiteral("STORENO1");
    l.inCorp = QStringLiteral("CORPNO2");
    l.inStore = QStringLiteral("STORENO2");
    l.outCorpLabel = QStringLiteral("调出公司：");
    l.outStoreLabel = QStringLiteral("出库房：");
    l.inCorpLabel = QStringLiteral("调入公司：");
    l.inStoreLabel = QStringLiteral("入库房：");
    l.firstHandler = 1;
    l.twoCompaniesNeeded = QStringLiteral("对不起，您要使用公司调拨的功能必须要有两个公司以上才可以。");
    return l;
}

const DocumentWindowClass &TFRM_ZGSPHClass()
{
    DeclareWarehouseTypes();
    static const DocumentWindowClass c(122, [](const DocumentWindowClass &k) {
        return new WarehouseWindow(k, CompanyTransferPolicy(), CompanyTransferLayout());
    });
    return c;
}

} // namespace quendix
