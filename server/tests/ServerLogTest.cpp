/*
 * Runs the server log and the file handler against real files in a fresh temporary directory and
 * judges them by the bytes that end up on disk. Log tests start a log, write entries and read the
 * files back raw; a clock with known values lets whole lines be compared literally. Logs and
 * handlers within a test share the fixture's file registry, and a second registry plays the part
 * of another process. Handler tests cover error codes and texts, block-wise copying with progress,
 * compressed copies inflated again through zlib, and files held in memory.
 */
#include "foundation/AnsiText.h"
#include "foundation/EngineError.h"
#include "server/files/FileHandler.h"
#include "server/files/ServerFiles.h"
#include "server/files/ServerLog.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <zlib.h>

using namespace quendix;

namespace {

// Returns a marker instead of an empty array when the file cannot be opened, so that a check for
// an empty log fails if the log was never created.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// A failed ASSERT leaves only this helper, not the calling test. The file closes on return, so the
// code under test finds the bytes complete.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class ServerLogTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    ServerLogConfig config(int64_t maxBytes = 0) const { return {m_dir.path(), QStringLiteral("qov_server"), maxBytes}; }

    // Gives the same moment on every call, so expected lines can be written out as literals.
    ServerLog::Clock fixedClock() const
    {
        return [] { return QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10)); };
    }

    // Objects local to a test body are destroyed before the fixture, so the directory and the
    // registry outlive the logs and handlers that use them.
    QTemporaryDir m_dir;
    FileList m_files;
};

// Asserts that a file's content is whole lines, each "date time text" CR LF.
QList<QByteArray> wholeLines(const QByteArray &content)
{
    EXPECT_TRUE(content.isEmpty() || content.endsWith("\r\n"));
    // Splitting "a\r\nb\r\n" at LF gives "a\r", "b\r" and an empty tail. Empty content gives just
    // the empty tail, so the result is then an empty list.
    QList<QByteArray> lines = content.split('\n');
    lines.removeLast(); // after the final LF
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} [^\\r\\n]*\\r$"));
    for (QByteArray &line : lines)
    {
        // The split took the LF away, so it is added back for the length check.
        EXPECT_LE(line.size() + 1, ServerLog::MaxLineBytes);
        EXPECT_TRUE(shape.match(FromAnsi(line)).hasMatch()) << line.constData();
        // Only the CR is left to remove; callers get lines without any line ending.
        line.chop(1);
    }
    return lines;
}

} // namespace

TEST(ServerLogLine, FormatAndCut)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(8, 9, 10));
    // 900 bytes of text, which with the 20-byte stamp and CR LF would make a line of 922 bytes.
    // The variant with a leading "x" shifts every character by one byte, so a cut at a plain byte
    // count would split a character in at least one of the two cases.
    const QString chinese = QString(300, QChar(0x4E2D)); // 3 bytes each
    struct Case {
        QString text;
        QByteArray expected; // empty: checked by shape only
    };
    const Case cases[] = {
        {QStringLiteral("服务器启动"), QByteArray("2024-03-05 08:09:10 ") + ToAnsi(QStringLiteral("服务器启动")) + "\r\n"},
        {QStringLiteral("a\r\nb\tc"), "2024-03-05 08:09:10 a  b c\r\n"},
        {QString(), "2024-03-05 08:09:10 \r\n"},
        {chinese, {}},
        {QStringLiteral("x") + chinese, {}},
    };
    for (const Case &c : cases)
    {
        const QByteArray line = ServerLog::FormatLine(when, c.text);
        if (!c.expected.isEmpty())
        {
            EXPECT_EQ(line, c.expected);
        }
        EXPECT_LE(line.size(), ServerLog::MaxLineBytes);
        EXPECT_TRUE(line.endsWith("\r\n"));
        // A character cut in half would decode to the replacement character.
        const QString back = FromAnsi(line.chopped(2));
        EXPECT_FALSE(back.contains(QChar::ReplacementCharacter));
        // What is left of a cut line must be a beginning of the full text. Both sides are
        // simplified because control characters become blanks and an empty text leaves a trailing
        // blank.
        EXPECT_TRUE((QStringLiteral("2024-03-05 08:09:10 ") + c.text.simplified()).startsWith(back.simplified()));
    }
    // The long Chinese text fills the line as far as whole characters go.
    const QByteArray longLine = ServerLog::FormatLine(when, chinese);
    // With 3-byte characters at most two bytes may stay unused; a larger gap would mean the text
    // was cut too early.
    EXPECT_GT(longLine.size(), ServerLog::MaxLineBytes - 3);
}

