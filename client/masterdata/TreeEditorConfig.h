#pragma once

#include "foundation/Variant.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace quendix {

// What a tree editor over a table with CATNO-like keys, UP_NO parents and
// TREENO depths needs to know: the table, the rights and every text the
// user sees. The texts are the goods categories' unless a window sets its
// own.
struct TreeEditorConfig {
    QString table;
    QString idField = QStringLiteral("CATNO");
    QString textField = QStringLiteral("DESCRIPTION");
    QString rootCaption = QStringLiteral("所有");
    // An extra condition of every read and sibling check ("CUST_TYPE=2"), empty for none.
    QString condition;
    // An extra condition of the tree's load only (a branch sees its own row).
    QString loadCondition;
    // A new name must be unused in the whole table, not only among its siblings.
    bool addUniqueInTable = false;
    // Columns every new row gets besides the four of the tree.
    std::vector<std::pair<QString, Variant>> extraFields;
    // Columns that with the number make up a row's key (the company of a
    // store): numbers are counted, rows written and deleted within them, and
    // new rows get them.
    std::vector<std::pair<QString, Variant>> scope;
    // One level under the root (the stores of a company): new nodes go under
    // the root whatever is selected, and nothing is moved.
    bool flat = false;

    int rightsModule = -1;
    int addRight = -1;
    int renameRight = -1;
    int deleteRight = -1;

    QString addCaption = QStringLiteral("增加分类");
    QString renameCaption = QStringLiteral("编辑分类");
    QString deleteCaption = QStringLiteral("删除分类");
    QString noAddRight;
    QString noRenameRight;
    QString noDeleteRight;
    QString addTitle = QStringLiteral("增加");
    QString addPrompt;
    QString addDefault = QStringLiteral("新的分类");
    QString emptyName;
    QString duplicateAdd;
    QString renameTitle = QStringLiteral("编辑");
    QString renamePrompt;
    QString duplicateRename;
    QString hasChildren;
    // The delete question is Prefix + name + Suffix.
    QString deletePrefix;
    QString deleteSuffix = QStringLiteral("吗?");
    // When set, the delete question as it stands, without the name.
    QString deleteQuestion;
    QString deleteTitle;
    QString moveDuplicatePrefix = QStringLiteral("对不起，您要移动的目标内已经存在");
    QString moveDuplicateSuffix = QStringLiteral("了！");

    // Throws quendix::Exception with the refusal when the node's rows are in use.
    std::function<void(int Id)> checkInUse;
};

} // namespace quendix
