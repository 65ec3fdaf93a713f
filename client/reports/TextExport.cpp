#include "client/reports/TextExport.h"

#include "client/reports/ReportRender.h"
#include "foundation/Exception.h"

#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quendix {

namespace {

constexpr double ColumnMm = 25.4 / 10;
constexpr double LineMm = 25.4 / 6;

bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// One printed line: a cell per column; a wide character fills its cell and
// leaves the next one empty but taken.
class TextLine
{
public:
    // Row: the row of texts writing, so a later row sees what it would overwrite.
    void put(int column, const QString &text, int row)
    {
        for (char32_t c : text.toUcs4()) {
            if (c < 0x20)
                c = U' ';
            const int width = isWide(c) ? 2 : 1;
            if (column >= 0) {
                grow(column + width);
                clearAt(column);
                if (width == 2)
                    clearAt(column + 1);
                m_cells[static_cast<size_t>(column)] = {c, width, row};
                if (width == 2)
                    m_cells[static_cast<size_t>(column) + 1] = {0, 0, row};
            }
            column += width;
        }
    }
    // Whether another row wrote into the columns from Column on, Columns wide.
    bool taken(int column, int columns, int row) const
    {
        for (int i = std::max(0, column); i < column + columns && i < static_cast<int>(m_cells.size()); ++i) {
            const int by = m_cells[static_cast<size_t>(i)].row;
            if (by >= 0 && by != row)
                return true;
        }
        return false;
    }
    QString text() const
    {
        QString out;
        for (const Cell &c : m_cells) {
            if (c.width > 0)
                out += QString::fromUcs4(&c.ch, 1);
        }
        while (out.endsWith(u' '))
            out.chop(1);
        return out;
    }

private:
    struct Cell {
        char32_t ch = U' ';
        int width = 1; // 0: the right half of a wide character
        int row = -1;
    };
    void grow(int size)
    {
        if (static_cast<int>(m_cells.size()) < size)
            m_cells.resize(static_cast<size_t>(size));
    }
    // Overwriting half of a wide character blanks the other half.
    void clearAt(int column)
    {
        const auto i = static_cast<size_t>(column);
        if (m_cells[i].width == 0 && i > 0)
            m_cells[i - 1] = Cell();
        if (m_cells[i].width == 2 && i + 1 < m_cells.size())
            m_cells[i + 1] = Cell();
        m_cells[i] = Cell();
    }
    std::vector<Cell> m_cells;
};

// A wrapping text's lines as its width in columns breaks them, at a space
// where there is one, so it does not run over its neighbours.
QStringList wrapped(const QString &Line, int Width)
{
    QStringList out;
    QString rest = Line;
    while (Width > 0 && TextColumns(rest) > Width) {
        qsizetype fit = 0;
        for (int columns = 0; fit < rest.size();) {
            const int w = TextColumns(rest.mid(fit, rest[fit].isHighSurrogate() ? 2 : 1));
            if (columns + w > Width)
                break;
            columns += w;
            fit += rest[fit].isHighSurrogate() ? 2 : 1;
        }
        if (fit == 0)
            fit = rest[0].isHighSurrogate() ? 2 : 1;
        const qsizetype space = rest.lastIndexOf(u' ', fit);
        const qsizetype cut = space > 0 ? space : fit;
        out << rest.left(cut);
        rest = rest.mid(cut);
        while (rest.startsWith(u' '))
            rest.remove(0, 1);
    }
    out << rest;
    return out;
}

// A figure or a code (no space or Chinese character to break at) stays one
// line, as the pages print it.
bool staysWhole(const PreparedItem &Item)
{
    if (Item.value.isNumeric() || Item.value.baseType() == varDate)
        return true;
    if (Item.wordWrap || Item.text.contains(u'\n') || Item.text.contains(u' '))
        return false;
    const auto wide = Item.text.toUcs4();
    return std::none_of(wide.begin(), wide.end(), isWide);
}

int columnAt(double Mm, double Across)
{
    return static_cast<int>(std::lround(Mm * Across / ColumnMm));
}

// How much wider than the page the line lays its texts out: the pages
// print a figure or code too wide for its cell smaller (a size table's
// many sizes), which ten characters to the inch cannot, so its cell
// widens until it holds it with a column to spare from the text beside it.
double acrossOf(const std::vector<std::vector<const PreparedItem *>> &Rows)
{
    struct Tight {
        const PreparedItem *item;
        int columns;
    };
    std::vector<Tight> tight;
    double across = 1;
    for (const auto &row : Rows) {
        for (const PreparedItem *item : row) {
            if (item->text.isEmpty() || item->rect.width() <= 0)
                continue;
            // So does a text of one line that fills its cell to the last
            // column: it would meet the text beside it.
            if (!staysWhole(*item)
                && (item->wordWrap || item->text.contains(u'\n')
                    || columnAt(item->rect.right(), 1) - columnAt(item->rect.left(), 1) != TextColumns(item->text)))
                continue;
            const bool beside = std::any_of(row.begin(), row.end(), [&](const PreparedItem *other) {
                if (other == item || other->text.isEmpty())
                    return false;
                const QRectF &a = item->rect, &b = other->rect;
                const bool apart = b.left() >= a.right() - 0.05 || b.right() <= a.left() + 0.05;
                return apart && b.left() < a.right() + ColumnMm && b.right() > a.left() - ColumnMm;
            });
            if (!beside)
                continue;
            const int columns = TextColumns(item->text);
            tight.push_back({item, columns});
            across = std::max(across, (columns + 1) * ColumnMm / item->rect.width());
        }
    }
    const auto holds = [&](double a) {
        return std::all_of(tight.begin(), tight.end(), [a](const Tight &t) {
            return columnAt(t.item->rect.right(), a) - columnAt(t.item->rect.left(), a) > t.columns;
        });
    };
    for (int i = 0; i < 100 && !holds(across); ++i)
        across *= 1.01;
    return across;
}

// Two cells' texts that meet on a line (a quantity printed right-aligned
// before its unit) read as one word: the one with room in its cell moves
// a column away from the other.
template<class Part> void keepApart(std::vector<Part> &Parts)
{
    for (size_t round = 0; round <= Parts.size(); ++round) {
        bool moved = false;
        for (Part &a : Parts) {
            const int end = a.column + TextColumns(a.text);
            for (Part &b : Parts) {
                if (b.item == a.item || b.line != a.line || b.column != end)
                    continue;
                if (a.item->align & Qt::AlignRight && a.column > a.from) {
                    --a.column;
                    moved = true;
                } else if (b.column + TextColumns(b.text) < b.to) {
                    ++b.column;
                    moved = true;
                }
                break;
            }
        }
        if (!moved)
            return;
    }
}

} // namespace