// Each run's log is destroyed before the next one starts. The fourth log is never started and
// serves only for its paths, so "third" is still current, "second" is the backup and "first" is
// gone.
TEST_F(ServerLogTest, StartKeepsExactlyThePreviousRun)
{
    for (const char *run : {"first", "second", "third"})
    {
        ServerLog log(config(), fixedClock(), m_files);
        log.Start();
        EXPECT_EQ(readAll(log.logPath()), QByteArray());
        log.WriteLog(QString::fromLatin1(run));
    }
    ServerLog log(config(), fixedClock(), m_files);
    EXPECT_TRUE(log.logPath().endsWith(QStringLiteral("/QOV_SERVER.LOG")));
    EXPECT_EQ(readAll(log.logPath()), "2024-03-05 08:09:10 third\r\n");
    EXPECT_EQ(readAll(log.backupPath()), "2024-03-05 08:09:10 second\r\n");
}

TEST_F(ServerLogTest, RollsOverBeforePassingTheSizeLimitAndKeepsThePreviousRun)
{
    writeFile(m_dir.filePath(QStringLiteral("QOV_SERVER.LOG")), "previous run\r\n");
    int second = 0;
    // Each call moves on by one second, so the stamp identifies the entry. Entry 3 carries
    // 08:00:03 only if each write asks the clock once and Start does not ask it at all.
    auto clock = [&second] { return QDateTime(QDate(2024, 3, 5), QTime(8, 0, second++)); };
    // One line is 20 + 7 + 2 = 29 bytes, so the limit below is 87 and three lines reach it
    // exactly. Measuring used up one tick, hence the reset of the counter.
    const int64_t lineBytes = ServerLog::FormatLine(clock(), QStringLiteral("entry 0")).size();
    second = 0;
    ServerLog log(config(3 * lineBytes), clock, m_files);
    log.Start();
    for (int i = 0; i < 7; ++i)
        log.WriteLog(QStringLiteral("entry %1").arg(i));

    // Three lines fill a file; the seventh starts the third file, the second
    // is kept beside the previous run's log.
    EXPECT_EQ(readAll(log.backupPath()), "previous run\r\n");
    // Entries 0 to 2 were in the first file, which the second rollover displaced; entries 3 to 5
    // are kept here.
    const QList<QByteArray> kept = wholeLines(readAll(log.rolledPath()));
    const QList<QByteArray> current = wholeLines(readAll(log.logPath()));
    ASSERT_EQ(kept.size(), 3);
    ASSERT_EQ(current.size(), 1);
    EXPECT_TRUE(kept.first().endsWith("08:00:03 entry 3"));
    EXPECT_TRUE(kept.last().endsWith("entry 5"));
    EXPECT_TRUE(current.first().endsWith("08:00:06 entry 6"));
}

TEST_F(ServerLogTest, ConcurrentWritersLeaveWholeLines)
{
    ServerLog log(config(), {}, m_files);
    log.Start();
    constexpr int kThreads = 8;
    constexpr int kLines = 250;
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, &failures, t] {
            for (int i = 0; i < kLines; ++i)
            {
                // An exception leaving a thread function would end the whole test program, so
                // failures are counted instead.
                try {
                    // The filler runs from 0 to 119 characters, so lines differ in length and
                    // overlapping writes would break their shape.
                    log.WriteLog(QStringLiteral("线程 %1 行 %2 ").arg(t).arg(i) + QString(i % 120, QChar(0x6587)));
                } catch (const Exception &) {
                    ++failures;
                }
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);

    QSet<QString> seen;
    for (const QByteArray &line : wholeLines(readAll(log.logPath())))
    {
        // Skips the 20-byte stamp, then keeps the first four words, which name thread and entry
        // without the filler. All 2000 combinations must turn up.
        const QString text = FromAnsi(line.mid(20));
        seen.insert(text.section(u' ', 0, 3));
    }
    EXPECT_EQ(seen.size(), kThreads * kLines);
}

