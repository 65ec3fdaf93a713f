/*
 * One window maintains either customers or suppliers: m_customers picks the table (CUST or KESH),
 * the rights module, the wording and the edit fields. build() creates the controls once and hangs
 * the window's rules on the list panel as hooks, so adding, editing, saving and deleting pass
 * through newRecord(), beginEdit(), beforePost() and beforeDelete(). Open() then fills the lookups
 * and sets m_opened, which lets a company change act. The partner number stands apart from the
 * bound fields: showNumber() displays it, checkNumber() stores a typed one, and nextNumber()
 * supplies an automatic one.
 */
#include "client/masterdata/PartnerWindow.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/CategoryTreeList.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/NumberedApply.h"
#include "client/masterdata/PartnerSearch.h"
#include "client/masterdata/TFRM_GZJL.h"
#include "client/masterdata/TFRM_QCKHWL.h"
#include "client/masterdata/TreeEditor.h"
#include "client/queries/TSelDateRangeFrm.h"
#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/DocumentRoutines.h"
#include "client/shell/PinyinInitials.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/FieldBinder.h"
#include "client/widgets/NumberValidator.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "client/widgets/TSELECT_Wldw_FRM.h"
#include "foundation/DateTime.h"
#include "foundation/Decimal.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace quendix {

using namespace partner_search;

namespace {

// The module number keys the rights checks, the operation log and the print format, so the two
// kinds of partner are granted and logged apart.
constexpr int CustomerModule = 178;
constexpr int SupplierModule = 68;

// True while a row is being changed or added, which is when the tree and the company combo must
// stay locked.
bool partnerEditing(const ClientDataSet &ds)
{
    return ds.state() == ClientDataSet::State::Edit || ds.state() == ClientDataSet::State::Insert;
}

// Narrower than partnerEditing(): a new row alone may take an automatic number or start the lookup
// by mnemonic.
bool adding(const ClientDataSet &ds)
{
    return ds.state() == ClientDataSet::State::Insert;
}

// Stopped partners are painted red; the category column shows its name.
class PartnerGridDelegate final : public QStyledItemDelegate
{
public:
    // The data set and the combo are borrowed, so both must outlive the delegate's painting.
    PartnerGridDelegate(ClientDataSet &DataSet, TQOV_ComboBox *Categories, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_dataSet(DataSet)
        , m_categories(Categories)
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class fills the option first; the colour and the text set below would otherwise
        // be overwritten.
        QStyledItemDelegate::initStyleOption(option, index);
        // The view may still ask for a row the data set no longer has, so the index is checked
        // before the row is read.
        if (!m_dataSet.Active() || index.row() >= m_dataSet.RecordCount())
            return;
        bool stopped = false;
        // The state is read from the painted row, which need not be the current one. A data set
        // without a STATE field leaves the row unpainted.
        m_dataSet.ReadRow(index.row(), [&] {
            if (const Field *state = m_dataSet.FindField(u"STATE"))
                stopped = state->AsInteger() == 1;
        });
        if (stopped)
            option->backgroundBrush = QBrush(Qt::red);
        const auto *model = index.model();
        // The category column is found by its title, which AfterOpen in build() sets. Changing the
        // title in one place alone would bring back the raw category number.
        if (model->headerData(index.column(), Qt::Horizontal).toString() == QStringLiteral("分类")) {
            // The combo's item texts are matched with the stored value and DisplayText() gives the
            // name to show. A category missing from the combo keeps its stored value on screen.
            const int i = m_categories->findText(index.data(Qt::DisplayRole).toString());
            if (i >= 0)
                option->text = m_categories->DisplayText(i);
        }
    }

private:
    ClientDataSet &m_dataSet;
    TQOV_ComboBox *m_categories;
};

} // namespace

