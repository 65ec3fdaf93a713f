/*
 * Prints a report table whose records may be merged by style and colour, with quantities spread
 * over size positions, and returns the y below it. One pass reads the records into rows in memory;
 * the rest lays those rows out. The lambdas share the position y, the row counters and the running
 * sums: rowOf builds and measures a row, makeRoom and placeTallRow break the page where needed,
 * and placeRow puts the cells on the last page. Sums must be added between making room and
 * placing, because breakPage prints and clears the page's sums.
 */
#include "client/reports/ReportEngineImpl.h"

#include "client/shell/ClientLookups.h"

#include <QJsonObject>

#include <functional>

namespace quendix {

// ---------------------------------------------------------------------------
// Cross view (the size table)

namespace {

// One named line of size codes. The index of a code is its size position, which the layers share.
struct SizeLayer {
    QString name;
    QStringList codes;
};

// Reads lines of the form "name=code;code". Lines without "=" are skipped, and empty parts close
// up: "A=S;;L" puts S at position 0 and L at position 1.
std::vector<SizeLayer> parseLayers(const QStringList &lines)
{
    std::vector<SizeLayer> out;
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        SizeLayer l;
        l.name = line.left(eq).trimmed();
        for (const QString &c : line.mid(eq + 1).split(u';', Qt::SkipEmptyParts))
            l.codes.append(c.trimmed());
        out.push_back(l);
    }
    return out;
}

Decimal numberOf(const Variant &v)
{
    if (v.isNumeric())
        return v.toDecimal();
    if (v.isText())
        return Decimal::fromString(v.toString().trimmed()).value_or(Decimal());
    return Decimal();
}

// Tells a real zero from a text that is no number, since numberOf gives zero for both.
bool isNumberText(const Variant &v)
{
    if (v.isNumeric())
        return true;
    return v.isText() && Decimal::fromString(v.toString().trimmed()).has_value();
}

} // namespace

