/*
 * Copies grid rows to the clipboard and pastes them into document lines. Copying collects the
 * visible columns and the chosen record numbers, writes them as a typed binary stream and derives
 * the tab-separated text from that same stream. Pasting prefers the stream, falls back to the
 * text, and appends one line per row. Both sources meet in ClipboardRows, where each row holds one
 * value per column. Export with writeValue and Read with readValue describe the same byte layout
 * from two sides, so they have to change together.
 */
#include "client/shell/GridClipboard.h"

#include "client/widgets/TFRM_COPY.h"
#include "client/widgets/TFRM_SELECTFIELD.h"
#include "client/widgets/WaitingProgress.h"
#include "foundation/AnsiText.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DataSetModel.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/FieldDef.h"

#include <QAbstractProxyModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTableView>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace quendix {

namespace {

const QString kFormatName = QStringLiteral("VCLDBIF");
// 14 bytes for the seven name characters at two bytes each, 1 for the version and 4 for the column
// count.
constexpr int kHeaderSize = 19;

// These numbers are stored in the stream, so renumbering them makes rows copied by another build
// unreadable. vtEnd stands where a row's first type byte would, which is why no value may use 0.
enum ValueType : uint8_t {
    vtEnd = 0,
    vtNone = 1,
    vtNull = 2,
    vtInteger = 3,
    vtFloat = 4,
    vtText = 5,
    vtOther = 6,
};

[[noreturn]] void wrongFormat()
{
    throw Exception(QStringLiteral("要粘贴的类型不正确"));
}

// The byte order is fixed as little-endian, whatever the machine uses.
void appendInt32(QByteArray &out, int32_t v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Writes the type, the length and then the bytes. The length counts encoded bytes and not
// characters, so it is taken after the conversion.
void appendText(QByteArray &out, uint8_t type, const QString &text)
{
    const QByteArray bytes = ToAnsi(text);
    out.append(static_cast<char>(type));
    appendInt32(out, static_cast<int32_t>(bytes.size()));
    out.append(bytes);
}

// Writes the field's value in the current record. Each path writes exactly one type byte, even for
// a column without a field, because the reader expects one value per column and would lose its
// place otherwise.
void writeValue(QByteArray &out, ClientDataSet &ds, int field)
{
    if (field < 0) {
        out.append(static_cast<char>(vtNone));
        return;
    }
    Field &f = ds.Fields(field);
    const FieldType type = f.Def().type;
    if (StorageKindOf(type) == StorageKind::None || StorageKindOf(type) == StorageKind::Bytes) {
        out.append(static_cast<char>(vtNone));
        return;
    }
    // Null keeps its own type: on pasting, a null is written to the field, while a missing value
    // leaves the field alone.
    if (f.IsNull()) {
        out.append(static_cast<char>(vtNull));
        return;
    }
    switch (StorageKindOf(type)) {
    case StorageKind::Int32: {
        out.append(static_cast<char>(vtInteger));
        appendInt32(out, f.AsInteger());
        return;
    }
    case StorageKind::Float:
    case StorageKind::Decimal:
    case StorageKind::DateTime: {
        // Decimals travel as a double, exact to about 15 significant digits. Date-times use the
        // same type byte, so the reader gets them back as plain numbers.
        const double v = StorageKindOf(type) == StorageKind::DateTime ? f.AsDateTime() : f.AsFloat();
        char b[8];
        std::memcpy(b, &v, sizeof v);
        if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian)
            std::reverse(b, b + 8);
        out.append(static_cast<char>(vtFloat));
        out.append(b, 8);
        return;
    }
    // Int64 goes as text because vtInteger has room for 32 bits only.
    case StorageKind::Int64:
    case StorageKind::Boolean:
    case StorageKind::Text: appendText(out, vtText, f.AsString()); return;
    default: appendText(out, vtOther, f.AsString()); return;
    }
}

// A reader that answers every short read with the format error.
class StreamReader
{
public:
    explicit StreamReader(const QByteArray &bytes)
        : m_bytes(bytes)
    {
    }

