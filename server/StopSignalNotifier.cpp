/*
 * Brings stop signals from a signal handler, where hardly any call is allowed, into the Qt event
 * loop. The handler writes one byte into a pipe, the socket notifier wakes readPipe(), and that
 * emits stopRequested for each byte. A handler gets no object pointer, so the pipe is global, and
 * g_installed keeps a second instance from taking it over.
 */
#include "server/StopSignalNotifier.h"

#include "foundation/Exception.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quendix {

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_installed{false};

const int kSignals[] = {SIGTERM, SIGINT};

extern "C" void onStopSignal(int signalNumber)
{
    // The handler may interrupt code that is about to read errno, so write() must not leave its
    // own value there.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a stop request; nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

QString systemError(const char *what)
{
    return QStringLiteral("%1：%2").arg(QString::fromUtf8(what), QString::fromLocal8Bit(std::strerror(errno)));
}

void closePipe()
{
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace

StopSignalNotifier::StopSignalNotifier(QObject *parent)
    : QObject(parent)
{
    if (g_installed.exchange(true))
        throw Exception(QStringLiteral("停止信号已经有人在接收"));
    // Non-blocking at both ends: a full pipe cannot hang the handler, and readPipe() gets EAGAIN
    // once it is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        const QString message = systemError("不能建立管道");
        g_installed = false;
        throw Exception(message);
    }
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) {
        if (::sigaction(s, &action, nullptr) != 0) {
            // The text is made first, since the calls below may change errno. Handlers go back to
            // default before the pipe closes, so none writes to a closed descriptor.
            const QString message = systemError("不能设置信号处理");
            for (int r : kSignals)
                ::signal(r, SIG_DFL);
            closePipe();
            g_installed = false;
            throw Exception(message);
        }
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignalNotifier::readPipe);
}

StopSignalNotifier::~StopSignalNotifier()
{
    for (int s : kSignals)
        ::signal(s, SIG_DFL);
    // Deleted before closePipe(), so the notifier does not watch a closed descriptor.
    delete m_notifier;
    closePipe();
    g_installed = false;
}

void StopSignalNotifier::readPipe()
{
    unsigned char buffer[16];
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], buffer, sizeof buffer);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i)
                Q_EMIT stopRequested(buffer[i]);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: drained
    }
}

} // namespace quendix
