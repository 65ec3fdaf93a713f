/*
 * Maintains clothing styles, the VQ_SET rows of TYPE 0, with their colours, sizes, prices and
 * picture, and creates one goods item for each pair of colour and size. Open fills the choices and
 * the tree and calls LoadList; after that a change of the current row runs styleChanged, which
 * reloads the side lists and the picture. An edit passes through newRecord or beginEdit, then
 * beforePost, then applyChanges, with m_oldCode and m_deleting carrying the style code between the
 * steps. Colours, sizes and pictures are written at once, outside such an edit. Database changes
 * that belong together share one transaction, while picture files are handled outside it.
 */
#include "client/masterdata/TFRM_KS_SET.h"

#include "client/core/DataSetRequests.h"
#include "client/core/FileRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/BarcodeFormula.h"
#include "client/masterdata/CategoryTreeList.h"
#include "client/masterdata/GoodsCategoryTree.h"
#include "client/masterdata/InPlaceCells.h"
#include "client/masterdata/MasterDataListPanel.h"
#include "client/masterdata/TFRM_CARGOITEMClass.h"
#include "client/masterdata/TFRM_CARGOPRC.h"
#include "client/masterdata/TFRM_QCKC.h"
#include "client/masterdata/TFRM_VQ_CM_PRINT_SETClass.h"
#include "client/reports/ReportEngine.h"
#include "client/reports/TFRM_PRINTVIEW.h"
#include "client/scripting/TQOV_ExpressionCache.h"
#include "client/scripting/TQovScript.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/PinyinInitials.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/TFrmCxLocateDlg.h"
#include "client/shell/TFROM_IMAGE.h"
#include "client/widgets/FieldBinder.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TFRM_SELECTCZRIGHT.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJSValue>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedLayout>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace quendix {

namespace {

// The rights of this window are asked under this module: item 1 to add, 2 to edit, 3 to delete, 7
// for the group prices and 9 for the opening stock.
constexpr int StyleModule = 262;
// This is 102400 bytes. A file of exactly that size is still accepted, one byte more is refused.
constexpr qint64 MaxPictureBytes = 100 * 1024;
// The largest price the documents take on a line.
constexpr int64_t MaxStylePrice = 10000000000;

bool styleSetEditing(const ClientDataSet &ds)
{
    return ds.state() == ClientDataSet::State::Edit || ds.state() == ClientDataSet::State::Insert;
}

// A new style is typed into the grid as a pending row, so "new" is also a
// row in edit that the server has not had yet.
bool newStyle(const ClientDataSet &ds)
{
    return ds.state() == ClientDataSet::State::Insert
        || (ds.state() == ClientDataSet::State::Edit
            && ds.CurrentUpdateStatus() == ClientDataSet::UpdateStatus::Inserted);
}

// Style "A1", colour "红" and size "L" give "A1/红/L". Callers also pass "%" as a part to build a
// LIKE pattern. The slash is the only separator, which is why beforePost refuses it inside a style
// code.
QString goodsId(const QString &Style, const QString &Colour, const QString &Size)
{
    return Style + u'/' + Colour + u'/' + Size;
}

QStringList listEntries(const QListWidget *List)
{
    QStringList out;
    for (int i = 0; i < List->count(); ++i)
        out.append(List->item(i)->text());
    return out;
}

// Deletes the goods rows, company prices and extra codes matching Pattern
// (a LIKE pattern already escaped).
void deleteGoods(const QString &Pattern)
{
    const QString where = QStringLiteral(" WHERE ID LIKE ") + LikePatternSql(Pattern);
    // Opens no transaction of its own: callers run it within inTransaction, so that the three
    // tables change together. Their patterns include the slash, so "A1/%" does not touch the goods
    // of style "A10".
    for (const char *table : {"CARGO", "CARGOPRC", "CARGO_APPEND"})
        EXECSQL(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table) + where);
}

// Runs Work in one server transaction, rolled back on any error.
void inTransaction(const std::function<void()> &Work)
{
    // Starting stands outside the try block, because a start that fails leaves nothing to roll
    // back. A failing commit does lead to the rollback.
    START_TRANSACTION();
    try {
        Work();
        COMMIT_TRANSACTION();
    } catch (const Exception &) {
        try {
            ROLLBACK_TRANSACTION();
        } catch (const Exception &) {
            // The first error is the one the user must see.
        }
        // Passes the first error on, so callers skip the steps that count on the stored change,
        // such as merging the change log or updating a list widget.
        throw;
    }
}

} // namespace

