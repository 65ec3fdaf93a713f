// Data commands: statements, look-ups, keyed writes, pages, change logs,
// document numbers and postings, BLOBs and batches.
#include "foundation/ByteReader.h"
#include "foundation/CommandCodes.h"
#include "foundation/DeltaPacket.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/VariantStream.h"
#include "server/commands/CommandTable.h"
#include "server/commands/TAdminThread.h"
#include "server/db/DbDataSets.h"
#include "server/db/DbError.h"
#include "server/db/DbResult.h"
#include "server/db/DbRoutines.h"
#include "server/db/DbTransaction.h"

#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace quendix {

namespace {

// The table and name lists of a request are checked before any SQL is built.
QString readTable(MessageReader &r)
{
    const QString name = r.readShortText();
    const QString table = SqlNameOf(name);
    if (table.isEmpty())
        throw Exception(QStringLiteral("对不起，表名“%1”不是有效的名称").arg(name));
    return table;
}

QString readNames(MessageReader &r)
{
    const QString list = r.readShortText();
    for (const QString &part : list.split(u';', Qt::SkipEmptyParts)) {
        if (!IsSqlIdentifier(part.trimmed()))
            throw Exception(QStringLiteral("对不起，字段名“%1”不是有效的名称").arg(list));
    }
    return list;
}

// Rows per page travel unsigned: 65535 is the client's -1 (every row).
int rowsPerPage(uint16_t wire)
{
    return wire == 0xFFFF ? -1 : int(wire);
}

void addVariant(MessageWriter &w, const Variant &v)
{
    w.addBlock(VariantToBytes(v));
}

// A command inside a transaction the client opened runs in a savepoint, so
// its failure leaves that transaction usable; otherwise it runs as it is,
// a client's statement alone.
template<typename Work> void inClientTransaction(TAdminThread &s, DbConnection &db, Work &&work)
{
    if (!db.InTransaction()) {
        s.ClientStatementStarts();
        const auto ends = qScopeGuard([&] { s.ClientStatementEnds(); });
        work();
        return;
    }
    DbTransaction unit(db);
    work();
    unit.commit();
}

constexpr int kLockWaitSeconds = 5;

// While it lives, a statement of `db` that has waited the server's bound
// for a lock ends, where it may, the other sessions' transactions that keep
// it from the lock (TAdminThread::EndHeldForOthers).
class LockHoldersLook
{
public:
    LockHoldersLook(TAdminThread &s, DbConnection &db)
        : m_db(db)
    {
        static_cast<void>(db.TakeLockHoldersEnded());
        db.SetLockLook(std::chrono::seconds(std::max(0, s.Context().heldForOthersSeconds.load())));
    }
    ~LockHoldersLook() { m_db.SetLockLook({}); }
    LockHoldersLook(const LockHoldersLook &) = delete;
    LockHoldersLook &operator=(const LockHoldersLook &) = delete;
    // Whether a holder was ended since the last call.
    bool ended() const { return m_db.TakeLockHoldersEnded(); }

private:
    DbConnection &m_db;
};

// The server's own writes wait a few seconds for what another user's open
// transaction holds, not for as long as he keeps it; `refusal` takes the
// seconds. A wait that ran out although its holder was ended meanwhile
// (its rollback came a moment too late) is tried once more.
template<typename Work> void refusingLockWaits(TAdminThread &s, DbConnection &db, const QString &refusal, Work &&work)
{
    const LockHoldersLook look(s, db);
    for (int attempt = 1;; ++attempt) {
        try {
            work();
            return;
        } catch (const DbError &e) {
            if (e.sqlState() != QLatin1String("55P03"))
                throw;
            if (attempt == 1 && look.ended())
                continue;
            throw Exception(refusal.arg(kLockWaitSeconds));
        }
    }
}

template<typename Work> void withBoundedLockWait(TAdminThread &s, DbConnection &db, const QString &refusal, Work &&work)
{
    refusingLockWaits(s, db, refusal, [&] { WithLockWaitBound(db, kLockWaitSeconds, work); });
}

// What bounds the lock waits of a transaction of the server's own, sent
// with its BEGIN.
QString lockWaitSetup()
{
    return QStringLiteral("SET LOCAL lock_timeout = '%1s'").arg(kLockWaitSeconds);
}

QString saveRefusal()
{
    return QStringLiteral("对不起，要保存的数据正被其他用户的事务占用，%1秒内没有等到，没有保存，请稍后再试");
}

// A count, then each line as a long text.
void replyLines(TAdminThread &s, const QStringList &lines)
{
    s.Reply().addInt32(static_cast<int32_t>(lines.size()));
    for (const QString &line : lines)
        s.Reply().addLongText(line);
}

void execSql(TAdminThread &s)
{
    MessageReader &r = s.Request();
    DbConnection &db = s.SelectDb(r.readByte());
    const QString sql = r.readLongText();
    // Rows a statement answers are dropped as they come, never held.
    inClientTransaction(s, db, [&] { db.QueryRows(sql, {}, [](const DbResult &) {}); });
}

void sqlField(TAdminThread &s)
{
    MessageReader &r = s.Request();
    DbConnection &db = s.SelectDb(r.readByte());
    const QString sql = r.readLongText();
    const QString fields = readNames(r);
    const bool firstRow = r.readInt32() != 0;
    inClientTransaction(s, db, [&] {
        const QByteArray value = VariantToBytes(GetSqlField(db, sql, fields, firstRow));
        const qsizetype maxBytes = s.Context().maxResultBytes.load();
        if (value.size() > maxBytes)
            throw Exception(ResultTooLargeText(maxBytes));
        if (ResultAllowance *allowance = db.Allowance())
            allowance->grown(value.size());
        s.Reply().addBlock(value);
    });
}

// A keyed command names the connection and the table first.
struct TableRequest {
    explicit TableRequest(TAdminThread &s)
        : r(s.Request())
        , db(s.SelectDb(r.readByte()))
        , table(readTable(r))
    {
    }
    MessageReader &r;
    DbConnection &db;
    const QString table;
};

void getValue(TAdminThread &s)
{
    const TableRequest q(s);
    const QString fields = readNames(q.r);
    const QString keys = readNames(q.r);
    const std::vector<Variant> keyValues = q.r.readVariantList();
    inClientTransaction(s, q.db,
                        [&] { addVariant(s.Reply(), LookupFieldValues(q.db, q.table, fields, keys, keyValues)); });
}

void valueExists(TAdminThread &s)
{
    const TableRequest q(s);
    const QString keys = readNames(q.r);
    const std::vector<Variant> keyValues = q.r.readVariantList();
    inClientTransaction(s, q.db, [&] { s.Reply().addByte(RowExists(q.db, q.table, keys, keyValues) ? 1 : 0); });
}

void writeValue(TAdminThread &s)
{
    const TableRequest q(s);
    const QString keys = readNames(q.r);
    const QString writes = readNames(q.r);
    const std::vector<Variant> keyValues = q.r.readVariantList();
    const std::vector<Variant> writeValues = q.r.readVariantList();
    const int mode = q.r.readInt32();
    if (mode < 1 || mode > 4)
        throw Exception(QStringLiteral("对不起，WRITEVALUE函数IS_ADD参数只能接受1..4范围") + QString::number(mode));
    // Modes 2 and 4 look before they write: both steps in one unit.
    withBoundedLockWait(s, q.db, saveRefusal(),
                        [&] { WriteFieldValues(q.db, q.table, writes, keys, keyValues, writeValues, mode); });
}

void valueList(TAdminThread &s)
{
    const TableRequest q(s);
    const QString fields = readNames(q.r);
    const QString condition = q.r.readLongText();
    inClientTransaction(s, q.db, [&] {
        replyLines(s, ListColumnValues(q.db, q.table, fields, condition, {}, s.Context().maxResultBytes.load()));
    });
}

void deleteValue(TAdminThread &s)
{
    const TableRequest q(s);
    const QString keys = readNames(q.r);
    const std::vector<Variant> keyValues = q.r.readVariantList();
    withBoundedLockWait(s, q.db, saveRefusal(), [&] { DeleteRows(q.db, q.table, keys, keyValues); });
}

// A page of a statement's rows: the statement, rows per page and the page,
// worked on inside the client's transaction.
template<typename Work> void onPage(TAdminThread &s, Work &&work)
{
    MessageReader &r = s.Request();
    DbConnection &db = s.SelectDb(r.readByte());
    const QString sql = r.readLongText();
    const int n = rowsPerPage(r.readUInt16());
    const int page = r.readInt32();
    inClientTransaction(s, db, [&] { work(db, sql, n, page); });
}

// A page's data packet is written straight into the reply; the reply's
// buffers of a large read are let go after it is sent.
template<typename Work> void replyPacket(TAdminThread &s, Work &&work)
{
    try {
        s.Reply().addBlockInPlace([&](QByteArray &packet) { work(packet); });
    } catch (...) {
        // What a refused read grew goes back with the reply's buffers.
        s.GiveMemoryBack();
        throw;
    }
}

void openDataSet(TAdminThread &s)
{
    onPage(s, [&s](DbConnection &db, const QString &sql, int n, int page) {
        replyPacket(s, [&](QByteArray &packet) {
            WritePagedQuery(db, sql, n, page, packet, s.Context().maxResultBytes.load());
        });
    });
}

// A stored query's statement runs in a read-only transaction that is always
// rolled back: whatever its text does, it changes nothing. The statement is
// sent as one (several statements are refused), so it cannot end the
// transaction itself.
void openReadOnly(TAdminThread &s)
{
    MessageReader &r = s.Request();
    DbConnection &db = s.SelectDb(r.readByte());
    const QString sql = r.readLongText();
    if (db.InTransaction())
        throw Exception(QStringLiteral("对不起，查询不能在未完成的事务中执行"));
    db.ExecuteSql(QStringLiteral("BEGIN TRANSACTION READ ONLY"));
    try {
        replyPacket(s, [&](QByteArray &packet) {
            WritePagedQuery(db, sql, -1, -1, packet, s.Context().maxResultBytes.load());
            db.RollbackDbTransaction();
        });
    } catch (...) {
        db.RollbackDbTransaction();
        throw;
    }
}

void keyFields(TAdminThread &s)
{
    const QString table = s.Request().readShortText();
    s.CheckAuthenticated();
    DbConnection &system = s.SystemDb();
    inClientTransaction(s, system, [&] { replyLines(s, GetKeyFields(system, table, &s.UserDb())); });
}

// A save's connection and change logs, as a request names them.
struct Save {
    DbConnection *db;
    std::vector<std::pair<QString, DeltaPacket>> deltas;
};

Save readSave(TAdminThread &s)
{
    MessageReader &r = s.Request();
    Save save{&s.SelectDb(r.readByte()), {}};
    const int32_t count = r.readInt32();
    if (count < 0)
        throw Exception(QStringLiteral("对不起，要保存的数据集个数不正确"));
    // Every change log is read and checked before the first is applied.
    for (int32_t i = 0; i < count; ++i) {
        QString table = readTable(r);
        save.deltas.emplace_back(std::move(table), DeltaPacket::fromBytes(VariantFromBytes(r.readBlock()).toBytes()));
    }
    return save;
}

// All of them in one unit: a document's header is never stored without its
// lines, and a transaction the client opened is never committed here.
// Outside a client's transaction the save's own unit carries the bound.
void runSave(TAdminThread &s, const Save &save, const std::function<void(const HeldSave *)> &beforeCommit = {})
{
    DbConnection &db = *save.db;
    if (db.InTransaction())
        withBoundedLockWait(s, db, saveRefusal(), [&] { ApplyDeltas(db, s.SystemDb(), save.deltas); });
    else
        refusingLockWaits(s, db, saveRefusal(),
                          [&] { ApplyDeltas(db, s.SystemDb(), save.deltas, lockWaitSetup(), beforeCommit); });
}

void applyUpdates(TAdminThread &s)
{
    runSave(s, readSave(s));
}

void documentNumber(TAdminThread &s)
{
    MessageReader &r = s.Request();
    const int year = r.readInt32();
    const int month = r.readInt32();
    const int company = r.readInt32();
    const int type = r.readInt32();
    QString number;
    withBoundedLockWait(
        s, s.UserDb(),
        QStringLiteral("对不起，单据号正被其他用户的事务占用，%1秒内没有等到，没有取得新的单据号，请稍后再试"),
        [&] { number = NextDocumentNumber(s.UserDb(), year, month, QString::number(company), QString::number(type)); });
    s.Reply().addShortText(number);
}

void readBlob(TAdminThread &s)
{
    MessageReader &r = s.Request();
    DbConnection &db = s.SelectDb(r.readByte());
    const QString sql = r.readLongText();
    inClientTransaction(s, db, [&] {
        QByteArray bytes;
        if (ReadBlobField(db, sql, bytes, {}, s.Context().maxResultBytes.load())) {
            s.Reply().addByte(1);
            s.Reply().addBlock(bytes);
        } else {
            s.Reply().addByte(0);
        }
    });
}

void writeBlob(TAdminThread &s)
{
    MessageReader &r = s.Request();
    DbConnection &db = s.SelectDb(r.readByte());
    const QString sql = r.readLongText();
    const uint8_t type = r.readByte();
    const QByteArray bytes = r.readBlock();
    if (type >= FieldTypeCount)
        throw Exception(QStringLiteral("对不起，字段类型%1不正确").arg(type));
    withBoundedLockWait(s, db, saveRefusal(), [&] { WriteBlobField(db, sql, bytes, static_cast<FieldType>(type)); });
}

// The right items the document windows check before they post (审核) or
// take a posting back (反审核); the till posts the sale it settles, which
// needs the right to start a bill, and the back office's own items.
struct PostingRights {
    int post[2];
    int takeBack;
};
PostingRights postingRightsOf(int32_t type)
{
    if (type == 125)
        return {{1, 12}, 13};
    return {{4, 4}, 5};
}

// What the window checks, on the server: a user other than user 1 posts
// only his own company's documents, with the right of the action.
void checkPosting(TAdminThread &s, int32_t company, int32_t type, int32_t direction)
{
    if (s.userId() == 1)
        return;
    const bool post = direction == 1;
    const PostingRights rights = postingRightsOf(type);
    const bool holds = post ? s.HoldsRight(type, rights.post[0]) || s.HoldsRight(type, rights.post[1])
                            : s.HoldsRight(type, rights.takeBack);
    if (!holds)
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK,
                                    post ? QStringLiteral("对不起，您没有审核单据的权限")
                                         : QStringLiteral("对不起，您没有反审核单据的权限"));
    if (company != s.LoginCompany()) {
        const DbResult name =
            s.OwnerUserDb().Query(QStringLiteral("SELECT DESCRIPTION FROM CORP WHERE CORPNO = $1"), {Variant(company)});
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK,
                                    QStringLiteral("这张单据是[")
                                        + (name.rowCount() > 0 ? name.text(0, 0) : QString::number(company))
                                        + QStringLiteral("]开的，您不是用这个公司身份登录。所以不能")
                                        + (post ? QStringLiteral("审核！") : QStringLiteral("反审核！")));
    }
}

