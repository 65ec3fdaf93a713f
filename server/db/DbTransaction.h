#pragma once

#include <QString>

#include <functional>

namespace quendix {

class DbConnection;

// One unit of work on a connection: a transaction when none is open, else a
// savepoint inside the open one, so that work of ours never commits or ends
// a transaction that someone else (a client) opened. Without commit() the
// destructor rolls the work back.
class DbTransaction final
{
public:
    explicit DbTransaction(DbConnection &connection);
    // A transaction begun together with `setup` (see
    // DbConnection::StartDbTransaction); never nested.
    DbTransaction(DbConnection &connection, const QString &setup);
    // A transaction that `begin` opens on the connection, where none is
    // open; never nested.
    DbTransaction(DbConnection &connection, const std::function<void()> &begin);
    ~DbTransaction();
    DbTransaction(const DbTransaction &) = delete;
    DbTransaction &operator=(const DbTransaction &) = delete;

    void commit();
    void rollback();
    bool isNested() const { return !m_savepoint.isEmpty(); }

private:
    DbConnection &m_connection;
    QString m_savepoint;
    bool m_done = false;
};

} // namespace quendix
