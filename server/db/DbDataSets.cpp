#include "server/db/DbDataSets.h"

#include "foundation/ByteReader.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DataPacket.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "server/db/DbConnection.h"
#include "server/db/DbError.h"
#include "server/db/DbFieldValues.h"
#include "server/db/DbResult.h"
#include "server/db/DbTransaction.h"

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

namespace quendix {

namespace {

// Whether a read is limited to one page; otherwise it takes every row.
bool readsOnePage(int rowsPerPage, int page)
{
    return rowsPerPage > 0 && page >= 0;
}

// The most rows of a page read in one result, rather than a result per row:
// what the windows page by, with room. libpq holds such a page whole before
// the reply's limit is looked at, so a page of rows of megabytes each stays
// within a few times the limit.
constexpr int kWholePageRows = 50;

// The statement that reads one page.
QString pageStatement(const QString &sql, int rowsPerPage, int page)
{
    if (!readsOnePage(rowsPerPage, page))
        return sql;
    QStringView body = QStringView(sql).trimmed();
    while (body.endsWith(u';'))
        body = body.chopped(1).trimmed();
    const int64_t offset = page >= 1 ? int64_t(page - 1) * rowsPerPage : 0;
    // Built in one piece, without the copies of the pieces and arg()'s
    // passes over the text.
    char limit[24];
    char skip[24];
    const char *limitEnd = std::to_chars(limit, limit + sizeof limit, rowsPerPage).ptr;
    const char *skipEnd = std::to_chars(skip, skip + sizeof skip, offset).ptr;
    QString out;
    out.reserve(body.size() + 64);
    out += u"SELECT * FROM (";
    out += body;
    // The line break keeps a trailing "--" comment from hiding the bracket.
    out += u"\n) q LIMIT ";
    out += QLatin1StringView(limit, limitEnd);
    out += u" OFFSET ";
    out += QLatin1StringView(skip, skipEnd);
    return out;
}

// Types the dataset has no field for (json, uuid, arrays ...) travel as text.
bool asText(const DbResult &result, int column)
{
    return result.fieldType(column) == FieldType::ftUnknown;
}

std::vector<FieldDef> pageFields(const DbResult &result)
{
    std::vector<FieldDef> defs;
    defs.reserve(static_cast<size_t>(result.columnCount()));
    for (int c = 0; c < result.columnCount(); ++c) {
        FieldDef def = result.fieldDef(c);
        if (asText(result, c))
            def.type = FieldType::ftMemo;
        // Two columns of one name (a join's "ID"s) both stay readable.
        const QString base = def.name.isEmpty() ? QStringLiteral("COLUMN") : def.name;
        QString name = base;
        for (int n = 1; std::any_of(defs.begin(), defs.end(),
                                    [&](const FieldDef &d) { return d.name.compare(name, Qt::CaseInsensitive) == 0; });
             ++n)
            name = base + QStringLiteral("_%1").arg(n);
        def.name = name;
        def.required = false;
        def.readOnly = false;
        defs.push_back(def);
    }
    return defs;
}

[[noreturn]] void badName(const QString &what, const QString &name)
{
    throw Exception(QStringLiteral("对不起，%1“%2”不是有效的名称").arg(what, name));
}

struct CatalogueKeys {
    const char *table;
    const char *keys;
};

// The catalogue tables' own keys: they are not described in the catalogue.
constexpr CatalogueKeys kCatalogueKeys[] = {
    {"METHOD", "METHOD"},
    {"USERTABLE", "U_DATABASE;U_TABLE"},
    {"USERFIELD", "U_DATABASE;U_TABLE;U_FIELD"},
    {"USERDATABASE", "U_DATABASE"},
    {"QUENDIX_PRINT", "PRINT_TYPE;PRINT_ID;PRINT_NAME"},
    {"USERPROCEDURE", "U_DATABASE;U_PROCEDURENAME"},
    {"USERFUNCTION", "U_DATABASE;U_FUNCTIONNAME"},
    {"USERINDEX", "U_DATABASE;U_TABLE;U_INDEX"},
    {"USERINDEXITEM", "U_DATABASE;U_TABLE;U_INDEX;U_INDEXFIELD"},
    {"USERQUERYS", "DLFS;QUERYNO"},
    {"USERQUERYFIELD", "DLFS;QUERYNO;FIELDEN"},
    {"USERQUERYWHERE", "DLFS;QUERYNO;WHERE_NAME"},
};

// "master.X" or the older "MASTER..X": the catalogue table X; else empty.
QString catalogueTable(const QString &table)
{
    const QString prefix = QStringLiteral("master.");
    if (!table.startsWith(prefix, Qt::CaseInsensitive))
        return {};
    QString rest = table.mid(prefix.size());
    if (rest.startsWith(u'.'))
        rest.remove(0, 1);
    return rest.toUpper();
}

QStringList requiredCatalogueFields(DbConnection &keys, const QString &bareTable)
{
    const DbResult present = keys.Query(QStringLiteral("SELECT to_regclass('master.userfield') IS NOT NULL"));
    if (present.rowCount() == 0 || !present.value(0, 0).toBool())
        return {};
    const DbResult rows = keys.Query(
        QStringLiteral("SELECT U_FIELD FROM master.userfield WHERE upper(U_DATABASE::text)=upper($1)"
                       " AND upper(U_TABLE::text)=upper($2) AND U_REQUIRED=1 ORDER BY U_ORDER, U_FIELD"),
        {Variant(DbName()), Variant(bareTable)});
    QStringList out;
    for (int r = 0; r < rows.rowCount(); ++r)
        out.append(rows.text(r, 0).trimmed().toUpper());
    return out;
}

QStringList primaryKey(DbConnection &db, const QString &table)
{
    const DbResult rows = db.Query(
        QStringLiteral("SELECT upper(a.attname::text) FROM pg_index i"
                       " JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey)"
                       " WHERE i.indrelid = to_regclass($1) AND i.indisprimary"
                       " ORDER BY array_position(i.indkey::int2[], a.attnum)"),
        {Variant(table)});
    QStringList out;
    for (int r = 0; r < rows.rowCount(); ++r)
        out.append(rows.text(r, 0));
    return out;
}

// " WHERE K1=$n AND K2=$n+1 ...", a null original as "IS NULL".
QString keyCondition(const DeltaPacket &delta, int row, const QStringList &keys, const std::vector<int> &keyFields,
                     std::vector<Variant> &params)
{
    QString condition;
    for (int i = 0; i < keys.size(); ++i) {
        const Variant old = delta.oldValue(row, keyFields[static_cast<size_t>(i)]);
        condition += i == 0 ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
        if (old.isNullOrEmpty()) {
            condition += keys[i] + QStringLiteral(" IS NULL");
        } else {
            params.push_back(old);
            condition += keys[i] + QStringLiteral("=$%1").arg(params.size());
        }
    }
    return condition;
}

} // namespace

namespace {

// How a page reads each column. Texts go from the result through one
// buffer, without a string of their own; a fixed-width string loses its
// trailing blanks. Integers, amounts and dates are read from the bytes where
// they can be, without a Variant between.
enum class Column : char { Value, TextWhole, TextTrimmed, Unknown, Integer, Amount, DateTime };

std::vector<Column> pageColumns(const DbResult &result, const std::vector<FieldDef> &defs)
{
    std::vector<Column> columns(defs.size(), Column::Value);
    for (size_t c = 0; c < defs.size(); ++c) {
        // The raw readers know which database types they take; another
        // type of the same storage goes through the general reader.
        const FieldType type = defs[c].type;
        const StorageKind kind = StorageKindOf(type);
        if (asText(result, static_cast<int>(c)))
            columns[c] = Column::Unknown;
        else if (kind == StorageKind::Text)
            columns[c] = type == FieldType::ftString ? Column::TextTrimmed : Column::TextWhole;
        else if (kind == StorageKind::Int32 || kind == StorageKind::Int64)
            columns[c] = Column::Integer;
        else if (kind == StorageKind::Decimal)
            columns[c] = Column::Amount;
        else if (kind == StorageKind::DateTime)
            columns[c] = Column::DateTime;
    }
    return columns;
}

// Fills a dataset from the results of a row-by-row query: the first result
// gives the fields, each one its rows.
class PageFiller
{
public:
    explicit PageFiller(ClientDataSet &out)
        : m_out(out)
    {
    }

