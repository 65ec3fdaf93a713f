/*
 * Checks that a dataset written to bytes or to a file loads back with the same field definitions,
 * values, nulls and pending changes, and that damaged bytes lead to an Exception or a usable
 * result, not a crash. Two formats are involved: the data packet from SaveToBytes, which carries
 * rows together with their change log, and the delta from Delta, which DeltaPacket reads. Several
 * tests share PacketWithChanges, whose three changes come in a fixed order that the delta
 * assertions rely on. MergeChangeLog draws the line between original rows and changes made after
 * it.
 */
#include "foundation/ClientDataSet.h"
#include "foundation/DeltaPacket.h"
#include "foundation/Exception.h"
#include "foundation/tests/DataSetFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quendix;
using namespace quendix::testing;

namespace {

// A sample value for a field of the given type.
Variant SampleFor(FieldType type)
{
    // The choice goes by storage kind, so field types that share a kind share a sample. Many
    // samples sit where a narrower or rounded path would visibly alter them.
    switch (StorageKindOf(type)) {
    case StorageKind::Int32:
        // 4000000000 is above the signed 32-bit maximum of 2147483647, so it survives only if the
        // stored bits are read back as unsigned.
        if (type == FieldType::ftLongWord)
            return Variant::fromLongWord(4000000000u);
        // Byte and word fields take no negative numbers and get 200; the others get -100, which
        // would expose a lost sign.
        return Variant(type == FieldType::ftByte || type == FieldType::ftWord ? 200 : -100);
    case StorageKind::Int64:
        // This is 2^53 + 1, the first positive integer a double cannot hold. A detour through
        // floating point would end in 992 instead of 993.
        return Variant(int64_t(9007199254740993));
    case StorageKind::Boolean:
        return Variant(true);
    case StorageKind::Float:
        return Variant(-1234.5678901234);
    case StorageKind::Decimal:
        // Scaled by 10,000 this is -9223372036854775, an odd number beyond 2^53, so passing it
        // through a double would change the last digit.
        return Variant(*Decimal::fromString(QStringLiteral("-922337203685.4775")));
    case StorageKind::DateTime:
        return Variant::fromDate(45000.75);
    case StorageKind::Text:
        // The last character lies outside the basic plane: two UTF-16 units, four bytes in UTF-8.
        return Variant(QStringLiteral("中文 text \u00e9 𠀀"));
    case StorageKind::Bytes:
        // The length of 10 must be given, because the first byte is zero and would otherwise end
        // the text at length 0.
        return Variant::fromBytes(QByteArray("\x00\x01\xff binary", 10));
    case StorageKind::Variant:
        return VarArrayOf({Variant(1), Variant(QStringLiteral("二"))});
    case StorageKind::None:
        break;
    }
    return {};
}

TEST(DataPacket, EveryFieldTypeRoundTripsWithValuesAndNulls)
{
    ClientDataSet ds;
    for (int t = 0; t < FieldTypeCount; ++t) {
        const auto type = static_cast<FieldType>(t);
        // The moduli 2, 3 and 5 vary the attributes from type to type, so a mix-up between
        // neighbouring fields shows in the comparison of definitions.
        FieldDef def{.name = FieldTypeName(type), .type = type, .size = t, .precision = 18, .scale = 4,
                     .required = t % 2 == 0, .readOnly = t % 3 == 0, .visible = t % 5 != 0,
                     .displayLabel = QStringLiteral("标签%1").arg(t), .displayFormat = QStringLiteral("0.00")};
        // A type without storage must be refused. It adds no field, so field indexes can fall
        // behind the enum values; the later loops therefore ask each field for its DataType.
        if (StorageKindOf(type) == StorageKind::None) {
            EXPECT_THROW(ds.AddFieldDef(def), Exception) << t;
            continue;
        }
        def.required = false; // the null row below must post
        def.readOnly = false; // set after the values are in
        ds.AddFieldDef(def);
    }
    ds.CreateDataSet();
    ds.Append();
    for (int f = 0; f < ds.FieldCount(); ++f)
        ds.Fields(f).SetAsVariant(SampleFor(ds.Fields(f).DataType()));
    ds.Post();
    ds.Append(); // a row of nulls
    ds.Post();
    // Without this the two appended rows would stay pending inserts and the final ChangeCount
    // check would not see 0.
    ds.MergeChangeLog();
    // Indexes 0 to 3 give both flags, neither, required only and read-only only. The null row is
    // already posted, so required no longer gets in its way.
    for (int f = 0; f < ds.FieldCount(); ++f) {
        ds.Fields(f).SetReadOnly(f % 3 == 0);
        ds.Fields(f).SetRequired(f % 2 == 0);
    }

    ClientDataSet back;
    back.LoadFromStream(ds.SaveToBytes());
    ASSERT_EQ(back.FieldDefs(), ds.FieldDefs());
    ASSERT_EQ(back.RecordCount(), 2);
    back.First();
    for (int f = 0; f < back.FieldCount(); ++f) {
        const FieldType type = back.Fields(f).DataType();
        const Variant expected = SampleFor(type);
        // Array variants are compared as values; the rest by their text, which leaves the
        // variant's own type unchecked but shows lost digits.
        if (StorageKindOf(type) == StorageKind::Variant)
            EXPECT_EQ(back.Fields(f).AsVariant(), expected);
        else
            EXPECT_EQ(back.Fields(f).AsVariant().toString(), expected.toString()) << FieldTypeName(type).toStdString();
    }
    back.Next();
    for (int f = 0; f < back.FieldCount(); ++f)
        EXPECT_TRUE(back.Fields(f).IsNull()) << f;
    EXPECT_EQ(back.ChangeCount(), 0);
}

TEST(DataPacket, LargeBlobAndFilesRoundTrip)
{
    ClientDataSet ds;
    ds.AddFieldDef({.name = QStringLiteral("ID"), .type = FieldType::ftString});
    ds.AddFieldDef({.name = QStringLiteral("PIC"), .type = FieldType::ftBlob});
    ds.CreateDataSet();
    QByteArray blob(6 * 1024 * 1024, '\0');
    // Mixes the bytes so that shifted or swapped pieces would not match: i = 1 gives 7919 >> 3 =
    // 989, stored as 0xDD, and i = 2 gives 1979, stored as 0xBB.
    for (qsizetype i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<char>((i * 7919) >> 3);
    ds.Append();
    ds.FieldByName(u"ID").SetAsString(QStringLiteral("款式001"));
    ds.FieldByName(u"PIC").SetAsBytes(blob);
    ds.Post();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("lines.cds"));
    ds.SaveToFile(path);
    ClientDataSet back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.FieldByName(u"PIC").AsBytes(), blob);
    EXPECT_EQ(back.FieldByName(u"ID").AsString(), QStringLiteral("款式001"));
    // The append was never merged, so the file carries it as one pending insert.
    EXPECT_EQ(back.ChangeCount(), 1);
    EXPECT_THROW(back.LoadFromFile(dir.filePath(QStringLiteral("missing.cds"))), Exception);
    EXPECT_EQ(back.RecordCount(), 1); // a failed load keeps what was there
}

