/*
 * Builds, writes and removes the systemd unit of the server, and prepares the account it runs
 * under. text() checks the fields before it joins any line, and install() calls it first, so a
 * refused value leaves the disk untouched. uninstall() needs the program name alone and checks
 * that itself. None of these calls prepareAccount(): a caller runs it separately, and it changes
 * the system only when run as root.
 */
#include "server/ServiceUnit.h"

#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"
#include "server/ServerSettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <pwd.h>
#include <unistd.h>

namespace quendix {

namespace {

// A line feed inside a value would end its line and start a new directive: "x\nUser=y" would add a
// second User line. Everything below 0x20 is refused, tab included, and so is 0x7f.
void checkLine(const QString &what, const QString &value)
{
    for (QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw Exception(QStringLiteral("%1“%2”含有控制字符，不能写入服务单元").arg(what, value));
    }
}

// systemd expands "%" specifiers everywhere and "$" variables in command
// lines; inside double quotes it takes C escapes.
QString quoted(const QString &value, bool commandLine)
{
    // With commandLine set, a"b%c$d becomes "a\"b%%c$$d". In an Environment line $ has no special
    // meaning and a doubled one would stay doubled, so it is left single there.
    QString out = QStringLiteral("\"");
    for (QChar c : value) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        else if (c == u'%')
            out += u'%';
        else if (commandLine && c == u'$')
            out += u'$';
        out += c;
    }
    return out + u'"';
}

// The unit's file name is made of it: no path, nothing systemd would read
// differently.
void checkName(const QString &name)
{
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    // The pattern refuses an empty name but allows dots, so a leading dot needs its own test;
    // without it ".." would pass.
    if (!rule.match(name).hasMatch() || name.startsWith(u'.'))
        throw Exception(QStringLiteral("“%1”不能做服务名称").arg(name));
}

// Doubles % in a value that is written without quotes: 50% becomes 50%%, which systemd turns back
// into 50%.
QString specifiersEscaped(const QString &value)
{
    QString out = value;
    return out.replace(u'%', QStringLiteral("%%"));
}

void checkAccount(const QString &account)
{
    // One letter or underscore plus up to 31 more characters gives 32 at most. A digit cannot come
    // first, since systemd takes a plain number as a user id. "root" fits the pattern, so it is
    // refused by name.
    static const QRegularExpression rule(QStringLiteral("^[a-z_][a-z0-9_-]{0,31}$"));
    if (!rule.match(account).hasMatch() || account == QStringLiteral("root"))
        throw Exception(QStringLiteral("“%1”不能做服务的运行帐户").arg(account));
}

void changeOwner(const QString &path, uid_t uid, gid_t gid)
{
    // lchown: a link is given away itself, never what it points to.
    if (::lchown(QFile::encodeName(path).constData(), uid, gid) != 0)
        throw Exception(
            QStringLiteral("不能更改“%1”的所有者：%2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

void changeOwnerOfTree(const QString &root, uid_t uid, gid_t gid)
{
    changeOwner(root, uid, gid);
    // The iterator does not answer the root itself, hence the call before it. Hidden brings in dot
    // files and System brings in broken links. Linked folders are not entered, so nothing outside
    // the tree changes hands.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        changeOwner(it.next(), uid, gid);
}

} // namespace

QString ServiceUnit::serviceAccount()
{
    // Trimmed first, so a setting of blanks counts as empty and gives the default. The name is not
    // checked here; prepareAccount() and text() do that.
    const QString account = GetRegValue(QStringLiteral("SERVICE_ACCOUNT"), ServerSettings::Section).trimmed();
    return account.isEmpty() ? QStringLiteral("quendix") : account;
}

void ServiceUnit::prepareAccount() const
{
    checkAccount(account);
    // The name is checked for every caller, but useradd and giving files away need root, so any
    // other user stops here.
    if (::geteuid() != 0)
        return;
    // Nothing is lost in Latin-1: checkAccount() has let through ASCII only.
    const QByteArray name = account.toLatin1();
    if (!::getpwnam(name.constData())) {
        QProcess useradd;
        useradd.start(QStringLiteral("useradd"),
                      {QStringLiteral("--system"), QStringLiteral("--user-group"), QStringLiteral("--no-create-home"),
                       QStringLiteral("--home-dir"), serverHome.isEmpty() ? QStringLiteral("/nonexistent") : serverHome,
                       QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), account});
        // A program that does not start, runs longer than 60 seconds, crashes or answers a
        // non-zero code counts as a failure.
        if (!useradd.waitForFinished(60000) || useradd.exitStatus() != QProcess::NormalExit || useradd.exitCode() != 0)
            throw Exception(
                QStringLiteral("不能创建服务的运行帐户“%1”：%2")
                    .arg(account,
                         QString::fromLocal8Bit(useradd.readAllStandardError()).trimmed() + useradd.errorString()));
    }
    // Looked up again, because the first lookup found nothing if useradd has just made the
    // account. The ids are copied out, as the record belongs to the C library and a later lookup
    // may overwrite it.
    const struct passwd *pw = ::getpwnam(name.constData());
    if (!pw)
        throw Exception(QStringLiteral("找不到服务的运行帐户“%1”").arg(account));
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    if (!serverHome.isEmpty()) {
        // mkpath also succeeds when the folder is already there, so a repeated call just sets the
        // owners again.
        if (!QDir().mkpath(serverHome))
            throw Exception(QStringLiteral("不能创建服务器文件夹 %1").arg(serverHome));
        changeOwnerOfTree(serverHome, uid, gid);
    }
    // Unlike the server's folder, this one is not created when missing, and its tree is not
    // walked: the folder itself and QUENDIX.INI change hands, other files in it keep their owner.
    if (!configDir.isEmpty() && QFileInfo(configDir).isDir()) {
        changeOwner(configDir, uid, gid);
        const QString settings = configDir + QStringLiteral("/QUENDIX.INI");
        if (QFileInfo::exists(settings))
            changeOwner(settings, uid, gid);
    }
}

QString ServiceUnit::unitFolder()
{
    const QString folder = GetRegValue(QStringLiteral("SERVICE_UNIT_DIR"), ServerSettings::Section);
    return folder.isEmpty() ? QStringLiteral("/etc/systemd/system") : StripTrailingBackslash(folder);
}

QString ServiceUnit::text() const
{
    checkName(programName);
    checkLine(QStringLiteral("程序"), executable);
    checkLine(QStringLiteral("服务描述"), description);
    checkLine(QStringLiteral("配置文件夹"), configDir);
    checkLine(QStringLiteral("服务器文件夹"), serverHome);
    if (!QFileInfo(executable).isAbsolute())
        throw Exception(QStringLiteral("服务的程序“%1”必须是绝对路径").arg(executable));
    checkAccount(account);

    QString t;
    t += QStringLiteral("[Unit]\n");
    t += QStringLiteral("Description=") + specifiersEscaped(description) + u'\n';
    t += QStringLiteral("After=network.target\n\n");
    t += QStringLiteral("[Service]\n");
    t += QStringLiteral("Type=simple\n");
    // Never root: the service account owns the server's folders.
    t += QStringLiteral("User=") + account + u'\n';
    // useradd is given --user-group, so an account made by prepareAccount() has a group of its own
    // name. An account that existed before needs such a group too.
    t += QStringLiteral("Group=") + account + u'\n';
    t += QStringLiteral("ExecStart=") + quoted(executable, true) + QStringLiteral(" -NI\n");
    // The quotes enclose the whole NAME=value pair, so a blank in the path does not split it into
    // two assignments. An empty folder writes no line at all.
    if (!configDir.isEmpty())
        t += QStringLiteral("Environment=") + quoted(QStringLiteral("QUENDIX_CONFIG_DIR=") + configDir, false) + u'\n';
    if (!serverHome.isEmpty())
        t += QStringLiteral("Environment=") + quoted(QStringLiteral("QUENDIX_SERVER_HOME=") + serverHome, false) + u'\n';
    // The server ends its sessions and the database engine on SIGTERM.
    t += QStringLiteral("KillSignal=SIGTERM\n");
    // mixed sends SIGTERM to the main process alone, which can then end its children in order.
    // What still runs after the 120 seconds below is killed.
    t += QStringLiteral("KillMode=mixed\n");
    t += QStringLiteral("TimeoutStopSec=120\n\n");
    t += QStringLiteral("[Install]\n");
    t += QStringLiteral("WantedBy=multi-user.target\n");
    return t;
}

QString ServiceUnit::install(const QString &folder) const
{
    const QString body = text();
    if (!QFileInfo(folder).isDir())
        throw Exception(QStringLiteral("服务单元的文件夹“%1”不存在").arg(folder));
    const QString path = folder + u'/' + fileName();
    // QSaveFile writes a temporary file and renames it in commit(). A throw before that discards
    // it and leaves an earlier unit as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("不能写入服务单元“%1”：%2").arg(path, file.errorString()));
    const QByteArray bytes = body.toUtf8();
    if (file.write(bytes) != bytes.size())
        throw Exception(QStringLiteral("不能写入服务单元“%1”：%2").arg(path, file.errorString()));
    if (!file.commit())
        throw Exception(QStringLiteral("不能写入服务单元“%1”：%2").arg(path, file.errorString()));
    // Set explicitly, so that the mode depends neither on the umask nor on a unit file that was
    // replaced.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                         | QFileDevice::ReadOther))
        throw Exception(QStringLiteral("不能设置服务单元“%1”的权限").arg(path));
    return path;
}

QString ServiceUnit::uninstall(const QString &folder) const
{
    // text() is not called on this path, so the name is checked here; a slash in it would lead the
    // removal out of the folder.
    checkName(programName);
    const QString path = folder + u'/' + fileName();
    QFile file(path);
    if (!file.exists())
        throw Exception(QStringLiteral("服务单元“%1”不存在").arg(path));
    if (!file.remove())
        throw Exception(QStringLiteral("不能删除服务单元“%1”：%2").arg(path, file.errorString()));
    return path;
}

} // namespace quendix
