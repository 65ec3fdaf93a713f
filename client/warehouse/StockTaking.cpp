/*
 * Implements stock-taking documents and the count sheets that belong to them. A stock-taking
 * covers either a whole store, with lines filled from the stock when it is added, or single goods
 * entered by hand. Whole-store counts go through sheets, which open from a saved stock-taking and
 * carry its number in LINK_DJBH. That link decides whether the stock-taking may be deleted or
 * posted, and the stock-taking's state decides whether its sheets may be changed.
 */
#include "client/warehouse/StockTaking.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/DocumentTypes.h"
#include "client/documents/DocumentWindowClass.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/RightsChecks.h"
#include "client/warehouse/StockTakingRules.h"
#include "client/warehouse/WarehouseDocuments.h"
#include "client/warehouse/WarehouseTypes.h"
#include "client/warehouse/WarehouseWindow.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/StringObjectList.h"
#include "client/widgets/TFRM_SELECT_GROUP.h"
#include "client/widgets/TFRM_SELECTCZRIGHT.h"
#include "client/widgets/TfrmWaiting.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"
#include "foundation/SqlLiterals.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStringDecoder>
#include <QToolButton>

namespace quendix {

namespace {

// Both document types are kept in PDD_ORDER and told apart by DJLX, so a lookup there needs the
// type besides company and number.
constexpr int kStockTaking = 123;
constexpr int kCountSheet = 172;

using Column = DocumentPolicy::Column;

// Common to both windows, which differ only in the first handler. Neither uses the layout's store
// sides: the stock-taking keeps its store in m_store, a sheet in its header's STORENO.
WarehouseLayout noStoreLayout(int FirstHandler)
{
    WarehouseLayout l;
    l.sides = WarehouseLayout::Sides::None;
    l.costAtLocation = false;
    l.stockWarning = false;
    l.firstHandler = FirstHandler;
    return l;
}

// True as soon as one sheet names this document in LINK_DJBH. The sheet's state is not looked at,
// and the sheet must be of the same company to be found.
bool hasCountSheet(int CorpNo, const QString &Djbh)
{
    return GETVALUE_IS(QStringLiteral("PDD_ORDER"), QStringLiteral("CORPNO;DJLX;LINK_DJBH"),
                       {Variant(CorpNo), Variant(kCountSheet), Variant(Djbh)});
}

// Location picker over the store's locations; the chosen key, or nothing.
std::optional<int> pickPlace(int CorpNo, int StoreNo)
{
    // The list serves as both offer and answer: after the picker returns, its first entry is the
    // choice. "12=A" gives 12. The default location is the valid key -1, which is why a cancelled
    // choice is nullopt and not a number.
    QStringList list;
    GetHWList(CorpNo, list, StoreNo);
    list.append(QStringLiteral("-1=默认货位"));
    if (!GET_SELECT_LIST(QStringLiteral("选择货位"), list, {}, false) || list.isEmpty())
        return std::nullopt;
    return list.first().section(u'=', 0, 0).toInt();
}

// In the lines QUANTITY and AMOUNT are the book figures, SHOW_QUANTITY is what was counted, and
// the YK_ fields hold the difference. LSJE is shown in the grid without being one of lineColumns.
DocumentPolicy stockTakingPolicy()
{
    DocumentPolicy p;
    p.storesScanMode = false;
    p.partnerTable.clear();
    p.lineDiscounts = false;
    p.handlerLabel = QStringLiteral("经手人：");
    p.handlerMissing = QStringLiteral("经办人不能为空");
    p.headerColumns = QStringLiteral("PD_TYPE,QUANTITY,STORENO,CORPNO,DJBH,STATE,ORDERDATE,P_S,ZDR,MEMO,SHHEREN,"
                                     "CZ_DATE,SUBTOTAL,DJLX")
                          .split(u',');
    p.lineColumns = QStringLiteral("LS_PRICE,YK_AMOUNT,YK_QUANTITY,SHOW_QUANTITY,UNITNAME,UNIT_TAX,DJLX,CORPNO,DJBH,"
                                   "ITEMNO,ID,SPMC,QUANTITY,PRICE,AMOUNT,HW")
                        .split(u',');
    p.gridColumns = {{QStringLiteral("ITEMNO"), QStringLiteral("序号"), true, true, 30},
                     {QStringLiteral("ID"), QStringLiteral("款号"), true, false, 100},
                     {QStringLiteral("SPMC"), QStringLiteral("品名"), true, true, 160},
                     {QStringLiteral("UNITNAME"), QStringLiteral("计量单位"), true, true, 60},
                     {QStringLiteral("PRICE"), QStringLiteral("成本单价"), true, true, 60},
                     {QStringLiteral("QUANTITY"), QStringLiteral("帐面数量"), true, true, 60},
                     {QStringLiteral("AMOUNT"), QStringLiteral("账面金额"), true, true, 100},
                     {QStringLiteral("LS_PRICE"), QStringLiteral("定价"), true, true, 50},
                     {QStringLiteral("LSJE"), QStringLiteral("码洋"), true, true, 90},
                     {QStringLiteral("SHOW_QUANTITY"), QStringLiteral("实盘数量"), true, false, 60},
                     {QStringLiteral("YK_QUANTITY"), QStringLiteral("盈亏数量"), true, true, 60},
                     {QStringLiteral("YK_AMOUNT"), QStringLiteral("盈亏金额"), true, true, 100},
                     {QStringLiteral("HW"), QStringLiteral("货位"), true, true, 54}};
    p.sumFields = {QStringLiteral("QUANTITY"), QStringLiteral("AMOUNT"), QStringLiteral("SHOW_QUANTITY"),
                   QStringLiteral("YK_QUANTITY"), QStringLiteral("YK_AMOUNT")};
    p.priceRight = false;
    p.log.audit = QStringLiteral("审核单据：");
    p.log.unaudit = QStringLiteral("反审核单据：");
    p.log.close = QStringLiteral("退出");
    p.popupMenu = false;
    return p;
}

// ---- stock-taking -------------------------------------------------------------

class StockTakingWindow final : public WarehouseWindow
{
public:
    explicit StockTakingWindow(const DocumentWindowClass &FormClass)
        : WarehouseWindow(FormClass, stockTakingPolicy(), noStoreLayout(WarehouseLayout::TheUser))
    {
        m_storeLabel = new QLabel(QStringLiteral("库    房："), headerPanel());
        m_storeLabel->setObjectName(QStringLiteral("QOV_LABEL1"));
        m_kind = new TQOV_ComboBox(headerPanel());
        m_kind->setObjectName(QStringLiteral("PD_TYPE"));
        // The items hold the bare numbers and the display list holds the captions, so kind() can
        // read the type from the item text. The box is disabled because the type is chosen when
        // adding and cannot change afterwards.
        m_kind->addItems({QStringLiteral("0"), QStringLiteral("1")});
        m_kind->SetDISPLIST({QStringLiteral("0=整库盘点"), QStringLiteral("1=单品盘点")});
        m_kind->setEnabled(false);
        addHeaderField(m_storeLabel, m_kind);
        auto *sheets = new QToolButton(headerPanel());
        sheets->setObjectName(QStringLiteral("QOV_Button1"));
        sheets->setText(QStringLiteral("实盘单"));
        sheets->setToolTip(QStringLiteral("录入实盘数"));
        sheets->setProperty("Tag", 1);
        addHeaderField(new QLabel(headerPanel()), sheets);
        // Exceptions must not escape from a slot into Qt's event loop, so they are shown here.
        connect(sheets, &QToolButton::clicked, this, [this] {
            try {
                openSheets();
            } catch (const Exception &e) {
                ShowApplicationException(e);
            }
        });
        // The handler already in place is copied and run first, so its other defaults stay and
        // only QUANTITY is put back to zero.
        auto newLine = Lines().OnNewRecord;
        Lines().OnNewRecord = [newLine](ClientDataSet &l) {
            newLine(l);
            // Book figures come from the stock, not a default.
            l.FieldByName(u"QUANTITY").SetAsDecimal(Decimal());
        };
        // A line whose ID is blank or only spaces is refused before it is posted.
        Lines().BeforePost = [](ClientDataSet &l) {
            if (l.FieldByName(u"ID").AsString().trimmed().isEmpty())
                throw Exception(QStringLiteral("对不起，商品不存在"));
        };
    }

