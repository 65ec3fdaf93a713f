// The designer's object palette and the format's script and variables.
#include "client/reports/ReportDesigner.h"

#include "client/widgets/PromptService.h"
#include "client/widgets/ScriptEditor.h"
#include "foundation/Exception.h"

#include <QFile>
#include <QPainter>
#include <QSet>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace quendix {

namespace {

// "DATASET" and "FIELD" of the field chosen in the data tree, if one is.
std::optional<std::pair<QString, QString>> chosenField(const QTreeWidget &Tree)
{
    const QTreeWidgetItem *item = Tree.currentItem();
    // A dataset is a top-level item without a parent, so choosing one counts as choosing no field.
    // The name comes from the item's user data, since the text shown may differ from it.
    if (!item || !item->parent())
        return std::nullopt;
    return std::pair{item->parent()->text(0), item->data(0, Qt::UserRole).toString()};
}

// Builds the reference that an object's text carries: the dataset SALES and the field QTY give
// [SALES."QTY"]. fillProperties builds the same form for a picture's field.
QString fieldReference(const std::pair<QString, QString> &Field)
{
    return u'[' + Field.first + QStringLiteral(".\"") + Field.second + QStringLiteral("\"]");
}

} // namespace

namespace {

constexpr int LineGrip = 2; // pixels either side of a grid line

// The right edges of a table's shown columns, in pixels from Left, with
// their column indexes.
std::vector<std::pair<int, int>> columnEdges(const CrossViewProps &View, int Left)
{
    std::vector<std::pair<int, int>> out;
    // The sum stays a double and each edge is rounded from it by itself, so rounding errors do not
    // pile up over many columns.
    double x = Left;
    for (size_t i = 0; i < View.columns.size(); ++i) {
        if (!View.columns[i].visible)
            continue;
        x += View.columns[i].width * ReportDesignCanvas::Scale;
        // The index counts hidden columns too, so callers can use it directly on View.columns.
        out.emplace_back(static_cast<int>(std::lround(x)), static_cast<int>(i));
    }
    return out;
}

int pixels(double Mm)
{
    return static_cast<int>(std::lround(Mm * ReportDesignCanvas::Scale));
}

// The title's height: a row of the header's height for the caption and
// one for each size layer, as the table prints it.
double titleHeight(const CrossViewProps &View, const QStringList &Layers)
{
    // The tallest shown number column decides. A column's own layers replace the common ones. With
    // three layers there are 4 rows, and a header height of 6 mm makes the title 24 mm high.
    qsizetype rows = 1;
    for (const CrossColumn &c : View.columns) {
        if (c.kind == CrossColumn::Kind::Number && c.visible) {
            const QStringList &layers = c.dc.isEmpty() ? Layers : c.dc;
            rows = std::max(rows, layers.size() + 1);
        }
    }
    return View.headerHeight * static_cast<double>(rows);
}

} // namespace

// Splits the title into the cells that paintTable draws. A plain column is one cell over the full
// title height; a number column with layers has its caption on top and a row of size codes for
// each layer below it.
std::vector<DesignedTitleCell> DesignedTableTitle(const CrossViewProps &View, const QRect &Rect,
                                                  const QStringList &Layers)
{
    std::vector<DesignedTitleCell> out;
    const int titleBottom = Rect.top() + pixels(titleHeight(View, Layers));
    int left = Rect.left();
    for (const auto &[right, column] : columnEdges(View, Rect.left())) {
        const CrossColumn &c = View.columns[static_cast<size_t>(column)];
        const QRect title(left, Rect.top(), right - left, titleBottom - Rect.top());
        // Moved on before the branch below, because its continue would otherwise leave the next
        // column starting at this one's left edge.
        left = right;
        const QStringList &layers = c.dc.isEmpty() ? Layers : c.dc;
        if (c.kind != CrossColumn::Kind::Number || layers.isEmpty()) {
            out.push_back({title, c.header});
            continue;
        }
        std::vector<QStringList> codes;
        qsizetype sizeCount = 0;
        for (const QString &layer : layers) {
            // The codes are what follows the first equals sign: "A=S;M;L" gives S, M and L. A
            // layer without that sign gives no codes.
            codes.push_back(layer.section(u'=', 1).split(u';', Qt::SkipEmptyParts));
            // The longest layer sets the number of cells for every row of the column, so codes at
            // the same position line up; shorter layers get blank cells at their end.
            sizeCount = std::max(sizeCount, codes.back().size());
        }
        // The caption row, then a row per layer, each of the header's height.
        const auto rowRect = [&](int row) {
            const int top = title.top() + pixels(View.headerHeight * row);
            // The bottom is computed as the next row's top, not as top plus a rounded height, so
            // neighbouring rows meet without a gap or an overlap.
            return QRect(title.left(), top, title.width(), title.top() + pixels(View.headerHeight * (row + 1)) - top);
        };
        out.push_back({rowRect(0), c.header});
        for (size_t l = 0; l < codes.size(); ++l) {
            const QRect row = rowRect(static_cast<int>(l) + 1);
            // No layer of this column has a code: the row is one blank cell, and the divisions by
            // sizeCount below are not reached.
            if (sizeCount == 0) {
                out.push_back({row, QString()});
                continue;
            }
            for (qsizetype i = 0; i < sizeCount; ++i) {
                // Both edges come from the full width, so the cells fill the row exactly: a width
                // of 100 with three sizes gives edges at 0, 33, 66 and 100.
                const int x0 = row.left() + static_cast<int>(row.width() * i / sizeCount);
                const int x1 = row.left() + static_cast<int>(row.width() * (i + 1) / sizeCount);
                out.push_back(
                    {QRect(x0, row.top(), x1 - x0, row.height()), i < codes[l].size() ? codes[l][i] : QString()});
            }
        }
    }
    return out;
}

