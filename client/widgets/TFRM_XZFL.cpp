/*
 * Lets the user pick categories, companies or a business person from a tree and returns names and
 * numbers as text. The SELECT_ functions each build a TFRM_XZFL, fill its tree, preselect from the
 * caller's numbers, run it and write the results after a confirm. With several choices allowed,
 * the nodes' check states carry the selection; otherwise the tree's current item does. Tick boxes
 * must exist before states are preset, so MakeCheckable comes after loading and before ticking.
 */
#include "client/widgets/TFRM_XZFL.h"

#include "client/core/DataSetRequests.h"
#include "client/widgets/NodeCheckTree.h"
#include "client/widgets/PickerSupport.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace quendix {

namespace {

// Order and duplicates are kept, and parts that aren't whole numbers are dropped: "3, x,,7" gives
// 3 and 7.
QList<int> numbersOf(const QString &list)
{
    QList<int> numbers;
    for (const QString &part : list.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (ok)
            numbers.append(n);
    }
    return numbers;
}

using Checks = NodeCheckTree;

// State 2 is the plain tick that SetAllChecked sets; 3 is what pickCategories gives a category
// picked without its sub-categories. Both count as chosen.
bool isChosen(const QTreeWidgetItem *node)
{
    const int state = Checks::GetNodeCheckState(node);
    return state == 2 || state == 3;
}

// The category pickers: preselect, run, collect.
bool pickCategories(const QString &Caption, const QString &Table, const QString &Where, const QString &EmptyMessage,
                    QString &Names, QString &Numbers, bool AllWhenEveryNodeTicked)
{
    // Names and Numbers are written after a confirm, so a cancel or an exception leaves the
    // caller's strings as they were.
    TFRM_XZFL form(true);
    form.setWindowTitle(Caption);
    // A result of 0 counts as having no categories and ends here, before a dialog appears.
    if (LoadPickerTree(form.Tree(), Table, QStringLiteral("CATNO"), QStringLiteral("DESCRIPTION"), Where,
                       QStringLiteral("所有"))
        == 0)
        throw Exception(EmptyMessage);
    form.Tree()->expandAll();
    // Must come before the ticking below: it sets the nodes to unticked, and SetAllChecked passes
    // over nodes in state 0.
    form.MakeCheckable(true);
    const QList<int> wanted = numbersOf(Numbers);
    // Without a usable number the dialog opens with everything ticked.
    if (wanted.isEmpty()) {
        form.SetAllChecked(true);
    } else {
        for (const int n : wanted) {
            // Numbers that no longer have a node are skipped, so they also drop out of the result.
            QTreeWidgetItem *node = form.FindNode(n);
            if (!node)
                continue;
            // A category with sub-categories is picked alone.
            if (node->childCount() == 0 || NodeNumber(node) == -1)
                Checks::SetSubtreeCheckState(node, 2);
            else
                Checks::SetNodeCheckState(node, 3);
            // Done for each preset node, as the state of its parents depends on what was ticked
            // below them.
            Checks::UpdateParentCheckState(node);
        }
    }
    if (form.exec() != QDialog::Accepted)
        return false;
    QTreeWidgetItem *root = form.Tree()->topLevelItem(0);
    QStringList names;
    QStringList numbers;
    // Tracks the nodes below the root; a node in state 3 counts as ticked here.
    bool everyTicked = true;
    for (QTreeWidgetItem *node : form.Nodes()) {
        if (node == root)
            continue;
        if (isChosen(node)) {
            names.append(node->text(0));
            numbers.append(QString::number(NodeNumber(node)));
        } else {
            everyTicked = false;
        }
    }
    // Three cases mean all: nothing ticked, the root fully ticked, or, where the caller asks for
    // it, no unticked node below the root. With categories 4 and 9 both chosen but the root not in
    // state 2, the flag makes the result "-1" instead of "4,9".
    const bool all = names.isEmpty() || Checks::GetNodeCheckState(root) == 2 || (AllWhenEveryNodeTicked && everyTicked);
    Names = all ? QStringLiteral("所有") : names.join(u',');
    Numbers = all ? QStringLiteral("-1") : numbers.join(u',');
    return true;
}

} // namespace

// Multi decides here whether a double click confirms; the tick boxes themselves come from
// MakeCheckable, which the caller has to call.
TFRM_XZFL::TFRM_XZFL(bool Multi, QWidget *parent)
    : QDialog(parent)
    , m_multi(Multi)
{
    setObjectName(QStringLiteral("TFRM_XZFL"));
    setWindowTitle(QStringLiteral("选择商品分类"));
    resize(300, 400);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("TreeView1"));
    m_tree->setHeaderHidden(true);
    m_tree->setIndentation(19);
    auto *ok = new QPushButton(QStringLiteral("确认"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    m_tickAll = new QPushButton(QStringLiteral("全选"), this);
    m_tickAll->setObjectName(QStringLiteral("SpeedButton1"));
    m_untickAll = new QPushButton(QStringLiteral("全不选"), this);
    m_untickAll->setObjectName(QStringLiteral("SpeedButton2"));
    // Hidden until ShowTickButtons, so pickers that don't call it have no such buttons.
    m_tickAll->hide();
    m_untickAll->hide();
    // Keeps Enter on the OK button: an auto-default button would take over as default once it has
    // the focus.
    for (QPushButton *b : {cancel, m_tickAll, m_untickAll})
        b->setAutoDefault(false);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_tickAll);
    bottom->addWidget(m_untickAll);
    bottom->addStretch(1);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tree, 1);
    layout->addLayout(bottom);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tickAll, &QPushButton::clicked, this, [this] { SetAllChecked(true); });
    connect(m_untickAll, &QPushButton::clicked, this, [this] { SetAllChecked(false); });
    // With several choices a double click must not close the dialog, as the user may still be
    // ticking nodes.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (!m_multi)
            accept();
    });
}

