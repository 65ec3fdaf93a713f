/*
 * Maps a module number to its help page file and hands the file's bytes, with the path, to the
 * showReport hook that displays the page. A static flag shared by all calls turns a second request
 * away while the first is still running.
 */
#include "client/shell/TFrmHelp.h"

#include "client/shell/ShellHooks.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"

#include <QApplication>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>

namespace quendix {

QString HelpFileName(int Module)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Help/")
        + QString::number(Module) + QStringLiteral(".Hlp");
}

void ShowModuleHelp(int Module)
{
    static bool open = false;
    if (open)
        return;
    if (Module == 0) {
        ShowMessage(QStringLiteral("当前模块不支持帮助，如果需要请和开发人员联系"));
        return;
    }
    const auto &show = CurrentShellHooks().showReport;
    if (!show)
        throw Exception(QStringLiteral("对不起，这个版本还不能显示帮助"));
    const QString file = HelpFileName(Module);
    QByteArray definition;
    QFile f(file);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("不能打开帮助文件“%1”：%2").arg(file, f.errorString()));
        definition = f.readAll();
    }
    // Set only after the checks and the file read, so an exception there leaves the flag false and
    // help can be asked for again.
    open = true;
    // Cleared on every way out, also when the window cannot be built.
    const auto closed = qScopeGuard([] { open = false; });
    show(definition, file, QApplication::activeWindow());
}

} // namespace quendix