TFRM_KS_SET::TFRM_KS_SET(const TCustomQovFormClass &FormClass, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_panel(new MasterDataListPanel(this))
    , m_tree(new GoodsCategoryTree(this))
    , m_script(std::make_unique<TQovScript>(QStringLiteral("服装款式设置"), QString()))
{
    setObjectName(QStringLiteral("FRM_KS_SET"));
    setWindowTitle(QStringLiteral("服装款式设置"));
    SetTag(StyleModule);
    // The cache works on the script engine, so the script has to exist first.
    m_cache = std::make_unique<TQOV_ExpressionCache>(*m_script);
    build();
    m_script->AddObject(QStringLiteral("SELF"), this, {QStringLiteral("Self")});
    m_script->AddObject(m_panel->Grid()->objectName(), m_panel->Grid());
    m_script->AddDataSet(QStringLiteral("BSITEM"), m_panel->DataSet(),
                         {QStringLiteral("BsItem"), QStringLiteral("BSItem")});
    QJSValue global = m_script->Engine().globalObject();
    // Defining the three names with empty text lets a script read them before they have a value;
    // an undefined name would raise a ReferenceError in JavaScript.
    for (const char *name : {"颜色", "尺码", "款号"})
        global.setProperty(QString::fromUtf8(name), QString());
}

TFRM_KS_SET::~TFRM_KS_SET()
{
    // The children go after this part of the window: they call it no more.
    m_opened = false;
    m_panel->DataSet().RemoveObserver(m_observer);
    disconnect(m_panel, nullptr, this, nullptr);
    disconnect(m_tree, nullptr, this, nullptr);
    disconnect(m_tree->Tree(), nullptr, this, nullptr);
    // The predicate reads the search box through this window, so it must not stay in a dataset
    // that outlives this destructor.
    m_panel->DataSet().SetFilterPredicate(nullptr);
}

// Upload, download, renaming and deletion take the server name from here, so they agree on which
// file belongs to a style.
QString TFRM_KS_SET::PicturePath(const QString &Style)
{
    return TFROM_IMAGE::ServerPath(Style);
}

void TFRM_KS_SET::build()
{
    using B = MasterDataListPanel;
    m_panel->SetButtonVisible(B::Query, false);
    QToolButton *exit = m_panel->ToolButton(B::Exit);
    // Takes for granted that the panel's tool buttons lie in a horizontal box layout; the cast is
    // not checked. The search box goes directly in front of the exit button.
    auto *tools = static_cast<QHBoxLayout *>(exit->parentWidget()->layout());
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("SearchEdit"));
    // Tag 1 marks a widget that is usable only while browsing. The stateChanged handler below
    // finds such widgets by this value and disables them during an edit, so a new button that must
    // not work during an edit needs it too.
    m_search->setProperty("Tag", 1);
    m_search->setToolTip(QStringLiteral("请输入“款号”、“品名”、“助记码”查询"));
    tools->insertWidget(tools->indexOf(exit), m_search);
    // The predicate set in Open reads the box itself, so switching the filter off and on is enough
    // to test the rows against the new text. With a row in edit the filter is left as it is.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        ClientDataSet &ds = m_panel->DataSet();
        if (ds.Active() && !styleSetEditing(ds)) {
            ds.SetFiltered(false);
            ds.SetFiltered(true);
        }
    });
    connect(m_panel, &MasterDataListPanel::exitRequested, this, [this] { close(); });
    connect(m_panel, &MasterDataListPanel::printRequested, this, [this] { Print(); });

    // The buttons of the style's goods, colours and sizes.
    const auto button = [this](const char *Name, const char *Caption, void (TFRM_KS_SET::*Action)()) {
        auto *b = new QPushButton(QString::fromUtf8(Caption), this);
        b->setObjectName(QString::fromLatin1(Name));
        b->setProperty("Tag", 1);
        // Qt lets the Enter key press an auto-default button in a dialog, which must not happen
        // while the user types elsewhere in the window.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, Action] { (this->*Action)(); });
        return b;
    };
    auto *goodsButtons = new QHBoxLayout;
    for (QPushButton *b : {button("btLoadPicture", "装入图片", &TFRM_KS_SET::LoadPicture),
                           button("btDetail", "明细", &TFRM_KS_SET::ShowDetail),
                           button("btGroupPrices", "级别价", &TFRM_KS_SET::EditPrices),
                           button("btOpeningStock", "期初库存", &TFRM_KS_SET::EditOpening)})
        goodsButtons->addWidget(b);
    goodsButtons->addStretch();

    m_sizes = new QListWidget(this);
    m_sizes->setObjectName(QStringLiteral("SizeList"));
    m_colours = new QListWidget(this);
    m_colours->setObjectName(QStringLiteral("ColourList"));
    for (QListWidget *l : {m_sizes, m_colours}) {
        l->setProperty("Tag", 1);
        l->setToolTip(QStringLiteral("双击查看商品明细"));
        // A double click in either list opens the goods item given by the current entries of both
        // lists.
        connect(l, &QListWidget::itemDoubleClicked, this, [this] { ShowDetail(); });
    }
    auto *lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("尺码"), this), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("颜色"), this), 0, 1);
    lists->addWidget(m_sizes, 1, 0);
    lists->addWidget(m_colours, 1, 1);
    auto *sizeButtons = new QHBoxLayout;
    sizeButtons->addWidget(button("btAddSize", "增加尺码", &TFRM_KS_SET::AddSizes));
    sizeButtons->addWidget(button("btDeleteSize", "删除尺码", &TFRM_KS_SET::DeleteSize));
    auto *colourButtons = new QHBoxLayout;
    colourButtons->addWidget(button("btAddColour", "增加颜色", &TFRM_KS_SET::AddColours));
    colourButtons->addWidget(button("btDeleteColour", "删除颜色", &TFRM_KS_SET::DeleteColour));
    lists->addLayout(sizeButtons, 2, 0);
    lists->addLayout(colourButtons, 2, 1);

    // The picture over its "没有图片" label.
    auto *pictureBox = new QWidget(this);
    auto *stack = new QStackedLayout(pictureBox);
    stack->setStackingMode(QStackedLayout::StackAll);
    m_picture = new QLabel(pictureBox);
    m_picture->setObjectName(QStringLiteral("StylePicture"));
    m_picture->setProperty("Tag", 1);
    m_picture->setToolTip(QStringLiteral("双击查看原尺寸图"));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumSize(160, 160);
    // A QLabel has no signal for a double click, so eventFilter watches for it and opens the
    // picture in its full size.
    m_picture->installEventFilter(this);
    m_noPicture = new QLabel(QStringLiteral("没有图片"), pictureBox);
    m_noPicture->setObjectName(QStringLiteral("NoPictureLabel"));
    m_noPicture->setAlignment(Qt::AlignCenter);
    stack->addWidget(m_picture);
    stack->addWidget(m_noPicture);
    m_picture->hide();
    m_pictureMenu = new QMenu(this);
    connect(m_pictureMenu->addAction(QStringLiteral("装入图片")), &QAction::triggered, this, [this] { LoadPicture(); });
    connect(m_pictureMenu->addAction(QStringLiteral("另存图片")), &QAction::triggered, this,
            [this] { SavePictureAs(); });
    connect(m_pictureMenu->addAction(QStringLiteral("清除图片")), &QAction::triggered, this,
            [this] { ClearPicture(); });
    // The menu belongs to the box and not to the picture label, because that label is hidden when
    // a style has no picture, and a picture must still be loadable then.
    pictureBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pictureBox, &QWidget::customContextMenuRequested, this,
            [this, pictureBox](const QPoint &At) { m_pictureMenu->popup(pictureBox->mapToGlobal(At)); });

    auto *side = new QVBoxLayout;
    side->addLayout(goodsButtons);
    side->addLayout(lists, 1);
    side->addWidget(pictureBox);

    // The category tree and its three buttons belong to the browse state too.
    m_tree->setProperty("Tag", 1);
    // Categories are moved by drag and drop here; the editor writes a move
    // and the new depths below it in one transaction.
    ConnectCategoryTree(
        *this, *m_tree, *m_panel, *buildEditPanel(), m_opened, [this] { fillCategories(); }, [this] { LoadList(); },
        true);

    QTableView *grid = m_panel->Grid();
    grid->setToolTip(QStringLiteral("按Ctrl+F查找"));
    // The style is typed into the grid, its prices too.
    const std::pair<const char *, int> widths[] = {{"ID", 60},    {"NAME", 100}, {"UNITNAME", 30}, {"UNITTAX", 40},
                                                   {"JHDJ1", 60}, {"XSDJ1", 60}, {"LSDJ1", 60},    {"CATNO", 50},
                                                   {"DJ", 50},    {"BZ", 50},    {"SB", 50},       {"CF", 80},
                                                   {"LL", 50},    {"JXSL", 50},  {"XXSL", 50},     {"IS_USED", 60}};
    std::vector<InPlaceColumn> columns;
    for (const auto &[field, width] : widths)
        columns.emplace_back(QString::fromLatin1(field), width);
    // Colours the last column, which is IS_USED as long as it stays the last entry of the widths
    // above.
    columns.back().background = QColor(0xFF, 0xFF, 0x80);
    // The hint says what becomes of the prices.
    for (InPlaceColumn &c : columns)
        if (c.field.startsWith(u"JHDJ") || c.field.startsWith(u"XSDJ") || c.field.startsWith(u"LSDJ"))
            c.hint = QStringLiteral("增加或编辑款式时在这里输入价格，保存时写入这个款式的每个商品");
    InPlaceCells &cells = m_panel->EditInPlace(std::move(columns)).SetSortable(true);
    // The same codes stand in the edit panel's IS_USED box; a new state has to be added in both
    // places.
    cells.SetKeys(QStringLiteral("IS_USED"),
                  {{QStringLiteral("1"), QStringLiteral("使用")}, {QStringLiteral("2"), QStringLiteral("停用")}});
    // Brings the grid's key presses to eventFilter, which handles Ctrl+F.
    grid->installEventFilter(this);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    m_gridMenu = new QMenu(this);
    QAction *attributes = m_gridMenu->addAction(QStringLiteral("服装属性设置"));
    attributes->setObjectName(QStringLiteral("N1"));
    // The right is asked once, when the window is built, so a right granted later shows after the
    // window is opened again.
    attributes->setEnabled(GET_HASQX(265, -1));
    connect(attributes, &QAction::triggered, this, [] { ShowColourSizeLists(1); });
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint &At) { m_gridMenu->popup(grid->viewport()->mapToGlobal(At)); });

    m_panel->AfterOpen = [](ClientDataSet &ds) {
        const std::pair<const char *, const char *> titles[] = {
            {"ID", "款号"},    {"NAME", "品名"},   {"UNITNAME", "单位"}, {"UNITTAX", "转换率"},
            {"JHDJ1", "进价"}, {"XSDJ1", "销价"},  {"LSDJ1", "吊牌价"},  {"CATNO", "分类"},
            {"DJ", "品牌"},    {"BZ", "标准"},     {"SB", "商标"},       {"CF", "成份"},
            {"LL", "里料"},    {"JXSL", "进税率"}, {"XXSL", "销税率"},   {"IS_USED", "是否使用"}};
        // The hidden fields are still needed in the query: the search and beforePost use ZJM,
        // newRecord sets TYPE, and saveStyle writes CARGO_TYPE.
        for (const char *hidden : {"TYPE", "ZJM", "CARGO_TYPE"})
            ds.FieldByName(QString::fromLatin1(hidden)).SetVisible(false);
        for (const auto &[name, title] : titles)
            ds.FieldByName(QString::fromLatin1(name)).SetDisplayLabel(QString::fromUtf8(title));
        // Hides the purchase price by the same right as its row in the edit panel, so the two must
        // change together.
        ds.FieldByName(u"JHDJ1").SetVisible(GET_HASQX(-1, 1));
        const QString price = Session().PUB_PriceDisplayFormat;
        // Without a session format the prices keep the display format they have.
        for (const char16_t *name : {u"JHDJ1", u"XSDJ1", u"LSDJ1"})
            if (!price.isEmpty())
                ds.FieldByName(name).SetDisplayFormat(price);
        for (const char16_t *name : {u"JXSL", u"XXSL"})
            ds.FieldByName(name).SetDisplayFormat(QStringLiteral("#%"));
    };
    m_panel->BeforeInsertRow = [this](ClientDataSet &) {
        if (!GET_HASQX(StyleModule, 1))
            throw Exception(QStringLiteral("对不起，您没有增加服装款式的权限"));
        // newRecord takes the category of the new style from the tree, so a node must be selected.
        // The root counts as a selection and gives category -1.
        if (!m_tree->Tree()->currentItem())
            throw Exception(QStringLiteral("您必须选择分类才能增加"));
    };
    m_panel->BeforeEditRow = [](ClientDataSet &) {
        if (!GET_HASQX(StyleModule, 2))
            throw Exception(QStringLiteral("对不起，您没有编辑服装款式的权限"));
    };
    m_panel->OnNewRecord = [this](ClientDataSet &ds) { newRecord(ds); };
    m_panel->OnBeginEdit = [this](ClientDataSet &ds) { beginEdit(ds); };
    m_panel->BeforePostRow = [this](ClientDataSet &ds) { beforePost(ds); };
    m_panel->BeforeDeleteRow = [this](ClientDataSet &ds) { return beforeDelete(ds); };
    m_panel->ApplyChanges = [this] { applyChanges(); };
    connect(m_panel, &MasterDataListPanel::stateChanged, this, [this] {
        const bool browsing = !m_panel->IsEditing();
        // The panel keeps its own tool buttons' states.
        QWidget *toolbar = m_panel->ToolButton(MasterDataListPanel::Add)->parentWidget();
        // The search goes through all descendants, so widgets inside the side layouts and the edit
        // panel are reached as well. The search box lies in the toolbar too but is no QToolButton,
        // so it is switched here like the others.
        for (QWidget *w : findChildren<QWidget *>())
            if (w->property("Tag").toInt() == 1 && !(qobject_cast<QToolButton *>(w) && w->parentWidget() == toolbar))
                w->setEnabled(browsing);
    });
    // m_opened holds back notices that arrive before Open has finished or while the window is
    // being destroyed. A Reset counts as a change of style, since the current row may then be
    // another one.
    m_observer = m_panel->DataSet().AddObserver([this](ClientDataSet::Notice n, int) {
        if (m_opened && (n == ClientDataSet::Notice::CurrentChanged || n == ClientDataSet::Notice::Reset))
            styleChanged();
    });

    auto *body = new QHBoxLayout(this);
    body->setContentsMargins(2, 2, 2, 2);
    body->addWidget(m_tree);
    body->addWidget(m_panel, 1);
    body->addLayout(side);
    resize(1100, 620);
}