    bool atEnd() const { return m_pos >= m_bytes.size(); }
    uint8_t byte()
    {
        need(1);
        return static_cast<uint8_t>(m_bytes[m_pos++]);
    }
    int32_t int32()
    {
        need(4);
        const int32_t v = qFromLittleEndian<int32_t>(m_bytes.constData() + m_pos);
        m_pos += 4;
        return v;
    }
    double float64()
    {
        need(8);
        char b[8];
        std::memcpy(b, m_bytes.constData() + m_pos, 8);
        if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian)
            std::reverse(b, b + 8);
        double v;
        std::memcpy(&v, b, 8);
        m_pos += 8;
        return v;
    }
    // The length comes from the stream. A negative one has to be refused here, since need would
    // accept it: any remainder is larger than -1.
    QByteArray bytes(qsizetype n)
    {
        if (n < 0)
            wrongFormat();
        need(n);
        const QByteArray v = m_bytes.mid(m_pos, n);
        m_pos += n;
        return v;
    }
    // Steps over the terminating zero without returning it.
    QByteArray zeroTerminated()
    {
        const qsizetype end = m_bytes.indexOf('\0', m_pos);
        if (end < 0)
            wrongFormat();
        const QByteArray v = m_bytes.mid(m_pos, end - m_pos);
        m_pos = end + 1;
        return v;
    }

private:
    // Compares against the remainder instead of adding n to the position, so a huge length cannot
    // overflow the sum.
    void need(qsizetype n) const
    {
        if (m_bytes.size() - m_pos < n)
            wrongFormat();
    }

    // A reference, so the byte array has to outlive the reader.
    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
};

// The caller has already consumed the type byte, as Read needs it to detect the end. A vtEnd
// inside a row lands in the default branch and counts as a format error.
Variant readValue(StreamReader &in, uint8_t type)
{
    switch (type) {
    case vtNone: return Variant();
    case vtNull: return Variant::null();
    case vtInteger: return Variant(static_cast<int>(in.int32()));
    case vtFloat: return Variant(in.float64());
    case vtText:
    case vtOther: return Variant(FromAnsi(in.bytes(in.int32())));
    default: wrongFormat();
    }
}

// Tabs and line breaks inside a value would split it into further cells or rows, so each becomes a
// blank; "a\r\nb" turns into a and b with two blanks between.
QString cellText(const Variant &v)
{
    if (v.isNullOrEmpty())
        return QString();
    QString text = v.toString();
    text.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
    return text;
}

// Follows the index through each proxy down to the base model, because a sorted or filtered view
// numbers its rows differently from the dataset.
int sourceRow(const QAbstractItemModel *model, QModelIndex index)
{
    while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(model)) {
        index = proxy->mapToSource(index);
        model = proxy->sourceModel();
    }
    return index.row();
}

} // namespace

// The layout is the name in two-byte characters, a version byte and the column count; then for
// each column a 1, its name and two zero bytes; then the values row by row, and vtEnd. Moving
// through the records is hidden from attached controls and undone afterwards.
QByteArray TCxGridExportAsVCLDBIF::Export(ClientDataSet &dataSet, const QStringList &columns,
                                          const std::vector<int> &rows)
{
    QByteArray out;
    for (qsizetype i = 0; i < kFormatName.size(); ++i) {
        const char16_t c = kFormatName.at(i).unicode();
        out.append(static_cast<char>(c & 0xFF));
        out.append(static_cast<char>(c >> 8));
    }
    out.append(static_cast<char>(1));
    appendInt32(out, static_cast<int32_t>(columns.size()));
    std::vector<int> fields;
    for (const QString &column : columns) {
        out.append(static_cast<char>(1));
        out.append(ToAnsi(column));
        out.append('\0');
        out.append('\0');
        // A column without a name gets -1 and is written as vtNone in each row, which keeps the
        // values aligned with the columns.
        fields.push_back(column.isEmpty() ? -1 : dataSet.FieldIndex(column));
    }
    const ClientDataSet::Bookmark keep = dataSet.GetBookmark();
    dataSet.DisableControls();
    try {
        for (int row : rows) {
            // Rows count from 0 and record numbers from 1, so row 0 is record 1.
            dataSet.SetRecNo(row + 1);
            for (int field : fields)
                writeValue(out, dataSet, field);
        }
    } catch (...) {
        // Without this a failed export would leave the attached controls switched off.
        dataSet.EnableControls();
        throw;
    }
    // The old position is restored before the controls come back, so they do not show the detour.
    if (keep.isValid() && dataSet.BookmarkValid(keep))
        dataSet.GotoBookmark(keep);
    dataSet.EnableControls();
    out.append(static_cast<char>(vtEnd));
    return out;
}

