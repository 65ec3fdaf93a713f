/*
 * The window of one query: it runs the query with the entered conditions and shows the answer as
 * grouped rows, as a size grid and as detail rows. RunQuery fills m_items, blanks cost columns the
 * user may not see, and then derives m_groups; the size grid is built from m_items when its tab is
 * entered. Each level has a chain of models from its dataset through looks, filter and sort to
 * grouping, and its table shows one of the last two. Model resets lead back to applyColumns, which
 * puts captions, order and widths in place again.
 */
#include "client/queries/TQueryPublicFrm.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/queries/QueryBandedHeader.h"
#include "client/queries/QueryChartPages.h"
#include "client/queries/QueryConditionPanel.h"
#include "client/queries/QueryConditionValue.h"
#include "client/queries/QueryFilterBar.h"
#include "client/queries/QueryGridModel.h"
#include "client/queries/QueryGroupBox.h"
#include "client/queries/QueryViewModels.h"
#include "client/queries/TFrmVqgeSet.h"
#include "client/scripting/ScriptGridEh.h"
#include "client/scripting/ScriptValues.h"
#include "client/scripting/TQovScript.h"
#include "client/shell/GridClipboard.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/TFrmCxLocateDlg.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "client/widgets/TQOV_DBEditEh.h"
#include "foundation/DataSetModel.h"
#include "foundation/Decimal.h"
#include "foundation/DisplayFormat.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/SettingsFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJSEngine>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quendix {

namespace {

// The tab captions, in the order of Level and of the buildView calls; a tab's index is used
// directly as the index of its page in the stack.
const char *const LevelNames[] = {"数据", "二维", "明细"};
// Object names of the tables by Level; the group boxes and footers add a suffix to the same name.
const char *const ViewNames[] = {"DBTableViewItem", "DBBandedTableViewCmItem", "DBTableViewData"};

} // namespace

// The steps build on each other: the window first, then its columns, then the objects offered to
// scripts, and the open script last, since it may use all of these.
TQueryPublicFrm::TQueryPublicFrm(const TCustomQovFormClass &FormClass, std::unique_ptr<QueryTextExpander> Query,
                                 const QStringList &Parameters, QWidget *Parent)
    : TCustomQovForm(FormClass, Parent)
    , m_query(std::move(Query))
    , m_parameters(Parameters)
{
    setObjectName(QStringLiteral("QueryPublicFrm"));
    const QueryDefinition &d = m_query->Definition();
    SetTag(d.QueryNo);
    setWindowTitle(d.Name);
    // Read before prepareColumns, which marks the masked columns by it.
    m_mayseeCosts = GET_HASQX(-1, 1);
    buildWindow();
    addCommandKeys();
    try {
        prepareColumns();
        setUpColumns(true);
        addScriptObjects();
    } catch (...) {
        // The destructor does not run for a window that was never made.
        destroyViews();
        throw;
    }
    // A failing open script is reported but leaves the window usable.
    if (!m_query->RunOpenScript())
        ShowError(m_query->OpenScriptError());
}

// Needs the widgets made by buildWindow and must come before the open script runs. Panel controls
// that hold a condition are already known to the script by that condition, so they are not added
// again; just their edit buttons are attached.
void TQueryPublicFrm::addScriptObjects()
{

    TQovScript &script = m_query->Script();
    script.AddObject(QStringLiteral("SELF"), this, {QStringLiteral("Self"), QStringLiteral("self")});
    script.AddControl(QStringLiteral("QOV_DBGRID1"), m_views[DetailLevel].view);
    script.AddDataSet(QStringLiteral("BSITEM"), m_items, {QStringLiteral("BsItem"), QStringLiteral("bsitem")});
    script.AddPopupMenu(QStringLiteral("POPUPMENU"), *m_popup, {QStringLiteral("PopupMenu")});
    // The condition values keep the editors' names; the rest of each panel
    // is there under its own.
    for (QWidget *w : m_panel->Controls()) {
        QueryConditionValue *value = m_query->Conditions().Value(w->objectName());
        if (!value)
            script.AddControl(w->objectName(), w);
        else if (auto *edit = qobject_cast<TQOV_DBEditEh *>(w); edit && edit->ButtonCount() > 0)
            value->SetEditButtons(script.ControlValue(edit).property(QStringLiteral("EditButtons")));
    }
}

// The same teardown serves the constructor's failure path, where this destructor would not run.
TQueryPublicFrm::~TQueryPublicFrm()
{
    destroyViews();
}

// Deletes each level from the table down to the dataset model, so nothing outlives what it reads
// from. The models are made without a parent in buildView, so this is the place that frees them.
// Clearing the struct leaves null pointers, and a second call then deletes nothing.
void TQueryPublicFrm::destroyViews()
{
    // The views go before the datasets they observe.
    for (LevelView &v : m_views) {
        delete v.view;
        delete v.group;
        delete v.sort;
        delete v.look;
        delete v.model;
        v = LevelView{};
    }
}

