// Backup and restore of a 1,000,000-row table on a private cluster, timed
// next to pg_dump/pg_restore of the same table where those programs exist.
// Each is run once to warm up, then BACKUP_BENCH_ROUNDS times (5), ours and
// the engine's program in turn; the fastest, the median and the slowest
// round are reported. Run by hand for the figures; BACKUP_BENCH_ROWS sets
// another row count.
#include "foundation/tests/BenchMode.h"
#include "server/backup/DatabaseBackup.h"
#include "server/catalogue/CatalogueFiles.h"
#include "server/catalogue/CatalogueLoader.h"
#include "server/catalogue/UserDatabase.h"
#include "server/tests/PrivateClusterFixture.h"
#include "server/tests/ProcessMemory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace quendix::test {
namespace {

// An unset or empty variable leaves the count to BenchSize. Text that is no number becomes 0, and
// the table is then filled with no rows.
int64_t benchRows()
{
    const QByteArray rows = qgetenv("BACKUP_BENCH_ROWS");
    return rows.isEmpty() ? BenchSize(1000000, 2000) : rows.toLongLong();
}

int benchRounds()
{
    const QByteArray rounds = qgetenv("BACKUP_BENCH_ROUNDS");
    // At least one round, even for "0" or text that is no number: report() takes the front and the
    // middle of the times, so they must not be empty.
    return rounds.isEmpty() ? BenchSize(5, 1) : std::max(1, rounds.toInt());
}

// Runs `f` and `g` once to warm up, then the rounds, the two in turn;
// returns the sorted milliseconds of each.
template<typename F, typename G> std::pair<std::vector<qint64>, std::vector<qint64>> timeInTurn(F &&f, G &&g)
{
    // The untimed calls also leave their results behind: the warm-up backup writes the file that
    // later steps read.
    f();
    g();
    std::vector<qint64> first, second;
    for (int r = 0; r < benchRounds(); ++r) {
        QElapsedTimer timer;
        timer.start();
        f();
        first.push_back(timer.elapsed());
        // Restarted here so that the second time leaves out the first call and the storing of its
        // result.
        timer.restart();
        g();
        second.push_back(timer.elapsed());
    }
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    return {first, second};
}

void report(const char *what, int64_t rows, const std::vector<qint64> &ms, qint64 bytes = -1)
{
    // `ms` must be sorted and not empty. Five rounds give index 2, the middle one; an even count
    // gives the upper of the two middle ones.
    const qint64 median = ms[ms.size() / 2];
    // 1,000,000 rows at a median of 2000 ms make 500,000 rows/s. A median of 0 ms is reported as 0
    // rows/s instead of dividing by it.
    const double perSecond = median > 0 ? double(rows) * 1000.0 / double(median) : 0.0;
    std::printf("%-28s %10lld rows  min %6lld median %6lld max %6lld ms %12.0f rows/s", what,
                static_cast<long long>(rows), static_cast<long long>(ms.front()), static_cast<long long>(median),
                static_cast<long long>(ms.back()), perSecond);
    if (bytes >= 0)
        std::printf("  file %lld bytes", static_cast<long long>(bytes));
    std::printf("\n");
    std::fflush(stdout);
}

// Peak resident memory of this process so far, in MiB.
long peakMiB()
{
    return static_cast<long>(PeakResidentBytes() >> 20);
}

// Path of the program in the first version folder that has it as an executable, or an empty string
// when none does. Folder names sort as text in reverse, so 16 is tried before 15.
QString postgresProgram(const QString &name)
{
    QDir lib(QStringLiteral("/usr/lib/postgresql"));
    const QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString &v : versions) {
        const QString path = lib.filePath(v + QStringLiteral("/bin/") + name);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return QString();
}

// Runs a client program of the engine against the cluster; false when it fails.
bool runPostgresProgram(const QString &program, QStringList arguments, const DbServerSettings &s)
{
    // With -d, pg_restore loads straight into the database; without it, it would only write out a
    // script.
    arguments << QStringLiteral("-h") << s.privateSocketFolder << QStringLiteral("-p") << QString::number(s.privatePort)
              << QStringLiteral("-U") << s.privateUser << QStringLiteral("-d") << DbName();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The client library takes the password from the environment. A prompt for it could hold up
    // the run for good, as the wait below has no time limit.
    env.insert(QStringLiteral("PGPASSWORD"), s.privatePassword);
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    // The wait also returns false when the program could not be started; a crash shows in the exit
    // status, and an error the program reports in its exit code.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

class BackupBench : public PrivateClusterTest
{
};

// Builds one table through the catalogue, fills it, then times backups and restores of it against
// the engine's programs. The backups must come first, since both kinds of restore read the files
// they leave.
TEST_F(BackupBench, BackupAndRestoreOfOneLargeTable)
{
    const int64_t rows = benchRows();
    const QString catalogue = schema() + QStringLiteral("_m");
    db().ExecuteSql(QStringLiteral("CREATE SCHEMA ") + catalogue);
    auto system = newConnection();
    system->Open();
    // Declared after `system`, so it is destroyed first and still has an open connection for the
    // drop, also when an ASSERT leaves the test early.
    struct DropSchema {
        DbConnection &db;
        QString name;
        ~DropSchema()
        {
            // An exception leaving a destructor would end the whole process, so a failed drop is
            // recorded as a test failure instead.
            try {
                db.ExecuteSql(QStringLiteral("DROP SCHEMA ") + name + QStringLiteral(" CASCADE"));
            } catch (const Exception &e) {
                ADD_FAILURE() << e.what();
            }
        }
    } dropCatalogue{*system, catalogue};
    CatalogueLoader(*system, catalogue).LoadCatalogue(CatalogueFiles::Read(CatalogueFiles::FindCatalogueFolder()));
    system->ExecuteSql(QStringLiteral("INSERT INTO ") + catalogue
                       + QStringLiteral(".USERTABLE (U_DATABASE, U_TABLE) VALUES ('QOV_JXC', 'BENCH')"));
    // Field name, type and required flag. The position in this list becomes U_ORDER, from 1 for ID
    // to 5 for NOTE, and the INSERT that fills the table gives its values in the same order.
    const char *columns[][3] = {{"ID", "integer", "1"},        {"NAME", "citext", "0"}, {"AMOUNT", "numeric(18,4)", "0"},
                                {"MADE", "timestamp", "0"}, {"NOTE", "text", "0"}};
    int order = 0;
    for (const auto &c : columns)
        system->ExecuteSql(QStringLiteral("INSERT INTO ") + catalogue
                               + QStringLiteral(".USERFIELD (U_DATABASE, U_TABLE, U_FIELD, U_ORDER, U_TYPE, U_REQUIRED)"
                                                " VALUES ('QOV_JXC', 'BENCH', $1, $2, $3, $4)"),
                           {Variant(QString::fromLatin1(c[0])), Variant(++order), Variant(QString::fromLatin1(c[1])),
                            Variant(QString::fromLatin1(c[2]).toInt())});
    UserDatabase(db(), *system, catalogue).CreateTableFromCatalogue(QStringLiteral("BENCH"));
    // Row 7 gets AMOUNT 1, MADE seven seconds past midnight and 'note 7'; row 3 gets a NULL note,
    // as does every third row. The series starts at 1, so the row count equals `rows`.
    db().ExecuteSql(QStringLiteral("INSERT INTO BENCH SELECT g, '款号' || g, g / 7.0, TIMESTAMP '2020-01-01' + g * INTERVAL"
                                   " '1 second', CASE WHEN g % 3 = 0 THEN NULL ELSE 'note ' || g END"
                                   " FROM generate_series(1, $1) g"),
                    {Variant(rows)});

    EngineTempDir folder;
    ASSERT_TRUE(folder.isValid());
    DatabaseBackup backup(db(), *system, folder.path(), 9023, catalogue);
    const QString dump = postgresProgram(QStringLiteral("pg_dump"));
    const QString load = postgresProgram(QStringLiteral("pg_restore"));
    // Both programs or neither: pg_restore needs the file that pg_dump writes.
    const bool anchors = !dump.isEmpty() && !load.isEmpty();
    if (!anchors)
        std::printf("pg_dump/pg_restore not found under /usr/lib/postgresql/*/bin: ours alone\n");
    const DbServerSettings s = PrivateCluster::instance().sessionSettings();
    const QString file = folder.path() + QStringLiteral("/bench.dump");
    // In lower case because the engine folds the unquoted name BENCH to bench.
    const QString table = schema() + QStringLiteral(".bench");
    bool ok = true;
    // The program is run before `ok` is looked at, so each round does its work even after a
    // failure, and one failure keeps `ok` false to the end.
    const auto dumpOnce = [&] {
        if (anchors)
            ok = runPostgresProgram(dump,
                                    {QStringLiteral("-Fc"), QStringLiteral("-t"), table, QStringLiteral("-f"), file}, s)
                && ok;
    };
    // --clean drops the table before it is made again, so each round starts from the same state;
    // --if-exists keeps that drop from failing when the table is not there.
    const auto loadOnce = [&] {
        if (anchors)
            ok = runPostgresProgram(load, {QStringLiteral("--clean"), QStringLiteral("--if-exists"), file}, s) && ok;
    };

    QString path;
    // The peak never falls, so it is read before the backups to show how far they raise it. It
    // covers this process alone, not pg_dump or the engine.
    const long peakBefore = peakMiB();
    const auto [backupMs, dumpMs] =
        timeInTurn([&] { path = backup.BackupDatabase(QStringLiteral("Bench")); }, dumpOnce);
    // Checked before the figures are printed, so that the time of a failed run is not reported as
    // a result.
    ASSERT_TRUE(ok);
    report("backup (BackupDatabase)", rows, backupMs, QFileInfo(path).size());
    if (anchors)
        report("pg_dump -Fc", rows, dumpMs, QFileInfo(file).size());
    std::printf("peak resident memory before the backups %ld MiB, after %ld MiB\n", peakBefore, peakMiB());

    int64_t restoredRows = 0;
    const auto [restoreMs, loadMs] = timeInTurn(
        [&] { restoredRows = backup.RestoreDatabase(QStringLiteral("Bench.Dat"), QString()).rows; }, loadOnce);
    ASSERT_TRUE(ok);
    report("restore (RestoreDatabase)", restoredRows, restoreMs);
    if (anchors)
        report("pg_restore --clean", rows, loadMs);
    {
        // Where a restore's time goes: the check of the file, then the rebuild.
        QElapsedTimer phase;
        // One more restore, outside the timed rounds. The times printed count from its start, so a
        // step's length is the difference between two lines. It also runs after the last
        // pg_restore, so the rows counted below are those RestoreDatabase put there.
        phase.start();
        backup.RestoreDatabase(QStringLiteral("Bench.Dat"), QString(), [&](const QString &text) {
            std::printf("  %6lld ms  %s\n", static_cast<long long>(phase.elapsed()), text.toUtf8().constData());
        });
        std::printf("  %6lld ms  done\n", static_cast<long long>(phase.elapsed()));
    }
    // First the count the last timed restore returned, then the rows really in the table.
    ASSERT_EQ(restoredRows, rows);
    ASSERT_EQ(db().Query(QStringLiteral("SELECT count(*) FROM BENCH")).value(0, 0).toInt64(), rows);
    // The engine's median divided by ours: 3000 ms against 1500 ms prints 2.00, so above 1 ours is
    // faster. A median of 0 ms counts as 1 to keep the division valid.
    if (anchors)
        std::printf("backup at %.2f of pg_dump's speed, restore at %.2f of pg_restore's (medians)\n",
                    double(dumpMs[dumpMs.size() / 2]) / double(std::max<qint64>(1, backupMs[backupMs.size() / 2])),
                    double(loadMs[loadMs.size() / 2]) / double(std::max<qint64>(1, restoreMs[restoreMs.size() / 2])));
}

} // namespace
} // namespace quendix::test
