/*
 * Lets the user enter the opening quantity and cost of one goods item, store by store, in a modal
 * grid. EditOpeningStock builds the window, and Load fills m_rows before it is shown. Posting a
 * row drives the rest: BeforePost previews the stock on hand, AfterPost calls write(), and write()
 * sends the figures to the server and reads the stored ones back into the row. Those inner posts
 * run under m_quiet, which switches both handlers off. An observer on m_rows keeps the buttons and
 * the totals line in step.
 */
#include "client/masterdata/TFRM_QCKC.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/shell/DocumentRoutines.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TFRM_SELECTCZRIGHT.h"
#include "foundation/DataSetModel.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

namespace quendix {

namespace {

const QColor LightYellow(0xFF, 0xFF, 0xE1);

bool editing(const ClientDataSet &ds)
{
    return ds.state() == ClientDataSet::State::Edit || ds.state() == ClientDataSet::State::Insert;
}

// Store and location shown by name; only the opening figures are typed,
// the other columns are read-only and light yellow.
class OpeningStockDelegate final : public QStyledItemDelegate
{
public:
    // Holds references to the window's own name maps. Load refills them in place, so a second Load
    // needs no new delegate.
    OpeningStockDelegate(DataSetModel &Model, ClientDataSet &Rows, const std::map<int, QString> &Stores,
                         const std::map<int, QString> &Locations, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_model(Model)
        , m_rows(Rows)
        , m_stores(Stores)
        , m_locations(Locations)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString name = fieldName(index);
        // Without an editor a cell cannot be typed in. For HW this also leaves the double-click
        // free for the location picker.
        if (name != QStringLiteral("QCSL") && name != QStringLiteral("QCJE"))
            return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString name = fieldName(index);
        if (name == QStringLiteral("STORENO") || name == QStringLiteral("HW")) {
            // The edit role gives the raw number, which the maps are keyed by. A number with no
            // entry in the map keeps its plain text.
            const int key = index.data(Qt::EditRole).toInt();
            const auto &names = name == QStringLiteral("STORENO") ? m_stores : m_locations;
            const auto it = names.find(key);
            if (it != names.end())
                option->text = it->second;
        }
        // HW stays uncoloured along with the two typed columns, since it can be changed through
        // the picker.
        if (name != QStringLiteral("QCSL") && name != QStringLiteral("QCJE") && name != QStringLiteral("HW"))
            option->backgroundBrush = QBrush(LightYellow);
    }

private:
    QString fieldName(const QModelIndex &index) const
    {
        // Columns and fields do not run in step because CORPNO and ID are hidden, so the model has
        // to translate. The name is upper-cased to match the constants it is compared with, and a
        // column without a field gives an empty name that matches none of them.
        const int f = m_model.fieldOfColumn(index.column());
        return f < 0 ? QString() : m_rows.Fields(f).FieldName().toUpper();
    }