// The tree's configuration depends on the kind of partner alone, so MakeTreeConfig() is handed the
// flag and reads nothing from the half-built window.
PartnerWindow::PartnerWindow(const TCustomQovFormClass &FormClass, bool Customers, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_customers(Customers)
    , m_panel(new MasterDataListPanel(this))
    , m_tree(new TreeEditor(MakeTreeConfig(Customers), this))
{
    setObjectName(Customers ? QStringLiteral("TfrmCUST") : QStringLiteral("TsuFormS"));
    setWindowTitle(text("客户资料", "供应商资料"));
    SetTag(module());
    build();
}

PartnerWindow::~PartnerWindow()
{
    // The children go after this part of the window: they call it no more.
    m_opened = false;
    // The observer holds a pointer to this window and would call showNumber() on it during the
    // later teardown of the panel.
    m_panel->DataSet().RemoveObserver(m_observer);
    disconnect(m_panel, nullptr, this, nullptr);
    disconnect(m_tree, nullptr, this, nullptr);
    disconnect(m_tree->Tree(), nullptr, this, nullptr);
}

QString PartnerWindow::text(const char *Customer, const char *Supplier) const
{
    // The literals are UTF-8, hence fromUtf8 and not fromLatin1.
    return QString::fromUtf8(m_customers ? Customer : Supplier);
}

int PartnerWindow::module() const
{
    return m_customers ? CustomerModule : SupplierModule;
}

int PartnerWindow::openingItem() const
{
    // The rights item for opening balances differs by module. Item 9 is the suppliers' one here,
    // while in the customers' module applyEditState() uses 9 for the credit fields.
    return m_customers ? 14 : 9;
}

TreeEditorConfig PartnerWindow::MakeTreeConfig(bool Customers)
{
    TreeEditorConfig c;
    c.table = QStringLiteral("CUSTCAT");
    // Customer and supplier categories share the table CUSTCAT and are told apart by CUST_TYPE.
    // The filter and the extra field take the same value, so that both speak of one kind.
    const int type = Customers ? 2 : 0;
    c.condition = QStringLiteral("CUST_TYPE=%1").arg(type);
    c.extraFields = {{QStringLiteral("CUST_TYPE"), Variant(type)}};
    c.rightsModule = Customers ? CustomerModule : SupplierModule;
    c.addRight = 4;
    c.renameRight = 5;
    c.deleteRight = 6;
    const QString noun = Customers ? QStringLiteral("客户分类") : QStringLiteral("供应商分类");
    c.noAddRight =
        Customers ? QStringLiteral("对不起，您没有增加客户分类的权限") : QStringLiteral("您没有增加供应商分类的权限");
    c.noRenameRight = QStringLiteral("您没有编辑") + noun + QStringLiteral("的权限");
    c.noDeleteRight = QStringLiteral("您没有删除") + noun + QStringLiteral("的权限");
    c.addPrompt = noun;
    c.emptyName = noun + QStringLiteral("不能为空");
    c.duplicateAdd = QStringLiteral("增加") + noun + QStringLiteral("出错！分类重复");
    c.renamePrompt = QStringLiteral("请输入分类名称");
    c.duplicateRename = QStringLiteral("您输入的分类名称在本级别下已经重复");
    c.hasChildren = QStringLiteral("分类已经有下级！");
    c.deleteQuestion = QStringLiteral("是否删除分类吗?");
    c.deleteTitle = QStringLiteral("询问");
    // The categories are shared by every company: a partner of any company
    // keeps its category.
    const QString table = Customers ? QStringLiteral("CUST") : QStringLiteral("KESH");
    // The table name is captured by value because the check runs long after this function has
    // returned. It refuses the deletion by throwing.
    c.checkInUse = [table](int Id) {
        if (GETVALUE_IS(table, QStringLiteral("CATNO"), {Variant(Id)}))
            throw Exception(QStringLiteral("这个分类下有明细存在，不能删除"));
    };
    return c;
}

void PartnerWindow::build()
{
    using B = MasterDataListPanel;
    // Each search shows its own input at the place of the search text.
    auto *search = new QHBoxLayout;
    m_corp = new QComboBox(this);
    m_corp->setObjectName(QStringLiteral("TEMP_CORPNO"));
    m_order = new QComboBox(this);
    m_order->setObjectName(QStringLiteral("OrderCombo"));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("SearchEd"));
    // This text stands until Open() clears it.
    m_search->setText(QStringLiteral("%"));
    search->addWidget(new QLabel(QStringLiteral("公司："), this));
    search->addWidget(m_corp);
    search->addWidget(new QLabel(QStringLiteral("查询方式:"), this));
    search->addWidget(m_order);
    search->addWidget(m_search, 1);
    if (m_customers) {
        // Filled in array order, so that the combo index equals the SearchKind value.
        for (const char *kind : CustomerSearchKinds)
            m_order->addItem(QString::fromUtf8(kind));
        m_choice = new QComboBox(this);
        m_choice->setObjectName(QStringLiteral("QOV_ComboBox1"));
        m_datePanel = new QWidget(this);
        m_datePanel->setObjectName(QStringLiteral("QOV_PANEL1"));
        m_from = new QDateTimeEdit(m_datePanel);
        m_from->setObjectName(QStringLiteral("DateTimePicker1"));
        m_to = new QDateTimeEdit(m_datePanel);
        m_to->setObjectName(QStringLiteral("DateTimePicker2"));
        for (QDateTimeEdit *d : {m_from, m_to}) {
            d->setCalendarPopup(true);
            d->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        }
        auto *dates = new QHBoxLayout(m_datePanel);
        dates->setContentsMargins(0, 0, 0, 0);
        dates->addWidget(m_from);
        auto *range = new QToolButton(m_datePanel);
        range->setObjectName(QStringLiteral("SpeedButton1"));
        range->setText(QStringLiteral("到"));
        connect(range, &QToolButton::clicked, this, [this] {
            QDateTime start;
            QDateTime end;
            // The two date boxes change together, and just when the dialog is confirmed; a
            // cancelled dialog leaves the old range. No search is started here.
            if (SelectDateRange(start, end, m_from->dateTime(), m_to->dateTime())) {
                m_from->setDateTime(start);
                m_to->setDateTime(end);
            }
        });
        dates->addWidget(range);
        dates->addWidget(m_to);
        m_countPanel = new QWidget(this);
        m_countPanel->setObjectName(QStringLiteral("Panel3"));
        m_countFrom = new QSpinBox(m_countPanel);
        m_countFrom->setObjectName(QStringLiteral("SpinEdit1"));
        m_countTo = new QSpinBox(m_countPanel);
        m_countTo->setObjectName(QStringLiteral("SpinEdit2"));
        auto *counts = new QHBoxLayout(m_countPanel);
        counts->setContentsMargins(0, 0, 0, 0);
        counts->addWidget(m_countFrom);
        counts->addWidget(new QLabel(QStringLiteral("到"), m_countPanel));
        counts->addWidget(m_countTo);
        for (QSpinBox *s : {m_countFrom, m_countTo}) {
            // -1 lies below any real count and is the starting value of both boxes. Their event
            // filter lets Enter start the search, as it does in the search text.
            s->setRange(-1, 999999);
            s->setValue(-1);
            s->installEventFilter(this);
        }
        // The cast gives the list one element type, since a combo and two plain widgets would not
        // deduce to the same pointer. The inputs start hidden and the search text is shown, which
        // suits the first search kind.
        for (QWidget *w : {static_cast<QWidget *>(m_choice), m_datePanel, m_countPanel}) {
            search->addWidget(w, 1);
            w->hide();
        }
        // The signal activated comes from the user's choice alone, so filling this combo from code
        // starts no search.
        connect(m_choice, &QComboBox::activated, this, [this] { LoadList(); });
    } else {
        m_order->addItem(QStringLiteral("编号+名称+助记码"));
        m_order->addItem(QStringLiteral("业务员"));
    }
    // Connected after the items were added; adding the first item changes the index and would
    // otherwise call searchKindChanged() on a half-built window.
    connect(m_order, &QComboBox::currentIndexChanged, this, [this] { searchKindChanged(); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { LoadList(); });
    // Filling the combo also changes its index, so the handler waits until Open() has set
    // m_opened.
    connect(m_corp, &QComboBox::currentIndexChanged, this, [this] {
        if (m_opened)
            companyChanged();
    });

    // The tool bar: the panel's buttons and the partner's own.
    QToolButton *query = m_panel->ToolButton(B::Query);
    // The partner's own buttons go into the panel's tool bar, reached through the query button.
    // The cast relies on that bar having a horizontal layout.
    auto *tools = static_cast<QHBoxLayout *>(query->parentWidget()->layout());
    // The panel's own handler is taken off first, so that a click runs this window's LoadList()
    // and not both.
    disconnect(query, nullptr, m_panel, nullptr);
    connect(query, &QToolButton::clicked, this, [this] { LoadList(); });
    const auto addTool = [this, tools](const QString &Name, const QString &Caption, int Tag, int Glyph) {
        auto *b = new QToolButton(tools->parentWidget());
        b->setObjectName(Name);
        b->setText(Caption);
        b->setProperty("Tag", Tag);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // Without focus a click on the button leaves the cursor in the field being typed in.
        b->setFocusPolicy(Qt::NoFocus);
        // A negative glyph means a button with text alone.
        if (Glyph >= 0)
            SetButtonGlyph(b, Glyph);
        // Before the exit button and the stretch.
        tools->insertWidget(tools->indexOf(m_panel->ToolButton(MasterDataListPanel::Exit)), b);
        return b;
    };
    if (m_customers) {
        QToolButton *page = addTool(QStringLiteral("SpeedButton2"), QStringLiteral("下一页"), 0, -1);
        auto *menu = new QMenu(page);
        QAction *all = menu->addAction(QStringLiteral("所有的"));
        all->setObjectName(QStringLiteral("N4"));
        page->setMenu(menu);
        // The button's face loads the next page, its arrow opens the menu with the entry that
        // loads everything.
        page->setPopupMode(QToolButton::MenuButtonPopup);
        connect(page, &QToolButton::clicked, this, [this] { NextPage(); });
        connect(all, &QAction::triggered, this, [this] { LoadAll(); });
        QToolButton *follow = addTool(QStringLiteral("QOV_Button1"), QStringLiteral("跟踪记录"), 1, 22);
        connect(follow, &QToolButton::clicked, this, [this] { ShowFollowUps(); });
    }
    QToolButton *opening = addTool(QStringLiteral("QOV_Button2"), QStringLiteral("期初数据"), 1, -1);
    connect(opening, &QToolButton::clicked, this, [this] { EditOpeningBalances(); });
    m_panel->ToolButton(B::Exit)->setText(QStringLiteral("退出"));
    connect(m_panel, &MasterDataListPanel::exitRequested, this, [this] { close(); });
    connect(m_panel, &MasterDataListPanel::printRequested, this, [this] { print(); });

    // The tree is the categories' editor.
    m_tree->setToolTip(text("点击鼠标右键可增加、编辑、删除客户分类", "点击鼠标右键可增加、编辑、删除客商分类"));
    // buildEditPanel() runs within this call and creates m_category, which fillCategories() and
    // the grid's delegate below both need. Keep it ahead of the delegate.
    ConnectCategoryTree(
        *this, *m_tree, *m_panel, *buildEditPanel(), m_opened, [this] { fillCategories(); }, [this] { LoadList(); });

    QTableView *grid = m_panel->Grid();
    grid->setItemDelegate(new PartnerGridDelegate(m_panel->DataSet(), m_category, grid));
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    m_gridMenu = new QMenu(this);
    m_stopAction = m_gridMenu->addAction(QStringLiteral("停用"));
    m_stopAction->setObjectName(QStringLiteral("N5"));
    // The caption is worked out each time the menu opens, from the current row: a stopped partner,
    // STATE 1, is offered to be started again. With no row the entry reads as for stopping.
    connect(m_gridMenu, &QMenu::aboutToShow, this, [this] {
        ClientDataSet &ds = m_panel->DataSet();
        const bool stopped = ds.Active() && !ds.IsEmpty() && ds.FieldByName(u"STATE").AsInteger() == 1;
        m_stopAction->setText(stopped ? QStringLiteral("启用") : QStringLiteral("停用"));
    });
    connect(m_stopAction, &QAction::triggered, this, [this] { ToggleStopped(); });
    // The position arrives in the viewport's coordinates, so it is the viewport that maps it to
    // the screen.
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint &At) { m_gridMenu->popup(grid->viewport()->mapToGlobal(At)); });

    m_panel->AfterOpen = [this](ClientDataSet &ds) {
        const std::pair<const char *, const char *> columns[] = {{"CUSTNO", "单位编号"},
                                                                 {"COMPANY", "单位名称"},
                                                                 {"CATNO", "分类"},
                                                                 {"ADDRESS", "地址"},
                                                                 {"CONTACT", "联系人"}};
        // Every field is hidden first, so a column added to the query stays out of the grid until
        // it is listed above.
        for (int i = 0; i < ds.FieldCount(); ++i)
            ds.Fields(i).SetVisible(false);
        for (const auto &[name, title] : columns) {
            // The suppliers' list goes without the category column, so the field is neither shown
            // nor titled for them.
            if (!m_customers && qstrcmp(name, "CATNO") == 0)
                continue;
            Field &f = ds.FieldByName(QString::fromLatin1(name));
            f.SetVisible(true);
            f.SetDisplayLabel(QString::fromUtf8(title));
        }
    };
    // From here on the panel drives the edit cycle and calls back into this window. The hooks for
    // adding, editing, saving and deleting refuse by throwing an exception with the message for
    // the user.
    m_panel->OnNewRecord = [this](ClientDataSet &ds) { newRecord(ds); };
    m_panel->OnBeginEdit = [this](ClientDataSet &ds) { beginEdit(ds); };
    m_panel->BeforePostRow = [this](ClientDataSet &ds) { beforePost(ds); };
    m_panel->BeforeDeleteRow = [this](ClientDataSet &ds) { return beforeDelete(ds); };
    m_panel->BeforeCancelRow = [this] { WriteOperationLog(module(), QStringLiteral("取消")); };
    m_panel->ApplyChanges = [this] {
        // The setting is read at each save. A numbering function is handed over, not a number, so
        // the next number is looked up while the row is being sent; an empty function means the
        // typed number stands.
        const bool automatic = Session().PUB_AutoPartnerCodes();
        ApplyWithNextNumber(m_panel->DataSet(), m_customers ? QStringLiteral("CUST") : QStringLiteral("KESH"),
                            QStringLiteral("CUSTNO"),
                            automatic ? std::function<int()>([this] { return nextNumber(); }) : std::function<int()>());
    };
    connect(m_panel, &MasterDataListPanel::stateChanged, this, [this] { applyEditState(); });
    // The number box has no field binding, so it is refreshed from the data set's notices. Row
    // changes are passed over. The returned handle is kept because the destructor must remove the
    // observer.
    m_observer = m_panel->DataSet().AddObserver([this](ClientDataSet::Notice n, int) {
        if (n != ClientDataSet::Notice::RowChanged)
            showNumber();
    });

    auto *body = new QHBoxLayout;
    body->addWidget(m_tree);
    body->addWidget(m_panel, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(search);
    layout->addLayout(body, 1);
    resize(1000, 600);
}

