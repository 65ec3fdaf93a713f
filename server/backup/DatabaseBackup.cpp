#include "server/backup/DatabaseBackup.h"

#include "foundation/ClientDataSet.h"
#include "foundation/Compression.h"
#include "foundation/DataPacket.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/RecordStore.h"
#include "foundation/SqlLiterals.h"
#include "server/backup/BackupFile.h"
#include "server/backup/BlockDeflater.h"
#include "server/backup/CopyBlocks.h"
#include "server/backup/CopyRows.h"
#include "server/backup/PacketRows.h"
#include "server/catalogue/CatalogueReader.h"
#include "server/catalogue/SessionPrivileges.h"
#include "server/catalogue/UserDatabase.h"
#include "server/db/DbConnection.h"
#include "server/db/DbDataSets.h"
#include "server/db/DbRoutines.h"
#include "server/db/DbTransaction.h"
#include "server/db/PasswordStore.h"
#include "server/db/SessionRoles.h"
#include "server/util/PasswordHash.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quendix {

namespace {

const QString kQuote = QStringLiteral("\"");

QString systemError(int error)
{
    return QString::fromStdString(std::system_category().message(error));
}

// The disk room a backup may take: what its folder's disk has free above
// the reserve. The free figure is read again when the room counted from
// the last reading runs out, and after kRecheckBytes written at the most,
// so that what others write meanwhile counts too.
class DiskRoom final
{
public:
    static constexpr qint64 kRecheckBytes = qint64(16) << 20;

    DiskRoom(QString folder, qint64 reserve, std::function<qint64(const QString &)> free, QString shown)
        : m_folder(std::move(folder))
        , m_reserve(reserve)
        , m_free(std::move(free))
        , m_shown(std::move(shown))
    {
    }

    void checkStart()
    {
        if (!m_free)
            return;
        const qint64 free = m_free(m_folder);
        if (free >= 0 && free < m_reserve)
            throw Exception(QStringLiteral("对不起，服务器磁盘的剩余空间不足%1MB，不能备份数据到%2，请通知系统管理员")
                                .arg(m_reserve >> 20)
                                .arg(m_shown));
        m_room = free < 0 ? std::numeric_limits<qint64>::max() : free - m_reserve;
    }

