/*
 * Moves bulk rows between callbacks and the engine over libpq's COPY protocol, and writes single
 * values in COPY's text format. CopyIn and CopyOut first run the statement and go on only when the
 * engine answers with the matching copy state. Then the data passes piece by piece, and the
 * command's own result gives the row count. Results are read until libpq returns null, because the
 * connection takes no new command before that. The transaction flag is taken afresh from the
 * connection as a copy starts and ends.
 */
#include "server/db/DbConnection.h"

#include "foundation/Exception.h"
#include "server/db/DbStatementParts.h"

#include <cstdio>
#include <exception>

// COPY's data in and out of a connection, and COPY's text format.
namespace quendix {

int64_t DbConnection::CopyIn(const QString &sql, const std::function<bool(QByteArray &)> &next)
{
    CheckConnected();
    PGresult *result = PQexec(m_conn, sql.toUtf8().constData());
    m_transactionOpen = InTransaction();
    if (!result)
        raiseFromConnection(QString());
    if (PQresultStatus(result) != PGRES_COPY_IN) {
        // The statement ran to its end as an ordinary one, so there is no engine error to raise
        // and a text of our own is thrown.
        if (PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK) {
            PQclear(result);
            throw Exception(QStringLiteral("对不起，不是COPY FROM STDIN语句"));
        }
        raiseFromResult(result);
    }
    PQclear(result);
    QByteArray rows;
    try {
        for (bool more = true; more;) {
            rows.resize(0);
            more = next(rows);
            // Sent before `more` is tested, so rows appended by the call that returns false still
            // go out; an empty buffer with true just asks again.
            if (!rows.isEmpty() && PQputCopyData(m_conn, rows.constData(), static_cast<int>(rows.size())) != 1)
                raiseFromConnection(QString());
        }
    } catch (...) {
        // The server drops what it took; its error answer is not ours to report.
        if (PQputCopyEnd(m_conn, "aborted") == 1) {
            while (PGresult *r = PQgetResult(m_conn))
                PQclear(r);
        }
        m_transactionOpen = InTransaction();
        throw;
    }
    // A null message ends the copy normally; a text, as in the catch above, makes the engine fail
    // it.
    if (PQputCopyEnd(m_conn, nullptr) != 1)
        raiseFromConnection(QString());
    result = PQgetResult(m_conn);
    m_transactionOpen = InTransaction();
    if (!result)
        raiseFromConnection(QString());
    // Whatever follows the copy's own result is read so the connection is free.
    const auto drain = [this] {
        while (PGresult *r = PQgetResult(m_conn))
            PQclear(r);
    };
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        // Drained first, since raiseFromResult throws; the result stays readable after later ones
        // are fetched.
        drain();
        raiseFromResult(result);
    }
    const int64_t copied = QByteArray(PQcmdTuples(result)).toLongLong();
    PQclear(result);
    drain();
    return copied;
}

int64_t DbConnection::CopyOut(const QString &sql, const std::function<void(const char *, int)> &rows)
{
    CheckConnected();
    PGresult *result = PQexec(m_conn, sql.toUtf8().constData());
    m_transactionOpen = InTransaction();
    if (!result)
        raiseFromConnection(QString());
    if (PQresultStatus(result) != PGRES_COPY_OUT) {
        if (PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK) {
            PQclear(result);
            throw Exception(QStringLiteral("对不起，不是COPY TO STDOUT语句"));
        }
        raiseFromResult(result);
    }
    PQclear(result);
    // A throw from `rows` is kept until the stream is read out, so the connection is not left in
    // the middle of a copy.
    std::exception_ptr thrown;
    for (;;) {
        char *buffer = nullptr;
        // Blocks until a whole row is there: its length, -1 at the end, -2 on an error. The buffer
        // is libpq's and is freed below, so `rows` may use it only during the call.
        const int n = PQgetCopyData(m_conn, &buffer, 0);
        if (n == -1)
            break;
        if (n < 0) {
            m_transactionOpen = InTransaction();
            raiseFromConnection(QString());
        }
        if (!thrown) {
            try {
                rows(buffer, n);
            } catch (...) {
                thrown = std::current_exception();
                // The rest is not wanted: the server stops, we read to its end.
                CancelRunningStatement(StatementStop::None);
            }
        }
        PQfreemem(buffer);
    }
    result = PQgetResult(m_conn);
    m_transactionOpen = InTransaction();
    while (PGresult *r = PQgetResult(m_conn))
        PQclear(r);
    // The callback's exception wins over the copy's own result, which after the cancel is usually
    // just an error.
    if (thrown) {
        if (result)
            PQclear(result);
        std::rethrow_exception(thrown);
    }
    if (!result)
        raiseFromConnection(QString());
    if (PQresultStatus(result) != PGRES_COMMAND_OK)
        raiseFromResult(result);
    const int64_t copied = QByteArray(PQcmdTuples(result)).toLongLong();
    PQclear(result);
    return copied;
}

void AppendCopyField(const Variant &value, QByteArray &out)
{
    // Tested before the empty check, so a value taken as a byte array never becomes \N. COPY reads
    // the doubled backslash as one: bytes 01 FF go out as \\x01ff and reach bytea as \x01ff.
    if (IsByteArrayValue(value)) {
        out += "\\\\x";
        out += value.toBytes().toHex();
        return;
    }
    if (value.isNullOrEmpty()) {
        // Unescaped, unlike a text that happens to read \N, which the loop below writes as \\N.
        out += "\\N";
        return;
    }
    // The common kinds are written straight into the piece.
    if (value.type() == varDate) {
        AppendDateText(value.toDateValue(), out);
        return;
    }
    if (value.isInteger() && value.type() != varBoolean) {
        // The longest value, -9223372036854775808, takes 20 characters and the closing zero.
        char buffer[24];
        const int n = std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value.toInt64()));
        out.append(buffer, n);
        return;
    }
    QByteArray text;
    ParameterText(value, text);
    // Runs without a special character go in whole.
    const char *p = text.constData();
    const char *const end = p + text.size();
    // `run` marks the first byte not yet written. For a, tab, b: at the tab "a" goes out, then \t,
    // and `run` moves to b, which the last append writes.
    const char *run = p;
    for (; p < end; ++p) {
        char escaped = 0;
        switch (*p) {
        case '\\': escaped = '\\'; break;
        case '\n': escaped = 'n'; break;
        case '\r': escaped = 'r'; break;
        case '\t': escaped = 't'; break;
        default: continue;
        }
        out.append(run, p - run);
        out += '\\';
        out += escaped;
        run = p + 1;
    }
    out.append(run, end - run);
}

} // namespace quendix
