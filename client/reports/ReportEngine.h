#pragma once

#include "client/reports/ReportFormat.h"
#include "foundation/Decimal.h"
#include "foundation/Variant.h"

#include <QRectF>
#include <QSizeF>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quendix {

class ClientDataSet;

// One thing drawn on a prepared page, in millimetres from the page's corner.
struct PreparedItem {
    enum class Kind { Text, Picture, Line };
    Kind kind = Kind::Text;
    QString name; // the format object it came from
    QRectF rect;
    QString text;
    ReportFont font;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    ReportFrame frame;
    QColor fill;
    int rotation = 0;
    bool wordWrap = false;
    QByteArray picture;
    // A text that is one numeric expression keeps its value and display
    // format, so a workbook export can write a number instead of its text.
    Variant value;
    QString displayFormat;
};

struct PreparedPage {
    double width = 210, height = 297;
    bool landscape = false; // the format's page is wider than high
    // Paper millimetres per millimetre of the items: below 1 when the
    // format is wider than the paper between its margins, so the page is
    // laid out larger and printed smaller instead of losing its right side.
    double paperScale = 1;
    std::vector<PreparedItem> items;
    QSizeF paperSize() const { return QSizeF(width * paperScale, height * paperScale); }
};

struct PreparedReport {
    std::vector<PreparedPage> pages;
    // The items named Name on page Page (0-based), in print order.
    std::vector<const PreparedItem *> find(int Page, const QString &Name) const;
    // Every item named Name on every page.
    std::vector<const PreparedItem *> findAll(const QString &Name) const;
};

// A dataset handed to a report under its component name.
struct ReportDataSet {
    QString name;
    ClientDataSet *dataSet = nullptr;
};

// The grand sums of a cross view's columns from its last print, for scripts.
struct CrossViewSums {
    std::vector<Decimal> sumValue3;
};

// Size layers as "name=code;code", read once per report.
using SizeLayerSource = std::function<QStringList()>;
// Reads the layers from the user database (CM_C_ORDER/CM_C_ITEM, else the
// sizes in use of VQ_SET).
QStringList LoadSizeLayers();
// Every size in use (VQ_SET), in its order.
QStringList LoadSizesInUse();

// Why a band of Page cannot print: it is higher than an empty page leaves
// it (inside the margins, below the page header, above the page footer).
// Empty when every band fits; an endless page always fits.
QString BandThatDoesNotFit(const ReportPage &Page);

// Formats Value with a display format ("#,##0.00", "yyyy-mm-dd" ...);
// HideZeros gives "" for a numeric zero.
QString FormatReportValue(const Variant &Value, const QString &Format, bool HideZeros);

// Prepares the pages of a format over the handed-in datasets. Expressions
// in "[...]" are field references (BSORDER."DJBH"), aggregates (SUM(x),
// COUNT()), variables, page numbers ([Page#], [TotalPages#]) or script
// expressions run by the report's script; the page count needs a second pass
// and is computed only when some text asks for it.
class ReportEngine
{
public:
    ReportEngine(const ReportFormat &Format, const std::vector<ReportDataSet> &DataSets);
    ~ReportEngine();
    ReportEngine(const ReportEngine &) = delete;
    ReportEngine &operator=(const ReportEngine &) = delete;

    void SetSizeLayerSource(SizeLayerSource Source) { m_layerSource = std::move(Source); }
    // Called with the pass (1 or 2) and the pages made so far.
    std::function<void(int Pass, int Pages)> OnProgress;

    // Script errors are shown once and the value is empty.
    PreparedReport Prepare();

    // Sums by cross view name after Prepare.
    const std::map<QString, CrossViewSums> &CrossSums() const { return m_crossSums; }
    bool TwoPass() const { return m_twoPass; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    SizeLayerSource m_layerSource;
    std::map<QString, CrossViewSums> m_crossSums;
    bool m_twoPass = false;
};

} // namespace quendix
