#include "server/InstanceLock.h"

#include <QDir>
#include <QLockFile>

namespace quendix {

InstanceLock::InstanceLock(const QString &baseFolder, const QString &programName)
    : m_folder(baseFolder)
    , m_fileName(baseFolder + u'/' + programName + QStringLiteral(".lock"))
    , m_file(std::make_unique<QLockFile>(m_fileName))
{
    // A server runs for months: only a lock whose process has ended is stale,
    // never one that is merely old.
    m_file->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

InstanceLock::Result InstanceLock::tryLock()
{
    m_error.clear();
    if (m_file->isLocked())
        return Result::Locked;
    if (!QDir().mkpath(m_folder)) {
        m_error = QStringLiteral("不能建立文件夹“%1”").arg(m_folder);
        return Result::Failed;
    }
    if (m_file->tryLock(0))
        return Result::Locked;
    switch (m_file->error()) {
    case QLockFile::LockFailedError:
        return Result::HeldByOther;
    case QLockFile::PermissionError:
        m_error = QStringLiteral("没有权限建立锁文件“%1”").arg(m_fileName);
        break;
    default:
        m_error = QStringLiteral("不能建立锁文件“%1”").arg(m_fileName);
        break;
    }
    return Result::Failed;
}

} // namespace quendix