    // Before `bytes` more are written.
    void take(qint64 bytes)
    {
        if (!m_free)
            return;
        if (bytes > m_room || m_unchecked + bytes > kRecheckBytes) {
            const qint64 free = m_free(m_folder);
            if (free >= 0 && free - bytes < m_reserve)
                throw Exception(
                    QStringLiteral("对不起，服务器磁盘的剩余空间不足%1MB，备份数据到%2没有完成，请通知系统管理员")
                        .arg(m_reserve >> 20)
                        .arg(m_shown));
            m_room = free < 0 ? std::numeric_limits<qint64>::max() : free - m_reserve;
            m_unchecked = 0;
        }
        m_room -= bytes;
        m_unchecked += bytes;
    }

private:
    const QString m_folder;
    const qint64 m_reserve;
    const std::function<qint64(const QString &)> m_free;
    const QString m_shown;
    qint64 m_room = 0;
    qint64 m_unchecked = 0;
};

// The work file of a backup: created or reused under an exclusive lock, so
// that two backups of one name never write the same file, and renamed to
// its final name only when complete. Removed when not committed.
class WorkFile final
{
public:
    WorkFile(QString path, DiskRoom &room)
        : m_path(std::move(path))
        , m_native(QFile::encodeName(m_path))
        , m_room(room)
    {
        // A backup that finishes between our open and our lock renames the
        // file we opened: then take the new one.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_fd = ::open(m_native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (m_fd < 0)
                throw Exception(QStringLiteral("备份初始化工作失败：") + systemError(errno));
            if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                closeFd();
                if (error == EWOULDBLOCK)
                    throw Exception(QStringLiteral("备份初始化工作失败，可能是其它机器正在备份。"));
                throw Exception(QStringLiteral("备份初始化工作失败：") + systemError(error));
            }
            struct stat opened {};
            struct stat named {};
            if (::fstat(m_fd, &opened) != 0)
                failAndClose(QStringLiteral("备份初始化工作失败："));
            if (::stat(m_native.constData(), &named) == 0 && named.st_dev == opened.st_dev
                && named.st_ino == opened.st_ino) {
                // The file holds the administrator's password hash.
                if (::ftruncate(m_fd, 0) != 0 || ::fchmod(m_fd, 0600) != 0)
                    failAndClose(QStringLiteral("备份初始化工作失败："));
                return;
            }
            closeFd();
        }
        throw Exception(QStringLiteral("备份初始化工作失败，可能是其它机器正在备份。"));
    }

    ~WorkFile()
    {
        if (m_fd < 0)
            return;
        // Still locked by us: nobody else has it open for writing.
        ::unlink(m_native.constData());
        closeFd();
    }

    WorkFile(const WorkFile &) = delete;
    WorkFile &operator=(const WorkFile &) = delete;

    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
    void write(const char *p, qsizetype left)
    {
        m_room.take(left);
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, size_t(left));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(QStringLiteral("写备份文件出错："));
            }
            p += n;
            left -= n;
            m_position += n;
        }
    }

    qint64 position() const { return m_position; }

    // Overwrites bytes written before (a length known only afterwards).
    void writeAt(qint64 offset, const char *p, qsizetype left)
    {
        while (left > 0) {
            const ssize_t n = ::pwrite(m_fd, p, size_t(left), off_t(offset));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(QStringLiteral("写备份文件出错："));
            }
            p += n;
            left -= n;
            offset += n;
        }
    }

    // Flushes the file, renames it over `finalPath` (which then holds the
    // complete file or, on a failure, still the previous one) and flushes
    // the folder so that the new name survives a crash.
    void commitAs(const QString &finalPath, const QString &folder)
    {
        if (::fsync(m_fd) != 0)
            fail(QStringLiteral("写备份文件出错："));
        if (::rename(m_native.constData(), QFile::encodeName(finalPath).constData()) != 0)
            throw Exception(QStringLiteral("备份失败，最后命名工作出现错误"));
        closeFd();
        const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            throw Exception(QStringLiteral("写备份文件出错：") + systemError(errno));
        const int synced = ::fsync(dir);
        const int error = errno;
        ::close(dir);
        if (synced != 0)
            throw Exception(QStringLiteral("写备份文件出错：") + systemError(error));
    }

private:
    [[noreturn]] void fail(const QString &prefix)
    {
        const int error = errno;
        throw Exception(prefix + systemError(error));
    }

    // In the constructor, where no destructor will close the file.
    [[noreturn]] void failAndClose(const QString &prefix)
    {
        const int error = errno;
        closeFd();
        throw Exception(prefix + systemError(error));
    }

    void closeFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    const QString m_path;
    const QByteArray m_native;
    DiskRoom &m_room;
    int m_fd = -1;
    qint64 m_position = 0;
};

// How the rows of one file table go into its catalogue table.
struct TablePlan {
    int fileIndex = 0;
    CatalogueTable table;
    QStringList columns; // catalogue names
    std::vector<int> fields; // the file's field for each of `columns`
};

// Rows of a table come through a cursor a batch at a time, so a backup
// holds one batch and the compressor's blocks, never a whole table.
constexpr int kRowsPerFetch = 10000;
constexpr int64_t kOrderStep = 1024; // as the dataset numbers appended rows