    void add(const DbResult &result)
    {
        if (!m_loader)
            start(result);
        for (int row = 0; row < result.rowCount(); ++row)
            fill(result, row, m_loader->Append());
    }

    // After a failure: no half-read result is left to look like the whole of it.
    void abandon()
    {
        if (!m_loader)
            return;
        m_loader.reset();
        m_out.Close();
    }

    // The dataset at its first row; a query without any result leaves it as it was.
    void finish()
    {
        if (!m_loader)
            return;
        m_loader->Finish();
        m_out.First();
    }

private:
    void start(const DbResult &result)
    {
        m_defs = pageFields(result);
        m_out.Close();
        m_out.DeleteIndexes();
        m_out.ClearFieldDefs();
        for (const FieldDef &def : m_defs)
            m_out.AddFieldDef(def);
        m_out.CreateDataSet();
        m_columns = pageColumns(result, m_defs);
        // Rows from the database are the dataset's starting point, not changes.
        m_loader.emplace(m_out);
    }

    void fill(const DbResult &result, int row, int32_t slot)
    {
        RecordStore &store = m_loader->Store();
        for (int c = 0; c < static_cast<int>(m_columns.size()); ++c) {
            if (result.isNull(row, c))
                continue;
            switch (m_columns[static_cast<size_t>(c)]) {
            case Column::TextWhole:
            case Column::TextTrimmed: {
                const QByteArrayView raw = result.raw(row, c);
                // A UTF-8 byte never makes more than one UTF-16 unit.
                m_buffer.resize(raw.size());
                const QChar *end = m_utf8.appendToBuffer(m_buffer.data(), raw);
                qsizetype n = end - m_buffer.constData();
                if (m_columns[static_cast<size_t>(c)] == Column::TextTrimmed) {
                    while (n > 0 && m_buffer.at(n - 1) == u' ')
                        --n;
                }
                store.setText(slot, c, QStringView(m_buffer.constData(), n));
                break;
            }
            case Column::Unknown: store.setValue(slot, c, Variant(result.text(row, c))); break;
            case Column::Integer: {
                int64_t v = 0;
                if (result.rawInteger(row, c, v))
                    store.setInt(slot, c, v);
                else
                    setValue(result, row, c, slot);
                break;
            }
            case Column::Amount: {
                Decimal v;
                if (result.rawDecimal(row, c, v))
                    store.setInt(slot, c, v.scaled());
                else
                    setValue(result, row, c, slot);
                break;
            }
            case Column::DateTime: {
                double v = 0;
                if (result.rawDateTime(row, c, v))
                    store.setDouble(slot, c, v);
                else
                    setValue(result, row, c, slot);
                break;
            }
            case Column::Value: setValue(result, row, c, slot); break;
            }
        }
    }

