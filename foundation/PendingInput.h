#pragma once

namespace quendix {

class ClientDataSet;

// A pass over a dataset's rows that runs no event loop (a grouping, a
// rebuild): the input pending for the dataset is written once, when the
// pass starts, and not asked for again on every row it moves to or adds,
// for nothing can be typed meanwhile. Passes nest; one thread's passes.
class PendingInputWritten final
{
public:
    explicit PendingInputWritten(ClientDataSet &dataSet);
    ~PendingInputWritten();
    PendingInputWritten(const PendingInputWritten &) = delete;
    PendingInputWritten &operator=(const PendingInputWritten &) = delete;

private:
    ClientDataSet &m_dataSet;
};

} // namespace quendix