// Without columns, or with an unknown data set, nothing is printed and originY comes back, so what
// follows moves up to the table's place.
double ReportEngine::Impl::printCrossView(const ReportObject &obj, double originX, double originY)
{
    // The columns are used by reference from here on, so view has to live as long as the lambdas
    // below.
    const CrossViewProps view = scriptedView(obj);
    const auto &cols = view.columns;
    if (cols.empty())
        return originY;
    const int ds = dataSetIndex(view.dataSet);
    if (ds < 0) {
        showOnce(QStringLiteral("表格“%1”的数据集“%2”不存在").arg(obj.name, view.dataSet));
        return originY;
    }
    if (!layersLoaded) {
        // Set before the call, so the source is asked once even when it returns no lines.
        layersLoaded = true;
        if (owner.m_layerSource)
            layers = owner.m_layerSource();
    }
    using Kind = CrossColumn::Kind;
    // The first column of each of these kinds gets the special treatment; a second one of the same
    // kind is printed as an ordinary column.
    int styleCol = -1, colourCol = -1, numberCol = -1;
    bool anyGroup = false, anyTotal2 = false, anyTotal3 = false;
    for (size_t i = 0; i < cols.size(); ++i) {
        const CrossColumn &c = cols[i];
        if (c.kind == Kind::Style && styleCol < 0)
            styleCol = static_cast<int>(i);
        if (c.kind == Kind::Colour && colourCol < 0)
            colourCol = static_cast<int>(i);
        if (c.kind == Kind::Number && numberCol < 0)
            numberCol = static_cast<int>(i);
        anyGroup |= c.isGroupCol;
        anyTotal2 |= c.isTotal2;
        anyTotal3 |= c.isTotal3;
    }
    if (styleCol < 0) // an ordinary table: no merging, no size columns
        colourCol = numberCol = -1;
    // A group row needs something to add up, so a group column without a total column prints none.
    const bool groupRow = anyGroup && (anyTotal2 || anyTotal3);
    std::vector<SizeLayer> numberLayers;
    // A number column with layer lines of its own uses them instead of the shared ones.
    if (numberCol >= 0)
        numberLayers = parseLayers(
            cols[static_cast<size_t>(numberCol)].dc.isEmpty() ? layers : cols[static_cast<size_t>(numberCol)].dc);
    int sizeCount = 0;
    // The longest layer sets the number of positions: layers of 3 and 5 codes give 5 size fields.
    for (const SizeLayer &l : numberLayers)
        sizeCount = std::max(sizeCount, static_cast<int>(l.codes.size()));
    if (numberLayers.empty())
        numberCol = -1; // without layers it is an ordinary column

    // Fields: one per column, the number column one per size position.
    struct FieldSlot {
        int column;
        int size; // -1 not a size field
    };
    std::vector<FieldSlot> fields;
    // Maps a column to its first field. Style, colour, a number column with 5 sizes and an amount
    // make 8 fields, and firstField holds 0, 1, 2 and 7.
    std::vector<int> firstField(cols.size(), 0);
    for (size_t i = 0; i < cols.size(); ++i) {
        firstField[i] = static_cast<int>(fields.size());
        if (static_cast<int>(i) == numberCol) {
            for (int s = 0; s < sizeCount; ++s)
                fields.push_back({static_cast<int>(i), s});
        } else {
            fields.push_back({static_cast<int>(i), -1});
        }
    }
    // Fields that hold a figure in Row::numbers; the others keep their content in Row::values.
    // Both vectors have one entry per field, so the same index works for either.
    const auto summed = [&](const FieldSlot &f) {
        const CrossColumn &c = cols[static_cast<size_t>(f.column)];
        return f.size >= 0 || c.isTotal2 || c.isTotal3;
    };

    // Merge.
    struct Row {
        std::vector<Variant> values;
        std::vector<Decimal> numbers;
    };
    std::vector<Row> rows;
    // Holds indexes into rows and not pointers, because adding a row may move the earlier ones in
    // memory.
    QHash<QString, int> byKey;
    ClientDataSet &data = *clones[static_cast<size_t>(ds)];
    for (data.First(); !data.Eof(); data.Next()) {
        std::vector<Variant> cells(cols.size());
        for (size_t i = 0; i < cols.size(); ++i) {
            // The colour column is not rendered: its text is piece 1 of the style column's value
            // and is filled in with the style.
            if (static_cast<int>(i) == colourCol)
                continue;
            render(obj, cols[i].cell, QString(), false, &cells[i]);
            // Each column keeps its own compiled cell text.
        }
        Row *row = nullptr;
        if (styleCol >= 0) {
            const QString id = cells[static_cast<size_t>(styleCol)].toString();
            // The separator keeps neighbouring parts apart, so "AB" with "C" and "A" with "BC"
            // stay two rows. Key columns add their text, which splits records that agree in style
            // and colour.
            QString key = GET_VQSEEK(id, 0) + u'\x1f' + (colourCol >= 0 ? GET_VQSEEK(id, 1) : QString());
            for (size_t i = 0; i < cols.size(); ++i) {
                if (cols[i].kind == Kind::Key)
                    key += u'\x1f' + cells[i].toString();
            }
            auto it = byKey.find(key);
            if (it != byKey.end()) {
                row = &rows[static_cast<size_t>(*it)];
            } else {
                byKey.insert(key, static_cast<int>(rows.size()));
                rows.push_back(Row{std::vector<Variant>(fields.size()), std::vector<Decimal>(fields.size())});
                row = &rows.back();
            }
        } else {
            rows.push_back(Row{std::vector<Variant>(fields.size()), std::vector<Decimal>(fields.size())});
            row = &rows.back();
        }
        for (size_t i = 0; i < cols.size(); ++i) {
            const CrossColumn &c = cols[i];
            const int f = firstField[i];
            const Variant &v = cells[i];
            if (static_cast<int>(i) == colourCol)
                continue;
            if (static_cast<int>(i) == numberCol) {
                // Piece 2 of the style value is the size. With the layers S;M;L and 36;38;40, both
                // M and 38 stand at position 1, so their amounts go to the same field.
                const QString size = GET_VQSEEK(cells[static_cast<size_t>(styleCol)].toString(), 2);
                for (const SizeLayer &l : numberLayers) {
                    for (qsizetype p = 0; p < l.codes.size(); ++p) {
                        if (l.codes[p].compare(size, Qt::CaseInsensitive) == 0)
                            row->numbers[static_cast<size_t>(f + p)] += numberOf(v);
                    }
                }
            } else if (c.isTotal2 || c.isTotal3) {
                if (isNumberText(v))
                    row->numbers[static_cast<size_t>(f)] += numberOf(v);
                else
                    row->numbers[static_cast<size_t>(f)] = Decimal();
            } else if (static_cast<int>(i) == styleCol) {
                const QString id = v.toString();
                row->values[static_cast<size_t>(f)] = Variant(GET_VQSEEK(id, 0));
                if (colourCol >= 0)
                    row->values[static_cast<size_t>(firstField[static_cast<size_t>(colourCol)])] =
                        Variant(GET_VQSEEK(id, 1));
            } else {
                // Records merged into one row overwrite each other here, so the row shows the last
                // record's value.
                row->values[static_cast<size_t>(f)] = v;
            }
        }
    }
    // The pass above has moved the data set to its end; the table's own rows are printed from
    // memory.
    restoreRow(ds);

    // Geometry: x of each field, the number column split over the sizes.
    std::vector<double> fieldX(fields.size()), fieldW(fields.size());
    std::vector<double> colX(cols.size()), colW(cols.size());
    double x = originX;
    for (size_t i = 0; i < cols.size(); ++i) {
        const CrossColumn &c = cols[i];
        colX[i] = x;
        // A hidden column gets width 0 and takes no room, but it keeps its fields, so its keys,
        // groups and sums still work.
        const double w = colW[i] = c.visible ? tableColumnWidth(obj, cols, i) : 0;
        const int f = firstField[i];
        if (static_cast<int>(i) == numberCol) {
            for (int s = 0; s < sizeCount; ++s) {
                // A number column 60 wide with 4 sizes gives fields of 15, at offsets 0, 15, 30
                // and 45.
                fieldW[static_cast<size_t>(f + s)] = w / sizeCount;
                fieldX[static_cast<size_t>(f + s)] = x + s * w / sizeCount;
            }
        } else {
            fieldW[static_cast<size_t>(f)] = w;
            fieldX[static_cast<size_t>(f)] = x;
        }
        x += w;
    }
    const double rowH = view.rowHeight;
    const double layerRows = numberCol >= 0 ? static_cast<double>(numberLayers.size()) : 0;

    // How wide each column would have to be for its figures and size codes
    // to print at the readable size.
    std::vector<double> wanted(colW);
    // A text of the table: the table's font and frame, unless the column's
    // look of that text (its title, cells or a total row) says otherwise.
    const auto makeCell = [&](const QString &name, double cx, double cy, double w, double h, const QString &text,
                              Qt::Alignment align, const CrossColumn &column, const char *look, bool onePiece = true) {
        PreparedItem item;
        item.name = name;
        item.rect = QRectF(cx, cy, w, h);
        item.text = text;
        item.font = obj.font;
        item.align = align;
        item.frame.left = item.frame.top = item.frame.right = item.frame.bottom = true;
        item.frame.width = obj.frame.width;
        item.frame.color = obj.frame.color;
        const QJsonObject own = column.extra.value(QLatin1String(look)).toObject();
        if (!own.isEmpty()) {
            item.font.bold = own.value(QStringLiteral("bold")).toBool(item.font.bold);
            item.font.size = std::max(1.0, own.value(QStringLiteral("size")).toDouble(item.font.size));
            // Four characters stand for left, top, right and bottom, so "1010" draws the two
            // upright sides. A text of another length keeps the full frame.
            const QString sides = own.value(QStringLiteral("frame")).toString();
            if (sides.size() == 4) {
                item.frame.left = sides[0] == u'1';
                item.frame.top = sides[1] == u'1';
                item.frame.right = sides[2] == u'1';
                item.frame.bottom = sides[3] == u'1';
            }
            const QColor fill = QColor::fromString(own.value(QStringLiteral("fill")).toString());
            if (fill.isValid())
                item.fill = fill;
        }
        // A figure or code wider than its cell (many sizes share the size
        // column) prints smaller rather than cut; a name of a line wraps
        // where it would come out too small to read. A figure or code that
        // would print below the readable size widens its column instead.
        if (!item.text.isEmpty() && w > 0) {
            // A font set below the readable size on purpose is its own floor, so such a cell does
            // not ask for a wider column.
            const double own = item.font.size, floor = std::min(own, ReadablePoints);
            fitAcross(item, onePiece);
            if (onePiece && !item.wordWrap && item.font.size < floor - 1e-6) {
                // The index comes from the address, so column must be a reference to an element of
                // cols and not a copy.
                const size_t i = static_cast<size_t>(&column - cols.data());
                // A size field is just a part of its column, so the whole column has to grow. A
                // field 15 wide among 4 sizes, printed at 5 points with a floor of 6, asks for 15
                // * 4 * 6 / 5 * 1.02, about 73.4.
                const double share = static_cast<int>(i) == numberCol ? sizeCount : 1;
                wanted[i] = std::max(wanted[i], w * share * floor / item.font.size * 1.02);
            }
        }
        return item;
    };
    // A title of several lines, or one that wraps, makes the title row
    // taller; the size layers keep their height below the size column's
    // title.
    double titleH = view.headerHeight;
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i].visible && !cols[i].header.isEmpty()) {
            // Ordinary titles reach down beside the size layers, so just the excess counts. With a
            // header height of 20 and two layers, a title 75 high needs a title row of 35, and the
            // header becomes 35 + 40 = 75.
            const double below = static_cast<int>(i) == numberCol ? 0 : view.headerHeight * layerRows;
            const PreparedItem title = makeCell(QString(), 0, 0, colW[i], view.headerHeight + below, cols[i].header,
                                                Qt::AlignCenter, cols[i], "titleLook", false);
            if (title.wordWrap || title.text.contains(u'\n'))
                titleH = std::max(titleH, TextHeightOf(title) - below);
        }
    const double headerH = titleH + view.headerHeight * layerRows;
    const bool endless = page->endless;
    // Adds to the last page of the result, so a page break has to come before the cells that
    // belong on the new page.
    const auto cellItem = [&](const QString &name, double cx, double cy, double w, double h, const QString &text,
                              Qt::Alignment align, const CrossColumn &column, const char *look, bool onePiece = true) {
        result.pages.back().items.push_back(makeCell(name, cx, cy, w, h, text, align, column, look, onePiece));
    };
    // The prefix of a row's cell names also selects its look; data rows and empty filler rows
    // share "cellLook".
    const auto lookOf = [](const QString &part) {
        if (part == u"HJ1_")
            return "groupLook";
        if (part == u"HJ2_")
            return "pageTotalLook";
        if (part == u"HJ3_")
            return "grandTotalLook";
        return "cellLook";
    };
    double y = originY;
    const auto printHeader = [&] {
        for (size_t i = 0; i < cols.size(); ++i) {
            const CrossColumn &c = cols[i];
            if (!c.visible)
                continue;
            if (static_cast<int>(i) == numberCol) {
                const double part = view.headerHeight;
                cellItem(obj.name + QStringLiteral(".Col") + QString::number(i), colX[i], y, colW[i], titleH, c.header,
                         Qt::AlignCenter, c, "titleLook", false);
                for (size_t l = 0; l < numberLayers.size(); ++l) {
                    // Runs over the positions of the longest layer, so a shorter layer ends in
                    // framed cells without text.
                    for (int s = 0; s < sizeCount; ++s) {
                        const QStringList &codes = numberLayers[l].codes;
                        const size_t f = static_cast<size_t>(firstField[i] + s);
                        cellItem(obj.name + QStringLiteral(".Size") + QString::number(l), fieldX[f],
                                 y + titleH + part * static_cast<double>(l), fieldW[f], part,
                                 s < codes.size() ? codes[s] : QString(), Qt::AlignCenter, c, "titleLook");
                    }
                }
            } else {
                cellItem(obj.name + QStringLiteral(".Col") + QString::number(i), colX[i], y, colW[i], headerH, c.header,
                         Qt::AlignCenter, c, "titleLook", false);
            }
        }
        y += headerH;
    };
    // A row's cells, as high as its tallest text needs: a name with line
    // breaks, or one that wraps, makes its row taller.
    struct TableRow {
        std::vector<PreparedItem> cells;
        double height;
    };
    // Builds a row at y 0 without printing it, because its height must be known before its page is
    // chosen; placeRow gives the cells their final y and stretches them to the row's height. With
    // source given, numbers and dates are kept in one piece as figures are.
    const auto rowOf = [&](const QString &part, const std::function<QString(size_t)> &textOf,
                           const Row *source = nullptr) {
        TableRow row{{}, rowH};
        for (size_t f = 0; f < fields.size(); ++f) {
            const CrossColumn &c = cols[static_cast<size_t>(fields[f].column)];
            if (!c.visible)
                continue;
            const bool number = summed(fields[f]);
            // A total row's own text (小计, 本页合计) is a name.
            const bool onePiece =
                number || (source && (source->values[f].isNumeric() || source->values[f].baseType() == varDate));
            row.cells.push_back(
                makeCell(obj.name + u'.' + part + QString::number(fields[f].column), fieldX[f], 0, fieldW[f], rowH,
                         textOf(f), number ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter),
                         c, lookOf(part), onePiece));
            if (row.cells.back().text.contains(u'\n') || row.cells.back().wordWrap)
                row.height = std::max(row.height, TextHeightOf(row.cells.back()));
        }
        return row;
    };
    const auto placeRow = [&](TableRow row) {
        for (PreparedItem &cell : row.cells) {
            cell.rect = QRectF(cell.rect.x(), y, cell.rect.width(), row.height);
            result.pages.back().items.push_back(std::move(cell));
        }
        y += row.height;
    };
    const auto printRow = [&](const QString &part, const std::function<QString(size_t)> &textOf) {
        placeRow(rowOf(part, textOf));
    };
    const auto sumText = [&](const std::vector<Decimal> &sums, size_t f, const QString &own) {
        const CrossColumn &c = cols[static_cast<size_t>(fields[f].column)];
        if (!summed(fields[f]) || (fields[f].size < 0 && !c.isTotal2 && !c.isTotal3))
            return own;
        return FormatReportValue(Variant(sums[f]), c.displayFormat, c.hideZeros);
    };
    // A number column's text goes into its first size field alone; otherwise it would be repeated
    // for each size.
    const auto ownText = [&](size_t f, const char *key) {
        const CrossColumn &c = cols[static_cast<size_t>(fields[f].column)];
        return fields[f].size > 0 ? QString() : c.extra.value(QLatin1String(key)).toString();
    };

    // Each page holds what fits above its footer: a row goes to the next
    // page unless the page-total row still fits below it.
    const auto pageTotalRow = [&](const std::vector<Decimal> &sums) {
        return rowOf(QStringLiteral("HJ2_"), [&](size_t f) {
            return cols[static_cast<size_t>(fields[f].column)].isTotal2 ? sumText(sums, f, QString())
                                                                        : ownText(f, "pageTotalText");
        });
    };
    // Its title may wrap; its figures keep one line.
    const double pageTotalH = anyTotal2 ? pageTotalRow(std::vector<Decimal>(fields.size())).height : 0;
    const auto roomFor = [&](double h) { return endless || y + h <= bodyBottom() + 1e-6; };
    const auto cellsOf = [&](const Row &row) {
        return rowOf(
            QStringLiteral("Cell"),
            [&](size_t f) {
                const CrossColumn &c = cols[static_cast<size_t>(fields[f].column)];
                if (summed(fields[f]))
                    return FormatReportValue(Variant(row.numbers[f]), c.displayFormat, c.hideZeros);
                return FormatReportValue(row.values[f], c.displayFormat, c.hideZeros);
            },
            &row);
    };
    // The first row as high as its texts make it.
    const double firstH = rows.empty() ? rowH : cellsOf(rows.front()).height;
    // The table starts on a new page unless its title, first row and page total fit together, so a
    // title is not left alone at the foot of a page. With nothing above it in the body, a new page
    // would gain no room.
    if (!roomFor((view.showTitle ? headerH : 0) + firstH + pageTotalH) && bodyAbove(y)) {
        newPage();
        y = curY;
    }
    if (view.showTitle)
        printHeader();
    std::vector<Decimal> groupSums(fields.size()), pageSums(fields.size()), grandSums(fields.size());
    // Kept in the owner under the object's name, with one sum per column; each printing starts
    // them again from zero.
    CrossViewSums &sums = owner.m_crossSums[obj.name];
    sums.sumValue3.assign(cols.size(), Decimal());
    std::vector<Variant> groupValues;
    const auto groupKey = [&](const Row &r) {
        std::vector<Variant> v;
        for (size_t i = 0; i < cols.size(); ++i) {
            if (cols[i].isGroupCol)
                v.push_back(r.values[static_cast<size_t>(firstField[i])]);
        }
        return v;
    };
    if (!rows.empty())
        groupValues = groupKey(rows.front());
    // Counts lines against recordCount, group totals included. With a recordCount of 10 and no
    // group rows, the ninth row takes it to 10 and pageCheck ends the page, unless the room ran
    // out earlier.
    int counter = 1;
    int onPage = 0; // rows of the table on this page
    const int recordCount = std::max(1, view.recordCount);
    // The table goes on below the next page's header, its own title
    // repeated when it asks for it.
    const auto breakPage = [&](int resetValue) {
        // The page total belongs to the page being left, so it is placed and its sums cleared
        // before newPage. Group and grand sums run on across the break.
        if (anyTotal2) {
            placeRow(pageTotalRow(pageSums));
            std::fill(pageSums.begin(), pageSums.end(), Decimal());
        }
        newPage();
        y = curY;
        onPage = 0;
        if (view.newPageShowTitle)
            printHeader();
        counter = resetValue;
    };
    const auto pageCheck = [&](int resetValue) {
        if (!endless && counter >= recordCount)
            breakPage(resetValue);
    };
    // Before a row: a full page goes on on the next.
    const auto makeRoom = [&](double height, double below) {
        // A page without a row of the table is not broken again, since a row too tall for it would
        // not fit on the next one either; placeTallRow splits such a row.
        if (onPage > 0 && !roomFor(height + below))
            breakPage(1);
        ++onPage;
    };
    // A row taller than a page's body keeps the lines of each cell that fit
    // above the page total; the rest go on at the top of the next page,
    // under the table's title when it repeats it.
    const auto placeTallRow = [&](TableRow row) {
        while (!endless && !roomFor(row.height + pageTotalH)) {
            std::vector<QStringList> lines;
            bool splits = false;
            for (const PreparedItem &cell : row.cells) {
                lines.push_back(TextLinesOf(cell));
                splits |= lines.back().size() > 1;
            }
            // With no cell of more than one line there is nothing to split, and the row is placed
            // whole.
            if (!splits)
                break;
            const double room = bodyBottom() - y - pageTotalH;
            TableRow rest{{}, rowH};
            for (size_t i = 0; i < row.cells.size(); ++i) {
                PreparedItem &cell = row.cells[i];
                // Of 10 lines with room for 6, this cell keeps 6 and passes 4 on. A cell whose
                // lines fit passes on an empty text, so the row goes on with its full set of cells
                // and frames.
                const qsizetype n = linesThatFit(cell, lines[i], 0, room);
                PreparedItem more = cell;
                cell.text = lines[i].mid(0, n).join(u'\n');
                more.text = lines[i].mid(n).join(u'\n');
                if (more.text.contains(u'\n'))
                    rest.height = std::max(rest.height, TextHeightOf(more));
                rest.cells.push_back(std::move(more));
            }
            row.height = room;
            placeRow(std::move(row));
            breakPage(1);
            // The rest of the row stands on the new page, so it counts there and the next row may
            // break that page again.
            onPage = 1;
            row = std::move(rest);
        }
        placeRow(std::move(row));
    };
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row &row = rows[r];
        TableRow cells = cellsOf(row);
        // Comes before the sums: if it breaks the page, the total printed there must not yet hold
        // this row.
        makeRoom(cells.height, pageTotalH);
        // Its figures count on the page it starts on.
        for (size_t f = 0; f < fields.size(); ++f) {
            const CrossColumn &c = cols[static_cast<size_t>(fields[f].column)];
            if (!summed(fields[f]))
                continue;
            if (groupRow && (c.isTotal2 || c.isTotal3))
                groupSums[f] += row.numbers[f];
            if (c.isTotal2)
                pageSums[f] += row.numbers[f];
            // The grand sums are kept per field, while sumValue3 is per column: sizes of 2, 3 and
            // 1 add 6 to the column's figure.
            if (c.isTotal3) {
                grandSums[f] += row.numbers[f];
                sums.sumValue3[static_cast<size_t>(fields[f].column)] += row.numbers[f];
            }
        }
        placeTallRow(std::move(cells));
        // Resets to 0 because the increment follows; the check after the group total resets to 1.
        pageCheck(0);
        ++counter;
        const bool last = r + 1 == rows.size();
        std::vector<Variant> next = last ? std::vector<Variant>() : groupKey(rows[r + 1]);
        // A group ends where the next row's values differ, or at the last row. Rows stand in the
        // order they first appeared, so a group value that returns later starts a group of its
        // own.
        if (anyGroup && (last || next != groupValues)) {
            if (groupRow) {
                TableRow total = rowOf(QStringLiteral("HJ1_"), [&](size_t f) {
                    const CrossColumn &c = cols[static_cast<size_t>(fields[f].column)];
                    return c.isTotal2 || c.isTotal3 ? sumText(groupSums, f, QString()) : ownText(f, "groupText");
                });
                makeRoom(total.height, pageTotalH);
                placeRow(std::move(total));
                std::fill(groupSums.begin(), groupSums.end(), Decimal());
                ++counter;
            }
            groupValues = next;
        }
        pageCheck(1);
    }
    if (view.suppressNullRecords && !endless && counter < recordCount) {
        // With a recordCount of 10 and 4 rows printed, counter is 5: 10 - 5 + 1 gives 6 empty
        // rows, or 5 when a grand total takes the last line.
        const int empty = recordCount - counter + 1 - (anyTotal3 ? 1 : 0);
        // The room test also keeps a row's height free for the grand total, and ends the filling
        // early on a short page.
        for (int i = 0; i < empty && roomFor(rowH * (anyTotal3 ? 2 : 1)); ++i)
            printRow(QStringLiteral("Empty"), [](size_t) { return QString(); });
    }
    if (anyTotal3) {
        TableRow total = rowOf(QStringLiteral("HJ3_"), [&](size_t f) {
            return cols[static_cast<size_t>(fields[f].column)].isTotal3 ? sumText(grandSums, f, QString())
                                                                        : ownText(f, "grandTotalText");
        });
        // No page total is kept free below the grand total, so it may use the page down to its
        // footer.
        makeRoom(total.height, 0);
        placeRow(std::move(total));
    }
    // Keyed by the object itself, and keeps the widest request over several printings of the
    // table. An entry of 0 means the column asked for nothing; differences up to 0.01 are ignored.
    std::vector<double> &asked = wantedWidths[&obj];
    asked.resize(cols.size(), 0);
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i].visible && wanted[i] > colW[i] + 0.01)
            asked[i] = std::max(asked[i], wanted[i]);
    return y;
}

} // namespace quendix
