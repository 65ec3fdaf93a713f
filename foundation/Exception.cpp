/*
 * Converts each message to UTF-8 once, at construction, so what() needs no conversion.
 */
#include "foundation/Exception.h"

namespace quendix {

Exception::Exception(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

StreamReadError::StreamReadError()
    : Exception(QStringLiteral("Stream read error"))
{
}

} // namespace quendix
