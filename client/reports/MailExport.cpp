/*
 * Turns a prepared report into a PDF in the temporary folder and hands it to xdg-email as an
 * attachment. The program is looked up before anything is written. The call blocks until xdg-email
 * ends or the wait runs out, and its exit status decides between returning the path and throwing.
 */
#include "client/reports/MailExport.h"

#include "client/reports/ReportRender.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace quendix {

namespace {

// xdg-email's exit status when no mail program could be found.
constexpr int NoMailProgram = 3;
// A mail program started in the foreground may not return until the
// message is sent: after this long it is left running.
constexpr int WaitMs = 30000;

// "a/b" becomes "a_b.pdf"; an empty title gives "报表.pdf" and ".x" gives "报表.x.pdf", so the file is
// never a hidden one.
QString attachmentName(const QString &Title)
{
    QString name = Title.trimmed();
    for (QChar &c : name) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'_';
    }
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(QStringLiteral("报表"));
    return name + QStringLiteral(".pdf");
}

} // namespace

QString MailReport(const PreparedReport &Report, const QString &Title)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty())
        throw Exception(QStringLiteral("没有找到xdg-email（软件包xdg-utils），不能用邮件发送报表"));
    const QString folder = GetTempDir() + QStringLiteral("/mail");
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("不能建立文件夹“%1”").arg(folder));
    const QString file = folder + u'/' + attachmentName(Title);
    ExportPdf(Report, file, Title);

    // Owned by the application, since it may outlive this call. deleteLater waits for the event
    // loop, so the results can still be read below after the process has finished.
    auto *process = new QProcess(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start(program, {QStringLiteral("--subject"), Title, QStringLiteral("--attach"), file});
    // A process that never started emits no finished signal, so it is released here, after its
    // error text is taken.
    if (!process->waitForStarted()) {
        const QString error = process->errorString();
        process->deleteLater();
        throw Exception(QStringLiteral("不能启动xdg-email：%1").arg(error));
    }
    if (!process->waitForFinished(WaitMs))
        return file;
    const QString output = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
    // The exit code means something only after a normal exit.
    if (process->exitStatus() != QProcess::NormalExit)
        throw Exception(QStringLiteral("邮件程序意外退出"));
    if (process->exitCode() == NoMailProgram)
        throw Exception(
            QStringLiteral("桌面没有设置邮件程序，不能用邮件发送报表。请先在桌面的设置中选择默认的邮件程序"));
    if (process->exitCode() != 0)
        throw Exception(QStringLiteral("打开邮件程序失败（xdg-email返回%1）：%2").arg(process->exitCode()).arg(output));
    return file;
}

} // namespace quendix