    // The figures depend on the store as well as on the changed field, so m_store must be set
    // before lines are recalculated.
    void RecalcLineFields(const QString &FieldName) override
    {
        StockTakingRules::Recalc(Lines(), FieldName, Session().PUB_CORPNO, m_store);
    }

protected:
    // 0 is a whole store, 1 is single goods. toInt gives 0 for text that is no number, so an empty
    // box counts as a whole store.
    int kind() const { return m_kind->currentText().toInt(); }

    // Asks for the type and the store before the document exists; leaving either prompt throws and
    // so stops the adding. m_store and m_kind change only once both are answered, and
    // documentAdded then copies them into the new header.
    void beforeAdd() override
    {
        WarehouseWindow::beforeAdd();
        StringObjectList kinds;
        kinds.Add(QStringLiteral("整库盘点"), 0);
        kinds.Add(QStringLiteral("单品盘点"), 0);
        // The answer is the position in the list, and the entries stand in the order of the
        // PD_TYPE values. It therefore serves unchanged as the combo box index: 1 is single goods
        // in all three places.
        const int chosen = SHOW_SELECT_GROUP(QStringLiteral("请选择盘点类型"), kinds);
        if (chosen < 0)
            throw Exception(QStringLiteral("对不起,您必须选择盘点类型"));
        const SessionValues s = Session();
        ClientDataSet stores;
        // With the right, all stores of the company with TREENO=1 are offered; without it, only
        // those assigned to the user in USER_STORE.
        OPEN_DATASET(stores,
                     GET_HASQX(-1, 6)
                         ? QStringLiteral("SELECT STORENO,DESCRIPTION FROM ALLSTORE WHERE CORPNO=%1 AND TREENO=1")
                               .arg(s.PUB_CORPNO)
                         : QStringLiteral("SELECT A.STORENO,B.DESCRIPTION FROM USER_STORE A,ALLSTORE B"
                                          " WHERE A.STORENO=B.STORENO AND A.CORPNO=B.CORPNO AND B.CORPNO=%1"
                                          " AND A.USER_ID=%2")
                               .arg(s.PUB_CORPNO)
                               .arg(s.PUB_UserId),
                     -1);
        QStringList list;
        for (stores.First(); !stores.Eof(); stores.Next())
            list << stores.FieldByName(u"STORENO").AsString() + u'=' + stores.FieldByName(u"DESCRIPTION").AsString();
        // The picker reuses list for its answer, so a full copy is kept to look up the description
        // of the chosen store.
        const QStringList all = list;
        if (!GET_SELECT_LIST(QStringLiteral("选择库房"), list, {QString::number(m_store)}, false) || list.isEmpty())
            throw Exception(QStringLiteral("对不起，您必须选择库房"));
        m_store = list.first().section(u'=', 0, 0).toInt();
        // section(u'=', 1) takes everything after the first equals sign, so a description may
        // contain one itself: "5=A=B" shows "A=B".
        for (const QString &entry : all)
            if (entry.section(u'=', 0, 0).toInt() == m_store)
                m_storeLabel->setText(QStringLiteral("库    房：") + entry.section(u'=', 1));
        m_kind->setCurrentIndex(chosen);
        kindSwitch();
    }

