/*
 * Writes a prepared report as one XML workbook. LayOutSheet turns the pages into columns, rows and
 * cells and CheckSheetFits refuses an oversized grid, both before the file is opened. The cells
 * are then walked twice: the first pass writes one style for each distinct CellStyleKey and notes
 * its id, the second writes the rows and looks the ids up by the same key. Page breaks met in the
 * second pass are kept until the table is closed, and the file takes its final name on commit.
 */
#include "client/reports/SpreadsheetXmlExport.h"

#include "client/reports/SheetLayout.h"
#include "foundation/Exception.h"

#include <QHash>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace quendix {

namespace {

// Styles, table and cells belong to the first namespace, the page break options to the second.
const QString kSheetNs = QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet");
const QString kExcelNs = QStringLiteral("urn:schemas-microsoft-com:office:excel");

// Heights and widths are given in points, 72 to an inch of 25.4 mm: 10 mm become about 28.35.
double points(double mm)
{
    return mm * 72.0 / 25.4;
}

// Two decimals, with a point whatever the user's locale: 28.3464 becomes "28.35".
QString number(double v)
{
    return QString::number(v, 'f', 2);
}

// Needs the Styles element open in the writer. The item is the first one found with its style key
// and stands for the later ones that share it.
void writeStyle(QXmlStreamWriter &x, const QString &id, const PreparedItem &item)
{
    x.writeStartElement(kSheetNs, QStringLiteral("Style"));
    x.writeAttribute(kSheetNs, QStringLiteral("ID"), id);
    // An empty element closes itself at the next write, so its attributes follow at once and it
    // gets no writeEndElement.
    x.writeEmptyElement(kSheetNs, QStringLiteral("Alignment"));
    x.writeAttribute(kSheetNs, QStringLiteral("Horizontal"), HorizontalName(item, "Left", "Center", "Right"));
    x.writeAttribute(kSheetNs, QStringLiteral("Vertical"), VerticalName(item, "Top", "Center", "Bottom"));
    if (CellWraps(item))
        x.writeAttribute(kSheetNs, QStringLiteral("WrapText"), QStringLiteral("1"));
    // Borders holds one entry for each side that is on; a text without a frame gets no such
    // element.
    if (item.frame.any()) {
        x.writeStartElement(kSheetNs, QStringLiteral("Borders"));
        const std::pair<bool, const char *> sides[] = {{item.frame.left, "Left"},
                                                       {item.frame.top, "Top"},
                                                       {item.frame.right, "Right"},
                                                       {item.frame.bottom, "Bottom"}};
        for (const auto &[on, side] : sides) {
            if (!on)
                continue;
            x.writeEmptyElement(kSheetNs, QStringLiteral("Border"));
            x.writeAttribute(kSheetNs, QStringLiteral("Position"), QString::fromLatin1(side));
            x.writeAttribute(kSheetNs, QStringLiteral("LineStyle"), QStringLiteral("Continuous"));
            // A frame of 0.5 or wider gets weight 2, a thinner one weight 1.
            x.writeAttribute(kSheetNs, QStringLiteral("Weight"),
                             item.frame.width >= 0.5 ? QStringLiteral("2") : QStringLiteral("1"));
            x.writeAttribute(kSheetNs, QStringLiteral("Color"), item.frame.color.name());
        }
        x.writeEndElement();
    }
    x.writeEmptyElement(kSheetNs, QStringLiteral("Font"));
    x.writeAttribute(kSheetNs, QStringLiteral("FontName"), item.font.family);
    x.writeAttribute(kSheetNs, QStringLiteral("Size"), QString::number(item.font.size));
    if (item.font.bold)
        x.writeAttribute(kSheetNs, QStringLiteral("Bold"), QStringLiteral("1"));
    if (item.font.italic)
        x.writeAttribute(kSheetNs, QStringLiteral("Italic"), QStringLiteral("1"));
    if (item.font.underline)
        x.writeAttribute(kSheetNs, QStringLiteral("Underline"), QStringLiteral("Single"));
    if (item.fill.isValid()) {
        x.writeEmptyElement(kSheetNs, QStringLiteral("Interior"));
        x.writeAttribute(kSheetNs, QStringLiteral("Color"), item.fill.name());
        x.writeAttribute(kSheetNs, QStringLiteral("Pattern"), QStringLiteral("Solid"));
    }
    // The display format goes out unchanged; without one the cell keeps the default number format.
    if (!item.displayFormat.isEmpty()) {
        x.writeEmptyElement(kSheetNs, QStringLiteral("NumberFormat"));
        x.writeAttribute(kSheetNs, QStringLiteral("Format"), item.displayFormat);
    }
    x.writeEndElement();
}

} // namespace

