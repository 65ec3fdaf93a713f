/*
 * Runs the goods picker: SHOW_SELECT_ID builds the dialog, whose constructor loads the goods and
 * fills the grid, and hands back the chosen IDs as one text. The grid's current row drives the
 * rest, as each change of row reloads the stock panel and rewrites the status line. The goods
 * dataset has a cursor of its own, which must be moved to a grid row before that row's fields are
 * read. The choice to show stock is kept between openings in the settings.
 */
#include "client/widgets/TSELECT_ID_FRM.h"

#include "client/core/DataSetRequests.h"
#include "client/core/SessionValues.h"
#include "client/widgets/PickerSupport.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/SettingsFile.h"
#include "foundation/SqlLiterals.h"

#include <QCheckBox>
#include <QColor>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace quendix {

namespace {

// The constructor reads this key and the destructor writes it; with another text here the users'
// stored choice would no longer be found.
const QString StockSetting = QStringLiteral("商品选择窗体_显示库存明细");

} // namespace

TSELECT_ID_FRM::TSELECT_ID_FRM(const QString &Where, bool Multi, QWidget *parent)
    : QDialog(parent)
    , m_multi(Multi)
{
    setObjectName(QStringLiteral("TSELECT_ID_FRM"));
    setWindowTitle(QStringLiteral("选择商品"));
    setProperty("Tag", 153);
    resize(762, 399);

    const QString corp = QString::number(Session().PUB_CORPNO);
    // The state test is joined to the caller's condition: "WHERE A.ID>5" becomes " WHERE A.ID>5
    // AND A.USESTATE<>2". An OR in Where needs its own parentheses, because AND binds tighter.
    const QString condition = Where.trimmed().isEmpty() ? QStringLiteral(" WHERE A.USESTATE<>2")
                                                        : u' ' + Where + QStringLiteral(" AND A.USESTATE<>2");
    // arg() is called on the price part alone, before the pieces are joined, so a % in the
    // caller's condition (a LIKE pattern) stays as it is.
    OPEN_DATASET(m_goods,
                 QStringLiteral("SELECT (Select B.Description From CARGRCAT B Where A.CatNo=B.CatNo) As CatName,"
                                "A.ID,NAME,A.BB,A.ATTR13,A.ATTR21,A.CARGOTYPE,")
                     + QStringLiteral("GET_YDJ(%1,3,A.ID) As LSDJ1,GET_YDJ(%1,2,A.ID) As XsDJ1,"
                                      "GET_YDJ(%1,1,A.ID) As JhDJ1")
                           .arg(corp)
                     + QStringLiteral(" FROM CARGO A") + condition + QStringLiteral(" ORDER BY A.ID"),
                 -1);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("dbgCargo"));
    SetUpPickerGrid(m_grid, m_goods);
    m_grid->setSelectionMode(m_multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // The filter sees the grid's key presses before the grid does; eventFilter uses this to accept
    // the dialog on Enter.
    m_grid->installEventFilter(this);
    SetGridColumn(m_grid, m_goods, QStringLiteral("ID"), QStringLiteral("商品编号"), 120);
    SetGridColumn(m_grid, m_goods, QStringLiteral("NAME"), QStringLiteral("商品名称"), 250);
    SetGridColumn(m_grid, m_goods, QStringLiteral("CATNAME"), QStringLiteral("商品分类"), 60);
    SetGridColumn(m_grid, m_goods, QStringLiteral("LSDJ1"), QStringLiteral("零售单价"), 60);
    SetGridColumn(m_grid, m_goods, QStringLiteral("XSDJ1"), QStringLiteral("批发单价"), 60);
    SetGridColumn(m_grid, m_goods, QStringLiteral("CARGOTYPE"), QStringLiteral("规格"), 40);
    QStringList shown{QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("CATNAME"), QStringLiteral("LSDJ1"),
                      QStringLiteral("CARGOTYPE")};
    // XSDJ1 has its title and width set above in either case; ClientMode 1 only keeps it out of
    // the shown columns.
    if (Session().ClientMode != 1)
        shown.append(QStringLiteral("XSDJ1"));
    ShowOnlyColumns(m_grid, m_goods, shown);
    // The prices stand out in light yellow.
    TintColumns(m_grid, m_goods, {QStringLiteral("LSDJ1"), QStringLiteral("XSDJ1")}, QColor(0xFF, 0xFF, 0xE1));
    const QString priceFormat = Session().PUB_PriceDisplayFormat;
    for (const char *f : {"LSDJ1", "XSDJ1"})
        if (Field *field = m_goods.FindField(QString::fromLatin1(f)); field && !priceFormat.isEmpty())
            field->SetDisplayFormat(priceFormat);

    m_stockGrid = CreateStockGrid(this, m_stock);
    m_showStock = new QCheckBox(QStringLiteral("显示库存数"), this);
    m_showStock->setObjectName(QStringLiteral("CheckBox1"));
    // Only the text "1" checks the box. This runs before toggled is connected, so it loads no
    // stock yet.
    m_showStock->setChecked(GetRegValue(StockSetting, 1) == QStringLiteral("1"));
    // Without a focus policy a click on the box leaves the keyboard in the grid.
    m_showStock->setFocusPolicy(Qt::NoFocus);
    m_stockGrid->parentWidget()->setVisible(m_showStock->isChecked());
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press one
    // of them.
    for (QPushButton *b : {ok, cancel})
        b->setAutoDefault(false);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("StatusBar1"));

    auto *grids = new QHBoxLayout;
    grids->addWidget(m_grid, 1);
    grids->addWidget(m_stockGrid->parentWidget());
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_showStock);
    bottom->addWidget(m_status, 1);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grids, 1);
    layout->addLayout(bottom);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_grid, &QTableView::doubleClicked, this, &QDialog::accept);
    // Rows passed while the panel was hidden loaded no stock, so switching it on fetches the
    // current row's. When it is switched off, loadStock returns at once.
    connect(m_showStock, &QCheckBox::toggled, this, [this](bool on) {
        m_stockGrid->parentWidget()->setVisible(on);
        loadStock();
    });
    // A view gets a new selection model with each setModel, so this connection has to come after
    // the grid has its model. It also has to precede the first setCurrentIndex below, whose signal
    // loads the first row's stock.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        loadStock();
        updateStatus();
    });
    if (m_goods.RecordCount() > 0)
        m_grid->setCurrentIndex(m_grid->model()->index(0, 0));
    // With no goods no row becomes current and no signal comes; this call then writes 0 for both
    // numbers.
    updateStatus();
}