void ReportDesignCanvas::SetSizeLayerSource(std::function<QStringList()> Source)
{
    m_layerSource = std::move(Source);
    // Drops the layers remembered from the former source; the next call of sizeLayers asks the new
    // one.
    m_layers.reset();
}

const QStringList &ReportDesignCanvas::sizeLayers() const
{
    if (!m_layers) {
        // The empty list is stored before the source is asked. If the source throws, that list
        // stays as the answer, so painting does not ask a failing source again and again.
        m_layers = QStringList();
        try {
            if (m_layerSource)
                m_layers = m_layerSource();
        } catch (const Exception &) {
            // Without the server's layers the size column is drawn whole.
        }
    }
    return *m_layers;
}

// Draws the title cells and below them one sample row with the columns' cell texts. The heights
// are computed as in pressTableLine, so the lines drawn are those the mouse can grip.
void ReportDesignCanvas::paintTable(QPainter &Painter, const ReportObject &Table, const QRect &Rect) const
{
    const CrossViewProps &v = Table.cross;
    const int titleBottom = Rect.top() + pixels(titleHeight(v, sizeLayers()));
    const int rowBottom = titleBottom + pixels(v.rowHeight);
    Painter.save();
    Painter.setPen(Qt::black);
    for (const DesignedTitleCell &cell : DesignedTableTitle(v, Rect, sizeLayers())) {
        Painter.drawRect(cell.rect);
        Painter.drawText(cell.rect.adjusted(2, 0, -2, 0), Qt::AlignCenter, cell.text);
    }
    int left = Rect.left();
    for (const auto &[right, column] : columnEdges(v, Rect.left())) {
        const CrossColumn &c = v.columns[static_cast<size_t>(column)];
        const QRect cell(left, titleBottom, right - left, rowBottom - titleBottom);
        Painter.drawRect(cell);
        Painter.drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         c.kind == CrossColumn::Kind::Colour ? QStringLiteral("[颜色]") : c.cell);
        left = right;
    }
    Painter.restore();
}

// Returns true if the press took hold of a table line and began a drag, false if the caller should
// treat it as some other press. Band and Object must be valid indexes on the current page, as they
// are used unchecked.
bool ReportDesignCanvas::pressTableLine(int Band, int Object, const QPoint &Pos)
{
    const ReportObject &o = page().bands[static_cast<size_t>(Band)].objects[static_cast<size_t>(Object)];
    if (o.type != ReportObject::Type::CrossView || o.cross.columns.empty())
        return false;
    const QRect r = ObjectRect(Band, Object);
    const int titleBottom = r.top() + pixels(titleHeight(o.cross, sizeLayers()));
    const int rowBottom = titleBottom + pixels(o.cross.rowHeight);
    const auto edges = columnEdges(o.cross, r.left());
    if (Pos.y() < r.top() - LineGrip || Pos.y() > rowBottom + LineGrip || edges.empty() || Pos.x() < r.left()
        || Pos.x() > edges.back().first + LineGrip)
        return false;
    Drag drag = Drag::None;
    // The loop does not stop at the first hit: where narrow columns put two edges within the grip,
    // the right one is taken. A column edge also wins over the title and row lines where they
    // cross.
    for (const auto &[right, column] : edges)
        if (std::abs(Pos.x() - right) <= LineGrip) {
            drag = Drag::TableColumn;
            m_tableColumn = column;
        }
    if (drag == Drag::None && std::abs(Pos.y() - titleBottom) <= LineGrip)
        drag = Drag::TableTitle;
    else if (drag == Drag::None && std::abs(Pos.y() - rowBottom) <= LineGrip)
        drag = Drag::TableRow;
    if (drag == Drag::None)
        return false;
    Select(Band, Object);
    // The drag's kind and starting point, with m_tableColumn from the loop above, tell
    // dragTableLine which measure to change.
    m_drag = drag;
    m_last = Pos;
    return true;
}

