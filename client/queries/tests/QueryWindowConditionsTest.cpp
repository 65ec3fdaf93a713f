/*
 * Drives real widgets with set values, simulated keys and mouse clicks, then checks the rows,
 * texts or prompts that follow. Apart from the date-range test, which builds its dialog directly,
 * the tests open a stored query through the fixture's open() and find the editors by object name:
 * a condition's name plus _VALUE, or _VALUE1 and _VALUE2 for a pair of dates. Parameters such as
 * ID_VALUE.Text=K preset an editor before the window is used. The expected row counts come from
 * the rows that the fixture writes into queries 2995 and 2992, so a change there changes the
 * numbers here.
 */
#include "client/queries/QueryConditionPanel.h"
#include "client/queries/tests/QueryWindowFixture.h"
#include "client/queries/TQueryPublicFrm.h"
#include "client/queries/TSelDateRangeFrm.h"
#include "client/scripting/TQovScript.h"
#include "client/widgets/ShortCutCodes.h"
#include "client/widgets/tests/PickerServerFixture.h"
#include "client/widgets/TQOV_DBEditEh.h"
#include "foundation/Field.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <cstring>

// The query window's conditions: their editors and values, literal matching,
// the keys of a condition edit and the date-range dialog.

using namespace quendix;
using quendix::test::QueryWindow;

TEST_F(QueryWindow, DateBoxesShowTheWholeDateAndCaptionsStayInsideTheirFrames)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1")});
    ASSERT_NE(w, nullptr);
    // The widest dates of the format, one box with a stored width too narrow.
    for (const char *name : {"RQ_VALUE1", "RQ_VALUE2", "DAY_VALUE", "DAY2_VALUE"}) {
        auto *box = w->findChild<QDateEdit *>(QLatin1String(name));
        ASSERT_TRUE(box) << name;
        for (const QDate date : {QDate(2026, 12, 28), QDate(2000, 11, 30)}) {
            box->setDate(date);
            // The text is laid out in the date box's inner line edit, so the room is measured
            // there; the box's own width also includes its buttons.
            const auto *edit = box->findChild<QLineEdit *>();
            ASSERT_TRUE(edit);
            // The line edit keeps two pixels each side of its text.
            const int room =
                edit->contentsRect().width() - edit->textMargins().left() - edit->textMargins().right() - 4;
            EXPECT_GE(room, edit->fontMetrics().horizontalAdvance(edit->text()))
                << name << " " << qPrintable(edit->text());
        }
    }
    // In a window too narrow for one row of conditions the panels wrap; each
    // caption stays inside its panel's frame and no panel lies over another.
    QWidget *window = w->window();
    // Back to the normal state first, since a maximised window would not simply take the new size.
    // The events are then processed so that the layout has run before any geometry is read.
    window->showNormal();
    window->resize(360, 400);
    QApplication::processEvents();
    auto *conditions = w->findChild<QueryConditionPanel *>(QStringLiteral("PanWhere"));
    ASSERT_NE(conditions, nullptr);
    std::vector<QRect> placed;
    // Direct children only: QLabel is itself a QFrame, so a deeper search would take the captions
    // for panels. Sibling geometries share their parent's coordinates and can be compared as they
    // are.
    for (QFrame *panel : conditions->findChildren<QFrame *>(Qt::FindDirectChildrenOnly)) {
        if (!panel->isVisible())
            continue;
        for (const QRect &other : placed)
            EXPECT_FALSE(other.intersects(panel->geometry())) << qPrintable(panel->objectName());
        placed.push_back(panel->geometry());
        EXPECT_TRUE(conditions->rect().contains(panel->geometry())) << qPrintable(panel->objectName());
        auto *caption = panel->findChild<QLabel *>(panel->objectName() + QStringLiteral("_CAPTION"));
        ASSERT_NE(caption, nullptr) << qPrintable(panel->objectName());
        // The caption's geometry is relative to its panel, as is contentsRect(), which leaves out
        // the frame's own lines.
        EXPECT_TRUE(panel->contentsRect().contains(caption->geometry()))
            << qPrintable(panel->objectName()) << " " << caption->geometry().y() << "+" << caption->height();
    }
    // With no visible panel the loop would check nothing and still pass; the overlap check needs
    // two at least.
    EXPECT_GE(placed.size(), 2u);
    w->close();
}

