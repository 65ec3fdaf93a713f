#pragma once

#include "foundation/FieldDef.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace quendix {

class ByteReader;
class RecordStore;

// The current rows of one table packet of a backup file (see BackupFile),
// inflated and parsed a window at a time as they are asked for, so a
// restore can send the first rows on while the rest is still packed, and
// holds about a megabyte of the packet whatever its size. The packet is
// checked as LoadFromStream checks it; the end of the rows is checked only
// when the last has been read, so a caller that writes as it reads must be
// able to undo. Every failure is a quendix::Exception with the damaged-file
// text. Not for two threads at once.
class PacketRows final
{
public:
    // The packet of `size` compressed bytes at `offset` of `file` (open);
    // `what` names it in errors. Reads the packet's header.
    PacketRows(QFile &file, qint64 offset, qint64 size, QString what);
    ~PacketRows();
    PacketRows(const PacketRows &) = delete;
    PacketRows &operator=(const PacketRows &) = delete;

    const std::vector<FieldDef> &fields() const { return m_fields; }
    // The rows the packet holds, changed ones included, deleted ones not.
    uint32_t rowCount() const { return m_rowCount; }

    // Reads up to `max` further rows into slots 0.. of `store` (one store
    // for every call: the first shapes it after fields()). Returns how many;
    // 0 when every row has been read and the rest of the packet checked.
    int next(RecordStore &store, int max);
    // Reads and checks what is left of the packet, keeping nothing.
    void skipRest();

private:
    struct Zlib;

    template<typename F> auto parse(F &&step);
    bool inflateMore();
    void finish();
    [[noreturn]] void damaged(const QString &detail) const;

    QFile &m_file;
    qint64 m_packedLeft;
    const QString m_what;
    std::unique_ptr<Zlib> m_zlib;
    QByteArray m_packed;
    std::vector<char> m_window;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    qint64 m_inflated = 0;
    bool m_streamEnded = false;

    std::vector<FieldDef> m_fields;
    uint32_t m_logCount = 0;
    uint32_t m_rowCount = 0;
    uint32_t m_rowsRead = 0;
    int64_t m_lastOrder = std::numeric_limits<int64_t>::min();
    std::vector<uint32_t> m_logPositions; // of the changed rows read so far
    std::vector<size_t> m_skipped; // the measure of records read past
    bool m_finished = false;
    bool m_shaped = false;
};

} // namespace quendix