// Builds the window from top to bottom and connects the signals at the end. The menu is made
// before the views, whose context menu opens it.
void TQueryPublicFrm::buildWindow()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *tools = new QHBoxLayout;
    const auto button = [&](const QString &Caption, const QString &Name) {
        auto *b = new QPushButton(Caption, this);
        b->setObjectName(Name);
        // In a dialog an auto-default button would be pressed by Enter typed in a condition's
        // editor.
        b->setAutoDefault(false);
        tools->addWidget(b);
        return b;
    };
    m_queryButton = button(QStringLiteral("查询"), QStringLiteral("QueryButton"));
    QPushButton *print = button(QStringLiteral("打印"), QStringLiteral("PrintButton"));
    QPushButton *exit = button(QStringLiteral("退出"), QStringLiteral("ExitButton"));
    QPushButton *excel = button(QStringLiteral("导出Excel"), QStringLiteral("ExportButton"));
    m_filterCheck = new QCheckBox(QStringLiteral("结果过滤"), this);
    m_filterCheck->setObjectName(QStringLiteral("FilterCheck"));
    m_groupCheck = new QCheckBox(QStringLiteral("分组"), this);
    m_groupCheck->setObjectName(QStringLiteral("GroupCheck"));
    m_printPath = new QComboBox(this);
    m_printPath->setObjectName(QStringLiteral("PrintPath"));
    m_printPath->addItems({QStringLiteral("界面打印管理器"), QStringLiteral("默认打印管理器")});
    m_printPath->setToolTip(
        QStringLiteral("如果您选择【界面打印管理器】将当前窗体内的表格、图形直接装入打印，并且可以做一些简单设计。"
                       "如果使用【默认打印管理器】则可以在设计器中 进行复杂的设计"));
    tools->addWidget(m_filterCheck);
    tools->addWidget(m_groupCheck);
    tools->addWidget(m_printPath);
    tools->addStretch();
    layout->addLayout(tools);

    auto *title = new QLabel(m_query->Definition().Name, this);
    title->setObjectName(QStringLiteral("QOV_LABEL2"));
    title->setAlignment(Qt::AlignCenter);
    QFont f = title->font();
    f.setPointSize(f.pointSize() + 6);
    f.setBold(true);
    f.setUnderline(true);
    title->setFont(f);
    layout->addWidget(title);

    m_panel = new QueryConditionPanel(m_query->Conditions(), this);
    layout->addWidget(m_panel);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("QOV_PAGECONTROL1"));
    auto *dataPage = new QWidget(m_pages);
    auto *dataLayout = new QVBoxLayout(dataPage);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    m_levels = new QTabBar(dataPage);
    m_levels->setObjectName(QStringLiteral("LevelTabs"));
    for (const char *n : LevelNames)
        m_levels->addTab(QString::fromUtf8(n));
    dataLayout->addWidget(m_levels);
    m_stack = new QStackedWidget(dataPage);
    dataLayout->addWidget(m_stack, 1);
    m_pages->addTab(dataPage, QStringLiteral("数据"));
    layout->addWidget(m_pages, 1);
    // The charts read m_items and ask through the first function whether a run has succeeded. The
    // second gives a field's caption, or the field name itself when the catalogue has no such
    // column.
    m_charts = new QueryChartPages(
        *m_pages, m_items, [this] { return m_ran; },
        [this](const QString &Field) {
            for (const QueryColumn &c : m_query->Definition().Columns) {
                if (c.FieldEn.compare(Field, Qt::CaseInsensitive) == 0)
                    return c.FieldCn;
            }
            return Field;
        },
        this);

    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("POPUPMENU"));
    QAction *copy = m_popup->addAction(QStringLiteral("复制"));
    QAction *all = m_popup->addAction(QStringLiteral("全选"));
    m_popup->addSeparator();
    m_find = m_popup->addAction(QStringLiteral("查找"));
    m_find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    m_find->setShortcutContext(Qt::WindowShortcut);
    // The shortcut needs the action on the window itself; in the popup menu alone it would not
    // react to the key.
    addAction(m_find);
    QAction *restore = m_popup->addAction(QStringLiteral("恢复表格设置到缺省"));

    // The order of these calls fixes the page numbers in m_stack, and CurrentLevel turns a page
    // number straight back into a Level.
    buildView(DataLevel, m_groups);
    buildView(SizeLevel, m_sizeGrid);
    buildView(DetailLevel, m_items);

    auto *status = new QHBoxLayout;
    status->addWidget(new QLabel(QStringLiteral("记录个数:"), this));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("StatusCount"));
    status->addWidget(m_count);
    status->addWidget(new QLabel(QStringLiteral("记录位置:"), this));
    m_position = new QLabel(this);
    m_position->setObjectName(QStringLiteral("StatusPosition"));
    status->addWidget(m_position);
    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("StatusProgress"));
    status->addWidget(m_progress, 1);
    layout->addLayout(status);

    // Slots that can throw go through guarded, so that an error ends in a message and not in Qt's
    // event loop.
    connect(m_queryButton, &QPushButton::clicked, this, [this] { guarded([this] { RunQuery(); }); });
    connect(print, &QPushButton::clicked, this, [this] { guarded([this] { Print(); }); });
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
    connect(excel, &QPushButton::clicked, this, [this] { guarded([this] { ExportExcel(); }); });
    connect(copy, &QAction::triggered, this,
            [this] { guarded([this] { CopyGridToClipboard(View(CurrentLevel()), *m_views[CurrentLevel()].data); }); });
    connect(all, &QAction::triggered, this, [this] { View(CurrentLevel())->selectAll(); });
    connect(restore, &QAction::triggered, this, [this] { guarded([this] { RestoreDefaultLayout(); }); });
    connect(m_find, &QAction::triggered, this, [this] { guarded([this] { Find(); }); });
    // One check box serves all three levels, so the filter row is there or gone whichever tab is
    // opened next.
    connect(m_filterCheck, &QCheckBox::toggled, this, [this](bool On) {
        for (LevelView &v : m_views)
            v.filter->SetShown(On);
    });
    // Hiding the box gives the rows back ungrouped.
    connect(m_groupCheck, &QCheckBox::toggled, this, [this](bool On) {
        for (LevelView &v : m_views) {
            // The size level has no group box.
            if (!v.groupBox)
                continue;
            v.groupBox->setVisible(On);
            if (!On && !v.groupBox->Fields().isEmpty())
                v.groupBox->SetFields({});
        }
    });
    // Connected last: adding the first tab already emits currentChanged, at a time when neither
    // the views nor the status labels exist.
    connect(m_levels, &QTabBar::currentChanged, this, [this](int Index) { levelChanged(Index); });
}

