/*
 * Draws prepared report pages with a QPainter, for PDF, images and other painters, and writes the
 * same items as HTML or CSV. PDF and image export both go through PaintPreparedPage and pass it
 * their own pixels per millimetre. The measuring functions build their fonts with the same fontOf
 * as the painter, at a fixed 300 dpi, and share one static cache of font metrics. Failures to
 * write surface as exceptions. Image, HTML and CSV files are written through QSaveFile, so a
 * target is replaced only once its commit succeeds.
 */
#include "client/reports/ReportRender.h"

#include "client/reports/GifImageWriter.h"
#include "client/widgets/PdfTextLayer.h"
#include "foundation/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace quendix {

namespace {

constexpr double PointsPerMm = 72.0 / 25.4;

// Goes from points to millimetres and from there to device pixels: 12 points at 300 / 25.4 pixels
// per millimetre come to 50 pixels. The result is held at one pixel or more, because QFont rejects
// a pixel size of zero.
QFont fontOf(const ReportFont &f, double scale)
{
    QFont font(f.family);
    // Sizes are points: the pixel size follows the page's scale.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(f.size / PointsPerMm * scale))));
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    return font;
}

QRectF scaled(const QRectF &r, double s)
{
    return QRectF(r.x() * s, r.y() * s, r.width() * s, r.height() * s);
}

// Draws only the sides the frame asks for. The pen scales with the page but stays at least half a
// pixel wide, so thin frames don't fade out at low resolutions.
void paintFrame(QPainter &p, const PreparedItem &item, const QRectF &r, double s)
{
    if (!item.frame.any())
        return;
    QPen pen(item.frame.color);
    pen.setWidthF(std::max(0.5, item.frame.width * s));
    p.setPen(pen);
    if (item.frame.left)
        p.drawLine(r.topLeft(), r.bottomLeft());
    if (item.frame.top)
        p.drawLine(r.topLeft(), r.topRight());
    if (item.frame.right)
        p.drawLine(r.topRight(), r.bottomRight());
    if (item.frame.bottom)
        p.drawLine(r.bottomLeft(), r.bottomRight());
}

// QSaveFile collects the output in a temporary file, so the target keeps its old contents until
// commitOrThrow. An exception thrown in between drops the temporary file.
QSaveFile &openOrThrow(QSaveFile &f)
{
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("不能写入文件“%1”：%2").arg(f.fileName(), f.errorString()));
    return f;
}

// Has to be the last step on the file: it moves the temporary file over the target. It also fails
// if an earlier write to the device failed.
void commitOrThrow(QSaveFile &f)
{
    if (!f.commit())
        throw Exception(QStringLiteral("不能写入文件“%1”：%2").arg(f.fileName(), f.errorString()));
}

// Escaping comes first; the other way round, the break tags put in for line feeds would be escaped
// too and show up as text.
QString htmlEscaped(const QString &s)
{
    return s.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}

} // namespace

// Items are painted in list order, so a later one covers an earlier one, and each gets its fill,
// then its content, then its frame. Item positions are in layout millimetres, which paperScale
// brings to the paper: a page 420 mm wide with a paperScale of 0.5, at 10 pixels per millimetre,
// is painted 2100 pixels wide. The painter's state is restored at the end.
void PaintPreparedPage(QPainter &p, const PreparedPage &Page, double pixelsPerMm)
{
    const double s = pixelsPerMm * Page.paperScale;
    p.save();
    p.fillRect(QRectF(0, 0, Page.width * s, Page.height * s), Qt::white);
    for (const PreparedItem &item : Page.items) {
        const QRectF r = scaled(item.rect, s);
        if (item.fill.isValid())
            p.fillRect(r, item.fill);
        switch (item.kind) {
        case PreparedItem::Kind::Text: {
            if (!item.text.isEmpty()) {
                p.save();
                p.setFont(fontOf(item.font, s));
                p.setPen(Qt::black);
                QRectF box = r;
                // Turns about the cell's centre. QPainter's positive angles run clockwise, so the
                // minus makes the item's angle anticlockwise. For a quarter turn the box swaps its
                // sides: a cell 10 wide and 40 high gets a box 40 wide and 10 high, so the text
                // runs and wraps along the cell's long side. A half turn keeps the sides as they
                // are.
                if (item.rotation != 0) {
                    p.translate(r.center());
                    p.rotate(-item.rotation);
                    box = item.rotation == 180 ? QRectF(-r.width() / 2, -r.height() / 2, r.width(), r.height())
                                               : QRectF(-r.height() / 2, -r.width() / 2, r.height(), r.width());
                }
                // TextHeightOf builds its flags in the same way; the two must agree, or measured
                // heights no longer match what is painted.
                int flags = static_cast<int>(item.align);
                if (item.wordWrap)
                    flags |= Qt::TextWordWrap;
                p.drawText(box, flags, item.text);
                p.restore();
            }
            break;
        }
        case PreparedItem::Kind::Picture: {
            // Picture bytes that are empty or can't be decoded leave just the fill and the frame.
            QImage image;
            if (!item.picture.isEmpty() && image.loadFromData(item.picture))
                p.drawImage(r, image);
            break;
        }
        case PreparedItem::Kind::Line: {
            QPen pen(item.frame.color);
            pen.setWidthF(std::max(0.5, item.frame.width * s));
            p.setPen(pen);
            // Runs from corner to corner of the rectangle: one without height gives a horizontal
            // line, one without width a vertical one.
            p.drawLine(r.topLeft(), r.bottomRight());
            break;
        }
        }
        paintFrame(p, item, r, s);
    }
    p.restore();
}