// Writes the data packet of one table, as ClientDataSet::SaveToStream lays it
// out for rows without changes: header, change-log length 0, row count, the
// rows, deleted count 0. Returns the rows written.
// adjustRows, when set, may change each fetched batch before it is written.
int64_t writeTable(DbConnection &db, const QString &table, WorkFile &work,
                   const std::function<void(ClientDataSet &)> &adjustRows)
{
    // In the backup's snapshot: the count is that of the rows the cursor reads.
    const int64_t count = db.Query(QStringLiteral("SELECT count(*) FROM ") + table).value(0, 0).toInt64();
    if (count > int64_t(std::numeric_limits<int32_t>::max()))
        throw Exception(QStringLiteral("对不起，表“%1”的记录太多，不能备份").arg(table));
    db.ExecuteSql(QStringLiteral("DECLARE qov_backup NO SCROLL CURSOR FOR SELECT * FROM ") + table);

    const qint64 sizeAt = work.position();
    work.write(QByteArray(8, '\0'));
    BlockDeflater deflater([&work](const char *data, qsizetype size) { work.write(data, size); }, DefaultCompression);
    const QString fetch = QStringLiteral("FETCH FORWARD %1 FROM qov_backup").arg(kRowsPerFetch);
    QByteArray piece;
    int64_t order = 0;
    int64_t fetched = 0;
    for (bool first = true;; first = false) {
        ClientDataSet batch;
        OpenPagedQuery(db, fetch, -1, -1, batch);
        if (adjustRows)
            adjustRows(batch);
        piece.resize(0);
        if (first) {
            DataPacket::writeHeader(piece, DataPacket::Kind::Data, batch.FieldDefs());
            AppendValue<uint32_t>(piece, 0);
            AppendValue<uint32_t>(piece, static_cast<uint32_t>(count));
        }
        for (batch.First(); !batch.Eof(); batch.Next()) {
            order += kOrderStep;
            AppendValue<int64_t>(piece, order);
            AppendValue<uint8_t>(piece, static_cast<uint8_t>(ClientDataSet::UpdateStatus::Unmodified));
            DataPacket::writeRecord(piece, batch.store(), batch.GetBookmark().slot);
        }
        fetched += batch.RecordCount();
        if (fetched > count)
            break;
        deflater.write(piece);
        if (batch.RecordCount() < kRowsPerFetch)
            break;
    }
    if (fetched != count)
        throw Exception(QStringLiteral("对不起，表“%1”备份时读到的记录数不一致").arg(table));
    piece.resize(0);
    AppendValue<uint32_t>(piece, 0);
    deflater.write(piece);
    deflater.finish();
    db.ExecuteSql(QStringLiteral("CLOSE qov_backup"));
    const int64_t packed = deflater.compressedBytes();
    work.writeAt(sizeAt, reinterpret_cast<const char *>(&packed), 8);
    return fetched;
}

// Columns of a table and their types as the engine names them, in the
// order of its COPY data, which has no generated columns.
void tableColumns(DbConnection &db, const QString &table, QStringList &names, QStringList &types)
{
    const DbResult r =
        db.Query(QStringLiteral("SELECT upper(attname), format_type(atttypid, atttypmod) FROM pg_attribute"
                                " WHERE attrelid = $1::regclass AND attnum > 0 AND NOT attisdropped"
                                " AND attgenerated = '' ORDER BY attnum"),
                 {Variant(table)});
    for (int i = 0; i < r.rowCount(); ++i) {
        names.append(r.text(i, 0));
        types.append(r.text(i, 1));
    }
}

// Writes a table as its binary COPY data, which the engine makes faster
// than we could encode rows; the writer packs it on its threads while the
// engine goes on. Returns the rows written.
int64_t writeCopyTable(DbConnection &db, const QString &table, WorkFile &work)
{
    QStringList names;
    QStringList types;
    tableColumns(db, table, names, types);
    work.write(BackupFile::EncodeCopyColumns(names, types));
    const qint64 countsAt = work.position() - 16;
    CopyBlockWriter blocks([&work](const char *data, qsizetype size) { work.write(data, size); }, int(names.size()));
    const int64_t rows = db.CopyOut(QStringLiteral("COPY ") + table + QStringLiteral(" TO STDOUT (FORMAT binary)"),
                                    [&blocks](const char *data, int size) { blocks.write(data, size); });
    blocks.finish();
    if (blocks.rows() != rows)
        throw Exception(QStringLiteral("对不起，表“%1”备份时读到的记录数不一致").arg(table));
    const int64_t counts[2] = {rows, blocks.packedBytes()};
    work.writeAt(countsAt, reinterpret_cast<const char *>(counts), sizeof counts);
    return rows;
}

