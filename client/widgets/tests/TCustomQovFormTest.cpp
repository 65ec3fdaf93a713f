/*
 * Drives a registry of module classes, the windows they open, and the settings those windows read.
 * The fixture registers the three classes of TestModules.h around every test, and open() plays the
 * caller: it finds a class by number, runs its Execute and hands a thrown error to the prompt
 * service. Windows are reached through the static lastWindow pointers, because Execute returns
 * only a bool. Settings are written before a window is constructed, and the window is then asked
 * for its values. The last two tests check the conversions of shortcut codes and parameter bits
 * without a fixture.
 */
#include "FrameworkFixture.h"
#include "TestModules.h"

#include "client/widgets/FormSettings.h"
#include "client/widgets/ShortCutCodes.h"
#include "foundation/Exception.h"

#include <QFile>
#include <QTest>

using namespace quendix;

namespace {

class QovFormTest : public FrameworkFixture
{
protected:
    void SetUp() override
    {
        FrameworkFixture::SetUp();
        registerTestModules();
    }
    void TearDown() override
    {
        // A test may leave its window open. Clearing editing first lets canClose agree, and the
        // window goes while its module class is still registered.
        if (TestModuleA::lastWindow) {
            TestModuleA::lastWindow->editing = false;
            delete TestModuleA::lastWindow.data();
        }
        unregisterTestModules();
        FrameworkFixture::TearDown();
    }

    // How callers open a module by number: an error reaches the user through
    // the prompt service.
    bool open(int id, const QStringList &params = {})
    {
        const TCustomQovFormClass *c = FindQovForm(id);
        // An unknown number gives false, the same answer as a module that opens without waiting,
        // so false alone does not mean failure.
        if (!c)
            return false;
        try {
            return c->Execute(params);
        } catch (const Exception &e) {
            ShowApplicationException(e);
            return false;
        }
    }
};

// Shares number 96 with TestModuleA, to show which of two classes a search by number returns.
class OtherModule96 final : public TCustomQovFormClass
{
public:
    int GetModuleId() const override { return 96; }
};

TEST_F(QovFormTest, RegistryKeepsOrderWithoutDuplicates)
{
    const OtherModule96 other;
    RegisterFormClass(&testModuleA());
    RegisterFormClass(&other);
    // Three classes come from the fixture. The repeated testModuleA() is not added again, so other
    // makes four and stands at index 3.
    EXPECT_EQ(FormClassCount(), 4);
    EXPECT_EQ(GetFormClass(0), &testMainClass());
    EXPECT_EQ(GetFormClass(3), &other);
    EXPECT_EQ(GetFormClass(4), nullptr);
    EXPECT_EQ(FindQovForm(96), &testModuleA()); // the first registered wins
    // TestMainClass does not override GetModuleId, so this -1 is the number the base class gives.
    EXPECT_EQ(FindQovForm(-1), &testMainClass());
    EXPECT_EQ(FindQovForm(12345), nullptr);
    UnregisterFormClass(&other);
    // Removing a class that is already out changes nothing: the count stays at three.
    UnregisterFormClass(&other);
    EXPECT_EQ(FormClassCount(), 3);
}

TEST_F(QovFormTest, OpenByNumberChecksTheAccessRight)
{
    std::vector<std::pair<int, int>> asked;
    SetRightsCheck([&asked](int module, int item) {
        asked.emplace_back(module, item);
        return module != 97;
    });

    // The window opens although the answer is false, since TestModuleA::Execute returns false
    // without waiting. The TITLE value is joined to the description to form the window title.
    EXPECT_FALSE(open(96, {QStringLiteral("TITLE=：单据1"), QStringLiteral("OTHER=1")}));
    ASSERT_TRUE(TestModuleA::lastWindow);
    EXPECT_TRUE(TestModuleA::lastWindow->isVisible());
    EXPECT_EQ(TestModuleA::lastWindow->windowTitle(), QStringLiteral("测试模块甲：单据1"));
    EXPECT_EQ(TestModuleA::lastWindow->Tag(), 96);

    // The base Execute throws before TestModuleB constructs its window, so lastWindow stays null
    // and open() turns the exception into a prompt. The check is asked with item -1 for the module
    // as a whole.
    EXPECT_FALSE(open(97));
    EXPECT_FALSE(TestModuleB::lastWindow);
    EXPECT_EQ(m_prompts->lastText(ScriptedPromptService::Kind::Error), QStringLiteral("您没有执行“测试模块乙”的权限"));
    EXPECT_EQ((asked.back()), (std::pair{97, -1}));
}

TEST_F(QovFormTest, ModalModuleAnswersWhetherConfirmed)
{
    for (const int result : {mrOk, mrCancel}) {
        // Must be scheduled before open(97), which blocks in ShowModal. The timer fires inside
        // that modal loop and ends it.
        QTimer::singleShot(20, [result] {
            ASSERT_TRUE(TestModuleB::lastWindow);
            TestModuleB::lastWindow->SetModalResult(result);
        });
        EXPECT_EQ(open(97), result == mrOk);
        // The modal window is a local of Execute, so the QPointer is null again once the call
        // returns.
        EXPECT_FALSE(TestModuleB::lastWindow);
    }
}

TEST_F(QovFormTest, WindowThatIsEditingRefusesToClose)
{
    open(96);
    QPointer<TestModuleForm> w = TestModuleA::lastWindow;
    ASSERT_TRUE(w);
    w->editing = true;
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    w->editing = false;
    EXPECT_TRUE(w->close());
    QTRY_VERIFY(w.isNull()); // a shown module window frees itself
}

TEST_F(QovFormTest, ParametersComeFromTheStoredBits)
{
    struct Case {
        QString stored;
        bool first, second, third;
    };
    // The first parameter is the highest of 16 bits: 40960 = 32768 + 8192 sets the first and
    // third, 16384 only the second. No value and text that is not a number both read as all off.
    const Case cases[] = {
        {QString(), false, false, false},
        {QStringLiteral("40960"), true, false, true}, // 1010 0000 0000 0000
        {QStringLiteral("16384"), false, true, false},
        {QStringLiteral("65535"), true, true, true},
        {QStringLiteral("abc"), false, false, false},
    };
    for (const Case &c : cases) {
        WriteRegValue(QStringLiteral("窗体参数_96"), 1, c.stored);
        const TestModuleForm w(testModuleA());
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(w.GetBoolParam(QStringLiteral("自动保存")), c.first);
        EXPECT_EQ(w.GetBoolParam(QStringLiteral("显示图片")), c.second);
        EXPECT_EQ(w.GetBoolParam(QStringLiteral("打印确认")), c.third);
        EXPECT_EQ(w.ParamList().Count(), 3);
    }
    const TestModuleForm w(testModuleA());
    try {
        // A name the module does not declare throws instead of reading as false, so a misspelt
        // parameter is noticed.
        w.GetBoolParam(QStringLiteral("没有"));
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("参数“没有”不存在"));
    }
}