// Builds the page of one level: group box, filter row, table, footer and filter box, over the
// chain dataset, DataSetModel, QueryGridModel, QueryFilterModel and QueryGroupModel. The table
// starts on the filter model; groupBy switches it to the group model and back.
void TQueryPublicFrm::buildView(Level L, ClientDataSet &Data)
{
    LevelView &v = m_views[L];
    v.data = &Data;
    v.model = new DataSetModel(Data);
    v.look = new QueryGridModel(*v.model);
    v.sort = new QueryFilterModel;
    v.sort->setSourceModel(v.look);
    // Sorting uses the raw values, so numbers sort as numbers and not by their formatted text.
    v.sort->setSortRole(Qt::UserRole);
    v.group = new QueryGroupModel;
    v.group->setSourceModel(v.sort);
    auto *page = new QWidget(m_stack);
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    v.view = new QTableView(page);
    v.view->setObjectName(QLatin1String(ViewNames[L]));
    // Done before the header is configured and connected below, because setHorizontalHeader
    // replaces the old header object.
    if (L == SizeLevel)
        v.view->setHorizontalHeader(new QueryBandedHeader(v.view));
    v.view->setModel(v.sort);
    v.view->setItemDelegate(new QueryGroupRowDelegate(*v.view));
    v.view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v.view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v.view->setSelectionBehavior(QAbstractItemView::SelectRows);
    v.view->setAlternatingRowColors(true);
    v.view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Sorting by a header click only: enabled with the header's default
    // indicator the view would sort at once, by its first column descending,
    // where the rows come in the server's order.
    v.view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    v.view->setSortingEnabled(L == DetailLevel && m_query->Definition().HeaderSort);
    v.view->horizontalHeader()->setSectionsMovable(true);
    v.view->setToolTip(QStringLiteral(
        " 在标题点击鼠标右键可以进行分组,排序,隐藏等功能.在合计行点击鼠标右键可以改变合计方式.直接输入字符可以进行"));
    v.view->installEventFilter(this);
    // The size grid is never grouped, so v.groupBox stays null there and users of it have to
    // check.
    if (L != SizeLevel) {
        v.groupBox = new QueryGroupBox(
            [this](const QString &Field) {
                for (const QueryColumn &c : m_query->Definition().Columns) {
                    if (c.FieldEn.compare(Field, Qt::CaseInsensitive) == 0)
                        return c.FieldCn;
                }
                return Field;
            },
            [this, L](const QStringList &Fields) { groupBy(L, Fields); }, page);
        v.groupBox->setObjectName(QLatin1String(ViewNames[L]) + QStringLiteral("_GroupBox"));
        QueryGridModel *look = v.look;
        v.groupBox->WatchHeader(v.view->horizontalHeader(),
                                [look](int Section) { return look->FieldOfColumn(Section); });
        v.groupBox->hide();
        box->addWidget(v.groupBox);
    }
    // Runs when the filter bar reports a change: sums and the record count depend on the rows that
    // pass.
    v.filter = new QueryFilterBar(*v.view, *v.sort, page, [this, L] {
        refreshFooter(L);
        updateStatus(L);
    });
    box->addWidget(v.filter->Row());
    box->addWidget(v.view, 1);
    v.footer = new QTableWidget(1, 0, page);
    v.footer->setObjectName(QLatin1String(ViewNames[L]) + QStringLiteral("_Footer"));
    FollowHeader(*v.view, *v.footer);
    v.footer->setFixedHeight(v.footer->verticalHeader()->defaultSectionSize() + 4);
    v.footer->hide();
    box->addWidget(v.footer);
    box->addWidget(v.filter->Box());
    m_stack->addWidget(page);

    QTableView *view = v.view;
    connect(view, &QTableView::clicked, this, [this, L](const QModelIndex &Index) {
        if (QApplication::mouseButtons() & Qt::RightButton)
            return;
        guarded([&] { ClickCell(L, Index.row(), Index.column()); });
    });
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint &At) { m_popup->popup(view->viewport()->mapToGlobal(At)); });
    // The selection model belongs to the model being shown. groupBy has to make this connection
    // again after each setModel.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this, L] { updateStatus(L); });
    // What scripts give the columns: footer kinds, and titles that sort
    // when clicked as buttons.
    connect(v.look, &QAbstractItemModel::headerDataChanged, this, [this, L] { refreshFooter(L); });
    connect(view->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, L](int Section) {
        LevelView &lv = m_views[L];
        // Where the table sorts by itself, this handler would sort a second time. Elsewhere only
        // columns whose title a script made a button react.
        if (lv.view->isSortingEnabled()
            || !lv.look->headerData(Section, Qt::Horizontal, ColumnTitleButtonRole).toBool())
            return;
        // The first click on a column sorts upwards, a second one downwards and a third upwards
        // again; a click on another column starts upwards.
        const bool up = lv.sort->sortColumn() != Section || lv.sort->sortOrder() == Qt::DescendingOrder;
        lv.view->horizontalHeader()->setSortIndicatorShown(true);
        lv.view->sortByColumn(Section, up ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
    // The layout is kept over the resets of the model the view shows.
    connect(v.sort, &QAbstractItemModel::modelAboutToBeReset, this, [this, L] {
        // Captured before the reset, while the header still has its sections. Resets caused by
        // applyColumns itself are skipped, as they would store a half-applied state. While
        // grouped, the table listens to v.group, and the matching pair of handlers below takes
        // over.
        if (!m_applying && !grouped(L))
            captureLayout(L);
    });
    connect(v.sort, &QAbstractItemModel::modelReset, this, [this, L] {
        if (!grouped(L))
            afterReset(L);
    });
    connect(v.group, &QAbstractItemModel::modelAboutToBeReset, this, [this, L] {
        if (!m_applying && grouped(L))
            captureLayout(L);
    });
    connect(v.group, &QAbstractItemModel::modelReset, this, [this, L] {
        if (grouped(L))
            afterReset(L);
    });
}

// A reset makes the header start afresh, so the columns are applied first and the footer is then
// computed for them. The status labels are shared by the levels and are written for the current
// one only.
void TQueryPublicFrm::afterReset(Level L)
{
    applyColumns(L);
    refreshFooter(L);
    if (L == CurrentLevel())
        updateStatus(L);
}

// Told from the model the table shows, so there is no separate flag to keep in step.
bool TQueryPublicFrm::grouped(Level L) const
{
    return m_views[L].view && m_views[L].view->model() == m_views[L].group;
}

// Groups a level by the given fields, outermost first; an empty list returns the table to plain
// rows. Fields the level does not have are passed over.
void TQueryPublicFrm::groupBy(Level L, const QStringList &Fields)
{
    LevelView &v = m_views[L];
    QList<int> columns;
    for (const QString &field : Fields) {
        const int c = v.look->ColumnOfField(field);
        if (c >= 0)
            columns.append(c);
    }
    // The first summed column counts the group's rows.
    v.group->SetSummaries(
        [this, L](int Column, const std::vector<int> &Rows) {
            const LevelView &lv = m_views[L];
            // The group model numbers its rows by v.sort, while sumText gets rows of the model
            // below it, so each row is mapped back through the filter and sort.
            const QString field = lv.look->FieldOfColumn(Column);
            for (const QueryColumn &c : m_query->Definition().Columns) {
                if (c.Sum && c.FieldEn.compare(field, Qt::CaseInsensitive) == 0) {
                    std::vector<int> rows;
                    rows.reserve(Rows.size());
                    for (int r : Rows)
                        rows.push_back(lv.sort->mapToSource(lv.sort->index(r, 0)).row());
                    return sumText(L, c, rows);
                }
            }
            return QString();
        },
        [this](int Count) {
            // The count appears in group headings only if the query sums at least one column;
            // three rows then read "记录行:3".
            for (const QueryColumn &c : m_query->Definition().Columns) {
                if (c.Sum)
                    return QStringLiteral("记录行:%1").arg(Count);
            }
            return QString();
        });
    // Remembers which model was shown, because it decides who saves the layout. From plain rows it
    // must be captured here, since the handler of v.group ignores resets while that model is not
    // shown.
    const bool was = grouped(L);
    if (!was)
        captureLayout(L);
    v.group->SetGroupColumns(columns);
    QAbstractItemModel *shown = columns.isEmpty() ? static_cast<QAbstractItemModel *>(v.sort) : v.group;
    // If the table stays on the group model, its reset has already run afterReset. When the model
    // is exchanged no such reset reaches the handlers, so afterReset is called by hand.
    if (v.view->model() != shown) {
        if (was)
            captureLayout(L);
        v.view->setModel(shown);
        // setModel created a new selection model, and the connection made for the former one does
        // not carry over.
        connect(v.view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this, L] { updateStatus(L); });
        v.view->setAlternatingRowColors(!grouped(L));
        afterReset(L);
    }
}

