/*
 * Rewrites the rights, commands and options of three document types in the type registry. Each
 * entry is copied, changed and registered again, so fields not set here keep their values. Type
 * 172 leaves early with three rights and no commands; the others add the audit rights and the
 * shared record commands.
 */
#include "client/warehouse/WarehouseTypes.h"

#include "client/documents/DocumentTypes.h"
#include "client/widgets/ShortCutCodes.h"

namespace quendix {

namespace {

constexpr int ctrlKey(char key)
{
    return ShortCutCtrl + key;
}

constexpr int kTypeF6 = 117, kTypeF7 = 118;

void declareType(int djlx)
{
    const DocumentType *known = FindDocumentType(djlx);
    // An unknown type is skipped, not created, and the static in DeclareCountTypes prevents a
    // second try, so the entries must exist before its first call.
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
    const std::vector<DocumentCommand> record = RecordCommands(true);
    t.commands.insert(t.commands.end(), record.begin(), record.end());
    if (djlx == 100) {
        t.commands.push_back({QStringLiteral("修改明细数量"), kTypeF6});
        t.commands.push_back({QStringLiteral("删除明细"), kTypeF7});
        t.options = SaveOptions();
    }
    t.commands.push_back({QStringLiteral("退出"), ctrlKey('X')});
    t.audited = true;
    RegisterDocumentType(t);
}

} // namespace

void DeclareCountTypes()
{
    static const bool declared = [] {
        for (int djlx : {100, 123, 172})
            declareType(djlx);
        return true;
    }();
    static_cast<void>(declared);
}

} // namespace quendix
