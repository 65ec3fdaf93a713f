#include "client/shell/DocumentRoutines.h"
#include "client/shell/TFmDBHead1.h"
#include "foundation/ClientDataSet.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>

using namespace quendix;

namespace {

// parent with children a (with grand-children a1, a2) and b, all with boxes.
struct CheckTree {
    QTreeWidget tree;
    QTreeWidgetItem *parent = new QTreeWidgetItem(&tree, QStringList{QStringLiteral("parent")});
    QTreeWidgetItem *a = new QTreeWidgetItem(parent, QStringList{QStringLiteral("a")});
    QTreeWidgetItem *a1 = new QTreeWidgetItem(a, QStringList{QStringLiteral("a1")});
    QTreeWidgetItem *a2 = new QTreeWidgetItem(a, QStringList{QStringLiteral("a2")});
    QTreeWidgetItem *b = new QTreeWidgetItem(parent, QStringList{QStringLiteral("b")});
    CheckTree() { TFmDBHead1::InitNodeCheckState(parent, 1); }
    static int s(const QTreeWidgetItem *n) { return TFmDBHead1::GetNodeCheckState(n); }
};

} // namespace

TEST(CheckTrees, CascadingClicks)
{
    CheckTree t;
    // A leaf becomes checked; its parent partly, its grand-parent partly.
    TFmDBHead1::CascadeNodeCheck(t.a1);
    EXPECT_EQ(CheckTree::s(t.a1), 2);
    EXPECT_EQ(CheckTree::s(t.a), 3);
    EXPECT_EQ(CheckTree::s(t.parent), 3);
    EXPECT_EQ(t.a->checkState(0), Qt::PartiallyChecked);
    // A partly checked parent is checked with every descendant ...
    TFmDBHead1::CascadeNodeCheck(t.parent);
    for (QTreeWidgetItem *n : {t.parent, t.a, t.a1, t.a2, t.b})
        EXPECT_EQ(CheckTree::s(n), 2) << qPrintable(n->text(0));
    // ... and the next click clears them all.
    TFmDBHead1::CascadeNodeCheck(t.parent);
    for (QTreeWidgetItem *n : {t.parent, t.a, t.a1, t.a2, t.b})
        EXPECT_EQ(CheckTree::s(n), 1) << qPrintable(n->text(0));
    // An unchecked node with children is only marked partly.
    TFmDBHead1::CascadeNodeCheck(t.a);
    EXPECT_EQ(CheckTree::s(t.a), 3);
    EXPECT_EQ(CheckTree::s(t.a1), 1);
}

TEST(CheckTrees, ToggleAndNodesWithoutBox)
{
    CheckTree t;
    TFmDBHead1::InitNodeCheckState(t.b, 0);
    TFmDBHead1::ToggleNodeCheck(t.b);
    EXPECT_EQ(CheckTree::s(t.b), 0);
    TFmDBHead1::ToggleNodeCheck(t.a);
    EXPECT_EQ(CheckTree::s(t.a), 2);
    EXPECT_EQ(CheckTree::s(t.a1), 1); // a single toggle leaves the children
    TFmDBHead1::ToggleNodeCheck(t.a);
    EXPECT_EQ(CheckTree::s(t.a), 1);
    EXPECT_EQ(TFmDBHead1::FindTreeNode(&t.tree, true, QStringLiteral("a2"), QString()), t.a2);
    EXPECT_EQ(TFmDBHead1::FindTreeNode(&t.tree, true, QStringLiteral("zz"), QString()), nullptr);
}

