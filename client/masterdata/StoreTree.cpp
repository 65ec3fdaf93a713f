/*
 * Configures the general tree editor as a flat list of one company's stores. MakeConfig() puts the
 * company into the row filter, the scope values and the delete check, so a change of company means
 * a whole new configuration. The delete check asks StoreInUse() and refuses by throwing.
 */
#include "client/masterdata/StoreTree.h"

#include "client/core/RequestFunctions.h"
#include "client/masterdata/StoreUsage.h"
#include "foundation/Exception.h"

namespace quendix {

namespace {

constexpr int StoresModule = 56;

} // namespace

TreeEditorConfig StoreTree::MakeConfig(int CorpNo)
{
    TreeEditorConfig c;
    c.table = QStringLiteral("ALLSTORE");
    c.idField = QStringLiteral("STORENO");
    // Company 3 gives "TREENO=1 AND CORPNO=3"; the scope below carries the same company as a
    // column and value pair.
    c.condition = QStringLiteral("TREENO=1 AND CORPNO=%1").arg(CorpNo);
    c.scope = {{QStringLiteral("CORPNO"), Variant(CorpNo)}};
    c.flat = true;
    c.rightsModule = StoresModule;
    c.addRight = 1;
    c.renameRight = 2;
    c.deleteRight = 3;
    c.addCaption = QStringLiteral("增加库房");
    c.renameCaption = QStringLiteral("编辑库房");
    c.deleteCaption = QStringLiteral("删除库房");
    c.noAddRight = QStringLiteral("您没有增加库房的权限");
    c.noRenameRight = QStringLiteral("您没有编辑库房的权限");
    c.noDeleteRight = QStringLiteral("您没有删除库房的权限");
    c.addPrompt = QStringLiteral("库房");
    c.addDefault = QStringLiteral("新的库房");
    c.emptyName = QStringLiteral("库房不能为空");
    c.duplicateAdd = QStringLiteral("增加库房出错！库房重复");
    c.renamePrompt = QStringLiteral("请输入库房名称");
    c.duplicateRename = QStringLiteral("您输入的库房名称在本级别下已经重复");
    c.deletePrefix = QStringLiteral("删除库房");
    // The company is captured by value, so this check keeps testing the company it was built for.
    // The name is read just for the message, once the store is known to be in use.
    c.checkInUse = [CorpNo](int Id) {
        if (StoreInUse(CorpNo, Id, false)) {
            const QString name = GETVALUE(QStringLiteral("ALLSTORE"), QStringLiteral("DESCRIPTION"),
                                          QStringLiteral("CORPNO;STORENO"), {Variant(CorpNo), Variant(Id)})
                                     .toString();
            throw Exception(QStringLiteral("库房\"") + name + QStringLiteral("\"已经使用，不能删除"));
        }
    };
    return c;
}

// MakeConfig is static and can therefore run before the base class exists. Company 0 matches the
// initial m_corpNo.
StoreTree::StoreTree(QWidget *parent)
    : TreeEditor(MakeConfig(0), parent)
{
    setObjectName(QStringLiteral("StoreTree"));
    // The base constructor has made the buttons by now. After the renaming they can no longer be
    // found under the base class's names.
    findChild<QWidget *>(QStringLiteral("btAddNode"))->setObjectName(QStringLiteral("BitBtn1"));
    findChild<QWidget *>(QStringLiteral("btRenameNode"))->setObjectName(QStringLiteral("BitBtn2"));
    findChild<QWidget *>(QStringLiteral("btDeleteNode"))->setObjectName(QStringLiteral("BitBtn3"));
}

StoreTree::~StoreTree() = default;

void StoreTree::SetCompany(int CorpNo)
{
    m_corpNo = CorpNo;
    // Replacing just the filter would leave the delete check on the former company.
    MutableConfig() = MakeConfig(CorpNo);
}

} // namespace quendix
