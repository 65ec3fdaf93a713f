/*
 * Paints a horizontal header in which captions can span groups of columns. The base paint pass
 * calls paintSection for single sections, which draws unbanded columns whole and the lower
 * captions of banded ones; paintEvent then adds the band captions on top. Lookup, height and
 * painting read the same band list, so a change to it must lead to a repaint, and a new list also
 * to a fresh size hint.
 */
#include "client/documents/BandedHeaderView.h"

#include <QPainter>
#include <QStyleOptionHeader>

#include <algorithm>
#include <climits>

namespace quendix {

BandedHeaderView::BandedHeaderView(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    // A band is a logical range painted as one rectangle from its leftmost to its rightmost
    // section; a moved section could put a foreign column under it.
    setSectionsMovable(false);
    setHighlightSections(false);
}

BandedHeaderView::~BandedHeaderView() = default;

void BandedHeaderView::SetBands(std::vector<Band> Bands)
{
    m_bands = std::move(Bands);
    // The sub-captions in the list decide between single and double height, so the layout has to
    // ask sizeHint again.
    updateGeometry();
    viewport()->update();
}

void BandedHeaderView::SetBandCaption(int Band, const QString &Caption)
{
    if (Band < 0 || Band >= static_cast<int>(m_bands.size()))
        return;
    m_bands[static_cast<size_t>(Band)].caption = Caption;
    viewport()->update();
}

int BandedHeaderView::BandOfSection(int Logical) const
{
    // Both ends of a range count, and where ranges overlap the earlier band wins.
    for (size_t b = 0; b < m_bands.size(); ++b)
        if (Logical >= m_bands[b].first && Logical <= m_bands[b].last)
            return static_cast<int>(b);
    return -1;
}

bool BandedHeaderView::twoRows() const
{
    return std::any_of(m_bands.begin(), m_bands.end(), [](const Band &b) { return b.subCaptions; });
}

QSize BandedHeaderView::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    if (twoRows())
        s.setHeight(s.height() * 2);
    return s;
}

void BandedHeaderView::drawCell(QPainter &Painter, const QRect &Rect, const QString &Text) const
{
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = Rect;
    opt.text = Text;
    opt.textAlignment = Qt::AlignCenter;
    opt.position = QStyleOptionHeader::Middle;
    style()->drawControl(QStyle::CE_Header, &opt, &Painter, this);
}

void BandedHeaderView::paintSection(QPainter *Painter, const QRect &Rect, int Logical) const
{
    const int b = BandOfSection(Logical);
    const QString own = model() ? model()->headerData(Logical, Qt::Horizontal).toString() : QString();
    if (b < 0) {
        drawCell(*Painter, Rect, own);
        return;
    }
    // Bands draw themselves once over their sections (paintEvent).
    if (!m_bands[static_cast<size_t>(b)].subCaptions)
        return;
    QRect lower = Rect;
    // With a height of 40 the lower cell starts at 20, where the upper cell of h / 2 drawn by
    // paintEvent ends.
    lower.setTop(Rect.top() + Rect.height() / 2);
    drawCell(*Painter, lower, own);
}

void BandedHeaderView::paintEvent(QPaintEvent *Event)
{
    QHeaderView::paintEvent(Event);
    QPainter painter(viewport());
    const bool two = twoRows();
    for (const Band &band : m_bands) {
        // The inverted limits stay as they are when each section is hidden or beyond count(), so
        // left >= right then skips the band.
        int left = INT_MAX;
        int right = INT_MIN;
        for (int s = band.first; s <= band.last && s < count(); ++s) {
            if (isSectionHidden(s))
                continue;
            const int x = sectionViewportPosition(s);
            left = std::min(left, x);
            right = std::max(right, x + sectionSize(s));
        }
        if (left >= right)
            continue;
        const int h = viewport()->height();
        drawCell(painter, QRect(left, 0, right - left, two && band.subCaptions ? h / 2 : h), band.caption);
    }
}

} // namespace quendix
