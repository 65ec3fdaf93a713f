/*
 * Measures the memory and threads of the test process itself, and builds compressed data that
 * inflates to a chosen size. Resident sizes and the thread count come from /proc/self/status, heap
 * use from the allocator. HeapPeak samples the heap use from a thread of its own for as long as it
 * lives. For a peak resident size of one step, call ResetPeakResident() before it and
 * PeakResidentBytes() after it.
 */
#include "server/tests/ProcessMemory.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <stdexcept>
#include <zlib.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__. The
// tests are nested because a preprocessor without __has_feature could not parse the inner line.
#define QUENDIX_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUENDIX_TEST_ASAN 1
#endif

#ifdef QUENDIX_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace quendix::test {

namespace {

// A "Name:   value" line of /proc/self/status; kB figures in bytes.
qsizetype statusValue(const char *name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read /proc/self/status");
    // The colon makes the whole name match, not just the start of a longer one.
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.startsWith(key))
            continue;
        const QByteArray value = line.mid(key.size()).trimmed();
        const qsizetype number = value.split(' ').front().toLongLong();
        // "VmRSS:  5120 kB" gives 5120 * 1024 = 5242880, while "Threads:  4" has no unit and gives
        // 4.
        return value.endsWith("kB") ? number * 1024 : number;
    }
    throw std::runtime_error(std::string("no ") + name + " in /proc/self/status");
}

} // namespace

qsizetype ResidentBytes()
{
    return statusValue("VmRSS");
}

qsizetype PeakResidentBytes()
{
    return statusValue("VmHWM");
}

void ResetPeakResident()
{
    // Writing 5 here makes the kernel set VmHWM back to the present resident size.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (!f.open(QIODevice::WriteOnly) || f.write("5") != 1)
        throw std::runtime_error("cannot reset the peak resident size");
}

int ThreadCount()
{
    return int(statusValue("Threads"));
}

qsizetype HeapInUseBytes()
{
#ifdef QUENDIX_TEST_ASAN
    return qsizetype(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 m = mallinfo2();
    // glibc serves large blocks by mmap and counts them in hblkhd, not in uordblks, so the sum is
    // needed.
    return qsizetype(m.uordblks + m.hblkhd);
#endif
}

// The peak begins at the start value, so it is never below it. The thread reads m_stop and m_peak
// at once, so both must be constructed before m_sampler. A rise and fall between two samples,
// about 500 microseconds apart, can go unseen.
HeapPeak::HeapPeak()
    : m_start(HeapInUseBytes())
    , m_peak(m_start)
    , m_sampler([this] {
        while (!m_stop.load()) {
            const qsizetype now = HeapInUseBytes();
            if (now > m_peak.load())
                m_peak = now;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    })
{
}

HeapPeak::~HeapPeak()
{
    // Must come before join(), which would otherwise wait for ever.
    m_stop = true;
    m_sampler.join();
}

bool HeapHoldsFreedMemory()
{
#ifdef QUENDIX_TEST_ASAN
    // AddressSanitizer keeps freed blocks in quarantine for a while, so the resident size need not
    // fall after a free.
    return true;
#else
    return false;
#endif
}

void TrimHeap()
{
    // Gives free heap pages back to the system, so that they no longer count as resident.
    malloc_trim(0);
}

QByteArray DeflatedRun(const QByteArray &prefix, char fill, qsizetype bytes, const QByteArray &suffix)
{
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    QByteArray out;
    char buffer[65536];
    const auto feed = [&](const QByteArray &piece, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.constData()));
        z.avail_in = uInt(piece.size());
        // A full buffer means that more output may be waiting, so deflate() is called again until
        // it leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            if (deflate(&z, flush) == Z_STREAM_ERROR)
                throw std::runtime_error("deflate failed");
            out.append(buffer, qsizetype(sizeof buffer) - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(prefix, Z_NO_FLUSH);
    const QByteArray run(1 << 20, fill);
    // Feeds the middle in pieces of 1 MiB, so the whole run is never in memory. A middle of 2.5
    // MiB takes two full pieces and one of half a MiB. If prefix and suffix already reach the
    // wanted size, the loop adds nothing.
    for (qsizetype left = bytes - prefix.size() - suffix.size(); left > 0; left -= run.size())
        feed(left >= run.size() ? run : run.left(left), Z_NO_FLUSH);
    // Z_FINISH writes the end of the stream, so this call is needed even with an empty suffix.
    feed(suffix, Z_FINISH);
    deflateEnd(&z);
    return out;
}

} // namespace quendix::test
