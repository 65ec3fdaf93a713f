#pragma once

#include "foundation/Compression.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace quendix {

// The binary COPY data of one table of a backup file (see BackupFile), with
// the columns and types it was written with, inflated a piece of about a
// megabyte at a time: from one zlib stream, or a block at a time from
// CopyBlocks' blocks. The data's end is checked when it is reached; the
// values themselves are the engine's to check. Failures are
// quendix::Exceptions with the damaged-file text. Not for two threads at once.
class CopyRows final
{
public:
    CopyRows(QFile &file, qint64 offset, qint64 size, QString what, QStringList names, QStringList types, int64_t rows,
             bool blocks = false);
    ~CopyRows();
    CopyRows(const CopyRows &) = delete;
    CopyRows &operator=(const CopyRows &) = delete;

    // Upper case, in the order of the data's fields.
    const QStringList &names() const { return m_names; }
    // As the engine names them (format_type).
    const QStringList &types() const { return m_types; }
    int64_t rowCount() const { return m_rows; }

    // The next piece into `out`; false once the stream has ended.
    bool next(QByteArray &out);
    // Inflates and checks what is left.
    void skipRest();

private:
    struct Zlib;

    [[noreturn]] void damaged(const QString &detail) const;
    bool nextBlock(QByteArray &out);
    QByteArray readPacked(qint64 size);

    QFile &m_file;
    qint64 m_packedLeft;
    const QString m_what;
    const QStringList m_names;
    const QStringList m_types;
    const int64_t m_rows;
    std::unique_ptr<Zlib> m_zlib;
    QByteArray m_packed;
    bool m_ended = false;
    const bool m_blocks;
    bool m_started = false;
    int64_t m_blockRows = 0; // rows of the blocks read so far
    Inflater m_inflater;
    QByteArray m_block;
};

} // namespace quendix
