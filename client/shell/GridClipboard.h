#pragma once

#include "foundation/Variant.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QMimeData;
class QTableView;

namespace quendix {

class ClientDataSet;

// The private clipboard format of copied grid rows; the clipboard carries the
// same rows as tab-separated text as well, for spreadsheets and editors.
inline const QString kGridRowsMimeType = QStringLiteral("application/x-quendix-vcldbif");

// Rows as they travel: column names (empty for a column without a field) and
// for each row one value per column; an empty Variant is "no value".
struct ClipboardRows {
    QStringList columns;
    std::vector<std::vector<Variant>> rows;
};

// Writes rows (0-based record numbers) of the named fields in the row stream.
class TCxGridExportAsVCLDBIF
{
public:
    static QByteArray Export(ClientDataSet &dataSet, const QStringList &columns, const std::vector<int> &rows);
};

// Reads the row stream; a damaged or foreign stream raises "要粘贴的类型不正确".
class TDBGridEhImportAsVCLDBIF_EX
{
public:
    static ClipboardRows Read(const QByteArray &stream);
};

// Tab-separated text: the first line names the columns, one line per row.
QString RowsToText(const ClipboardRows &rows);
ClipboardRows RowsFromText(const QString &text);

// The rows of the fields in the private format and as text.
QMimeData *RowsMimeData(ClientDataSet &dataSet, const QStringList &columns, const std::vector<int> &rows);

// Puts the selected rows (or the current one) of a grid over dataSet on the
// clipboard, with the grid's visible columns in their visual order.
void CopyGridToClipboard(QTableView *grid, ClientDataSet &dataSet);

// Appends the clipboard's rows to a document's lines, taking over the goods
// ID and the quantity; fillLine runs on each new line after its ID is set
// (it fills name, unit and prices, and may refuse the ID by throwing).
// Nothing happens when the clipboard holds neither rows nor text.
void PasteRowsFromClipboard(ClientDataSet &Lines, const std::function<void(ClientDataSet &)> &fillLine = {});
void PasteRows(ClientDataSet &Lines, const ClipboardRows &rows, const std::function<void(ClientDataSet &)> &fillLine);

} // namespace quendix