    DataSetModel &m_model;
    ClientDataSet &m_rows;
    const std::map<int, QString> &m_stores;
    const std::map<int, QString> &m_locations;
};

// Picks out the stock of one item at one location of one store. The numbers are ints and go in as
// they are; the goods id is text and has to be quoted.
QString placeCondition(int CorpNo, int StoreNo, int Hw, const QString &Id)
{
    return QStringLiteral(" WHERE CORPNO=%1 AND STORENO=%2 AND HW=%3 AND ID=").arg(CorpNo).arg(StoreNo).arg(Hw)
        + QuoteSqlString(Id);
}

// The business figures are what everything but the opening moved, so they
// are worked out from the stock on hand rather than trusted from a column.
const char *const StockColumns = "QCSL,QCJE,CAST(COALESCE(QUANTITY,0)-COALESCE(QCSL,0) AS numeric(18,4)) AS YWSL,"
                                 "CAST(COALESCE(AMOUNT,0)-COALESCE(QCJE,0) AS numeric(18,4)) AS YWJE,QUANTITY,AMOUNT";

} // namespace

TFRM_QCKC::TFRM_QCKC(int CorpNo, const QString &GoodsId, QWidget *parent)
    : QDialog(parent)
    , m_corpNo(CorpNo)
    , m_goodsId(GoodsId)
    , m_grid(new QTableView(this))
    , m_footer(new QLabel(this))
    , m_edit(new QPushButton(QStringLiteral("编辑"), this))
    , m_save(new QPushButton(QStringLiteral("保存"), this))
    , m_cancel(new QPushButton(QStringLiteral("取消"), this))
    , m_close(new QPushButton(QStringLiteral("退  出"), this))
{
    setObjectName(QStringLiteral("FRM_QCKC"));
    setWindowTitle(QStringLiteral("期初库存录入"));
    m_grid->setObjectName(QStringLiteral("QOV_DBGRID1"));
    m_footer->setObjectName(QStringLiteral("FooterLabel"));
    m_edit->setObjectName(QStringLiteral("btEdit"));
    m_save->setObjectName(QStringLiteral("btSave"));
    m_cancel->setObjectName(QStringLiteral("btCancel"));
    m_close->setObjectName(QStringLiteral("btExit"));
    // Tag 1 goes to the buttons that updateState enables while browsing, Tag 2 to those it enables
    // while editing.
    for (QPushButton *b : {m_edit, m_close})
        b->setProperty("Tag", 1);
    for (QPushButton *b : {m_save, m_cancel})
        b->setProperty("Tag", 2);
    for (QPushButton *b : {m_edit, m_save, m_cancel, m_close}) {
        // Enter must not press a button while figures are being typed, and a click leaves the
        // focus in the grid.
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_edit, &QPushButton::clicked, this, [this] { EditRow(); });
    connect(m_save, &QPushButton::clicked, this, [this] { SaveRow(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { CancelRow(); });
    connect(m_close, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    // The model does not exist until the first Load, hence the test for it.
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (m_model && m_model->fieldOfColumn(index.column()) == m_rows.FieldIndex(u"HW"))
            ChooseLocation();
    });
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    // The row order comes from the STORENO_HW index set in Load, and the selection handler there
    // relies on grid rows following record numbers.
    m_grid->setSortingEnabled(false);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {m_edit, m_save, m_cancel, m_close})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_footer);
    layout->addLayout(buttons);
    resize(760, 360);

    // The business figures stay fixed while the opening changes. With 12 on hand and an opening of
    // 5, YWSL is 7; typing 8 as the opening previews 8 + 7 = 15.
    m_rows.BeforePost = [this](ClientDataSet &ds) {
        if (m_quiet)
            return;
        // A preview until the server's own figures come back.
        ds.FieldByName(u"QUANTITY")
            .SetAsDecimal(ds.FieldByName(u"QCSL").AsDecimal() + ds.FieldByName(u"YWSL").AsDecimal());
        ds.FieldByName(u"AMOUNT").SetAsDecimal(ds.FieldByName(u"QCJE").AsDecimal()
                                               + ds.FieldByName(u"YWJE").AsDecimal());
    };
    // write() posts the row again itself; without the m_quiet test that post would call write()
    // once more, and so on without end.
    m_rows.AfterPost = [this](ClientDataSet &) {
        if (!m_quiet)
            write();
    };
    // A mere move to another row changes no figure, so it skips the totals; the buttons depend
    // only on the dataset's state and contents.
    m_observer = m_rows.AddObserver([this](ClientDataSet::Notice n, int) {
        if (n == ClientDataSet::Notice::StateChanged || n == ClientDataSet::Notice::Reset)
            updateState();
        if (n != ClientDataSet::Notice::CurrentChanged)
            updateFooter();
    });
}

// The handlers and the observer capture this, so they are taken off first. The model is a child of
// the dialog and would be deleted only after the member m_rows it refers to, so it is detached
// from the grid and deleted here. If Load never ran, m_model is null and the delete does nothing.
TFRM_QCKC::~TFRM_QCKC()
{
    m_rows.RemoveObserver(m_observer);
    m_rows.AfterPost = nullptr;
    m_rows.BeforePost = nullptr;
    m_grid->setModel(nullptr);
    delete m_model;
}

