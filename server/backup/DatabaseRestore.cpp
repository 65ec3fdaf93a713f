// The restore half of DatabaseBackup: the file's tables are rebuilt in a
// staging schema over several connections, then swapped for the live ones
// in one transaction.
#include "server/backup/DatabaseBackup.h"

#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/RecordStore.h"
#include "server/backup/BackupFile.h"
#include "server/backup/ConnectionCrew.h"
#include "server/catalogue/CatalogueReader.h"
#include "server/catalogue/SessionPrivileges.h"
#include "server/catalogue/UserDatabase.h"
#include "server/db/DbConnection.h"
#include "server/db/DbTransaction.h"
#include "server/db/PasswordStore.h"
#include "server/util/PasswordHash.h"

#include <QFileInfo>
#include <QHash>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quendix {

namespace {

// Rows per COPY statement: the file is read on while a block goes in.
constexpr size_t kBlockRows = 50000;

// A schema beside the live one that the restore fills; the live tables are
// replaced only when every staged table is complete, so a failure on the way
// leaves them as they were. Its name follows from the live schema's, and a
// lock keeps a second restore of the same schema out while this one runs.
class StagingSchema final
{
public:
    explicit StagingSchema(DbConnection &lead)
        : m_lead(lead)
    {
        const DbResult names = lead.Query(
            QStringLiteral("SELECT quote_ident(current_schema()), 'qov_restore_' || left(md5(current_schema()), 16)"));
        m_live = names.text(0, 0);
        m_name = names.text(0, 1);
        if (m_live.isEmpty() || m_name.isEmpty())
            throw Exception(QStringLiteral("对不起，数据库连接没有当前模式，不能恢复"));
        // A session lock: it ends with the lead connection whatever happens.
        if (lead.Query(QStringLiteral("SELECT pg_try_advisory_lock(hashtext($1))"), {Variant(m_name)}).text(0, 0)
            != QStringLiteral("t"))
            throw Exception(QStringLiteral("对不起，正在进行另一个恢复，请稍后再试"));
        // What a restore cut short by a stop of the server left behind.
        drop();
        lead.ExecuteSql(QStringLiteral("CREATE SCHEMA ") + m_name);
    }

    ~StagingSchema()
    {
        try {
            drop();
        } catch (const std::exception &) {
            // Left for the next restore of this schema, which drops it first.
        }
    }

    StagingSchema(const StagingSchema &) = delete;
    StagingSchema &operator=(const StagingSchema &) = delete;

    const QString &name() const { return m_name; }
    const QString &live() const { return m_live; }

private:
    void drop() { m_lead.ExecuteSql(QStringLiteral("DROP SCHEMA IF EXISTS ") + m_name + QStringLiteral(" CASCADE")); }

