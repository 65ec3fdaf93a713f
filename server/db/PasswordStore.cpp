/*
 * Keeps password hashes in one table, reached over a single connection that is opened on first use
 * and guarded by a lock. Prepare has to create the table before hashes are read or written.
 * Replacing all hashes is an object of its own: it opens a transaction, fills the table and keeps
 * the lock until it is destroyed, so that a caller can commit another database before it.
 */
#include "server/db/PasswordStore.h"

#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "server/db/DbTransaction.h"

namespace quendix {

PasswordStore::PasswordStore(ConnectionFactory connect, QString schema)
    : m_connect(std::move(connect))
    , m_schema(std::move(schema))
{
    // The name is pasted unquoted into every statement, so it must be a plain identifier. A dot
    // would add a level: "a.b" would give the table a.b.passwd.
    if (!IsSqlIdentifier(m_schema) || m_schema.contains(u'.'))
        throw Exception(QStringLiteral("对不起，模式名“%1”不是有效的名称").arg(m_schema));
}

PasswordStore::~PasswordStore() = default;

QString PasswordStore::table() const
{
    return m_schema + QStringLiteral(".passwd");
}

DbConnection &PasswordStore::connection()
{
    if (!m_db) {
        std::unique_ptr<DbConnection> db = m_connect();
        db->Open();
        // Names below are qualified; nothing of the sessions' schemas is searched.
        db->ExecuteSql(QStringLiteral("SET search_path = pg_catalog"));
        // Kept only after opening and setting the path have both worked; a failure leaves m_db
        // empty and the next call tries again.
        m_db = std::move(db);
    }
    return *m_db;
}

bool PasswordStore::Prepare()
{
    QMutexLocker locker(&m_lock);
    DbConnection &db = connection();
    DbTransaction unit(db);
    // Asked before the CREATE below, since IF NOT EXISTS does not tell whether the table was
    // there.
    const bool exists =
        db.Query(QStringLiteral("SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname = $1 AND tablename = 'passwd'"),
                 {Variant(m_schema)})
            .rowCount()
        > 0;
    db.ExecuteSql(QStringLiteral("CREATE SCHEMA IF NOT EXISTS ") + m_schema);
    db.ExecuteSql(QStringLiteral("REVOKE ALL ON SCHEMA ") + m_schema + QStringLiteral(" FROM PUBLIC"));
    db.ExecuteSql(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + table()
                  + QStringLiteral(" (userid integer PRIMARY KEY, passwd varchar(128) NOT NULL)"));
    db.ExecuteSql(QStringLiteral("REVOKE ALL ON ") + table() + QStringLiteral(" FROM PUBLIC"));
    unit.commit();
    return !exists;
}

QString PasswordStore::Hash(int32_t user)
{
    QMutexLocker locker(&m_lock);
    const DbResult r = connection().Query(
        QStringLiteral("SELECT passwd FROM ") + table() + QStringLiteral(" WHERE userid = $1"), {Variant(user)});
    return r.rowCount() == 0 ? QString() : r.text(0, 0);
}

void PasswordStore::SetHash(int32_t user, const QString &hash)
{
    QMutexLocker locker(&m_lock);
    DbConnection &db = connection();
    // No password means no row, which is why IsEmpty only has to look for any row at all.
    if (hash.isEmpty())
        db.ExecuteSql(QStringLiteral("DELETE FROM ") + table() + QStringLiteral(" WHERE userid = $1"), {Variant(user)});
    else
        db.ExecuteSql(
            QStringLiteral("INSERT INTO ") + table()
                + QStringLiteral(
                    " (userid, passwd) VALUES ($1, $2) ON CONFLICT (userid) DO UPDATE SET passwd = EXCLUDED.passwd"),
            {Variant(user), Variant(hash)});
}

void PasswordStore::ReplaceAll(const Hashes &hashes)
{
    BeginReplaceAll(hashes)->commit();
}

bool PasswordStore::IsEmpty()
{
    QMutexLocker locker(&m_lock);
    return connection().Query(QStringLiteral("SELECT 1 FROM ") + table() + QStringLiteral(" LIMIT 1")).rowCount() == 0;
}

std::unique_ptr<PasswordStore::Replacement> PasswordStore::BeginReplaceAll(Hashes hashes)
{
    // While the result lives, its thread must not call the store's other locking methods: the
    // mutex is not recursive and the call would wait for ever.
    return std::unique_ptr<Replacement>(new Replacement(*this, std::move(hashes)));
}

PasswordStore::Replacement::Replacement(PasswordStore &store, Hashes hashes)
    : m_store(store)
    , m_hashes(std::move(hashes))
    , m_locker(&store.m_lock)
{
    // A constructor that throws gets no destructor call, so the open transaction has to be ended
    // here; the lock, a finished member, is released by itself.
    try {
        write();
    } catch (...) {
        rollback();
        throw;
    }
}

PasswordStore::Replacement::~Replacement()
{
    // Runs before the members are destroyed, so the rollback still happens under the lock.
    if (!m_done)
        rollback();
}

void PasswordStore::Replacement::rollback() noexcept
{
    if (!m_store.m_db)
        return;
    try {
        m_store.m_db->RollbackDbTransaction();
    } catch (const std::exception &) {
        // A connection that failed has lost the transaction with it.
        m_store.m_db.reset();
    }
}

void PasswordStore::Replacement::write()
{
    DbConnection &db = m_store.connection();
    // The old rows go and the new ones come in one transaction, so other connections see either
    // set. Two entries for one user break the primary key and fail the whole replacement.
    db.StartDbTransaction();
    db.ExecuteSql(QStringLiteral("DELETE FROM ") + m_store.table());
    for (const auto &[user, hash] : m_hashes) {
        if (!hash.isEmpty())
            db.ExecuteSql(QStringLiteral("INSERT INTO ") + m_store.table()
                              + QStringLiteral(" (userid, passwd) VALUES ($1, $2)"),
                          {Variant(user), Variant(hash)});
    }
}

void PasswordStore::Replacement::commit()
{
    try {
        m_store.connection().CommitDbTransaction();
    } catch (const std::exception &) {
        // The other side may have committed already: write it all again.
        m_store.m_db.reset();
        try {
            // With m_db dropped this opens a new connection. As write() deletes first, the result
            // is the same whether or not the failed commit had reached the database.
            write();
            m_store.connection().CommitDbTransaction();
        } catch (...) {
            rollback();
            throw;
        }
    }
    m_done = true;
}

PasswordStore::Hashes PasswordStore::TakeFromUsersTable(DbConnection &user)
{
    Hashes out;
    // One transaction for reading and blanking: FOR UPDATE locks the rows read, so none of those
    // hashes can change before it is blanked.
    DbTransaction unit(user);
    const DbResult r =
        user.Query(QStringLiteral("SELECT USERID, PASSWD FROM USERS WHERE COALESCE(PASSWD, '') <> '' FOR UPDATE"));
    for (int i = 0; i < r.rowCount(); ++i)
        out.emplace_back(static_cast<int32_t>(r.value(i, 0).toInt64()), r.text(i, 1));
    user.ExecuteSql(QStringLiteral("UPDATE USERS SET PASSWD = '' WHERE COALESCE(PASSWD, '') <> ''"));
    unit.commit();
    return out;
}

} // namespace quendix
