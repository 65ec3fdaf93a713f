/*
 * Runs the till window, where goods are entered as lines of one bill and the bill is then settled.
 * The header data set holds the bill and a second set its lines, tied by company and bill number;
 * whether the header is in Insert or Edit decides which boxes, keys and commands act. Keys reach
 * an application-wide filter, which handles scanning and payment itself and turns shortcuts into
 * named commands for the dispatcher. Creation wires the line hooks and widgets first and opens the
 * data afterwards, then either shows a given bill read-only or starts a new one.
 */
#include "client/retail/TFRM_LSKD.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/MoneyCellDelegate.h"
#include "client/masterdata/TFRM_CARGOITEMClass.h"
#include "client/masterdata/TFRM_USER_REG.h"
#include "client/retail/PickButtonDelegate.h"
#include "client/retail/RetailLineModel.h"
#include "client/retail/TFRM_LSKDClass.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/DocumentRoutines.h"
#include "client/shell/GoodsScanning.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/TFRM_MEMO.h"
#include "client/shell/TFROM_IMAGE.h"
#include "client/widgets/GridFooter.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/ShortCutCodes.h"
#include "client/widgets/TFRM_SELECTCZRIGHT.h"
#include "client/widgets/TFRM_XZFL.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quendix {

namespace {

// The settings key for the scan box's mode: open() reads it and canClose() writes the label's text
// back under it.
const QString kScanModeKey = QStringLiteral("打开条码状态");
const QString kScanModeScale = QStringLiteral("条码秤");
// Commands that act while a bill is being entered, and those that act
// while none is; 商品图片 acts in both.
const QStringList kEditingCommands{
    QStringLiteral("单据搁置"),     QStringLiteral("单据恢复"),     QStringLiteral("会员卡"),
    QStringLiteral("单据结算"),     QStringLiteral("调整单据金额"), QStringLiteral("取消单据"),
    QStringLiteral("单据折扣"),     QStringLiteral("修改明细折扣"), QStringLiteral("修改明细单价"),
    QStringLiteral("修改明细数量"), QStringLiteral("删除明细")};
const QStringList kIdleCommands{QStringLiteral("增加单据"), QStringLiteral("退出"), QStringLiteral("打开钱箱")};

QLabel *bigLabel(const QString &Text, QWidget *Parent, const QString &Name = {})
{
    auto *l = new QLabel(Text, Parent);
    QFont f = l->font();
    f.setPointSize(18);
    f.setBold(true);
    l->setFont(f);
    if (!Name.isEmpty())
        l->setObjectName(Name);
    return l;
}

} // namespace

// Goes into the SELECT that open() builds. Fields are later read by name, so a column dropped here
// is missing wherever the header is used.
QString TFRM_LSKD::HeaderColumns()
{
    return QStringLiteral(
        "SKJE,CORPNO,DJBH,STATE,ORDERDATE,P_S,ZDR,MEMO,SHHEREN,CZ_DATE,SUBTOTAL,QUANTITY,STORENO,DJLX,VIPNO,XSJE,"
        "VIP_XFJE,VIP_DISCOUNT,VIP_JFJE,VIP_JF");
}

QString TFRM_LSKD::LineColumns()
{
    return QStringLiteral(
        "GGXH,DJLX,CB,LSJE,UNIT_TAX,CORPNO,DJBH,ITEMNO,ID,SPMC,QUANTITY,PRICE,AMOUNT,HW,UNITNAME,LS_PRICE,DISCOUNT");
}

// The window is held by a unique_ptr while it opens, so that a refusal such as an unknown bill
// deletes it; after release() it belongs to the caller.
TFRM_LSKD *TFRM_LSKD::Create(const TFRM_LSKDClass &FormClass, const QStringList &Params,
                             CustomerDisplay::ScreenList Screens)
{
    std::unique_ptr<TFRM_LSKD> w(new TFRM_LSKD(FormClass, std::move(Screens)));
    w->open(Params);
    return w.release();
}

TFRM_LSKD::TFRM_LSKD(const TFRM_LSKDClass &FormClass, CustomerDisplay::ScreenList Screens)
    : TCustomQovForm(FormClass)
    , m_screens(std::move(Screens))
{
    setObjectName(QStringLiteral("TFRM_LSKD"));
    setWindowTitle(QStringLiteral("前台销售"));
    SetTag(125);
    RegisterFormDataSet(this, QStringLiteral("BSORDER"), &m_header);
    RegisterFormDataSet(this, QStringLiteral("BSITEM"), &m_lines);
    build();
    m_lines.OnNewRecord = [this](ClientDataSet &l) {
        // startBill() sets the counter to 0, so the first line gets ITEMNO 1 and the next 2.
        // Deleting a line does not lower it here, which keeps the numbers from being given twice.
        ++m_itemCount;
        l.FieldByName(u"CORPNO").SetAsInteger(m_header.FieldByName(u"CORPNO").AsInteger());
        l.FieldByName(u"DJLX").SetAsInteger(125);
        l.FieldByName(u"DJBH").SetAsString(m_header.FieldByName(u"DJBH").AsString());
        l.FieldByName(u"ITEMNO").SetAsInteger(m_itemCount);
        l.FieldByName(u"QUANTITY").SetAsDecimal(Decimal::fromInt(1));
        l.FieldByName(u"HW").SetAsInteger(-1);
    };
    // Keeps the price from before the edit, as the field itself will hold the new one by the time
    // the line is posted.
    m_lines.BeforeEdit = [this](ClientDataSet &l) { m_priceBeforeEdit = l.FieldByName(u"PRICE").AsDecimal(); };
    m_lines.BeforePost = [this](ClientDataSet &) { beforeLinePost(); };
    // Throwing from the hook is what stops the deletion, so the right is checked however the
    // deletion was started.
    m_lines.BeforeDelete = [this](ClientDataSet &) {
        if (!authorised(4, QStringLiteral("删除商品明细权限认证")))
            throw Exception(QStringLiteral("对不起，您没有删除商品明细的权限"));
    };
    m_lines.AfterCancel = [this](ClientDataSet &) { m_stockAhead = {}; };
    m_lines.AfterPost = [this](ClientDataSet &) { afterLineChange(); };
    m_lines.AfterDelete = [this](ClientDataSet &) { afterLineChange(); };
    // Installed on the application, the filter sees the events of all its widgets, and
    // eventFilter() has to sort out those of this window.
    qApp->installEventFilter(this);
}