// A small dataset with every kind of pending change.
QByteArray PacketWithChanges(ClientDataSet &ds)
{
    DefineLines(ds);
    AddLine(ds, QStringLiteral("A1"), QStringLiteral("衬衫"), 1, "10.5");
    AddLine(ds, QStringLiteral("B2"), QStringLiteral("裤子"), 2, "20");
    AddLine(ds, QStringLiteral("C3"), QStringLiteral("外套"), 3, "30");
    // The three lines become originals here. Left unmerged, they would count as inserts, and the
    // edit and delete below would not appear as changes to existing rows.
    ds.MergeChangeLog();
    ds.First();
    ds.Edit();
    ds.FieldByName(u"ID").SetAsString(QStringLiteral("A1X"));
    ds.FieldByName(u"PRICE").Clear();
    ds.Post();
    // The edited row is still current after Post, so this moves to B2. The visible rows end up as
    // A1X, C3 and D4.
    ds.Next();
    ds.Delete();
    AddLine(ds, QStringLiteral("D4"), QStringLiteral("帽子"), 4, "4");
    return ds.SaveToBytes();
}

TEST(DataPacket, ChangeLogSurvivesTheRoundTrip)
{
    ClientDataSet ds;
    const QByteArray packet = PacketWithChanges(ds);
    ClientDataSet back;
    back.LoadFromStream(packet);
    EXPECT_EQ(back.ChangeCount(), 3);
    EXPECT_EQ(back.Delta(), ds.Delta());
    // Saving the loaded copy must give the same bytes, which also covers anything the other checks
    // do not ask about.
    EXPECT_EQ(back.SaveToBytes(), packet);

    const DeltaPacket delta = DeltaPacket::fromBytes(back.Delta());
    ASSERT_EQ(delta.rowCount(), 3);
    EXPECT_EQ(delta.kind(0), DeltaPacket::Kind::Modify);
    // Field 0 is ID, the first column DefineLines adds. The old value must still be A1, although
    // the row now says A1X.
    EXPECT_EQ(delta.oldValue(0, 0).toString(), QStringLiteral("A1"));
    EXPECT_TRUE(delta.isChanged(0, delta.fieldIndex(u"PRICE")));
    // A price cleared to null counts as a change whose new value is null, distinct from a field
    // that was left alone.
    EXPECT_TRUE(delta.newValue(0, delta.fieldIndex(u"PRICE")).isNull());
    EXPECT_EQ(delta.kind(1), DeltaPacket::Kind::Delete);
    EXPECT_EQ(delta.oldValue(1, 0).toString(), QStringLiteral("B2"));
    EXPECT_EQ(delta.kind(2), DeltaPacket::Kind::Insert);

    back.CancelUpdates(); // the originals came along
    // Cancelling undoes each kind of change: A1X returns to A1, B2 reappears and D4 goes away.
    EXPECT_EQ(Ids(back), (QStringList{QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("C3")}));
    back.First();
    EXPECT_EQ(back.FieldByName(u"PRICE").AsDecimal(), *Decimal::fromString(QStringLiteral("10.5")));
}