TFRM_XZFL::~TFRM_XZFL() = default;

void TFRM_XZFL::ShowTickButtons()
{
    m_tickAll->show();
    m_untickAll->show();
}

void TFRM_XZFL::MakeCheckable(bool Cascading)
{
    // The state is set on the nodes first, then the handler decides how a click changes it.
    for (QTreeWidgetItem *node : Nodes())
        Checks::SetNodeCheckState(node, 1);
    Checks::AttachNodeCheckHandler(m_tree, Cascading ? &Checks::CascadeNodeCheck : &Checks::ToggleNodeCheck);
}

// Writes the states directly, without the click handler's cascade. Nodes in state 0 are left
// alone, so a tree that was not made checkable gets no boxes from this.
void TFRM_XZFL::SetAllChecked(bool On)
{
    for (QTreeWidgetItem *node : Nodes())
        if (Checks::GetNodeCheckState(node) != 0)
            Checks::SetNodeCheckState(node, On ? 2 : 1);
}

// Walks depth first, a parent before its children, and includes collapsed branches. The tree keeps
// ownership of the nodes.
QList<QTreeWidgetItem *> TFRM_XZFL::Nodes() const
{
    QList<QTreeWidgetItem *> nodes;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        nodes.append(*it);
    return nodes;
}

// Gives the first match in tree order, or null, which callers have to test.
QTreeWidgetItem *TFRM_XZFL::FindNode(int Number) const
{
    for (QTreeWidgetItem *node : Nodes())
        if (NodeNumber(node) == Number)
            return node;
    return nullptr;
}

void TFRM_XZFL::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

// Picks one person by the tree's current item; of the numbers passed in, the first is used to
// preselect.
bool SELECT_Person(const QString &CorpNos, QString &Names, QString &Numbers)
{
    // The numbers are parsed and written out again, so the statement below gets digits and commas
    // rather than the caller's text. "3" ends up as CORPNO=3, and "3,5" as CORPNO IN (3,5).
    QStringList companies;
    for (const int n : CompanyNumbers(CorpNos))
        companies.append(QString::number(n));
    TFRM_XZFL form(false);
    form.setWindowTitle(QStringLiteral("请选择业务人员"));
    ClientDataSet users;
    OPEN_DATASET(users,
                 QStringLiteral("SELECT USERID,NBR FROM USERS  WHERE USERID IN (SELECT USERID FROM RIGHTSITM WHERE "
                                "ID=-1 AND ITEM_ID=5) AND ISFIRED<>'是' AND ")
                     + (companies.size() > 1 ? QStringLiteral("CORPNO IN (") + companies.join(u',') + u')'
                                             : QStringLiteral("CORPNO=") + companies.first()),
                 -1);
    for (users.First(); !users.Eof(); users.Next()) {
        // User 1 is added by hand after the loop; without this skip it could stand in the list
        // twice.
        if (users.Fields(0).AsInteger() == 1)
            continue;
        auto *node = new QTreeWidgetItem(form.Tree(), {users.Fields(1).AsString()});
        node->setData(0, Qt::UserRole, users.Fields(0).AsInteger());
    }
    // Added whatever the query returns, so the tree has at least one node for the fallback
    // selection below.
    auto *admin = new QTreeWidgetItem(form.Tree(), {QStringLiteral("系统管理员")});
    admin->setData(0, Qt::UserRole, 1);
    form.Tree()->expandAll();
    const QList<int> wanted = numbersOf(Numbers);
    // An unknown or missing number falls back to the first node.
    QTreeWidgetItem *current = wanted.isEmpty() ? nullptr : form.FindNode(wanted.first());
    form.Tree()->setCurrentItem(current ? current : form.Tree()->topLevelItem(0));
    if (form.exec() != QDialog::Accepted)
        return false;
    QTreeWidgetItem *chosen = form.Tree()->currentItem();
    Names = chosen ? chosen->text(0) : QStringLiteral("所有");
    Numbers = chosen ? QString::number(NodeNumber(chosen)) : QStringLiteral("-1");
    return true;
}

// Suppliers are the CUSTCAT rows with CUST_TYPE 0. The closing false means that ticking the single
// categories isn't turned into "-1" unless the root is fully ticked.
bool SELECT_GYSFL(QString &Names, QString &Numbers)
{
    return pickCategories(QStringLiteral("选择供应商分类"), QStringLiteral("CUSTCAT"),
                          QStringLiteral("WHERE CUST_TYPE=0"), QStringLiteral("没有设置供应商分类"), Names, Numbers,
                          false);
}