// A procedure without a result counts as 0.
bool postingFailed(const DbResult &result)
{
    return result.rowCount() > 0 && result.columnCount() > 0 && !result.isNull(0, 0) && !result.text(0, 0).isEmpty()
        && result.value(0, 0).toInt64() != 0;
}

// One posting or taking back in a unit of its own, on the server's own
// connection: the sessions' roles may not run the posting routines.
void runPosting(TAdminThread &s, int32_t company, int32_t type, const QString &number, int32_t direction)
{
    DbConnection &db = s.OwnerUserDb();
    // The owner's connection holds no writes back itself.
    if (s.KeepsDiskReserve() && s.Context().engineDiskLow())
        throw Exception(s.Context().diskReserveRefusal());
    checkPosting(s, company, type, direction);
    // A lock another user's open transaction holds is waited for a few
    // seconds, not for as long as he keeps it.
    DbResult result;
    DbTransaction unit(db, [&] {
        result = db.StartDbTransaction(
            lockWaitSetup(),
            QStringLiteral("SELECT user_execdj(fcorpno => $1, fdjbh => $2, fdjlx => $3, ffx => $4, fuserid => $5)"),
            {Variant(company), Variant(number), Variant(type), Variant(direction), Variant(s.userId())});
    });
    if (postingFailed(result))
        throw Exception(QStringLiteral("对不起,发生了不可预知的错误")); // rolls the posting back
    unit.commit();
}