QWidget *TFRM_KS_SET::buildEditPanel()
{
    auto *panel = new QWidget(m_panel->EditPanel());
    auto *form = new QFormLayout(panel);
    // Each line edit gets its field's name as object name, and the binding below uses that name as
    // the field. Renaming such an editor therefore changes which field it writes.
    std::vector<QLineEdit *> lines;
    const auto line = [&](const char *Name, const char *Caption) {
        auto *e = new QLineEdit(panel);
        e->setObjectName(QString::fromLatin1(Name));
        form->addRow(QString::fromUtf8(Caption), e);
        lines.push_back(e);
    };
    line("ID", "款号");
    line("NAME", "品名");
    m_unit = new QComboBox(panel);
    m_unit->setObjectName(QStringLiteral("UNITNAME"));
    m_unit->setEditable(true);
    form->addRow(QStringLiteral("单位"), m_unit);
    line("UNITTAX", "转换率");
    // The style's prices, as in the grid; the purchase price only for those
    // who may see costs.
    line("JHDJ1", "进价");
    form->setRowVisible(lines.back(), GET_HASQX(-1, 1));
    line("XSDJ1", "销价");
    line("LSDJ1", "吊牌价");
    m_category = new TQOV_ComboBox(panel);
    m_category->setObjectName(QStringLiteral("CATNO"));
    form->addRow(QStringLiteral("分类"), m_category);
    line("DJ", "品牌");
    line("BZ", "标准");
    line("SB", "商标");
    line("CF", "成份");
    line("LL", "里料");
    line("JXSL", "进税率");
    line("XXSL", "销税率");
    m_used = new TQOV_ComboBox(panel);
    m_used->setObjectName(QStringLiteral("IS_USED"));
    m_used->addItems({QStringLiteral("1"), QStringLiteral("2")});
    // The stored value is the number in front of the equals sign; the user sees the text behind
    // it.
    m_used->SetDISPLIST({QStringLiteral("1=使用"), QStringLiteral("2=停用")});
    form->addRow(QStringLiteral("是否使用"), m_used);
    // Bound once the list has its fields.
    connect(m_panel, &MasterDataListPanel::stateChanged, this, [this, lines] {
        // stateChanged comes again and again, so a property on the window records that the binding
        // is done. While the dataset is closed nothing is bound and the next signal tries again.
        static const char *const bound = "bound";
        if (property(bound).toBool() || !m_panel->DataSet().Active())
            return;
        setProperty(bound, true);
        FieldBinder &binder = m_panel->Binder();
        for (QLineEdit *e : lines)
            binder.bind(e, e->objectName());
        binder.bind(m_unit, QStringLiteral("UNITNAME"));
        binder.bind(m_category, QStringLiteral("CATNO"));
        binder.bind(m_used, QStringLiteral("IS_USED"));
    });
    return panel;
}