    // Stamps the choices made in beforeAdd on the new header. A single-goods document starts
    // without lines; a whole-store one is filled at once.
    void documentAdded() override
    {
        WarehouseWindow::documentAdded();
        Header().FieldByName(u"STORENO").SetAsInteger(m_store);
        Header().FieldByName(u"PD_TYPE").SetAsInteger(kind());
        if (kind() != 0)
            return;
        try {
            fill();
        } catch (...) {
            // No stock-taking without its lines; the number stays used.
            Header().Cancel();
            throw;
        }
    }

    void headerShown(ClientDataSet::Notice Notice) override
    {
        WarehouseWindow::headerShown(Notice);
        ClientDataSet &h = Header();
        // While editing, the store and type come from beforeAdd or from the record already loaded,
        // and the header must not overwrite them. Otherwise they follow the document shown,
        // because recalculation, goods lookup and saving all read m_store and kind().
        if (!Editing() && h.Active() && !h.IsEmpty()) {
            m_store = h.FieldByName(u"STORENO").AsInteger();
            m_storeLabel->setText(QStringLiteral("库    房：")
                                  + GETVALUE(QStringLiteral("AllStore"), QStringLiteral("Description"),
                                             QStringLiteral("CorpNo;StoreNo"),
                                             {Variant(h.FieldByName(u"CORPNO").AsInteger()), Variant(m_store)})
                                        .toString());
            m_kind->setCurrentIndex(m_kind->findText(QString::number(h.FieldByName(u"PD_TYPE").AsInteger())));
        }
        kindSwitch();
    }

