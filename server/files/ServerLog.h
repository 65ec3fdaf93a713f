#pragma once

#include "server/files/FileHandler.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>

namespace quendix {

struct ServerLogConfig {
    QString folder; // where the log lives
    QString programName; // "QOV_SERVER": gives QOV_SERVER.LOG and QOV_SERVER.LGB
    int64_t maxBytes = 10 << 20; // the log rolls over to .LOG.1 before it would pass this; 0: never
};

// The server's log file. Start() keeps the previous run's log as the .LGB
// file and begins an empty .LOG, held open exclusively so no other process
// writes it; a log that grows too large within a run rolls over to .LOG.1,
// so the .LGB stays the previous run's. WriteLog may be called from any thread: each call adds one whole
// line, "yyyy-MM-dd hh:mm:ss text" + CR LF, at most 255 bytes, and lines of
// different threads never mix.
class ServerLog final
{
public:
    using Clock = std::function<QDateTime()>;

    static constexpr qsizetype MaxLineBytes = 255;

    // clock: local date-time of each line; empty uses the system clock.
    explicit ServerLog(ServerLogConfig config, Clock clock = {}, FileList &files = FileList::instance());
    ~ServerLog();
    ServerLog(const ServerLog &) = delete;
    ServerLog &operator=(const ServerLog &) = delete;

    QString logPath() const;
    QString backupPath() const;
    QString rolledPath() const;

    // Throws QOV_SERVEREngineError when the log cannot be opened or kept.
    void Start();
    // Throws QOV_SERVEREngineError when the line cannot be written; the log
    // stays usable for the next line.
    void WriteLog(const QString &text);
    // Closes the log; WriteLog afterwards throws.
    void Stop();

    // One line as it goes into the file: control characters of the text become
    // blanks, so a caller's text never forges or splits a line.
    static QByteArray FormatLine(const QDateTime &when, const QString &text);

private:
    void rollOver();

    ServerLogConfig m_config;
    Clock m_clock;
    FileList &m_files;
    std::mutex m_mutex;
    FileHandler m_handler;
    int64_t m_written = 0;
};

} // namespace quendix