// A posting request's document and direction.
struct Posting {
    int32_t company;
    int32_t type;
    QString number;
    int32_t direction;
};

Posting readPosting(TAdminThread &s)
{
    MessageReader &r = s.Request();
    Posting p;
    p.company = r.readInt32();
    p.type = r.readInt32();
    p.number = r.readShortText();
    p.direction = r.readInt32();
    r.readInt32(); // the user the client names: the session's own user posts
    s.CheckAuthenticated();
    return p;
}

// A deadlock or serialization failure is the engine picking a victim among
// documents moving the same stock or balances, not a fault of this one: the
// work is undone, and a second try usually goes through. So is a lock
// wait that ran out although its holder was ended meanwhile (by the look
// of a LockHoldersLook on `db`, the posting's connection).
template<typename Attempt> void withPostingRetry(DbConnection &db, const QString &number, Attempt &&attempt)
{
    for (int n = 1;; ++n) {
        try {
            attempt();
            return;
        } catch (const DbError &e) {
            if (e.sqlState() == QLatin1String("55P03") && n == 1 && db.TakeLockHoldersEnded())
                continue;
            if (e.sqlState() == QLatin1String("55P03"))
                throw Exception(QStringLiteral("对不起，单据“%1”要用的数据正被其他用户的事务占用，%2秒内没有等到，"
                                               "没有记账，请稍后再试")
                                    .arg(number)
                                    .arg(kLockWaitSeconds));
            if (e.sqlState() != QLatin1String("40P01") && e.sqlState() != QLatin1String("40001"))
                throw;
            if (n == 2)
                throw Exception(QStringLiteral("对不起，单据“%1”和其他用户同时处理的单据发生冲突，没有记账，请稍后再试")
                                    .arg(number));
        }
    }
}

