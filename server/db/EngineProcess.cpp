/*
 * Starts the engine as a child process, watches it and ends it. start prepares arguments,
 * environment, files and limits before fork; the child then only makes system calls until exec,
 * and reports a failed step through a pipe that a successful exec closes. engineAccount supplies
 * the ordinary account that a server running as root switches to. The other methods rest on
 * isRunning, which reaps the child and keeps its status, so that a process id is not signalled
 * after it has been given back.
 */
#include "server/db/EngineProcess.h"

#include "foundation/Exception.h"

#include <QByteArray>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace quendix {

namespace {

// Steps of the child that can fail before exec; reported through the pipe.
enum ChildStep : int {
    StepRedirect = 1,
    StepChdir,
    StepGroups,
    StepGid,
    StepUid,
    StepDeathSignal,
    StepMemoryLimit,
    StepExec
};

QString stepText(int step)
{
    switch (step) {
    case StepRedirect: return QStringLiteral("重定向输出");
    case StepChdir: return QStringLiteral("进入工作文件夹");
    case StepGroups: case StepGid: case StepUid: return QStringLiteral("切换账户");
    case StepDeathSignal: return QStringLiteral("设置退出信号");
    case StepMemoryLimit: return QStringLiteral("设置内存上限");
    default: return QStringLiteral("执行程序");
    }
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

[[noreturn]] void startFailed(const QString &program, const QString &why)
{
    throw Exception(QStringLiteral("建立进程出错：%1（%2）").arg(program, why));
}

// Variables of the server's environment that would change what the engine
// does (its data folder, port, messages' language) are not passed on.
bool keepVariable(const char *entry)
{
    // PG and LC_ are prefixes, so PGDATA and LC_TIME are both dropped; LANG= includes the equals
    // sign and therefore needs LANGUAGE= tested beside it.
    return std::strncmp(entry, "PG", 2) != 0 && std::strncmp(entry, "LC_", 3) != 0
        && std::strncmp(entry, "LANG=", 5) != 0 && std::strncmp(entry, "LANGUAGE=", 9) != 0;
}

void closeQuietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Only async-signal-safe calls from here to exec.
[[noreturn]] void childFail(int pipeFd, int step)
{
    // errno is copied first, since write may change it.
    const int report[2] = {step, errno};
    ssize_t ignored = ::write(pipeFd, report, sizeof report);
    (void)ignored;
    ::_exit(127);
}

} // namespace

EngineProcess::Account EngineProcess::engineAccount(const QString &name)
{
    Account account;
    // Only root can change to another account; otherwise the engine runs as the server's own user
    // and the name is not even looked up.
    if (::geteuid() != 0)
        return account;

    const QByteArray user = name.toLocal8Bit();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw {};
    passwd *found = nullptr;
    int rc = 0;
    // ERANGE means that the entry did not fit the buffer, so it is doubled and the look-up
    // repeated. The error is the return value, not errno.
    while ((rc = ::getpwnam_r(user.constData(), &pw, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (rc != 0)
        throw Exception(QStringLiteral("读取账户“%1”出错：%2").arg(name, errnoText(rc)));
    if (!found)
        throw Exception(QStringLiteral("数据库引擎的运行账户“%1”不存在").arg(name));
    if (pw.pw_uid == 0)
        throw Exception(QStringLiteral("数据库引擎不能以管理员账户“%1”运行，请设置一个普通账户").arg(name));

    account.name = name;
    account.uid = pw.pw_uid;
    account.gid = pw.pw_gid;
    account.switchUser = true;
    int count = 16;
    // getgrouplist fails when the list is too short and puts the needed count in n. With 40 groups
    // the first try with 16 sets n to 40 and the second succeeds; if n has not grown, doubling to
    // 32 keeps the loop moving.
    for (;;) {
        account.groups.resize(static_cast<size_t>(count));
        int n = count;
        if (::getgrouplist(user.constData(), pw.pw_gid, account.groups.data(), &n) >= 0) {
            account.groups.resize(static_cast<size_t>(n));
            break;
        }
        if (n <= count)
            n = count * 2;
        count = n;
    }
    return account;
}

// Blocks for up to about ten seconds: five after SIGQUIT, and five more after SIGKILL to reap the
// process.
EngineProcess::~EngineProcess()
{
    if (!wasStarted() || !isRunning())
        return;
    sendSignal(SIGQUIT);
    if (!waitForExit(5000)) {
        sendSignal(SIGKILL);
        waitForExit(5000);
    }
}

void EngineProcess::start(const QString &program, const QStringList &args, const Account &account,
                          const QString &workDir, const QString &outputFile, bool endWithParent, int privateMemoryMiB)
{
    if (wasStarted() && isRunning())
        startFailed(program, QStringLiteral("进程已在运行"));
    // Forgets the previous run, whose kept status would make isRunning answer false for the new
    // process.
    m_pid = -1;
    m_status.reset();

    // Everything the child needs is prepared here: after fork only
    // async-signal-safe calls are allowed.
    std::vector<QByteArray> argStore;
    argStore.push_back(program.toLocal8Bit());
    for (const QString &a : args)
        argStore.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envStore;
    for (char **e = environ; e && *e; ++e) {
        if (keepVariable(*e))
            envStore.emplace_back(*e);
    }
    // Added after the filter has removed the server's own LC_ variables, so this is the only
    // locale setting the engine gets.
    envStore.emplace_back("LC_ALL=C");
    std::vector<char *> envp;
    for (QByteArray &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const QByteArray dir = workDir.toLocal8Bit();
    // execve searches no PATH and runs after chdir, so a relative program path is resolved against
    // workDir.
    const QByteArray programPath = program.toLocal8Bit();

    // Opened with the server's rights, before the account changes, so the engine's account need
    // not be able to open the log. O_APPEND keeps what earlier runs wrote.
    const int out = ::open(outputFile.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (out < 0)
        startFailed(program, QStringLiteral("不能打开日志文件 %1：%2").arg(outputFile, errnoText(errno)));
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        const int err = errno;
        closeQuietly(out);
        startFailed(program, errnoText(err));
    }
    int report[2];
    // Close-on-exec makes the pipe the success signal: exec closes the child's end and the parent
    // reads end of file, whereas a failed step writes its number and errno.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int err = errno;
        closeQuietly(out);
        closeQuietly(in);
        startFailed(program, errnoText(err));
    }
    const pid_t parent = ::getpid();
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    const long maxFd = openMax > 0 ? openMax : 1024;
    const bool switchUser = account.switchUser;
    const uid_t uid = account.uid;
    const gid_t gid = account.gid;
    const std::vector<gid_t> groups = account.groups;
    // The data limit counts a process's heap and private mappings, not the
    // engine's shared memory, so it bounds each connection's own work.
    rlimit memoryLimit{RLIM_INFINITY, RLIM_INFINITY};
    if (privateMemoryMiB > 0) {
        rlimit now{};
        if (::getrlimit(RLIMIT_DATA, &now) != 0)
            startFailed(program, errnoText(errno));
        // 512 becomes 536870912 bytes. The hard limit caps it because the child sets it after
        // giving up root, when it can no longer raise that limit. Without a positive value it
        // stays infinite and the child skips the call.
        memoryLimit.rlim_cur = memoryLimit.rlim_max = std::min(rlim_t(privateMemoryMiB) << 20, now.rlim_max);
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        closeQuietly(out);
        closeQuietly(in);
        closeQuietly(report[0]);
        closeQuietly(report[1]);
        startFailed(program, errnoText(err));
    }
    if (pid == 0) {
        // The blocked-signal mask and ignored signals survive exec, so the engine would otherwise
        // inherit those of the server's thread.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2})
            ::signal(sig, SIG_DFL);
        // dup2 does not copy the close-on-exec flag, so descriptors 0 to 2 stay open in the engine
        // although in and out close.
        if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
            childFail(report[1], StepRedirect);
        // Nothing of the server (sockets, files) leaks into the engine.
        const unsigned keep = static_cast<unsigned>(report[1]);
        // Closes all but the report pipe: with that at 9, first 3 to 8, then 10 upwards. The loop
        // does the same one by one where the kernel refuses close_range.
        if ((keep > 3 && ::close_range(3, keep - 1, 0) != 0) || ::close_range(keep + 1, ~0U, 0) != 0) {
            for (long fd = 3; fd < maxFd; ++fd) {
                if (fd != report[1])
                    ::close(static_cast<int>(fd));
            }
        }
        if (::chdir(dir.constData()) != 0)
            childFail(report[1], StepChdir);
        if (switchUser) {
            // Groups, then gid, then uid: once setuid has given up root, the first two would be
            // refused.
            if (::setgroups(groups.size(), groups.data()) != 0)
                childFail(report[1], StepGroups);
            if (::setgid(gid) != 0)
                childFail(report[1], StepGid);
            if (::setuid(uid) != 0 || ::getuid() != uid)
                childFail(report[1], StepUid);
        }
        // Set after the account change, which clears it.
        if (endWithParent) {
            if (::prctl(PR_SET_PDEATHSIG, SIGINT) != 0)
                childFail(report[1], StepDeathSignal);
            // A parent that died before prctl took effect sends no signal any more; the changed
            // parent id reveals it.
            if (::getppid() != parent)
                ::_exit(1);
        }
        if (memoryLimit.rlim_cur != RLIM_INFINITY && ::setrlimit(RLIMIT_DATA, &memoryLimit) != 0)
            childFail(report[1], StepMemoryLimit);
        ::execve(programPath.constData(), argv.data(), envp.data());
        childFail(report[1], StepExec);
    }

    closeQuietly(out);
    closeQuietly(in);
    // While the parent held its own copy of the writing end, the read below would never see end of
    // file.
    closeQuietly(report[1]);
    int failure[2] = {0, 0};
    ssize_t got;
    do {
        got = ::read(report[0], failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    const int readErr = errno;
    closeQuietly(report[0]);
    // Stored before the outcome is judged, so that waitForExit can reap a child that failed.
    m_pid = pid;
    if (got == 0)
        return; // exec closed the pipe: the program runs
    waitForExit(5000);
    if (got < 0)
        startFailed(program, errnoText(readErr));
    // A missing program, for instance, arrives as step 8 (StepExec) with ENOENT.
    startFailed(program, stepText(failure[0]) + QStringLiteral("：") + errnoText(failure[1]));
}

// Asks without blocking and reaps the process when it has ended. The kept status answers later
// calls, as a second waitpid on that id would fail.
bool EngineProcess::isRunning()
{
    if (!wasStarted() || m_status)
        return false;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == 0)
            return true;
        if (r == m_pid) {
            m_status = status;
            return false;
        }
        if (errno == EINTR)
            continue;
        // Someone else reaped it (ECHILD): it has ended, the status is lost.
        m_status = -1;
        return false;
    }
}

// Polls every 20 ms, so an exit may be noticed that much late; a timeout of 0 checks just once.
bool EngineProcess::waitForExit(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (isRunning()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

void EngineProcess::sendSignal(int signal)
{
    // Until isRunning reaps it, an ended child keeps its process id, so the signal cannot reach an
    // unrelated process that took the number.
    if (isRunning())
        ::kill(m_pid, signal);
}

QString EngineProcess::describeStatus(int status)
{
    // -1 is isRunning's own mark for a lost status and must be caught before the wait macros
    // decode it. A raw status of 256 is exit code 1; 9 is an end by signal 9.
    if (status == -1)
        return QStringLiteral("退出状态未知");
    if (WIFEXITED(status))
        return QStringLiteral("退出码 %1").arg(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return QStringLiteral("信号 %1").arg(WTERMSIG(status));
    return QStringLiteral("状态 %1").arg(status);
}

} // namespace quendix