TEST_F(QueryWindow, ApostropheAndPercentMatchLiterally)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ID_VALUE.Text=O'1"), QStringLiteral("RQ=ALL")});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Items().RecordCount(), 1);
    // The rows hold both 50%/01/S and 50X/01/S. A percent sign acting as a wildcard would match
    // the two of them, so a single row shows that it was taken literally.
    w->Query().Conditions().Value(QStringLiteral("ID_VALUE"))->SetText(QStringLiteral("50%"));
    w->RunQuery();
    ASSERT_EQ(w->Items().RecordCount(), 1);
    EXPECT_EQ(w->Items().FieldByName(u"ID").AsString(), QStringLiteral("50%/01/S"));
}

// F5 runs the query wherever the focus is, a condition's editor among them.
TEST_F(QueryWindow, F5RunsTheQueryFromAConditionsEditor)
{
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                               QStringLiteral("ID_VALUE.Text=K"), QStringLiteral("RQ=ALL")});
    ASSERT_NE(w, nullptr);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    // K matches K1/01/S, K1/01/M, K1/02/S and K2/01/S. Each pass below starts from these four
    // rows, so an F5 that did nothing would leave 4 where 2 or 1 is expected.
    ASSERT_EQ(w->Items().RecordCount(), 4);
    for (const char *name : {"ID_VALUE", "RQ_VALUE1", "KIND_VALUE"}) {
        SCOPED_TRACE(name);
        auto *id = w->findChild<QLineEdit *>(QStringLiteral("ID_VALUE"));
        id->clear();
        // K1/01 leaves two rows and K2 one. The text is typed into the goods condition in every
        // pass; what changes is the editor that has the focus when F5 arrives.
        QTest::keyClicks(id, QString::fromLatin1(std::strcmp(name, "ID_VALUE") == 0 ? "K1/01" : "K2"));
        auto *editor = w->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(editor, nullptr);
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        // Sent to whichever widget holds the focus, as a real key press would be, because a
        // compound editor can pass its focus on to an inner widget.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        EXPECT_EQ(w->Items().RecordCount(), std::strcmp(name, "ID_VALUE") == 0 ? 2 : 1);
        // Back to the four rows by way of the button, so the next pass again has a count that F5
        // must change.
        id->clear();
        QTest::keyClicks(id, QStringLiteral("K"));
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("QueryButton")), Qt::LeftButton);
        ASSERT_EQ(w->Items().RecordCount(), 4);
    }
}

// Ctrl+X is the window's 退出 from an editable condition editor as from a
// read-only one: the edit's cut does not take it.
TEST_F(QueryWindow, CtrlXClosesTheWindowFromAConditionsEditor)
{
    for (const char *name : {"ID_VALUE", "RQ_VALUE1"}) {
        SCOPED_TRACE(name);
        // Closing may delete the window, and QPointer then turns null instead of dangling; the
        // checks below accept either a deleted or a hidden window.
        QPointer<TQueryPublicFrm> w =
            open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("IsQuery=1"),
                  QStringLiteral("ID_VALUE.Text=K"), QStringLiteral("RQ=ALL")});
        ASSERT_NE(w, nullptr);
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        auto *editor = w->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(editor, nullptr);
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        // A cut without a selection does nothing, so the text is selected to give the edit
        // something to lose. RQ_VALUE1 is a date box, the cast yields null and this step is
        // skipped.
        if (auto *edit = qobject_cast<QLineEdit *>(editor))
            edit->selectAll();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_X, Qt::ControlModifier);
        QTRY_VERIFY(!w || !w->isVisible());
        // If the window still exists, its goods text must be whole: a cut that ran before the
        // close would have emptied it.
        if (w)
            EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("ID_VALUE"))->text(), QStringLiteral("K"));
        // Removes a window that was only hidden before the next pass opens another of the same
        // query; deleting null is harmless.
        delete w.data();
    }
}