void post(TAdminThread &s, const Posting &p)
{
    // The posting commits on its own connection: inside the client's open
    // transaction it would wait for locks that transaction holds.
    if (s.UserDb().InTransaction() || s.SystemDb().InTransaction())
        throw Exception(QStringLiteral("对不起，单据不能在未完成的事务中审核"));
    const LockHoldersLook look(s, s.OwnerUserDb());
    withPostingRetry(s.OwnerUserDb(), p.number, [&] { runPosting(s, p.company, p.type, p.number, p.direction); });
}

void postDocument(TAdminThread &s)
{
    post(s, readPosting(s));
}

// The posting of a sale just saved, in the save's transaction on the
// session's connection, through the routine that holds the session to the
// rights checked here, sent with the save's statements held back (`held`,
// the BEGIN among them) and the commit of both in one round trip (the
// routine refuses a rule's failed answer itself). Its refusal takes back
// only the posting; a failure of the save's statements or of the commit is
// the request's.
std::optional<ErrorReply> postInSave(TAdminThread &s, const Posting &p, const HeldSave *held)
{
    DbConnection &db = s.UserDb();
    try {
        // As a posting on the server's own connection refuses it.
        if (s.KeepsDiskReserve() && s.Context().engineDiskLow())
            throw Exception(s.Context().diskReserveRefusal());
        checkPosting(s, p.company, p.type, p.direction);
    } catch (const Exception &e) {
        if (held)
            db.RunHeld(*held);
        return TAdminThread::RefusalOf(e);
    }
    std::exception_ptr saveFailed;
    try {
        // Looked at as the save is (runSave).
        withPostingRetry(db, p.number, [&] {
            QString savepoint;
            try {
                db.QueryInSavepoint(QStringLiteral("SELECT qov_post_document($1, $2, $3, $4)"),
                                    {Variant(p.company), Variant(p.number), Variant(p.type), Variant(p.direction)},
                                    savepoint, true, std::exchange(held, nullptr));
            } catch (...) {
                // Before the savepoint or after the commit: not the posting's.
                if (savepoint.isEmpty()) {
                    saveFailed = std::current_exception();
                    return;
                }
                db.RollbackToSavepoint(savepoint);
                throw;
            }
        });
    } catch (const Exception &e) {
        if (!db.InTransaction())
            throw;
        return TAdminThread::RefusalOf(e);
    }
    if (saveFailed)
        std::rethrow_exception(saveFailed);
    return std::nullopt;
}