TFRM_LSKD::~TFRM_LSKD()
{
    // Deleting the widgets below can still send events, so the filter goes first.
    qApp->removeEventFilter(this);
    // The observer's callback uses the grid and its model, so it is removed before the grid is
    // deleted.
    m_lines.RemoveObserver(m_linesObserver);
    // The grid's model watches the lines: it goes before they do.
    delete m_grid;
    m_display.reset();
}

// Creates the widgets and their connections. It runs before open() has loaded anything, so nothing
// here may read a field directly; whatever needs data sits in a handler.
void TFRM_LSKD::build()
{
    auto *layout = new QVBoxLayout(this);

    auto *figures = new QWidget(this);
    figures->setObjectName(QStringLiteral("PANEL_FIGURES"));
    auto *fgrid = new QGridLayout(figures);
    static const std::pair<const char16_t *, const char16_t *> names[] = {
        {u"消费金额：", u"XSJE"},     {u"优惠金额：", u"PAN_ZKJE"}, {u"应收金额：", u"SUBTOTAL"},
        {u"实收金额：", u"PAN_SKJE"}, {u"找零金额：", u"PAN_ZLJE"}, {u"卡消费额：", u"VIP_XFJE"}};
    for (int i = 0; i < 6; ++i) {
        // Three columns of two: the pairs of the table read down each column.
        const int column = (i / 2) * 2;
        // For i = 3 the column is (3 / 2) * 2 = 2 and the row 1, so that caption stands in column
        // 2 and its figure in column 3.
        fgrid->addWidget(bigLabel(QString::fromUtf16(names[i].first), figures), i % 2, column);
        m_figureLabels[i] = bigLabel(QStringLiteral("0.00"), figures, QString::fromUtf16(names[i].second));
        fgrid->addWidget(m_figureLabels[i], i % 2, column + 1);
    }
    layout->addWidget(figures);

    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("PANEL_HEADER"));
    auto *sgrid = new QGridLayout(strip);
    m_storeLabel = new QLabel(QStringLiteral("库    房："), strip);
    m_storeLabel->setObjectName(QStringLiteral("LAB_STORE"));
    m_dateLabel = new QLabel(QStringLiteral("制单日期："), strip);
    m_dateLabel->setObjectName(QStringLiteral("LAB_DATE"));
    m_numberLabel = new QLabel(QStringLiteral("单据编号："), strip);
    m_numberLabel->setObjectName(QStringLiteral("LAB_DJBH"));
    m_cardLabel = new QLabel(QStringLiteral("会 员 卡："), strip);
    m_cardLabel->setObjectName(QStringLiteral("LAB_VIPNO"));
    m_salespersonEdit = new QLineEdit(strip);
    m_salespersonEdit->setObjectName(QStringLiteral("P_S"));
    // The name is never typed: a double click, caught in eventFilter(), opens the picker.
    m_salespersonEdit->setReadOnly(true);
    m_salespersonEdit->installEventFilter(this);
    sgrid->addWidget(m_storeLabel, 0, 0);
    sgrid->addWidget(m_dateLabel, 0, 1);
    sgrid->addWidget(m_numberLabel, 0, 2, Qt::AlignRight);
    sgrid->addWidget(m_cardLabel, 1, 0);
    sgrid->addWidget(new QLabel(QStringLiteral("促 销 员："), strip), 1, 1, Qt::AlignRight);
    sgrid->addWidget(m_salespersonEdit, 1, 2);
    layout->addWidget(strip);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("QOV_DBGRID1"));
    // The grid owns the model, so deleting the grid in the destructor takes the model along.
    m_model = new RetailLineModel(*this, m_grid);
    m_grid->setModel(m_model);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // A double click on 编号 or 货位 opens its picker, on another cell its
    // editor (below): the picker's line is not then edited again.
    m_grid->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    SetGridDataSet(m_grid, &m_lines);
    layout->addWidget(m_grid, 1);
    // The line the keys and the pop-up act on is the one the grid shows as
    // current, both ways; a line being typed keeps its place until posted.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // Grid rows count from 0 and RecNo from 1, so row 4 is record 5. The row for a new
                // line has no record and is passed over, and comparing the positions first stops
                // grid and data set from setting each other in turn.
                if (current.isValid() && current.row() < m_lines.RecordCount()
                    && m_lines.state() == ClientDataSet::State::Browse && m_lines.RecNo() != current.row() + 1)
                    guarded([&] { m_lines.SetRecNo(current.row() + 1); });
            });
    // The two notices left out concern a record's values; after the others the current record may
    // be a different one, and the grid follows it.
    m_linesObserver = m_lines.AddObserver([this](ClientDataSet::Notice n, int) {
        if (n != ClientDataSet::Notice::RowChanged && n != ClientDataSet::Notice::FieldsChanged)
            followCurrentLine();
    });
    // A reset clears the view's current cell, so it is set again from the data set.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { followCurrentLine(); });
    // The footer row under the grid's columns: 合计 under 序号, the sums of
    // the quantities and amounts under theirs.
    m_footer = CreateGridFooter(m_grid, this, m_footerModel);
    m_footer->setFocusPolicy(Qt::NoFocus);
    m_footer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_footer);
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        const QString field = m_model->FieldOfColumn(index.column());
        if (field == u"ID" || field == u"HW")
            pickAt(index);
        else if (Editing())
            m_grid->edit(index);
    });
    // 金额 as ledger cells under their headings, the pickers' buttons on
    // 编号 and 货位, the columns as wide as the till has them.
    m_titles = new MoneyHeaderView(m_grid);
    // layOutColumns() uses this header, both delegates and the footer, so its first call comes
    // only after they all exist.
    m_grid->setHorizontalHeader(m_titles);
    m_titles->setDefaultAlignment(Qt::AlignCenter);
    m_money = new MoneyCellDelegate(m_grid);
    m_pickButton = new PickButtonDelegate([this] { return Editing(); },
                                          [this](const QModelIndex &index) { pickAt(index); }, m_grid);
    // Widths are kept by field name, because a column's number can change when the model is reset.
    // A hidden column reports 0 and is skipped, which leaves its earlier width in place.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        for (int c = 0; c < m_model->columnCount(); ++c)
            if (const int width = m_grid->columnWidth(c); width > 0)
                m_widths.insert(m_model->FieldOfColumn(c), width);
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { layOutColumns(); });
    layOutColumns();

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("PANEL_BOTTOM"));
    auto *bl = new QHBoxLayout(bottom);
    m_scanMode = new QLabel(kScanModeCode, bottom);
    m_scanMode->setObjectName(QStringLiteral("EDIT2"));
    m_input = new QLineEdit(bottom);
    m_input->setObjectName(QStringLiteral("INPUT_BM"));
    m_input->installEventFilter(this);
    m_tenderedCaption = new QLabel(QStringLiteral("收款金额："), bottom);
    m_tenderedCaption->setObjectName(QStringLiteral("EDIT1"));
    m_tendered = new QLineEdit(bottom);
    m_tendered->setObjectName(QStringLiteral("SKJE"));
    m_tendered->setMaxLength(10);
    // Restricts the characters and not the form: "1.2.3" passes too, so whoever reads the box must
    // still parse the text.
    m_tendered->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-0-9.]*")), m_tendered));
    // textChanged also fires when code sets the text, which is why the places that fill or clear
    // this box block its signals.
    connect(m_tendered, &QLineEdit::textChanged, this, [this] { guarded([this] { tenderedChanged(); }); });
    m_memo = new QLineEdit(bottom);
    m_memo->setObjectName(QStringLiteral("MEMO"));
    m_makerLabel = new QLabel(QStringLiteral("开 单 人："), bottom);
    m_makerLabel->setObjectName(QStringLiteral("LAB_ZDR"));
    m_auditorLabel = new QLabel(QStringLiteral("审 核 人："), bottom);
    m_auditorLabel->setObjectName(QStringLiteral("LAB_SHHEREN"));
    m_auditMark = new QLabel(QStringLiteral("已保存，审核未通过：按回车键重试"), bottom);
    m_auditMark->setObjectName(QStringLiteral("LAB_AUDIT"));
    m_auditMark->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    m_auditMark->hide();
    bl->addWidget(m_scanMode);
    bl->addWidget(m_input, 2);
    bl->addWidget(m_tenderedCaption);
    bl->addWidget(m_tendered, 1);
    bl->addWidget(new QLabel(QStringLiteral("备注："), bottom));
    bl->addWidget(m_memo, 2);
    bl->addWidget(m_makerLabel);
    bl->addWidget(m_auditorLabel);
    bl->addWidget(m_auditMark);
    layout->addWidget(bottom);

    m_status = new QStatusBar(this);
    const QString help =
        QStringLiteral("F2=商品图片 F3=切换 F4=会员卡 F6=数量 F7=删除商品 F8=单据搁置 F9=收款 F10=收款金额 F12=单据恢复"
                       " CTRL+A=增加单据 CTRL+D=单据删除 CTRL+P=打印 CTRL+X=退出 CTRL+Q=折扣");
    m_status->showMessage(help);
    m_status->setToolTip(help);
    layout->addWidget(m_status);

    m_menu = new QMenu(this);
    m_printAction =
        m_menu->addAction(QStringLiteral("打印"), this, [this] { guarded([this] { printReceipt(true); }); });
    m_menu->addAction(QStringLiteral("零售设置"), this, [this] { guarded([this] { settings(); }); });
    m_menu->addAction(QStringLiteral("商品详细资料"), this, [this] {
        guarded([this] {
            if (m_lines.Active() && !m_lines.IsEmpty())
                ShowCargoItem(1, m_lines.FieldByName(u"ID").AsString());
        });
    });
    m_menu->addAction(QStringLiteral("选择库房"), this, [this] { guarded([this] { ChooseStore(true); }); });
    m_designAction =
        m_menu->addAction(QStringLiteral("设计客显（多显卡）"), this, [this] { guarded([this] { designDisplay(); }); });
    m_designAction->setObjectName(QStringLiteral("DesignDisplay"));
    m_designAction->setEnabled(false);
    // For a scrolling view the position comes in the viewport's coordinates, hence the mapping
    // through the viewport and not the grid.
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { m_menu->popup(m_grid->viewport()->mapToGlobal(p)); });
}