TEST_F(ServerLogTest, SecondServerCannotTakeTheLogInUse)
{
    ServerLog first(config(), fixedClock(), m_files);
    first.Start();
    first.WriteLog(QStringLiteral("running"));

    FileList otherProcess; // its own registry, as another server would have
    ServerLog second(config(), fixedClock(), otherProcess);
    try {
        second.Start();
        FAIL() << "second log started";
    } catch (const QOV_SERVEREngineError &e) {
        EXPECT_EQ(e.ErrorCode(), ERR_FILE_IN_USE);
    }
    first.WriteLog(QStringLiteral("still running"));
    // Two lines show that the refused start neither moved nor emptied the log in use.
    EXPECT_EQ(wholeLines(readAll(first.logPath())).size(), 2);
}

TEST_F(ServerLogTest, WriteAfterStopFails)
{
    ServerLog log(config(), fixedClock(), m_files);
    log.Start();
    log.Stop();
    EXPECT_THROW(log.WriteLog(QStringLiteral("late")), QOV_SERVEREngineError);
}

TEST_F(ServerLogTest, FileHandlerErrors)
{
    const QString present = m_dir.filePath(QStringLiteral("present.dat"));
    const QString missing = m_dir.filePath(QStringLiteral("missing.dat"));
    writeFile(present, "abc");

    // Keeps present.dat open through all cases, which is what makes deleting and renaming it
    // through the other handler fail.
    FileHandler holder(m_files);
    holder.setName(present);
    holder.Open();

    struct Case {
        const char *what;
        std::function<void()> run;
        int16_t code;
        QString text;
    };
    FileHandler handler(m_files);
    char buffer[16];
    // The lambdas work on the shared handlers by reference and run in table order in the loop
    // below. The full disk case relies on the Linux device /dev/full, which can be opened but
    // refuses every write.
    const Case cases[] = {
        {"open missing", [&] { handler.setName(missing); handler.Open(); }, ERR_FILE_NOT_FOUND,
         QStringLiteral("打开文件错误，文件不存在:") + missing},
        {"read unopened", [&] { handler.setName(missing); handler.Read(buffer, 1, true); }, ERR_FILE_READ,
         QStringLiteral("读文件错误，文件对象没有产生：") + missing},
        {"write unopened", [&] { handler.setName(missing); handler.Write("x", 1); }, ERR_FILE_WRITE,
         QStringLiteral("写文件错误，文件对象没有产生：") + missing},
        {"delete held", [&] { handler.setName(present); handler.Erase(); }, ERR_FILE_IN_USE,
         QStringLiteral("删除文件错误：") + present},
        {"rename held", [&] { handler.setName(present); handler.Rename(missing); }, ERR_FILE_IN_USE,
         QStringLiteral("变更文件名称错误：") + present},
        {"short read", [&] { holder.Read(buffer, 10, false); }, ERR_FILE_READ, QStringLiteral("读文件错误：") + present},
        {"full disk", [&] { handler.setName(QStringLiteral("/dev/full")); handler.Open(); handler.Write("x", 1); },
         ERR_FILE_WRITE, QStringLiteral("写文件错误：/dev/full")},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (const QOV_SERVEREngineError &e) {
            EXPECT_EQ(e.ErrorCode(), c.code);
            EXPECT_EQ(e.ErrorText(), c.text);
        }
        // The next case must begin with an unopened handler. This does not touch holder, which
        // stays open.
        handler.Close();
    }
    EXPECT_EQ(readAll(present), "abc");
    // A short read is fine where the caller allows it.
    holder.Seek(0, 0);
    EXPECT_EQ(holder.Read(buffer, 10, true), 3);
}

TEST_F(ServerLogTest, CopyAcrossBlocksReportsProgress)
{
    QByteArray content(150000, '\0');
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    const QString source = m_dir.filePath(QStringLiteral("source.bin"));
    const QString target = m_dir.filePath(QStringLiteral("target.bin"));
    writeFile(source, content);
    writeFile(target, "older content that is replaced");

    FileHandler handler(m_files);
    handler.setName(source);
    handler.Open();
    std::vector<int> reports;
    // The callback captures nothing, so the vector travels through the data pointer. Blocks of
    // 65536 bytes give 65536 / 150000 = 43 percent, then 131072 / 150000 = 87, then 100, all
    // rounded down.
    handler.CopyTo(target, false, 10, [](void *data, int percent) { static_cast<std::vector<int> *>(data)->push_back(percent); },
                   &reports);
    EXPECT_EQ(readAll(target), content);
    EXPECT_EQ(reports, (std::vector<int>{43, 87, 100}));
}