// Turns a table row into a row of v.sort: the same number without groups, -1 for a heading or
// footer row. Callers have to test for a negative result before they map it further.
int TQueryPublicFrm::sortedRow(Level L, int ViewRow) const
{
    return grouped(L) ? m_views[L].group->SourceRow(ViewRow) : ViewRow;
}

// Lists the source rows in the order they stand on screen, after filter, sort and grouping. A
// heading, rows 4 and 2 of v.sort and a footer give two entries, those of rows 4 and 2.
std::vector<int> TQueryPublicFrm::ShownRows(Level L) const
{
    const LevelView &v = m_views[L];
    std::vector<int> rows;
    const int n = v.view->model()->rowCount();
    rows.reserve(size_t(n));
    for (int r = 0; r < n; ++r) {
        const int sorted = sortedRow(L, r);
        if (sorted >= 0)
            rows.push_back(v.sort->mapToSource(v.sort->index(sorted, 0)).row());
    }
    return rows;
}

// The size grid is not searched; on the other levels the dialog gets the table together with its
// dataset.
void TQueryPublicFrm::Find()
{
    const Level L = CurrentLevel() == DataLevel ? DataLevel : DetailLevel;
    if (CurrentLevel() == SizeLevel)
        return;
    TFrmCxLocateDlg locate(this);
    locate.SetDefaultButton(TFrmCxLocateDlg::DbFindNext);
    locate.SetMatchType(TFrmCxLocateDlg::MtHead);
    locate.SetLookUpType(TFrmCxLocateDlg::LtDown);
    locate.SetSearchCyc(false);
    locate.SetFieldSelection(TFrmCxLocateDlg::FsVisibleField);
    locate.SetDataView(View(L), m_views[L].data);
    locate.ShowLocateDialog();
}