// Every step started from a Qt signal or event should pass through here, as an exception must not
// travel back into Qt's event loop. Only Exception is caught.
void TFRM_LSKD::guarded(const std::function<void()> &Step)
{
    try {
        Step();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// Looks in the user list that open() loads. An unknown number gives an empty text, which callers
// read as "no such user".
QString TFRM_LSKD::userName(int UserId)
{
    const Variant name = m_users.Lookup(QStringLiteral("USERID"), {Variant(UserId)}, QStringLiteral("NBR"));
    return name.isNullOrEmpty() ? QString() : name.toString();
}

// Depends on the header alone: it is true from startBill()'s Append until the header is posted or
// cancelled, whatever state the lines are in.
bool TFRM_LSKD::Editing() const
{
    return m_header.state() == ClientDataSet::State::Insert || m_header.state() == ClientDataSet::State::Edit;
}

// A user without the right is not refused at once: AuthorizeUser can still grant this single
// action.
bool TFRM_LSKD::authorised(int Right, const QString &Caption)
{
    if (GET_HASQX(125, Right))
        return true;
    int by = 0;
    return AuthorizeUser(Caption, 125, Right, by);
}

void TFRM_LSKD::open(const QStringList &Params)
{
    const SessionValues session = Session();
    // The users come first, since every name shown later is looked up in them.
    OPEN_DATASET(m_users, QStringLiteral("SELECT USERID,NBR FROM USERS"), -1);
    EnsureCdsIndex(m_users, QStringLiteral("USERID_INDEX"), QStringLiteral("USERID"));
    QStringList locations;
    GetHWList(session.PUB_CORPNO, locations, -1);
    // Each entry is "number=name". The name is all that follows the first equals sign, so "3=A=1"
    // gives location 3 the name "A=1".
    QHash<int, QString> names;
    for (const QString &line : locations)
        names.insert(line.section(u'=', 0, 0).toInt(), line.section(u'=', 1));
    m_model->SetLocations(std::move(names));
    m_model->SetCostVisible(GET_HASQX(-1, 1) && session.PUB_CostMethod != u"进价核算");
    m_model->SetFormats(session.PUB_PriceDisplayFormat, session.PUB_QuantityDisplayFormat);

    const QString number = ParamValue(Params, QStringLiteral("DJBH")).trimmed();
    QString sql = QStringLiteral("SELECT ") + HeaderColumns() + QStringLiteral(" FROM LSD_ORDER");
    if (!number.isEmpty()) {
        bool ok = false;
        const int corp = ParamValue(Params, QStringLiteral("CORPNO")).trimmed().toInt(&ok);
        if (!ok)
            throw Exception(QStringLiteral("对不起，参数CORPNO不是公司编号"));
        // The number comes from the parameters as text and is quoted. It is joined on after arg(),
        // so a "%1" inside it is not taken for a placeholder.
        sql += QStringLiteral(" WHERE CORPNO=%1 AND DJLX=125 AND DJBH=").arg(corp) + QuoteSqlString(number);
    } else {
        // Without a number one existing bill is still fetched, which gives the header its fields
        // for the Append in startBill() and a bill to show again after a cancel.
        sql += QStringLiteral(" WHERE CORPNO=%1 AND DJLX=125").arg(session.PUB_CORPNO);
    }
    OPEN_DATASET(m_header, sql + QStringLiteral(" ORDER BY CORPNO,DJBH LIMIT 1"), 1);
    // Stored without a WHERE; reloadLines() adds the one for the current bill.
    m_lines.SetCommandText(QStringLiteral("SELECT ") + LineColumns() + QStringLiteral(" FROM LSD_ITEM"));
    reloadLines();
    if (!number.isEmpty()) {
        if (m_header.IsEmpty())
            throw Exception(QStringLiteral("对不起，单据“") + number + QStringLiteral("”不存在"));
        // Besides blocking edits, this marks the window as a viewer: startBill() looks at the
        // first field's read-only flag and refuses.
        for (int i = 0; i < m_header.FieldCount(); ++i)
            m_header.Fields(i).SetReadOnly(true);
        const int ps = m_header.FieldByName(u"P_S").AsInteger();
        m_salesperson = userName(ps).isEmpty() ? -1 : ps;
        showHeaderRow();
    }
    const QString mode = GetRegValue(kScanModeKey, session.PUB_Dlfs);
    m_scanMode->setText(mode.isEmpty() ? kScanModeCode : mode);
    // Guarded, so that a refusal, such as a missing right or no store chosen, leaves the window
    // open without a bill.
    if (number.isEmpty())
        guarded([this] { startBill(); });
    showEditState();
    RecalcRetailTotals();
}

void TFRM_LSKD::showAuditor(int UserId)
{
    m_auditorLabel->setText(QStringLiteral("审 核 人：") + (UserId == -1 ? QString() : userName(UserId)));
}

// Fills the strip from the bill in the header row. While a bill is being entered, or when there is
// none, it blanks the strip instead, so it has to run after the header has left Insert or Edit.
void TFRM_LSKD::showHeaderRow()
{
    m_card = RetailCardState{};
    const bool has = m_header.Active() && !m_header.IsEmpty() && !Editing();
    const auto name = [this, has](const char16_t *Field) {
        return has ? userName(m_header.FieldByName(QStringView(Field)).AsInteger()) : QString();
    };
    const QString person = name(u"P_S");
    m_salespersonEdit->setText(person.isEmpty() ? QStringLiteral("空") : person);
    m_makerLabel->setText(QStringLiteral("制单人：") + name(u"ZDR"));
    showAuditor(has ? m_header.FieldByName(u"SHHEREN").AsInteger() : -1);
    if (!has) {
        m_storeLabel->setText(QStringLiteral("库    房："));
        m_dateLabel->setText(QStringLiteral("制单日期："));
        m_numberLabel->setText(QStringLiteral("单据编号："));
        m_cardLabel->setText(QStringLiteral("会 员 卡："));
        m_memo->clear();
        // The signals are blocked so that clearing the box does not run tenderedChanged().
        m_tendered->blockSignals(true);
        m_tendered->clear();
        m_tendered->blockSignals(false);
        return;
    }
    // The shown bill's store becomes the current one, and startBill() asks for a store only while
    // this number is below 0.
    m_storeNo = m_header.FieldByName(u"STORENO").AsInteger();
    m_storeLabel->setText(QStringLiteral("库    房：")
                          + GETVALUE(QStringLiteral("ALLSTORE"), QStringLiteral("DESCRIPTION"),
                                     QStringLiteral("CORPNO;STORENO"),
                                     {Variant(m_header.FieldByName(u"CORPNO").AsInteger()), Variant(m_storeNo)})
                                .toString());
    m_dateLabel->setText(QStringLiteral("制单日期：")
                         + DateTimeValue::toDate(m_header.FieldByName(u"ORDERDATE").AsDateTime())
                               .toString(QStringLiteral("yyyy-MM-dd")));
    m_numberLabel->setText(QStringLiteral("单据编号：") + m_header.FieldByName(u"DJBH").AsString());
    m_memo->setText(m_header.FieldByName(u"MEMO").AsString());
    m_tendered->blockSignals(true);
    m_tendered->setText(m_header.FieldByName(u"SKJE").AsDecimal().toString(2));
    m_tendered->blockSignals(false);
    m_card = CardOfBill(m_header);
    m_cardLabel->setText(QStringLiteral("会 员 卡：") + m_card.number);
}

RetailCardState TFRM_LSKD::CardOfBill(ClientDataSet &Header)
{
    RetailCardState card;
    card.number = Header.FieldByName(u"VIPNO").AsString();
    // VIP_XFJE holds the points money too: the stored value is the rest,
    // so that the figures split the card payment as the bill was paid.
    const Decimal points = Header.FieldByName(u"VIP_JFJE").AsDecimal();
    const Decimal paid = Header.FieldByName(u"VIP_XFJE").AsDecimal();
    // With VIP_XFJE 100.00 and VIP_JFJE 30.00 the stored value is 70.00. A bill without a card
    // payment gets -1, the sign for none chosen.
    card.spend = paid > Decimal() ? paid - points : Decimal::fromInt(-1);
    card.discount = Header.FieldByName(u"VIP_DISCOUNT").AsDecimal();
    card.pointsMoney = points;
    return card;
}

// The way from data set to grid. The row is compared before it is set, so the grid's own signal
// does not come back here, and the current column is kept.
void TFRM_LSKD::followCurrentLine()
{
    if (!m_lines.Active() || m_lines.IsEmpty())
        return;
    const int row = m_lines.RecNo() - 1;
    const QModelIndex current = m_grid->currentIndex();
    if (row >= 0 && row < m_model->rowCount() && current.row() != row)
        m_grid->setCurrentIndex(m_model->index(row, current.isValid() ? current.column() : 0));
}

void TFRM_LSKD::layOutColumns()
{
    QSet<int> money;
    // 金额 as wide as its digit cells need, as in the document windows: a
    // narrower column draws some amounts as digits and larger ones as text.
    const int moneyWidth = MoneyCellsWidth(m_grid->font(), MoneyMinimumSlots) + 4;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const QString field = m_model->FieldOfColumn(c);
        // The width seen before the last reset wins over the model's default, so a column the user
        // has dragged keeps its size.
        int width = m_widths.value(field, RetailLineModel::ColumnWidth(field));
        if (field == u"AMOUNT")
            width = std::max(width, moneyWidth);
        m_grid->setColumnWidth(c, width);
        // A null delegate clears the column's earlier one, which matters when a column takes
        // another field's place.
        QAbstractItemDelegate *delegate = nullptr;
        if (field == u"AMOUNT") {
            delegate = m_money;
            money.insert(c);
        } else if (field == u"ID" || field == u"HW") {
            delegate = m_pickButton;
        }
        m_grid->setItemDelegateForColumn(c, delegate);
        if (m_footer)
            m_footer->setItemDelegateForColumn(c, field == u"AMOUNT" ? m_money : nullptr);
    }
    m_titles->SetMoneySections(money);
    fitTextColumns();
}

void TFRM_LSKD::fitTextColumns()
{
    // A price, a discount, a code or a location is never cut short ("¥8…",
    // "10…"):
    // its column widens to the widest text shown, beside the picker button
    // where it has one, and never narrows below its width.
    const QFontMetrics metrics(m_grid->font());
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const QString field = m_model->FieldOfColumn(c);
        const bool picker = field == u"ID" || field == u"HW";
        if (!picker && field != u"PRICE" && field != u"LS_PRICE" && field != u"DISCOUNT")
            continue;
        // The button takes room only while a bill is being entered; its width is measured on a
        // sample cell.
        const int button = picker && Editing() ? PickButtonDelegate::ButtonRect(QRect(0, 0, 100, 18)).width() : 0;
        int needed = 0;
        for (int r = 0; r < m_model->rowCount(); ++r)
            needed = std::max(needed, metrics.horizontalAdvance(m_model->index(r, c).data().toString()) + 8 + button);
        // A text of 60 pixels with a 20 pixel button needs 60 + 8 + 20 = 88: a column of 80 is
        // widened to 88, one of 100 stays.
        if (needed > m_grid->columnWidth(c))
            m_grid->setColumnWidth(c, needed);
    }
}

