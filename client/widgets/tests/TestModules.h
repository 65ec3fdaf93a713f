/*
 * Provides three module classes and one window type for the widget tests. A registered class is
 * found by number; its Execute lets the base class check the right, then opens a TestModuleForm
 * and notes it in lastWindow. TestModuleA returns while its window is still open, TestModuleB
 * waits for the answer. The accessors supply one shared object of each class for registering and
 * comparing.
 */
#pragma once

#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovForm.h"
#include "client/widgets/TCustomQovFormClass.h"

#include <QPointer>

namespace quendix {

// A window of a test module.
class TestModuleForm final : public TCustomQovForm
{
    Q_OBJECT

public:
    using TCustomQovForm::TCustomQovForm;
    bool editing = false;
    // While editing is set the window refuses to close.
    bool canClose() override { return !editing; }
};

// Module 96: three parameters, two commands, opens without waiting.
class TestModuleA final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override { return QStringLiteral("测试模块甲"); }
    int GetModuleId() const override { return 96; }
    void GetRightsList(StringObjectList &List) const override
    {
        List.Add(QStringLiteral("菜单及操作权限;测试"), 0);
        List.Add(QStringLiteral("增加"), 1);
    }
    void GetShortcutList(StringObjectList &List) const override
    {
        // 16417 is Ctrl+PgUp and 16418 Ctrl+PgDn, the defaults used when nothing is stored.
        List.Add(QStringLiteral("上一单"), 16417);
        List.Add(QStringLiteral("下一单"), 16418);
    }
    void GetParamList(StringObjectList &List) const override
    {
        // The name stands before the equals sign, the hint after it. Position picks the stored
        // bit: the first entry is worth 32768, the next 16384.
        List.Add(QStringLiteral("自动保存=保存后不再询问"));
        List.Add(QStringLiteral("显示图片=显示商品图片"));
        List.Add(QStringLiteral("打印确认=打印前询问"));
    }
    bool Execute(const QStringList &Params) const override
    {
        // Comes first because it throws when the right is refused, before any window exists.
        TCustomQovFormClass::Execute(Params);
        // Not deleted here: a shown window frees itself after closing, which also clears
        // lastWindow.
        auto *w = new TestModuleForm(*this);
        w->setWindowTitle(GetDescription() + ParamValue(Params, QStringLiteral("TITLE")));
        lastWindow = w;
        w->ShowForm();
        return false;
    }
    static inline QPointer<TestModuleForm> lastWindow;
};

// Module 97: no parameters, opens modally and answers whether it was confirmed.
class TestModuleB final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override { return QStringLiteral("测试模块乙"); }
    int GetModuleId() const override { return 97; }
    bool Execute(const QStringList &Params) const override
    {
        TCustomQovFormClass::Execute(Params);
        TestModuleForm w(*this);
        lastWindow = &w;
        return w.ShowModal() == mrOk;
    }
    static inline QPointer<TestModuleForm> lastWindow;
};

// The main window's class: the global parameters of module -1.
class TestMainClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override { return QStringLiteral("主窗口"); }
    void GetParamList(StringObjectList &List) const override
    {
        List.Add(QStringLiteral("打印预览=点击打印后是显示预览还是直接打印"));
        List.Add(QStringLiteral("编码扫描模式（精确）=精确匹配"));
    }
};

inline const TestModuleA &testModuleA()
{
    // One object per program, so its address can identify the class in the registry.
    static const TestModuleA c;
    return c;
}

inline const TestModuleB &testModuleB()
{
    static const TestModuleB c;
    return c;
}

inline const TestMainClass &testMainClass()
{
    static const TestMainClass c;
    return c;
}

// What a subsystem's registration function looks like.
inline void registerTestModules()
{
    RegisterFormClass(&testMainClass());
    RegisterFormClass(&testModuleA());
    RegisterFormClass(&testModuleB());
}

inline void unregisterTestModules()
{
    UnregisterFormClass(&testModuleB());
    UnregisterFormClass(&testModuleA());
    UnregisterFormClass(&testMainClass());
}

} // namespace quendix