TSELECT_ID_FRM::~TSELECT_ID_FRM()
{
    // The grids' models watch the datasets: they go first.
    delete m_grid;
    delete m_stockGrid;
    // The check box is still alive here, since the dialog's children are deleted only after this
    // body. An exception leaving a destructor would end the program, hence the catch.
    try {
        WriteRegValue(StockSetting, 1, m_showStock->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const Exception &) {
        // An unwritable settings file only loses the option.
    }
}

void TSELECT_ID_FRM::loadStock()
{
    if (!m_showStock->isChecked() || !m_grid->currentIndex().isValid())
        return;
    // FieldByName reads the record under the dataset's cursor, which does not follow the grid by
    // itself.
    SyncCursorToGrid(m_grid, m_goods);
    OpenGoodsStock(m_stock, m_stockGrid, Session().PUB_CORPNO, m_goods.FieldByName(u"ID").AsString());
}

void TSELECT_ID_FRM::updateStatus()
{
    // Rows count from 0 and the shown position from 1: row 4 reads 5, and 0 means no current row.
    const QModelIndex current = m_grid->currentIndex();
    m_status->setText(QStringLiteral("记录行数%1  记录位置%2")
                          .arg(m_goods.RecordCount())
                          .arg(current.isValid() ? current.row() + 1 : 0));
}

QString TSELECT_ID_FRM::ChosenIds()
{
    const QList<int> rows = ChosenRows(m_grid, m_multi);
    QStringList ids;
    for (const int r : rows) {
        // Grid row 0 is record 1. This relies on the grid showing the records in dataset order,
        // and it leaves the cursor on the last chosen record.
        m_goods.SetRecNo(r + 1);
        ids.append(m_goods.FieldByName(u"ID").AsString());
    }
    return ids.join(u';');
}

bool TSELECT_ID_FRM::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            accept();
            // True ends the event here, so the grid does not handle the key as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString SHOW_SELECT_ID(const QString &FWHERE, bool FISMUL)
{
    TSELECT_ID_FRM form(FWHERE, FISMUL);
    if (form.Goods().IsEmpty())
        return QString();
    // The form lives on the stack and exec() only hides it on closing, so its grid and selection
    // can still be read here.
    return form.exec() == QDialog::Accepted ? form.ChosenIds() : QString();
}

} // namespace quendix
