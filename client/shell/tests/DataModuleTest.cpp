/*
 * Exercises the data module and the form helpers around it: check boxes in trees, key hooks,
 * skins, toolbar pictures, and the state of document forms and edit panels. Most tests build small
 * widgets and datasets, change the dataset or send real clicks and keys, then look at what the
 * widgets show. The tree tests share CheckTree and its state numbers: 0 for no box, 1 unchecked, 2
 * checked, 3 partly checked. Tests that change the skin put the platform style back, because it
 * belongs to the whole application.
 */
#include "client/core/ClientClock.h"
#include "client/core/SessionValues.h"
#include "client/shell/DocumentRoutines.h"
#include "client/shell/TFmDBHead1.h"
#include "client/widgets/TfrmWaiting.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DataSetModel.h"
#include "foundation/SettingsFile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace quendix;

namespace {

// parent with children a (with grand-children a1, a2) and b, all with boxes.
struct CheckTree {
    // Declared first because the items below attach to it as they are constructed, in member
    // order. The tree owns them and deletes them with itself.
    QTreeWidget tree;
    QTreeWidgetItem *parent = new QTreeWidgetItem(&tree, QStringList{QStringLiteral("parent")});
    QTreeWidgetItem *a = new QTreeWidgetItem(parent, QStringList{QStringLiteral("a")});
    QTreeWidgetItem *a1 = new QTreeWidgetItem(a, QStringList{QStringLiteral("a1")});
    QTreeWidgetItem *a2 = new QTreeWidgetItem(a, QStringList{QStringLiteral("a2")});
    QTreeWidgetItem *b = new QTreeWidgetItem(parent, QStringList{QStringLiteral("b")});
    // Starting at the parent is enough: the state is given to its descendants too.
    CheckTree() { TFmDBHead1::InitNodeCheckState(parent, 1); }
    static int s(const QTreeWidgetItem *n) { return TFmDBHead1::GetNodeCheckState(n); }
};

} // namespace

// The clicks build on each other. The first leaves the parent partly checked, which is why the
// second click checks everything and only the third clears it.
TEST(CheckTrees, CascadingClicks)
{
    CheckTree t;
    // A leaf becomes checked; its parent partly, its grand-parent partly.
    TFmDBHead1::CascadeNodeCheck(t.a1);
    EXPECT_EQ(CheckTree::s(t.a1), 2);
    EXPECT_EQ(CheckTree::s(t.a), 3);
    EXPECT_EQ(CheckTree::s(t.parent), 3);
    // The stored number is also carried over to Qt's own check state, which is what the tree
    // paints.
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
    // State 0 takes the box away, and toggling such a node must not bring one back.
    TFmDBHead1::InitNodeCheckState(t.b, 0);
    TFmDBHead1::ToggleNodeCheck(t.b);
    EXPECT_EQ(CheckTree::s(t.b), 0);
    // Unlike the cascade, a toggle goes straight from 1 to 2 and back, even for a node with
    // children.
    TFmDBHead1::ToggleNodeCheck(t.a);
    EXPECT_EQ(CheckTree::s(t.a), 2);
    EXPECT_EQ(CheckTree::s(t.a1), 1); // a single toggle leaves the children
    TFmDBHead1::ToggleNodeCheck(t.a);
    EXPECT_EQ(CheckTree::s(t.a), 1);
    // The search reaches the second level below the parent, and an unknown text gives a null
    // pointer.
    EXPECT_EQ(TFmDBHead1::FindTreeNode(&t.tree, true, QStringLiteral("a2"), QString()), t.a2);
    EXPECT_EQ(TFmDBHead1::FindTreeNode(&t.tree, true, QStringLiteral("zz"), QString()), nullptr);
}

