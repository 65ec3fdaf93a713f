/*
 * Drives the modal script editor as a user would and checks what its caller gets back: whether the
 * text was saved, the text itself and the questions asked on closing. The steps are handed to
 * RunWhenShown before ShowScriptEditor is called, because they have to run while that call is
 * still going on. Answers to the closing question are queued beforehand in the scripted prompt
 * service. The last test measures the drawn text in a picture of the editor.
 */
#include "FrameworkFixture.h"
#include "WindowSteps.h"

#include "client/widgets/ScriptEditor.h"

#include <QDialog>
#include <QImage>
#include <QTest>

#include <optional>

using namespace quendix;

namespace {

using ScriptEditorTest = FrameworkFixture;

// One way of closing the editor and its expected outcome. An empty answer also means that no
// question may appear.
struct Closing {
    const char *what;
    bool type; // whether the user types before closing
    std::optional<PromptAnswer> answer; // the answer to the question, when it is asked
    bool saved;
    const char *text; // Text afterwards
};

TEST_F(ScriptEditorTest, ClosingAsksOnlyAfterAChangeAndKeepsTheTextUnlessSaved)
{
    const Closing cases[] = {
        {"unchanged", false, std::nullopt, false, "a=1;"},
        {"changed, Yes", true, PromptAnswer::Yes, true, "xa=1;"},
        {"changed, No", true, PromptAnswer::No, false, "a=1;"},
    };
    for (const Closing &c : cases) {
        // The list of questions grows over all the cases; mid(before) below picks out those of
        // this case.
        const qsizetype before = m_prompts->askedTexts().size();
        if (c.answer)
            m_prompts->answer(*c.answer);
        bool closed = false;
        test::RunWhenShown(QStringLiteral("Teditor"), [&](QWidget *w) {
            // Esc where the user types: in the editor.
            QWidget *editor = w->findChild<QWidget *>(QStringLiteral("Editor"));
            if (c.type)
                QTest::keyClicks(editor, QStringLiteral("x"));
            QTest::keyClick(editor, Qt::Key_Escape);
            // Noted before the window is hidden by force, which is done so that a failed close
            // ends in a failed check and not in a call that keeps waiting.
            closed = !w->isVisible();
            if (!closed)
                w->hide();
        });
        QString text = QStringLiteral("a=1;");
        EXPECT_EQ(ShowScriptEditor(false, text, ScriptEditorKind::Script), c.saved) << c.what;
        EXPECT_TRUE(closed) << c.what;
        // The typed x lands in front of the text, so "a=1;" becomes "xa=1;" when saved, while No
        // leaves the caller's string as it was.
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(m_prompts->askedTexts().mid(before),
                  c.answer ? QStringList{QStringLiteral("内容已经修改,是否保存?")} : QStringList{})
            << c.what;
    }
}

TEST_F(ScriptEditorTest, CancelKeepsTheEditorOpenWithTheChange)
{
    // Answers are used in order: the first close gets Cancel and leaves the window open, the
    // second gets Yes and saves.
    m_prompts->answer(PromptAnswer::Cancel).answer(PromptAnswer::Yes);
    bool openAfterCancel = false;
    test::RunWhenShown(QStringLiteral("Teditor"), [&](QWidget *w) {
        QTest::keyClicks(w->findChild<QWidget *>(QStringLiteral("Editor")), QStringLiteral("x"));
        w->close();
        openAfterCancel = w->isVisible();
        w->close();
    });
    QString text = QStringLiteral("SELECT 1");
    EXPECT_TRUE(ShowScriptEditor(false, text, ScriptEditorKind::Sql));
    EXPECT_TRUE(openAfterCancel);
    EXPECT_EQ(text, QStringLiteral("xSELECT 1"));
}

// Height in pixels of the dark ink of the editor's top line (the line
// number and the text), inside the frame and left of the scroll bar.
int inkHeightOfFirstLine(QWidget *Editor)
{
    const QImage image = Editor->grab().toImage();
    int top = -1;
    int bottom = -1;
    // Scans rows downwards and ends at the first row without ink after some was found, so later
    // lines are not counted. Ink in rows 6 to 17 gives 17 - 6 + 1 = 12.
    for (int y = 4; y < image.height() - 4; ++y) {
        bool ink = false;
        // The inner loop stops at the first dark pixel; one is enough to count the row.
        for (int x = 4; x < image.width() - 24 && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 128;
        if (ink && top < 0)
            top = y;
        if (ink)
            bottom = y;
        else if (top >= 0)
            break;
    }
    // A picture without ink gives 0, which fails the lower bound in the test below.
    return top < 0 ? 0 : bottom - top + 1;
}

TEST_F(ScriptEditorTest, TypedTextIsDrawnAtAReadableSize)
{
    for (ScriptEditorKind kind : {ScriptEditorKind::Script, ScriptEditorKind::Sql, ScriptEditorKind::Plain}) {
        int height = 0;
        test::RunWhenShown(QStringLiteral("Teditor"), [&](QWidget *w) {
            auto *editor = w->findChild<QWidget *>(QStringLiteral("Editor"));
            QTest::keyClicks(editor, QStringLiteral("HEIGHT"));
            // Lets pending events, repaints among them, be handled before the picture is taken.
            QApplication::processEvents();
            height = inkHeightOfFirstLine(editor);
            w->hide();
        });
        QString text;
        ShowScriptEditor(false, text, kind);
        // The bounds are loose enough for different fonts, yet catch text that is missing, tiny or
        // oversized.
        EXPECT_GE(height, 8) << int(kind);
        EXPECT_LE(height, 20) << int(kind);
    }
}

} // namespace
