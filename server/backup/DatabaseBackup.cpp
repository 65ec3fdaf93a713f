#include "server/backup/DatabaseBackup.h"

#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "server/backup/BackupFile.h"
#include "server/catalogue/CatalogueReader.h"
#include "server/db/DbConnection.h"
#include "server/db/DbRoutines.h"
#include "server/db/DbDataSets.h"
#include "server/db/DbTransaction.h"
#include "server/db/PasswordStore.h"
#include "server/util/PasswordHash.h"
#include "server/catalogue/UserDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quendix {

namespace {

const QString kQuote = QStringLiteral("\"");

QString systemError(int error)
{
    return QString::fromStdString(std::system_category().message(error));
}

// The work file of a backup: created or reused under an exclusive lock, so
// that two backups of one name never write the same file, and renamed to
// its final name only when complete. Removed when not committed.
class WorkFile final
{
public:
    explicit WorkFile(QString path)
        : m_path(std::move(path))
        , m_native(QFile::encodeName(m_path))
    {
        // A backup that finishes between our open and our lock renames the
        // file we opened: then take the new one.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_fd = ::open(m_native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (m_fd < 0)
                throw Exception(QStringLiteral("备份初始化工作失败：") + systemError(errno));
            if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                closeFd();
                if (error == EWOULDBLOCK)
                    throw Exception(QStringLiteral("备份初始化工作失败，可能是其它机器正在备份。"));
                throw Exception(QStringLiteral("备份初始化工作失败：") + systemError(error));
            }
            struct stat opened {};
            struct stat named {};
            if (::fstat(m_fd, &opened) != 0)
                failAndClose(QStringLiteral("备份初始化工作失败："));
            if (::stat(m_native.constData(), &named) == 0 && named.st_dev == opened.st_dev
                && named.st_ino == opened.st_ino) {
                // The file holds the administrator's password hash.
                if (::ftruncate(m_fd, 0) != 0 || ::fchmod(m_fd, 0600) != 0)
                    failAndClose(QStringLiteral("备份初始化工作失败："));
                return;
            }
            closeFd();
        }
        throw Exception(QStringLiteral("备份初始化工作失败，可能是其它机器正在备份。"));
    }

    ~WorkFile()
    {
        if (m_fd < 0)
            return;
        // Still locked by us: nobody else has it open for writing.
        ::unlink(m_native.constData());
        closeFd();
    }

    WorkFile(const WorkFile &) = delete;
    WorkFile &operator=(const WorkFile &) = delete;

    void write(const QByteArray &bytes)
    {
        const char *p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, size_t(left));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(QStringLiteral("写备份文件出错："));
            }
            p += n;
            left -= n;
        }
    }

    // Flushes the file, renames it over `finalPath` (which then holds the
    // complete file or, on a failure, still the previous one) and flushes
    // the folder so that the new name survives a crash.
    void commitAs(const QString &finalPath, const QString &folder)
    {
        if (::fsync(m_fd) != 0)
            fail(QStringLiteral("写备份文件出错："));
        if (::rename(m_native.constData(), QFile::encodeName(finalPath).constData()) != 0)
            throw Exception(QStringLiteral("备份失败，最后命名工作出现错误"));
        closeFd();
        const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            throw Exception(QStringLiteral("写备份文件出错：") + systemError(errno));
        const int synced = ::fsync(dir);
        const int error = errno;
        ::close(dir);
        if (synced != 0)
            throw Exception(QStringLiteral("写备份文件出错：") + systemError(error));
    }

private:
    [[noreturn]] void fail(const QString &prefix)
    {
        const int error = errno;
        throw Exception(prefix + systemError(error));
    }

    // In the constructor, where no destructor will close the file.
    [[noreturn]] void failAndClose(const QString &prefix)
    {
        const int error = errno;
        closeFd();
        throw Exception(prefix + systemError(error));
    }

    void closeFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    const QString m_path;
    const QByteArray m_native;
    int m_fd = -1;
};

// How the rows of one file table go into its catalogue table.
struct TablePlan {
    int fileIndex = 0;
    CatalogueTable table;
    QStringList columns;   // catalogue names
    std::vector<int> fields; // the file's field for each of `columns`
};