// Throws an Exception when the sheet is too large or the file can't be written. The layout's cells
// point to prepared items it doesn't own, so the report must live until the last row is written.
void ExportSpreadsheetXml(const PreparedReport &Report, const QString &FileName)
{
    const SheetLayout layout = LayOutSheet(Report);
    // The format's own grid, which its readers keep to.
    CheckSheetFits(layout, 65536, 256, QStringLiteral("XML电子表格"));
    // QSaveFile writes to a temporary file and replaces the target on commit, so an export that
    // fails midway leaves an existing file as it was.
    QSaveFile f(FileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("不能写入文件“%1”：%2").arg(FileName, f.errorString()));
    QXmlStreamWriter x(&f);
    x.setAutoFormatting(true);
    x.writeStartDocument();
    x.writeProcessingInstruction(QStringLiteral("mso-application"), QStringLiteral("progid=\"Excel.Sheet\""));
    // An attribute without a prefix belongs to no namespace, so the attributes need the ss prefix
    // although the default namespace has the same address.
    x.writeNamespace(kSheetNs, QStringLiteral("ss"));
    x.writeNamespace(kExcelNs, QStringLiteral("x"));
    x.writeDefaultNamespace(kSheetNs);
    x.writeStartElement(kSheetNs, QStringLiteral("Workbook"));

    // The styles come before the sheet that uses them.
    QHash<QString, QString> styleIds;
    x.writeStartElement(kSheetNs, QStringLiteral("Styles"));
    for (const SheetRow &row : layout.rows) {
        for (const SheetCell &cell : row.cells) {
            const QString key = CellStyleKey(*cell.item);
            if (styleIds.contains(key))
                continue;
            // The id is numbered before the insert: with two styles known, the next is s3. Looks
            // A, B, A give s1 and s2, and the third cell reuses s1.
            const QString id = QStringLiteral("s%1").arg(styleIds.size() + 1);
            styleIds.insert(key, id);
            writeStyle(x, id, *cell.item);
        }
    }
    x.writeEndElement();

    x.writeStartElement(kSheetNs, QStringLiteral("Worksheet"));
    x.writeAttribute(kSheetNs, QStringLiteral("Name"), QStringLiteral("报表"));
    x.writeStartElement(kSheetNs, QStringLiteral("Table"));
    for (double width : layout.columns) {
        x.writeEmptyElement(kSheetNs, QStringLiteral("Column"));
        x.writeAttribute(kSheetNs, QStringLiteral("Width"), number(points(width)));
    }
    // Collected here because the breaks are written after the table.
    std::vector<int> breaks;
    for (size_t r = 0; r < layout.rows.size(); ++r) {
        const SheetRow &row = layout.rows[r];
        if (row.pageStart)
            breaks.push_back(static_cast<int>(r));
        // A row without cells is written too, so that a row's place in the table stays its index
        // in the layout.
        x.writeStartElement(kSheetNs, QStringLiteral("Row"));
        x.writeAttribute(kSheetNs, QStringLiteral("Height"), number(points(row.height)));
        for (const SheetCell &cell : row.cells) {
            const PreparedItem &item = *cell.item;
            x.writeStartElement(kSheetNs, QStringLiteral("Cell"));
            // Index counts from 1 and lets a row skip empty columns: first = 2 gives 3.
            x.writeAttribute(kSheetNs, QStringLiteral("Index"), QString::number(cell.first + 1));
            // MergeAcross counts the columns added to the first: columns 2 to 4 give 2.
            if (cell.last > cell.first)
                x.writeAttribute(kSheetNs, QStringLiteral("MergeAcross"), QString::number(cell.last - cell.first));
            x.writeAttribute(kSheetNs, QStringLiteral("StyleID"), styleIds.value(CellStyleKey(item)));
            // An empty text still gets its cell, which carries the frame and fill.
            if (item.value.isNumeric() || !item.text.isEmpty()) {
                x.writeStartElement(kSheetNs, QStringLiteral("Data"));
                const bool numeric = item.value.isNumeric();
                x.writeAttribute(kSheetNs, QStringLiteral("Type"),
                                 numeric ? QStringLiteral("Number") : QStringLiteral("String"));
                // A number is written from its value with up to 15 significant digits, not from
                // its formatted text; the style's format shapes it for display.
                x.writeCharacters(numeric ? QString::number(item.value.toDouble(), 'g', 15) : item.text);
                x.writeEndElement();
            }
            x.writeEndElement();
        }
        x.writeEndElement();
    }
    x.writeEndElement(); // Table
    if (!breaks.empty()) {
        x.writeStartElement(kExcelNs, QStringLiteral("WorksheetOptions"));
        x.writeStartElement(kExcelNs, QStringLiteral("PageBreaks"));
        x.writeStartElement(kExcelNs, QStringLiteral("RowBreaks"));
        for (int row : breaks) {
            x.writeStartElement(kExcelNs, QStringLiteral("RowBreak"));
            // The row above which the page breaks, 0-based.
            x.writeTextElement(kExcelNs, QStringLiteral("Row"), QString::number(row));
            x.writeEndElement();
        }
        x.writeEndElement();
        x.writeEndElement();
        x.writeEndElement();
    }
    x.writeEndElement(); // Worksheet
    x.writeEndElement(); // Workbook
    x.writeEndDocument();
    // After a writer error commit isn't reached, and the temporary file is dropped with f.
    if (x.hasError() || !f.commit())
        throw Exception(QStringLiteral("不能写入文件“%1”：%2").arg(FileName, f.errorString()));
}

} // namespace quendix
