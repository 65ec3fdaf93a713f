/*
 * Runs groups of statements through libpq's pipeline mode, so that a group costs one round trip.
 * pipelined() is the core: it queues the sends and a sync, reads the results and hands back either
 * the first failure or the one answer asked for. beginPipelined puts BEGIN and a setup in front of
 * a statement, and QueryInSavepoint builds a longer group from held statements, a savepoint, the
 * query and perhaps a COMMIT. Positions in the list of sends tell which statement failed. RunHeld
 * is the slower way, for held statements that are not all prepared.
 */
#include "server/db/DbConnection.h"

#include "foundation/Exception.h"
#include "server/db/DbStatementParts.h"

#include <deque>
#include <functional>
#include <vector>

// Statements sent to the engine together and answered in one round trip:
// a transaction begun with its first statement, and a save's held
// statements with the statement that follows them under a savepoint.
namespace quendix {

PGresult *DbConnection::beginPipelined(const QString &setup, const std::function<bool()> &send, bool *sentFailed)
{
    CheckConnected();
    if (InTransaction())
        throw Exception(QStringLiteral("对不起，事务已经打开"));
    const QByteArray first = setup.toUtf8();
    noteMessage(first.size());
    size_t failedAt = 0;
    // An empty setup is sent too, which keeps the caller's statement at position 2, the one whose
    // answer is wanted and which sentFailed is tested against.
    PGresult *result = pipelined({plainSend("BEGIN"), plainSend(first), send}, 2, false, &failedAt);
    if (sentFailed)
        *sentFailed = PQresultStatus(result) == PGRES_FATAL_ERROR && failedAt == 2;
    return result;
}

// Copies the text into the closure, since the send happens later, when a temporary would be gone.
// The extended protocol used here takes a single statement, so the text must not hold several.
std::function<bool()> DbConnection::plainSend(const QByteArray &text)
{
    return
        [this, text] { return PQsendQueryParams(m_conn, text.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0); };
}

// Returns a result that is never null and that the caller must pass on or clear: the first
// failure, its position in failedAt, or else the answer of statement `answered`. failedAt is
// written only on a failure.
PGresult *DbConnection::pipelined(const std::vector<std::function<bool()>> &sends, size_t answered, bool hadTransaction,
                                  size_t *failedAt)
{
    if (!PQenterPipelineMode(m_conn))
        raiseFromConnection(QString());
    bool sent = true;
    // After one send fails the rest are skipped, and so is the sync; no results are then awaited.
    for (const std::function<bool()> &send : sends)
        sent = sent && send();
    sent = sent && PQpipelineSync(m_conn);
    // Every result is read up to the sync, so that the connection leaves
    // the pipeline ready for the next statement whatever happened; those
    // after a failure come as aborted.
    PGresult *failed = nullptr;
    PGresult *last = nullptr;
    if (sent) {
        for (size_t statement = 0; statement < sends.size(); ++statement) {
            // PQgetResult gives null at the end of each statement's results, which is how the loop
            // keeps count of the statement it is reading.
            while (PGresult *result = PQgetResult(m_conn)) {
                const ExecStatusType status = PQresultStatus(result);
                if (status == PGRES_FATAL_ERROR && !failed) {
                    failed = result;
                    if (failedAt)
                        *failedAt = statement;
                } else if (statement == answered && !last && RowsOrCommand(status)) {
                    last = result;
                } else {
                    PQclear(result);
                }
            }
        }
        // The sync has a result of its own, which must be taken before pipeline mode can be left.
        while (PGresult *result = PQgetResult(m_conn)) {
            const bool synced = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
            PQclear(result);
            if (synced)
                break;
        }
    }
    const bool left = PQexitPipelineMode(m_conn) == 1;
    if (failed) {
        // An answer can be in hand when a later statement fails, such as the query's rows before a
        // refused COMMIT; the failure outranks it.
        if (last)
            PQclear(last);
        return failed;
    }
    if (!sent || !left || !last) {
        if (last)
            PQclear(last);
        afterStatement(hadTransaction, nullptr);
        raiseFromConnection(QString());
    }
    return last;
}

// Runs the query under a new savepoint, sending any held statements ahead of it. On return
// `savepoint` names the savepoint still there to roll back to or release, and is empty if there is
// none.
DbResult DbConnection::QueryInSavepoint(const QString &sql, const std::vector<Variant> &params, QString &savepoint,
                                        bool commit, const HeldSave *held)
{
    CheckConnected();
    savepoint.clear();
    if (held && held->statements.empty() && !held->begins)
        held = nullptr;
    bool begins = held && held->begins;
    if (begins && InTransaction())
        throw Exception(QStringLiteral("对不起，事务已经打开"));
    if (!begins && !InTransaction())
        throw Exception(QStringLiteral("对不起，没有打开的事务"));
    // Held statements that are not prepared (any more) run first, as they
    // would have. Their parameters stay where they are while the pipeline
    // is sent.
    std::deque<StatementParams> heldParams;
    std::vector<std::vector<PreparedStatement>::iterator> found;
    if (held) {
        for (const HeldStatement &h : held->statements) {
            const QByteArray heldText = h.sql.toUtf8();
            const StatementParams &hp = heldParams.emplace_back(h.params);
            found.push_back(findPrepared(heldText, hp));
            // One missing statement sends the whole held save through RunHeld. That opens the
            // transaction and may change m_prepared, so `begins` is reset and the iterators are
            // discarded; only the savepoint, the query and a COMMIT remain for the pipeline.
            if (found.back() == m_prepared.end()) {
                RunHeld(*held);
                begins = false;
                found.clear();
                break;
            }
            noteMessage(heldText.size() + hp.bytes());
        }
    }
    std::vector<std::function<bool()>> sends;
    QByteArray setup;
    if (begins) {
        holdWrites();
        setup = held->setup.toUtf8();
        noteMessage(setup.size());
        sends.push_back(plainSend("BEGIN"));
        if (!setup.isEmpty())
            sends.push_back(plainSend(setup));
    }
    const size_t firstHeld = sends.size();
    std::vector<QByteArray> heldNames;
    for (size_t i = 0; i < found.size(); ++i) {
        found[i]->lastUse = ++m_preparedUses;
        heldNames.push_back(found[i]->name);
        const StatementParams &hp = heldParams[i];
        // The name is copied because heldNames may reallocate as it grows; the parameters can be
        // held by reference because a deque does not move its elements when appended to.
        sends.push_back([this, &hp, name = heldNames.back()] {
            return PQsendQueryPrepared(m_conn, name.constData(), hp.count(), hp.values.data(), hp.lengths.data(),
                                       hp.formats.data(), 0)
                == 1;
        });
    }
    const size_t afterHeld = sends.size();
    const QString name = QStringLiteral("qov_sp_%1").arg(++m_savepointCounter);
    sends.push_back(plainSend("SAVEPOINT " + name.toUtf8()));
    const StatementParams p(params);
    const QByteArray text = sql.toUtf8();
    noteMessage(text.size() + p.bytes());
    sends.push_back([&] {
        return PQsendQueryParams(m_conn, text.constData(), p.count(), p.types.data(), p.values.data(), p.lengths.data(),
                                 p.formats.data(), 0)
            == 1;
    });
    if (commit)
        sends.push_back(plainSend("COMMIT"));
    // With BEGIN, a setup, two held statements and COMMIT the sends are BEGIN 0, setup 1, held 2
    // and 3, SAVEPOINT 4, query 5, COMMIT 6: firstHeld is 2, afterHeld 4 and this 7 - 2 = 5.
    const size_t statement = sends.size() - (commit ? 2 : 1);
    const WatchedStatement watched(m_watch);
    size_t failedAt = 0;
    PGresult *result = pipelined(sends, statement, !begins, &failedAt);
    const bool failed = PQresultStatus(result) == PGRES_FATAL_ERROR;
    // A held statement's failure is its own, as ExecutePrepared tells it.
    if (failed && failedAt >= firstHeld && failedAt < afterHeld)
        static_cast<void>(preparedRows(!begins, heldNames[failedAt - firstHeld], result));
    // BEGIN, the setup or SAVEPOINT failed: `savepoint` is still empty, so the caller is not given
    // a name that was never set up.
    if (failed && failedAt < statement)
        static_cast<void>(answer(!begins, result));
    // Set before the answer is examined, so that a caller whose query failed can roll back to it.
    savepoint = name;
    DbResult answered;
    try {
        answered = answer(true, result);
    } catch (...) {
        // A COMMIT that failed ended the transaction, savepoint and all.
        if (!InTransaction())
            savepoint.clear();
        throw;
    }
    // The transaction is over and its savepoints with it, so numbering starts again at 1.
    if (commit) {
        m_savepointCounter = 0;
        savepoint.clear();
    }
    return answered;
}

// Runs the held statements in their order, one call each. When the save begins the transaction,
// the first travels with BEGIN and the loop starts at the second; an exception leaves the later
// ones unrun.
void DbConnection::RunHeld(const HeldSave &held)
{
    size_t next = 0;
    if (held.begins) {
        if (held.statements.empty()) {
            StartDbTransaction(held.setup);
            return;
        }
        StartDbTransactionPrepared(held.setup, held.statements[0].sql, held.statements[0].params);
        next = 1;
    }
    for (; next < held.statements.size(); ++next)
        ExecutePrepared(held.statements[next].sql, held.statements[next].params);
}

// Opens a transaction and answers its first query in the same trip. The closure refers to local
// text and parameters, which works because beginPipelined calls it before returning.
DbResult DbConnection::StartDbTransaction(const QString &setup, const QString &sql, const std::vector<Variant> &params)
{
    const StatementParams p(params);
    const QByteArray text = sql.toUtf8();
    noteMessage(text.size() + p.bytes());
    CheckConnected();
    holdWrites();
    const WatchedStatement watched(m_watch);
    return answer(false, beginPipelined(setup, [&] {
                      return PQsendQueryParams(m_conn, text.constData(), p.count(), p.types.data(), p.values.data(),
                                               p.lengths.data(), p.formats.data(), 0)
                          == 1;
                  }));
}

} // namespace quendix
