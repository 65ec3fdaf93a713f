/*
 * Runs a unit of work as a real transaction or, when one is already open, as a savepoint inside
 * it. The savepoint's name, empty for a real transaction, decides which pair of connection calls
 * commit and rollback use. Either call ends the object once; the destructor rolls back what
 * neither has ended.
 */
#include "server/db/DbTransaction.h"

#include "foundation/Exception.h"
#include "server/db/DbConnection.h"

#include <QLoggingCategory>

namespace quendix {

namespace {
Q_LOGGING_CATEGORY(lcTransaction, "quendix.db", QtInfoMsg)
}

DbTransaction::DbTransaction(DbConnection &connection)
    : m_connection(connection)
{
    m_connection.CheckConnected();
    if (m_connection.InTransaction())
        m_savepoint = m_connection.CreateSavepoint();
    else
        m_connection.StartDbTransaction();
}

// The lambda's references suffice, as the delegated constructor runs it before returning.
DbTransaction::DbTransaction(DbConnection &connection, const QString &setup)
    : DbTransaction(connection, [&] { connection.StartDbTransaction(setup); })
{
}

DbTransaction::DbTransaction(DbConnection &connection, const std::function<void()> &begin)
    : m_connection(connection)
{
    m_connection.CheckConnected();
    if (m_connection.InTransaction())
        throw Exception(QStringLiteral("对不起，事务已经打开"));
    try {
        begin();
    } catch (...) {
        // A setup that failed leaves the transaction begun and failed.
        m_connection.RollbackDbTransaction();
        throw;
    }
}

DbTransaction::~DbTransaction()
{
    if (m_done)
        return;
    // An exception leaving a destructor would terminate the server, so a failed rollback is only
    // logged.
    try {
        rollback();
    } catch (const std::exception &e) {
        qCWarning(lcTransaction, "rollback failed: %s", e.what());
    }
}

void DbTransaction::commit()
{
    if (m_done)
        throw Exception(QStringLiteral("事务已经结束"));
    // Set before the connection is called: if that call throws, the destructor does not attempt a
    // rollback after it.
    m_done = true;
    if (isNested())
        m_connection.ReleaseSavepoint(m_savepoint);
    else
        m_connection.CommitDbTransaction();
}

void DbTransaction::rollback()
{
    if (m_done)
        return;
    m_done = true;
    if (isNested())
        m_connection.RollbackToSavepoint(m_savepoint);
    else
        m_connection.RollbackDbTransaction();
}

} // namespace quendix