    DbConnection &m_lead;
    QString m_live;
    QString m_name;
};

QString tableFailure(const QString &table, const QString &message)
{
    return QStringLiteral("恢复表“%1”出错：%2").arg(table, message);
}

// One file table on its way into the staging schema. One connection takes
// it whole, in one transaction: the table is made, its blocks are copied in
// as the file is read on, frozen (a table made in the same transaction needs
// no later pass over its rows), then its keys and indexes are built over all
// of them. Tables go on the connections side by side.
struct StagedTable {
    QString fileName;
    CatalogueTable table;
    QString createSql;
    QStringList keyStatements;
    QString copySql;
    std::vector<int> fields; // the file's field for each catalogue column
    std::atomic<int64_t> copied{0};
    // Blocks read and not yet taken; `complete` once the file's rows of the
    // table are all read.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<BackupFile::RowBlock> waiting;
    bool complete = false;
};

void copyBlock(DbConnection &db, const StagedTable &t, const BackupFile::RowBlock &block)
{
    constexpr qsizetype kPieceBytes = qsizetype(1) << 20;
    const RecordStore &store = *block.store;
    size_t at = 0;
    const int64_t copied = db.CopyIn(t.copySql, [&](QByteArray &piece) {
        piece.reserve(kPieceBytes + 4096);
        for (; at < block.slots.size() && piece.size() < kPieceBytes; ++at) {
            const int32_t slot = block.slots[at];
            bool firstField = true;
            for (int field : t.fields) {
                if (!firstField)
                    piece += '\t';
                firstField = false;
                AppendCopyField(store, slot, field, piece);
            }
            piece += '\n';
        }
        return at < block.slots.size();
    });
    if (copied != int64_t(block.slots.size()))
        throw Exception(QStringLiteral("对不起，表“%1”恢复的记录数不一致").arg(t.table.name));
}

// Runs `work` and words its failure as the table's.
template<typename F> void asTable(const QString &table, F &&work)
{
    try {
        work();
    } catch (const Exception &e) {
        throw Exception(tableFailure(table, e.message()));
    }
}

// The next block of the table; false when its rows are all copied or the
// crew stops (a failure elsewhere).
bool nextBlock(ConnectionCrew &crew, StagedTable &t, BackupFile::RowBlock &block)
{
    std::unique_lock locker(t.lock);
    while (t.waiting.empty()) {
        if (t.complete)
            return false;
        // The reading thread may have failed and gone: look now and then.
        if (t.changed.wait_for(locker, std::chrono::milliseconds(100)) == std::cv_status::timeout && crew.stopping())
            return false;
    }
    block = std::move(t.waiting.front());
    t.waiting.pop_front();
    locker.unlock();
    t.changed.notify_all();
    return true;
}

void stageTable(DbConnection &db, ConnectionCrew &crew, StagedTable &t)
{
    asTable(t.fileName, [&] {
        DbTransaction transaction(db);
        db.ExecuteSql(t.createSql);
        BackupFile::RowBlock block;
        while (nextBlock(crew, t, block)) {
            copyBlock(db, t, block);
            t.copied += int64_t(block.slots.size());
            block = {};
        }
        if (crew.stopping())
            return;
        // Keys and indexes are built once over the loaded rows, not row by row.
        for (const QString &sql : std::as_const(t.keyStatements))
            db.ExecuteSql(sql);
        transaction.commit();
    });
}

void addBlock(ConnectionCrew &crew, StagedTable &t, BackupFile::RowBlock block)
{
    // Parsed rows waiting for the connection stay few.
    constexpr size_t kWaitingBlocks = 2;
    {
        std::unique_lock locker(t.lock);
        while (t.waiting.size() >= kWaitingBlocks) {
            // A connection that failed takes no more: the crew says so.
            if (t.changed.wait_for(locker, std::chrono::milliseconds(100)) == std::cv_status::timeout) {
                locker.unlock();
                crew.check();
                locker.lock();
            }
        }
        t.waiting.push_back(std::move(block));
    }
    t.changed.notify_all();
}

void completeTable(StagedTable &t)
{
    {
        std::lock_guard locker(t.lock);
        t.complete = true;
    }
    t.changed.notify_all();
}

} // namespace