// Works as SELECT_GYSFL does, on the rows with CUST_TYPE 2.
bool SELECT_KHFL(QString &Names, QString &Numbers)
{
    return pickCategories(QStringLiteral("选择客户分类"), QStringLiteral("CUSTCAT"),
                          QStringLiteral("WHERE CUST_TYPE=2"), QStringLiteral("没有设置客户分类"), Names, Numbers,
                          false);
}

// Several choices go through pickCategories with the all-ticked rule switched on; a single choice
// uses the current item and no tick boxes.
bool SELECT_SPFL(const QString &FCAPTION, bool FISMUL, QString &FCATNAME, QString &FCATNO)
{
    if (FISMUL)
        return pickCategories(FCAPTION, QStringLiteral("CARGRCAT"), QString(), QStringLiteral("没有设置商品分类"),
                              FCATNAME, FCATNO, true);
    TFRM_XZFL form(false);
    form.setWindowTitle(FCAPTION);
    if (LoadPickerTree(form.Tree(), QStringLiteral("CARGRCAT"), QStringLiteral("CATNO"), QStringLiteral("DESCRIPTION"),
                       QString(), QStringLiteral("所有"))
        == 0)
        throw Exception(QStringLiteral("没有设置商品分类"));
    // A blank value stands for "-1", the number of the node for all. Text without a number leaves
    // the list empty and ends at the top node as well.
    const QList<int> wanted = numbersOf(FCATNO.trimmed().isEmpty() ? QStringLiteral("-1") : FCATNO);
    QTreeWidgetItem *current = wanted.isEmpty() ? nullptr : form.FindNode(wanted.first());
    if (!current)
        current = form.Tree()->topLevelItem(0);
    form.Tree()->setCurrentItem(current);
    form.Tree()->expandItem(current);
    if (form.exec() != QDialog::Accepted)
        return false;
    QTreeWidgetItem *chosen = form.Tree()->currentItem();
    if (!chosen)
        return false;
    const bool root = NodeNumber(chosen) == -1;
    FCATNAME = root ? QStringLiteral("所有") : chosen->text(0);
    FCATNO = root ? QStringLiteral("-1") : QString::number(NodeNumber(chosen));
    return true;
}

// The companies are ticked flat or picked singly. Unlike the category pickers, an empty tree
// raises no exception here, and the collecting loop has no root to leave out.
bool SELECT_Corp(const QString &FCAPTION, bool FISMUL, QString &FCORPNAME, QString &F_CORPNO)
{
    TFRM_XZFL form(FISMUL);
    form.setWindowTitle(FCAPTION);
    form.ShowTickButtons();
    LoadPickerTree(form.Tree(), QStringLiteral("CORP"), QStringLiteral("CORPNO"), QStringLiteral("DESCRIPTION"),
                   QString(), QString());
    form.Tree()->expandAll();
    const QList<int> wanted = numbersOf(F_CORPNO);
    if (FISMUL) {
        // Flat toggling, so a click on one company leaves the others alone; the presets must
        // follow, since this unticks the nodes.
        form.MakeCheckable(false);
        if (wanted.isEmpty())
            form.SetAllChecked(true);
        for (const int n : wanted)
            if (QTreeWidgetItem *node = form.FindNode(n))
                Checks::SetNodeCheckState(node, 2);
    } else {
        // Without a number no node is made current; a number that isn't in the tree falls back to
        // the first node.
        QTreeWidgetItem *current = nullptr;
        if (!wanted.isEmpty()) {
            current = form.FindNode(wanted.first());
            if (!current)
                current = form.Tree()->topLevelItem(0);
        }
        form.Tree()->setCurrentItem(current);
    }
    if (form.exec() != QDialog::Accepted)
        return false;
    if (!FISMUL) {
        QTreeWidgetItem *chosen = form.Tree()->currentItem();
        // Nothing current is treated like a cancel, and the caller's values stay.
        if (!chosen)
            return false;
        FCORPNAME = chosen->text(0);
        F_CORPNO = QString::number(NodeNumber(chosen));
        return true;
    }
    QStringList names;
    QStringList numbers;
    bool anyUnticked = false;
    for (QTreeWidgetItem *node : form.Nodes()) {
        if (isChosen(node)) {
            names.append(node->text(0));
            numbers.append(QString::number(NodeNumber(node)));
        } else {
            anyUnticked = true;
        }
    }
    // With companies 1, 2 and 5, ticking them all gives "-1", ticking 1 and 5 gives "1,5". With
    // none ticked neither branch writes: the caller's strings stay as they were and the result is
    // still true.
    if (!anyUnticked) {
        FCORPNAME = QStringLiteral("所有");
        F_CORPNO = QStringLiteral("-1");
    } else if (!names.isEmpty()) {
        FCORPNAME = names.join(u',');
        F_CORPNO = numbers.join(u',');
    }
    return true;
}

} // namespace quendix