QWidget *PartnerWindow::buildEditPanel()
{
    auto *panel = new QWidget(m_panel->EditPanel());
    auto *grid = new QGridLayout(panel);
    int row = 0;
    int column = 0;
    // Lays out two caption and control pairs a row, in grid columns 0 to 3; a wide control takes a
    // row alone and spans three columns. For customers the salesman stands in row 2, column 0, so
    // the wide address first moves on to row 3 and the zip code starts row 4.
    const auto place = [&](const QString &Caption, QWidget *Control, bool Wide = false) {
        if (Wide && column != 0) {
            ++row;
            column = 0;
        }
        grid->addWidget(new QLabel(Caption, panel), row, column);
        grid->addWidget(Control, row, column + 1, 1, Wide ? 3 : 1);
        column += 2;
        if (Wide || column > 2) {
            ++row;
            column = 0;
        }
    };
    // The object name is the field name. The binding below and the lookups in applyEditState()
    // both rely on it, so renaming a box cuts it off from its field.
    const auto line = [&](const char *Name, const char *Caption, bool Wide = false) {
        auto *e = new QLineEdit(panel);
        e->setObjectName(QString::fromLatin1(Name));
        place(QString::fromUtf8(Caption), e, Wide);
        return e;
    };
    const auto numeric = [](QLineEdit *e) { SetNumberBox(e); };
    // Digits only; the save still refuses a number the column cannot hold.
    m_number = line("CUSTNO", "单位编号：");
    SetNumberBox(m_number, 0, false);
    m_name = line("COMPANY", "单位名称：");
    // Lets eventFilter() catch Enter in the name box for the lookup by mnemonic.
    m_name->installEventFilter(this);
    std::vector<QLineEdit *> bound;
    const auto add = [&](const char *Name, const char *Caption, bool Wide = false) {
        QLineEdit *e = line(Name, Caption, Wide);
        bound.push_back(e);
        return e;
    };
    QLineEdit *mnemonic = add("ZJM", "助 记 码：");
    // The mnemonic is derived from the name in beforePost(), so anything typed here would be
    // overwritten.
    mnemonic->setReadOnly(true);
    m_category = new TQOV_ComboBox(panel);
    m_category->setObjectName(QStringLiteral("CATNO"));
    m_salesman = new QComboBox(panel);
    m_salesman->setObjectName(QStringLiteral("P_S"));
    if (m_customers) {
        place(QStringLiteral("分     类："), m_category);
        place(QStringLiteral("业务人员："), m_salesman);
        add("ADDRESS", "地    址：", true);
        add("ZIP", "邮    编：");
        add("CONTACT", "联 系 人：");
        add("FAX", "传    真：");
        add("PHONE", "电    话：");
        add("SJHM", "手机号码：");
        add("RATENO", "税    号：");
        add("EMAIL", "E-mail：");
        add("URL", "网址：");
        add("BANKNAME1", "开     户：");
        add("BANKNO1", "帐     号：");
        add("ADDR2", "增值税发票申报地址：", true);
        add("BANKNAME2", "增值税发票开户银行：", true);
        add("MANAGE_XKZ", "经营许可证：");
        add("YYZZ", "营业执照：");
        QLineEdit *credit = add("CREDITLMT", "信用额度：");
        credit->setToolTip(QStringLiteral("这个是客商/客户的信用额度，如果为0则这个单位没有信用额度的限制"));
        numeric(credit);
        // Days are whole and the discount a percent: neither below 0.
        SetNumberBox(add("BILLBACKDAYS", "回款天数："), 0, false);
        SetNumberBox(add("DISCOUNT", "折　　扣："), 4, false);
        m_store = new TQOV_ComboBox(panel);
        m_store->setObjectName(QStringLiteral("STORENO"));
        place(QStringLiteral("库  房："), m_store);
        const std::pair<const char *, const char *> rates[] = {
            {"SLL", "数量退货率％（销退）："}, {"JEL", "金额退货率％（销退）："}, {"TS", "退货天数（销退）："}};
        for (const auto &[name, caption] : rates) {
            auto *s = new QSpinBox(panel);
            s->setObjectName(QString::fromLatin1(name));
            // The lower limit must admit -1, the value newRecord() gives these three fields.
            s->setRange(-1, 99999);
            place(QString::fromUtf8(caption), s);
            const QString field = QString::fromLatin1(name);
            // Box and field name are captured by value because the loop is long over when the
            // binding runs.
            m_bindings.push_back([this, s, field] { m_panel->Binder().bind(s, field); });
        }
    } else {
        add("CONTACT", "联 系 人：");
        add("SJHM", "手机号码：");
        add("ADDRESS", "地    址：", true);
        add("RATENO", "税    号：");
        add("BANKNAME1", "开    户：");
        add("EMAIL", "邮件地址：");
        add("BANKNO1", "帐    号：");
        place(QStringLiteral("业务人员："), m_salesman);
        add("ZIP", "邮    编：");
        numeric(add("CDA", "折　　扣："));
        add("PHONE", "电    话：");
        add("FAX", "传    真：");
        place(QStringLiteral("分    类："), m_category);
        add("ADDR2", "增值税发票申报地址：", true);
        add("BANKNAME2", "增值税发票开户银行：", true);
        add("MANAGE_XKZ", "经营许可证：");
        add("YYZZ", "营业执照：");
    }
    // The controls are bound once the list has its fields.
    m_bindings.push_back([this, bound] {
        FieldBinder &binder = m_panel->Binder();
        for (QLineEdit *e : bound)
            binder.bind(e, e->objectName());
        binder.bind(m_name, QStringLiteral("COMPANY"));
        binder.bind(m_category, QStringLiteral("CATNO"));
        binder.bind(m_salesman, QStringLiteral("P_S"));
        if (m_store)
            binder.bind(m_store, QStringLiteral("STORENO"));
    });
    // The empty row after the last one takes the spare height, which keeps the fields together at
    // the top.
    grid->setRowStretch(row + 1, 1);
    return panel;
}