// One stored value as a COPY field, as AppendCopyField writes its Variant:
// texts, whole numbers and date-times, most of a table, are written from the
// store without a Variant and the allocations it takes; the rest through it.
void appendCopyValue(const RecordStore &store, int32_t slot, int field, QByteArray &out)
{
    if (store.isNull(slot, field)) {
        out += "\\N";
        return;
    }
    switch (store.kind(field)) {
    case StorageKind::Int32:
    case StorageKind::Int64: {
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, store.intValue(slot, field)).ptr;
        out.append(buffer, end - buffer);
        return;
    }
    case StorageKind::Text: {
        const QStringView text = store.text(slot, field);
        if (text.contains(QChar(0)))
            throw Exception(QStringLiteral("对不起，文本值中不能含有空字符"));
        const qsizetype at = out.size();
        QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        out.resize(at + utf8.requiredSpace(text.size()));
        const char *end = utf8.appendToBuffer(out.data() + at, text);
        out.resize(end - out.constData());
        const auto special = [](char c) { return c == '\\' || c == '\n' || c == '\r' || c == '\t'; };
        if (std::none_of(out.constBegin() + at, out.constEnd(), special))
            return;
        const QByteArray raw = out.mid(at);
        out.resize(at);
        for (const char c : raw) {
            if (!special(c)) {
                out += c;
                continue;
            }
            out += '\\';
            out += c == '\\' ? '\\' : (c == '\n' ? 'n' : (c == '\r' ? 'r' : 't'));
        }
        return;
    }
    case StorageKind::DateTime: {
        // "yyyy-MM-dd hh:mm:ss.zzz", as a date-time parameter is written.
        QDate day;
        int ms = 0;
        int year = 0;
        int month = 0;
        int date = 0;
        if (DateTimeValue::toDayAndMs(store.doubleValue(slot, field), day, ms))
            day.getDate(&year, &month, &date);
        if (year < 1 || year > 9999)
            break;
        char text[] = "0000-00-00 00:00:00.000";
        const auto put = [&text](int at, int digits, int value) {
            for (int i = at + digits - 1; i >= at; --i, value /= 10)
                text[i] = char('0' + value % 10);
        };
        put(0, 4, year);
        put(5, 2, month);
        put(8, 2, date);
        put(11, 2, ms / 3600000);
        put(14, 2, ms / 60000 % 60);
        put(17, 2, ms / 1000 % 60);
        put(20, 3, ms % 1000);
        out.append(text, sizeof text - 1);
        return;
    }
    default: break;
    }
    AppendCopyField(store.value(slot, field), out);
}

// Pieces of COPY data handed from the thread that makes them to the one
// that sends them; a few wait at most, so memory stays at a few pieces.
class PieceQueue final
{
public:
    // False when the receiver has gone.
    bool push(QByteArray piece)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_cancelled || m_pieces.size() < kMaxWaiting; });
        if (m_cancelled)
            return false;
        m_pieces.push_back(std::move(piece));
        m_changed.notify_all();
        return true;
    }
    void close(std::exception_ptr failure = nullptr)
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_failure = std::move(failure);
        m_changed.notify_all();
    }
    void cancel()
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_changed.notify_all();
    }
    // The next piece into `out`; false when there are no more. Rethrows the
    // maker's failure.
    bool pop(QByteArray &out)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_closed || !m_pieces.empty(); });
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (m_pieces.empty())
            return false;
        out = std::move(m_pieces.front());
        m_pieces.pop_front();
        m_changed.notify_all();
        return true;
    }
    bool failed() const
    {
        const std::lock_guard lock(m_mutex);
        return m_failure != nullptr;
    }

private:
    static constexpr size_t kMaxWaiting = 4;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_pieces;
    std::exception_ptr m_failure;
    bool m_closed = false;
    bool m_cancelled = false;
};

// Runs a COPY FROM STDIN whose pieces `make` produces on a second thread
// while this one sends the piece before, so our work runs beside the
// engine's instead of before it. A failure of `make` (a damaged file) sets
// `damaged` and throws its own text.
int64_t feedCopy(DbConnection &db, const QString &sql, const std::function<bool(QByteArray &)> &make, bool &damaged)
{
    PieceQueue queue;
    std::thread maker([&] {
        try {
            for (;;) {
                QByteArray piece;
                const bool more = make(piece);
                if (!piece.isEmpty() && !queue.push(std::move(piece)))
                    return;
                if (!more)
                    break;
            }
            queue.close();
        } catch (...) {
            queue.close(std::current_exception());
        }
    });
    // However the copy ends, the maker stops before what it reads goes away.
    struct Stop {
        PieceQueue &queue;
        std::thread &maker;
        ~Stop()
        {
            queue.cancel();
            maker.join();
        }
    } stop{queue, maker};
    try {
        return db.CopyIn(sql, [&](QByteArray &piece) { return queue.pop(piece); });
    } catch (...) {
        damaged = queue.failed();
        throw;
    }
}