// Prepares the units, the tree, the categories, the barcode formula and the filter before m_opened
// is set. Until then changes of the dataset do not run styleChanged, so the first list is loaded
// once, by the call at the end.
void TFRM_KS_SET::Open()
{
    QStringList units;
    GETVALUE_LIST(QStringLiteral("CARGO_MB"), QStringLiteral("MB_NAME"), QStringLiteral("WHERE MB_TYPE=86"), units);
    m_unit->clear();
    m_unit->addItems(units);
    m_panel->Cells()->SetPickList(QStringLiteral("UNITNAME"), units);
    {
        // Reloading clears and refills the tree; with its signals blocked, the selection handlers
        // do not run on a half-filled tree.
        const QSignalBlocker block(m_tree->Tree());
        m_tree->Reload();
    }
    fillCategories();
    // Node -1 stands for all categories, and LoadList adds no category condition for it.
    m_tree->Tree()->setCurrentItem(m_tree->FindNode(-1));
    SetBarcodeFormula(StoredBarcodeFormula());
    // The custom formula is read only when the stored choice is the custom one; otherwise the
    // member is empty.
    m_customFormula = BarcodeFormula() == CustomFormulaChoice() ? StoredCustomFormula() : QString();
    // The stored formula spells a line end as the six characters #13#10, so "a#13#10b" becomes two
    // lines here.
    m_customFormula.replace(QStringLiteral("#13#10"), QStringLiteral("\n"));
    // A blank box lets each row pass. Otherwise the text must occur in the code, the name or the
    // initials kept in ZJM, with upper and lower case told apart. Trimming serves the test for
    // blank alone: a space typed in front of a word is part of the search.
    m_panel->DataSet().SetFilterPredicate([this](ClientDataSet &ds) {
        const QString text = m_search->text();
        if (text.trimmed().isEmpty())
            return true;
        for (const char16_t *f : {u"ID", u"NAME", u"ZJM"})
            if (ds.FieldByName(f).AsString().contains(text, Qt::CaseSensitive))
                return true;
        return false;
    });
    m_opened = true;
    LoadList();
}

// The edit panel's box and the grid show names for stored category numbers. Both are refilled from
// the same pass over the tree so that they agree, and the grid is repainted because a category on
// show may have a new name.
void TFRM_KS_SET::fillCategories()
{
    std::vector<std::pair<QString, QString>> categories;
    FillCategoryChoices(*m_tree, *m_category,
                        [&](int Id, const QString &Name) { categories.emplace_back(QString::number(Id), Name); });
    if (InPlaceCells *cells = m_panel->Cells())
        cells->SetKeys(QStringLiteral("CATNO"), std::move(categories));
    m_panel->Grid()->viewport()->update();
}