void TFRM_LSKD::pickAt(const QModelIndex &Index)
{
    if (!Editing() || !Index.isValid())
        return;
    // Making the cell current also moves the data set to its record, so the picker works on the
    // line that was clicked.
    m_grid->setCurrentIndex(Index);
    // A row past the last record is the one for a new line: goods can be picked there, but a
    // location needs an existing line.
    const bool newLineRow = Index.row() >= m_lines.RecordCount();
    const QString field = m_model->FieldOfColumn(Index.column());
    if (field == u"ID")
        guarded([this, newLineRow] { pickGoods(newLineRow); });
    else if (field == u"HW" && !newLineRow)
        guarded([this] { pickLocation(); });
}

// With three records, rows 0 to 2 are lines and row 3 is the one for a new line.
bool TFRM_LSKD::onNewLineRow() const
{
    const QModelIndex current = m_grid->currentIndex();
    return current.isValid() && current.row() >= m_lines.RecordCount();
}

void TFRM_LSKD::reloadLines()
{
    const bool has = m_header.Active() && !m_header.IsEmpty();
    const int corp = has ? m_header.FieldByName(u"CORPNO").AsInteger() : 0;
    const QString number = has ? m_header.FieldByName(u"DJBH").AsString() : QString();
    // The command text may still carry the condition of an earlier call. It is cut off first, so
    // the method can be repeated for another bill.
    OPEN_DATASET(m_lines,
                 CutWhere(m_lines.CommandText()) + QStringLiteral(" WHERE CORPNO=%1 AND DJBH=").arg(corp)
                     + QuoteSqlString(number) + QStringLiteral(" AND DJLX=125 ORDER BY ITEMNO"),
                 -1);
}