    void writeHeader() override
    {
        WarehouseWindow::writeHeader();
        ClientDataSet &h = Header();
        // The differences, as posting and the database check keep them.
        h.FieldByName(u"SUBTOTAL").SetAsDecimal(Lines().Sum(u"YK_AMOUNT"));
        // The header's QUANTITY is the net difference, neither the book nor the counted total:
        // lines with -2 and 5 give 3.
        h.FieldByName(u"QUANTITY").SetAsDecimal(Lines().Sum(u"YK_QUANTITY"));
        h.FieldByName(u"STORENO").SetAsInteger(m_store);
        h.FieldByName(u"PD_TYPE").SetAsInteger(kind());
    }

    // In a whole-store count the goods come from the stock and the counts are entered on sheets,
    // so neither is typed into the lines.
    bool lineFieldLocked(const QString &Field) const override
    {
        return kind() == 0 && (Field == u"ID" || Field == u"SHOW_QUANTITY");
    }

    // A whole-store count holds what the store holds, nothing added.
    bool linesAddedByHand() const override { return kind() == 1; }

    // The command returns true while editing too, but then opens nothing. The sheets button gives
    // a message in that case, through openSheets.
    bool typeCommand(const QString &Command) override
    {
        if (Command != u"实盘")
            return false;
        if (!Editing())
            openSheets();
        return true;
    }

    // A whole-store count returns true for each field without opening a picker. For single goods
    // only the location is handled here, and leaving the picker keeps the line as it was.
    bool linePicked(const QString &Field) override
    {
        if (kind() == 0)
            return true;
        if (Field != u"HW")
            return false;
        ClientDataSet &l = Lines();
        l.CheckBrowseMode();
        if (l.IsEmpty())
            throw Exception(QStringLiteral("没有商品存在，不能设置货位"));
        const std::optional<int> place = pickPlace(Session().PUB_CORPNO, m_store);
        if (!place)
            return true;
        // Location and recalculated figures belong together. If the recalculation throws, Cancel
        // drops both, so the line does not stay in edit mode with a new location and old figures.
        l.Edit();
        try {
            l.FieldByName(u"HW").SetAsInteger(*place);
            RecalcLineFields(QStringLiteral("HW"));
        } catch (...) {
            l.Cancel();
            throw;
        }
        l.Post();
        linesChanged();
        return true;
    }

    void goodsFilled(ClientDataSet &l) override
    {
        // Scanned and picked goods take their book figures like typed ones.
        StockTakingRules::Recalc(l, QStringLiteral("ID"), Session().PUB_CORPNO, m_store);
    }

    // Goods are looked up in the store of this document, in the company logged in to.
    void goodsScope(int &CorpNo, int &StoreNo) override
    {
        CorpNo = Session().PUB_CORPNO;
        StoreNo = m_store;
    }

    // Applies to both types. Deleting the stock-taking would leave its sheets pointing at a number
    // that no longer exists.
    void deleteCheck() override
    {
        if (hasCountSheet(Header().FieldByName(u"CORPNO").AsInteger(), Header().FieldByName(u"DJBH").AsString()))
            throw Exception(QStringLiteral("对不起，这张盘点单还有关联的任务单。所以不能删除"));
    }