bool TFRM_QCKC::Load()
{
    // Only the default location, HW -1, is loaded; other locations are read one at a time through
    // loadPlace when the user picks them.
    OPEN_DATASET(m_rows,
                 QStringLiteral("SELECT CORPNO,ID,STORENO,HW,") + QString::fromLatin1(StockColumns)
                     + QStringLiteral(" FROM CURRENTS WHERE CORPNO=%1 AND ID=").arg(m_corpNo)
                     + QuoteSqlString(m_goodsId) + QStringLiteral(" AND HW=-1"));
    OPEN_DATASET(m_places,
                 QStringLiteral("SELECT STORENO,DESCRIPTION,TREENO,UP_NO FROM ALLSTORE WHERE CORPNO=%1"
                                " ORDER BY STORENO")
                     .arg(m_corpNo));
    m_storeNames.clear();
    // The default location has no entry taken from ALLSTORE, so its name is put in by hand under
    // -1.
    m_locationNames = {{-1, QStringLiteral("默认货位")}};
    std::vector<int> stores;
    for (m_places.First(); !m_places.Eof(); m_places.Next()) {
        const int no = m_places.FieldByName(u"STORENO").AsInteger();
        const QString name = m_places.FieldByName(u"DESCRIPTION").AsString();
        const int tree = m_places.FieldByName(u"TREENO").AsInteger();
        // TREENO 1 marks a store and 2 a location inside one, whose UP_NO is the store's number.
        // Both share the STORENO numbering, so they go into separate maps, and other levels are
        // passed over.
        if (tree == 1) {
            m_storeNames[no] = name;
            stores.push_back(no);
        } else if (tree == 2) {
            m_locationNames[no] = name;
        }
    }
    buildColumns();
    if (stores.empty()) {
        ShowWarning(QStringLiteral("对不起，您没有设定库房资料。请在基[础数据菜][单库房、货位设置]中定义库房"));
        return false;
    }
    // The stores without a row show zeros; those rows are no change.
    m_quiet = true;
    for (const int store : stores) {
        // A store that already has a row keeps its figures. With stores 1, 2 and 3 and a stock row
        // for 2 only, rows are appended for 1 and 3.
        if (m_rows.Locate(QStringLiteral("STORENO;HW"), {Variant(store), Variant(-1)}))
            continue;
        m_rows.Append();
        m_rows.FieldByName(u"CORPNO").SetAsInteger(m_corpNo);
        m_rows.FieldByName(u"STORENO").SetAsInteger(store);
        m_rows.FieldByName(u"ID").SetAsString(m_goodsId);
        m_rows.FieldByName(u"HW").SetAsInteger(-1);
        for (const char16_t *f : {u"QCSL", u"QCJE", u"YWSL", u"YWJE", u"QUANTITY", u"AMOUNT"})
            m_rows.FieldByName(f).SetAsDecimal(Decimal());
        m_rows.Post();
    }
    m_quiet = false;
    // Accepts the appended zero rows as unchanged, so that opening the window leaves nothing
    // pending.
    m_rows.MergeChangeLog();
    // Puts the appended rows in their places by store number instead of leaving them at the end.
    m_rows.AddIndex({QStringLiteral("STORENO_HW"), QStringLiteral("STORENO;HW"), QString(), false, false});
    m_rows.SetIndexName(QStringLiteral("STORENO_HW"));
    m_rows.First();
    // Model, delegate and connections are made once and kept by later loads. The selection
    // connection has to follow setModel, because the view gets a new selection model there.
    if (!m_model) {
        m_model = new DataSetModel(m_rows, this);
        m_grid->setModel(m_model);
        SetGridDataSet(m_grid, &m_rows);
        m_grid->setItemDelegate(new OpeningStockDelegate(*m_model, m_rows, m_storeNames, m_locationNames, m_grid));
        connect(m_model, &DataSetModel::editFailed, this, [](const QString &Message) { ShowError(Message); });
        connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &current) {
                    // Grid rows count from 0 and record numbers from 1, so row 0 is record 1. The
                    // dataset does not follow the selection while a row is being edited, and it is
                    // left alone when it already stands on that record.
                    if (current.isValid() && !editing(m_rows) && m_rows.RecNo() != current.row() + 1)
                        m_rows.SetRecNo(current.row() + 1);
                });
    }
    const std::pair<const char16_t *, int> widths[] = {{u"STORENO", 100}, {u"HW", 80},     {u"QCSL", 60},
                                                       {u"QCJE", 100},    {u"YWSL", 60},   {u"YWJE", 100},
                                                       {u"QUANTITY", 60}, {u"AMOUNT", 100}};
    // Widths are matched by field, not by position, because the hidden fields shift the columns.
    for (int c = 0; c < m_model->columnCount(); ++c)
        for (const auto &[name, width] : widths)
            if (m_model->fieldOfColumn(c) == m_rows.FieldIndex(name))
                m_grid->setColumnWidth(c, width);
    updateState();
    updateFooter();
    return true;
}