namespace {

// Texts are measured at the PDF's resolution: a printer's differs little.
constexpr double MeasureScale = 300 / 25.4;

// Every row measures its texts: the metrics of each font are made once.
// Prepared on the GUI thread only.
struct Measure {
    QFontMetricsF metrics;
    QHash<char16_t, double> advances; // of single characters, in millimetres
};

// Finds the metrics by comparing every font attribute, or makes and keeps them. Each Measure sits
// behind a unique_ptr, so a returned reference survives the growth of the list, but not the
// clearing below; don't hold one across a lookup of another font.
Measure &measureOf(const ReportFont &Font)
{
    // A report has few fonts: a short list beats building a key per text.
    static std::vector<std::pair<ReportFont, std::unique_ptr<Measure>>> made;
    for (auto &[font, measure] : made) {
        if (font.size == Font.size && font.bold == Font.bold && font.italic == Font.italic
            && font.underline == Font.underline && font.family == Font.family)
            return *measure;
    }
    // Keeps the list short to search: when a new font comes and 65 are held already, all are
    // dropped and collected afresh.
    if (made.size() > 64)
        made.clear();
    made.emplace_back(Font, std::make_unique<Measure>(Measure{QFontMetricsF(fontOf(Font, MeasureScale)), {}}));
    return *made.back().second;
}

const QFontMetricsF &metricsOf(const ReportFont &Font)
{
    return measureOf(Font).metrics;
}

} // namespace

double TextHeightOf(const PreparedItem &Item)
{
    int flags = static_cast<int>(Item.align);
    if (Item.wordWrap)
        flags |= Qt::TextWordWrap;
    // The box is as wide as the item and practically endless downwards, so only the width makes
    // lines wrap. The result is brought back from pixels to millimetres.
    return metricsOf(Item.font)
               .boundingRect(QRectF(0, 0, Item.rect.width() * MeasureScale, 1e6), flags, Item.text)
               .height()
        / MeasureScale;
}