QString insertStatement(const QString &table, const QStringList &columns, int rows)
{
    QString sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(u',')
        + QStringLiteral(") VALUES ");
    const int n = int(columns.size());
    int param = 1;
    for (int r = 0; r < rows; ++r) {
        if (r > 0)
            sql += u',';
        sql += u'(';
        for (int c = 0; c < n; ++c) {
            if (c > 0)
                sql += u',';
            sql += u'$' + QString::number(param++);
        }
        sql += u')';
    }
    return sql;
}

int64_t insertRows(DbConnection &db, const TablePlan &plan, ClientDataSet &rows)
{
    if (plan.columns.isEmpty() || rows.IsEmpty())
        return 0;
    const int n = int(plan.columns.size());
    const int perStatement = std::max(1, std::min(DatabaseBackup::kRowsPerInsert, 65535 / n));
    const QString full = insertStatement(plan.table.name, plan.columns, perStatement);
    std::vector<Variant> params;
    params.reserve(size_t(perStatement) * size_t(n));
    int pending = 0;
    int64_t written = 0;
    const auto flush = [&] {
        db.ExecuteSql(pending == perStatement ? full : insertStatement(plan.table.name, plan.columns, pending), params);
        written += pending;
        params.clear();
        pending = 0;
    };
    for (rows.First(); !rows.Eof(); rows.Next()) {
        for (int field : plan.fields)
            params.push_back(rows.Fields(field).AsVariant());
        if (++pending == perStatement)
            flush();
    }
    if (pending > 0)
        flush();
    return written;
}

} // namespace

DatabaseBackup::DatabaseBackup(DbConnection &user, DbConnection &system, QString backupFolder, int32_t programVersion,
                               QString catalogueSchema, PasswordStore *passwords)
    : m_user(user)
    , m_system(system)
    , m_folder(std::move(backupFolder))
    , m_version(programVersion)
    , m_schema(std::move(catalogueSchema))
    , m_passwords(passwords)
{
}

void DatabaseBackup::say(const Progress &progress, const QString &text) const
{
    if (progress)
        progress(text);
}

void DatabaseBackup::CheckPlainName(const QString &name)
{
    if (name.trimmed().isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(QStringLiteral(".."))
        || name.contains(QChar(0)))
        throw Exception(QStringLiteral("对不起，备份文件名“%1”不正确").arg(name));
}

void DatabaseBackup::fillPasswordHashes(ClientDataSet &users) const
{
    const int id = users.FieldIndex(u"USERID");
    const int passwd = users.FieldIndex(u"PASSWD");
    if (id < 0 || passwd < 0)
        return;
    for (users.First(); !users.Eof(); users.Next()) {
        users.Edit();
        users.Fields(passwd).SetAsString(m_passwords->Hash(users.Fields(id).AsInteger()));
        users.Post();
    }
    users.MergeChangeLog();
}

