#pragma once

#include "foundation/FieldDef.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace quendix {

class ClientDataSet;
class CopyRows;
class PacketRows;

// A backup file, little-endian throughout:
//   int32 P, P bytes: the administrator's PASSWD as stored (UTF-8)
//   int32: the program version that wrote the file
//   int32 L, L bytes: the table names, each followed by CR LF (UTF-8)
//   per table, in list order: int64 C, C bytes: a zlib stream of the
//   table's data packet (ClientDataSet::SaveToBytes), at any level, in
//   blocks or not (BlockDeflater)
// and nothing after the last packet.
//
// The copy format starts with int32 kCopyFormat (negative, where the first
// format has P), then the same header; each table is int32 kind, then for
// kPacketTable a packet as above, for kCopyTable int32 D, D bytes: per
// column "NAME" TAB "type" CR LF (UTF-8, the engine's type names), int64
// rows, int64 C, C bytes: a zlib stream of the table's binary COPY data;
// kCopyBlocksTable is laid out as kCopyTable, its C bytes the COPY data's
// rows in CopyBlocks' blocks. A backup writes kCopyBlocksTable; the other
// two kinds are read from the files of earlier backups.
//
// Reading checks the header first, then each packet as it inflates and
// parses it (ForEachTable), or all of them (Validate). Every failure is a
// quendix::Exception; nothing is read or allocated past what the file holds.
class BackupFile final
{
public:
    // The most one table's packet may inflate to.
    static constexpr qint64 kMaxTableBytes = qint64(4) << 30;

    static constexpr int32_t kCopyFormat = -2;
    static constexpr int32_t kPacketTable = 0;
    static constexpr int32_t kCopyTable = 1;
    static constexpr int32_t kCopyBlocksTable = 2;

    // Writing: the header, then one packet per table (in the copy format,
    // each after its kind).
    static QByteArray EncodeHeader(const QString &password, int32_t version, const QStringList &tables,
                                   bool copyFormat = false);
    static QByteArray EncodeTablePacket(const ClientDataSet &rows);
    // A kCopyBlocksTable's start: kind, columns, then 16 zero bytes for the
    // rows and C, which the writer puts there once it knows them.
    static QByteArray EncodeCopyColumns(const QStringList &names, const QStringList &types);

    explicit BackupFile(QString path);

    const QString &path() const { return m_path; }

    // Opens the file and reads the header; throws the damaged-file text when
    // it is incomplete.
    void OpenHeader();
    const QString &password() const { return m_password; }
    int32_t version() const { return m_version; }
    bool copyFormat() const { return m_copyFormat; }
    const QStringList &tables() const { return m_tables; }

    // Inflates and parses every packet once, and checks that the file ends
    // with the last one. `progress` hears each table's name first.
    void Validate(const std::function<void(const QString &table)> &progress = {});
    // Reads every packet in file order, inflated and parsed, and hands each
    // to `each` with its list position; then checks that the file ends with
    // the last one. A damaged packet throws when it is reached, so a caller
    // that writes as it reads must be able to undo (a transaction).
    void ForEachTable(const std::function<void(int table, ClientDataSet &rows)> &each);
    // As ForEachTable, but each packet is inflated and parsed only as `each`
    // reads its rows; what `each` leaves is read and checked after it.
    // A table written as COPY data goes to `eachCopy` instead, or is read
    // through and checked when there is none.
    void ForEachTableStreamed(const std::function<void(int table, PacketRows &rows)> &each,
                              const std::function<void(int table, CopyRows &rows)> &eachCopy = {});
    // Fields and row count of a table's packet (after Validate); a COPY
    // table has no fields.
    const std::vector<FieldDef> &fields(int table) const { return m_packets.at(table).fields; }
    int64_t rowCount(int table) const { return m_packets.at(table).rows; }

    // The rows of the table at `table` (list position); the dataset is open.
    void ReadTable(int table, ClientDataSet &out);

    // "对不起，备份文件已损坏：" + detail.
    static QString DamagedText(const QString &detail);

private:
    struct Packet {
        qint64 offset = 0; // of the zlib stream
        qint64 size = 0;
        std::vector<FieldDef> fields;
        int64_t rows = 0;
        bool copy = false;
        bool blocks = false; // of CopyBlocks
        QStringList names; // of a COPY table
        QStringList types;
    };

    QByteArray readExactly(qint64 size, const QString &what);
    // A table packet's size and where its zlib stream starts; the file is
    // then at that start.
    Packet readPacketStart(const QString &what);
    int32_t readInt32(const QString &what);
    QByteArray inflatePacket(int table);
    [[noreturn]] void damaged(const QString &detail) const;

    const QString m_path;
    QFile m_file;
    QString m_password;
    int32_t m_version = 0;
    bool m_copyFormat = false;
    QStringList m_tables;
    qint64 m_firstPacket = 0;
    std::vector<Packet> m_packets;
    bool m_validated = false;
};

} // namespace quendix