    // Only a whole-store count needs a sheet before posting, since its counts are entered there.
    // The type is read from the header record, not from the combo box.
    void auditCheck() override
    {
        ClientDataSet &h = Header();
        if (!h.IsEmpty() && h.FieldByName(u"PD_TYPE").AsInteger() == 0
            && !hasCountSheet(h.FieldByName(u"CORPNO").AsInteger(), h.FieldByName(u"DJBH").AsString()))
            throw Exception(QStringLiteral("对不起，这张盘点单还没有关联的任务单。所以不能审核"));
    }

private:
    // Hides two input fields in a whole-store count, which takes no goods by hand. It has to run
    // after each change of m_kind; a field the window does not have is skipped.
    void kindSwitch()
    {
        const bool single = kind() == 1;
        for (const char *name : {"INPUT_BM", "Edit2"})
            if (QWidget *w = findChild<QWidget *>(QString::fromLatin1(name)))
                w->setVisible(single);
    }

    // Fills a whole-store document from the stock of m_store. Controls are disabled while rows go
    // in, and both ways out enable them again, report the changed lines and close the waiting
    // window. A store without goods is an error, which makes documentAdded cancel the new header.
    void fill()
    {
        const int corp = Session().PUB_CORPNO;
        // QPointer turns null when its widget is destroyed, so the variable cannot point at a
        // waiting window that has already been deleted.
        QPointer<TfrmWaiting> waiting =
            ShowWaiting(QStringLiteral("库房盘点"), QStringLiteral("正在整理库存中的商品..."), 0, 0, false);
        Lines().DisableControls();
        try {
            // Merging the change log after emptying keeps the removed rows from counting as
            // changes still to be saved.
            Lines().EmptyDataSet();
            Lines().MergeChangeLog();
            StockTakingRules::Filled filled;
            // The number of rows is known only once the first one arrives. The plain waiting
            // window is then replaced by one that counts from 1 to rows, for example 1 to 250, and
            // each row moves it a step.
            filled = StockTakingRules::Fill(Lines(), corp, m_store, [&](int row, int rows) {
                if (row == 1) {
                    CloseWaiting(waiting);
                    waiting = ShowWaiting(QStringLiteral("库房盘点"), QStringLiteral("正在将整理的商品插入到当前..."),
                                          1, rows, false);
                }
                StepWaiting(waiting, QStringLiteral("正在将整理的商品插入到当前..."), row, true);
            });
            if (filled.lines == 0)
                throw Exception(QStringLiteral("您当前库房中没有发现商品，请直接使用单品盘点或者其它入库即可"));
            // Compares the store's stock total with the pieces just filled in. At 118 against 120
            // the server recalculates the store; at equal totals this step is skipped.
            if (StockTakingRules::StoreStock(corp, m_store) != filled.pieces) {
                CloseWaiting(waiting);
                waiting = ShowWaiting(QStringLiteral("修正数据"),
                                      QStringLiteral("系统发现您当前库存表中的数据不正确。需要修正，请稍等..."), 1,
                                      filled.lines, false);
                // One statement, one transaction on the server.
                GET_SQLFIELD(QStringLiteral("SELECT User_ReCalcStoreCb(%1,%2) AS FRESULT").arg(corp).arg(m_store),
                             QStringLiteral("FRESULT"));
            }
        } catch (...) {
            // The lines were emptied for the new document and stay so.
            Lines().EmptyDataSet();
            // The same clean-up as on success, done before the exception goes on, because the
            // caller has no access to the waiting window.
            Lines().MergeChangeLog();
            Lines().EnableControls();
            linesChanged();
            CloseWaiting(waiting);
            throw;
        }
        Lines().EnableControls();
        linesChanged();
        CloseWaiting(waiting);
    }

