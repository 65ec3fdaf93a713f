#pragma once

#include "server/files/AbstractFile.h"

#include <vector>

namespace quendix {

// A file of the file layer held in memory. The buffer grows in steps of
// 4096 bytes; the content outlives its handles until the file is erased.
class MemoryFile final : public AbstractFile
{
public:
    explicit MemoryFile(QString name);

    bool isMemory() const override { return true; }
    int Rename(const QString &newName) override;
    int Erase() override;

protected:
    int openStorage(bool truncate) override;
    bool closeStorage() override { return true; }
    int64_t readAt(int64_t position, char *buffer, int64_t count) override;
    int64_t writeAt(int64_t position, const char *buffer, int64_t count) override;
    bool truncateAt(int64_t position) override;
    bool flushStorage() override { return true; }

private:
    bool resize(int64_t size);

    std::vector<char> m_buffer;
};

} // namespace quendix