void TFRM_LSKD::showEditState()
{
    const bool editing = Editing();
    for (QWidget *w : std::initializer_list<QWidget *>{m_input, m_memo, m_salespersonEdit})
        w->setEnabled(editing);
    // The payment box also stays usable while an audit is pending, when the header is no longer
    // being edited, because Enter in it is the way to retry.
    m_tendered->setEnabled(editing || m_auditPending);
    m_printAction->setEnabled(!editing);
    m_auditMark->setVisible(m_auditPending);
    // The grid depends on the editing state too, down to the picker buttons, so the model is reset
    // after every change of state.
    m_model->Reset();
}

// A number that is not in the user list is treated like -1: no salesperson is kept and the box
// shows 空.
void TFRM_LSKD::SetSalesperson(int UserId)
{
    const QString name = UserId == -1 ? QString() : userName(UserId);
    m_salesperson = name.isEmpty() ? -1 : UserId;
    m_salespersonEdit->setText(name.isEmpty() ? QStringLiteral("空") : name);
}

void TFRM_LSKD::ChooseStore(bool FromMenu)
{
    const SessionValues s = Session();
    // The store changes under right 8 from the menu only: a cashier with
    // one store, or the store already chosen, starts bills without it.
    if (FromMenu && !GET_HASQX(125, 8))
        throw Exception(QStringLiteral("对不起，您没有开单设置的权限"));
    QString sql;
    // Right 6 opens the company's stores with TREENO=1; without it the choice is limited to those
    // assigned to the user in USER_STORE.
    if (GET_HASQX(-1, 6))
        sql = QStringLiteral("SELECT STORENO,DESCRIPTION FROM ALLSTORE WHERE CORPNO=%1 AND TREENO=1").arg(s.PUB_CORPNO);
    else
        sql = QStringLiteral("SELECT A.STORENO,B.DESCRIPTION FROM USER_STORE A,ALLSTORE B WHERE A.STORENO=B.STORENO"
                             " AND A.CORPNO=B.CORPNO AND B.CORPNO=%1 AND A.USER_ID=%2")
                  .arg(s.PUB_CORPNO)
                  .arg(s.PUB_UserId);
    ClientDataSet stores;
    OPEN_DATASET(stores, sql, -1);
    QStringList candidates;
    for (stores.First(); !stores.Eof(); stores.Next())
        candidates.append(stores.FieldByName(u"STORENO").AsString() + u'='
                          + stores.FieldByName(u"DESCRIPTION").AsString());
    QString chosen;
    // A single store is taken without asking when a bill starts, but from the menu the list is
    // shown even then.
    if (!FromMenu && candidates.size() == 1) {
        chosen = candidates.first();
    } else {
        // The picker writes its answer into the list it is given, so it gets a copy; the original
        // is needed to find the store's name again.
        QStringList list = candidates;
        if (!GET_SELECT_LIST(QStringLiteral("选择库房"), list, {QString::number(m_storeNo)}, false) || list.isEmpty())
            throw Exception(QStringLiteral("您必须选择库房"));
        // The picker answers the store number alone.
        for (const QString &c : candidates)
            if (c.section(u'=', 0, 0) == list.first())
                chosen = c;
        if (chosen.isEmpty())
            throw Exception(QStringLiteral("您必须选择库房"));
    }
    // Assigned only after every refusal has been passed, so an abandoned choice keeps the earlier
    // store.
    m_storeNo = chosen.section(u'=', 0, 0).toInt();
    m_storeLabel->setText(QStringLiteral("库    房：") + chosen.section(u'=', 1));
}