// The till's sale in one request: its save, then its posting. A refused
// posting leaves the bill saved and unposted, as with two requests. Both go
// in one transaction on the session's connection; inside a client's
// transaction, or with the save on the other connection, the save commits
// first and the posting follows as its own request would.
void applyUpdatesAndPost(TAdminThread &s)
{
    const Save save = readSave(s);
    const Posting p = readPosting(s);
    std::optional<ErrorReply> refusal;
    if (save.db == &s.UserDb() && !s.UserDb().InTransaction() && !s.SystemDb().InTransaction()) {
        runSave(s, save, [&](const HeldSave *held) { refusal = postInSave(s, p, held); });
    } else {
        runSave(s, save);
        try {
            post(s, p);
        } catch (const Exception &e) {
            refusal = TAdminThread::RefusalOf(e);
        }
    }
    if (refusal) {
        s.Reply().reset();
        s.Reply().addByte(0);
        s.Reply().addInt16(refusal->status);
        s.Reply().addShortText(refusal->message);
        return;
    }
    s.Reply().addByte(1);
}

void openRows(TAdminThread &s)
{
    onPage(s, [&s](DbConnection &db, const QString &sql, int n, int page) {
        // The rows are packed as they come and counted against the limit of
        // a read, so that a large read stops early.
        const qsizetype maxBytes = s.Context().maxResultBytes.load();
        std::vector<FieldDef> fields;
        std::vector<QByteArray> rows;
        qsizetype bytes = 0;
        ForEachPagedRow(
            db, sql, n, page, [&](const std::vector<FieldDef> &described) { fields = described; },
            [&](std::vector<Variant> &&row) {
                rows.push_back(VariantToBytes(VarArrayOf(std::move(row))));
                bytes += rows.back().size() + 12;
                if (bytes > maxBytes) {
                    rows = {};
                    s.GiveMemoryBack();
                    throw Exception(ResultTooLargeText(maxBytes));
                }
                if (ResultAllowance *allowance = db.Allowance())
                    allowance->grown(bytes);
            });
        MessageWriter &w = s.Reply();
        w.addInt32(static_cast<int32_t>(fields.size()));
        w.addInt32(static_cast<int32_t>(rows.size()));
        for (const FieldDef &f : fields) {
            w.addByte(static_cast<uint8_t>(f.type));
            w.addInt32(f.type == FieldType::ftBCD ? f.scale : f.size);
            w.addShortText(f.name);
        }
        // Each row goes as it is copied: the rows are not held twice.
        for (QByteArray &row : rows)
            w.addBlock(std::exchange(row, QByteArray()));
    });
}