// Packets large enough that loading them makes their row storage in
// several blocks, with changed rows (two slots each) on both sides of the
// block edges.
TEST(DataPacket, LargePacketsWithChangesRoundTripWhole)
{
    for (const int rows : {0, 1023, 1024, 1025, 2600}) {
        ClientDataSet ds;
        DefineLines(ds);
        for (int i = 0; i < rows; ++i)
            AddLine(ds, QStringLiteral("S%1").arg(i), QStringLiteral("款%1").arg(i), i, "1.5");
        ds.MergeChangeLog();
        int changed = 0;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            // Picks record numbers 3, 10, 17 and so on. The loop depends on Post leaving the
            // cursor on the edited row, so that Next goes on from there.
            if (ds.RecNo() % 7 != 3)
                continue;
            ds.Edit();
            ds.FieldByName(u"NAME").SetAsString(QStringLiteral("改"));
            ds.Post();
            ++changed;
        }
        if (rows > 10) {
            // 5 leaves remainder 5 when divided by 7, so the deleted row is not one of the edited
            // ones and the delete adds exactly one to the count.
            ds.SetRecNo(5);
            ds.Delete();
            ++changed;
        }
        // With 0 rows this insert is the only change, which covers a packet that has no original
        // rows.
        AddLine(ds, QStringLiteral("NEW"), QStringLiteral("新"), 1, "2");
        ++changed;
        const QByteArray packet = ds.SaveToBytes();

        ClientDataSet back;
        back.LoadFromStream(packet);
        EXPECT_EQ(back.RecordCount(), ds.RecordCount()) << rows;
        EXPECT_EQ(back.ChangeCount(), changed) << rows;
        EXPECT_EQ(back.Delta(), ds.Delta()) << rows;
        EXPECT_EQ(back.SaveToBytes(), packet) << rows;
    }
}