// Before the first run the views show the catalogue's columns, empty.
void TQueryPublicFrm::prepareColumns()
{
    // Looks are filed under the upper-case field name. Masking depends on the user's right, so
    // m_mayseeCosts must be set by now.
    const std::vector<QueryColumn> &columns = m_query->Definition().Columns;
    QHash<QString, QueryGridModel::ColumnLook> looks;
    for (const QueryColumn &c : columns) {
        QueryGridModel::ColumnLook look;
        look.masked = c.HasQx && !m_mayseeCosts;
        look.clickable = !c.ClickScript.trimmed().isEmpty();
        look.negative = SplitDisplayFormat(c.DisplayFormat).colour;
        looks.insert(c.FieldEn.toUpper(), look);
    }
    for (LevelView &v : m_views)
        v.look->SetLooks(looks);
    if (columns.empty())
        return;
    for (ClientDataSet *data : {&m_items, &m_groups}) {
        // The datasets hold no rows yet, so a string field of one fixed size does for every
        // column, whatever its later type.
        for (const QueryColumn &c : m_query->Definition().Columns)
            data->AddFieldDef(FieldDef{c.FieldEn, FieldType::ftString, 50});
        data->CreateDataSet();
    }
}

QTableView *TQueryPublicFrm::View(Level L) const
{
    return m_views[L].view;
}

// The stack is asked and not the tab bar, because levelChanged moves the stack first and
// everything shown belongs to its page.
TQueryPublicFrm::Level TQueryPublicFrm::CurrentLevel() const
{
    return Level(m_stack->currentIndex());
}

// Goes through the tab bar, so levelChanged runs as for a click; choosing SizeLevel can therefore
// open a message or the layout dialog. Setting the level that is already current does nothing.
void TQueryPublicFrm::SetCurrentLevel(Level L)
{
    m_levels->setCurrentIndex(L);
}

// The first two tabs make sense only with a column of type 1 to 3. Of these, enterSizeGrid offers
// type 3 as size and data columns and type 2 as cross columns.
bool TQueryPublicFrm::HasLevels() const
{
    for (const QueryColumn &c : m_query->Definition().Columns) {
        if (c.FieldType >= 1 && c.FieldType <= 3)
            return true;
    }
    return false;
}

void TQueryPublicFrm::setUpColumns(bool SavedLayout)
{
    const bool levels = HasLevels();
    {
        // Hiding the current tab would make 二维 current, which asks for a
        // result before anything was run.
        const QSignalBlocker block(m_levels);
        // The tab is chosen before the first two are hidden, so a tab about to disappear is not
        // the current one.
        m_levels->setCurrentIndex(levels ? DataLevel : DetailLevel);
        for (int i = 0; i < 2; ++i)
            m_levels->setTabVisible(i, levels);
    }
    m_levels->setVisible(levels);
    // The tab bar's signals were blocked, so the page, the find action and the status are brought
    // in line by hand.
    levelChanged(m_levels->currentIndex());
    for (int l = 0; l < 3; ++l)
        applyColumns(Level(l));
    // Saved layouts come after the catalogue's defaults, which applyColumns has just set.
    if (SavedLayout) {
        restoreLayout(DetailLevel, QString());
        if (levels)
            restoreLayout(DataLevel, QStringLiteral("Item"));
    }
}

// Captions, formats, widths, order and looks of a level's columns from the
// catalogue; fields without a column are not shown.
void TQueryPublicFrm::applyColumns(Level L)
{
    // Field labels and looks reset the models, which calls this again.
    if (m_applying)
        return;
    m_applying = true;
    // Lowers the flag on every way out, an exception included; left raised, it would stop all
    // later calls at the check above.
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_applying};
    LevelView &v = m_views[L];
    ClientDataSet &data = *v.data;
    const std::vector<QueryColumn> &columns = m_query->Definition().Columns;
    if (data.FieldCount() > 0) {
        for (int f = 0; f < data.FieldCount(); ++f) {
            Field &field = data.Fields(f);
            const QString name = data.FieldDefs().at(f).name;
            const auto c = std::find_if(columns.begin(), columns.end(), [&](const QueryColumn &q) {
                return q.FieldEn.compare(name, Qt::CaseInsensitive) == 0;
            });
            // The size grid adds these fields itself. They have no column in the catalogue, yet
            // must be shown, unlike other unknown fields.
            const bool spread = L == SizeLevel
                && (name.startsWith(QStringLiteral("DTL_CM")) || name.startsWith(QStringLiteral("DTL_JX"))
                    || name == QStringLiteral("DTL_YS"));
            if (c != columns.end()) {
                field.SetDisplayLabel(c->FieldCn);
                field.SetDisplayFormat(SplitDisplayFormat(c->DisplayFormat).format);
            }
            field.SetVisible(c != columns.end() || spread);
        }
    }
    QHeaderView *header = v.view->horizontalHeader();
    // A layout captured from the user takes precedence over the catalogue's order and widths.
    if (!m_layouts[L].isEmpty()) {
        applyLayout(L);
    } else if (L != SizeLevel) {
        int at = 0;
        for (const QueryColumn &c : columns) {
            const int logical = v.look->ColumnOfField(c.FieldEn);
            if (logical < 0)
                continue;
            // Position at advances only for columns that exist: with catalogue A, B, C and no
            // field B, A goes to 0 and C to 1. A width of 0 leaves the table's own width.
            header->moveSection(header->visualIndex(logical), at++);
            if (c.Width > 0)
                v.view->setColumnWidth(logical, c.Width);
        }
    }
    // The cast relies on buildView giving this level, and no other, a QueryBandedHeader.
    if (L == SizeLevel)
        static_cast<QueryBandedHeader *>(header)->SetShape(m_shape, columns, *v.look);
    // The footer and the filter row copy the header's columns, so they come after the last change
    // to order, width or visibility.
    SyncStrip(*v.view, *v.footer);
    v.filter->Rebuild();
}