void PartnerWindow::Open()
{
    const SessionValues s = Session();
    // The date boxes exist in the customers' window alone. Both ends start at the same moment.
    if (m_from) {
        const QDateTime now = DateTimeValue::toQDateTime(PUB_DATE());
        m_from->setDateTime(now);
        m_to->setDateTime(now);
    }
    m_search->clear();
    m_order->setCurrentIndex(0);
    {
        // Reloading changes the current node, and with its signals blocked the tree starts no
        // search for each step.
        const QSignalBlocker block(m_tree->Tree());
        m_tree->Reload();
    }
    // The choices are taken from the tree's nodes, so this must follow the reload.
    fillCategories();
    m_manageAll = GET_HASQX(module(), 7);
    {
        const QSignalBlocker block(m_corp);
        GetCorpList(m_corp);
        // findData gives -1 for a company that is not in the list; max turns that into 0, the
        // first entry.
        m_corp->setCurrentIndex(std::max(0, m_corp->findData(s.PUB_CORPNO)));
    }
    // Switching companies takes both a login under company 0 and right 4 of module -1.
    // applyEditState() repeats this condition when an edit ends, so change the two together.
    m_corp->setEnabled(s.PUB_CORPNO == 0 && GET_HASQX(-1, 4));
    m_tree->Tree()->setCurrentItem(m_tree->FindNode(-1));
    // The signals were blocked or ignored up to here, so the company's data is now fetched by one
    // explicit call. Setting the flag earlier would let half-filled lookups start it.
    m_opened = true;
    companyChanged();
}

