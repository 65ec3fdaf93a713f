#pragma once

#include "server/db/DbConnection.h"

#include <QMutex>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quendix {

// The users' password hashes, kept out of reach of the sessions' database
// role: a table in a schema of the private cluster that the cluster's
// superuser owns and nobody else may use. Only the server's own connection
// (made by `connect`) reads and writes it; USERS.PASSWD stays empty.
// Thread-safe: one connection behind a lock.
class PasswordStore final
{
public:
    using ConnectionFactory = std::function<std::unique_ptr<DbConnection>()>;
    using Hashes = std::vector<std::pair<int32_t, QString>>;

    explicit PasswordStore(ConnectionFactory connect, QString schema = QStringLiteral("logon"));
    ~PasswordStore();
    PasswordStore(const PasswordStore &) = delete;
    PasswordStore &operator=(const PasswordStore &) = delete;

    // Creates the schema and its table when missing; true when the table is
    // new (the hashes still sit in USERS.PASSWD then).
    bool Prepare();
    // The stored hash of `user`; empty when he has no password.
    QString Hash(int32_t user);
    // An empty hash removes the user's password.
    void SetHash(int32_t user, const QString &hash);
    // Every hash at once (a new or restored user database).
    void ReplaceAll(const Hashes &hashes);
    // Whether no user has a password here.
    bool IsEmpty();

    // Every hash at once, written in a transaction of the store's own that
    // stays open until commit(), so that the caller commits the user
    // database's side in between: a failure before either commit changes
    // neither. Rolled back when destroyed uncommitted. Holds the store for
    // its life (on one thread).
    class Replacement
    {
    public:
        ~Replacement();
        Replacement(const Replacement &) = delete;
        Replacement &operator=(const Replacement &) = delete;
        // A failure of the commit is tried once more on a new connection.
        void commit();

    private:
        friend class PasswordStore;
        Replacement(PasswordStore &store, Hashes hashes);
        void write();
        void rollback() noexcept;

        PasswordStore &m_store;
        const Hashes m_hashes;
        QMutexLocker<QMutex> m_locker;
        bool m_done = false;
    };
    std::unique_ptr<Replacement> BeginReplaceAll(Hashes hashes);

    // The non-empty USERS.PASSWD values of `user`, which are blanked there
    // (in `user`'s open transaction, when there is one).
    static Hashes TakeFromUsersTable(DbConnection &user);

private:
    DbConnection &connection();
    QString table() const;

    const ConnectionFactory m_connect;
    const QString m_schema;
    QMutex m_lock;
    std::unique_ptr<DbConnection> m_db;
};

} // namespace quendix