TEST(CheckTrees, OnlyAClickOnTheBoxRunsTheHandler)
{
    struct Case {
        const char *what;
        TFmDBHead1::NodeCheckHandler handler;
        bool onBox;
        int parent, a; // states after the click on a
    };
    // The handlers differ on the same click: the cascade marks the unchecked node and its parent
    // partly, the toggle checks the node alone. A click on the text leaves both at 1.
    const Case cases[] = {
        {"cascade, box", &TFmDBHead1::CascadeNodeCheck, true, 3, 3},
        {"cascade, text", &TFmDBHead1::CascadeNodeCheck, false, 1, 1},
        {"toggle, box", &TFmDBHead1::ToggleNodeCheck, true, 1, 2},
        {"toggle, text", &TFmDBHead1::ToggleNodeCheck, false, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each row, so that it starts with all boxes unchecked.
        CheckTree t;
        t.tree.resize(300, 200);
        // The nodes must be expanded and on screen, since a node inside a collapsed parent has no
        // rectangle to click.
        t.tree.expandAll();
        TFmDBHead1::AttachNodeCheckHandler(&t.tree, c.handler);
        t.tree.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.tree));
        const QRect box = TFmDBHead1::NodeCheckRect(&t.tree, t.a);
        ASSERT_FALSE(box.isEmpty());
        const QRect row = t.tree.visualItemRect(t.a);
        // Five pixels from the right end of the row is well past the box and the short text.
        const QPoint at = c.onBox ? box.center() : QPoint(row.right() - 5, row.center().y());
        // Item views receive their mouse events on the viewport, not on the widget itself.
        QTest::mouseClick(t.tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(CheckTree::s(t.parent), c.parent);
        EXPECT_EQ(CheckTree::s(t.a), c.a);
        // Qt did not toggle the box on its own: it still shows the stored state.
        EXPECT_EQ(t.a->checkState(0), c.a == 1 ? Qt::Unchecked : c.a == 2 ? Qt::Checked : Qt::PartiallyChecked);
    }
}

// An ignored key event is passed from the edit through both panels to the window. A hook that
// answered at every stop would count several times, so the counters must be exactly 1.
TEST(KeyHook, OneKeyPressCallsItsHookOnce)
{
    TFmDBHead1 module;
    int help = 0;
    int params = 0;
    module.SetHelpHook([&](QWidget *, int) { ++help; });
    module.SetRuntimeParamsHook([&](QWidget *, int) { ++params; });
    // The line edit ignores the keys, so they travel up through the panels.
    QWidget window;
    auto *panel = new QWidget(&window);
    auto *inner = new QWidget(panel);
    auto *edit = new QLineEdit(inner);
    window.show();
    window.activateWindow();
    // Keyboard focus exists only in an active window; without this wait the focus check below
    // could fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int help, params;
    };
    // The modifiers must match exactly: F1 alone opens help and F12 only with Ctrl opens the
    // settings.
    const Case cases[] = {
        {Qt::Key_F1, Qt::NoModifier, 1, 0},
        {Qt::Key_F12, Qt::ControlModifier, 0, 1},
        {Qt::Key_F1, Qt::ControlModifier, 0, 0},
        {Qt::Key_F12, Qt::NoModifier, 0, 0},
    };
    for (const Case &c : cases) {
        // The counters start from 0 in each row, so a call left over from the row before cannot
        // count.
        help = params = 0;
        QTest::keyClick(edit, c.key, c.modifiers);
        QCoreApplication::processEvents(); // the settings open once the key has gone its way
        EXPECT_EQ(help, c.help) << c.key << " " << c.modifiers;
        EXPECT_EQ(params, c.params) << c.key << " " << c.modifiers;
    }
}

