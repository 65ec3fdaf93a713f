/*
 * Paints a table header whose captions are stacked in rows, merging neighbouring sections that
 * share a caption. SetShape() turns the model's columns into caption paths, one per logical
 * section, and takes the longest path as the number of rows. sizeHint() and paintEvent() work from
 * these two, so SetShape() has to run again when the model's columns change; while the section
 * counts disagree, the plain header is painted.
 */
#include "client/queries/QueryBandedHeader.h"

#include "client/queries/QueryGridModel.h"

#include <QPainter>
#include <QStyleOptionHeader>

namespace quendix {

QueryBandedHeader::QueryBandedHeader(QWidget *Parent)
    : QHeaderView(Qt::Horizontal, Parent)
{
    setObjectName(QStringLiteral("BandedHeader"));
    setSectionsClickable(true);
}

QueryBandedHeader::~QueryBandedHeader() = default;

void QueryBandedHeader::SetShape(const SizeGridShape &Shape, const std::vector<QueryColumn> &Columns,
                                 const QueryGridModel &Model)
{
    // A field without a column definition is captioned by its own name.
    const auto captionOf = [&](const QString &Field) {
        for (const QueryColumn &c : Columns) {
            if (c.FieldEn.compare(Field, Qt::CaseInsensitive) == 0)
                return c.FieldCn;
        }
        return Field;
    };
    const QString sizeCaption = captionOf(Shape.SizeColumn);
    const QString crossCaption = captionOf(Shape.CrossColumn);
    const QString sizeField = Shape.SizeColumn;
    m_paths.clear();
    m_rows = 1;
    const int count = Model.columnCount();
    for (int c = 0; c < count; ++c) {
        const QString field = Model.FieldOfColumn(c);
        QStringList path;
        if (field.startsWith(QStringLiteral("DTL_CM"))) {
            // The number after the prefix picks the size in each layer: with two layers, DTL_CM3
            // gives the size caption and then Sizes[3] of each layer, three rows in all. A layer
            // too short for it adds an empty caption, so the size columns' paths stay equally
            // long.
            const int k = field.mid(6).toInt();
            path.append(sizeCaption);
            for (const SizeLayer &l : Shape.Layers)
                path.append(k < l.Sizes.size() ? l.Sizes.at(k) : QString());
        } else if (field.startsWith(QStringLiteral("DTL_JX"))) {
            const int k = field.mid(6).toInt();
            path << crossCaption << (k < Shape.CrossValues.size() ? Shape.CrossValues.at(k) : QString());
        } else if (field == QStringLiteral("DTL_YS")) {
            path.append(QStringLiteral("颜色"));
        } else if (!sizeField.isEmpty() && field.compare(sizeField, Qt::CaseInsensitive) == 0) {
            // Starts with the same caption as the size columns, so the subtotal joins their band
            // when it stands next to them.
            path << sizeCaption << QStringLiteral("小计");
        } else {
            path.append(Model.headerData(c, Qt::Horizontal).toString());
        }
        m_rows = std::max(m_rows, int(path.size()));
        m_paths.push_back(path);
    }
    updateGeometry();
    viewport()->update();
}

QStringList QueryBandedHeader::Captions(int Logical) const
{
    return Logical >= 0 && Logical < int(m_paths.size()) ? m_paths[Logical] : QStringList();
}

QSize QueryBandedHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    s.setHeight(fontMetrics().height() * m_rows + 6 * m_rows);
    return s;
}

void QueryBandedHeader::paintEvent(QPaintEvent *Event)
{
    if (m_paths.empty() || int(m_paths.size()) != count()) {
        QHeaderView::paintEvent(Event);
        return;
    }
    QPainter painter(viewport());
    const int rowHeight = viewport()->height() / m_rows;
    for (int row = 0; row < m_rows; ++row) {
        int visual = 0;
        while (visual < count()) {
            const int logical = logicalIndex(visual);
            const QStringList path = m_paths[logical];
            if (isSectionHidden(logical) || path.size() <= row) {
                ++visual;
                continue;
            }
            // The last caption of a short path reaches the bottom row.
            const bool last = row == path.size() - 1;
            // Takes what the division left over: 50 pixels in 3 rows make rows of 16, and a
            // caption in the bottom row gets 50 - 32 = 18.
            const int height = last ? viewport()->height() - row * rowHeight : rowHeight;
            int left = sectionViewportPosition(logical);
            int width = sectionSize(logical);
            int next = visual + 1;
            while (!last && next < count()) {
                const int other = logicalIndex(next);
                if (isSectionHidden(other)) {
                    ++next;
                    continue;
                }
                // Compares the whole path down to this row, so equal captions under different
                // bands stay apart. A path ending in this row is not merged, since its cell runs
                // on to the bottom.
                if (m_paths[other].size() <= row + 1 || m_paths[other].mid(0, row + 1) != path.mid(0, row + 1))
                    break;
                width += sectionSize(other);
                ++next;
            }
            QStyleOptionHeader option;
            initStyleOption(&option);
            option.rect = QRect(left, row * rowHeight, width, height);
            option.text = path.at(row);
            option.textAlignment = Qt::AlignCenter;
            style()->drawControl(QStyle::CE_Header, &option, &painter, this);
            visual = next;
        }
    }
}

} // namespace quendix
