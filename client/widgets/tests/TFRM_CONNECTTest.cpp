/*
 * Exercises the modal dialog that edits a module's stored parameters and shortcuts. Each run()
 * queues a step, lets ShowRuntimeParams block, and inside the modal loop the step checks or
 * changes the controls before a button is clicked. After the dialog has returned, the tests read
 * the stored settings, the session and a new module window to see what was saved. The order
 * matters: settings and rights are prepared before run(), since the dialog shows what is stored
 * when it opens.
 */
#include "FrameworkFixture.h"
#include "TestModules.h"

#include "client/core/SessionValues.h"
#include "client/widgets/FormSettings.h"
#include "client/widgets/ShortCutCodes.h"
#include "client/widgets/TFRM_CONNECT.h"
#include "foundation/Exception.h"

#include <QCheckBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace quendix;

namespace {

// Declares one parameter and no shortcuts, so the dialog has a module page to show for it but no
// shortcut page.
class StoredQueryModule final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override { return QStringLiteral("查询分析"); }
    int GetModuleId() const override { return 2000; }
    void GetParamList(StringObjectList &List) const override { List.Add(QStringLiteral("自动执行=打开后立即查询")); }
};

class RuntimeParamsTest : public FrameworkFixture
{
protected:
    void SetUp() override
    {
        FrameworkFixture::SetUp();
        registerTestModules();
        // Pressing OK also writes the global options into the session, so each test starts from a
        // reset one.
        ResetSession();
    }
    void TearDown() override
    {
        unregisterTestModules();
        FrameworkFixture::TearDown();
    }

    // Opens the dialog for FrontTag, runs Step on it and then presses Button.
    static void run(int FrontTag, const std::function<void(TFRM_CONNECT *)> &Step, const char *Button)
    {
        bool ran = false;
        // Queued before ShowRuntimeParams, which does not return until the dialog closes. The flag
        // ran proves afterwards that a modal window really came up.
        WhenModal([&](QWidget *w) {
            auto *dialog = qobject_cast<TFRM_CONNECT *>(w);
            ran = true;
            if (!dialog) {
                ADD_FAILURE() << "not the dialog";
                // Some other window is modal here. Closing it ends its loop; otherwise the test
                // would hang.
                w->close();
                return;
            }
            Step(dialog);
            dialog->findChild<QPushButton *>(QString::fromLatin1(Button))->click();
        });
        ShowRuntimeParams(FrontTag);
        EXPECT_TRUE(ran);
    }
};