// Runs Work and shows what it throws, for use in slots. The application's own Exception is tried
// before the general handler, which would otherwise take it if it derives from std::exception.
// Objects of other types pass through.
void TQueryPublicFrm::guarded(const std::function<void()> &Work)
{
    try {
        Work();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    } catch (const std::exception &e) {
        ShowApplicationException(e);
    }
}

// Must run after RunQuery has made the fields writable and before the grouped rows are built, so
// the groups are formed from emptied costs as well.
void TQueryPublicFrm::maskCosts()
{
    if (m_mayseeCosts)
        return;
    std::vector<int> masked;
    for (const QueryColumn &c : m_query->Definition().Columns) {
        // Columns free to see and cost columns missing from this result both give -1 and are left
        // out.
        const int f = c.HasQx ? m_items.FieldIndex(c.FieldEn) : -1;
        if (f >= 0)
            masked.push_back(f);
    }
    if (masked.empty())
        return;
    // Emptied where they arrive: no view, export, copy or script sees them.
    m_items.DisableControls();
    for (m_items.First(); !m_items.Eof(); m_items.Next()) {
        m_items.Edit();
        for (int f : masked)
            m_items.Fields(f).Clear();
        m_items.Post();
    }
    // Makes the emptied values the dataset's base data; otherwise the change log would still hold
    // the original amounts beside the edits.
    m_items.MergeChangeLog();
    m_items.First();
    m_items.EnableControls();
}

// Expands the conditions into SQL, opens m_items, masks costs and rebuilds the groups. Errors are
// thrown on to the caller, which in this window is guarded.
void TQueryPublicFrm::RunQuery()
{
    // The disabled button doubles as the sign of a run in progress, so the command key cannot
    // start a second one either.
    if (!m_queryButton->isEnabled())
        return;
    m_queryButton->setEnabled(false);
    // Turns the button on again on every way out, an exception included.
    struct Enable {
        QPushButton *b;
        ~Enable() { b->setEnabled(true); }
    } enable{m_queryButton};
    // Stays false if the run fails, so the size grid refuses to build and the charts are told
    // there is no result.
    m_ran = false;
    // A failed run shows no rows: the earlier answer would pass for its own.
    const auto clear = [this] {
        for (ClientDataSet *d : {&m_items, &m_groups, &m_sizeGrid}) {
            // Before the first run the size grid has not been opened, and a closed dataset has
            // nothing to empty.
            if (d->Active())
                d->EmptyDataSet();
        }
    };
    QString sql;
    try {
        sql = m_query->Expand();
    } catch (...) {
        clear();
        throw;
    }
    // The views are held still while the rows are opened and masked. Resume lets them go at the
    // end of the function, after the groups are built, or when an exception leaves it.
    m_items.DisableControls();
    struct Resume {
        ClientDataSet &d;
        ~Resume() { d.EnableControls(); }
    } resume{m_items};
    try {
        OPEN_READONLY_DATASET(m_items, sql);
    } catch (...) {
        clear();
        throw;
    }
    m_ran = true;
    // maskCosts edits the rows, which fields opened read-only would not allow.
    for (int f = 0; f < m_items.FieldCount(); ++f)
        m_items.Fields(f).SetReadOnly(false);
    maskCosts();
    const auto progress = [this](int Percent) {
        m_progress->setText(QStringLiteral("正在最后整理数据...%1%").arg(Percent));
    };
    // Built from the masked m_items and only for queries that have the grouped level at all.
    if (HasLevels())
        BuildGroupedRows(m_items, m_query->Definition().Columns, m_groups, progress);
    // A size grid of an earlier result is never shown with this one.
    m_sizeGridStale = true;
    // The field definitions go too, because the size columns depend on the result and on the
    // layout chosen for it.
    if (m_sizeGrid.Active()) {
        m_sizeGrid.Close();
        m_sizeGrid.ClearFieldDefs();
    }
    m_progress->clear();
}

// Shows the page of the chosen tab. The size grid is not recorded in m_lastLevel, so that always
// names a level enterSizeGrid can return to.
void TQueryPublicFrm::levelChanged(int Index)
{
    const Level previous = m_lastLevel;
    m_stack->setCurrentIndex(Index);
    // Hiding the action also turns off Ctrl+F in eventFilter, which asks whether it is visible.
    m_find->setVisible(Index != SizeLevel);
    if (Index == SizeLevel) {
        m_lastLevel = previous;
        guarded([this] { enterSizeGrid(); });
        return;
    }
    m_lastLevel = Level(Index);
    updateStatus(Level(Index));
}

