/*
 * Works out once, in cutOf, which stretch of a code the session settings mark as batch, so
 * testing, stripping and reading agree.
 */
#include "client/shell/BatchNumbers.h"

#include "client/core/SessionValues.h"

namespace quendix {

namespace {

struct Cut {
    bool applies = false;
    qsizetype start = 0; // 0-based
    qsizetype length = 0;
};

Cut cutOf(const QString &code)
{
    const SessionValues s = Session();
    const qsizetype from = s.PUB_BatchFrom;
    const qsizetype to = s.PUB_BatchTo;
    Cut cut;
    if (to <= from || from < 1 || code.size() < to)
        return cut;
    cut.applies = true;
    cut.length = to - from + 1;
    // Reverse counts positions from the end: for 10 characters with 2 to 4, the length is 3 and
    // start is 6, against 1 when counting forward.
    cut.start = s.PUB_BatchReverse == 1 ? code.size() - to : from - 1;
    return cut;
}

} // namespace

bool IsBatchCutApplicable(const QString &Code)
{
    return cutOf(Code).applies;
}

QString StripBatchNo(const QString &Code)
{
    const Cut cut = cutOf(Code);
    if (!cut.applies)
        return Code;
    QString stripped = Code;
    stripped.remove(cut.start, cut.length);
    return stripped;
}

QString GetBatchNo(const QString &Code)
{
    const Cut cut = cutOf(Code);
    return cut.applies ? Code.mid(cut.start, cut.length) : QString();
}

} // namespace quendix
