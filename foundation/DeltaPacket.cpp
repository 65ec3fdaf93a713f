/*
 * Decodes a delta packet into rows whose values sit in one shared record store, and answers
 * questions about single fields of those rows. fromBytes takes the field definitions from the
 * header, shapes the store by them, then reads the rows one after another. The accessors pass
 * through row(), which checks both indexes, and then turn the row's slot number into a value. A
 * slot of -1 means the row has no record on that side.
 */
#include "foundation/DeltaPacket.h"

#include "foundation/DataPacket.h"
#include "foundation/Exception.h"

namespace quendix {

DeltaPacket DeltaPacket::fromBytes(const QByteArray &bytes)
{
    DeltaPacket p;
    ByteReader in(bytes);
    DataPacket::guardedParse([&] {
        p.m_defs = DataPacket::readHeader(in, DataPacket::Kind::Delta);
        p.m_store.reset(p.m_defs);
        // One bit per field, rounded up to whole bytes: 8 fields take 1 byte, 9 take (9 + 7) / 8 =
        // 2.
        const qsizetype bitmap = (static_cast<qsizetype>(p.m_defs.size()) + 7) / 8;
        const uint32_t count = DataPacket::readCount(in, 1 + bitmap, "变更记录");
        p.m_rows.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            Row r;
            const auto kind = in.readValue<uint8_t>();
            // Checked before the cast, so a stored Kind is one of the three that isChanged()
            // switches over.
            if (kind < 1 || kind > 3)
                DataPacket::corrupt(QStringLiteral("变更类型 %1 无法识别").arg(kind));
            r.kind = static_cast<Kind>(kind);
            if (r.kind != Kind::Insert) {
                r.oldSlot = p.m_store.allocate();
                DataPacket::readRecord(in, bytes.constData(), p.m_store, r.oldSlot);
            }
            // The marks lie between the old and the new record; reading them elsewhere would shift
            // everything after them.
            if (r.kind == Kind::Modify) {
                r.marks.resize(static_cast<size_t>(bitmap));
                in.read(r.marks.data(), bitmap);
            }
            if (r.kind != Kind::Delete) {
                r.newSlot = p.m_store.allocate();
                DataPacket::readRecord(in, bytes.constData(), p.m_store, r.newSlot);
            }
            p.m_rows.push_back(std::move(r));
        }
        if (!in.atEnd())
            DataPacket::corrupt(QStringLiteral("数据包末尾有多余的数据"));
        return 0;
    });
    return p;
}

int DeltaPacket::fieldIndex(QStringView name) const
{
    for (int i = 0; i < fieldCount(); ++i) {
        if (name.compare(m_defs[i].name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

const DeltaPacket::Row &DeltaPacket::row(int r, int field) const
{
    if (r < 0 || r >= rowCount() || field < 0 || field >= fieldCount())
        throw Exception(QStringLiteral("变更记录 %1 的字段 %2 不存在").arg(r).arg(field));
    return m_rows[static_cast<size_t>(r)];
}

Variant DeltaPacket::oldValue(int r, int field) const
{
    const Row &x = row(r, field);
    return x.oldSlot < 0 ? Variant() : m_store.value(x.oldSlot, field);
}

Variant DeltaPacket::newValue(int r, int field) const
{
    const Row &x = row(r, field);
    return x.newSlot < 0 ? Variant() : m_store.value(x.newSlot, field);
}

bool DeltaPacket::isChanged(int r, int field) const
{
    const Row &x = row(r, field);
    switch (x.kind) {
    case Kind::Insert:
        return true;
    case Kind::Delete:
        return false;
    case Kind::Modify:
        // Bit 0 of byte 0 is field 0; field 10 is in byte 1 under the mask 1 << 2 = 4.
        return (x.marks[static_cast<size_t>(field / 8)] & (1 << (field % 8))) != 0;
    }
    return false;
}

} // namespace quendix