TEST(DocumentState, AuditButtonsLabelsAndMarks)
{
    ClientDataSet header;
    for (const char *name : {"STATE", "DJLX", "P2", "P3"})
        header.AddFieldDef(FieldDef{QString::fromLatin1(name), FieldType::ftInteger});
    header.AddFieldDef(FieldDef{QStringLiteral("SFKJE"), FieldType::ftCurrency});
    header.AddFieldDef(FieldDef{QStringLiteral("SKFPJE"), FieldType::ftCurrency});
    header.AddFieldDef(FieldDef{QStringLiteral("DJBH"), FieldType::ftString, 20});
    header.CreateDataSet();

    QWidget form;
    auto *audit = new QToolButton(&form);
    audit->setObjectName(QStringLiteral("ToolButton10"));
    auto *undo = new QToolButton(&form);
    undo->setObjectName(QStringLiteral("ToolButton11"));
    auto *title = new QLabel(&form);
    title->setObjectName(QStringLiteral("DJ_LABEL"));
    auto *paid = new QLabel(&form);
    paid->setObjectName(QStringLiteral("P2_LABEL"));
    auto *number = new QLineEdit(&form);
    number->setObjectName(QStringLiteral("DJBH"));
    RegisterFormDataSet(&form, QStringLiteral("BSORDER"), &header);
    const auto color = [](QWidget *w) { return w->palette().color(QPalette::WindowText); };

    RefreshDocumentState(&form);
    EXPECT_FALSE(audit->isEnabled());
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(color(title), QColor(0, 128, 128));

    header.Append();
    header.FieldByName(u"STATE").SetAsInteger(0);
    header.FieldByName(u"DJLX").SetAsInteger(96);
    header.FieldByName(u"P2").SetAsInteger(0);
    header.FieldByName(u"SFKJE").SetAsDecimal(Decimal());
    header.FieldByName(u"DJBH").SetAsString(QStringLiteral("2024030001"));
    header.Post();
    RefreshDocumentState(&form);
    EXPECT_TRUE(audit->isEnabled());
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(color(title), QColor(0, 128, 128));
    EXPECT_TRUE(paid->isHidden());
    EXPECT_EQ(number->text(), QStringLiteral("2024030001"));

    header.Edit();
    RefreshDocumentState(&form);
    EXPECT_FALSE(audit->isEnabled()); // not while editing
    EXPECT_EQ(color(title), QColor(Qt::blue));
    header.FieldByName(u"STATE").SetAsInteger(1);
    header.FieldByName(u"SFKJE").SetAsDecimal(Decimal::fromInt(100));
    header.Post();
    RefreshDocumentState(&form);
    EXPECT_FALSE(audit->isEnabled());
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(color(title), QColor(Qt::red));
    EXPECT_FALSE(paid->isHidden());
    EXPECT_EQ(color(paid), QColor(Qt::blue));

    header.Edit();
    header.FieldByName(u"P2").SetAsInteger(1);
    header.Post();
    RefreshDocumentState(&form);
    EXPECT_EQ(color(paid), QColor(Qt::red));
}

TEST(EditPanel, TagsFollowTheDataSetState)
{
    ClientDataSet ds;
    ds.AddFieldDef(FieldDef{QStringLiteral("A"), FieldType::ftInteger});
    ds.CreateDataSet();
    QWidget panel;
    auto *browse = new QToolButton(&panel);
    browse->setProperty("Tag", 1);
    auto *edit = new QLineEdit(&panel);
    edit->setProperty("Tag", 2);
    auto *other = new QLineEdit(&panel);
    other->setEnabled(false);
    SetEditPanelState(&panel, ds);
    EXPECT_TRUE(browse->isEnabled());
    EXPECT_FALSE(edit->isEnabled());
    ds.Append();
    SetEditPanelState(&panel, ds);
    EXPECT_FALSE(browse->isEnabled());
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_FALSE(other->isEnabled());
    EXPECT_TRUE(ControlCanInput(edit));
    edit->setReadOnly(true);
    EXPECT_FALSE(ControlCanInput(edit));
}

TEST(OrderDate, KeepsTheStoredTimeOnTheSameDay)
{
    const double stored = 45000.25; // a day at 06:00
    EXPECT_EQ(ComposeOrderDate(stored, 45000.9), stored);
    const double moved = ComposeOrderDate(stored, 45003.1);
    EXPECT_EQ(static_cast<int>(moved), 45003);
}