QString DatabaseBackup::BackupDatabase(const QString &name, const Progress &progress)
{
    CheckPlainName(name);
    // The client sends "Name.DAT"; the file is always "Name.Dat".
    const QString base = name.left(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    CheckPlainName(base);
    const QString basePath = m_folder + u'/' + base;
    const QString finalPath = basePath + QStringLiteral(".Dat");

    m_user.CheckConnected();
    // The snapshot must be the first thing its transaction does.
    if (m_user.InTransaction())
        throw Exception(QStringLiteral("对不起，事务中不能备份数据库"));

    WorkFile work(basePath + QStringLiteral(".~Tmp"));
    DbTransaction snapshot(m_user);
    m_user.ExecuteSql(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY"));

    const QStringList tables = m_user.ListTables();
    for (const QString &t : tables) {
        if (!IsSqlIdentifier(t))
            throw Exception(QStringLiteral("对不起，表名“%1”不是有效的名称，不能备份").arg(t));
    }
    QString password;
    if (m_passwords) {
        password = m_passwords->Hash(1);
    } else if (tables.contains(QStringLiteral("USERS"))) {
        const Variant stored = LookupFieldValues(m_user, QStringLiteral("USERS"), QStringLiteral("PASSWD"),
                                                        QStringLiteral("USERID"), {Variant(1)});
        if (!stored.isNullOrEmpty())
            password = stored.toString();
    }
    work.write(BackupFile::EncodeHeader(password, m_version, tables));
    for (const QString &t : tables) {
        say(progress, QStringLiteral("正在备份表") + kQuote + t + kQuote + QStringLiteral(",请稍等..."));
        ClientDataSet rows;
        OpenPagedQuery(m_user, QStringLiteral("SELECT * FROM ") + t, -1, -1, rows);
        // A restore must bring the logons back: the file keeps the hashes.
        if (m_passwords && t == QStringLiteral("USERS"))
            fillPasswordHashes(rows);
        work.write(BackupFile::EncodeTablePacket(rows));
    }
    snapshot.commit();
    work.commitAs(finalPath, m_folder);
    return finalPath;
}

RestoreReport DatabaseBackup::RestoreDatabase(const QString &fileName, const QString &password, const Progress &progress)
{
    CheckPlainName(fileName);
    const QString path = m_folder + u'/' + fileName;
    if (!QFileInfo(path).isFile())
        throw Exception(QStringLiteral("对不起，您选择的备份文件不存在") + path);

    // Everything about the file is checked before the database is touched.
    BackupFile file(path);
    file.OpenHeader();
    if (!PasswordHash::verify(file.password(), password))
        throw Exception(QStringLiteral("您输入的密码不正确。请输入正确的系统管理员密码（备份文件内）"));
    if (file.version() != m_version)
        throw Exception(QStringLiteral("您这个备份文件是%1版中备份，不能在当前版本中恢复").arg(file.version(), 4));
    file.Validate([&](const QString &t) {
        say(progress, QStringLiteral("正在检查表") + kQuote + t + kQuote + QStringLiteral(",请稍等..."));
    });

    RestoreReport report;
    CatalogueReader catalogue(m_system, m_schema, DbName().toUpper());
    QHash<QString, QString> known; // upper case -> the catalogue's name
    for (const QString &t : catalogue.TableNames())
        known.insert(t.toUpper(), t);
    std::vector<TablePlan> plans;
    for (int i = 0; i < file.tables().size(); ++i) {
        const QString &name = file.tables().at(i);
        const auto it = known.constFind(name.toUpper());
        if (it == known.constEnd()) {
            report.skippedTables.append(name);
            continue;
        }
        TablePlan plan;
        plan.fileIndex = i;
        plan.table = catalogue.Table(it.value());
        const std::vector<FieldDef> &fields = file.fields(i);
        for (int f = 0; f < int(fields.size()); ++f) {
            const CatalogueColumn *column = plan.table.column(fields[f].name);
            if (!column || column->dropped) {
                report.skippedColumns.append(plan.table.name + u'.' + fields[f].name);
                continue;
            }
            plan.columns.append(column->name);
            plan.fields.push_back(f);
        }
        plans.push_back(std::move(plan));
    }

    DbTransaction transaction(m_user);
    size_t next = 0;
    for (int i = 0; i < file.tables().size(); ++i) {
        const QString &name = file.tables().at(i);
        if (next >= plans.size() || plans[next].fileIndex != i) {
            say(progress, QStringLiteral("表") + kQuote + name + kQuote + QStringLiteral("不在系统数据库中，没有恢复"));
            continue;
        }
        const TablePlan &plan = plans[next++];
        say(progress, QStringLiteral("正在恢复表") + kQuote + name + kQuote + QStringLiteral(",请稍等..."));
        try {
            ClientDataSet rows;
            file.ReadTable(i, rows);
            UserDatabase::CreateTable(m_user, plan.table, true);
            report.rows += insertRows(m_user, plan, rows);
            // The rows came with their IDs: new ones must follow them.
            UserDatabase::MoveIdentitiesPastRows(m_user, plan.table);
        } catch (const Exception &e) {
            throw Exception(QStringLiteral("恢复表“%1”出错：%2").arg(name, e.message()));
        }
        report.restored.append(plan.table.name);
    }
    // The restored hashes move to the store; USERS keeps none.
    if (m_passwords && report.restored.contains(QStringLiteral("USERS")))
        m_passwords->ReplaceAll(PasswordStore::TakeFromUsersTable(m_user));
    for (const QString &c : std::as_const(report.skippedColumns))
        say(progress, QStringLiteral("字段") + kQuote + c + kQuote + QStringLiteral("不在系统数据库中，没有恢复"));
    transaction.commit();
    return report;
}

} // namespace quendix