    // Sheets refer to the stock-taking by its number, so it must exist and be saved before they
    // open. Single-goods documents have no sheets. With STATE 0 the sheets can be changed; in any
    // other state they can only be looked at.
    void openSheets()
    {
        ClientDataSet &h = Header();
        if (!h.Active() || h.IsEmpty())
            throw Exception(QStringLiteral("请增加一张盘点单"));
        if (kind() == 1)
            throw Exception(QStringLiteral("您使用的是单品盘点模式.不能再分批录入实盘数"));
        if (Editing())
            throw Exception(QStringLiteral("单据没有保存，不能盘货"));
        ShowCountSheets(h.FieldByName(u"CORPNO").AsInteger(), h.FieldByName(u"DJBH").AsString(), QString(),
                        h.FieldByName(u"STATE").AsInteger() == 0);
    }

    // Shows the store's description after a fixed caption; the number itself is kept in m_store.
    QLabel *m_storeLabel = nullptr;
    TQOV_ComboBox *m_kind = nullptr;
    // Store of the document shown or being added, -1 until there is one. beforeAdd and headerShown
    // set it.
    int m_store = -1;
};

// ---- count sheets ---------------------------------------------------------------

DocumentPolicy countSheetPolicy(int CompanyNo, const QString &StockTakingNo, const QString &SheetNo)
{
    DocumentPolicy p;
    // A stock-taking's sheets are of its company, whichever the user logged
    // in with: a sheet made elsewhere would not be among them.
    p.company = CompanyNo;
    p.partnerTable.clear();
    p.lineDiscounts = false;
    p.handlerMissing.clear();
    p.headerColumns =
        QStringLiteral(
            "LINK_DJBH,CORPNO,DJBH,STATE,ORDERDATE,ZDR,MEMO,CZ_DATE,SUBTOTAL,QUANTITY,STORENO,DJLX,P_S,SHHEREN")
            .split(u',');
    p.lineColumns = QStringLiteral("DJLX,UNIT_TAX,CORPNO,DJBH,ITEMNO,ID,SPMC,QUANTITY,HW,UNITNAME").split(u',');
    p.gridColumns = {{QStringLiteral("ITEMNO"), QStringLiteral("序号"), true, true, 30},
                     {QStringLiteral("ID"), QStringLiteral("款号"), true, false, 100},
                     {QStringLiteral("SPMC"), QStringLiteral("品名"), true, true, 160},
                     {QStringLiteral("UNITNAME"), QStringLiteral("计量单位"), true, true, 60},
                     {QStringLiteral("QUANTITY"), QStringLiteral("盘点数量"), true, false, 60},
                     {QStringLiteral("HW"), QStringLiteral("货位"), true, true, 54}};
    p.sumFields = {QStringLiteral("QUANTITY")};
    p.priceRight = false;
    p.log.close = QStringLiteral("退出");
    p.noGoodsText = QStringLiteral("对不起，商品不存在");
    p.queryEntries = {StockQueryEntry(QStringLiteral("商品库存分布情况"), 2051, false)};
    p.cardCaption = QStringLiteral("商品详细资料");
    p.pictureCaption = QStringLiteral("商品图片");
    p.pictureOfStyle = true;
    // Three of these entries repeat the texts of the query entry, the picture caption and the card
    // caption above, so a change to one of them belongs in both places.
    p.popupEntries = {QStringLiteral("商品库存分布情况"), QStringLiteral("商品图片"), QStringLiteral("商品详细资料"),
                      QStringLiteral("二维模式")};
    p.sheetKeys = true;
    p.printSwitch = QStringLiteral("单据保存时是否打印");
    p.addSwitch = QStringLiteral("自动增加单据");
    p.closeDropsEdits = true;
    p.restoresScanMode = true;
    p.storesScanMode = false;
    // Goods stopped since still lie in the store.
    p.stoppedGoods = true;
    // The conditions are joined into SQL text, so both numbers are quoted as literals. With both
    // given, the window shows one sheet of one stock-taking; with only the first, all its sheets;
    // with neither, no condition is added.
    if (!StockTakingNo.isEmpty())
        p.headerCondition = QStringLiteral(" AND LINK_DJBH=") + QuoteSqlString(StockTakingNo);
    if (!SheetNo.isEmpty())
        p.headerCondition += QStringLiteral(" AND DJBH=") + QuoteSqlString(SheetNo);
    return p;
}

// Shows the sheets of one stock-taking. Its number and the right to change are fixed when the
// window is made; new sheets get that number, and adding, editing and deleting all test that
// right.
class CountSheetWindow final : public WarehouseWindow
{
public:
    CountSheetWindow(const DocumentWindowClass &FormClass, int CompanyNo, const QString &StockTakingNo,
                     const QString &SheetNo, bool Editable)
        : WarehouseWindow(FormClass, countSheetPolicy(CompanyNo, StockTakingNo, SheetNo), noStoreLayout(-1))
        , m_link(StockTakingNo)
        , m_editable(Editable)
    {
        // Hides header fields a sheet does not use. They are found by object name, and one that is
        // missing is skipped.
        for (const char *name : {"COM_DJSTATE", "Edit12", "P_S", "LABP_S", "spSkinStdLabel4"})
            if (QWidget *w = findChild<QWidget *>(QString::fromLatin1(name)))
                w->hide();
        auto *import = new QToolButton(headerPanel());
        import->setObjectName(QStringLiteral("QOV_Button1"));
        import->setText(QStringLiteral("导入盘点数据"));
        import->setProperty("Tag", 2);
        addHeaderField(new QLabel(headerPanel()), import);
        connect(import, &QToolButton::clicked, this, [this] {
            try {
                checkTerminalFile();
            } catch (const Exception &e) {
                ShowApplicationException(e);
            }
        });
    }

protected:
    void beforeAdd() override
    {
        if (!m_editable)
            throw Exception(QStringLiteral("对不起，这个盘点单已经审核，不能增加"));
    }