int TextColumns(const QString &Text)
{
    int n = 0;
    for (char32_t c : Text.toUcs4())
        n += isWide(c) ? 2 : 1;
    return n;
}

void ExportText(const PreparedReport &Report, const QString &FileName)
{
    struct Part {
        int line, column;
        QString text;
        const PreparedItem *item;
        int from, to; // the item's cell in columns
    };
    QByteArray out;
    for (const PreparedPage &pg : Report.pages) {
        const int lineCount = std::max(1, static_cast<int>(std::floor(pg.height / LineMm + 0.01)));
        std::vector<TextLine> lines(static_cast<size_t>(lineCount));
        // Rows of texts from the top: a row whose lines would write over an
        // earlier row's (a wrapped or broken text taller than the line grid
        // gives it) moves down with everything below it.
        int shift = 0;
        const auto rows = TextRowsOf(pg);
        const double across = acrossOf(rows);
        for (size_t r = 0; r < rows.size(); ++r) {
            std::vector<Part> parts;
            const auto columnOf = [across](const PreparedItem &Item, int Width, int Columns) {
                const int left = columnAt(Item.rect.left(), across);
                const int room = Width - Columns;
                return Item.align & Qt::AlignRight  ? left + room
                    : Item.align & Qt::AlignHCenter ? left + room / 2
                                                    : left;
            };
            for (const PreparedItem *item : rows[r]) {
                if (item->text.isEmpty())
                    continue;
                const int width = columnAt(item->rect.right(), across) - columnAt(item->rect.left(), across);
                // A line wider than its cell that would write over another
                // cell of its row (a long name beside the quantity) wraps in
                // its cell instead, as the pages print it in it.
                const auto crowds = [&](const QString &Text) {
                    const int columns = TextColumns(Text);
                    const int from = columnOf(*item, width, columns);
                    for (const PreparedItem *other : rows[r]) {
                        if (other == item || other->text.isEmpty())
                            continue;
                        const int left = columnAt(other->rect.left(), across);
                        const int right = columnAt(other->rect.right(), across);
                        if (left < from + columns && from < right)
                            return true;
                    }
                    return false;
                };
                QStringList texts;
                for (QString text : item->text.split(u'\n')) {
                    text.remove(u'\r');
                    const bool wrap = item->wordWrap || (TextColumns(text) > width && crowds(text));
                    texts << (wrap ? wrapped(text, width) : QStringList{text});
                }
                const double count = static_cast<double>(texts.size());
                // The block of lines sits where the alignment puts it in the item's height.
                double top = item->rect.top();
                if (item->align & Qt::AlignVCenter)
                    top += (item->rect.height() - count * LineMm) / 2;
                else if (item->align & Qt::AlignBottom)
                    top += item->rect.height() - count * LineMm;
                int line = static_cast<int>(std::lround(std::max(item->rect.top(), top) / LineMm));
                const int from = columnAt(item->rect.left(), across);
                for (const QString &text : texts)
                    parts.push_back({line++, std::max(0, columnOf(*item, width, TextColumns(text))), text, item, from,
                                     from + width});
            }
            keepApart(parts);
            const int row = static_cast<int>(r);
            const auto clashes = [&] {
                for (const Part &p : parts) {
                    const int line = p.line + shift;
                    if (line >= 0 && line < static_cast<int>(lines.size())
                        && lines[static_cast<size_t>(line)].taken(p.column, TextColumns(p.text), row))
                        return true;
                }
                return false;
            };
            while (clashes())
                ++shift;
            for (const Part &p : parts) {
                const int line = p.line + shift;
                if (line < 0)
                    continue;
                if (line >= static_cast<int>(lines.size()))
                    lines.resize(static_cast<size_t>(line) + 1);
                lines[static_cast<size_t>(line)].put(p.column, p.text, row);
            }
        }
        for (const TextLine &l : lines)
            out += l.text().toUtf8() + "\r\n";
    }
    QSaveFile f(FileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out) != out.size() || !f.commit())
        throw Exception(QStringLiteral("不能写入文件“%1”：%2").arg(FileName, f.errorString()));
}

} // namespace quendix