void ReportDesignCanvas::dragTableLine(ReportObject &Table, double Mm)
{
    CrossViewProps &v = Table.cross;
    // Sizes are kept at 2 mm or more and in tenths: 12.34 becomes 12.3 and 1.3 becomes 2.
    const auto snapped = [](double mm) { return std::round(std::max(2.0, mm) * 10) / 10; };
    if (m_drag == Drag::TableColumn && m_tableColumn >= 0 && m_tableColumn < static_cast<int>(v.columns.size()))
        v.columns[static_cast<size_t>(m_tableColumn)].width =
            snapped(v.columns[static_cast<size_t>(m_tableColumn)].width + Mm);
    else if (m_drag == Drag::TableTitle) // its rows share what the line moved
        v.headerHeight = snapped(v.headerHeight + Mm * v.headerHeight / titleHeight(v, sizeLayers()));
    else if (m_drag == Drag::TableRow)
        v.rowHeight = snapped(v.rowHeight + Mm);
    // The object is as large as its picture.
    double width = 0;
    for (const CrossColumn &c : v.columns)
        width += c.visible ? c.width : 0;
    Table.width = std::max(width, 2.0);
    // Computed after the change above, so that a new header height already counts once for every
    // title row.
    Table.height = titleHeight(v, sizeLayers()) + v.rowHeight;
}

// The common end of adding, copying and pasting: names the object, fits it into the selected band,
// appends it and selects it. Paste relies on that selection to learn the new object's index.
void ReportDesigner::place(ReportObject Object, const QString &NamePrefix)
{
    ReportBand *band = m_canvas->SelectedBandPtr();
    if (!band)
        throw Exception(QStringLiteral("请先选择一个区域"));
    const int b = m_canvas->SelectedBand();
    // Names stay unique on the page: scripts and exports know objects by them.
    QSet<QString> names;
    for (const ReportBand &other : m_format.pages[static_cast<size_t>(m_canvas->Page())].bands)
        for (const ReportObject &o : other.objects)
            names.insert(o.name.toLower());
    // Numbering starts after the band's object count and goes up until the name is free. In band 2
    // with three objects a text becomes Memo4_2, or Memo5_2 if that is taken. Names differing only
    // in case count as equal.
    int n = static_cast<int>(band->objects.size()) + 1;
    do {
        Object.name = NamePrefix + QString::number(n++) + u'_' + QString::number(b);
    } while (names.contains(Object.name.toLower()));
    // Cuts the height to the room below the object's top, but leaves at least 1 mm of room: in a
    // band 10 high, an object at 8 with height 5 becomes 2 high.
    Object.height = std::min(Object.height, std::max(1.0, band->height - Object.top));
    band->objects.push_back(std::move(Object));
    m_canvas->Relayout();
    m_canvas->Select(b, static_cast<int>(band->objects.size()) - 1);
}

void ReportDesigner::AddText()
{
    ReportObject obj;
    obj.font = NewObjectFont();
    obj.text = QStringLiteral("文本");
    place(obj, QStringLiteral("Memo"));
}

void ReportDesigner::AddField()
{
    const auto field = chosenField(*m_dataTree);
    if (!field)
        throw Exception(QStringLiteral("请先在数据中选择一个字段"));
    ReportObject obj;
    obj.font = NewObjectFont();
    obj.text = fieldReference(*field);
    place(obj, QStringLiteral("Memo"));
}

void ReportDesigner::AddLine()
{
    ReportObject obj;
    obj.type = ReportObject::Type::Line;
    obj.width = 50;
    // A height of 0 makes the line horizontal, and place keeps it, since it only ever lowers a
    // height.
    obj.height = 0;
    place(obj, QStringLiteral("Line"));
}

void ReportDesigner::AddRectangle()
{
    // The type stays the default one; the four frame sides are what make it a rectangle.
    ReportObject obj;
    obj.width = 40;
    obj.height = 20;
    obj.frame.left = obj.frame.top = obj.frame.right = obj.frame.bottom = true;
    place(obj, QStringLiteral("Shape"));
}