// The rows of a packet go in as COPY text, in pieces of about a megabyte.
int64_t copyRows(DbConnection &db, const TablePlan &plan, PacketRows &rows, bool &damaged)
{
    constexpr qsizetype kPieceBytes = qsizetype(1) << 20;
    constexpr int kRowsPerRead = 1024;
    const QString sql = QStringLiteral("COPY ") + plan.table.name + QStringLiteral(" (") + plan.columns.join(u',')
        + QStringLiteral(") FROM STDIN WITH (FREEZE)");
    RecordStore store;
    const int64_t copied = feedCopy(
        db, sql,
        [&](QByteArray &piece) {
            piece.reserve(kPieceBytes + 64 * 1024);
            while (piece.size() < kPieceBytes) {
                const int n = rows.next(store, kRowsPerRead);
                if (n == 0)
                    return false;
                for (int slot = 0; slot < n; ++slot) {
                    bool firstField = true;
                    for (int field : plan.fields) {
                        if (!firstField)
                            piece += '\t';
                        firstField = false;
                        appendCopyValue(store, slot, field, piece);
                    }
                    piece += '\n';
                }
            }
            return true;
        },
        damaged);
    if (copied != int64_t(rows.rowCount()))
        throw Exception(QStringLiteral("对不起，表“%1”恢复的记录数不一致").arg(plan.table.name));
    return copied;
}

// The rows of COPY data go in as they are, when the table's columns have
// the data's types; otherwise (a column dropped or retyped since the
// backup) through a table of the data's own types, from which the engine
// converts them as an INSERT would.
int64_t copyBinaryRows(DbConnection &db, const TablePlan &plan, CopyRows &rows, bool &damaged)
{
    QStringList names;
    QStringList types;
    tableColumns(db, plan.table.name, names, types);
    bool direct = plan.fields.size() == size_t(rows.names().size());
    for (qsizetype c = 0; direct && c < plan.columns.size(); ++c) {
        const qsizetype at = names.indexOf(plan.columns.at(c).toUpper());
        direct = at >= 0 && types.at(at) == rows.types().at(plan.fields[size_t(c)]);
    }
    QString sql;
    if (direct) {
        sql = QStringLiteral("COPY ") + plan.table.name + QStringLiteral(" (") + plan.columns.join(u',')
            + QStringLiteral(") FROM STDIN (FORMAT binary, FREEZE)");
    } else {
        QStringList staged;
        for (qsizetype f = 0; f < rows.types().size(); ++f) {
            // The type names come from the file: only the engine's own name of a known type goes into SQL.
            const QString type =
                db.Query(QStringLiteral("SELECT to_regtype($1)::text"), {Variant(rows.types().at(f))}).text(0, 0);
            if (type.isEmpty())
                throw Exception(QStringLiteral("对不起，字段“%1”的类型“%2”在数据库中没有")
                                    .arg(rows.names().at(f), rows.types().at(f)));
            staged.append(QStringLiteral("c%1 ").arg(f) + type);
        }
        db.ExecuteSql(QStringLiteral("CREATE TEMP TABLE qov_restore (") + staged.join(u',')
                      + QStringLiteral(") ON COMMIT DROP"));
        sql = QStringLiteral("COPY qov_restore FROM STDIN (FORMAT binary)");
    }
    const int64_t copied = feedCopy(
        db, sql, [&rows](QByteArray &piece) { return rows.next(piece); }, damaged);
    if (!direct) {
        QStringList picked;
        for (int f : plan.fields)
            picked.append(QStringLiteral("c%1").arg(f));
        db.ExecuteSql(QStringLiteral("INSERT INTO ") + plan.table.name + QStringLiteral(" (") + plan.columns.join(u',')
                      + QStringLiteral(") SELECT ") + picked.join(u',') + QStringLiteral(" FROM qov_restore"));
        db.ExecuteSql(QStringLiteral("DROP TABLE qov_restore"));
    }
    if (copied != rows.rowCount())
        throw Exception(QStringLiteral("对不起，表“%1”恢复的记录数不一致").arg(plan.table.name));
    return copied;
}

} // namespace

