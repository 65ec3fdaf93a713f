#pragma once

#include "foundation/ByteReader.h"
#include "foundation/Exception.h"
#include "foundation/FieldDef.h"
#include "foundation/RecordStore.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace quendix {

// The binary layout shared by the data packet and the delta packet:
//   "QDPK", uint16 version, uint8 kind, uint8 0,
//   uint32 field count, per field: name, uint8 type, int32 size,
//     int16 precision, int16 scale, uint8 flags, display label, display format
//   then the body of the kind (see ClientDataSet and DeltaPacket).
// Texts are uint32 UTF-16 units + UTF-16; a record is a null bitmap and the
// non-null values in field order, each in its storage kind's width.
// Little-endian throughout.
namespace DataPacket {

constexpr uint16_t Version = 1;
enum class Kind : uint8_t { Data = 1, Delta = 2 };
// The order numbers of rows loaded in one go: 1, 2, 3 ... times this.
constexpr int64_t RowOrderStep = 1024;

void writeHeader(QByteArray &out, Kind kind, const std::vector<FieldDef> &defs);
void writeString(QByteArray &out, QStringView text);
void writeRecord(QByteArray &out, const RecordStore &store, int32_t slot);
// One non-null value of a record, as writeRecord writes it after the bitmap.
void writeValue(QByteArray &out, const RecordStore &store, int32_t slot, int field);

// Readers of untrusted bytes: every failure is a quendix::Exception that
// says what is wrong; nothing is read or allocated past the input.
std::vector<FieldDef> readHeader(ByteReader &in, Kind expected);
QString readString(ByteReader &in);
// base: the first byte of the buffer `in` reads. With poolBytes the record
// is only measured: the bytes its texts and byte values need are added per
// field, and the store is left alone (a first pass sizes the pools).
void readRecord(ByteReader &in, const char *base, RecordStore &store, int32_t slot, std::vector<size_t> *poolBytes = nullptr);
// A count whose items need at least minBytesEach bytes each.
uint32_t readCount(ByteReader &in, qsizetype minBytesEach, const char *what);
[[noreturn]] void corrupt(const QString &detail);

// Runs a parse, turning a read past the end into the packet's own error.
template<typename F>
auto guardedParse(F &&parse)
{
    try {
        return parse();
    } catch (const StreamReadError &) {
        corrupt(QStringLiteral("数据不完整"));
    }
}

} // namespace DataPacket
} // namespace quendix