    void setValue(const DbResult &result, int row, int c, int32_t slot)
    {
        m_loader->Store().setValue(slot, c, CopyFieldValue(result, row, c, m_defs[static_cast<size_t>(c)].type));
    }

    ClientDataSet &m_out;
    std::vector<FieldDef> m_defs;
    std::vector<Column> m_columns;
    std::optional<ClientDataSet::RowLoader> m_loader;
    QStringDecoder m_utf8{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
    QString m_buffer;
};

// Writes the rows of a row-by-row query straight as the data packet that a
// dataset filled by PageFiller would save: the same fields, values and row
// order, without a dataset between. Values the raw readers take go from the
// result into the packet; the others through a one-row store, so they are
// converted as the dataset converts them. The rows are written through a
// cursor into room made ahead, not appended value by value: an append costs
// more than most values it writes.
class PacketWriter
{
public:
    explicit PacketWriter(QByteArray &out)
        : m_out(out)
        , m_base(out.size())
        , m_end(out.size())
    {
    }

    qsizetype size() const { return m_end - m_base; }

    void add(const DbResult &result)
    {
        if (!m_started)
            start(result);
        const int columns = static_cast<int>(m_columns.size());
        const qsizetype mapBytes = (columns + 7) / 8;
        for (int row = 0; row < result.rowCount(); ++row) {
            m_order += DataPacket::RowOrderStep;
            put<int64_t>(m_order);
            put<uint8_t>(static_cast<uint8_t>(ClientDataSet::UpdateStatus::Unmodified));
            const qsizetype mapAt = m_end;
            std::memset(room(mapBytes), 0, static_cast<size_t>(mapBytes));
            m_end += mapBytes;
            for (int c = 0; c < columns; ++c) {
                // Read through m_data each time: a value may move the buffer.
                if (!writeValue(result, row, c))
                    m_data[mapAt + c / 8] = static_cast<char>(m_data[mapAt + c / 8] | (1 << (c % 8)));
            }
            ++m_rows;
        }
    }