void PartnerWindow::fillCategories()
{
    // The root "所有" first: a partner of no category holds -1.
    const QString current = m_category->currentText();
    FillCategoryChoices(*m_tree, *m_category);
    const QSignalBlocker block(m_category);
    m_category->setCurrentIndex(m_category->findText(current));
}

int PartnerWindow::company() const
{
    // With no entry selected the company of the login stands in, so callers get a company number
    // in either case.
    return m_corp->currentIndex() < 0 ? Session().PUB_CORPNO : m_corp->currentData().toInt();
}

bool PartnerWindow::inUse(int CustNo) const
{
    // Documents are looked for under the chosen company, so the answer holds for that company's
    // partner of this number.
    return m_customers ? CustomerInUse(company(), CustNo) : SupplierInUse(company(), CustNo);
}

namespace {

// Whether any of the counts is above 0, in one request.
bool anyRows(const std::vector<QString> &Counts)
{
    // Adds up one subquery per entry, as in SELECT (SELECT COUNT(CUSTNO) FROM A)+(SELECT
    // COUNT(CUSTNO) FROM B) AS CUST_COUNT. Each entry is a table name with its WHERE clause, and
    // at least one is needed for a valid statement.
    QString sql = QStringLiteral("SELECT ");
    for (size_t i = 0; i < Counts.size(); ++i)
        sql += (i ? QStringLiteral("+") : QString()) + QStringLiteral("(SELECT COUNT(CUSTNO) FROM ") + Counts[i] + u')';
    return GET_SQLFIELD(sql + QStringLiteral(" AS CUST_COUNT"), QStringLiteral("CUST_COUNT")).toInt() > 0;
}

// Builds one entry for anyRows(): "ORDERS", 1, 1001 and "92" give ORDERS WHERE CORPNO=1 AND
// CUSTNO=1001 AND DJLX IN (92). A null Types leaves out the DJLX condition, for a table where
// every row counts.
QString partnerRows(const char *Table, int CorpNo, int CustNo, const char *Types)
{
    QString s = QString::fromLatin1(Table) + QStringLiteral(" WHERE CORPNO=%1 AND CUSTNO=%2").arg(CorpNo).arg(CustNo);
    if (Types)
        s += QStringLiteral(" AND DJLX IN (") + QString::fromLatin1(Types) + u')';
    return s;
}

} // namespace

