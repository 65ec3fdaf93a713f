/*
 * Configures the general tree editor for goods categories: the table, the rights, the messages and
 * a check that refuses a category still in use. All behaviour beyond that comes from the base
 * class, which receives the finished configuration in its constructor.
 */
#include "client/masterdata/GoodsCategoryTree.h"

#include "client/core/RequestFunctions.h"
#include "foundation/Exception.h"

namespace quendix {

namespace {

// The style master's module number, whose items hold the category rights.
constexpr int StyleMasterModule = 262;

} // namespace

TreeEditorConfig GoodsCategoryTree::MakeConfig()
{
    TreeEditorConfig c;
    c.table = QStringLiteral("CARGRCAT");
    c.rightsModule = StyleMasterModule;
    // The three numbers are items of the module named above, so they have to match that module's
    // list of rights.
    c.addRight = 4;
    c.renameRight = 5;
    c.deleteRight = 6;
    c.noAddRight = QStringLiteral("对不起，您没有增加服装分类的权限");
    c.noRenameRight = QStringLiteral("对不起，您没有编辑服装分类的权限");
    c.noDeleteRight = QStringLiteral("对不起，您没有删除服装分类的权限");
    c.addPrompt = QStringLiteral("服装分类");
    c.emptyName = QStringLiteral("服装分类不能为空");
    c.duplicateAdd = QStringLiteral("分类不能重复！");
    c.renamePrompt = QStringLiteral("请输入分类名称");
    c.duplicateRename = QStringLiteral("您输入的分类名称在本级别下已经重复");
    c.hasChildren = QStringLiteral("分类已经有下级！");
    c.deletePrefix = QStringLiteral("删除服装分类");
    c.checkInUse = [](int Id) {
        // Goods rows carry their style's category, and so does the style
        // itself before any goods row exists.
        const std::vector<Variant> goods{Variant(Id)};
        const std::vector<Variant> style{Variant(Id), Variant(0)};
        // Refuses by throwing and accepts by returning. The values stand in the order of the field
        // list, Id for CATNO and 0 for TYPE; the second lookup is made only when the first finds
        // nothing.
        if (GETVALUE_IS(QStringLiteral("CARGO"), QStringLiteral("CATNO"), goods)
            || GETVALUE_IS(QStringLiteral("VQ_SET"), QStringLiteral("CATNO;TYPE"), style))
            throw Exception(QStringLiteral("分类下已经有款式！"));
    };
    return c;
}

// MakeConfig runs before the base class exists, so it must not use any state of the object.
GoodsCategoryTree::GoodsCategoryTree(QWidget *parent)
    : TreeEditor(MakeConfig(), parent)
{
    setObjectName(QStringLiteral("GoodsCategoryTree"));
}

GoodsCategoryTree::~GoodsCategoryTree() = default;

} // namespace quendix
