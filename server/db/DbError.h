#pragma once

#include "foundation/Exception.h"

#include <QString>

namespace quendix {

// A failure reported by the database, with its message and SQLSTATE code
// ("23505" for a duplicate key), so callers can tell a collision apart.
class DbError final : public Exception
{
public:
    DbError(const QString &message, const QString &sqlState);

    const QString &sqlState() const noexcept { return m_sqlState; }
    // What a user is told: for a refusal of the engine's own (a duplicate
    // key, a broken rule, a read-only transaction ...) what happened and
    // what to do, with the engine's text as the detail; any other message
    // (the catalogue routines raise theirs in the users' words) as it is.
    QString userMessage() const;

private:
    QString m_sqlState;
};

} // namespace quendix