// Makes all its checks before it takes a number and appends the header, then clears what the last
// bill left on screen. Calling it while a bill is open does nothing.
void TFRM_LSKD::startBill()
{
    if (Editing())
        return;
    if (m_header.Active() && m_header.FieldCount() > 0 && m_header.Fields(0).Def().readOnly)
        throw Exception(QStringLiteral("对不起，不能增加单据"));
    if (!GET_HASQX(125, 1))
        throw Exception(QStringLiteral("对不起，您没有增加单据的权限"));
    // Asked before the number is drawn, so giving up the choice does not use one.
    if (m_storeNo < 0)
        ChooseStore(false);
    const SessionValues s = Session();
    // Read once and used for both the bill number and ORDERDATE, so the two cannot fall into
    // different months.
    const double date = PUB_DATE();
    const QDate day = DateTimeValue::toDate(date);
    const QString number = GET_DJBH(day.year(), day.month(), s.PUB_CORPNO, 125);
    m_header.Append();
    try {
        m_header.FieldByName(u"ORDERDATE").SetAsDateTime(date);
        m_header.FieldByName(u"DJBH").SetAsString(number);
        m_header.FieldByName(u"CORPNO").SetAsInteger(s.PUB_CORPNO);
        m_header.FieldByName(u"DJLX").SetAsInteger(125);
        m_header.FieldByName(u"STATE").SetAsInteger(0);
        m_header.FieldByName(u"SHHEREN").SetAsInteger(-1);
        m_header.FieldByName(u"ZDR").SetAsInteger(s.PUB_UserId);
    } catch (...) {
        // A half-filled header would leave the window in its editing state, so the new row is
        // dropped before the error goes on.
        m_header.Cancel();
        throw;
    }
    m_itemCount = 0;
    m_auditPending = false;
    m_dateLabel->setText(QStringLiteral("制单日期：") + day.toString(QStringLiteral("yyyy-MM-dd")));
    m_numberLabel->setText(QStringLiteral("单据编号：") + number);
    m_memo->clear();
    m_tendered->blockSignals(true);
    m_tendered->clear();
    m_tendered->blockSignals(false);
    m_tendered->hide();
    m_tenderedCaption->hide();
    m_card = RetailCardState{};
    m_cardLabel->setText(QStringLiteral("会 员 卡："));
    m_makerLabel->setText(QStringLiteral("制单人：") + userName(s.PUB_UserId));
    showAuditor(-1);
    // The salesperson carries over from the last bill and is checked against the user list again.
    SetSalesperson(m_salesperson);
    m_lines.EmptyDataSet();
    showEditState();
    // The next customer's first scan must not join the last code.
    m_input->clear();
    // During open() the window is not visible yet; the timer in showEvent() sets the focus then.
    if (m_input->isVisible())
        m_input->setFocus();
    WriteOperationLog(125, QStringLiteral("增加单据：") + number);
    RecalcRetailTotals();
}