ClipboardRows TDBGridEhImportAsVCLDBIF_EX::Read(const QByteArray &stream)
{
    if (stream.size() < kHeaderSize)
        wrongFormat();
    StreamReader in(stream);
    QString name;
    for (int i = 0; i < kFormatName.size(); ++i) {
        const uint8_t lo = in.byte();
        const uint8_t hi = in.byte();
        // The low byte comes first: 0x56 and 0x00 give "V".
        name.append(QChar(static_cast<char16_t>(lo | (hi << 8))));
    }
    if (name != kFormatName)
        wrongFormat();
    in.byte(); // version
    const int32_t count = in.int32();
    if (count < 0)
        wrongFormat();
    ClipboardRows result;
    for (int32_t i = 0; i < count; ++i) {
        if (in.byte() != 1)
            wrongFormat();
        result.columns.append(FromAnsi(in.zeroTerminated()));
        if (in.byte() != 0)
            wrongFormat();
    }
    for (;;) {
        // The first byte of a row does double duty: it ends the stream or is the type of the row's
        // first value. The loop below therefore reads a type only from the second column on.
        uint8_t type = in.byte();
        if (type == vtEnd)
            break;
        std::vector<Variant> row;
        // The count is bounded by now: that many column entries have been read, each at least
        // three bytes long.
        row.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            if (i > 0)
                type = in.byte();
            row.push_back(readValue(in, type));
        }
        result.rows.push_back(std::move(row));
        if (count == 0)
            break; // a row of no columns has no values to end it
    }
    return result;
}

// Null and missing values both become an empty cell, a difference only the binary stream
// preserves.
QString RowsToText(const ClipboardRows &rows)
{
    QString text = rows.columns.join(u'\t');
    text.append(u'\n');
    for (const auto &row : rows.rows) {
        QStringList cells;
        for (const Variant &v : row)
            cells.append(cellText(v));
        text.append(cells.join(u'\t'));
        text.append(u'\n');
    }
    return text;
}

ClipboardRows RowsFromText(const QString &text)
{
    ClipboardRows result;
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    // Removes the empty piece after the final line feed. A last row made of nothing but tabs
    // counts as blank and goes too.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return result;
    for (const QString &name : lines.first().split(u'\t'))
        result.columns.append(name.trimmed());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines.at(i).split(u'\t');
        std::vector<Variant> row;
        // The header decides the width: with three columns, "A1\t5" gives A1, 5 and no value,
        // while cells beyond the third are ignored.
        for (qsizetype c = 0; c < result.columns.size(); ++c) {
            const QString cell = c < cells.size() ? cells.at(c).trimmed() : QString();
            row.push_back(cell.isEmpty() ? Variant() : Variant(cell));
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

QMimeData *RowsMimeData(ClientDataSet &dataSet, const QStringList &columns, const std::vector<int> &rows)
{
    const QByteArray stream = TCxGridExportAsVCLDBIF::Export(dataSet, columns, rows);
    auto *mime = new QMimeData;
    mime->setData(kGridRowsMimeType, stream);
    // Reading the stream back gives the text the same rows and values as the binary form.
    mime->setText(RowsToText(TDBGridEhImportAsVCLDBIF_EX::Read(stream)));
    return mime;
}

void CopyGridToClipboard(QTableView *grid, ClientDataSet &dataSet)
{
    const QAbstractItemModel *model = grid->model();
    if (model == nullptr)
        return;
    const QAbstractItemModel *source = model;
    while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(source))
        source = proxy->sourceModel();
    const auto *dataModel = qobject_cast<const DataSetModel *>(source);
    const QHeaderView *header = grid->horizontalHeader();
    QStringList columns;
    // Walks the header by screen position and maps each one to its logical column, so columns the
    // user has moved are copied as displayed.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (grid->isColumnHidden(logical))
            continue;
        // Proxies of our grids sort and filter rows; they keep the columns.
        const int field = dataModel != nullptr ? dataModel->fieldOfColumn(logical) : -1;
        columns.append(field < 0 ? QString() : dataSet.Fields(field).Def().name);
    }
    std::vector<int> rows;
    if (const QItemSelectionModel *selection = grid->selectionModel()) {
        for (const QModelIndex &index : selection->selectedRows())
            rows.push_back(sourceRow(model, index));
        // selectedRows reports only rows selected across all columns; with none of those, the row
        // of the current cell is copied.
        if (rows.empty() && selection->currentIndex().isValid())
            rows.push_back(sourceRow(model, selection->currentIndex()));
    }
    // The selection can list rows in the order they were clicked; sorting copies them in dataset
    // order.
    std::sort(rows.begin(), rows.end());
    // The clipboard takes ownership of the mime data.
    QGuiApplication::clipboard()->setMimeData(RowsMimeData(dataSet, columns, rows));
}

