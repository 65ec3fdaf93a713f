// libFuzzer target: any bytes as a request, then every reader over it.
#include "foundation/Exception.h"
#include "foundation/WireMessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace quendix;
    WireLimits limits;
    limits.maxInflatedBytes = 1 << 20;
    limits.maxMessageBytes = 1 << 20;
    MessageReader r(WireSide::Server, limits);
    try {
        r.loadRequest(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const Exception &) {
        return 0;
    }
    // Walk the items with a reader chosen by the low bits of each length.
    for (int i = 0; i < 64 && !r.atEnd(); ++i) {
        try {
            switch (i % 7) {
            case 0: r.readShortText(); break;
            case 1: r.readLongText(); break;
            case 2: r.readBlock(); break;
            case 3: r.readVariantList(); break;
            case 4: r.readInt32(); break;
            case 5: r.readInt64(); break;
            default: r.readItem(); break;
            }
        } catch (const Exception &) {
            return 0;
        }
    }
    return 0;
}