// Customers and suppliers share these document tables and may bear the same number. The DJLX
// values keep them apart, so a new kind of document must be added here or its customers would
// count as unused.
bool PartnerWindow::CustomerInUse(int CorpNo, int CustNo)
{
    // Sales orders, deliveries and returns, receipts, refunds and advance
    // receipts, follow-up records.
    return anyRows({partnerRows("ORDERS", CorpNo, CustNo, "92"), partnerRows("BSCARGO", CorpNo, CustNo, "98,99"),
                    partnerRows("SFK_ORDER", CorpNo, CustNo, "107,108,113"),
                    partnerRows("CRM_GZJL", CorpNo, CustNo, nullptr)});
}

// The counterpart for suppliers: the same three document tables with the purchasing DJLX values,
// and no follow-up records.
bool PartnerWindow::SupplierInUse(int CorpNo, int CustNo)
{
    // Purchase orders, receipts and returns, payments, refunds and advance
    // payments.
    return anyRows({partnerRows("ORDERS", CorpNo, CustNo, "89"), partnerRows("BSCARGO", CorpNo, CustNo, "96,97"),
                    partnerRows("SFK_ORDER", CorpNo, CustNo, "106,109,112")});
}

void PartnerWindow::newRecord(ClientDataSet &ds)
{
    // The right is checked before anything is logged or filled in.
    if (!GET_HASQX(module(), 1))
        throw Exception(text("对不起，您没有增加客户的权限", "对不起，您没有增加供应商的权限"));
    WriteOperationLog(module(), QStringLiteral("增加"));
    // Each partner must have a salesman and the first one is preset below, so an empty list stops
    // the new row here.
    if (m_salesman->count() == 0)
        throw Exception(QStringLiteral("对不起,您没有设定业务员.请在人员权限中设定业务员后再试"));
    ds.FieldByName(u"CUST_USER").SetAsInteger(0);
    ds.FieldByName(u"TAXRATE").SetAsString(QStringLiteral("无"));
    ds.FieldByName(u"ISREGULAR").SetAsString(QStringLiteral("未认证"));
    ds.FieldByName(u"STATE").SetAsInteger(0);
    // A preliminary value for suppliers: beforePost() writes the chosen company for both kinds.
    ds.FieldByName(u"CORPNO").SetAsInteger(m_customers ? company() : 0);
    // 0 stands for "no number yet"; showNumber() then leaves the box empty instead of showing a
    // zero.
    ds.FieldByName(u"CUSTNO").SetAsInteger(0);
    // The new partner starts in the category selected in the tree.
    ds.FieldByName(u"CATNO").SetAsInteger(m_tree->SelectedId());
    ds.FieldByName(u"P_S").SetAsInteger(m_salesman->itemData(0).toInt());
    if (m_customers)
        for (const char16_t *rate : {u"SLL", u"JEL", u"TS"})
            ds.FieldByName(rate).SetAsInteger(-1);
    // A new row has no documents yet, so a lock left from the last edited row is lifted.
    m_numberLocked = false;
    applyEditState();
}

void PartnerWindow::beginEdit(ClientDataSet &ds)
{
    if (!GET_HASQX(module(), 2))
        throw Exception(text("对不起，您没有编辑客户的权限", "对不起，您没有编辑供应商的权限"));
    WriteOperationLog(module(), QStringLiteral("编辑"));
    // A number documents name cannot change.
    m_numberLocked = inUse(ds.FieldByName(u"CUSTNO").AsInteger());
    applyEditState();
}

// Takes the number from the box, not from the field, and stores it once it has passed. Text that
// is empty, has letters or exceeds an int fails the conversion and is refused.
void PartnerWindow::checkNumber(ClientDataSet &ds, bool Adding)
{
    const QString typed = m_number->text().trimmed();
    bool whole = false;
    const int number = typed.toInt(&whole);
    if (!whole)
        throw Exception(text("单位编号不正确！单位编号只能是整数（如 1001），不能含字母、空格或小数点。",
                             "供应商编号不正确！供应商编号只能是整数（如 1001），不能含字母、空格或小数点。"));
    // The same number as before is the row itself, however it was typed.
    const bool changed = Adding || number != ds.FieldByName(u"CUSTNO").AsInteger();
    if (changed
        && GETVALUE_IS(m_customers ? QStringLiteral("CUST") : QStringLiteral("KESH"), QStringLiteral("CORPNO;CUSTNO"),
                       {Variant(company()), Variant(number)}))
        throw Exception(text("单位编号重复!", "供应商编号重复!"));
    ds.FieldByName(u"CUSTNO").SetAsInteger(number);
}