// One entry's rows: the fields as sent and the values row by row.
struct BatchRows {
    QStringList names;
    std::vector<std::vector<Variant>> rows;
};

BatchRows readBatchRows(MessageReader &r)
{
    BatchRows out;
    const int32_t fields = r.readInt32();
    const int32_t rows = r.readInt32();
    if (fields < 0 || rows < 0)
        throw Exception(QStringLiteral("对不起，批量数据的字段数或行数不正确"));
    for (int32_t f = 0; f < fields; ++f) {
        r.readByte();  // type: the values carry their own
        r.readInt32(); // size
        const QString name = r.readShortText();
        if (!IsSqlIdentifier(name) || name.contains(u'.'))
            throw Exception(QStringLiteral("对不起，字段名“%1”不是有效的名称").arg(name));
        out.names.append(name);
    }
    for (int32_t i = 0; i < rows; ++i) {
        const QByteArray block = r.readBlock();
        ByteReader in(block);
        std::vector<Variant> values;
        try {
            for (int32_t f = 0; f < fields; ++f)
                values.push_back(ReadVariant(in));
        } catch (const StreamReadError &) {
            RaiseBadPacket(WireSide::Server);
        }
        if (!in.atEnd())
            RaiseBadPacket(WireSide::Server);
        out.rows.push_back(std::move(values));
    }
    if (!out.rows.empty() && out.names.isEmpty())
        throw Exception(QStringLiteral("对不起，批量数据没有字段"));
    return out;
}