    void finish()
    {
        // As a dataset that never opened answers SaveToBytes.
        if (!m_started)
            throw Exception(QStringLiteral("数据集没有打开"));
        std::memcpy(m_data + m_rowCountAt, &m_rows, sizeof m_rows);
        put<uint32_t>(0); // no deleted rows
        m_out.resize(m_end);
    }

private:
    void start(const DbResult &result)
    {
        m_defs = pageFields(result);
        // As CreateDataSet refuses a statement without columns.
        if (m_defs.empty())
            throw Exception(QStringLiteral("没有字段定义，不能创建数据集"));
        m_columns = pageColumns(result, m_defs);
        m_int32.resize(m_defs.size());
        m_raw.resize(m_defs.size());
        for (size_t c = 0; c < m_defs.size(); ++c) {
            m_int32[c] = StorageKindOf(m_defs[c].type) == StorageKind::Int32;
            m_raw[c] = result.rawKind(static_cast<int>(c));
        }
        m_out.resize(m_base);
        DataPacket::writeHeader(m_out, DataPacket::Kind::Data, m_defs);
        AppendValue<uint32_t>(m_out, 0); // no change log
        m_rowCountAt = m_out.size();
        AppendValue<uint32_t>(m_out, 0);
        m_end = m_out.size();
        // A page comes in one result: room for all of it at once (texts
        // double as UTF-16, other values take at most 8 bytes). The result's
        // memory holds every value's bytes, so it bounds them without a look
        // at each.
        const qsizetype estimate =
            256 + 2 * result.memorySize() + result.rowCount() * (16 + 12 * static_cast<qsizetype>(m_defs.size()));
        m_out.resize(m_end + estimate);
        m_data = m_out.data();
        m_started = true;
    }

    // Room for n more bytes at m_end.
    char *room(qsizetype n)
    {
        if (m_out.size() - m_end < n) [[unlikely]] {
            m_out.resize(std::max(m_end + n, m_out.size() + m_out.size() / 2));
            m_data = m_out.data();
        }
        return m_data + m_end;
    }

    template<typename T> void put(T value)
    {
        std::memcpy(room(sizeof value), &value, sizeof value);
        m_end += sizeof value;
    }

    void putString(QStringView text)
    {
        const qsizetype bytes = 2 * text.size();
        char *p = room(4 + bytes);
        const auto units = static_cast<uint32_t>(text.size());
        std::memcpy(p, &units, 4);
        std::memcpy(p + 4, text.utf16(), static_cast<size_t>(bytes));
        m_end += 4 + bytes;
    }

