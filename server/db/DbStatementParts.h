#pragma once

// What the connection's statements share across its files: a parameter's
// text form, the parameter lists libpq takes, and the watch around a
// statement while it runs.
#include "foundation/Variant.h"
#include "server/db/StatementWatch.h"

#include <QByteArray>
#include <QVarLengthArray>

#include <libpq-fe.h>

#include <vector>

namespace quendix {

// "yyyy-MM-dd hh:mm:ss.zzz" of a date-time value, the form the database
// reads whatever its locale.
void AppendDateText(double value, QByteArray &out);
// The text form of a parameter; false for SQL NULL.
bool ParameterText(const Variant &v, QByteArray &out);
bool IsByteArrayValue(const Variant &v);

// A result that answers a statement (rows or a command's count), not an
// error or a copy.
inline bool RowsOrCommand(ExecStatusType status)
{
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE
        || status == PGRES_EMPTY_QUERY;
}

// A statement's parameters as libpq takes them; the few of a usual
// statement are held in place, without an allocation per list.
struct StatementParams {
    static constexpr qsizetype kInPlace = 8;

    explicit StatementParams(const std::vector<Variant> &params);
    int count() const { return static_cast<int>(store.size()); }
    qsizetype bytes() const
    {
        qsizetype n = 0;
        for (const QByteArray &b : store)
            n += b.size();
        return n;
    }

    QVarLengthArray<QByteArray, kInPlace> store;
    QVarLengthArray<const char *, kInPlace> values;
    QVarLengthArray<int, kInPlace> lengths;
    QVarLengthArray<int, kInPlace> formats;
    QVarLengthArray<Oid, kInPlace> types;
};

// A statement of a connection, as its watch sees it.
class WatchedStatement
{
public:
    explicit WatchedStatement(StatementWatch &watch)
        : m_watch(watch.watched() ? &watch : nullptr)
    {
        watch.stopped = StatementStop::None;
        if (m_watch)
            m_watch->begin();
    }
    ~WatchedStatement()
    {
        if (m_watch)
            m_watch->end();
    }
    WatchedStatement(const WatchedStatement &) = delete;
    WatchedStatement &operator=(const WatchedStatement &) = delete;

private:
    StatementWatch *m_watch;
};

} // namespace quendix
