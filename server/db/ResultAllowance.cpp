#include "server/db/ResultAllowance.h"

#include "foundation/Exception.h"

#include <algorithm>

namespace quendix {

namespace {

// The budget is taken in steps, not for every row; a read's first step is free.
constexpr qsizetype kStep = qsizetype(1) << 20;

} // namespace

QString ResultTooLargeText(qsizetype maxBytes)
{
    return QStringLiteral("对不起，查询的结果超过了服务器允许的%1MB，请缩小查询的范围").arg(maxBytes >> 20);
}

QString ResultBudgetText(qsizetype budgetBytes)
{
    return QStringLiteral("对不起，服务器正在为其他用户准备大量的查询结果（共允许%1MB），请稍后再试或缩小查询的范围")
        .arg(budgetBytes >> 20);
}

qsizetype RequestRoom(qsizetype payloadBytes, qsizetype budget)
{
    // Measured: a statement of 60 MB took the server about 490 MB while it
    // ran (the payload, its UTF-16 text, the engine's UTF-8 copy, libpq's
    // send buffer).
    constexpr qsizetype kCopies = 8;
    if (payloadBytes <= kStep)
        return 0;
    return std::min(payloadBytes * kCopies, budget);
}

qsizetype ArrivingRequestRoom(qsizetype bytes, qsizetype budget)
{
    return bytes <= kStep ? 0 : std::min(bytes, budget);
}

QString RequestBudgetText(qsizetype requestBytes, qsizetype budgetBytes)
{
    return QStringLiteral(
               "对不起，服务器正在为其他用户处理大量的数据（共允许%1MB），暂时不能处理这个%2MB的请求，请稍后再试")
        .arg(budgetBytes >> 20)
        .arg(std::max<qsizetype>(1, requestBytes >> 20));
}

bool ResultBudget::take(qsizetype bytes)
{
    qsizetype used = m_used.load();
    do {
        if (used + bytes > m_limit.load())
            return false;
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    return true;
}

void ResultAllowance::restart(qsizetype maxBytes, ResultBudget *budget)
{
    release();
    m_maxBytes = maxBytes;
    m_budget = budget;
}

void ResultAllowance::release()
{
    if (m_budget && m_taken > 0)
        m_budget->give(m_taken);
    m_taken = 0;
    m_answer = 0;
}

void ResultAllowance::reserve(qsizetype bytes)
{
    // The small reads of every session cost the budget nothing.
    if (!m_budget || bytes <= m_taken || bytes <= kStep)
        return;
    const qsizetype more = (bytes - m_taken + kStep - 1) / kStep * kStep;
    if (!m_budget->take(more))
        throw Exception(ResultBudgetText(m_budget->limit()));
    m_taken += more;
}

void ResultAllowance::checkRow(qsizetype bytes)
{
    if (bytes > m_maxBytes - m_answer)
        throw Exception(ResultTooLargeText(m_maxBytes));
    // The row is held while it is converted.
    reserve(m_answer + bytes);
}

void ResultAllowance::grown(qsizetype bytes)
{
    m_answer = bytes;
    if (bytes > m_maxBytes)
        throw Exception(ResultTooLargeText(m_maxBytes));
    // The reply packs the answer into a buffer of its own, as large at
    // worst, before the answer's can go.
    reserve(2 * bytes);
}

} // namespace quendix