    // Ties the new sheet to its stock-taking and copies that document's store, so both refer to
    // the same place. The lookup includes the type 123 because sheets are kept in the same table.
    void documentAdded() override
    {
        ClientDataSet &h = Header();
        h.FieldByName(u"LINK_DJBH").SetAsString(m_link);
        h.FieldByName(u"STORENO")
            .SetAsInteger(
                GETVALUE(QStringLiteral("PDD_ORDER"), QStringLiteral("STORENO"), QStringLiteral("CORPNO;DJBH;DJLX"),
                         {Variant(h.FieldByName(u"CORPNO").AsInteger()), Variant(m_link), Variant(kStockTaking)})
                    .toInt());
    }

    void editCheck() override
    {
        if (!m_editable)
            throw Exception(QStringLiteral("对不起，这个盘点单已经审核，不能编辑"));
    }

    void deleteCheck() override
    {
        if (!m_editable)
            throw Exception(QStringLiteral("对不起，这个盘点单已经审核，不能删除"));
    }

    // The total is taken from the lines at each save. STATE is set after the base has written its
    // fields, so a sheet is saved with 0.
    void writeHeader() override
    {
        WarehouseWindow::writeHeader();
        Header().FieldByName(u"QUANTITY").SetAsDecimal(Lines().Sum(u"QUANTITY"));
        Header().FieldByName(u"STATE").SetAsInteger(0);
    }

    // Goods entered on a sheet start as one piece at the default location, the same -1 that
    // pickPlace offers.
    void goodsFilled(ClientDataSet &l) override
    {
        l.FieldByName(u"QUANTITY").SetAsDecimal(Decimal::fromInt(1));
        l.FieldByName(u"HW").SetAsInteger(-1);
    }

