/*
 * Draws a report page as stacked bands of objects and lets the user edit it with mouse, keyboard
 * and drops, writing straight into the caller's format. Geometry is stored in millimetres;
 * Relayout, bandTop, BandRect and ObjectRect turn it into pixels, and painting and hit tests share
 * those rectangles. A press picks the selection and a drag mode, moves apply the distance step by
 * step, and the release settles the band and reports the finished edit. m_selection holds (band,
 * object) indexes, with m_band and m_object mirroring its first entry, so code that removes or
 * reorders objects must set the selection anew.
 */
#include "client/reports/ReportDesignCanvas.h"

#include <QDragEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quendix {

namespace {

// Rounds to a tenth of a millimetre, so that 12.34 becomes 12.3.
double snap(double mm)
{
    return std::round(mm * 10) / 10;
}

// Where an object's top may go in a band: inside it, however tall the object.
double clampedTop(double Top, const ReportBand &Band)
{
    // Leaves at least the last millimetre of the band for the object's top: 0 to 9 in a band of 10
    // mm. The inner max keeps the upper bound from falling below 0 in a band under 1 mm, since
    // std::clamp needs ordered bounds.
    return std::clamp(Top, 0.0, std::max(0.0, Band.height - 1));
}

} // namespace

// Keeps a reference to the format, which must therefore outlive the canvas.
ReportDesignCanvas::ReportDesignCanvas(ReportFormat &Format, QWidget *parent)
    : QWidget(parent)
    , m_format(Format)
{
    setObjectName(QStringLiteral("DesignCanvas"));
    setAcceptDrops(true);
    // With tracking on, moves arrive with no button held too, so mouseMoveEvent checks the buttons
    // itself.
    setMouseTracking(true);
    // Keys reach keyPressEvent only while the canvas has the focus; this lets both a click and Tab
    // give it.
    setFocusPolicy(Qt::StrongFocus);
    // page() indexes without a check, so there must be a page before Relayout runs.
    if (m_format.pages.empty())
        m_format.pages.push_back(DefaultReportPage());
    Relayout();
}

ReportDesignCanvas::~ReportDesignCanvas() = default;

// Valid only while m_page is inside the page list; SetPage refuses other numbers and Relayout
// falls back to page 0 when the list has shrunk.
ReportPage &ReportDesignCanvas::page()
{
    return m_format.pages[static_cast<size_t>(m_page)];
}

const ReportPage &ReportDesignCanvas::page() const
{
    return m_format.pages[static_cast<size_t>(m_page)];
}

void ReportDesignCanvas::SetPage(int Page)
{
    if (Page < 0 || Page >= static_cast<int>(m_format.pages.size()))
        return;
    m_page = Page;
    // The selected indexes belong to the page just left and could point past the new page's bands.
    Select(-1, -1);
    Relayout();
}

// Fits the widget to the page's contents. To be called after a change of band heights, page size
// or object extents, because BandRect takes its width from the widget.
void ReportDesignCanvas::Relayout()
{
    if (m_page >= static_cast<int>(m_format.pages.size()))
        m_page = 0;
    int h = 0;
    double right = page().width;
    for (const ReportBand &b : page().bands) {
        h += StripHeight + static_cast<int>(std::lround(b.height * Scale));
        // Objects past the paper's edge stay in sight.
        for (const ReportObject &o : b.objects)
            right = std::max(right, page().marginLeft + o.left + o.width + 5);
    }
    // Room below the bands (a click there selects nothing and shows the
    // page) and down to the paper's bottom.
    setFixedSize(static_cast<int>(std::lround(right * Scale)) + 1, std::max({h + 40, 100, PaperBottomY() + 20}) + 1);
    update();
}