double TextWidthOf(const PreparedItem &Item)
{
    const QFontMetricsF &metrics = metricsOf(Item.font);
    double widest = 0;
    // horizontalAdvance measures a single run of text, so each line is measured by itself.
    // Wrapping is not considered here.
    for (const QString &line : Item.text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest / MeasureScale;
}

bool TextFitsAcross(const PreparedItem &Item)
{
    // The characters' own advances tell most texts apart from those near
    // their cell's width, which alone are laid out to be measured.
    Measure &m = measureOf(Item.font);
    double sum = 0;
    for (const QChar c : Item.text) {
        // Half of a surrogate pair has no width of its own, and a line break would make the sum
        // run on over several lines. Both cases go to the full measurement at once.
        if (c.isSurrogate() || c == u'\n')
            return TextWidthOf(Item) <= Item.rect.width();
        auto it = m.advances.find(c.unicode());
        // The cached advance is already in millimetres, so the sum compares directly with the
        // item's width.
        if (it == m.advances.end())
            it = m.advances.insert(c.unicode(), m.metrics.horizontalAdvance(c) / MeasureScale);
        sum += *it;
    }
    // The ten percent either way leave room for kerning and shaping, which single advances don't
    // show. In a cell 50 mm wide, a sum of 45 fits at once (49.5), a sum of 56 is refused at once
    // (50.4), and one of 50 is measured in full.
    if (sum * 1.1 <= Item.rect.width())
        return true;
    if (sum * 0.9 > Item.rect.width())
        return false;
    return TextWidthOf(Item) <= Item.rect.width();
}

// Without wrapping, the paragraphs are returned just as they are split. With it, each paragraph is
// laid out by itself at the measuring resolution, and its lines are cut from the text by the
// positions QTextLayout reports.
QStringList TextLinesOf(const PreparedItem &Item)
{
    const QStringList paragraphs = Item.text.split(u'\n');
    if (!Item.wordWrap)
        return paragraphs;
    const QFont font = fontOf(Item.font, MeasureScale);
    const double width = Item.rect.width() * MeasureScale;
    QTextOption option(Item.align);
    option.setWrapMode(QTextOption::WordWrap);
    QStringList lines;
    for (const QString &paragraph : paragraphs) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the line's start and length are read, since it
            // decides where the line breaks.
            line.setLineWidth(width);
            QString text = paragraph.mid(line.textStart(), line.textLength());
            // The spaces at which a line wrapped still belong to it and are taken off here.
            while (!text.isEmpty() && text.back().isSpace())
                text.chop(1);
            lines << text;
            any = true;
        }
        layout.endLayout();
        // Every paragraph yields at least one entry, so blank lines keep their place.
        if (!any)
            lines << QString();
    }
    return lines;
}

QPageLayout PageLayoutOf(const PreparedPage &Page, QPageSize::SizeMatchPolicy Match)
{
    // An endless page of a roll can come out wider than long: only the
    // format says which way the paper lies.
    const QSizeF paper = Page.paperSize();
    // QPageLayout wants the upright size and turns it itself: landscape paper of 297 by 210 mm
    // goes in as 210 by 297 with the Landscape orientation.
    const QSizeF upright = Page.landscape ? paper.transposed() : paper;
    return QPageLayout(QPageSize(upright, QPageSize::Millimeter, QString(), Match),
                       Page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(),
                       QPageLayout::Millimeter);
}

void ExportPdf(const PreparedReport &Report, const QString &FileName, const QString &Title)
{
    // A plain QFile is opened first for its errorString, which tells why the file can't be
    // written; the painter's begin only returns false. Opening truncates the target, so its old
    // contents are gone from here on.
    QFile probe(FileName);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("不能写入文件“%1”：%2").arg(FileName, probe.errorString()));
    probe.close();
    QPdfWriter writer(FileName);
    writer.setTitle(Title);
    writer.setCreator(QStringLiteral("Quendix"));
    writer.setResolution(300);
    // The first page's layout must be in place before the painter begins, because begin opens that
    // page.
    if (!Report.pages.empty() && !writer.setPageLayout(PageLayoutOf(Report.pages.front(), QPageSize::ExactMatch)))
        throw Exception(QStringLiteral("不能写入文件“%1”").arg(FileName));
    QPainter painter;
    if (!painter.begin(&writer))
        throw Exception(QStringLiteral("不能写入文件“%1”").arg(FileName));
    const double scale = writer.resolution() / 25.4;
    for (size_t i = 0; i < Report.pages.size(); ++i) {
        if (i > 0) {
            // A new layout applies from the next page on, so it is set before newPage.
            if (!writer.setPageLayout(PageLayoutOf(Report.pages[i], QPageSize::ExactMatch)) || !writer.newPage()) {
                painter.end();
                throw Exception(QStringLiteral("不能写入文件“%1”").arg(FileName));
            }
        }
        PaintPreparedPage(painter, Report.pages[i], scale);
    }
    if (!painter.end())
        throw Exception(QStringLiteral("不能写入文件“%1”").arg(FileName));
    // Works on the finished file, so it has to follow painter.end(), which writes the rest of the
    // PDF.
    AddSupplementaryTextOf(Report, FileName);
}

void AddSupplementaryTextOf(const PreparedReport &Report, const QString &FileName)
{
    std::vector<std::pair<QFont, QString>> drawn;
    for (const PreparedPage &page : Report.pages) {
        for (const PreparedItem &item : page.items) {
            // A high surrogate is the first half of each character past U+FFFF, so looking for it
            // finds every well-formed one. Texts are collected whole, in the order they were
            // painted.
            if (item.kind == PreparedItem::Kind::Text
                && std::any_of(item.text.begin(), item.text.end(), [](QChar c) { return c.isHighSurrogate(); }))
                drawn.emplace_back(fontOf(item.font, 1), item.text);
        }
    }
    AddSupplementaryCharactersToPdfText(FileName, drawn);
}

