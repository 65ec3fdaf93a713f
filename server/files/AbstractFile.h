#pragma once

#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

namespace quendix {

// One file of the file layer, on disk or in memory, with any number of
// handles that each keep their own position. FileList creates and frees
// these objects; FileHandler is how code uses them.
//
// Locking: every operation holds the object's own (recursive) mutex. When
// both are needed, FileList's mutex is taken first, so never call into
// FileList while holding an object's mutex.
class AbstractFile
{
public:
    virtual ~AbstractFile();
    AbstractFile(const AbstractFile &) = delete;
    AbstractFile &operator=(const AbstractFile &) = delete;

    virtual bool isMemory() const = 0;

    QString name() const;
    int64_t size() const;
    int openHandleCount() const;
    bool isExclusive() const;
    bool isReadOnly() const;
    bool isTemporary() const;
    void setExclusive(bool exclusive);
    void setReadOnly(bool readOnly);
    void setTemporary(bool temporary);

    // Index of the handle in the handle list; -1 when it is not open.
    int FindHandle(int handle) const;
    // Empties the file and adds a handle at position 0: the handle number,
    // or a negative file error code.
    int Rewrite();
    // Adds a handle at position 0: the handle number, or a negative file error code.
    int Reset();
    // 0; -ERR_INVALID_HANDLE when the handle is not open; a negative file
    // error code when closing the storage failed (the handle is gone anyway).
    int CloseHandle(int handle);
    // 0 or a negative file error code; only without open handles.
    virtual int Rename(const QString &newName) = 0;
    virtual int Erase() = 0;

    // count, or what is left before the end; 0 for an unknown handle or a
    // position at or past the end; -1 when the system fails.
    int64_t Read(int handle, char *buffer, int64_t count);
    // Bytes written (-1 when the system fails); a count of 0 cuts the file at
    // the handle's position.
    int64_t Write(int handle, const char *buffer, int64_t count);
    bool Flush(int handle);
    // Origin 0 start, 1 current, 2 end (offset added to the size); the new
    // position, -1 for an unknown handle or a position before the start.
    int64_t Seek(int handle, int origin, int64_t offset);
    // False when the range overlaps a locked one.
    bool LockRange(int64_t start, int64_t length);
    // False when no range was locked with exactly that start and length.
    bool UnlockRange(int64_t start, int64_t length);

    std::recursive_mutex &mutex() const { return m_mutex; }

protected:
    explicit AbstractFile(QString name);

    void setNameLocked(const QString &name) { m_name = name; }

    // Primitives of the kind. openStorage runs when the first handle is
    // added (truncate for Rewrite) and answers 0 or a negative file error
    // code; it sets the size. closeStorage runs when the last handle goes.
    virtual int openStorage(bool truncate) = 0;
    virtual bool closeStorage() = 0;
    virtual int64_t readAt(int64_t position, char *buffer, int64_t count) = 0;
    virtual int64_t writeAt(int64_t position, const char *buffer, int64_t count) = 0;
    virtual bool truncateAt(int64_t position) = 0;
    virtual bool flushStorage() = 0;
    virtual bool lockStorage(int64_t, int64_t) { return true; }
    virtual bool unlockStorage(int64_t, int64_t) { return true; }

    int64_t m_size = 0;

private:
    struct Handle {
        int number;
        int64_t position;
    };
    struct Range {
        int64_t start;
        int64_t length;
    };

    int addHandle();

    mutable std::recursive_mutex m_mutex;
    QString m_name;
    std::vector<Handle> m_handles;
    std::vector<Range> m_ranges;
    int m_lastHandle = 0;
    bool m_exclusive = false;
    bool m_readOnly = false;
    bool m_temporary = false;
};

} // namespace quendix