// Runs before the row is posted and may throw to keep it in editing. The checks come first, then
// the fields the user does not fill through a binding are written, so a refused row keeps its old
// derived values.
void PartnerWindow::beforePost(ClientDataSet &ds)
{
    WriteOperationLog(module(), QStringLiteral("保存"));
    const bool isNew = adding(ds);
    // Automatic numbering concerns new rows alone; an edited row still goes through checkNumber()
    // with the setting switched on.
    const bool automatic = isNew && Session().PUB_AutoPartnerCodes();
    if (m_salesman->currentIndex() < 0)
        throw Exception(text("单位所对应的业务员不正确！", "供应商所对应的业务员不正确！"));
    const QString name = ds.FieldByName(u"COMPANY").AsString();
    const auto checkName = [&] {
        if (name.trimmed().isEmpty())
            throw Exception(text("单位名称不能为空", "供应商名称不能为空"));
        CheckReservedChars(name);
    };
    // A customer's name is checked before its number, a supplier's after.
    if (m_customers)
        checkName();
    // An automatic number is taken when the row is sent.
    if (!automatic)
        checkNumber(ds, isNew);
    if (!m_customers)
        checkName();
    if (m_customers) {
        const Field &days = ds.FieldByName(u"BILLBACKDAYS");
        // An empty field passes both this check and the next one. For the discount 0 and 100
        // themselves are allowed, 100.5 is not.
        if (!days.IsNull() && days.AsInteger() < 0)
            throw Exception(QStringLiteral("回款天数不能小于0"));
        const Field &discount = ds.FieldByName(u"DISCOUNT");
        if (!discount.IsNull() && (discount.AsDecimal() < Decimal() || discount.AsDecimal() > Decimal::fromInt(100)))
            throw Exception(QStringLiteral("折扣必须在0到100之间"));
    }
    ds.FieldByName(u"CORPNO").SetAsInteger(company());
    // The salesman's number is the data of the combo entry. The check above made sure that an
    // entry is selected.
    ds.FieldByName(u"P_S").SetAsInteger(m_salesman->currentData().toInt());
    // Worked out at each save, so the mnemonic follows a changed name.
    ds.FieldByName(u"ZJM").SetAsString(ChineseToPinyinInitials(name));
    if (m_category->currentIndex() < 0)
        ds.FieldByName(u"CATNO").SetAsInteger(-1);
}

int PartnerWindow::nextNumber() const
{
    // Every company's partners count: one number names one partner.
    const QString table = m_customers ? QStringLiteral("CUST") : QStringLiteral("KESH");
    // COALESCE turns the empty table's NULL into 0, so the first partner gets 1; with 1001 as the
    // highest number the next is 1002. Gaps left by deleted partners below the highest are not
    // filled.
    return GET_SQLFIELD(QStringLiteral("SELECT COALESCE(MAX(CUSTNO),0)+1 AS NEXTNO FROM ") + table,
                        QStringLiteral("NEXTNO"))
        .toInt();
}

// The right and the documents are checked before the question, so the user is not asked about a
// deletion that would be refused. The result is the answer, with No preselected.
bool PartnerWindow::beforeDelete(ClientDataSet &ds)
{
    if (!GET_HASQX(module(), 3))
        throw Exception(text("对不起，您没有删除客户的权限", "对不起，您没有删除供应商的权限"));
    WriteOperationLog(module(), QStringLiteral("删除"));
    if (inUse(ds.FieldByName(u"CUSTNO").AsInteger()))
        throw Exception(text("对不起，这个客户已经发生业务不能删除", "这个供应商已经使用，不能删除"));
    return AskYesNo(QStringLiteral("是否删除单位?"), PromptAnswer::No);
}

void PartnerWindow::showNumber()
{
    ClientDataSet &ds = m_panel->DataSet();
    if (!ds.Active())
        return;
    // A new row returns before the modified flag is reset below, so that a number already typed
    // survives later notices. With automatic numbering the box shows a notice in place of a
    // number.
    if (adding(ds)) {
        if (Session().PUB_AutoPartnerCodes())
            m_number->setText(text("自动编号", "自动产生编号"));
        else if (ds.FieldByName(u"CUSTNO").AsInteger() == 0 && !m_number->isModified())
            m_number->clear();
        return;
    }
    // While a row is edited the text is left alone, since it may hold what the user is typing. An
    // empty list clears the box.
    if (ds.state() == ClientDataSet::State::Browse)
        m_number->setText(ds.IsEmpty() ? QString() : ds.FieldByName(u"CUSTNO").AsString());
    m_number->setModified(false);
}

void PartnerWindow::applyEditState()
{
    ClientDataSet &ds = m_panel->DataSet();
    const bool editing = ds.Active() && partnerEditing(ds);
    // Another category or company would load another list under the open row, so both stay locked
    // until it is saved or cancelled.
    m_tree->setEnabled(!editing);
    m_corp->setEnabled(!editing && Session().PUB_CORPNO == 0 && GET_HASQX(-1, 4));
    if (!editing)
        return;
    const bool automatic = adding(ds) && Session().PUB_AutoPartnerCodes();
    // The number can be typed for a new row without automatic numbering, and for an edited row
    // that no document names. For example, customer 1001 with a sales order keeps its number.
    m_number->setEnabled(!automatic && !(ds.state() == ClientDataSet::State::Edit && m_numberLocked));
    if (QWidget *z = m_panel->EditPanel()->findChild<QWidget *>(QStringLiteral("ZJM")))
        z->setEnabled(false);
    if (m_customers) {
        // Credit limit and payback days need their own right, item 9. Without it the rest of the
        // customer can still be edited.
        const bool credit = GET_HASQX(module(), 9);
        for (const char *name : {"CREDITLMT", "BILLBACKDAYS"})
            if (QWidget *w = m_panel->EditPanel()->findChild<QWidget *>(QString::fromLatin1(name)))
                w->setEnabled(credit);
    }
}

