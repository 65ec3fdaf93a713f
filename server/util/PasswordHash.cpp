#include "server/util/PasswordHash.h"

#include "foundation/Exception.h"

#include <QSemaphore>

#include <sodium.h>

namespace quendix::PasswordHash {

namespace {

// Moderate cost: many clients log on at once after a server start, and each
// check holds this much memory while it runs.
constexpr unsigned long long kOps = 2;
constexpr size_t kMem = size_t(16) << 20;

void ensureInit()
{
    static const bool ok = sodium_init() >= 0;
    if (!ok)
        throw Exception(QStringLiteral("密码模块初始化失败"));
}

// At most this many checks run at once, so a burst of logons cannot take
// the server's memory.
QSemaphore &slots()
{
    static QSemaphore s(4);
    return s;
}

} // namespace

QString hash(const QString &password)
{
    if (password.isEmpty())
        return QString();
    ensureInit();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    QSemaphoreReleaser releaser;
    slots().acquire();
    releaser = QSemaphoreReleaser(slots());
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()), kOps, kMem) != 0)
        throw Exception(QStringLiteral("计算密码摘要失败：内存不足"));
    return QString::fromLatin1(out);
}

bool verify(const QString &stored, const QString &password)
{
    if (stored.isEmpty())
        return password.isEmpty();
    ensureInit();
    const QByteArray s = stored.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    QSemaphoreReleaser releaser;
    slots().acquire();
    releaser = QSemaphoreReleaser(slots());
    return crypto_pwhash_str_verify(s.constData(), utf8.constData(), static_cast<unsigned long long>(utf8.size())) == 0;
}

} // namespace quendix::PasswordHash
