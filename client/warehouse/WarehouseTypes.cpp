#include "client/warehouse/WarehouseTypes.h"

#include "client/documents/DocumentTypes.h"
#include "client/widgets/ShortCutCodes.h"

namespace quendix {

namespace {

constexpr int ctrl(char key)
{
    return ShortCutCtrl + key;
}

constexpr int kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36, kF6 = 117, kF7 = 118;

void declare(int djlx)
{
    const DocumentType *known = FindDocumentType(djlx);
    if (!known)
        return;
    DocumentType t = *known;
    t.rightsPath = QStringLiteral("菜单及操作权限;库房业务");
    t.rights = {{1, QStringLiteral("增加单据")}, {2, QStringLiteral("编辑单据")}, {3, QStringLiteral("删除单据")}};
    t.commands.clear();
    t.options.clear();
    if (djlx == 172) {
        // Fixed keys, no options: the sheets follow their stock-taking.
        t.audited = false;
        RegisterDocumentType(t);
        return;
    }
    t.rights.push_back({4, QStringLiteral("审核单据")});
    t.rights.push_back({5, QStringLiteral("反审核单据")});
    if (djlx == 123)
        t.commands.push_back({QStringLiteral("实盘"), 0});
    t.commands.insert(t.commands.end(),
                      {{QStringLiteral("查询单据"), ctrl('Q')},
                       {QStringLiteral("增加单据"), ctrl('A')},
                       {QStringLiteral("编辑单据"), ctrl('E')},
                       {QStringLiteral("删除单据"), ctrl('D')},
                       {QStringLiteral("取消单据"), ctrl('T')},
                       {QStringLiteral("保存单据"), ctrl('S')},
                       {QStringLiteral("审核单据"), ctrl('H')},
                       {QStringLiteral("反审核单据"), ctrl('J')},
                       {QStringLiteral("打印单据"), ctrl('P')},
                       {QStringLiteral("单据到顶"), ShortCutCtrl + kHome},
                       {QStringLiteral("上一张单据"), ShortCutCtrl + kPageUp},
                       {QStringLiteral("下一张单据"), ShortCutCtrl + kPageDown},
                       {QStringLiteral("单据到底"), ShortCutCtrl + kEnd}});
    if (djlx == 100) {
        t.commands.push_back({QStringLiteral("修改明细数量"), kF6});
        t.commands.push_back({QStringLiteral("删除明细"), kF7});
        t.options = {QStringLiteral("保存后自动增加单据=在单据保存后是否增加单据"),
                     QStringLiteral("进入后自动增加单据=在打开这个模块后是否增加单据"),
                     QStringLiteral("保存后打印=在单据保存后是否自动打印"),
                     QStringLiteral("保存后审核=在单据保存后是否自动审核"),
                     QStringLiteral("审核后打印=在单据审核后是否自动打印")};
    }
    t.commands.push_back({QStringLiteral("退出"), ctrl('X')});
    t.audited = true;
    RegisterDocumentType(t);
}

} // namespace

void DeclareCountTypes()
{
    static const bool declared = [] {
        for (int djlx : {100, 123, 172})
            declare(djlx);
        return true;
    }();
    static_cast<void>(declared);
}

} // namespace quendix
