/*
 * Answers questions about users, rights and engine locks over two database connections, each
 * opened on first use and guarded by its own mutex. The user and rights methods hand SQL with a %1
 * placeholder to query(), which fills in the schema read at opening. The lock methods go through
 * locksDb() instead, so they do not queue behind a rights look-up. A connection that fails its
 * check is dropped and opened again.
 */
#include "server/sessions/RightsLookup.h"

#include "foundation/Exception.h"
#include "server/db/DbError.h"
#include "server/db/SessionRoles.h"

namespace quendix {

RightsLookup::RightsLookup(Connect connect)
    : m_connect(std::move(connect))
{
}

RightsLookup::~RightsLookup() = default;

DbResult RightsLookup::query(const QString &sql, const std::vector<Variant> &params)
{
    // Held until the result is back, so look-ups on m_db run one after another.
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_db) {
        std::unique_ptr<DbConnection> db = m_connect();
        // Every session waits for this connection: a session that locked a
        // rights table in its transaction holds up the others only so long.
        db->SetOpenedHandler([](DbConnection &c) { c.ExecuteSql(QStringLiteral("SET lock_timeout = '5s'")); });
        db->Open();
        const DbResult schema = db->Query(QStringLiteral("SELECT quote_ident(current_schema())"));
        if (schema.rowCount() == 0 || schema.isNull(0, 0))
            throw Exception(QStringLiteral("对不起，数据库没有可用的模式"));
        m_schema = schema.text(0, 0);
        // Stored only once the schema is known: if a step above throws, m_db stays empty and the
        // next call starts over.
        m_db = std::move(db);
    }
    try {
        m_db->CheckConnected();
    } catch (...) {
        // Opened anew at the next look-up.
        m_db.reset();
        throw;
    }
    try {
        return m_db->Query(sql.contains(QLatin1String("%1")) ? sql.arg(m_schema) : sql, params);
    } catch (const DbError &e) {
        // PostgreSQL's lock_not_available, raised when the 5 s lock_timeout set above runs out;
        // m_db is kept.
        if (e.sqlState() == QLatin1String("55P03"))
            throw Exception(QStringLiteral("对不起，操作员和权限表正在被其他用户修改，请稍后再试"));
        throw;
    }
}

bool RightsLookup::HoldsTransactionLocks(int pid)
{
    // On a connection of its own: the users' look-ups may wait for a rights
    // table that a structure check holds, and a statement's end waits for
    // this look-up.
    std::lock_guard<std::mutex> lock(m_locksLock);
    // A process takes its transaction's id, and the lock on it, at its
    // first write or row lock.
    const DbResult r =
        locksDb().Query(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_locks WHERE pid = $1"
                                       " AND locktype = 'transactionid' AND granted AND mode = 'ExclusiveLock')"),
                        {Variant(pid)});
    return r.rowCount() > 0 && r.text(0, 0) == QStringLiteral("t");
}

// Replaces a dead connection within the same call, where query() fails once first. The caller must
// hold m_locksLock for as long as it uses the returned reference.
DbConnection &RightsLookup::locksDb()
{
    if (m_locksDb) {
        try {
            m_locksDb->CheckConnected();
        } catch (...) {
            m_locksDb.reset();
        }
    }
    if (!m_locksDb) {
        std::unique_ptr<DbConnection> db = m_connect();
        db->Open();
        m_locksDb = std::move(db);
    }
    return *m_locksDb;
}

std::vector<int> RightsLookup::BlockersOf(int pid)
{
    std::lock_guard<std::mutex> lock(m_locksLock);
    const DbResult r =
        locksDb().Query(QStringLiteral("SELECT unnest(pg_catalog.pg_blocking_pids($1))"), {Variant(pid)});
    std::vector<int> pids;
    for (int row = 0; row < r.rowCount(); ++row)
        pids.push_back(static_cast<int>(r.value(row, 0).toInt64()));
    return pids;
}

std::optional<RightsLookup::User> RightsLookup::FindUser(int32_t user)
{
    const DbResult r = query(QStringLiteral("SELECT ISFIRED FROM %1.USERS WHERE USERID = $1"), {Variant(user)});
    if (r.rowCount() == 0)
        return std::nullopt;
    return User{r.isNull(0, 0) ? QString() : r.text(0, 0).trimmed()};
}

int32_t RightsLookup::CompanyOf(int32_t user)
{
    const DbResult r = query(QStringLiteral("SELECT CORPNO FROM %1.USERS WHERE USERID = $1"), {Variant(user)});
    // An unknown user and a null CORPNO both give 0, the value OtherCompaniesHaveUsers() also puts
    // for null.
    return r.rowCount() == 0 || r.isNull(0, 0) ? 0 : static_cast<int32_t>(r.value(0, 0).toInt64());
}

bool RightsLookup::OtherCompaniesHaveUsers(int32_t company)
{
    // A USERS table without CORPNO fails with 42703 (undefined column), which is answered as false
    // here, not passed on.
    try {
        const DbResult r = query(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1.USERS"
                                                " WHERE COALESCE(CORPNO, 0) <> $1 AND USERID <> 1)"),
                                 {Variant(company)});
        return r.rowCount() > 0 && r.text(0, 0) == QStringLiteral("t");
    } catch (const DbError &e) {
        // Users without a company are all of one.
        if (e.sqlState() == QStringLiteral("42703"))
            return false;
        throw;
    }
}

bool RightsLookup::HoldsRight(int32_t user, int module, int item)
{
    // If user 7 has RIGHTNO 3 and user 3 exists, only rows of user 3 count, not 7's own. With
    // RIGHTNO 0, null or naming nobody, the inner select is null and COALESCE falls back to 7. An
    // unknown user matches no row, so the answer is false.
    const DbResult r =
        query(QStringLiteral(
                  "SELECT 1 FROM %1.RIGHTSITM WHERE ID = $2 AND ITEM_ID = $3 AND USERID ="
                  " (SELECT COALESCE((SELECT o.USERID FROM %1.USERS o WHERE o.USERID = u.RIGHTNO AND u.RIGHTNO <> 0),"
                  " u.USERID) FROM %1.USERS u WHERE u.USERID = $1)"),
              {Variant(user), Variant(module), Variant(item)});
    return r.rowCount() > 0;
}

bool RightsLookup::hasSessionTable()
{
    // to_regclass gives null for a missing table, where a plain select would raise an error.
    const DbResult r =
        query(QStringLiteral("SELECT to_regclass('%1.' || $1) IS NOT NULL"), {Variant(SessionUserTable())});
    return r.text(0, 0) == QStringLiteral("t");
}

void RightsLookup::RegisterSessions(const std::vector<int> &gone, const std::vector<int> &pids, int32_t user)
{
    if (!hasSessionTable())
        return;
    const QString table = QStringLiteral("%1.") + SessionUserTable();
    // Deletes come first, so a pid in both lists ends up registered for `user`. Each statement
    // takes m_lock by itself, and an exception leaves the rest undone.
    for (int pid : gone)
        query(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE PID = $1"), {Variant(pid)});
    for (int pid : pids)
        query(QStringLiteral("INSERT INTO ") + table
                  + QStringLiteral(" (PID, USERID) VALUES ($1, $2) ON CONFLICT (PID) DO UPDATE SET USERID = $2"),
              {Variant(pid), Variant(user)});
}

} // namespace quendix