// Needs m_rows open, since it works on the fields of the result. The formats set here are read
// again by updateFooter for the totals.
void TFRM_QCKC::buildColumns()
{
    const std::pair<const char16_t *, const char *> titles[] = {
        {u"STORENO", "库房"},  {u"HW", "货位"},           {u"QCSL", "期初数量"},     {u"QCJE", "期初成本金额"},
        {u"YWSL", "业务数量"}, {u"YWJE", "业务成本金额"}, {u"QUANTITY", "结存数量"}, {u"AMOUNT", "结存成本金额"}};
    const SessionValues s = Session();
    const QString quantity =
        s.PUB_QuantityDisplayFormat.isEmpty() ? QStringLiteral("#.####") : s.PUB_QuantityDisplayFormat;
    const QString amount = s.PUB_AmountDisplayFormat.isEmpty() ? QStringLiteral("￥#.####") : s.PUB_AmountDisplayFormat;
    m_rows.FieldByName(u"CORPNO").SetVisible(false);
    m_rows.FieldByName(u"ID").SetVisible(false);
    for (const auto &[name, title] : titles) {
        Field &f = m_rows.FieldByName(name);
        f.SetDisplayLabel(QString::fromUtf8(title));
        const QString upper = f.FieldName().toUpper();
        // Quantities take the quantity format and the remaining figures the amount format. STORENO
        // and HW are keys shown by name, so they get neither.
        if (upper == QStringLiteral("QCSL") || upper == QStringLiteral("YWSL") || upper == QStringLiteral("QUANTITY"))
            f.SetDisplayFormat(quantity);
        else if (upper != QStringLiteral("STORENO") && upper != QStringLiteral("HW"))
            f.SetDisplayFormat(amount);
    }
}

// Fills the current row's six figures with those of its store at location Hw, or with zeros when
// no stock row exists there. The caller must already have the row in edit and sets HW itself. The
// query uses a dataset of its own, so the cursor of m_rows does not move.
void TFRM_QCKC::loadPlace(int Hw)
{
    ClientDataSet place;
    OPEN_DATASET(place,
                 QStringLiteral("SELECT ") + QString::fromLatin1(StockColumns) + QStringLiteral(" FROM CURRENTS")
                     + placeCondition(m_corpNo, m_rows.FieldByName(u"STORENO").AsInteger(), Hw, m_goodsId));
    place.First();
    for (const char16_t *f : {u"QCSL", u"QCJE", u"YWSL", u"YWJE", u"QUANTITY", u"AMOUNT"})
        m_rows.FieldByName(f).SetAsDecimal(place.IsEmpty() ? Decimal() : place.FieldByName(f).AsDecimal());
}

// Runs from AfterPost, so the typed figures are already in the row when they are sent.
void TFRM_QCKC::write()
{
    ClientDataSet &ds = m_rows;
    const int store = ds.FieldByName(u"STORENO").AsInteger();
    const int hw = ds.FieldByName(u"HW").AsInteger();
    try {
        EXECSQL(QStringLiteral("SELECT USER_OPENING_STOCK(%1,%2,%3,").arg(m_corpNo).arg(store).arg(hw)
                + QuoteSqlString(m_goodsId) + u',' + VarToSqlVar(Variant(ds.FieldByName(u"QCSL").AsDecimal())) + u','
                + VarToSqlVar(Variant(ds.FieldByName(u"QCJE").AsDecimal())) + u')');
        // The row shows what the server stored, documents posted meanwhile
        // included.
        m_quiet = true;
        // This second edit only copies the server's figures into the row. m_quiet is set before it
        // so that its Post neither overwrites them with the preview nor writes again.
        ds.Edit();
        loadPlace(hw);
        ds.Post();
        m_quiet = false;
    } catch (const Exception &e) {
        // A failure while reading back can leave the row in edit; it is cancelled before m_quiet
        // is cleared, so the handlers stay off until the row is settled.
        if (editing(ds))
            ds.Cancel();
        m_quiet = false;
        ShowApplicationException(e);
    }
    // Rows reach the server through USER_OPENING_STOCK and not through the change log, so the log
    // is emptied after each write.
    ds.MergeChangeLog();
}

// Does nothing when a row is already in edit or there is none to edit, so both the button and the
// Ctrl+E path may call it.
void TFRM_QCKC::EditRow()
{
    if (!m_rows.Active() || m_rows.IsEmpty() || editing(m_rows))
        return;
    m_rows.Edit();
}

