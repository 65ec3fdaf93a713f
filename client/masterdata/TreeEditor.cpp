/*
 * Shows a table of numbered parent and child rows as a tree and lets the user add, rename, delete
 * and drag its nodes. TreeEditorConfig supplies the table, columns, texts and rights, so the same
 * code serves several tables. Each action checks first, writes to the server next and touches the
 * tree last, and reports an Exception to the user by returning false. The view merely reports a
 * drop; MoveNode changes the row, renumbers the levels below it and reloads. UP_NO holds the
 * parent's number and TREENO the depth, and both must stay in step with the tree.
 */
#include "client/masterdata/TreeEditor.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/TFmDBHead1.h"
#include "client/widgets/PromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"

#include <QDropEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <map>
#include <vector>

namespace quendix {

namespace {

// No node gives -1, the same number as the root, so callers that must tell them apart test the
// pointer first.
int nodeId(const QTreeWidgetItem *Node)
{
    return Node ? Node->data(0, Qt::UserRole).toInt() : -1;
}

// A top-level node, or none, has depth 0 and a child of the root 1. This is the value kept in
// TREENO.
int depthOf(const QTreeWidgetItem *Node)
{
    int depth = 0;
    for (const QTreeWidgetItem *p = Node ? Node->parent() : nullptr; p; p = p->parent())
        ++depth;
    return depth;
}

// Both tests are needed: a top-level node with an ordinary number is a row that can be renamed or
// deleted.
bool isRoot(const QTreeWidgetItem *Node)
{
    return Node && !Node->parent() && nodeId(Node) == -1;
}

// The key of row Id: its number and the scope's columns.
QString keyFields(const TreeEditorConfig &Config)
{
    // Must name the columns in the order in which keyValues lists their values. With idField ID,
    // scope CORPNO=3 and row 7 the pair is "ID;CORPNO" and {7, 3}.
    QString fields = Config.idField;
    for (const auto &[name, value] : Config.scope)
        fields += u';' + name;
    return fields;
}

std::vector<Variant> keyValues(const TreeEditorConfig &Config, int Id)
{
    std::vector<Variant> values{Variant(Id)};
    for (const auto &[name, value] : Config.scope)
        values.push_back(value);
    return values;
}

// Starts with AND when the scope is not empty, so it can only follow an existing condition.
QString scopeCondition(const TreeEditorConfig &Config)
{
    QString condition;
    for (const auto &[name, value] : Config.scope)
        condition += QStringLiteral(" AND ") + name + u'=' + VarToSqlVar(value);
    return condition;
}

} // namespace

TreeEditorView::TreeEditorView(QWidget *parent)
    : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    // Typing into a node would change its text without the row, so renaming is left to
    // TreeEditor::RenameNode.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// The root stays where it is, and dropping a node on its present parent would change nothing.
// MoveNode uses this same test again before it writes.
bool TreeEditorView::CanDrop(const QTreeWidgetItem *Node, const QTreeWidgetItem *Target)
{
    if (!Node || !Target || Node == Target || isRoot(Node) || Node->parent() == Target)
        return false;
    // Walks from the target up to the top. Meeting the dragged node on the way means the target
    // lies below it, and the move would make a cycle cut off from the root.
    for (const QTreeWidgetItem *p = Target; p; p = p->parent())
        if (p == Node)
            return false;
    return true;
}

void TreeEditorView::dragMoveEvent(QDragMoveEvent *event)
{
    QTreeWidgetItem *target = itemAt(event->position().toPoint());
    if (CanDrop(currentItem(), target))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TreeEditorView::dropEvent(QDropEvent *event)
{
    QTreeWidgetItem *node = currentItem();
    QTreeWidgetItem *target = itemAt(event->position().toPoint());
    // The editor moves the row and reloads; the view never moves items.
    event->setDropAction(Qt::IgnoreAction);
    // Accepting ends the event here, while the ignored action tells Qt's drag source that it has
    // no moved rows to remove.
    event->accept();
    if (CanDrop(node, target))
        Q_EMIT moveRequested(node, target);
}

// The captions come from m_config because Config has been moved from by then; this relies on
// m_config being declared before the buttons.
TreeEditor::TreeEditor(TreeEditorConfig Config, QWidget *parent)
    : QWidget(parent)
    , m_config(std::move(Config))
    , m_tree(new TreeEditorView(this))
    , m_add(new QPushButton(m_config.addCaption, this))
    , m_rename(new QPushButton(m_config.renameCaption, this))
    , m_delete(new QPushButton(m_config.deleteCaption, this))
{
    // A flat list has one level below its root, so there is nowhere to move a node; MoveNode
    // refuses it too.
    if (m_config.flat) {
        m_tree->setDragEnabled(false);
        m_tree->setAcceptDrops(false);
        m_tree->setDragDropMode(QAbstractItemView::NoDragDrop);
    }
    m_tree->setObjectName(QStringLiteral("TreeView1"));
    m_add->setObjectName(QStringLiteral("btAddNode"));
    m_rename->setObjectName(QStringLiteral("btRenameNode"));
    m_delete->setObjectName(QStringLiteral("btDeleteNode"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_rename);
    buttons->addWidget(m_delete);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree, 1);
    layout->addLayout(buttons);

    connect(m_add, &QPushButton::clicked, this, [this] { AddNode(); });
    connect(m_rename, &QPushButton::clicked, this, [this] { RenameNode(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { DeleteNode(); });
    connect(m_tree, &TreeEditorView::moveRequested, this,
            [this](QTreeWidgetItem *Node, QTreeWidgetItem *Target) { MoveNode(Node, Target); });
}

TreeEditor::~TreeEditor() = default;

// Joins a condition with the configured one. "UP_NO=5" and "CORPNO=3" give " WHERE UP_NO=5 AND
// CORPNO=3", and two empty ones give an empty string. No brackets are added, so a configured
// condition containing OR must bring its own.
QString TreeEditor::where(const QString &Condition) const
{
    QString w = Condition;
    if (!m_config.condition.isEmpty())
        w = w.isEmpty() ? m_config.condition : w + QStringLiteral(" AND ") + m_config.condition;
    return w.isEmpty() ? QString() : QStringLiteral(" WHERE ") + w;
}

void TreeEditor::Reload()
{
    LoadTreeView(m_config.table, m_config.idField, m_config.textField, 0, m_tree, where(m_config.loadCondition),
                 m_config.rootCaption, QStringLiteral("TREENO"));
    // Sent by the editor itself, so it still goes out when MoveNode blocks the signals of m_tree
    // during a reload.
    Q_EMIT treeReloaded();
}

int TreeEditor::SelectedId() const
{
    return nodeId(m_tree->currentItem());
}

QTreeWidgetItem *TreeEditor::FindNode(int Id) const
{
    return TFmDBHead1::FindTreeNode(m_tree, false, QString(), QString::number(Id));
}

// A negative module or item number in the configuration means that the action needs no right.
void TreeEditor::checkRight(int Item, const QString &Refusal) const
{
    if (m_config.rightsModule >= 0 && Item >= 0 && !GET_HASQX(m_config.rightsModule, Item))
        throw Exception(Refusal);
}

// Asks the table, not the tree, and so also sees names added by other clients since the last load.
// Except leaves out the row being renamed or moved; -1 leaves out none.
bool TreeEditor::siblingExists(int Parent, const QString &Text, int Except) const
{
    // The text is quoted as an SQL literal, and the two-argument arg fills both markers in one
    // pass, so a %1 typed into a name is not taken for a marker.
    QString condition = QStringLiteral("UP_NO=%1 AND %2=%3").arg(Parent).arg(m_config.textField, QuoteSqlString(Text));
    if (Except != -1)
        condition += QStringLiteral(" AND %1<>%2").arg(m_config.idField).arg(Except);
    const QString sql = QStringLiteral("SELECT COUNT(*) AS N FROM ") + m_config.table + where(condition);
    return GET_SQLFIELD(sql, QStringLiteral("N")).toInt() > 0;
}

// Returns the number under which the row was stored. Names and values are built up in parallel,
// and position 0 is kept for the number, which is known only inside the loop.
int TreeEditor::insertNextNumber(const QString &Text, int Depth, int Parent)
{
    QString fields = m_config.idField + u';' + m_config.textField + QStringLiteral(";TREENO;UP_NO");
    std::vector<Variant> values{Variant(0), Variant(Text), Variant(Depth), Variant(Parent)};
    for (const auto &[name, value] : m_config.extraFields) {
        fields += u';' + name;
        values.push_back(value);
    }
    for (const auto &[name, value] : m_config.scope) {
        fields += u';' + name;
        values.push_back(value);
    }
    // The root row holds -1, so only positive numbers count; an empty table
    // starts at 1. The number is taken inside the insert's transaction, and a
    // collision with another client's insert is tried once more.
    const QString next = QStringLiteral("SELECT COALESCE(MAX(%1),0)+1 AS NEXTNO FROM %2 WHERE %1>0")
                             .arg(m_config.idField, m_config.table)
        + scopeCondition(m_config);
    // If the highest number is 12, the first attempt writes 13. When that fails with a server
    // error it is rolled back, and the second attempt reads the maximum again, perhaps 13 by now,
    // and writes 14. A second failure goes to the caller.
    for (int attempt = 0;; ++attempt) {
        START_TRANSACTION();
        try {
            const int id = GET_SQLFIELD(next, QStringLiteral("NEXTNO")).toInt();
            values[0] = Variant(id);
            WRITEVALUE(m_config.table, fields, keyFields(m_config), keyValues(m_config, id), values, 3);
            COMMIT_TRANSACTION();
            return id;
        } catch (const QOV_SERVEREngineError &) {
            ROLLBACK_TRANSACTION();
            if (attempt > 0)
                throw;
        }
    }
}

// Adds a child to the selected node, or to the top node of a flat list, where a selection is still
// required. Returns false when the user cancels or a check fails.
bool TreeEditor::AddNode()
{
    QTreeWidgetItem *node = m_tree->currentItem();
    if (!node)
        return false;
    if (m_config.flat)
        node = m_tree->topLevelItem(0);
    try {
        checkRight(m_config.addRight, m_config.noAddRight);
        const std::optional<QString> text =
            Prompts().inputText(m_config.addTitle, m_config.addPrompt, m_config.addDefault, false);
        if (!text)
            return false;
        if (text->trimmed().isEmpty())
            throw Exception(m_config.emptyName);
        const int parent = nodeId(node);
        // The name must be new either in the whole table, without regard to scope or condition, or
        // just among the children of this parent.
        const bool used = m_config.addUniqueInTable ? GETVALUE_IS(m_config.table, m_config.textField, {Variant(*text)})
                                                    : siblingExists(parent, *text, -1);
        if (used)
            throw Exception(m_config.duplicateAdd);
        const int id = insertNextNumber(*text, depthOf(node) + 1, parent);
        // The new node is put in directly rather than by a reload, which keeps the selection and
        // the open branches. Its number is stored as text and read back by nodeId.
        auto *item = new QTreeWidgetItem(node, QStringList{*text});
        item->setData(0, Qt::UserRole, QString::number(id));
        node->setExpanded(true);
        Q_EMIT nodeAdded(id, *text);
        return true;
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
}

bool TreeEditor::RenameNode()
{
    QTreeWidgetItem *node = m_tree->currentItem();
    if (!node || isRoot(node))
        return false;
    try {
        checkRight(m_config.renameRight, m_config.noRenameRight);
        const QString old = node->text(0);
        const std::optional<QString> text =
            Prompts().inputText(m_config.renameTitle, m_config.renamePrompt, old, false);
        // A text that differs just in case or in outer spaces counts as unchanged, and nothing is
        // written.
        if (!text || text->trimmed().toUpper() == old.trimmed().toUpper())
            return false;
        const int id = nodeId(node);
        // The parent is read from the table because another client may have moved the row since
        // the tree was loaded; the duplicate check then looks among its present siblings.
        const int parent =
            GETVALUE(m_config.table, QStringLiteral("UP_NO"), keyFields(m_config), keyValues(m_config, id)).toInt();
        if (siblingExists(parent, *text, id))
            throw Exception(m_config.duplicateRename);
        WRITEVALUE(m_config.table, m_config.textField, keyFields(m_config), keyValues(m_config, id), {Variant(*text)},
                   1);
        node->setText(0, *text);
        Q_EMIT nodeRenamed(id, *text);
        return true;
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
}

// Goes from the right to the children, the use and the question, so the user is asked last. The
// node leaves the tree after the row has been deleted.
bool TreeEditor::DeleteNode()
{
    QTreeWidgetItem *node = m_tree->currentItem();
    if (!node || isRoot(node))
        return false;
    try {
        checkRight(m_config.deleteRight, m_config.noDeleteRight);
        const int id = nodeId(node);
        // Any row naming this one as its parent counts, whatever depth it
        // has stored.
        const QString children =
            QStringLiteral("SELECT COUNT(*) AS N FROM ") + m_config.table + where(QStringLiteral("UP_NO=%1").arg(id));
        if (GET_SQLFIELD(children, QStringLiteral("N")).toInt() > 0)
            throw Exception(m_config.hasChildren);
        // The result is not looked at: the callback stops the deletion by throwing.
        if (m_config.checkInUse)
            m_config.checkInUse(id);
        const QString question = m_config.deleteQuestion.isEmpty()
            ? m_config.deletePrefix + node->text(0) + m_config.deleteSuffix
            : m_config.deleteQuestion;
        if (Prompts().question(m_config.deleteTitle, question, QuestionButtons::YesNo, PromptAnswer::No,
                               QuestionIcon::Warning)
            != PromptAnswer::Yes)
            return false;
        DELETEVALUE(m_config.table, keyFields(m_config), keyValues(m_config, id));
        // The parent must be fetched first, since deleting the item takes it out of the tree and
        // leaves node dangling.
        QTreeWidgetItem *parent = node->parent();
        delete node;
        if (parent)
            m_tree->setCurrentItem(parent);
        Q_EMIT nodeDeleted(id);
        return true;
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
}

// Returns true once the move is committed, even when showing it fails afterwards. The row's number
// is taken at the start because the node pointer cannot be relied on after the reload.
bool TreeEditor::MoveNode(QTreeWidgetItem *Node, QTreeWidgetItem *Target)
{
    if (m_config.flat || !TreeEditorView::CanDrop(Node, Target))
        return false;
    const int id = nodeId(Node);
    try {
        if (siblingExists(nodeId(Target), Node->text(0), id))
            throw Exception(m_config.moveDuplicatePrefix + u'"' + Node->text(0) + u'"' + m_config.moveDuplicateSuffix);
        // The move and the new depths below it are one unit: a failure part
        // way leaves the levels as they were.
        START_TRANSACTION();
        try {
            // Parent and depth change together: under a target at depth 1 the row gets TREENO 2.
            // It has to be written before the renumbering, which reads the new depth back from the
            // table.
            WRITEVALUE(m_config.table, QStringLiteral("UP_NO;TREENO"), keyFields(m_config), keyValues(m_config, id),
                       {Variant(nodeId(Target)), Variant(depthOf(Target) + 1)}, 1);
            RenumberCategoryLevels(m_config, id);
            COMMIT_TRANSACTION();
        } catch (const Exception &) {
            // The open transaction is ended first; the outer handler then shows the error.
            ROLLBACK_TRANSACTION();
            throw;
        }
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
    // Kept apart from the move, because a failed reload can no longer undo it and must not be
    // reported as a failed move.
    try {
        // The window hears of the selection once, when the moved node is
        // selected again, not of every step of the reload.
        {
            const QSignalBlocker block(m_tree);
            Reload();
        }
        if (QTreeWidgetItem *moved = FindNode(id))
            m_tree->setCurrentItem(moved);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
    return true;
}

// Brings TREENO into line for everything below row Id, whose own level must already be right. If
// row 5 now has level 3, its child 8 gets 4 and the child's child 9 gets 5. Callers wanting all or
// nothing wrap it in a transaction, as MoveNode does.
void RenumberCategoryLevels(const TreeEditorConfig &Config, int Id)
{
    ClientDataSet rows;
    QString sql = QStringLiteral("SELECT %1 AS ID, UP_NO, TREENO FROM %2").arg(Config.idField, Config.table);
    if (!Config.condition.isEmpty())
        sql += QStringLiteral(" WHERE ") + Config.condition;
    OPEN_DATASET(rows, sql);
    // The rows are read once and grouped by parent, so the walk needs no query per node.
    std::multimap<int, int> children;
    std::map<int, int> levels;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const int row = rows.FieldByName(u"ID").AsInteger();
        children.emplace(rows.FieldByName(u"UP_NO").AsInteger(), row);
        levels[row] = rows.FieldByName(u"TREENO").AsInteger();
    }
    // Parents before children: a breadth-first walk from the moved row.
    std::vector<int> queue{Id};
    std::map<int, bool> seen{{Id, true}};
    // The queue grows while it is walked; an index stays valid when push_back moves the elements,
    // which an iterator would not.
    for (size_t i = 0; i < queue.size(); ++i) {
        const int parent = queue[i];
        const auto [from, to] = children.equal_range(parent);
        for (auto it = from; it != to; ++it) {
            const int child = it->second;
            if (seen[child])
                continue; // a damaged table with a cycle
            seen[child] = true;
            const int level = levels[parent] + 1;
            // A row with the right level is not written, but it is still queued below, because
            // rows further down may be wrong.
            if (levels[child] != level) {
                WRITEVALUE(Config.table, QStringLiteral("TREENO"), keyFields(Config), keyValues(Config, child),
                           {Variant(level)}, 1);
                levels[child] = level;
            }
            queue.push_back(child);
        }
    }
}

} // namespace quendix
