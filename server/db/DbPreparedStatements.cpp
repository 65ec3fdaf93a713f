#include "server/db/DbConnection.h"

#include "server/db/DbError.h"
#include "server/db/DbStatementParts.h"

#include <algorithm>
#include <cstring>

// The statements a connection prepares once and runs again: look-ups by
// key and the saves' statements.
namespace quendix {

bool DbConnection::preparedFull(size_t parameters) const
{
    if (m_prepared.empty())
        return false;
    size_t kept = parameters;
    for (const PreparedStatement &s : m_prepared)
        kept += s.types.size();
    return m_prepared.size() >= kPreparedStatements || kept > kPreparedParameters;
}

std::vector<DbConnection::PreparedStatement>::iterator DbConnection::findPrepared(const QByteArray &text,
                                                                                  const StatementParams &params)
{
    return std::find_if(m_prepared.begin(), m_prepared.end(), [&](const PreparedStatement &s) {
        return s.sql == text && std::equal(s.types.begin(), s.types.end(), params.types.begin(), params.types.end());
    });
}

std::vector<DbConnection::PreparedStatement>::iterator DbConnection::oldestPrepared()
{
    return std::min_element(
        m_prepared.begin(), m_prepared.end(),
        [](const PreparedStatement &a, const PreparedStatement &b) { return a.lastUse < b.lastUse; });
}

DbResult DbConnection::QueryPrepared(const QString &sql, const std::vector<Variant> &params)
{
    checkClientStatement(sql);
    CheckConnected();
    holdWrites();
    // Inside a transaction a failed execution would end it, so there is no
    // second try as below: the statement runs as any other.
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        return run(sql, params, false);
    const StatementParams p(params);
    const QByteArray text = sql.toUtf8();
    noteMessage(text.size() + p.bytes());
    auto found = std::find_if(m_prepared.begin(), m_prepared.end(), [&](const PreparedStatement &s) {
        return s.sql == text && std::equal(s.types.begin(), s.types.end(), p.types.begin(), p.types.end());
    });
    if (found == m_prepared.end()) {
        while (preparedFull(static_cast<size_t>(p.count()))) {
            // The one used longest ago makes room; a failure to drop it
            // only leaves it with the engine until the connection ends.
            const auto oldest = oldestPrepared();
            PQclear(PQexec(m_conn, ("DEALLOCATE " + oldest->name).constData()));
            m_prepared.erase(oldest);
            if (PQstatus(m_conn) != CONNECTION_OK)
                return run(sql, params, false);
        }
        const QByteArray name = "quendix_prepared_" + QByteArray::number(++m_preparedNames);
        const bool hadTransaction = m_transactionOpen || InTransaction();
        PGresult *prepared = nullptr;
        {
            const WatchedStatement watched(m_watch);
            prepared = PQprepare(m_conn, name.constData(), text.constData(), p.count(), p.types.data());
        }
        if (!prepared || PQresultStatus(prepared) != PGRES_COMMAND_OK) {
            const char *state = prepared ? PQresultErrorField(prepared, PG_DIAG_SQLSTATE) : nullptr;
            // The name taken by a statement the session prepared itself:
            // the look-up runs unprepared.
            if (state && std::strcmp(state, "42P05") == 0) {
                PQclear(prepared);
                return run(sql, params, false);
            }
            // Otherwise refused as the statement itself is (its parse is
            // the same), and at once: a wait that the time limit or the
            // lock wait bound cut short is not waited a second time.
            static_cast<void>(answer(hadTransaction, prepared));
            return run(sql, params, false);
        }
        PQclear(prepared);
        found = m_prepared.insert(m_prepared.end(),
                                  PreparedStatement{text, std::vector<Oid>(p.types.begin(), p.types.end()), name, 0});
    }
    found->lastUse = ++m_preparedUses;
    const QByteArray name = found->name;
    const bool hadTransaction = m_transactionOpen || InTransaction();
    {
        const WatchedStatement watched(m_watch);
        PGresult *result =
            PQexecPrepared(m_conn, name.constData(), p.count(), p.values.data(), p.lengths.data(), p.formats.data(), 0);
        // Gone (a client's DEALLOCATE or DISCARD) or made for columns of
        // another type than the table now has: dropped, and the statement
        // runs as any other. Both are told before anything ran, by the
        // engine's routines that look the statement up and check its plan,
        // never by the statement's own work.
        const auto is = [&](const char *state, const char *routine) {
            const char *s = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            const char *r = PQresultErrorField(result, PG_DIAG_SOURCE_FUNCTION);
            return s && r && std::strcmp(s, state) == 0 && std::strcmp(r, routine) == 0;
        };
        const bool stale = result && (is("26000", "FetchPreparedStatement") || is("0A000", "RevalidateCachedQuery"));
        if (!stale)
            return answer(hadTransaction, result);
        PQclear(result);
    }
    PQclear(PQexec(m_conn, ("DEALLOCATE " + name).constData()));
    m_prepared.erase(
        std::find_if(m_prepared.begin(), m_prepared.end(), [&](const PreparedStatement &s) { return s.name == name; }));
    return run(sql, params, false);
}

namespace {

// Failures that a statement prepared earlier may meet where the same text
// run afresh would not: parse analysis done again against a retyped or
// recreated table, or under another search path (class 42), the statement
// dropped by a client (26000), a plan whose result changed (0A000).
bool staleState(const QString &state)
{
    return state.startsWith(QLatin1String("42")) || state == QLatin1String("26000") || state == QLatin1String("0A000");
}

} // namespace

DbResult DbConnection::answerPrepared(bool hadTransaction, PGresult *result)
{
    try {
        return answer(hadTransaction, result);
    } catch (const DbError &e) {
        if (staleState(e.sqlState()))
            m_preparedStale = true;
        throw;
    }
}

int64_t DbConnection::ExecutePrepared(const QString &sql, const std::vector<Variant> &params)
{
    CheckConnected();
    holdWrites();
    const StatementParams p(params);
    const QByteArray text = sql.toUtf8();
    noteMessage(text.size() + p.bytes());
    const bool hadTransaction = m_transactionOpen || InTransaction();
    auto found = std::find_if(m_prepared.begin(), m_prepared.end(), [&](const PreparedStatement &s) {
        return s.sql == text && std::equal(s.types.begin(), s.types.end(), p.types.begin(), p.types.end());
    });
    if (found == m_prepared.end()) {
        // The check looks at the text alone: one that passed once passes.
        checkClientStatement(sql);
        while (preparedFull(static_cast<size_t>(p.count()))) {
            // Inside a transaction a failed drop ends it, so its failure
            // is the statement's.
            const auto oldest = oldestPrepared();
            const QByteArray drop = "DEALLOCATE " + oldest->name;
            m_prepared.erase(oldest);
            const WatchedStatement watched(m_watch);
            static_cast<void>(answerPrepared(hadTransaction, PQexec(m_conn, drop.constData())));
        }
        const QByteArray name = "quendix_prepared_" + QByteArray::number(++m_preparedNames);
        {
            const WatchedStatement watched(m_watch);
            static_cast<void>(answerPrepared(
                hadTransaction, PQprepare(m_conn, name.constData(), text.constData(), p.count(), p.types.data())));
        }
        found = m_prepared.insert(m_prepared.end(),
                                  PreparedStatement{text, std::vector<Oid>(p.types.begin(), p.types.end()), name, 0});
    }
    found->lastUse = ++m_preparedUses;
    const QByteArray name = found->name;
    const WatchedStatement watched(m_watch);
    return preparedRows(
        hadTransaction, name,
        PQexecPrepared(m_conn, name.constData(), p.count(), p.values.data(), p.lengths.data(), p.formats.data(), 0));
}

int64_t DbConnection::StartDbTransactionPrepared(const QString &setup, const QString &sql,
                                                 const std::vector<Variant> &params)
{
    const StatementParams p(params);
    const QByteArray text = sql.toUtf8();
    const auto found = std::find_if(m_prepared.begin(), m_prepared.end(), [&](const PreparedStatement &s) {
        return s.sql == text && std::equal(s.types.begin(), s.types.end(), p.types.begin(), p.types.end());
    });
    if (found == m_prepared.end()) {
        StartDbTransaction(setup);
        return ExecutePrepared(sql, params);
    }
    noteMessage(text.size() + p.bytes());
    found->lastUse = ++m_preparedUses;
    const QByteArray name = found->name;
    CheckConnected();
    holdWrites();
    const WatchedStatement watched(m_watch);
    bool statementFailed = false;
    PGresult *result = beginPipelined(
        setup,
        [&] {
            return PQsendQueryPrepared(m_conn, name.constData(), p.count(), p.values.data(), p.lengths.data(),
                                       p.formats.data(), 0)
                == 1;
        },
        &statementFailed);
    // A failed setup is no news of the statement.
    if (PQresultStatus(result) == PGRES_FATAL_ERROR && !statementFailed)
        return answer(false, result).affectedRows();
    return preparedRows(false, name, result);
}

int64_t DbConnection::preparedRows(bool hadTransaction, const QByteArray &name, PGresult *result)
{
    try {
        return answerPrepared(hadTransaction, result).affectedRows();
    } catch (const DbError &e) {
        if (!staleState(e.sqlState()))
            throw;
        // Not used again; one the engine still has is dropped once the
        // failed transaction is over.
        const auto failed = std::find_if(m_prepared.begin(), m_prepared.end(),
                                         [&](const PreparedStatement &s) { return s.name == name; });
        if (failed != m_prepared.end())
            m_prepared.erase(failed);
        if (e.sqlState() != QLatin1String("26000"))
            m_dropLater.push_back(name);
        throw;
    }
}

void DbConnection::DropStalePrepared()
{
    if (m_dropLater.empty() || !m_conn || PQstatus(m_conn) != CONNECTION_OK)
        return;
    const PGTransactionStatusType status = PQtransactionStatus(m_conn);
    if (status != PQTRANS_IDLE && status != PQTRANS_INTRANS)
        return;
    for (const QByteArray &name : m_dropLater) {
        const QByteArray drop = "DEALLOCATE " + name;
        // Outside a transaction a failed drop (the statement gone with an
        // earlier connection) harms nothing; inside one it must not end it.
        if (status == PQTRANS_IDLE) {
            PQclear(PQexec(m_conn, drop.constData()));
            continue;
        }
        const QString savepoint = CreateSavepoint();
        PGresult *result = PQexec(m_conn, drop.constData());
        const bool dropped = result && PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (dropped)
            ReleaseSavepoint(savepoint);
        else
            RollbackToSavepoint(savepoint);
    }
    m_dropLater.clear();
}

} // namespace quendix
