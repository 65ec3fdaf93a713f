/*
 * Edits the rights of one user, either taken over from another user or ticked one by one in a
 * tree. Prepare must run before the dialog is shown: it builds the tree, fills the inherit list
 * and marks the rights held. Tree nodes carry a number in Qt::UserRole, and rowOf turns a node and
 * its parent into the (ID, ITEM_ID) pair by which ShowRights finds stored rights and Save writes
 * them, so the shape of the tree decides what is stored. Save replaces the user's rows and his
 * USERS.RIGHTNO in one transaction.
 */
#include "client/masterdata/TFRM_SETGROUP.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/TFmDBHead1.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <set>
#include <utility>

namespace quendix {

namespace {

// A missing node gives 0, the same number that marks a pure group, so rowOf treats a top-level
// node like one lying under a group.
int dataOf(const QTreeWidgetItem *Node)
{
    return Node ? Node->data(0, Qt::UserRole).toInt() : 0;
}

// The RIGHTSITM row (ID, ITEM_ID) a ticked node stands for; ID 0 for none.
std::pair<int, int> rowOf(const QTreeWidgetItem *Node)
{
    // Under a parent with a number the node is a single right of it, otherwise it stands for
    // itself with ITEM_ID -1. Module 90 beneath its group gives (90, -1), and its right 1 gives
    // (90, 1). A stored query lies under a group of number 0 and gives (QUERYNO, -1).
    const int data = dataOf(Node);
    const int parent = dataOf(Node->parent());
    if (Node->parent() && parent != 0)
        return {parent, data};
    return {data, -1};
}

// A group of modules is no right of its own: the first click on its box
// gives everything beneath it, not a partly ticked group over nothing.
void rightsNodeClicked(QTreeWidgetItem *Node)
{
    // State 1 is unticked, 2 ticked and 3 partly ticked. The special case covers just a group with
    // nothing ticked; a module, a single right or a group already in state 2 or 3 takes the
    // ordinary cascade.
    if (dataOf(Node) == 0 && Node->childCount() > 0 && TFmDBHead1::GetNodeCheckState(Node) == 1) {
        TFmDBHead1::SetSubtreeCheckState(Node, 2);
        TFmDBHead1::UpdateParentCheckState(Node);
        return;
    }
    TFmDBHead1::CascadeNodeCheck(Node);
}

} // namespace

TFRM_SETGROUP::TFRM_SETGROUP(int UserId, QWidget *parent)
    : QDialog(parent)
    , m_userId(UserId)
    , m_tree(new QTreeWidget(this))
    , m_inherit(new QComboBox(this))
{
    setObjectName(QStringLiteral("TFRM_SETGROUP"));
    setWindowTitle(QStringLiteral("权限组设定"));
    m_tree->setObjectName(QStringLiteral("TreeView1"));
    m_tree->setHeaderHidden(true);
    m_inherit->setObjectName(QStringLiteral("ComboBox1"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("是否继承权限："), m_inherit);
    auto *ok = new QPushButton(QStringLiteral("确认"), this);
    ok->setObjectName(QStringLiteral("btOk"));
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("btCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_tree, 1);
    layout->addLayout(buttons);
    resize(480, 560);

    connect(ok, &QPushButton::clicked, this, &TFRM_SETGROUP::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Ticks can be changed only while the user has rights of his own (-1). Each change of choice
    // reads the stored rights again, so ticks not yet saved are lost when switching to another
    // user and back.
    connect(m_inherit, &QComboBox::currentIndexChanged, this, [this] {
        m_tree->setEnabled(m_inherit->currentData().toInt() == -1);
        try {
            ShowRights();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    });
}

TFRM_SETGROUP::~TFRM_SETGROUP() = default;

QTreeWidgetItem *TFRM_SETGROUP::addNode(QTreeWidgetItem *Parent, const QString &Text, int Data)
{
    auto *node =
        Parent ? new QTreeWidgetItem(Parent, QStringList{Text}) : new QTreeWidgetItem(m_tree, QStringList{Text});
    node->setData(0, Qt::UserRole, Data);
    TFmDBHead1::InitNodeCheckState(node, 1);
    return node;
}

void TFRM_SETGROUP::buildTree()
{
    m_tree->setUpdatesEnabled(false);
    m_tree->clear();
    // The main window's rights hang under a root of number -1, which makes their rows (-1, item)
    // and that of the root itself (-1, -1).
    if (const TCustomQovFormClass *main = FindQovForm(-1)) {
        StringObjectList rights;
        main->GetRightsList(rights);
        if (!rights.IsEmpty()) {
            QTreeWidgetItem *root = addNode(nullptr, rights.Strings(0), -1);
            for (int i = 1; i < rights.Count(); ++i)
                addNode(root, rights.Strings(i), rights.Objects(i));
        }
    }

    QTreeWidgetItem *queries = addNode(nullptr, QStringLiteral("查询统计"), 0);
    ClientDataSet stored;
    OPEN_DATASET(stored,
                 QStringLiteral("SELECT QUERYNO, QUERYNAME FROM master.userquerys WHERE DLFS=%1 ORDER BY QUERYNO")
                     .arg(Session().PUB_Dlfs),
                 -1, true);
    for (stored.First(); !stored.Eof(); stored.Next())
        addNode(queries, stored.FieldByName(u"QUERYNAME").AsString(), stored.FieldByName(u"QUERYNO").AsInteger());

    for (int i = 0; i < FormClassCount(); ++i) {
        const TCustomQovFormClass *module = GetFormClass(i);
        // Negative ids are left out because the main window, registered under -1, already has its
        // root above.
        if (!module || module->GetModuleId() < 0)
            continue;
        StringObjectList rights;
        module->GetRightsList(rights);
        if (rights.IsEmpty())
            continue;
        // If the path holds no element, parent stays null and the module becomes a top-level node.
        // The groups get 0, so they yield no row of their own.
        QTreeWidgetItem *parent = nullptr;
        for (const QString &element : rights.Strings(0).split(u';', Qt::SkipEmptyParts)) {
            // A path element shared by several modules is one node.
            QTreeWidgetItem *found = TFmDBHead1::FindTreeNode(m_tree, true, element, QString());
            parent = found ? found : addNode(parent, element, 0);
        }
        QTreeWidgetItem *node = addNode(parent, module->GetDescription(), module->GetModuleId());
        for (int r = 1; r < rights.Count(); ++r)
            addNode(node, rights.Strings(r), rights.Objects(r));
    }
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        m_tree->topLevelItem(i)->setExpanded(true);
    if (m_tree->topLevelItemCount() > 0)
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
    TFmDBHead1::AttachNodeCheckHandler(m_tree, &rightsNodeClicked);
    m_tree->setUpdatesEnabled(true);
}

void TFRM_SETGROUP::fillInheritList()
{
    // The combo box is never shown; it just receives the user list, from which the entries fit for
    // inheriting are copied.
    QComboBox users;
    GetUserList(-1, &users, 1);
    // Blocking the signals keeps clear and addItem from running ShowRights again and again. The
    // handler's other task, enabling the tree, is therefore done by hand at the end, and Prepare
    // calls ShowRights afterwards.
    const QSignalBlocker block(m_inherit);
    m_inherit->clear();
    m_inherit->addItem(QStringLiteral("无"), -1);
    for (int i = 0; i < users.count(); ++i) {
        const int user = users.itemData(i).toInt();
        // A user can't inherit from himself, and user 1 isn't offered as a source.
        if (user != m_userId && user != 1)
            m_inherit->addItem(users.itemText(i), user);
    }
    const int rightNo =
        GETVALUE(QStringLiteral("USERS"), QStringLiteral("RIGHTNO"), QStringLiteral("USERID"), {Variant(m_userId)})
            .toInt();
    const int index = m_inherit->findData(rightNo);
    // findData gives -1 for a user who isn't in the list, for instance one since removed; the
    // choice then falls back to entry 0, rights of his own.
    m_inherit->setCurrentIndex(index > 0 ? index : 0);
    m_tree->setEnabled(m_inherit->currentIndex() == 0);
}

void TFRM_SETGROUP::Prepare()
{
    buildTree();
    fillInheritList();
    ShowRights();
}

void TFRM_SETGROUP::ShowRights()
{
    const int chosen = m_inherit->currentData().toInt();
    const int user = chosen == -1 ? m_userId : chosen;
    ClientDataSet rows;
    OPEN_DATASET(rows, QStringLiteral("SELECT ID, ITEM_ID FROM RIGHTSITM WHERE USERID=%1").arg(user));
    std::set<std::pair<int, int>> held;
    for (rows.First(); !rows.Eof(); rows.Next())
        held.emplace(rows.FieldByName(u"ID").AsInteger(), rows.FieldByName(u"ITEM_ID").AsInteger());

    // The whole tree is cleared in a pass of its own, so that no tick of the user shown before
    // remains when UpdateParentCheckState works on the ancestors in the second pass.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        TFmDBHead1::SetNodeCheckState(*it, 1);
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        QTreeWidgetItem *node = *it;
        const int data = dataOf(node);
        if (data == 0)
            continue;
        const auto [id, item] = rowOf(node);
        if (!held.count({id, item}))
            continue;
        // A held module with rights beneath it starts as partly ticked, since its own row says
        // nothing about them. The iterator reaches a parent before its children, so their rows are
        // applied after this and update the module's state in turn.
        if (item == -1)
            TFmDBHead1::SetNodeCheckState(node, node->childCount() == 0 ? 2 : 3);
        else
            TFmDBHead1::SetNodeCheckState(node, 2);
        TFmDBHead1::UpdateParentCheckState(node);
    }
}

void TFRM_SETGROUP::Save()
{
    const int chosen = m_inherit->currentData().toInt();
    if (chosen != -1) {
        const int theirs =
            GETVALUE(QStringLiteral("USERS"), QStringLiteral("RIGHTNO"), QStringLiteral("USERID"), {Variant(chosen)})
                .toInt();
        // Inheritance goes one level deep: if user 5 is chosen but his RIGHTNO names an existing
        // user 7, the choice is refused. This happens before the transaction begins, so nothing
        // has been changed yet.
        if (theirs != chosen && GETVALUE_IS(QStringLiteral("USERS"), QStringLiteral("USERID"), {Variant(theirs)}))
            throw Exception(QStringLiteral("请选择有具体权限的操作员才可以继承"));
    }

    ClientDataSet rows;
    for (const char *name : {"USERID", "ID", "ITEM_ID"})
        rows.AddFieldDef(FieldDef{QString::fromLatin1(name), FieldType::ftInteger});
    rows.CreateDataSet();
    // When rights are inherited the set stays empty: the user's own rows are deleted below and
    // RIGHTNO alone points to the source.
    if (chosen == -1) {
        std::set<std::pair<int, int>> written;
        for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
            const int state = TFmDBHead1::GetNodeCheckState(*it);
            // State 3 counts too, so that a module with just some of its rights ticked keeps its
            // own row: module 90 with right 1 gives (90, -1) and (90, 1).
            if (dataOf(*it) == 0 || (state != 2 && state != 3))
                continue;
            const std::pair<int, int> row = rowOf(*it);
            // Two nodes can stand for the same pair; the second is skipped so that no row is
            // stored twice.
            if (!written.insert(row).second)
                continue;
            rows.Append();
            rows.FieldByName(u"USERID").SetAsInteger(m_userId);
            rows.FieldByName(u"ID").SetAsInteger(row.first);
            rows.FieldByName(u"ITEM_ID").SetAsInteger(row.second);
            rows.Post();
        }
    }

    // The old rows go and the new ones come in one unit: a failure never
    // leaves the user without his rights.
    START_TRANSACTION();
    try {
        DELETEVALUE(QStringLiteral("RIGHTSITM"), QStringLiteral("USERID"), {Variant(m_userId)});
        // Nothing is sent when the user inherits or has no tick at all; the deletion above is then
        // the whole change to RIGHTSITM.
        if (rows.ChangeCount() > 0)
            APPLY_UPDATES(QStringLiteral("RIGHTSITM"), {&rows});
        // RIGHTNO receives the chosen user's number, or -1 for rights of his own, which is the
        // value fillInheritList looks up next time.
        WRITEVALUE(QStringLiteral("USERS"), QStringLiteral("RIGHTNO"), QStringLiteral("USERID"), {Variant(m_userId)},
                   {Variant(chosen)}, 1);
        COMMIT_TRANSACTION();
    } catch (const Exception &) {
        try {
            ROLLBACK_TRANSACTION();
        } catch (const Exception &) {
            // The connection is gone: the server has dropped the transaction.
        }
        // Rethrows the error that stopped the saving, not one from the rollback, which has been
        // dealt with by the inner handler.
        throw;
    }
}

void TFRM_SETGROUP::confirm()
{
    try {
        // The dialog closes only after Save has succeeded; on a refusal the message appears and
        // the ticks remain for another try.
        Save();
        accept();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

bool EditUserRights(int UserId)
{
    TFRM_SETGROUP window(UserId, QApplication::activeWindow());
    // Prepare runs before exec, so an error while loading reaches the caller without the dialog
    // having appeared.
    window.Prepare();
    return window.exec() == QDialog::Accepted;
}

} // namespace quendix
