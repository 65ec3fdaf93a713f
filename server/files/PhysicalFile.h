#pragma once

#include "server/files/AbstractFile.h"
#include "server/files/ServerFiles.h"

namespace quendix {

// A file of the file layer on disk: one descriptor shared by all handles,
// opened with the first handle and closed with the last.
class PhysicalFile final : public AbstractFile
{
public:
    explicit PhysicalFile(QString name);
    ~PhysicalFile() override;

    bool isMemory() const override { return false; }
    int Rename(const QString &newName) override;
    int Erase() override;

protected:
    int openStorage(bool truncate) override;
    bool closeStorage() override;
    int64_t readAt(int64_t position, char *buffer, int64_t count) override;
    int64_t writeAt(int64_t position, const char *buffer, int64_t count) override;
    bool truncateAt(int64_t position) override;
    bool flushStorage() override;
    bool lockStorage(int64_t start, int64_t length) override;
    bool unlockStorage(int64_t start, int64_t length) override;

private:
    FileHandle m_handle = INVALID_FILE_HANDLE;
};

} // namespace quendix
