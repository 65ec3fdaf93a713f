/*
 * Writes a line-based log through one exclusive file handler, with m_mutex guarding the handler
 * and the byte count m_written together. Start must come first: it saves the last log as the
 * backup and rewrites the file, after which each WriteLog formats, rolls over if needed, writes
 * and flushes. Stop closes the handler under the same mutex.
 */
#include "server/files/ServerLog.h"

#include "foundation/AnsiText.h"
#include "foundation/EngineError.h"
#include "server/files/ServerPaths.h"

namespace quendix {

ServerLog::ServerLog(ServerLogConfig config, Clock clock, FileList &files)
    : m_config(std::move(config))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
    , m_files(files)
    , m_handler(files)
{
    m_handler.setExclusive(true);
    m_handler.setName(logPath());
}

ServerLog::~ServerLog() = default;

QString ServerLog::logPath() const
{
    return IncludeTrailingPathDelimiter(m_config.folder) + m_config.programName.toUpper() + QStringLiteral(".LOG");
}

QString ServerLog::backupPath() const
{
    return IncludeTrailingPathDelimiter(m_config.folder) + m_config.programName.toUpper() + QStringLiteral(".LGB");
}

QString ServerLog::rolledPath() const
{
    return logPath() + QStringLiteral(".1");
}

void ServerLog::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_handler.Exists()) {
        // Opening it exclusively first keeps a second server off a log in use.
        m_handler.Open();
        m_handler.CopyTo(backupPath());
        m_handler.Close();
    }
    m_handler.Rewrite();
    m_written = 0;
}

void ServerLog::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler.Close();
}

QByteArray ServerLog::FormatLine(const QDateTime &when, const QString &text)
{
    QString line = when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u' ' + text;
    for (QChar &c : line)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return CutAnsi(line, MaxLineBytes - 2) + "\r\n";
}

// The caller holds m_mutex, which is not recursive, so nothing here may lock it. A failed rename
// leaves m_written as it was, so the next line tries the roll again.
void ServerLog::rollOver()
{
    m_handler.Close();
    if (const int rc = m_files.Rename(logPath(), false, rolledPath()); rc < 0) {
        // Keep logging into the old file rather than lose the line.
        m_handler.Open();
        m_handler.Seek(2, 0);
        throw QOV_SERVEREngineError(int16_t(-rc), QStringLiteral("变更文件名称错误：") + logPath());
    }
    m_handler.Rewrite();
    m_written = 0;
}

void ServerLog::WriteLog(const QString &text)
{
    // Formatted before locking, so a supplied clock must bear calls from several threads at once.
    const QByteArray line = FormatLine(m_clock(), text);
    std::lock_guard<std::mutex> lock(m_mutex);
    // With maxBytes 100 and 80 written, a 20-byte line still fits and a 21-byte line rolls. An
    // empty log takes even an oversized line, as rolling could not help.
    if (m_config.maxBytes > 0 && m_written > 0 && m_written + line.size() > m_config.maxBytes)
        rollOver();
    m_handler.Write(line.constData(), line.size());
    m_written += line.size();
    m_handler.Flush();
}

} // namespace quendix