// The zlib streams of a compressed copy, one after the other, inflated;
// streams is -1 when one of them is damaged.
QByteArray inflateStreams(const QByteArray &packed, int &streams)
{
    QByteArray out;
    streams = 0;
    qsizetype pos = 0;
    while (pos < packed.size()) {
        // Zeroed members make zlib use its default allocators. Each stream needs its own state.
        z_stream z{};
        if (inflateInit(&z) != Z_OK) {
            streams = -1;
            return out;
        }
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData() + pos));
        z.avail_in = static_cast<uInt>(packed.size() - pos);
        std::vector<char> buffer(65536);
        int rc = Z_OK;
        // Output larger than the buffer takes several rounds. Truncated input ends the loop too,
        // because inflate reports an error once it can make no progress.
        while (rc == Z_OK) {
            z.next_out = reinterpret_cast<Bytef *>(buffer.data());
            z.avail_out = static_cast<uInt>(buffer.size());
            rc = inflate(&z, Z_NO_FLUSH);
            out.append(buffer.data(), qsizetype(buffer.size() - z.avail_out));
        }
        // The input left over belongs to the next stream: of 500 bytes with 300 unused, the next
        // one starts at 200.
        pos = packed.size() - z.avail_in;
        inflateEnd(&z);
        if (rc != Z_STREAM_END) {
            streams = -1;
            return out;
        }
        ++streams;
    }
    return out;
}

TEST_F(ServerLogTest, ACompressedCopyInflatesBackToTheSource)
{
    // 131072 bytes are exactly two blocks and must not leave an extra empty stream behind; an
    // empty source yields no stream at all.
    struct Case {
        const char *name;
        qsizetype size;
        bool copyFrom;
        int streams; // one per 65536-byte block
    } cases[] = {
        {"CopyTo across blocks", 150000, false, 3},
        {"CopyFrom of whole blocks", 131072, true, 2},
        {"CopyTo of an empty file", 0, false, 0},
    };
    for (const Case &c : cases) {
        QByteArray content(c.size, '\0');
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char((i * i) % 251);
        const QString source = m_dir.filePath(QStringLiteral("source.bin"));
        const QString target = m_dir.filePath(QStringLiteral("target.bin"));
        writeFile(source, content);
        FileHandler handler(m_files);
        // The handler is the target for CopyFrom and must be opened for writing first; for CopyTo
        // it is the source.
        if (c.copyFrom) {
            handler.setName(target);
            handler.Rewrite();
            handler.CopyFrom(source, true);
        } else {
            handler.setName(source);
            handler.Open();
            handler.CopyTo(target, true);
        }
        handler.Close();
        const QByteArray packed = readAll(target);
        // An empty copy cannot be smaller than its empty source.
        if (c.size > 0) {
            EXPECT_LT(packed.size(), content.size()) << c.name;
        }
        int streams = 0;
        EXPECT_EQ(inflateStreams(packed, streams), content) << c.name;
        EXPECT_EQ(streams, c.streams) << c.name;
    }
}

TEST_F(ServerLogTest, MemoryFilesKeepContentUntilErased)
{
    const QString name = QStringLiteral("Work.Tmp");
    {
        FileHandler writer(m_files);
        writer.setMemory(true);
        writer.setName(name);
        writer.Rewrite();
        writer.Write("hello world", 11);
        writer.Seek(0, 5);
        writer.Write("", 0); // cuts at the position
    }
    FileHandler reader(m_files);
    reader.setMemory(true);
    // Other letter case and a trailing blank must still find the same memory file.
    reader.setName(QStringLiteral("work.tmp "));
    EXPECT_TRUE(reader.Exists());
    reader.Open();
    char buffer[16] = {};
    // Asks for 16 bytes and gets the 5 that remained after the cut, out of 11 written.
    EXPECT_EQ(reader.Read(buffer, sizeof buffer, true), 5);
    EXPECT_EQ(QByteArray(buffer, 5), "hello");
    reader.Close();
    reader.Erase();
    EXPECT_FALSE(reader.Exists());
    EXPECT_THROW(reader.Open(), QOV_SERVEREngineError);
}