TEST(DataPacket, EveryTruncationIsRefusedCleanly)
{
    ClientDataSet ds;
    const QByteArray packet = PacketWithChanges(ds);
    const QByteArray delta = ds.Delta();
    // Runs from the empty packet up to one byte short of the whole. A new target each time makes
    // Active show what this failed load alone left behind.
    for (qsizetype len = 0; len < packet.size(); ++len) {
        ClientDataSet target;
        EXPECT_THROW(target.LoadFromStream(packet.left(len)), Exception) << len;
        EXPECT_FALSE(target.Active());
    }
    for (qsizetype len = 0; len < delta.size(); ++len)
        EXPECT_THROW(DeltaPacket::fromBytes(delta.left(len)), Exception) << len;
}

TEST(DataPacket, FlippedBytesNeverCrash)
{
    ClientDataSet ds;
    const QByteArray packet = PacketWithChanges(ds);
    const QByteArray delta = ds.Delta();
    for (const QByteArray *original : {&packet, &delta}) {
        for (qsizetype i = 0; i < original->size(); ++i) {
            // The masks invert the whole byte, its top bit or its lowest bit, so a length or count
            // may become huge, change sign or be off by one.
            for (const char mask : {char(0xFF), char(0x80), char(0x01)}) {
                QByteArray bad = *original;
                bad[i] = static_cast<char>(bad[i] ^ mask);
                try {
                    // Compares addresses, not contents, to tell which of the two formats is being
                    // damaged.
                    if (original == &packet) {
                        ClientDataSet target;
                        target.LoadFromStream(bad);
                        // A flipped byte may land in plain text and still load, so no throw is
                        // demanded. An exception of another type is not caught here and fails the
                        // test.
                        target.Delta(); // whatever loaded must be usable
                        Ids(target);
                    } else {
                        const DeltaPacket d = DeltaPacket::fromBytes(bad);
                        for (int r = 0; r < d.rowCount(); ++r)
                            (void)d.isChanged(r, 0);
                    }
                } catch (const Exception &) {
                }
            }
        }
    }
}

TEST(DataPacket, CorruptPacketsSayWhatIsWrong)
{
    ClientDataSet ds;
    const QByteArray packet = PacketWithChanges(ds);
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *message;
    };
    QByteArray badVersion = packet;
    // Byte 4 feeds the version number, and the message must name the 9 put there.
    badVersion[4] = 9;
    QByteArray hugeFields = packet;
    // These four bytes feed the field count. It has to be refused by its size, before anything is
    // set up for that many fields.
    hugeFields[8] = hugeFields[9] = hugeFields[10] = hugeFields[11] = char(0xFF);
    QByteArray trailing = packet + "x";
    const Case cases[] = {
        {"empty", QByteArray(), "数据包格式错误"},
        {"not a packet", QByteArray("hello world, not a packet"), "不是数据包"},
        {"version", badVersion, "版本 9"},
        {"field count", hugeFields, "字段的数量"},
        {"truncated", packet.left(packet.size() - 1), "数据不完整"},
        {"trailing", trailing, "多余"},
        {"delta as data", ds.Delta(), "变更数据包"},
    };
    for (const Case &c : cases) {
        ClientDataSet target;
        try {
            target.LoadFromStream(c.bytes);
            // Loading without an exception is itself a failure, reported under the name of the
            // case.
            ADD_FAILURE() << c.name;
        } catch (const Exception &e) {
            // Only a fragment has to appear, so the wording around it may change without touching
            // the test.
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << c.name << ": " << e.message().toStdString();
        }
    }
    // The reverse of the last case: a data packet is refused where a delta is expected.
    EXPECT_THROW(DeltaPacket::fromBytes(packet), Exception);
}

} // namespace