// Decides what entering the size tab does: go back if nothing was run, keep the existing grid, or
// ask for a layout and build a new one.
void TQueryPublicFrm::enterSizeGrid()
{
    // With the signal blocked levelChanged does not run, so tab bar and stack have to be set one
    // by one.
    const auto back = [this] {
        const QSignalBlocker block(m_levels);
        m_levels->setCurrentIndex(m_lastLevel);
        m_stack->setCurrentIndex(m_lastLevel);
    };
    if (!m_ran) {
        back();
        ShowMessage(QStringLiteral("您没有执行查询或者数据为空！"));
        return;
    }
    // A grid that still belongs to the current result may be kept: answering no stays on the tab
    // with that grid. After a new run the question is skipped and a layout is asked for at once.
    if (m_sizeGrid.Active() && !m_sizeGridStale) {
        if (!AskYesNo(QStringLiteral("是否重新生成二维数据?")))
            return;
    }
    QStringList sizes;
    QStringList crosses;
    // The lists take the "field=caption" form that TFrmVqgeSet splits again.
    for (const QueryColumn &c : m_query->Definition().Columns) {
        if (c.FieldType == 3)
            sizes.append(c.FieldEn + u'=' + c.FieldCn);
        if (c.FieldType == 2)
            crosses.append(c.FieldEn + u'=' + c.FieldCn);
    }
    SizeGridChoice choice;
    bool multiLayer = true;
    if (!SelectColorSizeLayout(sizes, multiLayer, crosses, choice)) {
        back();
        return;
    }
    BuildSizeGrid(choice, multiLayer);
}

// Fills the size grid from m_items with the controls off, so the table does not follow the rows
// one by one. m_shape is assigned before Resume turns them on, and applyColumns then reads the
// shape of the new grid.
void TQueryPublicFrm::BuildSizeGrid(const SizeGridChoice &Choice, bool MultiLayer)
{
    m_sizeGrid.DisableControls();
    struct Resume {
        ClientDataSet &d;
        ~Resume() { d.EnableControls(); }
    } resume{m_sizeGrid};
    const std::vector<SizeLayer> layers = LoadSizeLayers(MultiLayer);
    m_shape =
        BuildSizeGridRows(m_items, m_query->Definition().Columns, Choice, layers, m_sizeGrid, [this](int Percent) {
            m_progress->setText(QStringLiteral("正在最后整理数据...%1%").arg(Percent));
        });
    // Cleared only after success: if building throws, the grid still counts as stale and the next
    // visit does not offer to keep it.
    m_sizeGridStale = false;
    m_progress->clear();
}

// Counts the rows that pass the filter, without headings and footers. The position starts at 1; a
// heading gives -1 + 1 = 0, the same as having no current row.
void TQueryPublicFrm::updateStatus(Level L)
{
    const LevelView &v = m_views[L];
    m_count->setText(QString::number(v.data->Active() ? v.sort->rowCount() : 0));
    const QModelIndex current = v.view->currentIndex();
    m_position->setText(QString::number(current.isValid() ? sortedRow(L, current.row()) + 1 : 0));
}

// Describes the columns as the user sees them, from left to right and without hidden ones. A
// column known to the catalogue takes over its whole entry, caption included; others keep the
// field name and the header's text.
std::vector<QueryColumn> TQueryPublicFrm::visibleColumns(Level L) const
{
    std::vector<QueryColumn> out;
    const LevelView &v = m_views[L];
    QHeaderView *header = v.view->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        const QString field = v.look->FieldOfColumn(logical);
        QueryColumn column;
        column.FieldEn = field;
        column.FieldCn = v.sort->headerData(logical, Qt::Horizontal).toString();
        for (const QueryColumn &c : m_query->Definition().Columns) {
            if (c.FieldEn.compare(field, Qt::CaseInsensitive) == 0)
                column = c;
        }
        // The size grid's spread columns: their sizes (or cross values) under
        // the band of the column they spread, added up as its sums are.
        if (L == SizeLevel
            && (field.startsWith(QStringLiteral("DTL_CM")) || field.startsWith(QStringLiteral("DTL_JX")))) {
            // The first caption is the band and is dropped: "数量", "S", "36" gives "S/36". A single
            // caption is used as it is, and with none the header's text stays.
            const QStringList captions = static_cast<const QueryBandedHeader *>(header)->Captions(logical);
            column.FieldCn = captions.size() > 1 ? captions.mid(1).join(u'/') : captions.value(0, column.FieldCn);
            column.Sum = true;
            // DTL_CM columns hold values of the column chosen for sizes, so they borrow its
            // display format. For DTL_JX columns spread is empty and no format is taken over.
            const QString spread = field.startsWith(QStringLiteral("DTL_CM")) ? m_shape.SizeColumn : QString();
            for (const QueryColumn &c : m_query->Definition().Columns) {
                if (!spread.isEmpty() && c.FieldEn.compare(spread, Qt::CaseInsensitive) == 0)
                    column.DisplayFormat = c.DisplayFormat;
            }
        }
        // Cost columns of a user without the right stay out.
        if (column.HasQx && !m_mayseeCosts)
            continue;
        out.push_back(column);
    }
    return out;
}

