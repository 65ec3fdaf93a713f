// Backup and restore of a 1,000,000-row table on a private cluster, timed
// next to pg_dump/pg_restore of the same table where those programs exist.
// Not a CTest test: run it by hand; BACKUP_BENCH_ROWS sets another row count.
#include "server/catalogue/CatalogueFiles.h"
#include "server/catalogue/CatalogueLoader.h"
#include "server/backup/DatabaseBackup.h"
#include "server/catalogue/UserDatabase.h"
#include "server/tests/PrivateClusterFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <cstdlib>

namespace quendix::test {
namespace {

int64_t benchRows()
{
    const QByteArray rows = qgetenv("BACKUP_BENCH_ROWS");
    return rows.isEmpty() ? 1000000 : rows.toLongLong();
}

void report(const char *what, int64_t rows, qint64 ms, qint64 bytes = -1)
{
    const double perSecond = ms > 0 ? double(rows) * 1000.0 / double(ms) : 0.0;
    std::printf("%-28s %10lld rows %8lld ms %12.0f rows/s", what, static_cast<long long>(rows),
                static_cast<long long>(ms), perSecond);
    if (bytes >= 0)
        std::printf("  file %lld bytes", static_cast<long long>(bytes));
    std::printf("\n");
    std::fflush(stdout);
}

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
    arguments << QStringLiteral("-h") << s.privateSocketFolder << QStringLiteral("-p") << QString::number(s.privatePort)
              << QStringLiteral("-U") << s.privateUser << QStringLiteral("-d") << DbName();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), s.privatePassword);
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

class BackupBench : public PrivateClusterTest
{
};

TEST_F(BackupBench, BackupAndRestoreOfOneLargeTable)
{
    const int64_t rows = benchRows();
    const QString catalogue = schema() + QStringLiteral("_m");
    db().ExecuteSql(QStringLiteral("CREATE SCHEMA ") + catalogue);
    auto system = newConnection();
    system->Open();
    struct DropSchema {
        DbConnection &db;
        QString name;
        ~DropSchema()
        {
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
    db().ExecuteSql(QStringLiteral("INSERT INTO BENCH SELECT g, '款号' || g, g / 7.0, TIMESTAMP '2020-01-01' + g * INTERVAL"
                                   " '1 second', CASE WHEN g % 3 = 0 THEN NULL ELSE 'note ' || g END"
                                   " FROM generate_series(1, $1) g"),
                    {Variant(rows)});

    EngineTempDir folder;
    ASSERT_TRUE(folder.isValid());
    DatabaseBackup backup(db(), *system, folder.path(), 9023, catalogue);
    QElapsedTimer timer;
    timer.start();
    const QString path = backup.BackupDatabase(QStringLiteral("Bench"));
    report("backup (BackupDatabase)", rows, timer.elapsed(), QFileInfo(path).size());

    timer.restart();
    const RestoreReport restored = backup.RestoreDatabase(QStringLiteral("Bench.Dat"), QString());
    report("restore (RestoreDatabase)", restored.rows, timer.elapsed());
    ASSERT_EQ(restored.rows, rows);
    ASSERT_EQ(db().Query(QStringLiteral("SELECT count(*) FROM BENCH")).value(0, 0).toInt64(), rows);

    const QString dump = postgresProgram(QStringLiteral("pg_dump"));
    const QString load = postgresProgram(QStringLiteral("pg_restore"));
    if (dump.isEmpty() || load.isEmpty()) {
        std::printf("pg_dump/pg_restore not found under /usr/lib/postgresql/*/bin\n");
        return;
    }
    const DbServerSettings s = PrivateCluster::instance().sessionSettings();
    const QString file = folder.path() + QStringLiteral("/bench.dump");
    const QString table = schema() + QStringLiteral(".bench");
    timer.restart();
    ASSERT_TRUE(runPostgresProgram(dump, {QStringLiteral("-Fc"), QStringLiteral("-t"), table, QStringLiteral("-f"), file}, s));
    report("pg_dump -Fc", rows, timer.elapsed(), QFileInfo(file).size());
    timer.restart();
    ASSERT_TRUE(runPostgresProgram(load, {QStringLiteral("--clean"), QStringLiteral("--if-exists"), file}, s));
    report("pg_restore --clean", rows, timer.elapsed());
}

} // namespace
} // namespace quendix::test