void insertRows(DbConnection &db, const QString &table, const BatchRows &rows)
{
    QStringList placeholders;
    for (int i = 0; i < rows.names.size(); ++i)
        placeholders.append(QStringLiteral("$%1").arg(i + 1));
    const QString sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + rows.names.join(u',')
        + QStringLiteral(") VALUES (") + placeholders.join(u',') + u')';
    for (const std::vector<Variant> &row : rows.rows)
        db.ExecuteSql(sql, row);
}

// One entry of a batch: its table, its statement and its rows.
struct BatchEntry {
    QString table;
    QString sql;
    BatchRows rows;
};

// Read whole before any runs, so that the batch can run again.
std::vector<BatchEntry> readBatchEntries(MessageReader &r, int32_t mode, int32_t entries)
{
    const bool insert = mode == 1 || mode == 2;
    std::vector<BatchEntry> out;
    for (int32_t e = 0; e < entries; ++e) {
        BatchEntry entry;
        // Only an entry whose rows are inserted names a table that is used.
        entry.table = insert ? readTable(r) : r.readShortText();
        entry.sql = r.readLongText();
        if (mode != 3)
            entry.rows = readBatchRows(r);
        out.push_back(std::move(entry));
    }
    return out;
}

void execBatchEntries(DbConnection &db, int32_t mode, const std::vector<BatchEntry> &entries)
{
    for (const BatchEntry &entry : entries) {
        if (mode == 1 || mode == 3)
            db.ExecuteSql(entry.sql);
        if (mode == 1 || mode == 2)
            insertRows(db, entry.table, entry.rows);
    }
}

void execBatch(TAdminThread &s)
{
    MessageReader &r = s.Request();
    DbConnection &db = s.SelectDb(r.readByte());
    const int32_t mode = r.readInt32();
    const std::vector<BatchEntry> entries = readBatchEntries(r, mode, r.readInt32());
    withBoundedLockWait(s, db, saveRefusal(), [&] { execBatchEntries(db, mode, entries); });
}

} // namespace

std::vector<CommandEntry> DataCommands()
{
    using G = CommandGate;
    return {
        {CMD_EXECSQL, G::Authenticated, execSql},
        {CMD_GET_SQLFIELD, G::Authenticated, sqlField},
        {CMD_GETVALUE, G::Authenticated, getValue},
        {CMD_GETVALUE_IS, G::Authenticated, valueExists},
        {CMD_WRITEVALUE, G::Authenticated, writeValue},
        {CMD_GETVALUE_LIST, G::Authenticated, valueList},
        {CMD_DELETEVALUE, G::Authenticated, deleteValue},
        {CMD_OPEN_DATASET, G::Authenticated, openDataSet},
        {CMD_OPEN_READONLY, G::Authenticated, openReadOnly},
        {CMD_GET_KEYFIELDS, G::AuthenticatedAfterItem, keyFields},
        {CMD_APPLY_UPDATES, G::Authenticated, applyUpdates},
        {CMD_GET_DJBH, G::Authenticated, documentNumber},
        {CMD_READ_BLOB, G::Authenticated, readBlob},
        {CMD_WRITE_BLOB, G::Authenticated, writeBlob},
        {CMD_DJEXEC, G::Authenticated, postDocument},
        {CMD_APPLY_UPDATES_DJEXEC, G::Authenticated, applyUpdatesAndPost},
        {CMD_OPEN_ROWS, G::Authenticated, openRows},
        {CMD_EXEC_BATCH, G::Authenticated, execBatch},
    };
}

} // namespace quendix