// Walks down the bands, spending Mm on their heights and adding a caption strip for each band
// entered. With bands of 10 and 20 mm, 15 mm gives 16 + 30 for the first band, 16 for the second
// strip and 15 for the remaining 5 mm: row 77.
int ReportDesignCanvas::stackY(double Mm) const
{
    int y = 0;
    for (const ReportBand &b : page().bands) {
        y += StripHeight;
        // A distance ending exactly on a band's edge stays at the foot of that band, above the
        // next strip.
        if (Mm <= b.height)
            return y + static_cast<int>(std::lround(Mm * Scale));
        Mm -= b.height;
        y += static_cast<int>(std::lround(b.height * Scale));
    }
    // Past the last band the distance goes on at plain scale, with no further strips.
    return y + static_cast<int>(std::lround(Mm * Scale));
}

int ReportDesignCanvas::BottomMarginY() const
{
    // Row 0 of the canvas stands for the end of the top margin, not the paper's edge, so the top
    // margin is taken off as well. A page 297 mm high with margins of 10 mm leaves 277 mm for the
    // bands.
    return page().endless ? -1 : stackY(page().height - page().marginTop - page().marginBottom);
}

int ReportDesignCanvas::PaperBottomY() const
{
    return page().endless ? -1 : stackY(page().height - page().marginTop);
}

int ReportDesignCanvas::PaperRightX() const
{
    return static_cast<int>(std::lround(page().width * Scale));
}

// Each height is rounded by itself, as in BandRect, so neighbouring bands meet without a gap or an
// overlap. After a band of 10 mm the next one starts at row 46.
int ReportDesignCanvas::bandTop(int Band) const
{
    int y = 0;
    for (int i = 0; i < Band; ++i)
        y += StripHeight + static_cast<int>(std::lround(page().bands[static_cast<size_t>(i)].height * Scale));
    return y;
}

QRect ReportDesignCanvas::BandRect(int Band) const
{
    const ReportBand &b = page().bands[static_cast<size_t>(Band)];
    return QRect(0, bandTop(Band), width() - 1, StripHeight + static_cast<int>(std::lround(b.height * Scale)));
}

// The object's left counts from the left margin and its top from below the band's strip. At least
// 2 pixels each way keep a line or an empty object visible and clickable.
QRect ReportDesignCanvas::ObjectRect(int Band, int Object) const
{
    const ReportObject &o = page().bands[static_cast<size_t>(Band)].objects[static_cast<size_t>(Object)];
    const int top = bandTop(Band) + StripHeight;
    return QRect(static_cast<int>(std::lround((page().marginLeft + o.left) * Scale)),
                 top + static_cast<int>(std::lround(o.top * Scale)),
                 std::max(2, static_cast<int>(std::lround(o.width * Scale))),
                 std::max(2, static_cast<int>(std::lround(o.height * Scale))));
}

// Gives -1 below the last band and outside the widget's width, so callers must check before using
// the result as an index.
int ReportDesignCanvas::bandAt(const QPoint &Pos) const
{
    for (int b = 0; b < static_cast<int>(page().bands.size()); ++b) {
        if (BandRect(b).contains(Pos))
            return b;
    }
    return -1;
}

bool ReportDesignCanvas::isSelected(int Band, int Object) const
{
    return std::find(m_selection.begin(), m_selection.end(), std::pair{Band, Object}) != m_selection.end();
}

void ReportDesignCanvas::Select(int Band, int Object)
{
    if (Band >= 0 && Object >= 0)
        SetSelection({{Band, Object}});
    else {
        // SetSelection resets m_band to -1, so the band is stored after it. Listeners get the
        // signal twice: first with nothing selected, then with the band.
        SetSelection({});
        m_band = Band;
        update();
        Q_EMIT selectionChanged();
    }
}

// The first pair becomes the main object, the one that resizing, double-clicking and
// SelectedObjectPtr work on. The indexes are not checked here.
void ReportDesignCanvas::SetSelection(std::vector<std::pair<int, int>> Selection)
{
    m_selection = std::move(Selection);
    m_band = m_selection.empty() ? -1 : m_selection.front().first;
    m_object = m_selection.empty() ? -1 : m_selection.front().second;
    update();
    Q_EMIT selectionChanged();
}

// The pointer goes into the band's object vector, so adding or removing objects there can
// invalidate it. Null when only a band, or nothing, is selected.
ReportObject *ReportDesignCanvas::SelectedObjectPtr()
{
    if (m_band < 0 || m_object < 0)
        return nullptr;
    return &page().bands[static_cast<size_t>(m_band)].objects[static_cast<size_t>(m_object)];
}