// Each page is saved and committed by itself, so when a later page fails, the images of the
// earlier ones stay on disk.
QStringList ExportImages(const PreparedReport &Report, const QString &FileName, int Dpi)
{
    QStringList files;
    const QFileInfo info(FileName);
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("png") : info.suffix().toLower();
    const double scale = Dpi / 25.4;
    for (size_t i = 0; i < Report.pages.size(); ++i) {
        const PreparedPage &pg = Report.pages[i];
        // An A4 page of 210 by 297 mm at 150 dpi becomes 1240 by 1754 pixels. The image starts
        // with undefined pixels; the white fill in PaintPreparedPage gives it its background.
        QImage image(std::max(1, static_cast<int>(std::lround(pg.paperSize().width() * scale))),
                     std::max(1, static_cast<int>(std::lround(pg.paperSize().height() * scale))), QImage::Format_RGB32);
        // QImage comes out null when the size is too large or its memory can't be had.
        if (image.isNull())
            throw Exception(QStringLiteral("页面太大，不能生成图片"));
        // Stores the resolution per metre, 5906 for 150 dpi, so programs that honour it print the
        // page at its true size.
        image.setDotsPerMeterX(static_cast<int>(std::lround(Dpi / 0.0254)));
        image.setDotsPerMeterY(static_cast<int>(std::lround(Dpi / 0.0254)));
        QPainter painter(&image);
        PaintPreparedPage(painter, pg, scale);
        painter.end();
        // Three pages for out/list.jpg become out/list_1.jpg to out/list_3.jpg. completeBaseName
        // cuts only the last extension, so dots inside the name stay.
        const QString name = Report.pages.size() == 1
            ? FileName
            : info.path() + u'/' + info.completeBaseName() + u'_' + QString::number(i + 1) + u'.' + suffix;
        QSaveFile f(name);
        openOrThrow(f);
        // GIF goes to the project's own writer, the other formats to QImage. The temporary byte
        // array behind constData() lives until the whole condition is evaluated, so the pointer
        // stays valid during save.
        if (suffix == QLatin1String("gif"))
            WriteGifImage(image, f);
        else if (!image.save(&f, suffix == QLatin1String("jpg") ? "JPEG" : suffix.toUpper().toLatin1().constData()))
            throw Exception(QStringLiteral("不能写入图片“%1”").arg(name));
        commitOrThrow(f);
        files.append(name);
    }
    return files;
}

void ExportHtml(const PreparedReport &Report, const QString &FileName, const QString &Title)
{
    QSaveFile f(FileName);
    openOrThrow(f);
    QTextStream out(&f);
    out.setEncoding(QStringConverter::Utf8);
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << htmlEscaped(Title)
        << "</title></head><body>\n";
    for (const PreparedPage &pg : Report.pages) {
        out << "<div class=\"page\" style=\"position:relative;width:" << pg.width << "mm;height:" << pg.height
            << "mm;border:1px solid #ccc;margin:8px;\">\n";
        for (const PreparedItem &item : pg.items) {
            // The style attribute stays open here; fill, borders and font are added to it, and the
            // branch for the item's kind closes it.
            out << "<div style=\"position:absolute;overflow:hidden;left:" << item.rect.x() << "mm;top:" << item.rect.y()
                << "mm;width:" << item.rect.width() << "mm;height:" << item.rect.height() << "mm;";
            if (item.fill.isValid())
                out << "background:" << item.fill.name() << ';';
            const QString border =
                QString::number(item.frame.width) + QStringLiteral("mm solid ") + item.frame.color.name() + u';';
            if (item.frame.left)
                out << "border-left:" << border;
            if (item.frame.top)
                out << "border-top:" << border;
            if (item.frame.right)
                out << "border-right:" << border;
            if (item.frame.bottom)
                out << "border-bottom:" << border;
            if (item.kind == PreparedItem::Kind::Text) {
                out << "font-family:'" << htmlEscaped(item.font.family) << "';font-size:" << item.font.size << "pt;";
                if (item.font.bold)
                    out << "font-weight:bold;";
                if (item.font.italic)
                    out << "font-style:italic;";
                out << "text-align:"
                    << (item.align & Qt::AlignRight         ? "right"
                            : item.align & Qt::AlignHCenter ? "center"
                                                            : "left")
                    << ';';
                // The text is escaped after the attribute is closed, and its line breaks turn into
                // break tags.
                out << "\">" << htmlEscaped(item.text) << "</div>\n";
            } else if (item.kind == PreparedItem::Kind::Picture && !item.picture.isEmpty()) {
                out << "\"><img style=\"width:100%;height:100%\" src=\"data:image;base64,"
                    << QString::fromLatin1(item.picture.toBase64()) << "\"></div>\n";
            } else if (item.kind == PreparedItem::Kind::Line) {
                // A line shows as the top border of its box.
                out << "border-top:" << border << "\"></div>\n";
            } else {
                out << "\"></div>\n";
            }
        }
        out << "</div>\n";
    }
    out << "</body></html>\n";
    // The stream buffers its text: without the flush, its status would miss late errors and the
    // commit would leave out the tail.
    out.flush();
    if (out.status() != QTextStream::Ok)
        throw Exception(QStringLiteral("不能写入文件“%1”").arg(FileName));
    commitOrThrow(f);
}

