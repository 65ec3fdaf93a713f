#pragma once

#include "server/files/FileList.h"

#include <QString>

#include <cstdint>

namespace quendix {

class AbstractFile;

// One handle on one file of the file layer. Every failure throws
// QOV_SERVEREngineError with the file error code and a text naming the file.
// A handler is not itself thread-safe: share one between threads only
// under a lock of the caller's (as the server log does).
class FileHandler final
{
public:
    explicit FileHandler(FileList &files = FileList::instance());
    ~FileHandler();
    FileHandler(const FileHandler &) = delete;
    FileHandler &operator=(const FileHandler &) = delete;

    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    bool isMemory() const { return m_memory; }
    void setMemory(bool memory) { m_memory = memory; }
    bool isExclusive() const { return m_exclusive; }
    void setExclusive(bool exclusive) { m_exclusive = exclusive; }
    bool isTemporary() const { return m_temporary; }
    void setTemporary(bool temporary) { m_temporary = temporary; }
    bool isOpen() const { return m_open; }
    bool isReadOnly() const { return m_readOnly; }

    // Opens an existing file; a missing one throws ERR_FILE_NOT_FOUND.
    void Open();
    void Close();
    // Creates or empties the file and opens it.
    void Rewrite();
    void Erase();
    void Rename(const QString &newName);
    // Copies the whole open file into target (of the same kind); with
    // compress each 65536-byte block goes in as a zlib stream of its own.
    // progress gets data and the percentage whenever it grew by step.
    void CopyTo(const QString &target, bool compress = false, int step = 100, const CopyProgress &progress = {},
                void *data = nullptr);
    // Copies the whole source (of the same kind) into the open file; the
    // arguments as for CopyTo.
    void CopyFrom(const QString &source, bool compress = false, int step = 100, const CopyProgress &progress = {},
                  void *data = nullptr);
    // The count read; fewer than count throws unless shortReadAllowed.
    int64_t Read(char *buffer, int64_t count, bool shortReadAllowed);
    void Write(const char *buffer, int64_t count);
    void Flush();
    // Origin 0 start, 1 current, 2 end; the new position.
    int64_t Seek(int origin, int64_t offset);
    bool Exists() const;
    // Hold the file object's own lock across several calls; no FileList
    // call (Open, Close, Rename, ...) may be made while holding it.
    void Lock();
    void Unlock();

private:
    FileList &m_files;
    AbstractFile *m_file = nullptr;
    QString m_name;
    int m_handle = 0;
    bool m_memory = false;
    bool m_open = false;
    bool m_exclusive = false;
    bool m_readOnly = false;
    bool m_temporary = false;
};

} // namespace quendix