// Confirm pastes with the default column names, No lets the user choose them, Cancel stops. Each
// row becomes a posted line of its own, so a failure keeps the lines before it. Each row must hold
// as many values as there are columns, which both readers guarantee.
void PasteRows(ClientDataSet &Lines, const ClipboardRows &rows, const std::function<void(ClientDataSet &)> &fillLine)
{
    QString keyColumn = QStringLiteral("ID");
    QString sourceQuantity = QStringLiteral("QUANTITY");
    QString targetQuantity = QStringLiteral("QUANTITY");
    switch (AskCopyRecords(QStringLiteral("是否粘贴记录？"))) {
    case CopyRecordsAnswer::Cancel: return;
    case CopyRecordsAnswer::No: {
        QStringList targets;
        for (int i = 0; i < Lines.FieldCount(); ++i)
            targets.append(Lines.Fields(i).Def().name);
        if (!SelectPasteFields(rows.columns, targets, keyColumn, targetQuantity, sourceQuantity))
            return;
        break;
    }
    case CopyRecordsAnswer::Confirm: break;
    }
    // Looked up after the dialog, which may have changed the target name. Without such a field the
    // lines are pasted with no quantity.
    Field *quantity = Lines.FindField(targetQuantity);
    Field &id = Lines.FieldByName(u"ID");
    Lines.CheckBrowseMode();

    const auto column = [&](const QString &name) {
        for (qsizetype i = 0; i < rows.columns.size(); ++i) {
            if (rows.columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        }
        return -1;
    };
    const int keyIndex = column(keyColumn);
    if (keyIndex < 0)
        return; // nothing to append a line for
    const int quantityIndex = quantity != nullptr ? column(sourceQuantity) : -1;

    WaitingProgress progress(QStringLiteral("粘贴"));
    progress.Show(QStringLiteral("正在粘贴数据，请稍等..."));
    for (const auto &row : rows.rows) {
        Lines.Append();
        try {
            const Variant &key = row[static_cast<size_t>(keyIndex)];
            if (!key.isEmpty() && !id.Def().readOnly) {
                // A key that travelled as a number is set as text, 1001 as "1001"; a null stays
                // null.
                id.SetAsVariant(key.isNull() ? key : Variant(key.toString()));
                if (fillLine)
                    fillLine(Lines);
            }
            // Comes after fillLine, so the pasted quantity replaces one that fillLine may have
            // set.
            if (quantityIndex >= 0) {
                const Variant &q = row[static_cast<size_t>(quantityIndex)];
                if (!q.isEmpty() && !quantity->Def().readOnly) {
                    if (q.isText())
                        quantity->SetAsString(q.toString());
                    else
                        quantity->SetAsVariant(q);
                }
            }
            Lines.Post();
        } catch (...) {
            // The refused line goes; the lines before it stay.
            Lines.Cancel();
            throw;
        }
    }
}

void PasteRowsFromClipboard(ClientDataSet &Lines, const std::function<void(ClientDataSet &)> &fillLine)
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (mime == nullptr)
        return;
    ClipboardRows rows;
    // The typed form wins when both are present. If it is damaged, Read throws and the text is not
    // tried instead.
    if (mime->hasFormat(kGridRowsMimeType))
        rows = TDBGridEhImportAsVCLDBIF_EX::Read(mime->data(kGridRowsMimeType));
    else if (mime->hasText())
        rows = RowsFromText(mime->text());
    if (rows.columns.isEmpty() || rows.rows.empty())
        return;
    PasteRows(Lines, rows, fillLine);
}

} // namespace quendix
