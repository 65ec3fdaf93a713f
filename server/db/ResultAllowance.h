#pragma once

#include <QString>

#include <atomic>
#include <limits>

namespace quendix {

// What all sessions' reads together may hold at one time, so that a few
// large reads at once cannot take the machine's memory. Shared by the
// sessions of one server.
class ResultBudget final
{
public:
    void setLimit(qsizetype bytes) { m_limit = bytes; }
    qsizetype limit() const { return m_limit.load(); }
    qsizetype used() const { return m_used.load(); }
    // False, taking nothing, when fewer than `bytes` are left.
    bool take(qsizetype bytes);
    void give(qsizetype bytes) { m_used -= bytes; }

private:
    std::atomic<qsizetype> m_limit{qsizetype(1024) << 20};
    std::atomic<qsizetype> m_used{0};
};

// The room of one read's answer: at most maxBytes, taken from the server's
// budget as it grows past its first MB (twice: the packed reply is a
// second copy) and given back by release(). A row is refused by its
// length as it came, before it is converted, when it is larger than what is
// left; an answer growing past maxBytes, or past what the budget has left,
// is refused. One session's, used by its thread only.
class ResultAllowance final
{
public:
    ResultAllowance() = default;
    ~ResultAllowance() { release(); }
    ResultAllowance(const ResultAllowance &) = delete;
    ResultAllowance &operator=(const ResultAllowance &) = delete;

    // A new read of at most `maxBytes`; what the last one took goes back.
    void restart(qsizetype maxBytes, ResultBudget *budget);
    void release();

    // Before a row of `bytes` (as the engine sent it) is converted.
    void checkRow(qsizetype bytes);
    // The answer holds `bytes` now.
    void grown(qsizetype bytes);

private:
    void reserve(qsizetype bytes);

    qsizetype m_maxBytes = std::numeric_limits<qsizetype>::max();
    ResultBudget *m_budget = nullptr;
    qsizetype m_taken = 0;
    qsizetype m_answer = 0;
};

QString ResultTooLargeText(qsizetype maxBytes);
QString ResultBudgetText(qsizetype budgetBytes);

// The room a request of `payloadBytes` (unpacked) takes from the budget of
// `budget` while it runs: none under a MB, else what its copies hold (its
// text as the engine and its statement take it), at most the whole budget,
// so that one alone always runs.
qsizetype RequestRoom(qsizetype payloadBytes, qsizetype budget);
// The room a request of `bytes`, as sent, takes from the budget while it
// arrives: none under a MB, else the buffer its bytes fill, at most the
// whole budget.
qsizetype ArrivingRequestRoom(qsizetype bytes, qsizetype budget);
QString RequestBudgetText(qsizetype requestBytes, qsizetype budgetBytes);

} // namespace quendix
