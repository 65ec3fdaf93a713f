#include "client/reports/TextExport.h"

#include "foundation/Exception.h"

#include <QSaveFile>
#include <QStringList>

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
    void put(int column, const QString &text)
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
                m_cells[static_cast<size_t>(column)] = {c, width};
                if (width == 2)
                    m_cells[static_cast<size_t>(column) + 1] = {0, 0};
            }
            column += width;
        }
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
    QByteArray out;
    for (const PreparedPage &pg : Report.pages) {
        const int lineCount = std::max(1, static_cast<int>(std::floor(pg.height / LineMm + 0.01)));
        std::vector<TextLine> lines(static_cast<size_t>(lineCount));
        for (const PreparedItem &item : pg.items) {
            if (item.kind != PreparedItem::Kind::Text || item.text.isEmpty())
                continue;
            const QStringList parts = item.text.split(u'\n');
            const double rows = static_cast<double>(parts.size());
            // The block of lines sits where the alignment puts it in the item's height.
            double top = item.rect.top();
            if (item.align & Qt::AlignVCenter)
                top += (item.rect.height() - rows * LineMm) / 2;
            else if (item.align & Qt::AlignBottom)
                top += item.rect.height() - rows * LineMm;
            int line = static_cast<int>(std::lround(std::max(item.rect.top(), top) / LineMm));
            const int left = static_cast<int>(std::lround(item.rect.left() / ColumnMm));
            const int width = static_cast<int>(std::lround(item.rect.width() / ColumnMm));
            for (QString part : parts) {
                part.remove(u'\r');
                if (line >= 0 && line < lineCount) {
                    const int room = width - TextColumns(part);
                    int column = left;
                    if (item.align & Qt::AlignRight)
                        column += room;
                    else if (item.align & Qt::AlignHCenter)
                        column += room / 2;
                    lines[static_cast<size_t>(line)].put(std::max(0, column), part);
                }
                ++line;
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
