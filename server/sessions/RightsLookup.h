#pragma once

#include "server/db/DbConnection.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quendix {

// The server's own look-ups of users and rights, for every session, on one
// connection of its own that no client statement ever reaches: nothing a
// client leaves on his connection (a temporary table named like a rights
// table, a search path, a transaction) can change their answers. The tables
// are named with the schema the connection found them in. The connection is
// the owner's: it also writes which user each session is. Thread-safe.
class RightsLookup final
{
public:
    using Connect = std::function<std::unique_ptr<DbConnection>()>;
    explicit RightsLookup(Connect connect);
    ~RightsLookup();

    struct User {
        QString fired; // ISFIRED, trimmed
    };
    // The user's row; nullopt for an unknown user.
    std::optional<User> FindUser(int32_t user);
    // The user's company (USERS.CORPNO): the one he logs on with.
    int32_t CompanyOf(int32_t user);
    // Whether a user other than 1 belongs to a company other than `company`.
    bool OtherCompaniesHaveUsers(int32_t company);
    // Whether `user` holds right item `item` of module `module` as the client
    // reads it: the rights of the user named by RIGHTNO when that user
    // exists, else his own. User 1's exemption is the caller's.
    bool HoldsRight(int32_t user, int module, int item);

    // Which user each session connection of the engine (by its process) works
    // for, so that the database's own guards know it (SessionPrivileges):
    // `gone` processes are forgotten, `pids` now serve `user` (0: nobody yet).
    // Nothing in a database without the table.
    void RegisterSessions(const std::vector<int> &gone, const std::vector<int> &pids, int32_t user);
    // Whether the engine process `pid` holds a transaction's locks (it has
    // written or locked rows since its transaction began).
    bool HoldsTransactionLocks(int pid);
    // The engine processes that keep process `pid` from a lock it waits for:
    // those holding it and those ahead of it in the lock's queue.
    std::vector<int> BlockersOf(int pid);

private:
    // `sql` names the tables as %1.USERS, %1.RIGHTSITM (or none of them).
    DbResult query(const QString &sql, const std::vector<Variant> &params);

    bool hasSessionTable();
    // The connection of the lock look-ups, opened or opened again; under
    // m_locksLock.
    DbConnection &locksDb();

    Connect m_connect;
    std::mutex m_lock;
    std::unique_ptr<DbConnection> m_db;
    QString m_schema;
    std::mutex m_locksLock;
    std::unique_ptr<DbConnection> m_locksDb;
};

} // namespace quendix