ReportBand *ReportDesignCanvas::SelectedBandPtr()
{
    return m_band < 0 ? nullptr : &page().bands[static_cast<size_t>(m_band)];
}

void ReportDesignCanvas::paintObject(QPainter &p, const ReportObject &obj, const QRect &orc) const
{
    if (obj.fill.isValid())
        p.fillRect(orc, obj.fill);
    if (obj.type == ReportObject::Type::Picture && !obj.picture.isEmpty()) {
        const QImage image = QImage::fromData(obj.picture);
        // Picture data that can't be decoded falls through to the placeholder text below.
        if (!image.isNull()) {
            p.drawImage(orc, image);
            p.setPen(obj.frame.any() ? QPen(obj.frame.color) : QPen(Qt::gray, 1, Qt::DotLine));
            p.drawRect(orc);
            return;
        }
    }
    p.setPen(obj.frame.any() ? QPen(obj.frame.color) : QPen(Qt::gray, 1, Qt::DotLine));
    p.drawRect(orc);
    p.setPen(Qt::black);
    QString shown = obj.text;
    if (obj.type == ReportObject::Type::CrossView && !obj.cross.columns.empty())
        paintTable(p, obj, orc);
    // A table with columns has just been drawn by paintTable, so its text is left empty and the
    // function returns early; one without columns shows its data set in brackets.
    if (obj.type == ReportObject::Type::CrossView)
        shown = obj.cross.columns.empty()
            ? (obj.cross.plain ? QStringLiteral("[数据表格 ") : QStringLiteral("[服装表格 ")) + obj.cross.dataSet + u']'
            : QString();
    else if (obj.type == ReportObject::Type::Picture)
        shown = QStringLiteral("[图片]");
    if (shown.isEmpty())
        return;
    // The text at its printed size: points to millimetres to pixels.
    QFont font(obj.font.family);
    // A font of 9.75 points is 3.44 mm, which at 3 pixels a millimetre gives 10 pixels. The lower
    // bound is there because Qt takes only pixel sizes above zero.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(obj.font.size * 25.4 / 72 * Scale))));
    font.setBold(obj.font.bold);
    font.setItalic(obj.font.italic);
    font.setUnderline(obj.font.underline);
    const QFont before = p.font();
    p.setFont(font);
    int flags = static_cast<int>(obj.align);
    if (obj.wordWrap)
        flags |= Qt::TextWordWrap;
    p.drawText(orc.adjusted(2, 0, -2, 0), flags, shown);
    // The same painter goes on to draw the next bands' captions, which need the widget's own font.
    p.setFont(before);
}

void ReportDesignCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // Off the paper: grey.
    const int paperRight = PaperRightX();
    if (paperRight < width())
        p.fillRect(QRect(paperRight + 1, 0, width() - paperRight, height()), QColor(0xd0, 0xd0, 0xd0));
    const int marginX = static_cast<int>(std::lround(page().marginLeft * Scale));
    const int rightX = static_cast<int>(std::lround((page().width - page().marginRight) * Scale));
    for (int b = 0; b < static_cast<int>(page().bands.size()); ++b) {
        const ReportBand &band = page().bands[static_cast<size_t>(b)];
        const QRect r = BandRect(b);
        const QRect strip(r.left(), r.top(), r.width(), StripHeight);
        // The strip is highlighted only when the band itself is selected; with an object selected
        // m_band is set too, hence the test of m_object.
        p.fillRect(strip, b == m_band && m_object < 0 ? QColor(0xb0, 0xc4, 0xde) : QColor(0xe8, 0xe8, 0xe8));
        p.setPen(Qt::darkGray);
        QString caption = BandCaption(band.type);
        if (!band.dataSet.isEmpty())
            caption += QStringLiteral(": ") + band.dataSet;
        p.drawText(strip.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
        p.setPen(QPen(Qt::lightGray, 1, Qt::DotLine));
        p.drawLine(marginX, strip.bottom(), marginX, r.bottom());
        p.drawLine(rightX, strip.bottom(), rightX, r.bottom());
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        // Drawn in list order, so later objects cover earlier ones; mousePressEvent searches
        // backwards to match.
        for (int o = 0; o < static_cast<int>(band.objects.size()); ++o) {
            const QRect orc = ObjectRect(b, o);
            paintObject(p, band.objects[static_cast<size_t>(o)], orc);
            if (isSelected(b, o)) {
                p.setPen(QPen(Qt::blue, 1, Qt::DashLine));
                p.drawRect(orc.adjusted(-1, -1, 1, 1));
                p.fillRect(QRect(orc.bottomRight() - QPoint(3, 3), QSize(6, 6)), Qt::blue);
            }
        }
    }
    // The paper's right and bottom edges and its bottom margin: a band
    // across the red line no longer fits on the page.
    p.setPen(QPen(Qt::darkGray, 1));
    // The paper's edges come after the bands so that objects can't hide them.
    p.drawLine(paperRight, 0, paperRight, height());
    // An endless page has neither a bottom margin nor a bottom edge, and gives -1 here.
    if (const int margin = BottomMarginY(); margin >= 0) {
        const int bottom = PaperBottomY();
        p.drawLine(0, bottom, paperRight, bottom);
        // Covers whatever parts of bands and objects lie below the paper.
        if (bottom < height())
            p.fillRect(QRect(0, bottom + 1, paperRight, height() - bottom), QColor(0xd0, 0xd0, 0xd0));
        p.setPen(QPen(Qt::red, 1, Qt::DashLine));
        p.drawLine(0, margin, paperRight, margin);
        p.drawText(QRect(4, margin - 14, 200, 13), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("页面底边距"));
    }
    if (m_drag == Drag::Rubber) {
        p.setPen(QPen(Qt::blue, 1, Qt::DotLine));
        p.drawRect(m_rubber);
    }
}

void ReportDesignCanvas::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Delete) {
        Q_EMIT deleteRequested();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        Q_EMIT copyRequested();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        Q_EMIT pasteRequested();
        return;
    }
    double dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    // Other keys go to the base class, which lets them pass on to the parent widget.
    default: QWidget::keyPressEvent(event); return;
    }
    if (m_selection.empty())
        return;
    const bool size = event->modifiers() & Qt::ShiftModifier;
    // Each object is limited on its own, so a group pushed against an edge can close up.
    for (const auto &[b, o] : m_selection) {
        ReportBand &band = page().bands[static_cast<size_t>(b)];
        ReportObject &obj = band.objects[static_cast<size_t>(o)];
        if (size) {
            obj.width = snap(std::max(1.0, obj.width + dx));
            // Growth stops at the band's foot: in a band of 20 mm an object at 15 mm gets no
            // taller than 5 mm.
            obj.height = snap(std::clamp(obj.height + dy, 1.0, std::max(1.0, band.height - obj.top)));
        } else {
            // The lower limit is minus the left margin, which lets an object reach the paper's
            // left edge but not leave it.
            obj.left = snap(std::max(-page().marginLeft, obj.left + dx));
            obj.top = snap(std::clamp(obj.top + dy, 0.0, std::max(0.0, band.height - obj.height)));
        }
    }
    // An object moved or widened to the right may need a wider canvas.
    Relayout();
    Q_EMIT changed();
    Q_EMIT editFinished();
}

void ReportDesignCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const bool adding = event->modifiers() & Qt::ShiftModifier;
    m_drag = Drag::None;
    m_dragged = false;
    m_dx = m_dy = 0;
    m_last = pos;
    // The topmost object under the pointer wins: the last one drawn.
    for (int b = static_cast<int>(page().bands.size()) - 1; b >= 0; --b) {
        const auto &objects = page().bands[static_cast<size_t>(b)].objects;
        for (int o = static_cast<int>(objects.size()) - 1; o >= 0; --o) {
            // Table grid lines are tried before the corner handle and the body, or a press on them
            // would start a move. With Shift the press is kept for adding to the selection.
            if (!adding && pressTableLine(b, o, pos))
                return;
            const QRect r = ObjectRect(b, o);
            // The handle reaches 4 pixels beyond the corner, so it is tested apart from the
            // object's rectangle.
            const QRect handle(r.bottomRight() - QPoint(4, 4), QSize(9, 9));
            if (!handle.contains(pos) && !r.contains(pos))
                continue;
            if (adding) {
                std::vector<std::pair<int, int>> s = m_selection;
                const auto at = std::find(s.begin(), s.end(), std::pair{b, o});
                if (at == s.end())
                    s.emplace_back(b, o);
                else
                    s.erase(at);
                SetSelection(std::move(s));
                return;
            }
            // Pressing an object already selected keeps the group, so that it can be dragged as a
            // whole. The handle narrows the selection to one object, as resizing works on the main
            // one only.
            if (!isSelected(b, o) || handle.contains(pos))
                Select(b, o);
            m_drag = handle.contains(pos) ? Drag::Resize : Drag::Move;
            return;
        }
    }
    const int b = bandAt(pos);
    // Without Shift the old selection goes and the band is selected, or nothing when the press is
    // outside the bands. With Shift it stays, and the rubber band adds to it.
    if (!adding)
        Select(b, -1);
    // Below a band's strip a drag draws the rubber band.
    if (b >= 0 && pos.y() > BandRect(b).top() + StripHeight) {
        m_drag = Drag::Rubber;
        m_rubberFrom = pos;
        m_rubber = QRect(pos, QSize(1, 1));
    }
}

void ReportDesignCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // Handled before the test for a selected object, since a rubber band usually starts with none.
    if (m_drag == Drag::Rubber && (event->buttons() & Qt::LeftButton)) {
        m_rubber = QRect(m_rubberFrom, pos).normalized();
        update();
        return;
    }
    ReportObject *obj = SelectedObjectPtr();
    if (m_drag == Drag::None || !obj || !(event->buttons() & Qt::LeftButton))
        return;
    m_dx += (pos.x() - m_last.x()) / Scale;
    m_dy += (pos.y() - m_last.y()) / Scale;
    m_last = pos;
    if (m_drag == Drag::TableColumn || m_drag == Drag::TableTitle || m_drag == Drag::TableRow) {
        dragTableLine(*obj, m_drag == Drag::TableColumn ? m_dx : m_dy);
    } else if (m_drag == Drag::Move) {
        for (const auto &[b, o] : m_selection) {
            ReportBand &band = page().bands[static_cast<size_t>(b)];
            ReportObject &moved = band.objects[static_cast<size_t>(o)];
            moved.left = snap(std::max(-page().marginLeft, moved.left + m_dx));
            // The one object dragged may leave its band for another; the
            // top is kept in the band it is in.
            moved.top = m_selection.size() == 1 && bandAt(pos) != b ? snap(moved.top + m_dy)
                                                                    : snap(clampedTop(moved.top + m_dy, band));
        }
    } else {
        obj->width = snap(std::max(1.0, obj->width + m_dx));
        obj->height = snap(std::max(1.0, obj->height + m_dy));
    }
    // The distance has been applied; left standing, it would be added again on the next move.
    m_dx = m_dy = 0;
    m_dragged = true;
    update();
    Q_EMIT changed();
}

void ReportDesignCanvas::moveToBandAt(const QPoint &Pos)
{
    const int to = bandAt(Pos);
    ReportObject *obj = SelectedObjectPtr();
    if (!obj)
        return;
    // Released outside the bands or over its own, the object stays where it was listed and only
    // its top is brought back into range.
    if (to < 0 || to == m_band) {
        obj->top = snap(clampedTop(obj->top, page().bands[static_cast<size_t>(m_band)]));
        return;
    }
    // A copy, because the erase below shifts the vector that obj points into.
    ReportObject moved = *obj;
    // The top where the object's top edge now lies in the new band.
    const int topPx = ObjectRect(m_band, m_object).top();
    auto &from = page().bands[static_cast<size_t>(m_band)].objects;
    from.erase(from.begin() + m_object);
    ReportBand &target = page().bands[static_cast<size_t>(to)];
    // Kept whole inside the band; one taller than the band makes it grow.
    target.height = std::max(target.height, moved.height);
    // With bands of 20 and 30 mm the second one's contents start at row 92, so a top edge at row
    // 122 becomes 10 mm. The band was grown first, so the upper limit can't be negative.
    moved.top = snap(std::clamp((topPx - bandTop(to) - StripHeight) / Scale, 0.0, target.height - moved.height));
    target.objects.push_back(moved);
    Relayout();
    // After the erase the old index names another object or none, so the selection moves to the
    // copy at the end of the new band.
    Select(to, static_cast<int>(target.objects.size()) - 1);
}

void ReportDesignCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    const Drag drag = m_drag;
    m_drag = Drag::None;
    if (drag == Drag::Rubber) {
        // Starts from what is still selected: the press has already cleared it unless Shift was
        // held.
        std::vector<std::pair<int, int>> s = m_selection;
        for (int b = 0; b < static_cast<int>(page().bands.size()); ++b) {
            for (int o = 0; o < static_cast<int>(page().bands[static_cast<size_t>(b)].objects.size()); ++o) {
                if (m_rubber.intersects(ObjectRect(b, o)) && !isSelected(b, o))
                    s.emplace_back(b, o);
            }
        }
        // When nothing was touched, the band selected by the press stays selected.
        if (!s.empty())
            SetSelection(std::move(s));
        update();
        return;
    }
    // A plain click changes nothing in the format and so reports no edit.
    if (!m_dragged)
        return;
    m_dragged = false;
    // Only a single object may change bands; the objects of a group were kept within their own
    // during the drag.
    if (drag == Drag::Move && m_selection.size() == 1)
        moveToBandAt(event->position().toPoint());
    update();
    Q_EMIT editFinished();
}

void ReportDesignCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
    // The press above may have begun a drag, which must not go on while the owner reacts to the
    // edit request.
    m_drag = Drag::None;
    if (m_object >= 0)
        Q_EMIT editRequested(m_band, m_object);
}

void ReportDesignCanvas::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(ReportFieldMime))
        event->acceptProposedAction();
}

void ReportDesignCanvas::dragMoveEvent(QDragMoveEvent *event)
{
    // Fields are refused outside the bands, where there would be no band to hold them.
    if (event->mimeData()->hasFormat(ReportFieldMime) && bandAt(event->position().toPoint()) >= 0)
        event->acceptProposedAction();
    else
        event->ignore();
}

void ReportDesignCanvas::dropEvent(QDropEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int b = bandAt(pos);
    if (b < 0 || !event->mimeData()->hasFormat(ReportFieldMime))
        return;
    const QString field = QString::fromUtf8(event->mimeData()->data(ReportFieldMime));
    const qsizetype dot = field.indexOf(u'.');
    ReportBand &band = page().bands[static_cast<size_t>(b)];
    ReportObject obj;
    obj.font = NewObjectFont();
    // The name joins the band's object count plus one with the band's index: the third object of
    // band 1 is Memo3_1.
    obj.name = QStringLiteral("Memo") + QString::number(band.objects.size() + 1) + u'_' + QString::number(b);
    // Splits at the first dot and quotes the field: ORDERS.QTY becomes [ORDERS."QTY"].
    obj.text = u'[' + field.left(dot) + QStringLiteral(".\"") + field.mid(dot + 1) + QStringLiteral("\"]");
    // Pixels count from the paper's edge but left from the margin: a drop at 90 pixels with a
    // margin of 10 mm gives 20 mm.
    obj.left = snap(pos.x() / Scale - page().marginLeft);
    obj.top =
        snap(std::clamp((pos.y() - bandTop(b) - StripHeight) / Scale, 0.0, std::max(0.0, band.height - obj.height)));
    band.objects.push_back(obj);
    event->acceptProposedAction();
    // Selected only after it is in the band, since listeners may look the object up at once.
    Select(b, static_cast<int>(band.objects.size()) - 1);
    Q_EMIT changed();
    Q_EMIT editFinished();
}

} // namespace quendix