DatabaseBackup::DatabaseBackup(DbConnection &user, DbConnection &system, QString backupFolder, int32_t programVersion,
                               QString catalogueSchema, PasswordStore *passwords)
    : m_user(user)
    , m_system(system)
    , m_folder(std::move(backupFolder))
    , m_version(programVersion)
    , m_schema(std::move(catalogueSchema))
    , m_passwords(passwords)
{
}

void DatabaseBackup::KeepFree(qint64 reserveBytes, std::function<qint64(const QString &)> freeBytes)
{
    m_reserveBytes = reserveBytes;
    m_freeBytes = std::move(freeBytes);
}

void DatabaseBackup::say(const Progress &progress, const QString &text) const
{
    if (progress)
        progress(text);
}

void DatabaseBackup::CheckPlainName(const QString &name)
{
    if (name.trimmed().isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(QStringLiteral(".."))
        || name.contains(QChar(0)))
        throw Exception(QStringLiteral("对不起，备份文件名“%1”不正确").arg(name));
}

void DatabaseBackup::fillPasswordHashes(ClientDataSet &users) const
{
    const int id = users.FieldIndex(u"USERID");
    const int passwd = users.FieldIndex(u"PASSWD");
    if (id < 0 || passwd < 0)
        return;
    for (users.First(); !users.Eof(); users.Next()) {
        users.Edit();
        users.Fields(passwd).SetAsString(m_passwords->Hash(users.Fields(id).AsInteger()));
        users.Post();
    }
    users.MergeChangeLog();
}

