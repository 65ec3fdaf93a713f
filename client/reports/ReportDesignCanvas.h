#pragma once

#include "client/reports/ReportFormat.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace quendix {

// What a field dragged from the designer's data tree carries: "DATASET.FIELD".
inline const QString ReportFieldMime = QStringLiteral("application/x-quendix-report-field");

// The font of a text the designer places: Arial of 13 pixels at 96 dots
// an inch.
inline ReportFont NewObjectFont()
{
    ReportFont f;
    f.family = QStringLiteral("Arial");
    f.size = 13 * 72.0 / 96;
    return f;
}

// One cell of a size table's title as the designer draws it.
struct DesignedTitleCell {
    QRect rect;
    QString text;
};

// The title cells of a table drawn in Rect: a cell per shown column; the
// size column ("尺码", with size layers: its own, else Layers, each
// "name=code;code") split into a caption row and a row per layer, the
// layer's codes in cells of equal width.
std::vector<DesignedTitleCell> DesignedTableTitle(const CrossViewProps &View, const QRect &Rect,
                                                  const QStringList &Layers);

// The page canvas: bands stacked as they print, objects inside them, drawn
// in their fonts, frames and pictures. A click selects an object, Shift+click
// adds or takes one out, a rubber band over a band's empty space selects what
// it touches; dragging moves the selected objects (one object dropped over
// another band moves into it), the bottom-right corner sizes one; fields
// dropped from the data tree become text objects. The arrow keys move the
// selection a millimetre (with Shift they size it). The paper's edges and,
// where the bands as they print reach it, its bottom margin are drawn.
class ReportDesignCanvas final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportDesignCanvas)

public:
    static constexpr double Scale = 3.0; // pixels per millimetre
    static constexpr int StripHeight = 16;

    explicit ReportDesignCanvas(ReportFormat &Format, QWidget *parent = nullptr);
    ~ReportDesignCanvas() override;

    void SetPage(int Page);
    int Page() const { return m_page; }
    // -1 when nothing (or a band only) is selected.
    int SelectedBand() const { return m_band; }
    int SelectedObject() const { return m_object; }
    // Selects one object (Object -1: the band only; Band -1: nothing).
    void Select(int Band, int Object);
    // Every selected object as (band, object), the first chosen first.
    const std::vector<std::pair<int, int>> &Selection() const { return m_selection; }
    void SetSelection(std::vector<std::pair<int, int>> Selection);
    ReportObject *SelectedObjectPtr();
    ReportBand *SelectedBandPtr();
    // The widget rectangle of an object, for tests and drawing.
    QRect ObjectRect(int Band, int Object) const;
    QRect BandRect(int Band) const;
    // Where the bands, stacked as on the first page, reach the bottom
    // margin and the paper's bottom edge; -1 on an endless page.
    int BottomMarginY() const;
    int PaperBottomY() const;
    int PaperRightX() const;
    void Relayout();
    // Where the size tables' pictures take the company's size layers from;
    // asked once, when a table first needs them.
    void SetSizeLayerSource(std::function<QStringList()> Source);

Q_SIGNALS:
    void selectionChanged();
    // During a drag, on every step.
    void changed();
    // A drag or a drop ended having changed the format.
    void editFinished();
    void editRequested(int Band, int Object);
    // Delete, Ctrl+C and Ctrl+V on the canvas.
    void deleteRequested();
    void copyRequested();
    void pasteRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    ReportPage &page();
    const ReportPage &page() const;
    int bandTop(int Band) const;
    // The pixel row Mm millimetres down the stacked bands' contents.
    int stackY(double Mm) const;
    int bandAt(const QPoint &Pos) const;
    bool isSelected(int Band, int Object) const;
    void paintObject(QPainter &Painter, const ReportObject &Object, const QRect &Rect) const;
    // The dragged object into the band under Pos, when that is another one.
    void moveToBandAt(const QPoint &Pos);

    const QStringList &sizeLayers() const;

    ReportFormat &m_format;
    std::function<QStringList()> m_layerSource;
    mutable std::optional<QStringList> m_layers;
    int m_page = 0;
    int m_band = -1;
    int m_object = -1;
    std::vector<std::pair<int, int>> m_selection;
    // A size table's picture: its title row and one data row with their
    // texts, the columns at their widths; a grid line dragged sizes the
    // column left of it or the row above it.
    void paintTable(QPainter &Painter, const ReportObject &Table, const QRect &Rect) const;
    bool pressTableLine(int Band, int Object, const QPoint &Pos);
    void dragTableLine(ReportObject &Table, double Mm);

    enum class Drag { None, Move, Resize, TableColumn, TableTitle, TableRow, Rubber } m_drag = Drag::None;
    int m_tableColumn = -1;
    bool m_dragged = false; // the drag changed something
    QPoint m_last;
    QPoint m_rubberFrom;
    QRect m_rubber;
    double m_dx = 0, m_dy = 0; // dragged distance not yet applied, mm
};

} // namespace quendix
