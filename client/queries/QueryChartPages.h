#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QComboBox;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace quendix {

class ClientDataSet;

// The chart pages of the query window after its data page: pie, bar,
// horizontal bar, line, area, scatter and a fast line, each drawing the
// first rows of the result (as many as "显示数据行数：" says) with a label
// field and a numeric value field the user chooses.
class QueryChartPages final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueryChartPages)

public:
    // Adds the pages to Pages (whose first page is the data page). Rows is
    // the result; Ran tells whether a query ran; Title the chart title.
    QueryChartPages(QTabWidget &Pages, ClientDataSet &Rows, std::function<bool()> Ran,
                    std::function<QString(const QString &Field)> Caption, QObject *Parent = nullptr);
    ~QueryChartPages() override;

    // The points drawn on the current chart page.
    int PointCount() const;
    void Fill();

private:
    void pageChanged(int Index);

    QTabWidget &m_pages;
    ClientDataSet &m_rows;
    std::function<bool()> m_ran;
    std::function<QString(const QString &)> m_caption;
    QWidget *m_chooser = nullptr;
    QComboBox *m_labels = nullptr;
    QComboBox *m_values = nullptr;
    QSpinBox *m_count = nullptr;
    int m_page = 0;
    int m_points = 0;
};

} // namespace quendix
