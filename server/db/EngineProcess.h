#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <optional>
#include <vector>

namespace quendix {

// A child process of the database engine (initdb or postgres), started with
// fork/exec so that it can run under another account and so that its end can
// be polled from any thread. The child's stdout and stderr go to one file.
class EngineProcess final
{
public:
    // The account the child runs as. Empty `name` means the server's own.
    struct Account {
        QString name;
        uid_t uid = 0;
        gid_t gid = 0;
        std::vector<gid_t> groups;
        bool switchUser = false;
    };

    // The unprivileged account `name` when the server runs as root, else the
    // server's own account. Throws when the account is missing or is root.
    static Account engineAccount(const QString &name);

    EngineProcess() = default;
    // Ends a child that is still running (immediate shutdown), so that no
    // engine outlives its owner unnoticed.
    ~EngineProcess();
    EngineProcess(const EngineProcess &) = delete;
    EngineProcess &operator=(const EngineProcess &) = delete;

    // Starts `program` with `args` in `workDir`, output appended to
    // `outputFile`. With `endWithParent` the child gets SIGINT (the engine's
    // fast shutdown) when the thread that started it ends. With
    // `privateMemoryMiB` above 0, no process of the child's (the engine forks
    // one per connection) may take more private memory than that: past it an
    // allocation fails and the engine stops the statement alone. Throws
    // "建立进程出错" with the reason.
    void start(const QString &program, const QStringList &args, const Account &account, const QString &workDir,
               const QString &outputFile, bool endWithParent, int privateMemoryMiB = 0);

    pid_t pid() const { return m_pid; }
    bool wasStarted() const { return m_pid > 0; }
    // Reaps the child when it has ended; false once it has.
    bool isRunning();
    // Waits up to `timeoutMs` for the end; true when the child has ended.
    bool waitForExit(int timeoutMs);
    // The raw wait status once the child has ended.
    std::optional<int> exitStatus() const { return m_status; }
    // A signal to a running child; ignored once it has ended.
    void sendSignal(int signal);

    // "退出码 1" / "信号 9" of a wait status.
    static QString describeStatus(int status);

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

} // namespace quendix
