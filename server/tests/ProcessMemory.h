#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <thread>

namespace quendix::test {

// What this process holds, as the kernel counts it (/proc/self/status).
qsizetype ResidentBytes();
// The most it held since the last ResetPeakResident (or since it started
// where the kernel cannot reset the mark).
qsizetype PeakResidentBytes();
void ResetPeakResident();
int ThreadCount();

// The heap memory in use: what a buffer the server keeps shows in, whatever
// the allocator keeps cached (AddressSanitizer's quarantine holds freed
// memory in the resident figure).
qsizetype HeapInUseBytes();
// The most heap in use (HeapInUseBytes) above what was in use at its
// start, looked at every half millisecond from a thread of its own while it
// lives: what a server's buffers of one request took at once.
class HeapPeak
{
public:
    HeapPeak();
    ~HeapPeak();
    HeapPeak(const HeapPeak &) = delete;
    HeapPeak &operator=(const HeapPeak &) = delete;
    qsizetype grown() const { return m_peak.load() - m_start; }

private:
    const qsizetype m_start;
    std::atomic<qsizetype> m_peak;
    std::atomic<bool> m_stop{false};
    std::thread m_sampler;
};

// Gives the allocator's free memory back to the system (glibc), so that the
// resident figure shows what is held.
void TrimHeap();
// Whether the allocator holds freed memory for a while whatever the program
// does (AddressSanitizer's quarantine): then the resident figure does not
// tell what the program keeps.
bool HeapHoldsFreedMemory();

// A zlib stream of `prefix`, `fill` repeated to `bytes` bytes in all, then
// `suffix`, made a piece at a time: a request that unpacks to far more than
// the test ever holds.
QByteArray DeflatedRun(const QByteArray &prefix, char fill, qsizetype bytes, const QByteArray &suffix);

} // namespace quendix::test