TEST_F(QovFormTest, ShortcutsStoredReplaceTheDefaults)
{
    // 0x4000 for Ctrl plus 0x4E for N is 16462, the decimal text stored under the command name and
    // module number.
    WriteShortcut(QStringLiteral("下一单"), 96, ShortCutCtrl | 0x4E, 16418); // Ctrl+N
    EXPECT_EQ(GetRegValue(QStringLiteral("快捷键_下一单_96"), 1), QStringLiteral("16462"));
    const TestModuleForm w(testModuleA());
    // Nothing is stored for the first command, so it keeps its default from GetShortcutList.
    EXPECT_EQ(w.ShortcutList().Objects(0), 16417);
    EXPECT_EQ(w.ShortcutList().Objects(1), 16462);
    EXPECT_EQ(w.CommandShortcut(QStringLiteral("上一单")), QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    EXPECT_EQ(w.CommandShortcut(QStringLiteral("下一单")), QKeySequence(Qt::CTRL | Qt::Key_N));

    // The last argument is the default. Writing a code equal to it removes the entry, and
    // ReadShortcut then answers with the default passed to it.
    WriteShortcut(QStringLiteral("下一单"), 96, 16418, 16418);
    EXPECT_EQ(ReadShortcut(QStringLiteral("下一单"), 96, 16418), 16418);
    // Back to the default: the key is gone from the file, not left empty.
    QFile file(SettingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("快捷键_下一单_96")));
}

TEST(ShortCutCodes, CodesAndKeysMatch)
{
    struct Case {
        int code;
        QKeySequence keys;
        const char *text;
    };
    // The low byte is the key and the higher bits are modifiers: 0x2000 Shift, 0x4000 Ctrl, 0x8000
    // Alt. So 16417 is 0x4021, Ctrl with PgUp. Code 0 means no shortcut and must match the empty
    // sequence both ways.
    const Case cases[] = {
        {16417, QKeySequence(Qt::CTRL | Qt::Key_PageUp), "Ctrl+PgUp"},
        {16418, QKeySequence(Qt::CTRL | Qt::Key_PageDown), "Ctrl+PgDown"},
        {0x2000 | 0x41, QKeySequence(Qt::SHIFT | Qt::Key_A), "Shift+A"},
        {0x8000 | 0x70, QKeySequence(Qt::ALT | Qt::Key_F1), "Alt+F1"},
        {0x7B, QKeySequence(Qt::Key_F12), "F12"},
        {0xBD, QKeySequence(Qt::Key_Minus), "-"},
        {0, QKeySequence(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ShortCutToKeySequence(c.code), c.keys);
        EXPECT_EQ(KeySequenceToShortCut(c.keys), c.code);
        EXPECT_EQ(ShortCutToText(c.code), QString::fromUtf8(c.text));
    }
}

TEST(FormSettings, BitsRoundTrip)
{
    EXPECT_EQ(IntToFormParamBits(40960), QStringLiteral("1010000000000000"));
    // A short text fills from the left, as if zeros followed: "101" is 1010000000000000. The
    // sixteenth character is worth 1.
    EXPECT_EQ(FormParamBitsToInt(QStringLiteral("101")), 40960);
    EXPECT_EQ(FormParamBitsToInt(QStringLiteral("0000000000000001")), 1);
}

} // namespace

