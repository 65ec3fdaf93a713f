/*
 * Builds a whole RTF document in memory and writes it in one go. Each item becomes a paragraph in
 * a frame positioned from the page's corner, and each page becomes a section. While the items are
 * converted, RtfTables hands out the numbers of fonts and colours, so the body has to be built
 * before the header that lists them. Lengths are converted from millimetres to twips on the way
 * out.
 */
#include "client/reports/RtfExport.h"

#include "foundation/Exception.h"

#include <QBuffer>
#include <QImage>
#include <QSaveFile>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace quendix {

namespace {

// A twip is 1/1440 inch, so 25.4 mm give 1440 and the 210 mm of an A4 page 11906.
long twips(double mm)
{
    return std::lround(mm * 1440.0 / 25.4);
}

QByteArray num(long v)
{
    return QByteArray::number(static_cast<qlonglong>(v));
}

// The text of S as RTF: control characters escaped, everything outside
// ASCII as Unicode escapes, line breaks as \line.
QByteArray rtfText(const QString &S)
{
    QByteArray out;
    for (QChar c : S) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == u'\n') {
            // The space ends the control word and is swallowed by the reader, so it doesn't show
            // in the text.
            out += "\\line ";
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u == u'\r') {
            // Dropped, so that a carriage return with a line feed gives one break and not two.
            continue;
        } else if (u >= 0x20 && u < 0x80) {
            out += static_cast<char>(u);
        } else {
            // Signed 16-bit units; surrogate pairs stay two escapes.
            out += "\\u" + QByteArray::number(static_cast<int16_t>(u)) + '?';
        }
    }
    return out;
}

// Fonts and colours are numbered in tables at the head of the document.
class RtfTables
{
public:
    int font(const QString &family)
    {
        // The size is taken before the insertion, so the first family gets 0 and each new one the
        // next number. A known family keeps its number.
        const auto [it, added] = m_fonts.try_emplace(family, static_cast<int>(m_fonts.size()));
        if (added)
            m_fontOrder.push_back(family);
        return it->second;
    }
    int color(const QColor &c)
    {
        const QRgb rgb = c.rgb();
        // Colours count from 1, because the header's table opens with an empty entry, the
        // automatic colour 0.
        const auto [it, added] = m_colors.try_emplace(rgb, static_cast<int>(m_colors.size()) + 1);
        if (added)
            m_colorOrder.push_back(rgb);
        return it->second;
    }
    // Lists the entries in the order their numbers were given out, since a reader finds colours by
    // position alone. Call it after the last font() and color(), or the body refers to entries
    // that aren't there.
    QByteArray header() const
    {
        QByteArray out = "{\\fonttbl";
        for (size_t i = 0; i < m_fontOrder.size(); ++i)
            out += "{\\f" + num(static_cast<long>(i)) + "\\fnil\\fcharset134 " + rtfText(m_fontOrder[i]) + ";}";
        out += "}\n{\\colortbl;";
        for (QRgb c : m_colorOrder)
            out += "\\red" + num(qRed(c)) + "\\green" + num(qGreen(c)) + "\\blue" + num(qBlue(c)) + ';';
        out += "}\n";
        return out;
    }

private:
    std::map<QString, int> m_fonts;
    std::vector<QString> m_fontOrder;
    std::map<QRgb, int> m_colors;
    std::vector<QRgb> m_colorOrder;
};

// Leaves the group opened by itemOf open. \pard\plain clears the formatting of the paragraph
// before, and \phpg\pvpg measure the position from the page's edges. Sizes are at least one twip,
// since a height of zero would mean one that adjusts to the contents.
QByteArray frameOf(const QRectF &r)
{
    // A negative height is an exact one.
    return "\\pard\\plain\\phpg\\pvpg\\posx" + num(twips(r.x())) + "\\posy" + num(twips(r.y())) + "\\absw"
        + num(std::max(1L, twips(r.width()))) + "\\absh-" + num(std::max(1L, twips(r.height())));
}

// top and left force those sides on whatever the frame says, which is how a line item is drawn.
// The frame's colour enters the table even when no side is drawn.
QByteArray bordersOf(const ReportFrame &f, RtfTables &tables, bool top, bool left)
{
    QByteArray out;
    const QByteArray line =
        "\\brdrs\\brdrw" + num(std::max(1L, twips(f.width))) + "\\brdrcf" + num(tables.color(f.color));
    if (f.top || top)
        out += "\\brdrt" + line;
    if (f.left || left)
        out += "\\brdrl" + line;
    if (f.bottom)
        out += "\\brdrb" + line;
    if (f.right)
        out += "\\brdrr" + line;
    return out;
}

