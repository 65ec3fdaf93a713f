/*
 * Runs a dialog for choosing goods: a category tree, a search box and three check boxes feed
 * RunQuery, which builds one SELECT, opens it into m_rows and has applyColumns set up the grid and
 * connect its row changes. Each change of the current row reloads the stock panel and the status
 * line. The chosen goods live in m_selection, apart from the dataset, so a new search leaves them
 * as they are, and they may include goods the grid no longer lists. Code that changes m_selection
 * must call repaintSelection afterwards, because neither the grid nor the OK button notices by
 * itself. GetCargoID wraps it all in one modal call.
 */
#include "client/widgets/TPickNoForm.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/widgets/ModuleRights.h"
#include "client/widgets/PickerSupport.h"
#include "foundation/DataSetModel.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/SettingsFile.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QCheckBox>
#include <QColor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quendix {

namespace {

// These captions are also part of the settings keys: rewording one makes its check box lose the
// state saved under the old text.
const QString OptionShowStock = QStringLiteral("显示库房明细列表");
const QString OptionOnlyInStock = QStringLiteral("只显示有库存商品");
const QString OptionThisStore = QStringLiteral("显示所有库房商品");

QString settingKey(const QString &option)
{
    return QStringLiteral("商品选择_") + option;
}

// Paints the chosen rows on the selection colour.
class SelectionPaintModel final : public QIdentityProxyModel
{
public:
    // Both references point at the form's own members and are read afresh on each paint, so
    // changes to the selection need no call to this model, just a repaint of the viewport.
    SelectionPaintModel(const std::vector<TPickNoForm::Entry> &selection, ClientDataSet &goods, QObject *parent)
        : QIdentityProxyModel(parent)
        , m_selection(selection)
        , m_goods(goods)
    {
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // The row is recognised by its goods ID, not by its number, so the colour stays with the
        // right goods after a new query reorders or drops rows. The ID is read from the source
        // model in the same row, which works because an identity proxy keeps row numbers. Without
        // an ID field the loop does not run and the normal background is used.
        if (role == Qt::BackgroundRole && index.isValid()) {
            const int idField = m_goods.FieldIndex(u"ID");
            // The cast is unchecked: the source model set on this proxy has to be a DataSetModel.
            auto *source = static_cast<DataSetModel *>(sourceModel());
            for (int c = 0; c < source->columnCount() && idField >= 0; ++c) {
                if (source->fieldOfColumn(c) != idField)
                    continue;
                const QString id = source->data(source->index(index.row(), c)).toString();
                const bool chosen = std::any_of(m_selection.begin(), m_selection.end(),
                                                [&](const TPickNoForm::Entry &e) { return e.id == id; });
                if (chosen)
                    return QColor(128, 128, 192);
            }
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    const std::vector<TPickNoForm::Entry> &m_selection;
    ClientDataSet &m_goods;
};

} // namespace

TPickNoForm::TPickNoForm(int CorpNo, int StoreNo, bool Multi, const QString &Search, const QString &DisplayFields,
                         QWidget *parent)
    : PickerDialog(
        QStringLiteral("dbgCargo"), Search,
        QStringLiteral("您可以输入商品编号、商品名称、简称等。也可以只输入内容的前半部分，系统将 会自动模糊匹配"),
        parent)
    , m_corpNo(CorpNo)
    , m_storeNo(StoreNo)
    , m_multi(Multi)
{
    // The list is kept as given; applyColumns later compares it without regard to case.
    GetSTRList(m_prices, DisplayFields);
    setObjectName(QStringLiteral("TPickNoForm"));
    setWindowTitle(QStringLiteral("选择商品"));
    setProperty("Tag", 139);
    m_tree->setFixedWidth(150);
    auto *options = new QGroupBox(QStringLiteral("参数"), this);
    m_showStock = new QCheckBox(OptionShowStock, options);
    m_showStock->setObjectName(QStringLiteral("CheckBox1"));
    m_onlyInStock = new QCheckBox(OptionOnlyInStock, options);
    m_onlyInStock->setObjectName(QStringLiteral("CheckBox2"));
    m_thisStore = new QCheckBox(OptionThisStore, options);
    m_thisStore->setObjectName(QStringLiteral("CheckBox3"));
    auto *optionLayout = new QHBoxLayout(options);
    for (QCheckBox *c : {m_showStock, m_onlyInStock, m_thisStore}) {
        // Just the stored text "1" ticks a box. The boxes are set before their signals are
        // connected, so restoring them runs no query.
        c->setChecked(GetRegValue(settingKey(c->text()), 1) == QStringLiteral("1"));
        c->setFocusPolicy(Qt::NoFocus);
        optionLayout->addWidget(c);
    }

    // The proxy goes between the grid and the model the grid already had. Setting a model gives
    // the view a new selection model, so this must come before applyColumns connects to that one.
    auto *paint = new SelectionPaintModel(m_selection, m_rows, m_grid);
    paint->setSourceModel(m_grid->model());
    m_grid->setModel(paint);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->installEventFilter(this);
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *selectAll = new QAction(QStringLiteral("全选"), m_grid);
    selectAll->setObjectName(QStringLiteral("SelectAllAction"));
    // Choosing every row makes sense just for a multiple choice; the action stays visible but
    // disabled otherwise.
    selectAll->setEnabled(m_multi);
    auto *clear = new QAction(QStringLiteral("清除"), m_grid);
    clear->setObjectName(QStringLiteral("ClearAction"));
    m_grid->addAction(selectAll);
    m_grid->addAction(clear);
    m_stockGrid = CreateStockGrid(this, m_stock);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("StatusBar1"));

