/*
 * Draws the first rows of a query result as a chart on one of seven tab pages. Entering a page
 * runs pageChanged(), which goes back to the data page when there is nothing to draw; otherwise it
 * refills the field lists, moves the single chooser onto that page and calls Fill(). Fill() also
 * runs when a choice in the chooser changes; it reads the rows again and replaces the page's
 * chart. m_page tells it which page to draw.
 */
#include "client/queries/QueryChartPages.h"

#include "client/widgets/PromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Field.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QTabWidget>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QScatterSeries>

namespace quendix {

namespace {

// The order is tied to the tab indexes: the entry at i becomes tab i + 1 behind the data page, and
// Fill() switches on that index, so 饼状图 is case 1 and 面积图 is case 5. Moving a name means moving
// its case.
const char *const PageNames[] = {"饼状图", "柱状图", "箭状图", "折线图", "面积图", "XY散点图", "折线图(高位)"};

bool isChartValue(FieldType Type)
{
    const StorageKind k = StorageKindOf(Type);
    return k == StorageKind::Int32 || k == StorageKind::Int64 || k == StorageKind::Decimal;
}

} // namespace

QueryChartPages::QueryChartPages(QTabWidget &Pages, ClientDataSet &Rows, std::function<bool()> Ran,
                                 std::function<QString(const QString &)> Caption, QObject *Parent)
    : QObject(Parent)
    , m_pages(Pages)
    , m_rows(Rows)
    , m_ran(std::move(Ran))
    , m_caption(std::move(Caption))
{
    for (const char *name : PageNames) {
        auto *page = new QWidget(&m_pages);
        auto *layout = new QHBoxLayout(page);
        auto *view = new QChartView(page);
        view->setObjectName(QStringLiteral("Chart"));
        layout->addWidget(view, 1);
        m_pages.addTab(page, QString::fromUtf8(name));
    }
    m_chooser = new QWidget(m_pages.widget(1));
    m_chooser->setObjectName(QStringLiteral("ChartChooser"));
    auto *form = new QFormLayout(m_chooser);
    m_labels = new QComboBox(m_chooser);
    m_labels->setObjectName(QStringLiteral("ChartLabelField"));
    m_values = new QComboBox(m_chooser);
    m_values->setObjectName(QStringLiteral("ChartValueField"));
    m_count = new QSpinBox(m_chooser);
    m_count->setObjectName(QStringLiteral("ChartRowCount"));
    m_count->setRange(30, 99999);
    m_count->setValue(30);
    form->addRow(QStringLiteral("标题内容："), m_labels);
    form->addRow(QStringLiteral("数据内容："), m_values);
    form->addRow(QStringLiteral("显示数据行数："), m_count);
    // Connected after the range and value are set, so nothing is drawn during construction.
    connect(m_labels, &QComboBox::currentIndexChanged, this, [this] { Fill(); });
    connect(m_values, &QComboBox::currentIndexChanged, this, [this] { Fill(); });
    connect(m_count, &QSpinBox::valueChanged, this, [this] { Fill(); });
    connect(&m_pages, &QTabWidget::currentChanged, this, [this](int Index) { pageChanged(Index); });
}

QueryChartPages::~QueryChartPages() = default;

int QueryChartPages::PointCount() const
{
    return m_points;
}

void QueryChartPages::pageChanged(int Index)
{
    if (Index <= 0)
        return;
    const auto back = [this](const QString &Text) {
        // Keeps this switch from being announced as one more page change.
        const QSignalBlocker block(&m_pages);
        m_pages.setCurrentIndex(0);
        ShowError(Text);
    };
    if (!m_ran() || m_rows.IsEmpty()) {
        back(QStringLiteral("您没有执行查询或者数据为空，不能查看图表！"));
        return;
    }
    {
        // Clearing and filling the lists changes their current index; unblocked, that would call
        // Fill() with half-filled lists. The one call after this block draws the finished choice.
        const QSignalBlocker a(m_labels);
        const QSignalBlocker b(m_values);
        m_labels->clear();
        m_values->clear();
        for (const FieldDef &d : m_rows.FieldDefs()) {
            if (!d.visible)
                continue;
            m_labels->addItem(m_caption(d.name), d.name);
            if (isChartValue(d.type))
                m_values->addItem(m_caption(d.name), d.name);
        }
        if (m_labels->count() == 0 || m_values->count() == 0) {
            back(QStringLiteral("对不起,您没有与数值有关的字段！"));
            return;
        }
        m_labels->setCurrentIndex(0);
        m_values->setCurrentIndex(0);
    }
    m_page = Index;
    // addWidget() reparents the chooser, which takes it off the page it was on. The row count
    // therefore carries over from page to page, while the two field choices start at 0 again.
    m_pages.widget(Index)->layout()->addWidget(m_chooser);
    Fill();
}

void QueryChartPages::Fill()
{
    if (m_page <= 0 || m_labels->currentIndex() < 0 || m_values->currentIndex() < 0)
        return;
    auto *view = m_pages.widget(m_page)->findChild<QChartView *>(QStringLiteral("Chart"));
    const QString labelField = m_labels->currentData().toString();
    const QString valueField = m_values->currentData().toString();
    // As many rows as the editor says.
    std::vector<std::pair<QString, double>> points;
    // Reads with the data set's own cursor, which ends up behind the last row taken. With the
    // count at 30, a result of 500 rows gives 30 points and one of 12 rows gives 12.
    for (m_rows.First(); !m_rows.Eof() && int(points.size()) < m_count->value(); m_rows.Next())
        points.emplace_back(m_rows.FieldByName(labelField).AsString(), m_rows.FieldByName(valueField).AsFloat());
    m_points = int(points.size());
    auto *chart = new QChart;
    chart->setTitle(m_pages.window()->windowTitle());
    const auto xy = [&](QXYSeries *Series) {
        // x is the row's position counted from 0, not a field of the result.
        for (int i = 0; i < int(points.size()); ++i)
            Series->append(i, points[i].second);
        return Series;
    };
    switch (m_page) {
    case 1: {
        auto *pie = new QPieSeries;
        for (const auto &p : points)
            pie->append(p.first, p.second);
        pie->setLabelsVisible(true);
        chart->addSeries(pie);
        break;
    }
    case 2:
    case 3: {
        auto *set = new QBarSet(m_values->currentText());
        for (const auto &p : points)
            set->append(p.second);
        QAbstractBarSeries *bars = m_page == 2 ? static_cast<QAbstractBarSeries *>(new QBarSeries)
                                               : static_cast<QAbstractBarSeries *>(new QHorizontalBarSeries);
        bars->append(set);
        chart->addSeries(bars);
        break;
    }
    case 5: {
        auto *upper = static_cast<QLineSeries *>(xy(new QLineSeries));
        auto *area = new QAreaSeries(upper);
        // The area does not own its line.
        upper->setParent(area);
        chart->addSeries(area);
        break;
    }
    case 6: chart->addSeries(xy(new QScatterSeries)); break;
    default: chart->addSeries(xy(new QLineSeries)); break;
    }
    // The axes are made from the series already in the chart, so this has to follow addSeries(); a
    // pie has no axes.
    if (m_page != 1)
        chart->createDefaultAxes();
    // The view takes the new chart and lets go of the old one.
    QChart *old = view->chart();
    view->setChart(chart);
    delete old;
}

} // namespace quendix
