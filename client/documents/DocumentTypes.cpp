#include "client/documents/DocumentTypes.h"

#include "client/widgets/ShortCutCodes.h"
#include "client/widgets/StringObjectList.h"

#include <algorithm>
#include <map>

namespace quendix {

namespace {

constexpr int ctrl(char key)
{
    return ShortCutCtrl + key;
}

// Virtual-key codes the defaults use.
constexpr int kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36;
constexpr int kF2 = 113, kF4 = 115, kF5 = 116, kF6 = 117, kF7 = 118;

bool among(int djlx, std::initializer_list<int> list)
{
    return std::find(list.begin(), list.end(), djlx) != list.end();
}

} // namespace

std::vector<DocumentCommand> RecordCommands(bool Audited)
{
    std::vector<DocumentCommand> c{{QStringLiteral("查询单据"), ctrl('Q')}, {QStringLiteral("增加单据"), ctrl('A')},
                                   {QStringLiteral("编辑单据"), ctrl('E')}, {QStringLiteral("删除单据"), ctrl('D')},
                                   {QStringLiteral("取消单据"), ctrl('T')}, {QStringLiteral("保存单据"), ctrl('S')}};
    if (Audited) {
        c.push_back({QStringLiteral("审核单据"), ctrl('H')});
        c.push_back({QStringLiteral("反审核单据"), ctrl('J')});
    }
    c.push_back({QStringLiteral("打印单据"), ctrl('P')});
    c.push_back({QStringLiteral("单据到顶"), ShortCutCtrl + kHome});
    c.push_back({QStringLiteral("上一张单据"), ShortCutCtrl + kPageUp});
    c.push_back({QStringLiteral("下一张单据"), ShortCutCtrl + kPageDown});
    c.push_back({QStringLiteral("单据到底"), ShortCutCtrl + kEnd});
    return c;
}

QStringList SaveOptions()
{
    return {QStringLiteral("保存后自动增加单据=在单据保存后是否增加单据"),
            QStringLiteral("进入后自动增加单据=在打开这个模块后是否增加单据"),
            QStringLiteral("保存后打印=在单据保存后是否自动打印"),
            QStringLiteral("保存后审核=在单据保存后是否自动审核"),
            QStringLiteral("审核后打印=在单据审核后是否自动打印")};
}

namespace {

std::vector<DocumentCommand> commandsOf(int djlx)
{
    std::vector<DocumentCommand> c;
    if (among(djlx, {96, 99}))
        c.push_back({QStringLiteral("付款"), 0});
    else if (among(djlx, {97, 98}))
        c.push_back({QStringLiteral("收款"), 0});
    else if (among(djlx, {106, 109, 110, 135}))
        c.push_back({QStringLiteral("选择进货单"), kF4});
    else if (among(djlx, {107, 108, 134}))
        c.push_back({QStringLiteral("选择销售单"), kF4});
    else if (djlx == 111)
        c.push_back({QStringLiteral("选择销售单"), 0});

    const std::vector<DocumentCommand> record = RecordCommands(djlx != 287);
    c.insert(c.end(), record.begin(), record.end());

    if (among(djlx, {89, 96, 97, 98, 99, 287}))
        c.push_back({QStringLiteral("单据折扣"), ctrl('Z')});
    if (among(djlx, {96, 97, 98, 99, 287}))
        c.push_back({QStringLiteral("修改明细折扣"), kF2});
    if (among(djlx, {92, 96, 97, 98, 99, 287})) {
        c.push_back({QStringLiteral("修改明细单价"), 0});
        c.push_back({QStringLiteral("修改明细数量"), kF6});
        c.push_back({QStringLiteral("删除明细"), kF7});
    }
    if (among(djlx, {106, 108}))
        c.push_back({QStringLiteral("付款金额"), kF5});
    if (among(djlx, {107, 109}))
        c.push_back({QStringLiteral("收款金额"), kF5});
    if (among(djlx, {110, 111, 134, 135}))
        c.push_back({QStringLiteral("发票金额"), kF5});
    if (djlx == 106)
        c.push_back({QStringLiteral("预付金额"), kF6});
    if (djlx == 107)
        c.push_back({QStringLiteral("预收金额"), kF6});
    if (among(djlx, {106, 107}))
        c.push_back({QStringLiteral("期初金额"), kF7});
    c.push_back({QStringLiteral("退出"), ctrl('X')});
    return c;
}

// The declarations of the purchasing and wholesale windows; the other
// subsystems' windows declare theirs when they register.
void declare(DocumentType &t)
{
    if (t.subsystem != 5 && t.subsystem != 6)
        return;
    if (among(t.djlx, {89, 96, 97, 106, 109, 110, 135}))
        t.rightsPath = QStringLiteral("菜单及操作权限;采购业务");
    else if (among(t.djlx, {112, 113}))
        t.rightsPath = QStringLiteral("菜单及操作权限;财务管理");
    else
        t.rightsPath = QStringLiteral("菜单及操作权限;批发业务");
    t.rights = {{1, QStringLiteral("增加单据")}, {2, QStringLiteral("编辑单据")}, {3, QStringLiteral("删除单据")}};
    if (t.djlx != 287) {
        t.rights.push_back({4, QStringLiteral("审核单据")});
        t.rights.push_back({5, QStringLiteral("反审核单据")});
    } else {
        t.audited = false;
    }
    if (among(t.djlx, {96, 97, 98, 99})) {
        t.rights.push_back({6, QStringLiteral("删除商品明细")});
        t.rights.push_back({7, QStringLiteral("修改金额及单价")});
        t.rights.push_back({8, QStringLiteral("下调单价")});
    }
    t.commands = commandsOf(t.djlx);
    t.options = SaveOptions();
    if (t.djlx == 92)
        t.options.push_back(QStringLiteral("备注重复=在单据保存后检查是否有重复的备注"));
}

std::map<int, DocumentType> builtIn()
{
    struct Row {
        int djlx;
        const char *caption;
        const char *className;
        const char *header;
        const char *lines;
        int subsystem;
    };
    static const Row rows[] = {
        {89, "进货订单", "TFRM_JHDKP", "ORDERS", "ORDERITM", 5},
        {92, "销售订单", "TFRM_XSDKP", "ORDERS", "ORDERITM", 6},
        {96, "进货开单", "TFRM_JHRK", "BSCARGO", "BSCITEMS", 5},
        {97, "进货退回", "TFRM_JTCK", "BSCARGO", "BSCITEMS", 5},
        {98, "销售开单", "TFRM_XSCK", "BSCARGO", "BSCITEMS", 6},
        {99, "销售退回", "TFRM_XTRK", "BSCARGO", "BSCITEMS", 6},
        {100, "申请调货", "TFRM_SQDH", "SQDH_ORDER", "SQDH_ITEM", 7},
        {105, "服装移库", "TFRM_SPYK", "YKD_ORDER", "YKD_ITEM", 7},
        {106, "进货付款", "TFRM_JHFK", "SFK_ORDER", "SFK_ITEM", 5},
        {107, "销售收款", "TFRM_XSSK", "SFK_ORDER", "SFK_ITEM", 6},
        {108, "销退付款", "TFRM_XTFK", "SFK_ORDER", "SFK_ITEM", 6},
        {109, "进退收款", "TFRM_JTSK", "SFK_ORDER", "SFK_ITEM", 5},
        {110, "进货收票", "TFRM_JHSP", "SKFP_ORDER", "SKFP_ITEM", 5},
        {111, "销售开票", "TFRM_XSKP", "SKFP_ORDER", "SKFP_ITEM", 6},
        {112, "预付款", "TFRM_YFK", "SFK_ORDER", "", 6},
        {113, "预收款", "TFRM_YSK", "SFK_ORDER", "", 6},
        {120, "其它出库", "TFRM_QTCK", "BSCARGO", "BSCITEMS", 7},
        {121, "其它入库", "TFRM_QTRK", "BSCARGO", "BSCITEMS", 7},
        {122, "公司调拨", "TFRM_ZGSPH", "FHD_ORDER", "FHD_ITEM", 7},
        {123, "库房盘点", "TFRM_KFPD_MAIN", "PDD_ORDER", "PDD_ITEM", 7},
        {125, "零售开单", "TFRM_LSKD", "LSD_ORDER", "LSD_ITEM", 8},
        {134, "销退收票", "TFRM_XTSP", "SKFP_ORDER", "SKFP_ITEM", 6},
        {135, "进退开票", "TFRM_JTKP", "SKFP_ORDER", "SKFP_ITEM", 5},
        {172, "实盘单", "TFRM_KFPD", "PDD_ORDER", "PDD_ITEM", 7},
        {287, "销售日报", "TFRM_XSRB", "XSRB_ORDER", "XSRB_ITEM", 6},
    };
    std::map<int, DocumentType> types;
    for (const Row &r : rows) {
        DocumentType t;
        t.djlx = r.djlx;
        t.caption = QString::fromUtf8(r.caption);
        t.className = QString::fromLatin1(r.className);
        t.headerTable = QString::fromLatin1(r.header);
        t.lineTable = QString::fromLatin1(r.lines);
        t.subsystem = r.subsystem;
        // Count sheets are never posted; neither are the daily report's.
        t.audited = r.djlx != 172 && r.djlx != 287;
        declare(t);
        types.emplace(t.djlx, std::move(t));
    }
    return types;
}

// A map: a registered type keeps its address, which the window classes hold.
std::map<int, DocumentType> &registry()
{
    static std::map<int, DocumentType> types = builtIn();
    return types;
}

} // namespace

QString DocumentType::saveTables() const
{
    return lineTable.isEmpty() ? headerTable : headerTable + u';' + lineTable;
}

void DocumentType::fillRights(StringObjectList &List) const
{
    if (rightsPath.isEmpty())
        return;
    List.Add(rightsPath, 0);
    for (const auto &[item, name] : rights)
        List.Add(name, item);
}

void DocumentType::fillShortcuts(StringObjectList &List) const
{
    for (const DocumentCommand &c : commands)
        List.Add(c.name, c.key);
}

void DocumentType::fillParams(StringObjectList &List) const
{
    for (const QString &o : options)
        List.Add(o, 0);
}

bool DocumentType::hasCommand(const QString &Name) const
{
    return std::any_of(commands.begin(), commands.end(), [&](const DocumentCommand &c) { return c.name == Name; });
}

std::vector<const DocumentType *> DocumentTypes()
{
    std::vector<const DocumentType *> list;
    for (const auto &[djlx, type] : registry())
        list.push_back(&type);
    return list;
}

const DocumentType *FindDocumentType(int Djlx)
{
    const auto &types = registry();
    const auto it = types.find(Djlx);
    return it == types.end() ? nullptr : &it->second;
}

void RegisterDocumentType(const DocumentType &Type)
{
    registry()[Type.djlx] = Type;
}

} // namespace quendix
