#pragma once

#include "foundation/Exception.h"

#include <cstdint>

namespace quendix {

// Error codes that cross the wire.
enum ErrorCode : int16_t {
    ERR_FILE_READ = 9217,
    ERR_FILE_WRITE = 9218,
    ERR_FILE_NOT_FOUND = 11010,
    ERR_TRANSPORT = 11276,
    ERR_SERVER_EXCEPTION = 11279,
    ERR_CONNECT_SERVER = 11280,
    ERR_UNKNOWN_COMMAND = 11299,
    ERR_SERVER_NOT_STARTED = 11302,
    ERR_BAD_CONNECT_PASSWORD = 11303,
    ERR_NOT_LOGGED_ON = 11304,
    ERR_SECURITY_CHECK = 11305,
    ERR_FORMULA = 11306,
    ERR_SQL = 11307,
    // A user without a password logging on from another computer: a refusal
    // of its own, which the login does not count as a wrong password.
    ERR_PASSWORD_NOT_SET = 11308,
    ERR_BAD_PACKET = 15002,
};

// An error with a numeric code; server failures reach the client as these.
// The code and text travel inside the exception, so two threads raising at
// once never swap their texts.
class QOV_SERVEREngineError final : public Exception
{
public:
    QOV_SERVEREngineError(int16_t code, const QString &text);

    int16_t ErrorCode() const noexcept { return m_code; }
    const QString &ErrorText() const noexcept { return message(); }

private:
    int16_t m_code;
};

// The process-wide last-error store. Each call takes the store's lock for
// that step alone.
void ClearLastError();
void SetLastError(int16_t code, const QString &text);
QString LastErrorText();
int16_t LastErrorCode();

// Clears the store, stores code and text, then throws the error.
[[noreturn]] void RaiseServerError(int16_t code, const QString &text);

// The standard text of a code ("" for codes that have none).
QString StandardErrorText(int16_t code);

// The texts of the bad-packet error: each end words it its own way.
enum class WireSide { Client, Server };
QString BadPacketText(WireSide side);
[[noreturn]] void RaiseBadPacket(WireSide side);

} // namespace quendix
