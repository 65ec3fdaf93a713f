#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace quendix {

// One server per data folder: a lock file in the base folder, held for the
// life of the process. A lock left by a process that has ended is taken over.
class InstanceLock final
{
public:
    enum class Result { Locked, HeldByOther, Failed };

    InstanceLock(const QString &baseFolder, const QString &programName);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Creates the base folder when missing, then takes the lock at once or
    // not at all.
    Result tryLock();
    // Why the last tryLock answered Failed.
    QString errorText() const { return m_error; }
    QString fileName() const { return m_fileName; }

private:
    QString m_folder;
    QString m_fileName;
    QString m_error;
    std::unique_ptr<QLockFile> m_file;
};

} // namespace quendix
