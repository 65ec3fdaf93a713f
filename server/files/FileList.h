#pragma once

#include "server/files/AbstractFile.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quendix {

// Called during a copy with the caller's data and the percentage done.
using CopyProgress = std::function<void(void *data, int percent)>;

// The registry of the files the process has open (disk files) or keeps
// (memory files). Every operation holds the registry's mutex for its whole
// run. Answers: a handle number, 0 or true on success, a negative file error
// code on failure. Names are trimmed; memory-file names match without regard
// to case, disk-file names exactly, as the file system has them.
class FileList final
{
public:
    FileList();
    ~FileList();
    FileList(const FileList &) = delete;
    FileList &operator=(const FileList &) = delete;

    // The one registry of the process.
    static FileList &instance();

    // Creates or truncates the file, exclusively; fails with -ERR_FILE_IN_USE
    // when the file has open handles.
    int CreateFile(const QString &name, bool memory, bool temporary, AbstractFile *&file);
    // A further handle on a file that is open unless it or the request is
    // exclusive; a missing memory file answers -ERR_FILE_NOT_FOUND.
    int OpenFile(const QString &name, bool memory, bool temporary, bool exclusive, bool &readOnly, AbstractFile *&file);
    // Closes one handle; with the last one a disk file's object and a
    // temporary memory file go, a lasting memory file keeps its content.
    int CloseFile(AbstractFile *file, int handle);
    int Rename(const QString &name, bool memory, const QString &newName);
    int Delete(const QString &name, bool memory);
    // Copies the whole of file (read through handle) into a new target in
    // blocks of 65536 bytes, reporting progress whenever it grew by step.
    // With compress each block is written as a zlib stream (RFC 1950) of
    // its own, the streams one after the other.
    int CopyTo(AbstractFile *file, int handle, int step, const CopyProgress &progress, void *data, bool compress,
               const QString &target, bool targetMemory);
    // Copies the whole source, opened exclusively, into file at the handle's
    // position; compress as for CopyTo.
    int CopyFrom(AbstractFile *file, int handle, int step, const CopyProgress &progress, void *data, bool compress,
                 const QString &source, bool sourceMemory);
    bool Exists(const QString &name, bool memory);

private:
    AbstractFile *find(const QString &name, bool memory) const;
    bool isRegistered(const AbstractFile *file) const;
    void unregister(const AbstractFile *file);
    std::unique_ptr<AbstractFile> makeFile(const QString &name, bool memory) const;
    int copy(AbstractFile *from, int fromHandle, AbstractFile *to, int toHandle, int step, const CopyProgress &progress,
             void *data, bool compress);

    mutable std::recursive_mutex m_mutex;
    std::vector<std::unique_ptr<AbstractFile>> m_files;
};

} // namespace quendix