RestoreReport DatabaseBackup::RestoreDatabase(const QString &fileName, const QString &password,
                                              const Progress &progress)
{
    CheckPlainName(fileName);
    const QString path = m_folder + u'/' + fileName;
    if (!QFileInfo(path).isFile())
        throw Exception(QStringLiteral("对不起，您选择的备份文件不存在") + path);

    // The header is checked before the database is touched.
    BackupFile file(path);
    file.OpenHeader();
    if (!PasswordHash::verify(file.password(), password))
        throw Exception(QStringLiteral("您输入的密码不正确。请输入正确的系统管理员密码（备份文件内）"));
    if (file.version() != m_version)
        throw Exception(QStringLiteral("您这个备份文件是%1版中备份，不能在当前版本中恢复").arg(file.version(), 4));

    RestoreReport report;
    CatalogueReader catalogue(m_system, m_schema, DbName().toUpper());
    QHash<QString, QString> known; // upper case -> the catalogue's name
    for (const QString &t : catalogue.TableNames())
        known.insert(t.toUpper(), t);

    m_user.CheckConnected();
    // Connections of their own: what they do commits at once, whatever the
    // caller's connection has open.
    DbConnection lead(m_user.databaseType(), m_user.params());
    lead.Open();
    StagingSchema staging(lead);
    const QString stagingPrefix = staging.name() + u'.';
    std::vector<std::shared_ptr<StagedTable>> staged;
    {
        ConnectionCrew crew(m_user, ConnectionCrew::defaultSize());
        std::shared_ptr<StagedTable> current; // null: a table the catalogue does not know
        const auto endOfTable = [&] {
            if (current)
                completeTable(*current);
            current.reset();
        };
        // Each packet is checked as it is read; a damaged one ends the
        // restore before the live tables are touched.
        file.ForEachTableInBlocks(
            [&](int i, const std::vector<FieldDef> &fields) {
                endOfTable();
                const QString &name = file.tables().at(i);
                const auto it = known.constFind(name.toUpper());
                if (it == known.constEnd()) {
                    report.skippedTables.append(name);
                    say(progress,
                        QStringLiteral("表") + kQuote + name + kQuote + QStringLiteral("不在系统数据库中，没有恢复"));
                    return;
                }
                auto t = std::make_shared<StagedTable>();
                t->fileName = name;
                t->table = catalogue.Table(it.value());
                QStringList columns; // catalogue names
                for (int f = 0; f < int(fields.size()); ++f) {
                    const CatalogueColumn *column = t->table.column(fields[f].name);
                    if (!column || column->dropped) {
                        report.skippedColumns.append(t->table.name + u'.' + fields[f].name);
                        continue;
                    }
                    columns.append(column->name);
                    t->fields.push_back(f);
                }
                say(progress, QStringLiteral("正在恢复表") + kQuote + name + kQuote + QStringLiteral(",请稍等..."));
                asTable(name, [&] {
                    t->createSql = t->table.createTableStatement(stagingPrefix, false);
                    t->keyStatements = t->table.keyStatements(stagingPrefix);
                });
                t->copySql = QStringLiteral("COPY ") + stagingPrefix + t->table.name + QStringLiteral(" (")
                    + columns.join(u',') + QStringLiteral(") FROM STDIN WITH (FREEZE)");
                staged.push_back(t);
                report.restored.append(t->table.name);
                crew.post([&crew, t](DbConnection &db) { stageTable(db, crew, *t); });
                current = std::move(t);
            },
            [&](int, BackupFile::RowBlock block) {
                if (current && !current->fields.empty())
                    addBlock(crew, *current, std::move(block));
            },
            int32_t(kBlockRows));
        endOfTable();
        crew.wait();
    }
    for (const auto &t : staged)
        report.rows += t->copied;

    // The swap: the live tables give way to the staged ones at once.
    DbTransaction transaction(m_user);
    for (const auto &t : staged) {
        asTable(t->fileName, [&] {
            m_user.ExecuteSql(QStringLiteral("DROP TABLE IF EXISTS ") + staging.live() + u'.' + t->table.name);
            m_user.ExecuteSql(QStringLiteral("ALTER TABLE ") + stagingPrefix + t->table.name
                              + QStringLiteral(" SET SCHEMA ") + staging.live());
            // The rows came with their IDs: new ones must follow them.
            UserDatabase::MoveIdentitiesPastRows(m_user, t->table);
        });
    }
    // The restored hashes move to the store; USERS keeps none.
    if (m_passwords && report.restored.contains(QStringLiteral("USERS")))
        m_passwords->ReplaceAll(PasswordStore::TakeFromUsersTable(m_user));
    for (const QString &c : std::as_const(report.skippedColumns))
        say(progress, QStringLiteral("字段") + kQuote + c + kQuote + QStringLiteral("不在系统数据库中，没有恢复"));
    // The tables were made anew: the sessions' privileges and the guards with them.
    SessionPrivileges::Apply(m_user);
    transaction.commit();
    return report;
}

} // namespace quendix