TEST(Skins, TheStoredSkinIsAppliedAndUnskinnedFormsKeepThePlatformStyle)
{
    // Index -1 restores the platform style, so the name read next is the platform's even if a skin
    // was on.
    TFmDBHead1::ApplySkin(-1);
    const QString platform = QApplication::style()->name();
    const QStringList skins = TFmDBHead1::SkinNames();
    ASSERT_FALSE(skins.isEmpty());
    qsizetype other = 0;
    // Looks for a skin that differs from the platform style. Otherwise a skinned and an unskinned
    // widget could not be told apart, and the test is skipped.
    while (other < skins.size() && skins.at(other).compare(platform, Qt::CaseInsensitive) == 0)
        ++other;
    if (other == skins.size())
        GTEST_SKIP() << "no style besides the platform's";
    const auto styleIs = [](const QWidget *w, const QString &name) {
        return w->style()->name().compare(name, Qt::CaseInsensitive) == 0;
    };

    const QString key = QStringLiteral("皮肤");
    const int section = Session().PUB_Dlfs;
    struct Case {
        QString stored; // empty: no key
        int index;
        QString style;
    };
    // A missing key and a text that is no number both fall back to skin 0, while -1 is a valid
    // choice meaning no skin.
    const Case cases[] = {
        {QString(), 0, skins.at(0)},
        {QStringLiteral("-1"), -1, platform},
        {QStringLiteral("abc"), 0, skins.at(0)},
        {QString::number(other), int(other), skins.at(other)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // Takes off the skin of the row before, so the style found below comes from this row's
        // module.
        TFmDBHead1::ApplySkin(-1);
        if (c.stored.isEmpty())
            DeleteRegValue(key, section);
        else
            WriteRegValue(key, section, c.stored);
        // The constructor reads the stored key and applies the skin, so the key has to be written
        // before this line.
        TFmDBHead1 module;
        EXPECT_EQ(module.SkinIndex(), c.index);
        EXPECT_EQ(QApplication::style()->name().compare(c.style, Qt::CaseInsensitive), 0)
            << qPrintable(QApplication::style()->name());
    }

    // The last case left a skin on: the progress window keeps the platform style.
    TFmDBHead1 module;
    QPointer<TfrmWaiting> waiting = ShowWaiting(QStringLiteral("下载列表"), QStringLiteral("..."), 0, 10, false);
    ASSERT_TRUE(waiting);
    QDialog plain;
    // An ordinary dialog serves as the counterpart: its button must take the skin while the
    // progress window does not.
    auto *button = new QPushButton(QStringLiteral("确认"), &plain);
    plain.show();
    // The gauge is checked as well as its window, because the platform style must reach the child
    // widgets.
    auto *gauge = waiting->findChild<QWidget *>(QStringLiteral("pbWaiting"));
    ASSERT_TRUE(gauge);
    EXPECT_TRUE(styleIs(gauge, platform)) << qPrintable(gauge->style()->name());
    EXPECT_TRUE(styleIs(waiting, platform));
    EXPECT_TRUE(styleIs(button, skins.at(other))) << qPrintable(button->style()->name());
    waiting->close();
    // Key and style are both reset, or the next data module would put the skin on again.
    DeleteRegValue(key, section);
    TFmDBHead1::ApplySkin(-1);
}

TEST(Skins, IndexZeroIsTheDesktopsOwnStyleNotTheOldWindowsLook)
{
    const QStringList skins = TFmDBHead1::SkinNames();
    ASSERT_FALSE(skins.isEmpty());
    EXPECT_NE(skins.at(0).compare(QStringLiteral("Windows"), Qt::CaseInsensitive), 0);
    // The filter matches parts of names, so even a longer name containing the first one would be
    // counted.
    EXPECT_EQ(skins.filter(skins.at(0), Qt::CaseInsensitive).size(), 1); // listed once
}

TEST(ButtonGlyphs, EveryToolbarIndexHasAPicture)
{
    TFmDBHead1 module;
    // Stops the test before the loop, whose at() calls need indexes 0 to 22 to exist.
    ASSERT_GE(module.ImageList1().size(), 23);
    for (int i = 0; i < 23; ++i)
        EXPECT_FALSE(module.ImageList1().at(i).isNull()) << "glyph " << i;
    QToolButton save;
    SetButtonGlyph(&save, 4);
    EXPECT_FALSE(save.icon().isNull());
    // The disabled state needs a picture too, as a toolbar button is often switched off.
    EXPECT_FALSE(save.icon().pixmap(16, 16, QIcon::Disabled).isNull());
}

// Follows one document through its states: no record, saved, being edited, audited and paid. The
// controls are found by their object names and the dataset by its registered name BSORDER, so
// these names must match what RefreshDocumentState looks for.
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

    // Closed or empty: both buttons off, the label teal, the fields shown empty.
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open);
        header.Close();
        if (open)
            header.CreateDataSet();
        // Set to the opposite of what is expected, so the checks pass only if the refresh really
        // changes them.
        audit->setEnabled(true);
        number->setText(QStringLiteral("stale"));
        RefreshDocumentState(&form);
        EXPECT_FALSE(audit->isEnabled());
        EXPECT_FALSE(undo->isEnabled());
        EXPECT_EQ(color(title), QColor(0, 128, 128));
        EXPECT_TRUE(number->text().isEmpty());
    }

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
    // The form is never shown, so isVisible would be false in any case; isHidden tells whether the
    // label itself was hidden.
    EXPECT_TRUE(paid->isHidden());
    EXPECT_EQ(number->text(), QStringLiteral("2024030001"));

    header.Edit();
    RefreshDocumentState(&form);
    EXPECT_FALSE(audit->isEnabled()); // not while editing
    EXPECT_EQ(color(title), QColor(Qt::blue));
    // STATE 1 swaps the two buttons and turns the title red, and the amount of 100 in SFKJE brings
    // up the paid label.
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
    // P2 changes only the colour of the paid label, from blue for 0 to red for 1.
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
    // Tag 1 marks controls for browsing and Tag 2 those for editing, so exactly one of the two is
    // enabled at a time.
    browse->setProperty("Tag", 1);
    auto *edit = new QLineEdit(&panel);
    edit->setProperty("Tag", 2);
    auto *other = new QLineEdit(&panel);
    // Has no Tag and is disabled beforehand: it must stay so in both states, which shows that
    // untagged controls are left alone.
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
    // An enabled edit that is read-only still counts as taking no input.
    edit->setReadOnly(true);
    EXPECT_FALSE(ControlCanInput(edit));
}