void TFRM_LSKD::cancelBill()
{
    if (!AskYesNo(QStringLiteral("是否取消？"), PromptAnswer::No))
        return;
    // Logged first, because after the cancel the header no longer holds this bill's number.
    WriteOperationLog(125, QStringLiteral("取消单据：") + m_header.FieldByName(u"DJBH").AsString());
    // A failed save left the header posted in the change log (as inserted)
    // and its lines with it: the next save must not carry them.
    m_lines.CancelUpdates();
    m_header.CancelUpdates();
    m_auditPending = false;
    // The header is back on an earlier row by now, and its lines are fetched to match.
    reloadLines();
    showEditState();
    // The row shown now is the bill before: its strip, lines and figures.
    showHeaderRow();
    RecalcRetailTotals();
}

void TFRM_LSKD::pickSalesperson()
{
    QString names = m_salespersonEdit->text();
    QString numbers = m_salesperson == -1 ? QString() : QString::number(m_salesperson);
    if (!SELECT_Person(QString::number(m_header.FieldByName(u"CORPNO").AsInteger()), names, numbers))
        return;
    bool ok = false;
    // The picker can return several people separated by semicolons; only the first is kept, so
    // "7;9" gives 7. Text that is no number, or -1, leaves the salesperson unchanged.
    const int person = numbers.section(u';', 0, 0).trimmed().toInt(&ok);
    if (ok && person != -1) {
        m_salesperson = person;
        m_salespersonEdit->setText(names.section(u';', 0, 0));
    }
}

void TFRM_LSKD::RunCommand(const QString &Command)
{
    guarded([&] { dispatch(Command); });
}

