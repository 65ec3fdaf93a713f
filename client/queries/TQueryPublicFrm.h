#pragma once

#include "client/queries/QueryResultSets.h"
#include "client/queries/QueryTextExpander.h"
#include "client/widgets/TCustomQovForm.h"
#include "foundation/ClientDataSet.h"

#include <QHash>
#include <QStringList>

#include <array>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabBar;
class QTabWidget;
class QStackedWidget;
class QTableView;
class QTableWidget;

namespace quendix {

class DataSetModel;
class QueryChartPages;
class QueryConditionPanel;
class QueryFilterBar;
class QueryFilterModel;
class QueryGridModel;
class QueryGroupBox;
class QueryGroupModel;
struct QueryPrintRequest;

// The stored-query window (module 2000): the query's conditions, a query
// button that runs its SQL text read-only on the server, and the result in
// up to three levels: 数据 (grouped by the goods and key columns), 二维 (the
// size grid) and 明细 (the rows as they came), each with footer sums.
// Cost columns are emptied in the result for a user without right (-1, 1),
// so no view, export, copy or click script has their values.
class TQueryPublicFrm final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TQueryPublicFrm)

public:
    enum Level { DataLevel = 0, SizeLevel = 1, DetailLevel = 2 };

    // Builds the window for the query of Query (its conditions preset, its
    // open script run); Parameters are the open operation's.
    TQueryPublicFrm(const TCustomQovFormClass &FormClass, std::unique_ptr<QueryTextExpander> Query,
                    const QStringList &Parameters, QWidget *Parent = nullptr);
    ~TQueryPublicFrm() override;

    QueryTextExpander &Query() { return *m_query; }
    ClientDataSet &Items() { return m_items; } // BSITEM
    ClientDataSet &Groups() { return m_groups; } // BsItemGroup
    ClientDataSet &SizeGrid() { return m_sizeGrid; } // BsItemVQ
    QTableView *View(Level L) const;
    // The footer text of a field in a level's view ("" when none).
    QString FooterText(Level L, const QString &Field) const;
    Level CurrentLevel() const;
    void SetCurrentLevel(Level L);
    bool HasLevels() const;
    QueryConditionPanel &Conditions() const { return *m_panel; }
    QueryChartPages &Charts() const { return *m_charts; }
    QTabWidget &Pages() const { return *m_pages; }

    // "查询": runs the query; errors propagate to the caller.
    void RunQuery();
    // A click on a cell of the level's view (row and column of the view).
    void ClickCell(Level L, int Row, int Column);
    // "导出Excel": FileName empty asks for one.
    void ExportExcel(QString FileName = {});
    // "打印".
    void Print();
    // "恢复表格设置到缺省".
    void RestoreDefaultLayout();
    // "查找": the find dialog on the 明细 view, or the 数据 view when current.
    void Find();
    // The group-by box of a level (明细, 数据; null for 二维) and its filter.
    QueryGroupBox *GroupBox(Level L) const { return m_views[L].groupBox; }
    QueryFilterBar &Filter(Level L) const { return *m_views[L].filter; }
    // The dataset rows a level's view shows, in the order shown.
    std::vector<int> ShownRows(Level L) const;
    // The size grid for the chosen layout (what entering the 二维 view does
    // after the layout dialog).
    void BuildSizeGrid(const SizeGridChoice &Choice, bool MultiLayer);
    // The layout file of this query.
    QString LayoutFile() const;
    // The condition summary printed with the result.
    QString ConditionSummary() const;

Q_SIGNALS:
    // The status bar's progress panel changed to Text ("" once done).
    void ProgressShown(const QString &Text);

protected:
    void closeEvent(QCloseEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    struct LevelView {
        ClientDataSet *data = nullptr;
        DataSetModel *model = nullptr;
        QueryGridModel *look = nullptr;
        QueryFilterModel *sort = nullptr;
        QueryGroupModel *group = nullptr;
        QTableView *view = nullptr;
        QTableWidget *footer = nullptr;
        QueryFilterBar *filter = nullptr;
        QueryGroupBox *groupBox = nullptr; // none in 二维
    };

    void buildWindow();
    void addCommandKeys();
    void addScriptObjects();
    void destroyViews();
    void buildView(Level L, ClientDataSet &Data);
    void setUpColumns(bool SavedLayout);
    void applyColumns(Level L);
    void refreshFooter(Level L);
    void attach(bool On);
    void levelChanged(int Index);
    void enterSizeGrid();
    void updateStatus(Level L);
    // A view's column layout by field: kept over model resets, read from
    // and written to the layout file.
    struct FieldLayout {
        int visual = 0;
        int width = 0;
        bool hidden = false;
    };
    void captureLayout(Level L);
    void applyLayout(Level L);
    void saveLayout();
    void restoreLayout(Level L, const QString &Prefix);
    void prepareColumns();
    void maskCosts();
    void guarded(const std::function<void()> &Work);
    void groupBy(Level L, const QStringList &Fields);
    void printFormats(QueryPrintRequest &Request);
    bool grouped(Level L) const;
    void afterReset(Level L);
    // The row of a level's sorted rows shown in a view row (-1: a group or
    // footer row).
    int sortedRow(Level L, int ViewRow) const;
    QString sumText(Level L, const QueryColumn &Column, const std::vector<int> &Rows) const;
    QString scriptFooter(Level L, int Column, int Kind) const;
    std::vector<QueryColumn> visibleColumns(Level L) const;

    std::unique_ptr<QueryTextExpander> m_query;
    QStringList m_parameters;
    ClientDataSet m_items;
    ClientDataSet m_groups;
    ClientDataSet m_sizeGrid;
    bool m_sizeGridStale = true;
    bool m_applying = false;
    bool m_ran = false;
    std::array<QHash<QString, FieldLayout>, 3> m_layouts;
    bool m_mayseeCosts = true;
    SizeGridShape m_shape;
    std::array<LevelView, 3> m_views;
    Level m_lastLevel = DetailLevel;
    QueryConditionPanel *m_panel = nullptr;
    QueryChartPages *m_charts = nullptr;
    QTabWidget *m_pages = nullptr;
    QTabBar *m_levels = nullptr;
    QStackedWidget *m_stack = nullptr;
    QPushButton *m_queryButton = nullptr;
    QCheckBox *m_filterCheck = nullptr;
    QCheckBox *m_groupCheck = nullptr;
    QComboBox *m_printPath = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_position = nullptr;
    QLabel *m_progress = nullptr;
    QMenu *m_popup = nullptr;
    QAction *m_find = nullptr;
};

} // namespace quendix
