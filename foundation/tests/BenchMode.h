#pragma once

#include <QtGlobal>

namespace quendix::test {

// The benchmarks' short run, as the test suite runs them (QUENDIX_BENCH_QUICK
// set): a few iterations on little data and no time limits, so that a
// benchmark that stopped working fails a test run. Its figures mean nothing.
inline bool BenchQuick()
{
    return qEnvironmentVariableIsSet("QUENDIX_BENCH_QUICK");
}

// `full` in a timing run, `quick` in the short one.
inline int BenchSize(int full, int quick)
{
    return BenchQuick() ? quick : full;
}

} // namespace quendix::test