bool PartnerWindow::canClose()
{
    // Refused without a word while a row is edited.
    return !m_panel->IsEditing();
}

// Flips STATE between 0 and 1 on the current row and sends it at once, outside the panel's edit
// cycle; the checks of beginEdit() do not apply, and the right asked for is item 8.
void PartnerWindow::ToggleStopped()
{
    ClientDataSet &ds = m_panel->DataSet();
    if (m_panel->IsEditing())
        return;
    try {
        if (!GET_HASQX(module(), 8))
            throw Exception(QStringLiteral("您没有【停用/启用】的权限"));
        if (!ds.Active() || ds.IsEmpty())
            return;
        const int state = ds.FieldByName(u"STATE").AsInteger() == 1 ? 0 : 1;
        ds.Edit();
        ds.FieldByName(u"STATE").SetAsInteger(state);
        ds.Post();
        try {
            APPLY_UPDATES(m_customers ? QStringLiteral("CUST") : QStringLiteral("KESH"), {&ds});
        } catch (const Exception &) {
            // If the server refuses the change, the local flip is taken back so the grid does not
            // show a state that was not stored. The exception goes on to the outer handler, which
            // shows it.
            ds.CancelUpdates();
            throw;
        }
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

void PartnerWindow::EditOpeningBalances()
{
    ClientDataSet &ds = m_panel->DataSet();
    if (!ds.Active() || ds.IsEmpty() || m_panel->IsEditing())
        return;
    try {
        if (!GET_HASQX(module(), openingItem()))
            throw Exception(QStringLiteral("对不起，您没有期初数据的权限"));
        const QString table = m_customers ? QStringLiteral("CUST") : QStringLiteral("KESH");
        const QString first = m_customers ? QStringLiteral("QCYSKYE") : QStringLiteral("QCYFKYE");
        const QString second = m_customers ? QStringLiteral("QCYKFPYE") : QStringLiteral("QCYSFPYE");
        // The key comes from the row itself, not from the company combo.
        const std::vector<Variant> key{Variant(ds.FieldByName(u"CORPNO").AsInteger()),
                                       Variant(ds.FieldByName(u"CUSTNO").AsInteger())};
        const QString keyFields = QStringLiteral("CORPNO;CUSTNO");
        // Both figures are read afresh from the table and not from the list, so the dialog starts
        // from what is stored now.
        Decimal a = GETVALUE(table, first, keyFields, key).toDecimal();
        Decimal b = GETVALUE(table, second, keyFields, key).toDecimal();
        // The dialog changes a and b in place; when it is not confirmed, nothing is written.
        if (!(m_customers ? EditCustOpeningBalance(a, b) : EditKeshOpeningBalance(a, b)))
            return;
        // One update of the two opening figures alone: the current balances
        // beside them belong to the posting.
        WRITEVALUE(table, first + u';' + second, keyFields, key, {Variant(a), Variant(b)}, 1);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

void PartnerWindow::ShowFollowUps()
{
    ClientDataSet &ds = m_panel->DataSet();
    try {
        // Thrown here to be shown by the handler below, like an error from the follow-up window.
        if (m_panel->IsEditing())
            throw Exception(QStringLiteral("对不起，您不能在编辑或增加的时候修改跟踪记录"));
        if (!ds.Active() || ds.IsEmpty())
            return;
        ShowCrmFollowUps(company(), ds.FieldByName(u"CUSTNO").AsInteger());
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

void PartnerWindow::lookUpByMnemonic()
{
    ClientDataSet &ds = m_panel->DataSet();
    // The lookup serves to find an existing customer before the same one is added again, so it
    // works while a new customer row is open and does nothing otherwise.
    if (!m_customers || !ds.Active() || !adding(ds))
        return;
    try {
        QString numbers;
        const QString where = QStringLiteral("WHERE ") + contains(QStringLiteral("ZJM"), m_name->text())
            + QStringLiteral(" AND CORPNO=%1").arg(Session().PUB_CORPNO);
        const QString chosen = SelectWldwCust(where, false, numbers);
        // With nothing chosen the new row stays open as typed.
        if (chosen.isEmpty())
            return;
        // The search kind goes first, as changing it runs searchKindChanged(); the chosen numbers
        // are then put in as the search text. The new row is dropped before the list is loaded in
        // its place.
        m_order->setCurrentIndex(ByNumberNameMnemonic);
        m_search->setText(chosen);
        m_panel->CancelRow(); // with its log row
        LoadList();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

bool PartnerWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter is consumed here for suppliers too, although the lookup then does nothing.
            if (watched == m_name) {
                lookUpByMnemonic();
                return true;
            }
            if (watched == m_countFrom || watched == m_countTo) {
                LoadList();
                return true;
            }
        }
    }
    // Everything not handled above must reach the base class, which may filter events of its own.
    return TCustomQovForm::eventFilter(watched, event);
}

void PartnerWindow::print()
{
    ClientDataSet &ds = m_panel->DataSet();
    // An empty list can still be printed; a list that was not opened has no fields to report on.
    if (!ds.Active())
        return;
    // The grid's titles are already the fields' labels the report shows.
    try {
        PrintWithFormat(module(), {{QStringLiteral("BSITEM"), &ds}}, {text("客户资料", "供应商资料")});
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

} // namespace quendix