    // A text of well-formed UTF-8 is decoded straight into the packet as
    // its UTF-16 units; false for any other (a malformed sequence, a byte
    // order mark that the general decoder drops), which that decoder takes.
    bool putUtf8(QByteArrayView raw, bool trimmed)
    {
        const auto *s = reinterpret_cast<const unsigned char *>(raw.data());
        qsizetype n = raw.size();
        // A blank is one byte in UTF-8 and never part of another character.
        if (trimmed) {
            while (n > 0 && s[n - 1] == ' ')
                --n;
        }
        if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
            return false;
        // A UTF-8 byte never makes more than one UTF-16 unit.
        char *const start = room(4 + 2 * n) + 4;
        char *p = start;
        const auto put = [&p](unsigned unit) {
            p[0] = static_cast<char>(unit & 0xFF);
            p[1] = static_cast<char>(unit >> 8);
            p += 2;
        };
        const auto follows = [&](qsizetype i) { return i < n && (s[i] & 0xC0) == 0x80; };
        for (qsizetype i = 0; i < n;) {
            const unsigned c = s[i];
            if (c < 0x80) {
                put(c);
                i += 1;
            } else if (c >= 0xC2 && c <= 0xDF && follows(i + 1)) {
                put(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
                i += 2;
            } else if (c >= 0xE0 && c <= 0xEF && follows(i + 1) && follows(i + 2) && !(c == 0xE0 && s[i + 1] < 0xA0)
                       && !(c == 0xED && s[i + 1] >= 0xA0)) {
                put(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
                i += 3;
            } else if (c >= 0xF0 && c <= 0xF4 && follows(i + 1) && follows(i + 2) && follows(i + 3)
                       && !(c == 0xF0 && s[i + 1] < 0x90) && !(c == 0xF4 && s[i + 1] >= 0x90)) {
                const unsigned point =
                    ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
                put(0xD800 + ((point - 0x10000) >> 10));
                put(0xDC00 + ((point - 0x10000) & 0x3FF));
                i += 4;
            } else {
                return false;
            }
        }
        const auto units = static_cast<uint32_t>((p - start) / 2);
        std::memcpy(start - 4, &units, 4);
        m_end += 4 + 2 * static_cast<qsizetype>(units);
        return true;
    }

    // Appends a column's value; false for a null, which has no bytes.
    bool writeValue(const DbResult &result, int row, int c)
    {
        if (result.isNull(row, c))
            return false;
        const auto at = static_cast<size_t>(c);
        switch (m_columns[at]) {
        case Column::TextWhole:
        case Column::TextTrimmed: {
            const QByteArrayView raw = result.raw(row, c);
            const bool trimmed = m_columns[at] == Column::TextTrimmed;
            if (putUtf8(raw, trimmed))
                return true;
            // A UTF-8 byte never makes more than one UTF-16 unit.
            m_buffer.resize(raw.size());
            const QChar *end = m_utf8.appendToBuffer(m_buffer.data(), raw);
            qsizetype n = end - m_buffer.constData();
            if (trimmed) {
                while (n > 0 && m_buffer.at(n - 1) == u' ')
                    --n;
            }
            putString(QStringView(m_buffer.constData(), n));
            return true;
        }
        // The raw readers' checks of the type were made for the column, and
        // the value is not null.
        case Column::Integer: {
            int64_t v = 0;
            if (m_raw[at] != DbResult::RawKind::Integer || !DbResult::readInteger(result.raw(row, c), v))
                return viaStore(result, row, c);
            if (m_int32[at])
                put<int32_t>(static_cast<int32_t>(static_cast<uint32_t>(v)));
            else
                put<int64_t>(v);
            return true;
        }
        case Column::Amount: {
            Decimal v;
            if (m_raw[at] != DbResult::RawKind::Decimal || !DbResult::readDecimal(result.raw(row, c), v))
                return viaStore(result, row, c);
            put<int64_t>(v.scaled());
            return true;
        }
        case Column::DateTime: {
            double v = 0;
            if (m_raw[at] != DbResult::RawKind::DateTime || !DbResult::readDateTime(result.raw(row, c), v))
                return viaStore(result, row, c);
            put<double>(v);
            return true;
        }
        case Column::Unknown: putString(result.text(row, c)); return true;
        case Column::Value: break;
        }
        return viaStore(result, row, c);
    }

    bool viaStore(const DbResult &result, int row, int c)
    {
        // Made for the first such value: most pages have none.
        if (!m_scratchReady) {
            m_scratch.reset(m_defs);
            m_scratch.appendSlots(1);
            m_scratchReady = true;
        }
        m_scratch.setValue(0, c, CopyFieldValue(result, row, c, m_defs[static_cast<size_t>(c)].type));
        if (m_scratch.isNull(0, c))
            return false;
        m_spill.resize(0);
        DataPacket::writeValue(m_spill, m_scratch, 0, c);
        m_scratch.setNull(0, c);
        std::memcpy(room(m_spill.size()), m_spill.constData(), static_cast<size_t>(m_spill.size()));
        m_end += m_spill.size();
        return true;
    }

    QByteArray &m_out;
    const qsizetype m_base;
    // The packet's bytes end here; past it, up to m_out's size, is room.
    qsizetype m_end;
    char *m_data = nullptr;
    bool m_started = false;
    std::vector<FieldDef> m_defs;
    std::vector<Column> m_columns;
    std::vector<bool> m_int32;
    std::vector<DbResult::RawKind> m_raw;
    RecordStore m_scratch;
    bool m_scratchReady = false;
    QByteArray m_spill; // a value written through the store
    qsizetype m_rowCountAt = 0;
    uint32_t m_rows = 0;
    int64_t m_order = 0;
    QStringDecoder m_utf8{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
    QString m_buffer;
};

} // namespace

void OpenPagedQuery(DbConnection &db, const QString &sql, int rowsPerPage, int page, ClientDataSet &out)
{
    const QString statement = pageStatement(sql, rowsPerPage, page);
    out.DisableControls();
    try {
        PageFiller filler(out);
        try {
            // A whole table's rows go into the dataset as they arrive, so that
            // the database's result and the dataset are never held at once; a
            // page is small and comes in one piece, without the cost of a
            // result per row.
            if (readsOnePage(rowsPerPage, page))
                filler.add(db.Query(statement));
            else
                db.QueryRows(statement, {}, [&](const DbResult &rows) { filler.add(rows); });
        } catch (...) {
            filler.abandon();
            throw;
        }
        filler.finish();
    } catch (...) {
        out.EnableControls();
        throw;
    }
    out.EnableControls();
}

void WritePagedQuery(DbConnection &db, const QString &sql, int rowsPerPage, int page, QByteArray &packet,
                     qsizetype maxBytes)
{
    const QString statement = pageStatement(sql, rowsPerPage, page);
    PacketWriter writer(packet);
    ResultAllowance *allowance = db.Allowance();
    const auto add = [&](const DbResult &rows) {
        writer.add(rows);
        if (writer.size() > maxBytes)
            throw Exception(ResultTooLargeText(maxBytes));
        if (allowance)
            allowance->grown(writer.size());
    };
    // A whole table row by row, so that a result past the limit stops there;
    // a page's rows are bounded, and a result per row would cost more than
    // reading them.
    db.QueryRows(statement, {}, add, !(readsOnePage(rowsPerPage, page) && rowsPerPage <= kWholePageRows));
    writer.finish();
}

void ForEachPagedRow(DbConnection &db, const QString &sql, int rowsPerPage, int page,
                     const std::function<void(const std::vector<FieldDef> &fields)> &fields,
                     const std::function<void(std::vector<Variant> &&row)> &row)
{
    bool described = false;
    db.QueryRows(pageStatement(sql, rowsPerPage, page), {}, [&](const DbResult &result) {
        if (!described) {
            fields(pageFields(result));
            described = true;
        }
        const int columns = result.columnCount();
        for (int r = 0; r < result.rowCount(); ++r) {
            std::vector<Variant> values;
            values.reserve(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (asText(result, c))
                    values.push_back(Variant(result.isNull(r, c) ? QString() : result.text(r, c)));
                else
                    values.push_back(FieldToVariant(result, r, c, true));
            }
            row(std::move(values));
        }
    });
}

PagedRows OpenPagedRows(DbConnection &db, const QString &sql, int rowsPerPage, int page)
{
    PagedRows out;
    ForEachPagedRow(
        db, sql, rowsPerPage, page, [&](const std::vector<FieldDef> &fields) { out.fields = fields; },
        [&](std::vector<Variant> &&row) { out.rows.push_back(std::move(row)); });
    return out;
}

QStringList GetKeyFields(DbConnection &keys, const QString &table, DbConnection *data)
{
    const QString catalogue = catalogueTable(table);
    for (const CatalogueKeys &k : kCatalogueKeys) {
        if (catalogue == QLatin1String(k.table))
            return QString::fromLatin1(k.keys).split(u';');
    }
    if (!IsSqlIdentifier(table))
        badName(QStringLiteral("表名"), table);

    QStringList fields = requiredCatalogueFields(keys, table.section(u'.', -1));
    if (fields.isEmpty())
        fields = primaryKey(data ? *data : keys, table);
    if (fields.isEmpty())
        throw Exception(QStringLiteral("对不起,表\"%1\"没有设定主键.").arg(table));
    return fields;
}

namespace {

// The statements of a save's unit: prepared, spared their parse and plan
// when they come again (a till's bill of as many lines as the last), or
// not. A unit that opens its transaction with a setup sends its BEGIN with
// its first statement.
class SaveUnit
{
public:
    // `hold`: the statements at the end whose rows are not counted may be
    // held for what follows the save (handOver), with the BEGIN when the
    // unit has not opened its transaction before them.
    SaveUnit(DbConnection &data, const QString &setup, bool prepared, bool hold = false)
        : m_data(data)
        , m_setup(data.InTransaction() ? QString() : setup)
        , m_prepared(prepared)
        , m_hold(hold && prepared)
    {
        if (m_setup.isEmpty())
            m_unit.emplace(data);
    }

    // `counted`: the caller looks at the rows it touched.
    int64_t execute(const QString &sql, const std::vector<Variant> &params, bool counted = true)
    {
        // The engine keeps a prepared statement's plan for as long as the
        // connection: one of a bulk import's thousands of rows runs afresh.
        constexpr size_t kMostPreparedParams = 4096;
        const bool prepared = m_prepared && params.size() <= kMostPreparedParams;
        if (prepared && m_hold && !counted) {
            m_held.push_back(HeldStatement{sql, params});
            return 0;
        }
        flush();
        if (m_unit)
            return prepared ? m_data.ExecutePrepared(sql, params) : m_data.ExecuteSql(sql, params);
        int64_t rows = 0;
        m_unit.emplace(m_data, [&] {
            if (prepared) {
                rows = m_data.StartDbTransactionPrepared(m_setup, sql, params);
            } else {
                m_data.StartDbTransaction(m_setup);
                rows = m_data.ExecuteSql(sql, params);
            }
        });
        return rows;
    }

    // Before what is not a statement of the save (its keys looked up).
    void begin()
    {
        flush();
        if (!m_unit)
            m_unit.emplace(m_data, m_setup);
    }

    void commit()
    {
        begin();
        m_unit->commit();
    }

    // `work` sends what the unit held (null: nothing), the BEGIN among it
    // where the unit has not opened its transaction yet; the unit then
    // goes on in the transaction that sent.
    void handOver(const std::function<void(const HeldSave *held)> &work)
    {
        HeldSave held{!m_unit, m_setup, std::exchange(m_held, {})};
        if (held.statements.empty() || m_unit) {
            begin();
            work(held.statements.empty() ? nullptr : &held);
            return;
        }
        m_unit.emplace(m_data, [&] { work(&held); });
    }

    void rollback()
    {
        if (m_unit)
            m_unit->rollback();
    }

private:
    void flush()
    {
        if (m_held.empty())
            return;
        HeldSave held{!m_unit, m_setup, std::exchange(m_held, {})};
        if (m_unit)
            m_data.RunHeld(held);
        else
            m_unit.emplace(m_data, [&] { m_data.RunHeld(held); });
    }

    DbConnection &m_data;
    const QString m_setup;
    const bool m_prepared;
    const bool m_hold;
    std::optional<DbTransaction> m_unit;
    std::vector<HeldStatement> m_held;
};

// The changes of one table, inside the save's unit.
void applyChanges(DbConnection &data, DbConnection &keys, const QString &table, const DeltaPacket &delta,
                  SaveUnit &unit)
{
    const auto execute = [&](const QString &sql, const std::vector<Variant> &params) {
        return unit.execute(sql, params);
    };
    if (!IsSqlIdentifier(table))
        badName(QStringLiteral("表名"), table);
    QStringList names;
    for (const FieldDef &def : delta.fieldDefs()) {
        if (!IsSqlIdentifier(def.name) || def.name.contains(u'.'))
            badName(QStringLiteral("字段名"), def.name);
        names.append(def.name);
    }
    if (delta.rowCount() == 0)
        return;

    bool needsKeys = false;
    for (int r = 0; r < delta.rowCount(); ++r)
        needsKeys = needsKeys || delta.kind(r) != DeltaPacket::Kind::Insert;
    QStringList keyNames;
    std::vector<int> keyFields;
    if (needsKeys) {
        unit.begin();
        keyNames = GetKeyFields(keys, table, &data);
        for (const QString &key : keyNames) {
            const int f = delta.fieldIndex(key);
            if (f < 0)
                throw Exception(QStringLiteral("对不起，表“%1”的修改数据中没有主键字段“%2”").arg(table, key));
            keyFields.push_back(f);
        }
    }

    // New rows that follow one another go in as one statement, as many as
    // the engine's limit of parameters lets one statement take.
    const int perStatement = std::clamp(65535 / std::max(delta.fieldCount(), 1), 1, 1000);
    const QString insertInto =
        QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + names.join(u',') + QStringLiteral(") VALUES ");
    for (int r = 0; r < delta.rowCount(); ++r) {
        std::vector<Variant> params;
        switch (delta.kind(r)) {
        case DeltaPacket::Kind::Insert: {
            const int first = r;
            QString sql = insertInto;
            for (; r < delta.rowCount() && r - first < perStatement && delta.kind(r) == DeltaPacket::Kind::Insert;
                 ++r) {
                sql += r == first ? QStringLiteral("(") : QStringLiteral(",(");
                for (int f = 0; f < delta.fieldCount(); ++f) {
                    params.push_back(delta.newValue(r, f));
                    sql += (f == 0 ? QStringLiteral("$") : QStringLiteral(",$")) + QString::number(params.size());
                }
                sql += u')';
            }
            --r; // the loop's step moves on to the row after the last one taken
            unit.execute(sql, params, false);
            break;
        }
        case DeltaPacket::Kind::Modify: {
            QStringList set;
            for (int f = 0; f < delta.fieldCount(); ++f) {
                if (!delta.isChanged(r, f))
                    continue;
                params.push_back(delta.newValue(r, f));
                set.append(names[f] + QStringLiteral("=$%1").arg(params.size()));
            }
            if (set.isEmpty())
                break;
            const QString condition = keyCondition(delta, r, keyNames, keyFields, params);
            if (execute(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + set.join(u',') + condition,
                        params)
                == 0)
                throw Exception(QStringLiteral("对不起，表“%1”中没有找到要修改的记录，它可能已被其他用户修改或删除").arg(table));
            break;
        }
        case DeltaPacket::Kind::Delete: {
            const QString condition = keyCondition(delta, r, keyNames, keyFields, params);
            if (execute(QStringLiteral("DELETE FROM ") + table + condition, params) == 0)
                throw Exception(QStringLiteral("对不起，表“%1”中没有找到要删除的记录，它可能已被其他用户修改或删除").arg(table));
            break;
        }
        }
    }
}

// `work` in one unit, its statements prepared. Where a prepared statement
// failed as the same statement run afresh might not (its table retyped or
// recreated since, the statement dropped), the unit is rolled back and runs
// again unprepared, so that it fails or succeeds as that would, with the
// same message.
void inSaveUnit(DbConnection &data, const QString &setup, const std::function<void(SaveUnit &unit)> &work,
                bool hold = false)
{
    static_cast<void>(data.TakePreparedStale());
    {
        SaveUnit unit(data, setup, true, hold);
        try {
            work(unit);
            unit.commit();
            return;
        } catch (const DbError &) {
            if (!data.TakePreparedStale())
                throw;
        }
        unit.rollback();
    }
    data.DropStalePrepared();
    SaveUnit unit(data, setup, false);
    work(unit);
    unit.commit();
}

} // namespace

void ApplyDelta(DbConnection &data, DbConnection &keys, const QString &table, const DeltaPacket &delta)
{
    inSaveUnit(data, {}, [&](SaveUnit &unit) { applyChanges(data, keys, table, delta, unit); });
}

void ApplyDeltas(DbConnection &data, DbConnection &keys, const std::vector<std::pair<QString, DeltaPacket>> &deltas,
                 const QString &setup, const std::function<void(const HeldSave *held)> &beforeCommit)
{
    inSaveUnit(
        data, setup,
        [&](SaveUnit &unit) {
            for (const auto &[table, delta] : deltas)
                applyChanges(data, keys, table, delta, unit);
            if (beforeCommit)
                unit.handOver(beforeCommit);
        },
        bool(beforeCommit));
}

} // namespace quendix