TEST(EditPanel, GridColoursAndInputFollowTheDataSet)
{
    ClientDataSet ds;
    ds.AddFieldDef(FieldDef{QStringLiteral("CODE"), FieldType::ftString, 10});
    FieldDef fixed{QStringLiteral("FIXED"), FieldType::ftString, 10};
    fixed.readOnly = true;
    ds.AddFieldDef(fixed);
    ds.CreateDataSet();
    // Two rows are needed because the colours are read in row 1, which is also the current record
    // when Edit is called.
    for (const char *code : {"a", "b"}) {
        ds.Append();
        ds.FieldByName(u"CODE").SetAsString(QString::fromLatin1(code));
        ds.Post();
    }
    QWidget panel;
    auto *grid = new QTableView(&panel);
    grid->resize(300, 150);
    DataSetModel model(ds);
    grid->setModel(&model);
    SetGridDataSet(grid, &ds);
    panel.resize(320, 170);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // A corner of the cell of row 1, away from its text and the grid lines.
    const auto cell = [&](int Column) {
        const QRect r = grid->visualRect(model.index(1, Column));
        // Reads the pixel actually painted, 3 pixels inside the upper right corner.
        return grid->viewport()->grab().toImage().pixelColor(r.right() - 3, r.top() + 3);
    };
    const QColor yellow(255, 255, 128);
    const QColor white(Qt::white);

    SetEditPanelState(&panel, ds);
    EXPECT_EQ(cell(0), white);
    EXPECT_EQ(cell(1), white);
    EXPECT_FALSE(ControlCanInput(grid));
    EXPECT_FALSE(grid->property("editing").toBool());

    ds.Edit();
    SetEditPanelState(&panel, ds);
    EXPECT_EQ(cell(0), white);
    // While editing, the read-only column turns yellow and the editable one stays white; when
    // browsing both are white.
    EXPECT_EQ(cell(1), yellow);
    EXPECT_TRUE(ControlCanInput(grid));
    EXPECT_TRUE(grid->property("editing").toBool());
    ds.Cancel();

    // Editable, but its dataset closed: nothing to type into.
    ds.Close();
    EXPECT_FALSE(ControlCanInput(grid));
    SetGridDataSet(grid, nullptr);
    EXPECT_FALSE(ControlCanInput(grid));
}

TEST(OrderDate, KeepsTheStoredTimeOnTheSameDay)
{
    // The whole part counts days and the fraction is the time of day. 45000.9 lies on the same day
    // 45000, so the stored value returns unchanged, with its own 06:00.
    const double stored = 45000.25; // a day at 06:00
    EXPECT_EQ(ComposeOrderDate(stored, 45000.9), stored);
    // Another day takes the time of the clock.
    const ScopedClientClock clock([] { return QDateTime(QDate(2026, 12, 16), QTime(18, 0)); });
    // Only the time is taken from the clock: day 45003 plus 0.75 for 18:00. The clock's date and
    // the .1 passed in are dropped.
    const double moved = ComposeOrderDate(stored, 45003.1);
    EXPECT_DOUBLE_EQ(moved, 45003.75);
}