// The map's order puts the rows from top to bottom. Tops at 12.31 and 12.34 mm both round to 123
// and share a row; 12.36 gives 124 and starts another. The pointers refer to Page's items, so Page
// must outlive the result and stay unchanged.
std::vector<std::vector<const PreparedItem *>> TextRowsOf(const PreparedPage &Page)
{
    // Rows by the top edge, rounded to a tenth of a millimetre.
    std::map<long, std::vector<const PreparedItem *>> rows;
    for (const PreparedItem &item : Page.items) {
        if (item.kind == PreparedItem::Kind::Text)
            rows[std::lround(item.rect.y() * 10)].push_back(&item);
    }
    std::vector<std::vector<const PreparedItem *>> out;
    for (auto &[y, items] : rows) {
        // The stable sort keeps texts with the same left edge in page order, which LayOutSheet
        // counts on when it lets the later one stand.
        std::stable_sort(items.begin(), items.end(),
                         [](const PreparedItem *a, const PreparedItem *b) { return a->rect.x() < b->rect.x(); });
        out.push_back(std::move(items));
    }
    return out;
}

void ExportCsv(const PreparedReport &Report, const QString &FileName)
{
    QSaveFile f(FileName);
    openOrThrow(f);
    QTextStream out(&f);
    out.setEncoding(QStringConverter::Utf8);
    // Quotes a cell only where a comma, a quote or a line break calls for it, and doubles the
    // quotes inside: a"b becomes "a""b".
    const auto quoted = [](const QString &s) {
        if (!s.contains(u',') && !s.contains(u'"') && !s.contains(u'\n') && !s.contains(u'\r'))
            return s;
        return u'"' + QString(s).replace(u'"', QStringLiteral("\"\"")) + u'"';
    };
    // A column for every left edge of a text on any page, so every row has
    // every column and a sum stays under its title even where a row leaves
    // cells empty.
    std::set<long> edges;
    for (const PreparedPage &pg : Report.pages) {
        for (const PreparedItem &item : pg.items) {
            if (item.kind == PreparedItem::Kind::Text)
                edges.insert(std::lround(item.rect.left() * 10));
        }
    }
    const std::vector<long> at(edges.begin(), edges.end());
    for (const PreparedPage &pg : Report.pages) {
        for (const std::vector<const PreparedItem *> &items : TextRowsOf(pg)) {
            std::vector<QString> cells(at.size());
            for (const PreparedItem *i : items) {
                // Each left edge went into the list with the same rounding, so the search finds it
                // exactly: with edges at 100, 350 and 600, a text at 35.02 mm falls into column 1.
                const auto column =
                    std::lower_bound(at.begin(), at.end(), std::lround(i->rect.left() * 10)) - at.begin();
                QString &cell = cells[size_t(column)];
                // Texts of one row that share a left edge are joined by a space, so none is lost.
                cell = cell.isEmpty() ? i->text : cell + u' ' + i->text;
            }
            QStringList line;
            for (const QString &cell : cells)
                line.append(quoted(cell));
            out << line.join(u',') << '\n';
        }
    }
    out.flush();
    if (out.status() != QTextStream::Ok)
        throw Exception(QStringLiteral("不能写入文件“%1”").arg(FileName));
    commitOrThrow(f);
}

} // namespace quendix
