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

private:
    QString m_sqlState;
};

} // namespace quendix