TEST_F(QueryWindow, DateRangeDialog)
{
    // 2024 is a leap year, so the February button has to end on the 29th, and the end keeps the
    // last second of its day.
    TSelDateRangeFrm d(QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)));
    // Shown without exec(), so the test keeps control and isVisible() tells whether a key press
    // closed the dialog.
    d.show();
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("Month2")), Qt::LeftButton);
    EXPECT_EQ(d.StartDate(), QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
    EXPECT_EQ(d.EndDate(), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)));
    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("Quarter3")), Qt::LeftButton);
    EXPECT_EQ(d.EndDate().date(), QDate(2024, 9, 30));
    // An end before the start is refused by Enter as by the button.
    d.findChild<QCalendarWidget *>(QStringLiteral("EndCalendar"))->setSelectedDate(QDate(2024, 1, 1));
    // The third quarter starts on 1 July 2024, so an end of 1 January lies before the start: the
    // dialog has to stay open and warn.
    QTest::keyClick(&d, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Warning),
              QStringLiteral("日期范围错误-->起始日期大于终止日期 !"));
    // 2 July is after the quarter's first day, so the same key now accepts the range and closes
    // the dialog.
    d.findChild<QCalendarWidget *>(QStringLiteral("EndCalendar"))->setSelectedDate(QDate(2024, 7, 2));
    QTest::keyClick(&d, Qt::Key_Return);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// A condition's edit carries the value behind its text, both ways.
TEST_F(QueryWindow, ConditionEditsCarryTheValueBehindTheirText)
{
    // The stored NOTE condition has a Text and a Bak_Text of its own; the values passed here must
    // win over both.
    TQueryPublicFrm *w =
        open({QStringLiteral("QueryId=2995"), QStringLiteral("Show=1"), QStringLiteral("NOTE_VALUE.Bak_Text=3,12"),
              QStringLiteral("NOTE_VALUE.Text=甲店,乙店")});
    ASSERT_NE(w, nullptr);
    auto *edit = w->findChild<TQOV_DBEditEh *>(QStringLiteral("NOTE_VALUE"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->BakText(), QStringLiteral("3,12"));
    EXPECT_EQ(edit->text(), QStringLiteral("甲店,乙店"));
    // First from the edit to the condition, then from the condition to the edit. The two steps use
    // different values, 5 and -1, so a value left over from the first cannot satisfy the second.
    edit->SetBakText(QStringLiteral("5"));
    EXPECT_EQ(w->Query().Conditions().Value(QStringLiteral("NOTE_VALUE"))->BakText(), QStringLiteral("5"));
    w->Query().Conditions().Value(QStringLiteral("NOTE_VALUE"))->SetBakText(QStringLiteral("-1"));
    EXPECT_EQ(edit->BakText(), QStringLiteral("-1"));
}

// Enter in a condition edit is its picker button's shortcut; the button is
// the edit's own, so a script may take over its click.
TEST_F(QueryWindow, EnterClicksTheConditionsPickerAndScriptsMayTakeItOver)
{
    // 2992 has no company condition: its store picker says so.
    TQueryPublicFrm *w = open({QStringLiteral("QueryId=2992"), QStringLiteral("Show=1")});
    ASSERT_NE(w, nullptr);
    auto *edit = w->findChild<TQOV_DBEditEh *>(QStringLiteral("STORE_VALUE"));
    ASSERT_NE(edit, nullptr);
    // The button comes from the EditButtons lines in the stored condition's WHEREPROP, not from
    // the window's code.
    ASSERT_EQ(edit->ButtonCount(), 1);
    EXPECT_EQ(edit->Button(0)->ShortCut(), KeySequenceToShortCut(QKeySequence(Qt::Key_Return)));
    const QString refusal = QStringLiteral("这个报表没有公司条件。不能选择库房");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), refusal);
    // The script's handler replaces the stored SelectStore click. Setting Handled.value to true is
    // what keeps the built-in picker, and with it the refusal, from following.
    ASSERT_TRUE(w->Query().Script().EvaluateQuiet(
        QStringLiteral("STORE_VALUE.EditButtons[0].OnClick = function(Sender, Handled) {"
                       " STORE_VALUE.Text = 'by script'; Handled.value = true; };"),
        QStringLiteral("t")))
        << qPrintable(w->Query().Script().LastError());
    // Drops the refusal of the first key press; otherwise the check for no prompts would fail on
    // it.
    m_prompts->clear();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(m_prompts->askedTexts().isEmpty()) << m_prompts->askedTexts().join(u'|').toStdString();
    EXPECT_EQ(edit->text(), QStringLiteral("by script"));
}
