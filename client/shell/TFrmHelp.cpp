#include "client/shell/TFrmHelp.h"

#include "client/shell/ShellHooks.h"
#include "client/widgets/PromptService.h"

#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace quendix {

TFrmHelp::TFrmHelp(int Module, QWidget *parent)
    : QDialog(parent)
    , m_module(Module)
    , m_page(new QLabel(this))
{
    setObjectName(QStringLiteral("FrmHelp"));
    setWindowTitle(QStringLiteral("帮助"));
    setProperty("Tag", Module);
    m_page->setObjectName(QStringLiteral("HelpPage"));
    m_page->setAlignment(Qt::AlignCenter);
    m_page->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_page);
    resize(640, 480);

    const QString file = HelpFileName(Module);
    QByteArray definition;
    QFile f(file);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            ShowError(QStringLiteral("不能打开帮助文件“%1”：%2").arg(file, f.errorString()));
        else
            definition = f.readAll();
    }
    if (const auto &show = CurrentShellHooks().showReport)
        show(definition, file, this);
    else
        m_page->setText(QStringLiteral("模块%1的帮助页：%2").arg(Module).arg(file));
}

QString TFrmHelp::HelpFileName(int Module)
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
    open = true;
    // Cleared on every way out, also when the window cannot be built.
    const auto closed = qScopeGuard([] { open = false; });
    TFrmHelp w(Module);
    w.exec();
}

} // namespace quendix