QByteArray itemOf(const PreparedItem &item, RtfTables &tables)
{
    QByteArray out = "{" + frameOf(item.rect);
    switch (item.kind) {
    case PreparedItem::Kind::Text: {
        out += item.align & Qt::AlignRight ? "\\qr" : item.align & Qt::AlignHCenter ? "\\qc" : "\\ql";
        out += bordersOf(item.frame, tables, false, false);
        // Shading of 10000 is a hundred percent of the pattern's foreground colour, which makes a
        // solid fill.
        if (item.fill.isValid())
            out += "\\cfpat" + num(tables.color(item.fill)) + "\\shading10000";
        // RTF counts font sizes in half points: 10.5 points are written as \fs21.
        out += "\\f" + num(tables.font(item.font.family)) + "\\fs" + num(std::lround(item.font.size * 2));
        if (item.font.bold)
            out += "\\b";
        if (item.font.italic)
            out += "\\i";
        if (item.font.underline)
            out += "\\ul";
        // The space parts the text from the last control word; without it, a text starting with a
        // digit would run into the number after \fs.
        out += ' ' + rtfText(item.text);
        break;
    }
    case PreparedItem::Kind::Picture: {
        QImage image;
        QByteArray png;
        QBuffer buffer(&png);
        // Any readable picture is encoded again as PNG and written as hex digits. Its own size is
        // given in pixels and the wanted size in twips, so the reader stretches it to the item's
        // rectangle. If a step fails, the frame stays empty.
        if (!item.picture.isEmpty() && image.loadFromData(item.picture) && buffer.open(QIODevice::WriteOnly)
            && image.save(&buffer, "PNG")) {
            out += "{\\pict\\pngblip\\picw" + num(image.width()) + "\\pich" + num(image.height()) + "\\picwgoal"
                + num(twips(item.rect.width())) + "\\pichgoal" + num(twips(item.rect.height())) + '\n' + png.toHex()
                + '}';
        }
        break;
    }
    case PreparedItem::Kind::Line: {
        // A line is the top or the left border of its frame.
        const bool vertical = item.rect.width() < item.rect.height();
        ReportFrame f = item.frame;
        // The item's own sides are switched off, so only the one side passed below is drawn, in
        // the frame's width and colour.
        f.left = f.top = f.right = f.bottom = false;
        out += bordersOf(f, tables, !vertical, vertical);
        break;
    }
    }
    out += "\\par}\n";
    return out;
}

} // namespace

void ExportRtf(const PreparedReport &Report, const QString &FileName, const QString &Title)
{
    RtfTables tables;
    // Registered first to get number 0, the default font that \deff0 names.
    tables.font(QStringLiteral("宋体"));
    QByteArray body;
    for (size_t i = 0; i < Report.pages.size(); ++i) {
        const PreparedPage &pg = Report.pages[i];
        if (i > 0)
            body += "\\sect";
        const QSizeF paper = pg.paperSize();
        body += "\\sectd\\sbkpage\\pgwsxn" + num(twips(paper.width())) + "\\pghsxn" + num(twips(paper.height()))
            + "\\marglsxn0\\margrsxn0\\margtsxn0\\margbsxn0\n";
        // A page laid out larger than its paper is written at the paper's size.
        for (PreparedItem item : pg.items) {
            if (pg.paperScale != 1) {
                item.rect = QRectF(item.rect.topLeft() * pg.paperScale, item.rect.size() * pg.paperScale);
                item.font.size *= pg.paperScale;
                item.frame.width *= pg.paperScale;
            }
            body += itemOf(item, tables);
        }
    }
    // The header is made only now, when the body has registered all its fonts and colours.
    QByteArray doc = "{\\rtf1\\ansi\\ansicpg936\\uc1\\deff0\n" + tables.header();
    if (!Title.isEmpty())
        doc += "{\\info{\\title " + rtfText(Title) + "}}\n";
    if (!Report.pages.empty())
        doc += "\\paperw" + num(twips(Report.pages.front().paperSize().width())) + "\\paperh"
            + num(twips(Report.pages.front().paperSize().height())) + "\\margl0\\margr0\\margt0\\margb0\n";
    doc += body + "}\n";

    QSaveFile f(FileName);
    // A short write counts as a failure as well. Without the commit, an existing file keeps its
    // contents.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(doc) != doc.size() || !f.commit())
        throw Exception(QStringLiteral("不能写入文件“%1”：%2").arg(FileName, f.errorString()));
}

} // namespace quendix