// Builds the query anew each time, because the category condition depends on the tree's selection.
// It does nothing during an edit, since reopening the list would drop the open row.
void TFRM_KS_SET::LoadList()
{
    if (m_panel->IsEditing())
        return;
    QString condition;
    const int selected = m_tree->SelectedId();
    if (selected != -1) {
        QString ids;
        GetSubTreeIds(QString::number(selected), QStringLiteral("CARGRCAT"), QStringLiteral("CATNO"), ids);
        QStringList numbers;
        // Each id is turned into a number before it enters the SQL text. Ids 5, 6 and 7 give " AND
        // A.CATNO IN (5,6,7)".
        for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts))
            numbers.append(QString::number(StrToIntZero(id.trimmed())));
        if (!numbers.isEmpty())
            condition = QStringLiteral(" AND A.CATNO IN (") + numbers.join(u',') + u')';
    }
    const QString corp = QString::number(Session().PUB_CORPNO);
    // The price function's style form; it takes the style part literally.
    const QString pattern = QStringLiteral("CAST(A.ID||'/%' AS citext)");
    // For company 3, kind 1 and the name JHDJ1 this gives "GET_YDJ(3,1,CAST(A.ID||'/%' AS citext))
    // AS JHDJ1". The pattern and the name are filled in by one arg call, so a percent sign in the
    // pattern is not searched for further placeholders.
    const auto price = [&](int Kind, const char *Name) {
        return QStringLiteral("GET_YDJ(%1,%2,%3) AS %4").arg(corp).arg(Kind).arg(pattern, QString::fromLatin1(Name));
    };
    m_panel->SetTable(QStringLiteral("VQ_SET"),
                      QStringLiteral("SELECT A.TYPE,A.ZJM,A.Cargo_Type,A.ID,A.NAME,A.UNITNAME,A.UnitTax,")
                          + price(1, "JHDJ1") + u',' + price(2, "XSDJ1") + u',' + price(3, "LSDJ1")
                          + QStringLiteral(",A.CATNO,A.DJ,A.BZ,A.SB,A.CF,A.LL,A.JXSL,A.XXSL,A.IS_USED FROM VQ_SET A"
                                           " WHERE TYPE=0")
                          + condition + QStringLiteral(" ORDER BY A.ID"));
    try {
        m_panel->Open();
        m_panel->DataSet().SetFiltered(true);
        m_panel->DataSet().First();
        // Called outright, so that the side lists and the picture fit the first row even if no
        // notice of a changed row has come, and are emptied when the list has no rows.
        styleChanged();
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// The precondition of the actions that work on a stored style at once: the list is open, has a
// row, and no edit is pending. Their buttons are disabled during an edit, but the methods test for
// themselves as well.
bool TFRM_KS_SET::browsingWithRows() const
{
    const ClientDataSet &ds = m_panel->DataSet();
    return ds.Active() && !ds.IsEmpty() && !styleSetEditing(ds);
}

// An empty result means that there is no current style; callers test for it before they use the
// code as a key.
QString TFRM_KS_SET::currentStyle() const
{
    ClientDataSet &ds = m_panel->DataSet();
    return ds.Active() && !ds.IsEmpty() ? ds.FieldByName(u"ID").AsString() : QString();
}

// Brings the colours, sizes and picture into line with the current row. It does nothing during an
// edit: saveStyle reads the two list widgets to know which goods to write, so they must stay as
// they were when the edit began.
void TFRM_KS_SET::styleChanged()
{
    ClientDataSet &ds = m_panel->DataSet();
    if (!ds.Active() || styleSetEditing(ds))
        return;
    const QString style = currentStyle();
    const QString where = QStringLiteral("WHERE ID=") + QuoteSqlString(style);
    QStringList sizes;
    QStringList colours;
    try {
        if (!style.isEmpty()) {
            GETVALUE_LIST(QStringLiteral("KS_CM"), QStringLiteral("CM_ID"), where, sizes);
            GETVALUE_LIST(QStringLiteral("KS_YS"), QStringLiteral("YS_ID"), where, colours);
        }
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
    for (auto [list, entries] : {std::pair{m_sizes, &sizes}, std::pair{m_colours, &colours}}) {
        list->clear();
        list->addItems(*entries);
        // Selecting the first entry gives chosenGoods a colour and a size without a click by the
        // user.
        if (list->count() > 0)
            list->setCurrentRow(0);
    }
    showPicture();
}

// Keeps the full-size picture in m_image for the zoom window and for saving, and shows a scaled
// copy. The copy fits into the label's minimum size of 160 by 160 with its proportions kept, so
// 800 by 400 becomes 160 by 80. A null picture brings back the label that says there is none.
void TFRM_KS_SET::setPicture(const QPixmap &Picture)
{
    m_image = Picture;
    if (m_image.isNull()) {
        m_picture->clear();
        m_picture->hide();
        m_noPicture->show();
        return;
    }
    m_picture->setPixmap(m_image.scaled(m_picture->minimumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_noPicture->hide();
    m_picture->show();
}

void TFRM_KS_SET::showPicture()
{
    const QString style = currentStyle();
    QPixmap picture;
    if (!style.isEmpty() && m_temp.isValid()) {
        // The hexadecimal form of the code is used as the local name, because a style code may
        // hold characters that a file name cannot.
        const QString local = m_temp.filePath(TextToHex(style) + QStringLiteral(".JPG"));
        // Removing the file first keeps a leftover copy from being taken for the picture
        // downloaded now.
        QFile::remove(local);
        try {
            // A style without a picture is the common case, not an error.
            if (FILE_EXISTS(PicturePath(style))) {
                DOWNLOAD_FILE(PicturePath(style), local);
                if (!picture.load(local))
                    picture = QPixmap();
            }
        } catch (const Exception &) {
            // An error is not reported here: the style is shown without a picture, and moving
            // through the list is not interrupted by messages.
            picture = QPixmap();
        }
        QFile::remove(local);
    }
    setPicture(picture);
}

void TFRM_KS_SET::newRecord(ClientDataSet &ds)
{
    // The lists still hold the entries of the style shown before. If they stayed, saveStyle would
    // create goods of the new style for those colours and sizes.
    m_sizes->clear();
    m_colours->clear();
    setPicture(QPixmap());
    ds.FieldByName(u"TYPE").SetAsInteger(0);
    ds.FieldByName(u"IS_USED").SetAsInteger(1);
    ds.FieldByName(u"UNITTAX").SetAsInteger(1);
    ds.FieldByName(u"CARGO_TYPE").SetAsInteger(0);
    ds.FieldByName(u"CATNO").SetAsInteger(m_tree->SelectedId());
    // With no old code, saveStyle uses the new code itself as the key and applyChanges sees no
    // renaming.
    m_oldCode.clear();
}

void TFRM_KS_SET::beginEdit(ClientDataSet &ds)
{
    // The code before the edit is the key under which the server still has the row. beforePost
    // compares it to detect a renaming, and saveStyle finds the row by it.
    m_oldCode = ds.FieldByName(u"ID").AsString();
}

// Checks and completes the row before it is posted; a thrown Exception carries the refusal. The
// early returns matter: a new style ends after the test for duplicates, an unchanged code ends
// after that, and the rest applies to a renaming alone.
void TFRM_KS_SET::beforePost(ClientDataSet &ds)
{
    // Drops a mark left by an earlier deletion, which would otherwise make applyChanges delete
    // that style instead of saving this row.
    m_deleting.clear();
    const QString code = ds.FieldByName(u"ID").AsString().trimmed();
    if (code.contains(u'/'))
        throw Exception(QStringLiteral("对不起，款号内不能存在“/”"));
    ds.FieldByName(u"ID").SetAsString(code);
    const int category = ds.FieldByName(u"CATNO").AsInteger();
    // A category that no longer exists does not refuse the style; it is moved to -1, the root.
    if (!GETVALUE_IS(QStringLiteral("CARGRCAT"), QStringLiteral("CATNO"), {Variant(category)}))
        ds.FieldByName(u"CATNO").SetAsInteger(-1);
    if (code.isEmpty())
        throw Exception(QStringLiteral("款号不能为空！"));
    // A new database has no units to choose from yet: the box takes a typed one.
    if (ds.FieldByName(u"UNITNAME").AsString().trimmed().isEmpty())
        throw Exception(QStringLiteral("计量单位不能为空！请在“单位”中选择或直接输入一个单位，例如“件”"));
    if (ds.FieldByName(u"UNITTAX").AsInteger() < 1)
        throw Exception(QStringLiteral("计量单位转换率不能小于1"));
    for (const auto &[name, caption] : {std::pair{u"JHDJ1", "进价"}, {u"XSDJ1", "销价"}, {u"LSDJ1", "吊牌价"}}) {
        Field &price = ds.FieldByName(name);
        // A price left empty is allowed and skips both limits. Zero and the maximum itself are
        // accepted, since the tests are for below and above.
        if (price.IsNull())
            continue;
        if (price.AsDecimal() < Decimal())
            throw Exception(QStringLiteral("对不起，%1不能小于0").arg(QString::fromUtf8(caption)));
        if (price.AsDecimal() > Decimal::fromInt(MaxStylePrice))
            throw Exception(QStringLiteral("对不起，%1不能超过%2").arg(QString::fromUtf8(caption)).arg(MaxStylePrice));
    }
    CheckReservedChars(code);
    // The initials are worked out again from the name on each post, so they follow a changed name
    // and the search finds the style by them.
    ds.FieldByName(u"ZJM").SetAsString(ChineseToPinyinInitials(ds.FieldByName(u"NAME").AsString()));
    // Colours and sizes are kept in the same table under TYPE 1 and 2. With the 0 in the key, a
    // style may have the same code as a colour or a size.
    const std::vector<Variant> key{Variant(code), Variant(0)};
    if (newStyle(ds)) {
        if (GETVALUE_IS(QStringLiteral("VQ_SET"), QStringLiteral("ID;TYPE"), key))
            throw Exception(QStringLiteral("款号不能重复"));
        return;
    }
    if (code == m_oldCode)
        return;
    // A style that has goods cannot be renamed, because their ids begin with the old code. The
    // code is escaped so that "_" or "%" in it stands for itself: "A_1" does not count the goods
    // of "AB1".
    const Variant goods = GET_SQLFIELD(QStringLiteral("SELECT COUNT(*) AS FCOUNT FROM CARGO WHERE ID LIKE ")
                                           + LikePatternSql(EscapeLikeText(m_oldCode) + QStringLiteral("/%")),
                                       QStringLiteral("FCOUNT"));
    if (goods.toInt64() > 0)
        throw Exception(QStringLiteral("对不起,这个款号已经使用.不能修改"));
    CheckCargoInUse(m_oldCode + QStringLiteral("/%"), true);
    // Case alone is no new code: the database compares codes without it.
    if (code.compare(m_oldCode, Qt::CaseInsensitive) != 0
        && GETVALUE_IS(QStringLiteral("VQ_SET"), QStringLiteral("ID;TYPE"), key))
        throw Exception(QStringLiteral("款号不能重复"));
}

// Errors are shown here and answered with false, so the style stays. The code is noted in
// m_deleting after the user has confirmed; applyChanges takes it from there and not from the
// dataset's current row.
bool TFRM_KS_SET::beforeDelete(ClientDataSet &ds)
{
    m_deleting.clear();
    try {
        if (!GET_HASQX(StyleModule, 3))
            throw Exception(QStringLiteral("对不起，您没有删除服装款式的的权限"));
        const QString style = ds.FieldByName(u"ID").AsString();
        CheckCargoInUse(style + QStringLiteral("/%"), true);
        if (!AskOkCancel(QStringLiteral("真的要删除吗？"), QuestionIcon::Warning))
            return false;
        m_deleting = style;
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return false;
    }
    return true;
}

// Sends either the deletion noted in m_deleting or the posted row. The change log is merged after
// the database work has succeeded, so an error thrown there leaves the local changes marked as not
// yet sent.
void TFRM_KS_SET::applyChanges()
{
    ClientDataSet &ds = m_panel->DataSet();
    if (!m_deleting.isEmpty()) {
        const QString style = m_deleting;
        // Cleared before the attempt, so a deletion that fails is not repeated by the next save.
        m_deleting.clear();
        deleteStyle(style);
        ds.MergeChangeLog();
        // A file cannot be rolled back with the database, so the picture goes after the commit. An
        // error at this point is shown and does not undo the deletion.
        try {
            if (FILE_EXISTS(PicturePath(style)))
                DELETE_FILE(PicturePath(style));
        } catch (const Exception &e) {
            // The style is gone; only its picture stayed behind.
            ShowApplicationException(e);
        }
        styleChanged();
        return;
    }
    const QString code = ds.FieldByName(u"ID").AsString();
    // Worked out before the change log is merged, because merging takes away the row's Inserted
    // status, and before m_oldCode receives the new code.
    const bool renamed =
        ds.CurrentUpdateStatus() != ClientDataSet::UpdateStatus::Inserted && !m_oldCode.isEmpty() && code != m_oldCode;
    saveStyle(ds);
    ds.MergeChangeLog();
    if (renamed) {
        try {
            // The picture is stored under the style code and has to follow a renaming; a style
            // without a picture is passed over.
            if (FILE_EXISTS(PicturePath(m_oldCode)))
                RENAME_FILE(PicturePath(m_oldCode), PicturePath(code));
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    }
    // The stored code is now the old one for whatever edit comes next.
    m_oldCode = code;
    styleChanged();
}

// Writes the style row, the links and prices that depend on its code, and its goods in one
// transaction, so a failure at any of them leaves the database as it was.
void TFRM_KS_SET::saveStyle(ClientDataSet &ds)
{
    const QString code = ds.FieldByName(u"ID").AsString();
    const bool inserted = ds.CurrentUpdateStatus() == ClientDataSet::UpdateStatus::Inserted;
    // The key under which the server has the row. After a renaming from "A1" to "A2", old is "A1"
    // and code is "A2": the row is looked up by the first and receives the second.
    const QString old = inserted || m_oldCode.isEmpty() ? code : m_oldCode;
    const auto text = [&](const char16_t *Name) { return Variant(ds.FieldByName(Name).AsString()); };
    const auto integer = [&](const char16_t *Name) { return Variant(ds.FieldByName(Name).AsInteger()); };
    const QStringList colours = listEntries(m_colours);
    const QStringList sizes = listEntries(m_sizes);
    inTransaction([&] {
        // The values must stand in the same order as the field names passed to WRITEVALUE below,
        // fifteen of each. A new field has to be put at the same place in both.
        const std::vector<Variant> values{
            Variant(code),     text(u"NAME"),       text(u"ZJM"),       integer(u"CARGO_TYPE"),
            text(u"UNITNAME"), integer(u"UNITTAX"), integer(u"CATNO"),  text(u"DJ"),
            text(u"BZ"),       text(u"SB"),         text(u"CF"),        text(u"LL"),
            integer(u"JXSL"),  integer(u"XXSL"),    integer(u"IS_USED")};
        WRITEVALUE(QStringLiteral("VQ_SET"),
                   QStringLiteral("ID;NAME;ZJM;Cargo_Type;UNITNAME;UnitTax;CATNO;DJ;BZ;SB;CF;LL;JXSL;XXSL;IS_USED"),
                   QStringLiteral("ID;TYPE"), {Variant(old), Variant(0)}, values, inserted ? 3 : 1);
        if (old != code) {
            // The colour and size links follow the code, and so do the
            // style's prices of every company.
            for (const char *table : {"KS_YS", "KS_CM"})
                EXECSQL(QStringLiteral("UPDATE ") + QString::fromLatin1(table) + QStringLiteral(" SET ID=")
                        + QuoteSqlString(code) + QStringLiteral(" WHERE ID=") + QuoteSqlString(old));
            EXECSQL(QStringLiteral("DELETE FROM CARGOPRC WHERE ID=") + QuoteSqlString(StylePriceId(code)));
            EXECSQL(QStringLiteral("UPDATE CARGOPRC SET ID=") + QuoteSqlString(StylePriceId(code))
                    + QStringLiteral(" WHERE ID=") + QuoteSqlString(StylePriceId(old)));
        }
        WriteStylePrices(ds);
        // Goes over the goods on each save, so that they take on the style's changed data. Three
        // colours and four sizes give twelve calls; if either list is empty, as for a new style,
        // there are none.
        for (const QString &c : colours)
            for (const QString &s : sizes)
                CreateStyleItems(*this, ds, goodsId(code, c, s));
    });
}

// Removes what refers to the style before the style row itself. The key of that last deletion
// includes TYPE 0, so a colour or size with the same code remains.
void TFRM_KS_SET::deleteStyle(const QString &Style)
{
    inTransaction([&] {
        const QString key = QuoteSqlString(Style);
        for (const char *table : {"KS_YS", "KS_CM", "GROUP_PRICE"})
            EXECSQL(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table) + QStringLiteral(" WHERE ID=") + key);
        deleteGoods(EscapeLikeText(Style) + QStringLiteral("/%"));
        DELETEVALUE(QStringLiteral("VQ_SET"), QStringLiteral("ID;TYPE"), {Variant(Style), Variant(0)});
    });
}

void TFRM_KS_SET::AddColours()
{
    addAttributes(true);
}

void TFRM_KS_SET::AddSizes()
{
    addAttributes(false);
}

void TFRM_KS_SET::DeleteColour()
{
    deleteAttribute(true);
}

void TFRM_KS_SET::DeleteSize()
{
    deleteAttribute(false);
}

// Offers the colours or sizes in use that the style does not have yet, stores the chosen ones and
// creates the missing goods. This is written at once and not through the panel's edit, which is
// why a stored row must be current.
void TFRM_KS_SET::addAttributes(bool Colours)
{
    if (!browsingWithRows())
        return;
    ClientDataSet &ds = m_panel->DataSet();
    const QString style = currentStyle();
    QListWidget *list = Colours ? m_colours : m_sizes;
    try {
        QStringList candidates;
        // TYPE 1 rows are the colours, listed by their code, and TYPE 2 rows the sizes, listed by
        // their DataIndex. Entries out of use are not offered.
        GETVALUE_LIST(QStringLiteral("VQ_SET"), QStringLiteral("ID"),
                      Colours ? QStringLiteral("WHERE TYPE=1 AND IS_USED=1 Order By Id")
                              : QStringLiteral("WHERE TYPE=2 AND IS_USED=1 Order By DataIndex"),
                      candidates);
        const QStringList present = listEntries(list);
        candidates.erase(
            std::remove_if(candidates.begin(), candidates.end(), [&](const QString &c) { return present.contains(c); }),
            candidates.end());
        // The list goes in as the offer and comes back as the user's choice, so from here on
        // candidates holds the chosen entries alone.
        if (!GET_SELECT_LIST(Colours ? QStringLiteral("选择颜色") : QStringLiteral("选择尺码"), candidates, {}, true))
            return;
        // Each chosen entry is combined with each entry of the other list: two new colours and
        // three sizes give six goods. If the other list is still empty, the link alone is stored,
        // and the goods come when the other side is added.
        const QStringList others = listEntries(Colours ? m_sizes : m_colours);
        inTransaction([&] {
            const QString table = Colours ? QStringLiteral("KS_YS") : QStringLiteral("KS_CM");
            const QString column = Colours ? QStringLiteral("YS_ID") : QStringLiteral("CM_ID");
            for (const QString &chosen : candidates) {
                // A link that is already there, for instance because another client has just added
                // it, is left as it is and does not break off the transaction.
                EXECSQL(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (ID,") + column
                        + QStringLiteral(") VALUES (") + QuoteSqlString(style) + u',' + QuoteSqlString(chosen)
                        + QStringLiteral(") ON CONFLICT DO NOTHING"));
                // Colour-major, as a save writes them.
                if (Colours) {
                    for (const QString &s : others)
                        CreateStyleItems(*this, ds, goodsId(style, chosen, s));
                } else {
                    for (const QString &c : others)
                        CreateStyleItems(*this, ds, goodsId(style, c, chosen));
                }
            }
        });
        // The widget is extended after the commit. Entries shown without being stored would be
        // turned into goods by the next save.
        list->addItems(candidates);
        if (list->count() > 0)
            list->setCurrentRow(0);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// Removes one colour or size together with the goods that have it. The goods are checked for use
// before the transaction begins, and the list entry goes after the database has accepted the
// deletion.
void TFRM_KS_SET::deleteAttribute(bool Colours)
{
    if (!browsingWithRows())
        return;
    QListWidget *list = Colours ? m_colours : m_sizes;
    QListWidgetItem *item = list->currentItem();
    if (!item) {
        ShowWarning(Colours ? QStringLiteral("请先选择要删除的颜色") : QStringLiteral("请先选择要删除的尺码"));
        return;
    }
    const QString style = currentStyle();
    const QString value = item->text();
    if (!AskYesNo((Colours ? QStringLiteral("是否删除颜色“") : QStringLiteral("是否删除尺码“")) + value
                      + QStringLiteral("”？"),
                  PromptAnswer::No))
        return;
    try {
        // For style "A1" the colour "红" is checked as "A1/红/%" and the size "L" as "A1/%/L".
        CheckCargoInUse(
            Colours ? goodsId(style, value, QStringLiteral("%")) : goodsId(style, QStringLiteral("%"), value), true);
        inTransaction([&] {
            // The fixed parts are escaped one by one and the wildcard is not, so it is the only
            // part that matches freely.
            deleteGoods(Colours ? goodsId(EscapeLikeText(style), EscapeLikeText(value), QStringLiteral("%"))
                                : goodsId(EscapeLikeText(style), QStringLiteral("%"), EscapeLikeText(value)));
            DELETEVALUE(Colours ? QStringLiteral("KS_YS") : QStringLiteral("KS_CM"),
                        Colours ? QStringLiteral("ID;YS_ID") : QStringLiteral("ID;CM_ID"),
                        {Variant(style), Variant(value)});
        });
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return;
    }
    // takeItem hands the entry over to the caller, who has to delete it.
    delete list->takeItem(list->row(item));
    if (list->count() > 0)
        list->setCurrentRow(0);
}

// Checks the file before it is sent: its size first, then whether it can be decoded as a picture.
// The file itself is uploaded, not a newly encoded copy, and the display changes after the upload
// has succeeded.
void TFRM_KS_SET::LoadPicture()
{
    ClientDataSet &ds = m_panel->DataSet();
    if (!ds.Active() || ds.IsEmpty()) {
        ShowWarning(QStringLiteral("没有数据"));
        return;
    }
    // The picture is stored under the style code, and the code of a new style is not settled until
    // it is saved.
    if (newStyle(ds)) {
        ShowWarning(QStringLiteral("对不起，您不能在增加款式的状态下装入图片"));
        return;
    }
    const auto file =
        Prompts().openFileName(QStringLiteral("打开图片文件"), QString(), QStringLiteral("All (*.jpg *.jpeg)"));
    if (!file || file->isEmpty())
        return;
    const QFileInfo info(*file);
    if (info.size() > MaxPictureBytes) {
        ShowWarning(QStringLiteral("对不起，您上传的图片文件大小不能超过100K"));
        return;
    }
    QPixmap picture;
    if (!picture.load(*file)) {
        ShowWarning(QStringLiteral("对不起，这个文件不是可以装入的图片"));
        return;
    }
    try {
        UPLOAD_FILE(PicturePath(currentStyle()), *file);
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return;
    }
    setPicture(picture);
}

void TFRM_KS_SET::SavePictureAs()
{
    if (m_image.isNull())
        return;
    const auto file =
        Prompts().saveFileName(QStringLiteral("另存图片"), QString(), QStringLiteral("All (*.jpg *.jpeg)"));
    if (!file || file->isEmpty())
        return;
    // Writes the full-size picture, not the scaled copy. The format is given explicitly, so the
    // result is a JPEG whatever ending the user typed.
    if (!m_image.save(*file, "JPG"))
        ShowError(QStringLiteral("保存图片出错：") + *file);
}

void TFRM_KS_SET::ClearPicture()
{
    const QString style = currentStyle();
    if (style.isEmpty() || !browsingWithRows())
        return;
    try {
        // Asking first makes clearing harmless for a style that has no picture on the server.
        if (FILE_EXISTS(PicturePath(style)))
            DELETE_FILE(PicturePath(style));
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return;
    }
    setPicture(QPixmap());
}

// Fills the three parts from the current row and the current list entries. If one is missing it
// warns and answers false, so callers stop without a message of their own.
bool TFRM_KS_SET::chosenGoods(QString &Style, QString &Colour, QString &Size) const
{
    Style = currentStyle();
    Colour = m_colours->currentItem() ? m_colours->currentItem()->text() : QString();
    Size = m_sizes->currentItem() ? m_sizes->currentItem()->text() : QString();
    if (Style.isEmpty() || Colour.isEmpty() || Size.isEmpty()) {
        ShowWarning(QStringLiteral("对不起,您这个款式没有设定颜色及尺码"));
        return false;
    }
    return true;
}

void TFRM_KS_SET::ShowDetail()
{
    QString style, colour, size;
    if (!browsingWithRows() || !chosenGoods(style, colour, size))
        return;
    // Qt does not support exceptions that leave a slot. This method runs from a button or a double
    // click, so errors are shown here and not passed on; the other actions do the same.
    try {
        ShowCargoItem(0, goodsId(style, colour, size));
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

void TFRM_KS_SET::EditPrices()
{
    QString style, colour, size;
    if (!browsingWithRows() || !chosenGoods(style, colour, size))
        return;
    try {
        if (!GET_HASQX(StyleModule, 7))
            throw Exception(QStringLiteral("您没有管理多价格的权限"));
        // The group prices are edited for the style as a whole, although the test above also asks
        // for a colour and a size.
        EditGroupPrices(style);
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

void TFRM_KS_SET::EditOpening()
{
    QString style, colour, size;
    if (!browsingWithRows() || !chosenGoods(style, colour, size))
        return;
    try {
        if (!GET_HASQX(StyleModule, 9))
            throw Exception(QStringLiteral("对不起，您没有录入期初库存的权限"));
        // Unlike the group prices, the opening stock belongs to a single goods item and to the
        // login company.
        EditOpeningStock(Session().PUB_CORPNO, goodsId(style, colour, size));
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

// Prints with two datasets: the style list itself, and a small one with a single row that holds
// the chosen style, colour and size. Colour and size may be empty here, so a style without them
// can be printed.
void TFRM_KS_SET::Print()
{
    if (!browsingWithRows())
        return;
    ClientDataSet &ds = m_panel->DataSet();
    ClientDataSet vq;
    for (const char *name : {"KSBH", "YS", "CM"}) {
        FieldDef def;
        def.name = QString::fromLatin1(name);
        def.type = FieldType::ftString;
        def.size = 50;
        vq.AddFieldDef(def);
    }
    vq.CreateDataSet();
    vq.FieldByName(u"KSBH").SetDisplayLabel(QStringLiteral("款式编号"));
    vq.FieldByName(u"YS").SetDisplayLabel(QStringLiteral("颜色"));
    vq.FieldByName(u"CM").SetDisplayLabel(QStringLiteral("尺码"));
    vq.Append();
    vq.FieldByName(u"KSBH").SetAsString(currentStyle());
    vq.FieldByName(u"YS").SetAsString(m_colours->currentItem() ? m_colours->currentItem()->text() : QString());
    vq.FieldByName(u"CM").SetAsString(m_sizes->currentItem() ? m_sizes->currentItem()->text() : QString());
    vq.Post();
    try {
        // The datasets are passed by pointer and vq lives in this method, so its pointer must not
        // be used after the call has returned. The captions follow the order of the datasets.
        PrintWithFormat(StyleModule, {{QStringLiteral("BSITEM"), &ds}, {QStringLiteral("Vq_Id"), &vq}},
                        {QStringLiteral("服装款式"), QStringLiteral("服装编号")});
    } catch (const Exception &e) {
        ShowApplicationException(e);
    }
}

bool TFRM_KS_SET::eventFilter(QObject *watched, QEvent *event)
{
    // Without a picture the double click is not taken and goes on to the base class.
    if (watched == m_picture && event->type() == QEvent::MouseButtonDblClick && !m_image.isNull()) {
        ShowCargoImage(QString(), 0, &m_image, this);
        return true;
    }
    if (watched == m_panel->Grid() && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The modifiers must be Ctrl alone, so Ctrl+Shift+F is passed on.
        if (key->key() == Qt::Key_F && key->modifiers() == Qt::ControlModifier) {
            // Ctrl+F looks for a style in the grid.
            if (m_panel->DataSet().Active()) {
                TFrmCxLocateDlg locate(this);
                locate.SetDataView(m_panel->Grid(), &m_panel->DataSet());
                locate.ShowLocateDialog();
            }
            // The key is taken even while the list is closed, so the grid does not act on it.
            return true;
        }
    }
    return TCustomQovForm::eventFilter(watched, event);
}

bool TFRM_KS_SET::canClose()
{
    // Refused without a word while a style is edited.
    return !m_panel->IsEditing();
}

} // namespace quendix
