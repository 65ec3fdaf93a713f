// Loads and saves a 100,000 x 20 data packet and prints rows per second and
// the memory the loaded rows take against the size of their raw values.
#include "foundation/ClientDataSet.h"
#include "foundation/tests/BenchMode.h"

#include <QElapsedTimer>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace quendix;

namespace {

size_t heapInUse()
{
    // The two figures are added because glibc serves large requests by separate mappings, which
    // count in hblkhd and not in uordblks. Using only one would miss either the small blocks or
    // the big ones.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

} // namespace

int main()
{
    const int Rows = quendix::test::BenchSize(100000, 2000);
    // The position in this array is also the field number, so types[f] tells the fill loop both
    // how to set field f and how wide its raw value is.
    const FieldType types[20] = {
        FieldType::ftString, FieldType::ftString, FieldType::ftWideString, FieldType::ftString, FieldType::ftString,
        FieldType::ftString, FieldType::ftMemo, FieldType::ftString, FieldType::ftInteger, FieldType::ftInteger,
        FieldType::ftSmallint, FieldType::ftLargeint, FieldType::ftCurrency, FieldType::ftCurrency, FieldType::ftBCD,
        FieldType::ftBCD, FieldType::ftFloat, FieldType::ftDateTime, FieldType::ftDate, FieldType::ftBoolean,
    };
    ClientDataSet source;
    for (int f = 0; f < 20; ++f)
        source.AddFieldDef({.name = QStringLiteral("F%1").arg(f), .type = types[f], .size = 40});
    source.CreateDataSet();

    // Raw values: texts as UTF-16, numbers at their natural width.
    size_t raw = 0;
    // The build time includes making the sample texts and adding up raw, and it runs until after
    // MergeChangeLog.
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < Rows; ++r) {
        source.Append();
        for (int f = 0; f < 20; ++f) {
            Field &field = source.Fields(f);
            switch (StorageKindOf(types[f])) {
            case StorageKind::Text: {
                // Columns 0, 3 and 6 get Chinese text, the other text columns plain ASCII. Row 5,
                // column 3 gives 款号-5-3: six UTF-16 units, so 12 raw bytes.
                const QString text = (f % 3 == 0 ? QStringLiteral("款号-%1-%2") : QStringLiteral("Item %1 / %2")).arg(r).arg(f);
                field.SetAsString(text);
                raw += static_cast<size_t>(text.size()) * 2;
                break;
            }
            case StorageKind::Int32:
                // The remainder stays below 30000, so it fits the 16-bit column, whose limit is
                // 32767.
                field.SetAsInteger((r * 31 + f) % 30000);
                raw += types[f] == FieldType::ftSmallint ? 2 : 4;
                break;
            case StorageKind::Boolean:
                field.SetAsBoolean(r % 2 == 0);
                raw += 1;
                break;
            case StorageKind::Int64:
            case StorageKind::Decimal:
                // The cast comes before the multiplication so the product is computed in 64 bits.
                // Row 1, column 12 gives 12357, which is 1.2357 at four places.
                field.SetAsDecimal(Decimal::fromScaled(int64_t(r) * 12345 + f));
                raw += 8;
                break;
            default:
                // Serves float and date columns alike. Row 7 gives 45001.0, and even row 99999
                // gives about 59285.6, still an ordinary date.
                field.SetAsFloat(45000.0 + r / 7.0);
                raw += 8;
                break;
            }
        }
        source.Post();
    }
    source.MergeChangeLog();
    std::printf("built %d rows by Append/Post in %lld ms\n", Rows, static_cast<long long>(timer.elapsed()));

    timer.restart();
    QByteArray packet;
    source.SaveToStream(packet);
    const qint64 saveMs = timer.elapsed();

    // Taken after the packet exists and before the target does, so the difference counts what
    // loading leaves allocated and not the packet's own bytes.
    const size_t before = heapInUse();
    ClientDataSet target;
    timer.restart();
    target.LoadFromStream(packet);
    const qint64 loadMs = timer.elapsed();
    const size_t used = heapInUse() - before;

    std::printf("packet: %.1f MB\n", packet.size() / 1048576.0);
    // A run under one millisecond counts as 1 to avoid dividing by zero. For example, 100,000 rows
    // in 250 ms print as 400,000 rows/s.
    std::printf("save: %lld ms, %.0f rows/s\n", static_cast<long long>(saveMs), Rows * 1000.0 / std::max<qint64>(saveMs, 1));
    std::printf("load: %lld ms, %.0f rows/s\n", static_cast<long long>(loadMs), Rows * 1000.0 / std::max<qint64>(loadMs, 1));
    // What first touching that much fresh memory costs here (page faults):
    // a floor under the load time that no packet layout removes.
    timer.restart();
    std::vector<char> touch(used);
    if (!touch.empty()) // the heap figure is 0 under a sanitizer's allocator
        std::memset(touch.data(), 1, touch.size());
    std::printf("touching %.1f MB of fresh memory alone: %lld ms\n", used / 1048576.0, static_cast<long long>(timer.elapsed()));
    std::printf("memory: %.1f MB for %.1f MB of raw values, ratio %.2f\n", used / 1048576.0, raw / 1048576.0,
                static_cast<double>(used) / static_cast<double>(raw));
    // The exit status reports only whether the row count came back right; speed and memory do not
    // affect it.
    return target.RecordCount() == Rows ? 0 : 1;
}