    // Works like the stock-taking's location picker, but takes company and store from the sheet's
    // header. A sheet has no book figures, so nothing is recalculated after the change.
    bool linePicked(const QString &Field) override
    {
        if (Field != u"HW")
            return false;
        ClientDataSet &l = Lines();
        l.CheckBrowseMode();
        if (l.IsEmpty())
            throw Exception(QStringLiteral("没有商品存在，不能设置货位"));
        const std::optional<int> place =
            pickPlace(Header().FieldByName(u"CORPNO").AsInteger(), Header().FieldByName(u"STORENO").AsInteger());
        if (!place)
            return true;
        l.Edit();
        l.FieldByName(u"HW").SetAsInteger(*place);
        l.Post();
        return true;
    }

private:
    // The codes of a stock-taking terminal's file, one a line, must all be
    // goods; the first that is not stops the check.
    void checkTerminalFile()
    {
        const std::optional<QString> path = Prompts().openFileName(QStringLiteral("选择盘点机生成的文本文件"),
                                                                   QString(), QStringLiteral("文本文件 (*.txt)"));
        // Without a chosen file nothing is checked and no message appears.
        if (!path)
            return;
        Lines().CheckBrowseMode();
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("对不起，文件“%1”打不开：%2").arg(*path, file.errorString()));
        const QByteArray data = file.readAll();
        // Qt recognises the encoding by a byte order mark at the start. A file without one is read
        // in the system's encoding.
        const auto encoding = QStringConverter::encodingForData(data);
        QStringDecoder decode(encoding.value_or(QStringConverter::System));
        // The decoder converts only when its result becomes a QString, so that has to happen
        // before hasError is asked.
        const QString text = decode(data);
        if (decode.hasError())
            throw Exception(QStringLiteral("对不起，文件“%1”不是文本文件").arg(*path));
        // Only a blank last line is dropped; a blank line further up is looked up like any other
        // code. "A1\r\nB2\r\n" splits into three parts, the empty last one goes, and trimming
        // takes the carriage returns off A1 and B2.
        QStringList codes = text.split(u'\n');
        if (!codes.isEmpty() && codes.last().trimmed().isEmpty())
            codes.removeLast();
        for (const QString &line : codes) {
            const QString code = line.trimmed();
            if (!GETVALUE_IS(QStringLiteral("CARGO"), QStringLiteral("ID"), {Variant(code)}))
                throw Exception(QStringLiteral("对不起，商品编号【") + code + QStringLiteral("】不存在"));
        }
    }

    // Number of the stock-taking these sheets belong to, written to LINK_DJBH of each new sheet.
    QString m_link;
    // Set once for the life of the window; openSheets passes true when the stock-taking's STATE is
    // 0.
    bool m_editable;
};

// Opened from the registry the sheets only test access: they belong to a
// stock-taking.
class CountSheetClass final : public DocumentWindowClass
{
public:
    // A window made by this factory has no stock-taking and is not editable, so it refuses to add,
    // edit or delete. Working windows come from ShowCountSheets.
    CountSheetClass()
        : DocumentWindowClass(kCountSheet, [](const DocumentWindowClass &k) {
            return new CountSheetWindow(k, -1, QString(), QString(), false);
        })
    {
    }

    // Calls the version of TCustomQovFormClass directly, passing over DocumentWindowClass in
    // between.
    bool Execute(const QStringList &Params) const override { return TCustomQovFormClass::Execute(Params); }
};

} // namespace

const DocumentWindowClass &TFRM_KFPD_MAINClass()
{
    DeclareCountTypes();
    // Built on the first call and kept, so each caller gets the same class object.
    static const DocumentWindowClass c(kStockTaking,
                                       [](const DocumentWindowClass &k) { return new StockTakingWindow(k); });
    return c;
}

const DocumentWindowClass &TFRM_KFPDClass()
{
    DeclareCountTypes();
    static const CountSheetClass c;
    return c;
}

// Makes the window directly, because the class object's factory cannot pass on company, numbers
// and the right to change.
void ShowCountSheets(int CompanyNo, const QString &StockTakingNo, const QString &SheetNo, bool Editable)
{
    // Open and Add may throw, and until ShowModal the unique_ptr frees the window if they do.
    std::unique_ptr<CountSheetWindow> window(
        new CountSheetWindow(TFRM_KFPDClass(), CompanyNo, StockTakingNo, SheetNo, Editable));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->Open({});
    // A setting of its own for this document type, under the name 打开窗体增加单据_172, starts a new sheet
    // as soon as the window opens.
    if (GetRegValue(QStringLiteral("打开窗体增加单据_%1").arg(kCountSheet), Session().PUB_Dlfs) == u"1")
        window->Add();
    // From here on the window deletes itself when closed, through WA_DeleteOnClose. The pointer
    // must let go first, or the window would be freed twice.
    window.release()->ShowModal();
}

} // namespace quendix
