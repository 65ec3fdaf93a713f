#include "client/shell/ShellWindowModules.h"

#include "client/core/SessionValues.h"
#include "client/shell/PriceRoutines.h"
#include "client/shell/TAboutBox1.h"
#include "client/shell/TFRM_WIZARD.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "foundation/SettingsFile.h"

#include <QApplication>
#include <QPointer>

namespace quendix {

namespace {

// Module -1: the main window's class, with the system rights and options.
class TMainFormClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override
    {
        const QString title = GetRegValue(QStringLiteral("ProductTitle"), Session().PUB_Dlfs).trimmed();
        const QString product = title.isEmpty() ? QStringLiteral("Quendix 服装业务系统") : title;
        return Session().ClientMode == 1 ? product + QStringLiteral("【零售】") : product;
    }
    // The supplier named by the splash and the about box: the setting, else
    // the makers of the system.
    QString GetCompanyName() const override
    {
        const QString name = TCustomQovFormClass::GetCompanyName().trimmed();
        return name.isEmpty() ? QStringLiteral("Quendix 项目组") : name;
    }
    int GetModuleId() const override { return -1; }
    void GetRightsList(StringObjectList &List) const override
    {
        List.Add(QStringLiteral("系统权限"), -1);
        const char *items[] = {"查询成本", "打印设计", "是否打印", "查询非本公司数据", "是否业务员", "使用所有库房",
                               "运行时参数设置", "查询往来"};
        for (int i = 0; i < 8; ++i)
            List.Add(QString::fromUtf8(items[i]), i + 1);
    }
    void GetParamList(StringObjectList &List) const override
    {
        List.Add(QStringLiteral("打印预览=点击打印后是显示预览还是直接打印"));
        List.Add(QStringLiteral("编码扫描模式（精确）=在进行编码扫描时是否精确匹配还是模糊匹配"));
        List.Add(QStringLiteral("条码扫描模式（多条码）=在进行条码扫描时是否检查此条码是否有多个条码"));
        List.Add(QStringLiteral("条码扫描模式（增加）=在进行条码扫描时是否为增加模式，还是检查表格中存在增加数量"));
    }
    bool Execute(const QStringList &) const override { return false; }
};

// The login runs once, from the program block (ShowLoginDialog); opened by
// number it only checks the right, as a second login would end the session.
class TPasswordDlgClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override { return QStringLiteral("系统登录"); }
    int GetModuleId() const override { return 268; }
};

// The about box opens for everybody.
class TAboutBox1Class final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override { return QStringLiteral("关于"); }
    int GetModuleId() const override { return 1; }
    bool Execute(const QStringList &) const override
    {
        TAboutBox1 box(QApplication::activeWindow());
        box.exec();
        return false;
    }
};

// The navigator checks no right of its own and opens at most once.
class TFRM_WIZARDClass final : public TCustomQovFormClass
{
public:
    QString GetDescription() const override { return QStringLiteral("业务导航"); }
    int GetModuleId() const override { return 286; }
    bool Execute(const QStringList &) const override
    {
        if (window)
            return false;
        auto *w = new TFRM_WIZARD(*this);
        w->SetTag(286);
        window = w;
        w->ShowForm();
        if (!w->parentWidget())
            w->move(0, 0);
        return false;
    }
    static inline QPointer<TFRM_WIZARD> window;
};

} // namespace

void registerShellWindowModules(bool WithNavigator)
{
    static const TMainFormClass mainForm;
    static const TPasswordDlgClass login;
    static const TAboutBox1Class about;
    static const TFRM_WIZARDClass navigator;
    RegisterFormClass(&mainForm);
    RegisterFormClass(&login);
    RegisterFormClass(&about);
    if (WithNavigator)
        RegisterFormClass(&navigator);
    registerPriceScriptFunctions();
}

} // namespace quendix
