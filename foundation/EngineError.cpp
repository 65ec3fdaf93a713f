/*
 * Raises errors that carry a numeric code, and keeps the last code and text in one store for the
 * whole process. RaiseServerError writes the pair to the store and then throws an exception
 * holding the same pair. Code and text are read from the store by separate calls, so a handler
 * that needs them to match takes them from the exception.
 */
#include "foundation/EngineError.h"

#include <QMutex>
#include <QMutexLocker>

namespace quendix {

namespace {

struct LastErrorStore {
    QMutex lock;
    int16_t code = 0;
    QString text;
};

// Built on first use; the language makes that first call safe between threads, and no start-up
// order has to be kept.
LastErrorStore &store()
{
    static LastErrorStore s;
    return s;
}

} // namespace

QOV_SERVEREngineError::QOV_SERVEREngineError(int16_t code, const QString &text)
    : Exception(text)
    , m_code(code)
{
}

void ClearLastError()
{
    QMutexLocker locker(&store().lock);
    store().code = 0;
    store().text.clear();
}

void SetLastError(int16_t code, const QString &text)
{
    QMutexLocker locker(&store().lock);
    store().code = code;
    store().text = text;
}

QString LastErrorText()
{
    QMutexLocker locker(&store().lock);
    return store().text;
}

int16_t LastErrorCode()
{
    QMutexLocker locker(&store().lock);
    return store().code;
}

void RaiseServerError(int16_t code, const QString &text)
{
    // Clearing and setting lock the mutex one after the other; it is not recursive, so neither
    // call may run under a lock already held here.
    ClearLastError();
    SetLastError(code, text);
    throw QOV_SERVEREngineError(code, text);
}

QString StandardErrorText(int16_t code)
{
    switch (code) {
    case ERR_CONNECT_SERVER:
        return QStringLiteral("连接服务器出错");
    case ERR_SERVER_NOT_STARTED:
        return QStringLiteral("程序服务器没有启动");
    case ERR_BAD_CONNECT_PASSWORD:
        return QStringLiteral("客户端的连接密码不正确");
    case ERR_NOT_LOGGED_ON:
        return QStringLiteral("客户端和服务器之间的连接还没有建立完整");
    case ERR_SECURITY_CHECK:
        return QStringLiteral("客户端在连接的时候没有通过服务器的安全验证");
    case ERR_FORMULA:
        return QStringLiteral("服务器执行公式出错");
    case ERR_SQL:
        return QStringLiteral("服务器执行SQL出错");
    case ERR_UNKNOWN_COMMAND:
        return QStringLiteral("程序服务器严重错误，可能是客户端向服务器提交了没有定义的命令");
    // File, transport and bad-packet codes, among others, end up here and get an empty text.
    default:
        return QString();
    }
}

QString BadPacketText(WireSide side)
{
    return side == WireSide::Client ? QStringLiteral("解压缓存错误，数据包的大小错误")
                                    : QStringLiteral("解压缓存错误，数据包的大小不正确");
}

void RaiseBadPacket(WireSide side)
{
    RaiseServerError(ERR_BAD_PACKET, BadPacketText(side));
}

} // namespace quendix