// Printing and the goods picture are tested before the editing state is; every other command
// belongs to one state and is silently ignored in the other.
void TFRM_LSKD::dispatch(const QString &Command)
{
    if (Command == u"打印单据") {
        printReceipt(true);
        return;
    }
    if (Command == u"商品图片") {
        // On the row for a new line the data set still stands on some other record, whose picture
        // would be the wrong one.
        if (m_lines.Active() && !m_lines.IsEmpty() && !onNewLineRow())
            ShowCargoImage(m_lines.FieldByName(u"ID").AsString(), 0, nullptr, this);
        return;
    }
    if (Editing()) {
        // Filters the names so that the last branch below receives just the four commands for a
        // single line.
        if (!kEditingCommands.contains(Command))
            return;
        if (Command == u"单据搁置")
            suspendBill();
        else if (Command == u"单据恢复")
            restoreBill();
        else if (Command == u"会员卡")
            memberCard();
        else if (Command == u"单据结算")
            toggleSettlement();
        else if (Command == u"调整单据金额")
            adjustBillAmount();
        else if (Command == u"取消单据")
            cancelBill();
        else if (Command == u"单据折扣")
            billDiscount();
        else
            lineCommand(Command);
        return;
    }
    if (Command == u"增加单据")
        startBill();
    else if (Command == u"退出")
        close();
    else if (Command == u"打开钱箱")
        openDrawerCommand();
}

bool TFRM_LSKD::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == m_salespersonEdit && Editing()) {
            // The picker opens only after this event has been dealt with, not from inside the
            // filter. The timer is tied to the window and lapses if the window is destroyed.
            QTimer::singleShot(0, this, [this] { guarded([this] { pickSalesperson(); }); });
            return true;
        }
        if (watched == m_input && m_input->isEnabled()) {
            // Trailing white space is cut before the text goes into the memo editor and again from
            // what comes back, so it does not end up in the scan box.
            QString text = m_input->text();
            while (!text.isEmpty() && text.back().isSpace())
                text.chop(1);
            if (ShowMemo(text, true, this)) {
                while (!text.isEmpty() && text.back().isSpace())
                    text.chop(1);
                m_input->setText(text);
            }
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    QWidget *modal = QApplication::activeModalWidget();
    // Lets keys through untouched when they belong to a widget outside this window or while
    // another modal dialog is open, so a shortcut cannot act behind it.
    if (!w || (w != this && !isAncestorOf(w)) || (modal && modal != window()))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && w == m_input && Editing() && m_input->isEnabled()) {
        guarded([this] { scanCodes(); });
        return true;
    }
    // Works without a check for editing, because the same key retries the audit of a bill already
    // saved.
    if (enter && w == m_tendered) {
        guarded([this] { CompleteSale(); });
        return true;
    }
    if (key->key() == Qt::Key_F3 && key->modifiers() == Qt::NoModifier && Editing()) {
        // Settles a line still being typed before the focus moves to the scan box.
        guarded([this] { m_lines.CheckBrowseMode(); });
        if (m_input->isEnabled()) {
            m_input->setFocus();
            // 条码秤 follows 助记码 here; the shared cycle does not know it.
            if (m_scanMode->text() == kScanModeMnemonic)
                m_scanMode->setText(kScanModeScale);
            else if (m_scanMode->text() == kScanModeScale)
                m_scanMode->setText(kScanModeCode);
            else
                NextScanMode(m_scanMode);
        }
        return true;
    }
    const int code = KeySequenceToShortCut(QKeySequence(key->keyCombination()));
    // A key without a shortcut code stops here; otherwise 0 would match any command that has no
    // shortcut assigned.
    if (code == 0)
        return false;
    for (const StringObjectList::Line &line : ShortcutList())
        if (line.object == code) {
            // Copied, since the command runs later from the timer, when the list entry may be
            // gone.
            const QString command = line.text;
            QTimer::singleShot(0, this, [this, command] { RunCommand(command); });
            return true;
        }
    return false;
}

void TFRM_LSKD::showEvent(QShowEvent *event)
{
    TCustomQovForm::showEvent(event);
    // A window can be shown more than once, but the receipt template and the customer display are
    // started only the first time. The flag is set before they run, so a failure is not repeated
    // at the next show.
    if (m_displayStarted)
        return;
    m_displayStarted = true;
    guarded([this] { loadReceiptTemplate(); });
    QTimer::singleShot(1, this, [this] {
        InitCustomerDisplay();
        if (m_input->isVisible() && m_input->isEnabled())
            m_input->setFocus();
    });
}

bool TFRM_LSKD::canClose()
{
    // Once m_closing is set the question is skipped, and the open bill is not discarded here.
    if (Editing() && !m_closing) {
        const PromptAnswer a = AskYesNoCancel(
            QStringLiteral("这张单据还没有收款，退出之前是否收款？Yes(收款),No(不收款),Cancel(取消退出动作)"));
        if (a == PromptAnswer::Cancel)
            return false;
        // Yes means the customer is going to pay: the window stays open and the cashier settles
        // the bill as usual.
        if (a == PromptAnswer::Yes) {
            guarded([this] { WriteRegValue(kScanModeKey, Session().PUB_Dlfs, m_scanMode->text()); });
            return false;
        }
        // On No the unsaved bill is dropped, its lines first and then its header.
        m_lines.CancelUpdates();
        m_header.CancelUpdates();
    }
    // A failure to save the mode is shown but does not keep the window from closing.
    guarded([this] { WriteRegValue(kScanModeKey, Session().PUB_Dlfs, m_scanMode->text()); });
    return true;
}

} // namespace quendix