QString DatabaseBackup::BackupDatabase(const QString &name, const Progress &progress)
{
    CheckPlainName(name);
    // The client sends "Name.DAT"; the file is always "Name.Dat".
    const QString base = name.left(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    CheckPlainName(base);
    const QString basePath = m_folder + u'/' + base;
    const QString finalPath = basePath + QStringLiteral(".Dat");

    m_user.CheckConnected();
    // The snapshot must be the first thing its transaction does.
    if (m_user.InTransaction())
        throw Exception(QStringLiteral("对不起，事务中不能备份数据库"));

    // The database's engine stops for everybody when its disk is full.
    DiskRoom room(m_folder, m_reserveBytes, m_freeBytes, base + QStringLiteral(".Dat"));
    room.checkStart();
    WorkFile work(basePath + QStringLiteral(".~Tmp"), room);
    DbTransaction snapshot(m_user);
    m_user.ExecuteSql(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY"));

    QStringList tables = m_user.ListTables();
    // Whom the running sessions' processes serve belongs to this run alone.
    tables.removeAll(SessionUserTable());
    for (const QString &t : tables) {
        if (!IsSqlIdentifier(t))
            throw Exception(QStringLiteral("对不起，表名“%1”不是有效的名称，不能备份").arg(t));
    }
    QString password;
    if (m_passwords) {
        password = m_passwords->Hash(1);
    } else if (tables.contains(QStringLiteral("USERS"))) {
        const Variant stored = LookupFieldValues(m_user, QStringLiteral("USERS"), QStringLiteral("PASSWD"),
                                                 QStringLiteral("USERID"), {Variant(1)});
        if (!stored.isNullOrEmpty())
            password = stored.toString();
    }
    work.write(BackupFile::EncodeHeader(password, m_version, tables, true));
    QByteArray piece;
    for (const QString &t : tables) {
        say(progress, QStringLiteral("正在备份表") + kQuote + t + kQuote + QStringLiteral(",请稍等..."));
        // A restore must bring the logons back: the file keeps the hashes,
        // which the rows read through a dataset take from the store.
        if (m_passwords && t == QStringLiteral("USERS")) {
            AppendValue<int32_t>(piece, BackupFile::kPacketTable);
            work.write(piece);
            piece.resize(0);
            writeTable(m_user, t, work, [this](ClientDataSet &rows) { fillPasswordHashes(rows); });
        } else {
            writeCopyTable(m_user, t, work);
        }
    }
    snapshot.commit();
    work.commitAs(finalPath, m_folder);
    return finalPath;
}

RestoreReport DatabaseBackup::RestoreDatabase(const QString &fileName, const QString &password,
                                              const Progress &progress)
{
    CheckPlainName(fileName);
    const QString path = m_folder + u'/' + fileName;
    if (!QFileInfo(path).isFile())
        throw Exception(QStringLiteral("对不起，您选择的备份文件不存在") + path);

    // The header is checked before the database is touched.
    BackupFile file(path);
    file.OpenHeader();
    if (!PasswordHash::verify(file.password(), password))
        throw Exception(QStringLiteral("您输入的密码不正确。请输入正确的系统管理员密码（备份文件内）"));
    if (file.version() != m_version)
        throw Exception(QStringLiteral("您这个备份文件是%1版中备份，不能在当前版本中恢复").arg(file.version(), 4));

    RestoreReport report;
    CatalogueReader catalogue(m_system, m_schema, DbName().toUpper());
    QHash<QString, QString> known; // upper case -> the catalogue's name
    for (const QString &t : catalogue.TableNames())
        known.insert(t.toUpper(), t);

    // Each packet is checked as it is read; a damaged one ends the restore
    // inside the transaction, so the database stays as it was.
    DbTransaction transaction(m_user);
    const auto rebuild = [&](int i, const QStringList &fileColumns, int64_t fileRows,
                             const std::function<int64_t(const TablePlan &, bool &damaged)> &load) {
        const QString &name = file.tables().at(i);
        const auto it = known.constFind(name.toUpper());
        if (it == known.constEnd()) {
            report.skippedTables.append(name);
            say(progress, QStringLiteral("表") + kQuote + name + kQuote + QStringLiteral("不在系统数据库中，没有恢复"));
            return;
        }
        TablePlan plan;
        plan.fileIndex = i;
        plan.table = catalogue.Table(it.value());
        for (int f = 0; f < int(fileColumns.size()); ++f) {
            const CatalogueColumn *column = plan.table.column(fileColumns.at(f));
            if (!column || column->dropped) {
                report.skippedColumns.append(plan.table.name + u'.' + fileColumns.at(f));
                continue;
            }
            plan.columns.append(column->name);
            plan.fields.push_back(f);
        }
        say(progress, QStringLiteral("正在恢复表") + kQuote + name + kQuote + QStringLiteral(",请稍等..."));
        bool damaged = false;
        try {
            // Keys and indexes are built once over the loaded rows, not row by row.
            m_user.ExecuteSql(QStringLiteral("DROP TABLE IF EXISTS ") + plan.table.name);
            m_user.ExecuteSql(plan.table.createTableStatement(QString(), false));
            if (!plan.columns.isEmpty() && fileRows > 0)
                report.rows += load(plan, damaged);
            for (const QString &sql : plan.table.keyStatements(QString()))
                m_user.ExecuteSql(sql);
            // The rows came with their IDs: new ones must follow them.
            UserDatabase::MoveIdentitiesPastRows(m_user, plan.table);
        } catch (const Exception &e) {
            if (damaged)
                throw;
            throw Exception(QStringLiteral("恢复表“%1”出错：%2").arg(name, e.message()));
        }
        report.restored.append(plan.table.name);
    };
    file.ForEachTableStreamed(
        [&](int i, PacketRows &rows) {
            QStringList columns;
            for (const FieldDef &f : rows.fields())
                columns.append(f.name);
            rebuild(i, columns, rows.rowCount(),
                    [&](const TablePlan &plan, bool &damaged) { return copyRows(m_user, plan, rows, damaged); });
        },
        [&](int i, CopyRows &rows) {
            rebuild(i, rows.names(), rows.rowCount(),
                    [&](const TablePlan &plan, bool &damaged) { return copyBinaryRows(m_user, plan, rows, damaged); });
        });
    // The restored hashes move to the store; USERS keeps none.
    std::unique_ptr<PasswordStore::Replacement> hashes;
    if (m_passwords && report.restored.contains(QStringLiteral("USERS")))
        hashes = m_passwords->BeginReplaceAll(PasswordStore::TakeFromUsersTable(m_user));
    for (const QString &c : std::as_const(report.skippedColumns))
        say(progress, QStringLiteral("字段") + kQuote + c + kQuote + QStringLiteral("不在系统数据库中，没有恢复"));
    // The tables were made anew: the sessions' privileges and the guards with them.
    SessionPrivileges::Apply(m_user);
    // The database first: should it fail, the store's side is rolled back
    // with it.
    transaction.commit();
    if (hashes)
        hashes->commit();
    return report;
}

} // namespace quendix
