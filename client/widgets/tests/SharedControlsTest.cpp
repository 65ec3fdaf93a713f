/*
 * Exercises the small windows and controls that other forms share: the waiting window with its
 * progress callbacks, the combo box that shows texts in place of keys, and the two modal questions
 * for pasting fields and copying records. Child controls are looked up by object name, so renaming
 * one in a form breaks these tests. The waiting window is held through a QPointer, which turns
 * null once the window is destroyed. For modal windows the steps are registered with WhenModal
 * first, since the call that opens the window returns only after it closes.
 */
#include "FrameworkFixture.h"

#include "client/widgets/TFRM_COPY.h"
#include "client/widgets/TFRM_SELECTFIELD.h"
#include "client/widgets/TfrmWaiting.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "client/widgets/WaitingProgress.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace quendix;

namespace {

using SharedControlsTest = FrameworkFixture;

// findChild gives null when no child has this name and type; the callers use the result unchecked,
// as do those of the two lookups below.
QProgressBar *gauge(QWidget *w)
{
    return w->findChild<QProgressBar *>(QStringLiteral("pbWaiting"));
}

QLabel *label(QWidget *w)
{
    return w->findChild<QLabel *>(QStringLiteral("lbl1"));
}

QPushButton *cancel(QWidget *w)
{
    return w->findChild<QPushButton *>(QStringLiteral("bbCancel"));
}

TEST_F(SharedControlsTest, WaitingWindowWithoutGaugeOrButton)
{
    // An empty title is replaced by the default one checked below, and the range 0 to 0 leaves the
    // gauge hidden.
    QPointer<TfrmWaiting> w = ShowWaiting(QString(), QStringLiteral("请稍候"), 0, 0, false);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("信息窗口"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(gauge(w)->isVisible());
    EXPECT_FALSE(cancel(w)->isVisible());
    EXPECT_EQ(label(w)->text(), QStringLiteral("请稍候"));
    CloseWaiting(w);
    EXPECT_TRUE(w.isNull());
    // Closing again and stepping with a null pointer are both allowed; the step reports false.
    CloseWaiting(w);
    EXPECT_FALSE(StepWaiting(w, QStringLiteral("x"), 1, false));
}

// Each case starts with a new window whose gauge is set to 60 of 100. A plain position moves the
// gauge only if it lies ahead, so 70 gives 70 but 50 leaves 60. An increment adds one to the
// gauge, giving 61, though a position above 100 blocks even that.
TEST_F(SharedControlsTest, StepWaitingMovesTheGaugeOnlyForward)
{
    struct Case {
        int position;
        bool increment;
        int expected;
    };
    const Case cases[] = {
        {50, false, 60},  // behind the gauge: stays
        {70, false, 70},
        {50, true, 61},   // increment ignores the position
        {150, true, 60},  // beyond the maximum: nothing moves
        {150, false, 60},
    };
    for (const Case &c : cases) {
        QPointer<TfrmWaiting> w = ShowWaiting(QStringLiteral("备份"), QStringLiteral("开始"), 0, 100, false);
        EXPECT_TRUE(gauge(w)->isVisible());
        EXPECT_EQ(gauge(w)->value(), 0);
        gauge(w)->setValue(60);
        // An empty text keeps the label as it was, which is why it still shows the opening text
        // below.
        EXPECT_TRUE(StepWaiting(w, QString(), c.position, c.increment));
        EXPECT_EQ(gauge(w)->value(), c.expected) << c.position << ' ' << c.increment;
        EXPECT_EQ(label(w)->text(), QStringLiteral("开始"));
        CloseWaiting(w);
    }
}

TEST_F(SharedControlsTest, CancelledWindowReadsAsNone)
{
    QPointer<TfrmWaiting> w = ShowWaiting(QString(), QStringLiteral("恢复中"), 0, 10, true);
    EXPECT_TRUE(cancel(w)->isVisible());
    cancel(w)->click();
    // The window may go away only once events are processed, so the check is repeated until the
    // pointer is null.
    QTRY_VERIFY(w.isNull());
    EXPECT_FALSE(StepWaiting(w, QStringLiteral("继续"), 2, false));
}

TEST_F(SharedControlsTest, ProgressCallbackFollowsTheTexts)
{
    WaitingProgress progress;
    auto onText = progress.TextCallback();

    // Remembers the window of the first text to show that later texts reuse it and do not open
    // another.
    TfrmWaiting *first = nullptr;
    for (const QString &text : {QStringLiteral("正在备份..."), QStringLiteral("已完成 50%"), QStringLiteral("已完成 100%")}) {
        onText(text);
        ASSERT_TRUE(progress.IsOpen());
        if (!first)
            first = progress.Window();
        EXPECT_EQ(progress.Window(), first); // one window throughout
        EXPECT_EQ(progress.Window()->windowTitle(), QStringLiteral("提示"));
        EXPECT_EQ(label(progress.Window())->text(), text);
    }

    // A timer that reports progress itself while events are processed.
    int nested = 0;
    // The timer fires once the event loop runs, and its own report must neither start a chain of
    // further reports nor stop the outer one.
    QTimer::singleShot(0, [&] {
        ++nested;
        onText(QStringLiteral("嵌套"));
    });
    QTest::qWait(5);
    onText(QStringLiteral("外层"));
    EXPECT_EQ(nested, 1);

    progress.Download(10'000, 0);
    EXPECT_EQ(progress.Window()->windowTitle(), QStringLiteral("下载数据"));
    progress.Download(10'000, 4'096);
    EXPECT_EQ(gauge(progress.Window())->value(), 4'096);
    // The label counts whole units of 1024 bytes, total first: 10000 / 1024 gives 9 and 4096 /
    // 1024 gives 4. The gauge itself counts bytes.
    EXPECT_EQ(label(progress.Window())->text(), QStringLiteral("正在从服务器上下载数据...9:4"));

    // The first pair of brackets fetches the callback, the second calls it.
    progress.CloseCallback()();
    EXPECT_FALSE(progress.IsOpen());
}

TEST_F(SharedControlsTest, ComboShowsDisplayTextsOfItsKeys)
{
    TQOV_ComboBox combo;
    combo.addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("=")});
    EXPECT_EQ(combo.DisplayText(0), QStringLiteral("1")); // no list: the items themselves
    // Each line is key=text, matched by the item's key and not by its row. In "==等号" the key is
    // itself an equals sign, so splitting at the first one would lose it. Of the two lines for key
    // 1 the first wins.
    combo.SetDISPLIST({QStringLiteral("1=现金"), QStringLiteral("2=支票"), QStringLiteral("==等号"),
                       QStringLiteral("1=重复")});
    EXPECT_EQ(combo.DisplayText(0), QStringLiteral("现金"));
    EXPECT_EQ(combo.DisplayText(1), QStringLiteral("支票"));
    EXPECT_EQ(combo.DisplayText(2), QString()); // no line for the key
    EXPECT_EQ(combo.DisplayText(3), QStringLiteral("等号"));
    combo.show();
    combo.grab(); // paints through the display texts
    combo.showPopup();
    combo.view()->grab();
    combo.hidePopup();
}

TEST_F(SharedControlsTest, TheComboIsWideEnoughForItsDisplayTextsAlsoWhenRefilled)
{
    TQOV_ComboBox combo;
    // Both hints have to exceed the bare text width, since the frame and the arrow need room as
    // well.
    const auto fits = [&combo](const QString &text) {
        const int width = combo.fontMetrics().horizontalAdvance(text);
        return combo.sizeHint().width() > width && combo.minimumSizeHint().width() > width;
    };
    combo.addItems({QStringLiteral("-1"), QStringLiteral("0")});
    combo.SetDISPLIST({QStringLiteral("-1=所有已经审核过的单据"), QStringLiteral("0=未审核")});
    EXPECT_TRUE(fits(QStringLiteral("所有已经审核过的单据")));
    combo.show();
    // A store list filled again later, with longer names.
    combo.clear();
    combo.addItems({QStringLiteral("1"), QStringLiteral("2")});
    // The combo is already visible here, so a width worked out for the first list must not be
    // kept.
    combo.SetDISPLIST({QStringLiteral("1=总仓库"), QStringLiteral("2=城东分店一号仓库二楼库房")});
    EXPECT_TRUE(fits(QStringLiteral("城东分店一号仓库二楼库房")));
}

// The display list has to go whenever the last item goes, whichever way that happens.
// QComboBox::clear is not virtual, so a call through the base class does not reach an override in
// the derived combo.
TEST_F(SharedControlsTest, EmptyingTheComboEmptiesItsDisplayList)
{
    struct Case {
        const char *how;
        std::function<void(QComboBox *)> change;
        bool emptied;
    };
    const Case cases[] = {
        {"clear through the base class", [](QComboBox *c) { c->clear(); }, true},
        {"rows removed from the model", [](QComboBox *c) { c->model()->removeRows(0, c->count()); }, true},
        {"items removed one by one", [](QComboBox *c) { while (c->count() > 0) c->removeItem(0); }, true},
        {"one of two items removed", [](QComboBox *c) { c->removeItem(1); }, false},
    };
    for (const Case &c : cases) {
        TQOV_ComboBox combo;
        combo.addItems({QStringLiteral("1"), QStringLiteral("2")});
        combo.SetDISPLIST({QStringLiteral("1=现金"), QStringLiteral("2=支票")});
        c.change(&combo);
        EXPECT_EQ(combo.DISPLIST().isEmpty(), c.emptied) << c.how;
        // A key added after emptying shows itself, not the old list's text.
        if (combo.count() == 0)
            combo.addItem(QStringLiteral("1"));
        // After one of two items is removed, key 1 is still there and keeps its text 现金.
        EXPECT_EQ(combo.DisplayText(0), c.emptied ? QStringLiteral("1") : QStringLiteral("现金")) << c.how;
    }
}

// The source fields are ID, QUANTITY and SL. QUANTITY and ID come up already chosen as quantity
// and key, and the test then picks SL as the source quantity before accepting with Return.
TEST_F(SharedControlsTest, SelectPasteFieldsReturnsTheChoice)
{
    WhenModal([](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("选择粘贴字段"));
        auto *sourceQty = w->findChild<QComboBox *>(QStringLiteral("ComboBox1"));
        EXPECT_EQ(sourceQty->currentText(), QStringLiteral("QUANTITY"));
        EXPECT_EQ(w->findChild<QComboBox *>(QStringLiteral("ComboBox3"))->currentText(), QStringLiteral("ID"));
        auto *targetKey = w->findChild<TQOV_ComboBox *>(QStringLiteral("ComboBox4"));
        EXPECT_FALSE(targetKey->isEnabled());
        EXPECT_EQ(targetKey->DisplayText(0), QStringLiteral("商品编号"));
        sourceQty->setCurrentText(QStringLiteral("SL"));
        QTest::keyClick(w, Qt::Key_Return);
    });
    QString key, targetQty, sourceQty;
    EXPECT_TRUE(SelectPasteFields({QStringLiteral("ID"), QStringLiteral("QUANTITY"), QStringLiteral("SL")},
                                  {QStringLiteral("ID"), QStringLiteral("NAME")}, key, targetQty, sourceQty));
    EXPECT_EQ(key, QStringLiteral("ID"));
    EXPECT_EQ(sourceQty, QStringLiteral("SL"));
    EXPECT_EQ(targetQty, QStringLiteral("QUANTITY")); // none chosen: the start value stays
}

// The only source field, CODE, does not match the target's ID, so no source key is chosen in
// advance. Accepting then warns and leaves the window open; Escape ends it, and the caller's key
// stays empty.
TEST_F(SharedControlsTest, SelectPasteFieldsNeedsASourceKey)
{
    WhenModal([this](QWidget *w) {
        w->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Warning), QStringLiteral("请选择关键字段（源）"));
        QTest::keyClick(w, Qt::Key_Escape);
    });
    QString key, targetQty, sourceQty;
    EXPECT_FALSE(SelectPasteFields({QStringLiteral("CODE")}, {QStringLiteral("ID")}, key, targetQty, sourceQty));
    EXPECT_TRUE(key.isEmpty());
}

TEST_F(SharedControlsTest, CopyQuestionAnswersByButton)
{
    // The answers do not follow the button names: btnNo gives Cancel, while No comes from
    // btnAdvanced.
    const std::pair<const char *, CopyRecordsAnswer> cases[] = {
        {"btnYes", CopyRecordsAnswer::Confirm},
        {"btnNo", CopyRecordsAnswer::Cancel},
        {"btnAdvanced", CopyRecordsAnswer::No},
    };
    for (const auto &[button, answer] : cases) {
        // The init-capture makes a copy, because a structured binding cannot be captured by name
        // before C++20.
        WhenModal([button = button](QWidget *w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("拷贝记录"));
            EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("Label1"))->text(),
                      QStringLiteral("是否将所有的记录拷贝到目标？"));
            w->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        });
        // With an empty argument the window shows the question checked above.
        EXPECT_EQ(AskCopyRecords(QString()), answer) << button;
    }
}

} // namespace
