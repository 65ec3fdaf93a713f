#include "server/db/DbError.h"

namespace quendix {

DbError::DbError(const QString &message, const QString &sqlState)
    : Exception(message)
    , m_sqlState(sqlState)
{
}

} // namespace quendix