void TFRM_QCKC::SaveRow()
{
    if (!m_rows.Active() || !editing(m_rows))
        return;
    try {
        // Posting also triggers write(), which reports its own exceptions; what is caught here
        // comes from the post itself.
        m_rows.Post();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

void TFRM_QCKC::CancelRow()
{
    if (m_rows.Active() && editing(m_rows))
        m_rows.Cancel();
}

void TFRM_QCKC::ChooseLocation()
{
    try {
        // Figures still being typed belong to the location shown now, so they are posted and
        // written before HW changes.
        if (editing(m_rows))
            m_rows.Post();
        if (m_rows.IsEmpty()) {
            ShowWarning(QStringLiteral("没有商品存在，不能设置货位"));
            return;
        }
        const int store = m_rows.FieldByName(u"STORENO").AsInteger();
        QStringList choices;
        // Offers only the locations whose UP_NO is the row's store, each as number=name. The
        // default location is added after them, so the list is never empty.
        for (m_places.First(); !m_places.Eof(); m_places.Next())
            if (m_places.FieldByName(u"TREENO").AsInteger() == 2 && m_places.FieldByName(u"UP_NO").AsInteger() == store)
                choices.append(m_places.FieldByName(u"STORENO").AsString() + u'='
                               + m_places.FieldByName(u"DESCRIPTION").AsString());
        choices.append(QStringLiteral("-1=默认货位"));
        if (!GET_SELECT_LIST(QStringLiteral("选择货位"), choices, {}, false) || choices.isEmpty())
            return;
        // The pick is read from the first entry left in choices, and the part before the '=' is
        // the number: "-1=默认货位" gives -1.
        const int hw = StrToIntZero(choices.first().section(u'=', 0, 0));
        m_rows.Edit();
        m_rows.FieldByName(u"HW").SetAsInteger(hw);
        // The figures must be those of the new location before the post, because this Post is not
        // quiet: write() sends the opening figures just loaded together with the new HW.
        loadPlace(hw);
        m_rows.Post();
    } catch (const Exception &e) {
        // Cancelling puts the former location and its figures back.
        if (editing(m_rows))
            m_rows.Cancel();
        ShowApplicationException(e);
    }
}

// Works only with Ctrl alone held. The four letters are swallowed even when they do not apply at
// the moment, so Ctrl+X does nothing during an edit instead of closing the window.
void TFRM_QCKC::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() == Qt::ControlModifier) {
        const bool browsing = !editing(m_rows);
        switch (event->key()) {
        case Qt::Key_E:
            if (browsing)
                EditRow();
            return;
        case Qt::Key_S:
            if (!browsing)
                SaveRow();
            return;
        case Qt::Key_T:
            if (!browsing)
                CancelRow();
            return;
        case Qt::Key_X:
            if (browsing)
                done(QDialog::Accepted);
            return;
        default: break;
        }
    }
    QDialog::keyPressEvent(event);
}

// Closing is barred during an edit, so the row has to be saved or cancelled first.
void TFRM_QCKC::updateState()
{
    const bool edit = m_rows.Active() && editing(m_rows);
    m_edit->setEnabled(!edit && m_rows.Active() && !m_rows.IsEmpty());
    m_close->setEnabled(!edit);
    m_save->setEnabled(edit);
    m_cancel->setEnabled(edit);
}

// The totals cover the rows in the grid, each at the location it is showing, and not the item's
// stock at every location. A field without a format is shown as a plain decimal.
void TFRM_QCKC::updateFooter()
{
    if (!m_rows.Active()) {
        m_footer->clear();
        return;
    }
    QStringList parts{QStringLiteral("合计")};
    const std::pair<const char16_t *, const char *> sums[] = {{u"QCSL", "期初数量"},     {u"QCJE", "期初成本金额"},
                                                              {u"YWSL", "业务数量"},     {u"YWJE", "业务成本金额"},
                                                              {u"QUANTITY", "结存数量"}, {u"AMOUNT", "结存成本金额"}};
    // Each sum in its column's format: the company's quantity or amount format.
    for (const auto &[name, title] : sums) {
        const QString &format = m_rows.FieldByName(name).Def().displayFormat;
        const Decimal sum = m_rows.Sum(name);
        parts.append(QString::fromUtf8(title) + u' '
                     + (format.isEmpty() ? sum.toString() : FormatDecimal(sum, format)));
    }
    m_footer->setText(parts.join(QStringLiteral("  ")));
}

// Load has already warned the user when it returns false, so the window is simply not shown.
void EditOpeningStock(int CorpNo, const QString &GoodsId)
{
    TFRM_QCKC window(CorpNo, GoodsId);
    if (!window.Load())
        return;
    window.exec();
}

} // namespace quendix