void ReportDesigner::AddPicture()
{
    // place makes the same check, but only after the user would have chosen a file for nothing.
    if (!m_canvas->SelectedBandPtr())
        throw Exception(QStringLiteral("请先选择一个区域"));
    ReportObject obj;
    obj.type = ReportObject::Type::Picture;
    obj.width = obj.height = 20;
    // The picture's file; without one it shows a field, chosen in the grid.
    if (const std::optional<QString> file = Prompts().openFileName(
            QStringLiteral("图片"), QString(), QStringLiteral("图片文件 (*.png *.jpg *.jpeg *.bmp *.gif)"))) {
        QFile f(*file);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("不能打开文件“%1”：%2").arg(*file, f.errorString()));
        // The object holds the file's bytes, not its path.
        obj.picture = f.readAll();
    }
    place(obj, QStringLiteral("Picture"));
}

void ReportDesigner::AddTable(bool Plain)
{
    ReportObject obj;
    obj.type = ReportObject::Type::CrossView;
    obj.width = 190;
    obj.height = 12;
    obj.cross.plain = Plain;
    // The last dataset is a first choice, which the DataSet row of the property grid can change.
    if (!m_dataSets.empty())
        obj.cross.dataSet = m_dataSets.back().name;
    place(obj, Plain ? QStringLiteral("CrossView") : QStringLiteral("VQCrossView"));
}

void ReportDesigner::CopySelected()
{
    const ReportObject *obj = m_canvas->SelectedObjectPtr();
    if (!obj)
        throw Exception(QStringLiteral("请先选择一个对象"));
    // Copied by value before place appends to the band's objects, because that may move them in
    // memory and leave obj dangling.
    ReportObject copy = *obj;
    copy.left += 2;
    copy.top += 2;
    QString prefix = obj->name;
    // Takes the number off the name so that place can give a new one: Memo4_2 becomes Memo. A name
    // of digits and underscores alone leaves nothing, and Memo is used.
    while (!prefix.isEmpty() && (prefix.back().isDigit() || prefix.back() == u'_'))
        prefix.chop(1);
    place(copy, prefix.isEmpty() ? QStringLiteral("Memo") : prefix);
}

void ReportDesigner::CopyToClipboard()
{
    const ReportPage &page = m_format.pages[static_cast<size_t>(m_canvas->Page())];
    // Checked before the clipboard is cleared, so a copy with nothing selected keeps what was
    // copied earlier.
    if (m_canvas->Selection().empty())
        throw Exception(QStringLiteral("请先选择一个对象"));
    m_clipboard.clear();
    for (const auto &[b, o] : m_canvas->Selection())
        m_clipboard.push_back(page.bands[static_cast<size_t>(b)].objects[static_cast<size_t>(o)]);
    m_clipboardBand = m_canvas->SelectedBand();
}

void ReportDesigner::Paste()
{
    if (m_clipboard.empty())
        return;
    const int bands = static_cast<int>(m_format.pages[static_cast<size_t>(m_canvas->Page())].bands.size());
    int band = m_canvas->SelectedBand();
    if (band < 0)
        band = m_clipboardBand;
    // The band remembered from copying may not exist on the current page, which can have fewer
    // bands.
    if (band < 0 || band >= bands)
        throw Exception(QStringLiteral("请先选择一个区域"));
    std::vector<std::pair<int, int>> pasted;
    for (const ReportObject &obj : m_clipboard) {
        // place works on the selected band, so it is selected here for the case where the band
        // came from the clipboard.
        m_canvas->Select(band, -1);
        ReportObject copy = obj;
        // Into its own band it goes beside the original.
        if (band == m_clipboardBand) {
            copy.left += 2;
            copy.top += 2;
        }
        const double height =
            m_format.pages[static_cast<size_t>(m_canvas->Page())].bands[static_cast<size_t>(band)].height;
        // Moves the copy up until it fits: 12 high at 25 in a band of 30, it goes to 18. One
        // higher than the band starts at 0, and place then cuts its height.
        copy.top = std::clamp(copy.top, 0.0, std::max(0.0, height - copy.height));
        QString prefix = obj.name;
        while (!prefix.isEmpty() && (prefix.back().isDigit() || prefix.back() == u'_'))
            prefix.chop(1);
        place(copy, prefix.isEmpty() ? QStringLiteral("Memo") : prefix);
        pasted.emplace_back(band, m_canvas->SelectedObject());
    }
    // Each place left just its own object selected; now the whole pasted group is, so it can be
    // handled together.
    m_canvas->SetSelection(std::move(pasted));
}

void ReportDesigner::EditScript()
{
    QString text = m_format.script;
    // The editor works on a copy of the script, which replaces the format's own only if the editor
    // returns true.
    if (ShowScriptEditor(false, text, ScriptEditorKind::Script))
        m_format.script = text;
}

} // namespace quendix