// Row and Column are those of the table, so the row goes back through grouping, sort and filter
// before the dataset is read. Clicks on headings, footers and columns without a click script do
// nothing.
void TQueryPublicFrm::ClickCell(Level L, int Row, int Column)
{
    LevelView &v = m_views[L];
    const int sorted = sortedRow(L, Row);
    if (sorted < 0)
        return;
    const QModelIndex source = v.sort->mapToSource(v.sort->index(sorted, Column));
    const QString field = v.look->FieldOfColumn(source.column());
    const auto c =
        std::find_if(m_query->Definition().Columns.begin(), m_query->Definition().Columns.end(),
                     [&](const QueryColumn &q) { return q.FieldEn.compare(field, Qt::CaseInsensitive) == 0; });
    if (c == m_query->Definition().Columns.end() || c->ClickScript.trimmed().isEmpty())
        return;
    TQovScript &script = m_query->Script();
    // The name is bound to the clicked level's dataset, so the script works on the rows the user
    // sees there and not always on the detail rows.
    script.AddDataSet(QStringLiteral("BsItem"), *v.data, {QStringLiteral("BSITEM"), QStringLiteral("bsitem")});
    // The row's values as variables of the script, hidden columns too; cost
    // columns of a user without the right left out.
    QStringList names;
    QJSValueList values;
    v.data->ReadRow(source.row(), [&] {
        for (const QueryColumn &col : m_query->Definition().Columns) {
            Field *f = v.data->FindField(col.FieldEn);
            // The names become parameters of one function. A field listed twice, even in different
            // case, is therefore taken once, and fields the result lacks are skipped.
            if (!f || (col.HasQx && !m_mayseeCosts) || names.contains(col.FieldEn, Qt::CaseInsensitive))
                continue;
            names.append(col.FieldEn);
            values.append(ToScriptValue(script.Engine(), f->AsVariant()));
        }
        // The grid's own DTL_ fields have no catalogue column and are added separately.
        if (L == SizeLevel) {
            for (int f = 0; f < v.data->FieldCount(); ++f) {
                const QString name = v.data->FieldDefs().at(f).name;
                if (name.startsWith(QStringLiteral("DTL_")) && !names.contains(name)) {
                    names.append(name);
                    values.append(ToScriptValue(script.Engine(), v.data->Fields(f).AsVariant()));
                }
            }
        }
    });
    const QString function = QStringLiteral("__qovClick");
    // For fields A and B this defines "function __qovClick(A,B){" followed by the script. The line
    // break before the closing brace keeps a "//" comment on the script's last line from
    // swallowing it.
    if (!script.EvaluateQuiet(QStringLiteral("function ") + function + u'(' + names.join(u',') + QStringLiteral("){\n")
                                  + c->ClickScript + QStringLiteral("\n}"),
                              script.Name() + QStringLiteral("点击")))
        throw Exception(script.LastError());
    const bool ok = script.Call(function, values, nullptr, false);
    // Removed before the result is checked, so a failing script does not leave the function behind
    // in the shared engine.
    script.Engine().globalObject().deleteProperty(function);
    if (!ok)
        throw Exception(script.LastError());
}

void TQueryPublicFrm::closeEvent(QCloseEvent *Event)
{
    // A layout that cannot be written does not keep the window open.
    saveLayout();
    TCustomQovForm::closeEvent(Event);
}

// Gives the window its command keys, looked up by the command's caption. A command without a key
// gets no action.
void TQueryPublicFrm::addCommandKeys()
{
    // Keys of the whole window: a condition's editor with the focus takes
    // the key's release, so it never reached the window.
    const auto add = [this](const char *Command, std::function<void()> Run) {
        const QKeySequence keys = CommandShortcut(QString::fromUtf8(Command));
        if (keys.isEmpty())
            return;
        auto *action = new QAction(QString::fromUtf8(Command), this);
        action->setShortcut(keys);
        // The key works while the focus is on the window or anything inside it, and does not reach
        // across to other windows.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, std::move(Run));
        addAction(action);
    };
    add("查询", [this] {
        // Leaving the editor first makes its typed value the condition's.
        QWidget *had = QApplication::focusWidget();
        m_queryButton->setFocus();
        guarded([this] { RunQuery(); });
        // The focus goes back so the user can go on typing; had is null if no widget held it.
        if (had)
            had->setFocus();
    });
    add("导出", [this] { guarded([this] { ExportExcel(); }); });
    add("打印", [this] { guarded([this] { Print(); }); });
    add("退出", [this] { close(); });
}

// Sees the key presses of the three tables, on which buildView installed it. Returning true keeps
// a handled key from the table itself.
bool TQueryPublicFrm::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(Event);
        // Ctrl+F in a view, also where the window is not the active one.
        if (key->key() == Qt::Key_F && key->modifiers() == Qt::ControlModifier && m_find->isVisible()) {
            for (LevelView &v : m_views) {
                if (Watched == v.view) {
                    guarded([this] { Find(); });
                    return true;
                }
            }
        }
        // The table's own copy would take just the current cell, so the key is led to the same
        // function as the menu's copy command.
        if (key->matches(QKeySequence::Copy)) {
            for (LevelView &v : m_views) {
                if (Watched == v.view) {
                    guarded([&] { CopyGridToClipboard(v.view, *v.data); });
                    return true;
                }
            }
        }
    }
    return TCustomQovForm::eventFilter(Watched, Event);
}

} // namespace quendix
