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
// Reading checks the header first, then each packet as it inflates and
// parses it (ForEachTable), or all of them (Validate). Every failure is a
// quendix::Exception; nothing is read or allocated past what the file holds.
class BackupFile final
{
public:
    // The most one table's packet may inflate to.
    static constexpr qint64 kMaxTableBytes = qint64(4) << 30;

    // Writing: the header, then one packet per table.
    static QByteArray EncodeHeader(const QString &password, int32_t version, const QStringList &tables);
    static QByteArray EncodeTablePacket(const ClientDataSet &rows);

    explicit BackupFile(QString path);

    const QString &path() const { return m_path; }

    // Opens the file and reads the header; throws the damaged-file text when
    // it is incomplete.
    void OpenHeader();
    const QString &password() const { return m_password; }
    int32_t version() const { return m_version; }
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
    void ForEachTableStreamed(const std::function<void(int table, PacketRows &rows)> &each);
    // Fields and row count of a table's packet (after Validate).
    const std::vector<FieldDef> &fields(int table) const { return m_packets.at(table).fields; }
    int rowCount(int table) const { return m_packets.at(table).rows; }

    // The rows of the table at `table` (list position); the dataset is open.
    void ReadTable(int table, ClientDataSet &out);

    // "对不起，备份文件已损坏：" + detail.
    static QString DamagedText(const QString &detail);

private:
    struct Packet {
        qint64 offset = 0; // of the zlib stream
        qint64 size = 0;
        std::vector<FieldDef> fields;
        int rows = 0;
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
    QStringList m_tables;
    qint64 m_firstPacket = 0;
    std::vector<Packet> m_packets;
    bool m_validated = false;
};

} // namespace quendix