    auto *grids = new QHBoxLayout;
    grids->addWidget(m_grid, 1);
    grids->addWidget(m_stockGrid->parentWidget());
    auto *right = new QVBoxLayout;
    right->addLayout(searchRow(QStringLiteral("查询内容:")));
    right->addWidget(options);
    right->addLayout(grids, 1);
    auto *body = new QHBoxLayout;
    body->addWidget(m_tree);
    body->addLayout(right, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(m_status);

    // A store number of -1 means no particular store, so the box that narrows the stock join to
    // one store has nothing to work with.
    if (m_storeNo == -1) {
        m_thisStore->setChecked(false);
        m_thisStore->setEnabled(false);
    }
    m_stockGrid->parentWidget()->setVisible(m_showStock->isChecked());
    resize(m_showStock->isChecked() ? 800 : 600, 476);
    // The first query runs inside the constructor, so a search text that finds nothing throws
    // before the window is shown. A text of blanks alone does not count as a search and may give
    // an empty grid.
    try {
        LoadPickerTree(m_tree, QStringLiteral("CARGRCAT"), QStringLiteral("CATNO"), QStringLiteral("DESCRIPTION"),
                       QString(), QStringLiteral("所有"));
        m_tree->expandAll();
        RunQuery();
        if (!Search.trimmed().isEmpty() && m_rows.IsEmpty())
            throw Exception(QStringLiteral("对不起,商品\"") + Search + QStringLiteral("\"不存在"));
    } catch (...) {
        // Only the base destructor runs: the stock grid's model must let go here.
        delete m_stockGrid;
        throw;
    }

    // The signals are connected after the first load; connected earlier, filling the tree would
    // already start queries.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { RunQuery(); });
    // The store condition is part of the stock join, so it has no effect once that join is off.
    // The store box is therefore unticked too, with its signal blocked so that RunQuery runs once
    // and not twice.
    connect(m_onlyInStock, &QCheckBox::toggled, this, [this](bool on) {
        if (!on && m_thisStore->isChecked()) {
            const QSignalBlocker block(m_thisStore);
            m_thisStore->setChecked(false);
        }
        RunQuery();
    });
    connect(m_thisStore, &QCheckBox::toggled, this, [this] { RunQuery(); });
    // loadStock returns at once when the panel is hidden, so this fills the panel on showing it
    // and costs nothing on hiding it.
    connect(m_showStock, &QCheckBox::toggled, this, [this](bool on) {
        m_stockGrid->parentWidget()->setVisible(on);
        resize(on ? 800 : 600, height());
        loadStock();
    });
    // Replaces the earlier choice with the rows now listed, in grid order; goods chosen under
    // another search are dropped. The loop leaves the dataset cursor at the end, which is why
    // readers of the current row call SyncCursorToGrid first.
    connect(selectAll, &QAction::triggered, this, [this] {
        m_selection.clear();
        for (m_rows.First(); !m_rows.Eof(); m_rows.Next())
            m_selection.push_back({m_rows.FieldByName(u"ID").AsString(), m_rows.FieldByName(u"UNITNAME").AsString(),
                                   m_rows.FieldByName(u"NAME").AsString()});
        repaintSelection();
    });
    connect(clear, &QAction::triggered, this, [this] {
        m_selection.clear();
        repaintSelection();
    });
    // A double click on a row that was the sole choice takes it out again, so the selection is
    // empty and the window stays open. With multiple choice a double click just toggles.
    connect(m_grid, &QTableView::doubleClicked, this, [this] {
        ToggleCurrent();
        if (!m_multi && !m_selection.empty())
            accept();
    });
    repaintSelection();
}

TPickNoForm::~TPickNoForm()
{
    // The stock grid's model watches its dataset: it goes first.
    delete m_stockGrid;
    // The options are kept for the next picker; a settings file that cannot
    // be written must not stop the window from closing.
    try {
        // Keys and values must match what the constructor reads back. A constructor that threw
        // does not lead here, so a failed search saves nothing.
        for (QCheckBox *c : {m_showStock, m_onlyInStock, m_thisStore})
            WriteRegValue(settingKey(c->text()), 1, c->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const Exception &) {
    }
}

// The selection is left untouched. The statement is put together from optional parts, each an
// empty string when its condition is off, so each part brings its own spaces.
void TPickNoForm::RunQuery()
{
    // One list serves both SELECT and GROUP BY, so the two cannot drift apart. The SELECT writes
    // ID and NAME itself, adds UNITSHOW and then takes this list from A.UNITNAME on; that name
    // must stay in the list, after the first two fields.
    const QString fields = QStringLiteral("A.ID,A.NAME,A.UNITNAME,A.UnitTax,B.LSDJ1,B.XSDJ1,B.JHDJ1,A.CargoType");
    QString where = QStringLiteral("WHERE A.USESTATE<>2 ");
    QTreeWidgetItem *node = m_tree->currentItem();
    // Node number -1 stands for no category filter. Any other node brings in its whole subtree, so
    // goods filed under a subcategory are found from the parent as well.
    if (node && NodeNumber(node) != -1)
        where += QStringLiteral(" And A.CATNO IN (") + SubTreeNumbers(node).join(u',') + u')';
    QStringList words;
    GetSTRList(words, m_search->text());
    // An empty word would become a pattern that every text begins with and so cancel the filter.
    words.removeAll(QString());
    if (!words.isEmpty()) {
        // Words are alternatives, not conditions that must all hold: AB and 12 find goods whose
        // ID, NAME or SUBHEAD begins with AB or with 12. Further words widen the result.
        auto terms = [&](const QString &field) {
            QStringList t;
            for (const QString &w : words)
                t.append(field + QStringLiteral(" LIKE ") + QuoteLikePattern(w, LikeMatch::BeginsWith));
            return t.join(QStringLiteral(" OR "));
        };
        where += QStringLiteral(" AND ((") + terms(QStringLiteral("A.ID")) + QStringLiteral(") OR (")
            + terms(QStringLiteral("A.NAME")) + QStringLiteral(") OR (") + terms(QStringLiteral("A.SUBHEAD"))
            + QStringLiteral("))");
    }
    QString stock;
    QString grouping;
    // CURRENTS can hold several rows for one goods ID, for instance one per store, and the join
    // would then list the goods repeatedly. The GROUP BY folds them into one row and is needed
    // just with this join.
    if (m_onlyInStock->isChecked()) {
        QString join = QStringLiteral("A.ID=D.ID AND D.CORPNO=") + QString::number(m_corpNo);
        if (m_thisStore->isChecked() && m_storeNo != -1)
            join += QStringLiteral(" AND D.STORENO=") + QString::number(m_storeNo);
        stock = QStringLiteral(" Inner JOIN CURRENTS D ON (") + join + QStringLiteral(" AND D.QUANTITY>0) ");
        grouping = QStringLiteral(" GROUP BY ") + fields;
    }
    // Company 0 supplies the prices unless a company is given and PUB_PriceType is not 0: company
    // 5 uses its own prices with type 1, but those of company 0 with type 0.
    const int priceCorp = m_corpNo != 0 && Session().PUB_PriceType != 0 ? m_corpNo : 0;
    // A left join, so goods without a price row stay in the list with empty prices.
    const QString prices = QStringLiteral(" LEFT JOIN CARGOPRC B ON (B.CORPNO=") + QString::number(priceCorp)
        + QStringLiteral(" AND A.ID=B.ID) ");
    // The unit cell shows the pieces of a unit too ("件 1ｘ2").
    m_sql = QStringLiteral("SELECT A.ID,A.NAME,A.UNITNAME||' 1ｘ'||COALESCE(A.UnitTax,1) AS UNITSHOW,")
        + fields.mid(fields.indexOf(QStringLiteral("A.UNITNAME"))) + QStringLiteral(" FROM CARGO A ") + stock + prices
        + where + grouping + QStringLiteral(" ORDER BY A.ID");
    OPEN_DATASET(m_rows, m_sql, 1);
    applyColumns();
}

// Runs after each query, as the columns, the current row and the counts all depend on the freshly
// opened rows.
void TPickNoForm::applyColumns()
{
    const QString priceFormat = Session().PUB_PriceDisplayFormat;
    QStringList shown{QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("UNITSHOW"),
                      QStringLiteral("CARGOTYPE")};
    // Wide enough to tell style, colour and size apart.
    SetGridColumn(m_grid, m_rows, QStringLiteral("ID"), QStringLiteral("编号"), 120);
    SetGridColumn(m_grid, m_rows, QStringLiteral("NAME"), QStringLiteral("品名"), 160);
    SetGridColumn(m_grid, m_rows, QStringLiteral("UNITSHOW"), QStringLiteral("单位"), 60);
    SetGridColumn(m_grid, m_rows, QStringLiteral("CARGOTYPE"), QStringLiteral("规格型号"), 60);
    const struct {
        const char *field;
        const char *title;
        bool allowed;
    } prices[] = {
        {"LSDJ1", "零售价", true},
        {"XSDJ1", "批发价", true},
        {"JHDJ1", "进货价", HasModuleRight(-1, 1)},
    };
    for (const auto &p : prices) {
        const QString field = QLatin1String(p.field);
        // A price column needs both the caller's request and the right to see it; the purchase
        // price is the one that depends on HasModuleRight.
        if (!p.allowed || !m_prices.contains(field, Qt::CaseInsensitive))
            continue;
        shown.append(field);
        SetGridColumn(m_grid, m_rows, field, QString::fromUtf8(p.title), 60);
        if (Field *f = m_rows.FindField(field); f && !priceFormat.isEmpty())
            f->SetDisplayFormat(priceFormat);
    }
    // UNITNAME is fetched but not shown; the selection entries still read it from the dataset.
    ShowOnlyColumns(m_grid, m_rows, shown);
    if (m_grid->model()->rowCount() > 0 && !m_grid->currentIndex().isValid())
        m_grid->setCurrentIndex(m_grid->model()->index(0, 0));
    // This method runs once per query, so the old connection is dropped first; otherwise each
    // search would add one more reload per row change.
    if (QItemSelectionModel *s = m_grid->selectionModel()) {
        disconnect(s, nullptr, this, nullptr);
        connect(s, &QItemSelectionModel::currentRowChanged, this, [this] {
            loadStock();
            updateStatus();
        });
    }
    // The current row may have been set above before the connection existed, so the panel and the
    // status line are refreshed directly.
    loadStock();
    updateStatus();
}

void TPickNoForm::loadStock()
{
    if (!m_showStock->isChecked())
        return;
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid()) {
        m_stock.Close();
        return;
    }
    // FieldByName reads at the dataset's cursor, not at the grid's current row, so the cursor has
    // to be moved there before the ID is read.
    SyncCursorToGrid(m_grid, m_rows);
    OpenGoodsStock(m_stock, m_stockGrid, m_corpNo, m_rows.FieldByName(u"ID").AsString());
}

void TPickNoForm::updateStatus()
{
    const QModelIndex current = m_grid->currentIndex();
    QString last = QStringLiteral("按Ctrl+回车确认所选择的商品");
    if (m_storeNo != -1)
        last = QStringLiteral("当前库房:")
            + GETVALUE(QStringLiteral("ALLSTORE"), QStringLiteral("DESCRIPTION"), QStringLiteral("CORPNO;STORENO"),
                       {Variant(m_corpNo), Variant(m_storeNo)})
                  .toString();
    // The position counts from 1, with 0 for no current row: three chosen goods, 40 rows and grid
    // row 4 show 3, 40 and 5. The last part is appended after the arg calls, so a percent sign in
    // a store name is not taken for a placeholder.
    m_status->setText(QStringLiteral("已选记录%1  记录行数%2  记录位置%3  ")
                          .arg(m_selection.size())
                          .arg(m_rows.RecordCount())
                          .arg(current.isValid() ? current.row() + 1 : 0)
                      + last);
}

void TPickNoForm::repaintSelection()
{
    m_ok->setEnabled(!m_selection.empty());
    // A change of m_selection sends no model signal, so the row colours need an explicit repaint.
    m_grid->viewport()->update();
    updateStatus();
}

void TPickNoForm::ToggleCurrent()
{
    if (!m_grid->currentIndex().isValid())
        return;
    // The fields below are read at the dataset cursor, which need not be on the grid's row yet.
    SyncCursorToGrid(m_grid, m_rows);
    const QString id = m_rows.FieldByName(u"ID").AsString();
    auto found = std::find_if(m_selection.begin(), m_selection.end(), [&](const Entry &e) { return e.id == id; });
    if (!m_multi && found == m_selection.end())
        m_selection.clear();
    if (found != m_selection.end())
        m_selection.erase(found);
    else
        m_selection.push_back({id, m_rows.FieldByName(u"UNITNAME").AsString(), m_rows.FieldByName(u"NAME").AsString()});
    repaintSelection();
}

// Gives the order in which goods were added; goods taken out and chosen again move to the end. An
// empty selection gives an empty string.
QString TPickNoForm::ChosenIds() const
{
    QStringList ids;
    for (const Entry &e : m_selection)
        ids.append(e.id);
    return ids.join(u';');
}

void TPickNoForm::confirm()
{
    // With nothing chosen, the current row is taken, so one key press is enough for a single item.
    // If there is no current row either, the window stays open.
    if (m_selection.empty())
        ToggleCurrent();
    if (!m_selection.empty())
        accept();
}

bool TPickNoForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & Qt::ControlModifier)) {
            confirm();
            return true;
        }
        if (enter) {
            RunQuery();
            return true;
        }
        // Up and Down move the grid's row while the focus stays in the search box. Without a
        // current row the count starts at -1, so Down gives row 0 and Up gives -2, which is
        // rejected. The keys are swallowed at both ends of the list too.
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            const QModelIndex current = m_grid->currentIndex();
            const int row = (current.isValid() ? current.row() : -1) + (key->key() == Qt::Key_Up ? -1 : 1);
            if (row >= 0 && row < m_grid->model()->rowCount())
                m_grid->setCurrentIndex(m_grid->model()->index(row, 0));
            return true;
        }
    }
    // The window sees the grid's keys first: Space and Enter are its own.
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Shift with another key counts as a toggle as well, so Shift+Down toggles the row instead
        // of moving. Shift pressed alone is left out, or each combination would toggle twice.
        if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
            || (key->modifiers() & Qt::ShiftModifier && key->key() != Qt::Key_Shift)) {
            keyPressEvent(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TPickNoForm::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ControlModifier)) {
        confirm();
        return;
    }
    // Enter must not reach QDialog, which would click the default button with it. Escape does pass
    // on to QDialog and cancels.
    if (enter) {
        RunQuery();
        return;
    }
    if (event->key() == Qt::Key_Space || (event->modifiers() & Qt::ShiftModifier && event->key() != Qt::Key_Shift)) {
        ToggleCurrent();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool GetCargoID(int FCORPNO, int FSTORENO, bool MULSELECT, QString &FSPBH, const QString &FDISPFIELD,
                const QString &FWHERE)
{
    Q_UNUSED(FWHERE);
    TPickNoForm form(FCORPNO, FSTORENO, MULSELECT, FSPBH, FDISPFIELD);
    // FSPBH serves as the search text first and is overwritten just on acceptance, so cancelling
    // leaves the caller's value alone.
    if (form.exec() != QDialog::Accepted)
        return false;
    FSPBH = form.ChosenIds();
    return true;
}

} // namespace quendix