TEST_F(RuntimeParamsTest, ModulePagesShowStoredValuesAndOkSavesThem)
{
    // Bits fill from the left: "011" switches on the second and third parameter of module 96, and
    // "1" the first global one.
    WriteFormParamBits(96, QStringLiteral("011"));
    WriteFormParamBits(-1, QStringLiteral("1"));
    // Stores Ctrl+P in place of the default 16417, so the dialog must show the stored keys and
    // name the default only in the tool tip.
    WriteShortcut(QStringLiteral("上一单"), 96, ShortCutCtrl | 0x50, 16417);

    run(96, [](TFRM_CONNECT *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("测试模块甲"));
        EXPECT_EQ(d->ModuleId(), 96);
        QTabWidget *pages = d->Pages();
        EXPECT_TRUE(pages->isTabVisible(0) && pages->isTabVisible(1) && pages->isTabVisible(2));
        auto *note = d->findChild<QLabel *>(QStringLiteral("Label1"));
        EXPECT_TRUE(note->isHidden());
        // The note label belongs to the shortcut page: it is hidden until that page becomes
        // current.
        pages->setCurrentIndex(2);
        EXPECT_FALSE(note->isHidden());

        ASSERT_EQ(d->ModuleChecks().size(), 3u);
        EXPECT_FALSE(d->ModuleChecks()[0]->isChecked());
        EXPECT_TRUE(d->ModuleChecks()[1]->isChecked());
        EXPECT_EQ(d->ModuleChecks()[1]->text(), QStringLiteral("显示图片"));
        EXPECT_EQ(d->ModuleChecks()[1]->toolTip(), QStringLiteral("显示商品图片"));
        EXPECT_EQ(d->ModuleChecks()[2]->geometry().topLeft(), QPoint(15, 58));
        ASSERT_EQ(d->GlobalChecks().size(), 2u);
        EXPECT_TRUE(d->GlobalChecks()[0]->isChecked());

        ASSERT_EQ(d->HotKeys().size(), 2u);
        EXPECT_EQ(d->HotKeys()[0]->keySequence(), QKeySequence(Qt::CTRL | Qt::Key_P));
        EXPECT_EQ(d->HotKeys()[0]->toolTip(), QStringLiteral("默认快捷键：Ctrl+PgUp"));

        // A second Ctrl+F12 while the dialog is open does nothing.
        ShowRuntimeParams(96);

        // The second box stays ticked from the stored "011", so the module ends as 110. The global
        // page ends as 11.
        d->ModuleChecks()[0]->setChecked(true);
        d->ModuleChecks()[2]->setChecked(false);
        d->GlobalChecks()[1]->setChecked(true);
        d->HotKeys()[0]->setKeySequence(QKeySequence(Qt::CTRL | Qt::Key_PageUp)); // back to the default
        d->HotKeys()[1]->setKeySequence(QKeySequence(Qt::Key_F5));
    }, "BitBtn1");

    EXPECT_EQ(ReadFormParamBits(96), QStringLiteral("1100000000000000"));
    // Two leading bits give 32768 + 16384 = 49152.
    EXPECT_EQ(GetRegValue(QStringLiteral("窗体参数_-1"), 1), QStringLiteral("49152"));
    // The first shortcut was set to its default, so its entry is removed rather than stored as
    // 16417. F5 has no modifier and is stored as the bare key code 0x74.
    EXPECT_TRUE(GetRegValue(QStringLiteral("快捷键_上一单_96"), 1).isEmpty());
    EXPECT_EQ(GetRegValue(QStringLiteral("快捷键_下一单_96"), 1), QString::number(0x74));
    // The session receives the global options as the 16-character bit text, not as the stored
    // number.
    EXPECT_EQ(Session().PUB_MainOptions, QStringLiteral("1100000000000000"));

    // The next window of the module reads the new values.
    const TestModuleForm w(testModuleA());
    EXPECT_TRUE(w.GetBoolParam(QStringLiteral("自动保存")));
    EXPECT_FALSE(w.GetBoolParam(QStringLiteral("打印确认")));
    EXPECT_EQ(w.CommandShortcut(QStringLiteral("下一单")), QKeySequence(Qt::Key_F5));
}

TEST_F(RuntimeParamsTest, CancelSavesNothing)
{
    run(96, [](TFRM_CONNECT *d) { d->ModuleChecks()[0]->setChecked(true); }, "BitBtn2");
    // Neither the ticked module page nor the untouched global page leaves an entry behind.
    EXPECT_TRUE(GetRegValue(QStringLiteral("窗体参数_96"), 1).isEmpty());
    EXPECT_TRUE(GetRegValue(QStringLiteral("窗体参数_-1"), 1).isEmpty());
}

TEST_F(RuntimeParamsTest, WhichModuleTheDialogShows)
{
    const StoredQueryModule storedQuery;
    // The registry works with the address of this local object, so it must be unregistered before
    // the test returns.
    RegisterFormClass(&storedQuery);
    struct Case {
        int frontTag;
        int module;
        bool modulePage, shortcutPage;
    };
    const Case cases[] = {
        {2050, 2000, true, false}, // a stored-query window stands for module 2000
        {97, 97, false, false},    // no parameters, no commands
        {555, -1, false, false},   // not a registered module: the global page alone
        {-1, -1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frontTag);
        run(c.frontTag, [&c](TFRM_CONNECT *d) {
            EXPECT_EQ(d->ModuleId(), c.module);
            EXPECT_EQ(d->Pages()->isTabVisible(1), c.modulePage);
            EXPECT_EQ(d->Pages()->isTabVisible(2), c.shortcutPage);
            EXPECT_EQ(d->GlobalChecks().size(), 2u);
            // Only the first case has a module page. Ticking its single box stores the highest
            // bit, 32768, under number 2000 although the window's tag was 2050.
            if (c.modulePage)
                d->ModuleChecks()[0]->setChecked(true);
        }, "BitBtn1");
    }
    EXPECT_EQ(GetRegValue(QStringLiteral("窗体参数_2000"), 1), QStringLiteral("32768"));
    UnregisterFormClass(&storedQuery);
}

TEST_F(RuntimeParamsTest, RefusedWithoutTheRight)
{
    // Refuses just item 7 of module -1 and grants everything else, so the error can come only from
    // the right to this dialog.
    SetRightsCheck([](int module, int item) { return !(module == -1 && item == 7); });
    try {
        ShowRuntimeParams(96);
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("您没有“运行时参数设置”的权限"));
    }
    // The exception must leave no dialog open behind it.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
