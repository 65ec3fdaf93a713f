// The sale window's figures, settlement, saving with the posting, the
// receipt, the suspended bills and the devices.
#include "client/retail/TFRM_LSKD.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/DocumentHooks.h"
#include "client/documents/LineArithmetic.h"
#include "client/masterdata/TFRM_USER_REG.h"
#include "client/reports/PrintFormats.h"
#include "client/retail/PosDevices.h"
#include "client/retail/SuspendedBills.h"
#include "client/retail/TFRM_POSSET.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/DocumentRoutines.h"
#include "client/shell/GoodsScanning.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TFRM_SELECTCZRIGHT.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>

#include <utility>

namespace quendix {

namespace {

// This text and the next are beginnings; the message of the exception is added behind them.
const QString kSaveFailed =
    QStringLiteral("保存未成功，请重新再试。如果再试三次还是不行请按Ctrl+F12重新连接后再试。否则请通知系统管理员。");
const QString kAuditFailed = QStringLiteral("对不起,这张单据虽然已经保存.但是审核没有通过.原因:");

// Gives no value for an empty or unreadable box, so the figures can tell nothing entered from a
// tender of 0.
std::optional<Decimal> tenderedOf(const QLineEdit *Box)
{
    const QString t = Box->text().trimmed();
    if (t.isEmpty() || !IsNumeric(t))
        return std::nullopt;
    return Decimal::fromString(t);
}

} // namespace

// Works out footer, figures and labels from the lines. m_figures is what the checks, the saved
// header and the customer display read, so this has to run after a change of lines, card or
// tender.
void TFRM_LSKD::RecalcRetailTotals()
{
    if (!m_lines.Active())
        return;
    const Decimal amount = m_lines.Sum(u"AMOUNT");
    refreshFooter(m_lines.Sum(u"QUANTITY"), amount);
    m_figures = ComputeRetailFigures(m_lines.Sum(u"LSJE"), amount, m_card, tenderedOf(m_tendered));
    // The order must match that of m_figureLabels, which are filled by index.
    const Decimal values[6] = {m_figures.tagAmount, m_figures.saving, m_figures.due,
                               m_figures.tendered,  m_figures.change, m_figures.cardPayment};
    for (int i = 0; i < 6; ++i)
        m_figureLabels[i]->setText(values[i].toString(2));
}

// Writes the sums under the grid and keeps the quantity for the customer display. Texts are chosen
// by field name, so they follow the columns of the line model.
void TFRM_LSKD::refreshFooter(Decimal Quantity, Decimal Amount)
{
    m_footerQuantity = Quantity;
    const int columns = m_model->columnCount();
    if (m_footerModel->columnCount() != columns)
        m_footerModel->setColumnCount(columns);
    for (int c = 0; c < columns; ++c) {
        const QString field = m_model->FieldOfColumn(c);
        QString text;
        Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter;
        if (field == u"ITEMNO") {
            text = QStringLiteral("合计");
            align = Qt::AlignLeft | Qt::AlignVCenter;
        } else if (field == u"QUANTITY") {
            text = Quantity.toString();
        } else if (field == u"AMOUNT") {
            text = Amount.toString(2);
        }
        // Cells are created on first use and then reused; setItem hands the new item over to the
        // model.
        QStandardItem *item = m_footerModel->item(0, c);
        if (!item) {
            item = new QStandardItem;
            m_footerModel->setItem(0, c, item);
        }
        item->setText(text);
        item->setData(field, Qt::UserRole);
        item->setTextAlignment(align);
        // Copied on each refresh, so the sums stay under their columns after the grid's widths
        // change.
        m_footer->setColumnWidth(c, m_grid->columnWidth(c));
    }
}

void TFRM_LSKD::showOnDisplay(DisplayKind Kind, Decimal Amount)
{
    // 购买件数 is the quantity footer's sum.
    if (m_display)
        m_display->Show(Kind, Amount, {m_figures.due, m_figures.change, m_footerQuantity});
}

// Creates the display once; further calls return at the top. It is given pointers to the window's
// own header and lines, so a layout on the second monitor works with the bill being entered.
void TFRM_LSKD::InitCustomerDisplay()
{
    if (m_display)
        return;
    m_display = std::make_unique<CustomerDisplay>(
        this, m_screens,
        std::vector<ReportDataSet>{{QStringLiteral("BSORDER"), &m_header}, {QStringLiteral("BSItem"), &m_lines}});
    m_display->Init();
    // The layout can be designed once the second monitor shows it.
    m_designAction->setEnabled(m_display->SecondMonitor() != nullptr);
}

void TFRM_LSKD::designDisplay()
{
    if (!m_display || !m_display->SecondMonitor())
        return;
    m_display->SecondMonitor()->Design();
}

// Shows or hides the tendered box and moves the focus to the field used next. The open line is
// finished first, so that its amount can be part of the sum due.
void TFRM_LSKD::toggleSettlement()
{
    m_lines.CheckBrowseMode();
    const bool shown = !m_tendered->isVisible();
    m_tendered->setVisible(shown);
    m_tenderedCaption->setVisible(shown);
    if (shown)
        m_tendered->setFocus();
    else
        m_input->setFocus();
    showOnDisplay(DisplayKind::Due, m_figures.due);
}

// The figures follow each change of the box, but the customer display does so only while a bill is
// being entered.
void TFRM_LSKD::tenderedChanged()
{
    RecalcRetailTotals();
    if (Editing())
        showOnDisplay(DisplayKind::Tendered, m_figures.tendered);
}

// Finishes the sale in a fixed order: check, drawer, save, posting, receipt, next bill. An
// exception or a refused posting stops it there, and a later call takes up a bill that is saved
// but not posted at its posting.
void TFRM_LSKD::CompleteSale()
{
    if (m_auditPending) {
        // The bill is saved: only its posting is tried again.
        if (!auditBill())
            return;
    } else {
        if (!Editing())
            return;
        showOnDisplay(DisplayKind::Change, m_figures.change);
        // The drawer opens before the save, for a bill the till accepts: a
        // tender it refuses would put cash in the drawer for no bill.
        checkBill();
        OpenCashDrawer(125);
        saveBill();
        // A bill that is not posted has not charged its card nor moved its
        // goods: it stays on screen, marked, and is neither printed as sold
        // nor left behind for the next customer.
        if (!auditBill())
            return;
    }
    // Must be noted before startBill, since printReceipt and later reprints find the completed
    // bill by this number.
    m_lastBill = m_header.FieldByName(u"DJBH").AsString();
    // Comes before startBill because printReceipt prints a finished sale only while no bill is
    // being entered.
    printReceipt(false);
    startBill();
}

// Refuses a bill that cannot be saved, by throwing. The focus leaves the field being typed in, the
// open line is finished, and only then are the figures worked out, so that the last entry counts.
void TFRM_LSKD::checkBill()
{
    m_grid->setFocus();
    m_lines.CheckBrowseMode();
    if (m_lines.IsEmpty())
        throw Exception(QStringLiteral("没有商品明细，不能保存！"));
    RecalcRetailTotals();
    // Negative change means too little was tendered: 45.00 for 50.00 due gives -5.00. Exact
    // payment gives 0 and passes.
    if (m_figures.change < Decimal())
        throw Exception(QStringLiteral("收款金额不足。"));
    // An upper bound against mistyped sums; 20000000 itself still passes.
    if (m_figures.tendered > Decimal::fromInt(20000000))
        throw Exception(QStringLiteral("收款非法。"));
    // -1 stands for no salesperson chosen.
    if (m_salesperson == -1)
        throw Exception(QStringLiteral("业务员不能为空"));
}

// Fills the header from lines, card and figures, then sends header and lines with the posting in
// one request. A failed save throws; a refused posting is kept for auditBill, because the bill is
// saved by then.
void TFRM_LSKD::saveBill()
{
    // Also refreshes m_figures, from which the tender and the card payments below are taken.
    checkBill();
    const SessionValues s = Session();
    ClientDataSet &h = m_header;
    h.FieldByName(u"SUBTOTAL").SetAsDecimal(m_lines.Sum(u"AMOUNT"));
    h.FieldByName(u"QUANTITY").SetAsDecimal(m_lines.Sum(u"QUANTITY"));
    h.FieldByName(u"XSJE").SetAsDecimal(m_lines.Sum(u"LSJE"));
    h.FieldByName(u"STORENO").SetAsInteger(m_storeNo);
    h.FieldByName(u"CZ_DATE").SetAsDateTime(DateTimeValue::now());
    h.FieldByName(u"ZDR").SetAsInteger(s.PUB_UserId);
    h.FieldByName(u"P_S").SetAsInteger(m_salesperson);
    h.FieldByName(u"MEMO").SetAsString(m_memo->text());
    h.FieldByName(u"SKJE").SetAsDecimal(m_figures.tendered);
    h.FieldByName(u"VIPNO").SetAsString(m_card.number);
    // The card payment is stored only if an amount was to be spent from the card; otherwise the
    // field is 0.
    h.FieldByName(u"VIP_XFJE").SetAsDecimal(m_card.spend > Decimal() ? m_figures.cardPayment : Decimal());
    // Only a value strictly between 0 and 100 is a discount. 95 is stored as 95, while 0 and 100
    // are both stored as 100, meaning none.
    const bool discount = m_card.discount > Decimal() && m_card.discount < Decimal::fromInt(100);
    h.FieldByName(u"VIP_DISCOUNT").SetAsDecimal(discount ? m_card.discount : Decimal::fromInt(100));
    // The points money the figures applied, not the amount asked for: the
    // posting redeems exactly this and takes VIP_XFJE less it as stored value.
    h.FieldByName(u"VIP_JFJE").SetAsDecimal(m_figures.pointsMoneyPaid);
    // Uses m_figures.pointsMoneyPaid as well as the sum, so the figures must be current here.
    h.FieldByName(u"VIP_JF").SetAsDecimal(computeCardPoints(m_lines.Sum(u"AMOUNT")));
    h.Post();
    // Cleared before the request, so a failed save cannot leave the mark of an earlier bill for
    // auditBill.
    m_postedWithSave = false;
    try {
        // One round trip for the sale: the server posts the bill once saved.
        m_postingRefusal = APPLY_UPDATES_DJEXEC(
            QStringLiteral("LSD_ORDER;LSD_ITEM"), {&m_header, &m_lines}, h.FieldByName(u"CORPNO").AsInteger(),
            h.FieldByName(u"DJLX").AsInteger(), h.FieldByName(u"DJBH").AsString(), 1);
        // Reached when the save went through, whether or not the posting was refused; the refusal
        // is a returned value and not an exception.
        m_postedWithSave = true;
    } catch (const Exception &e) {
        // Opened again after the Post above, so that the user can correct the bill and save once
        // more.
        h.Edit();
        showEditState();
        throw Exception(kSaveFailed + e.message());
    }
    showEditState();
    WriteOperationLog(125, QStringLiteral("保存单据：") + h.FieldByName(u"DJBH").AsString());
}

// Settles whether the saved bill is posted and returns the result instead of throwing a refusal.
// Right after saveBill it uses the answer that came with the save; on a later try it sends a
// posting request of its own.
bool TFRM_LSKD::auditBill()
{
    try {
        // The answer serves once. Taking the mark away sends the next try to the server, where the
        // reason for the refusal may be gone.
        if (std::exchange(m_postedWithSave, false)) {
            // Thrown into the catch below, so that both ways of being refused end in the same
            // message and state.
            if (m_postingRefusal)
                throw *std::exchange(m_postingRefusal, std::nullopt);
        } else {
            DJEXEC_DATASET(m_header, &m_lines, 1);
        }
    } catch (const Exception &e) {
        // Saved but not posted: the bill stays on screen, marked, and Enter
        // in the tendered box tries the posting again.
        m_auditPending = true;
        showEditState();
        ShowError(kAuditFailed + e.message());
        return false;
    }
    m_auditPending = false;
    // The posting made the user its auditor; the bill may stay on screen
    // (a refused print starts no next bill) and shows it so, and so does
    // its row, shown again when the next bill is cancelled.
    const int auditor = Session().PUB_UserId;
    // The server has already made this change, so it is repeated locally only for display.
    // MergeChangeLog takes it into the base data, where it no longer counts as an unsaved change.
    m_header.Edit();
    m_header.FieldByName(u"STATE").SetAsInteger(1);
    m_header.FieldByName(u"SHHEREN").SetAsInteger(auditor);
    m_header.Post();
    m_header.MergeChangeLog();
    showAuditor(auditor);
    showEditState();
    return true;
}

// Works out the points of the sale from the rule of the member type: an operation and operand turn
// the sum into points, and a second pair takes off points for money paid with points. The result
// may be negative.
Decimal TFRM_LSKD::computeCardPoints(Decimal Subtotal)
{
    if (!m_card.onBill())
        return {};
    const Variant v = GETVALUE(QStringLiteral("VIP_TYPE"), QStringLiteral("JF;JF_1;JF_2;JF_3;JF_4;JF_5;JF_6"),
                               QStringLiteral("CORPNO;TYPE_NO"), {Variant(0), Variant(m_card.type)});
    // Any value but 1 means this member type collects no points.
    if (ValueAt(v, 0).toInt() != 1)
        return {};
    // The indexes follow the field list above: 2 and 3 are JF_2 and JF_3, 5 and 6 are JF_5 and
    // JF_6.
    const Decimal operand = ValueAt(v, 3).toDecimal();
    Decimal b;
    // With a sum of 200, operation 3 and operand 10 give 20 points, and operation 2 would give
    // 2000. An operand of 0 in the division gives no points, and an unknown operation ends with
    // none.
    switch (ValueAt(v, 2).toInt()) {
    case 0: b = Subtotal + operand; break;
    case 1: b = Subtotal - operand; break;
    case 2: b = Subtotal * operand; break;
    case 3: b = operand.isZero() ? Decimal() : Subtotal / operand; break;
    default: return {};
    }
    if (m_figures.pointsMoneyPaid > Decimal()) {
        const Decimal m = m_figures.pointsMoneyPaid;
        const Decimal k = ValueAt(v, 6).toDecimal();
        // The pair describes how points become money, so each case solves it for the points. With
        // operation 2 and k = 0.5, money is points times 0.5, so 5.00 paid takes off 5 / 0.5 = 10
        // points; 20 earned then become 10.
        switch (ValueAt(v, 5).toInt()) {
        case 0: b = b - (m - k); break;
        case 1: b = b - (m + k); break;
        case 2:
            // Without a rate the points cannot be worked out, and the points earned stay as they
            // are.
            if (!k.isZero())
                b = b - m / k;
            break;
        case 3: b = b - m * k; break;
        default: break;
        }
    }
    return b;
}

// Finds the receipt's print format and reads its layout into memory, so that each sale need not
// fetch it. Problems are shown as messages and leave the layout empty; the sale can go on, and
// printBill then passes no layout.
void TFRM_LSKD::loadReceiptTemplate()
{
    RememberedFormat format = RememberedPrintFormat(125);
    // No default chosen yet: the system format the print entry would take.
    if (format.name.trimmed().isEmpty()) {
        format.isSystem = true;
        format.name = GETVALUE(QStringLiteral("master.QUENDIX_PRINT"), QStringLiteral("Print_Name"),
                               QStringLiteral("Print_Type;Print_Id"),
                               {Variant(static_cast<int>(Session().PUB_Dlfs)), Variant(125)}, true)
                          .toString();
    }
    const QString quoted = u'"' + format.name + u'"';
    // System formats are open to all users; the others carry a list of users, which is checked.
    bool allowed = true;
    if (!format.isSystem) {
        const QString users = GETVALUE(QStringLiteral("QUENDIX_PRINT"), QStringLiteral("USERID"),
                                       QStringLiteral("PRINT_ID;PRINT_NAME"), {Variant(125), Variant(format.name)})
                                  .toString();
        allowed = PrintUsersAllow(users, Session().PUB_UserId);
        if (!allowed)
            ShowMessage(QStringLiteral("对不起,您调用的打印格式") + quoted + QStringLiteral("您无权使用"));
    }
    // Emptied first, so that a refused or missing format does not leave the previous layout in
    // use.
    m_receiptTemplate.clear();
    // The layout is not read at all when the user may not use the format.
    if (allowed && !ReadPrintData(125, format.isSystem, format.name, m_receiptTemplate))
        ShowMessage(QStringLiteral("您要调用的打印格式") + quoted
                    + QStringLiteral("不存在,请在打印格式管理器中增加打印格式"));
    if (m_receiptTemplate.isEmpty())
        ShowMessage(QStringLiteral("当前打印格式在本地缓存失败,每次打印时系统将从服务器上获取"));
    m_receiptFormat = format.name;
    m_receiptSystem = format.isSystem;
}

// Prints after a sale, or again on request. The automatic print needs a finished bill and no
// right; the repeated one needs right 11.
void TFRM_LSKD::printReceipt(bool Reprint)
{
    if (!Reprint) {
        // While a bill is being entered, or before one was completed, there is nothing to print
        // and no message.
        if (!Editing() && !m_lastBill.isEmpty())
            printBill(m_header.FieldByName(u"CORPNO").AsInteger(), m_lastBill);
        return;
    }
    if (!GET_HASQX(125, 11))
        throw Exception(QStringLiteral("对不起，您没有[允许再次打印]的权限"));
    // While the next bill is entered the last one completed here prints;
    // otherwise the bill shown.
    if (!Editing() && m_header.Active() && !m_header.IsEmpty())
        printBill(m_header.FieldByName(u"CORPNO").AsInteger(), m_header.FieldByName(u"DJBH").AsString());
    else if (!m_lastBill.isEmpty())
        printBill(Session().PUB_CORPNO, m_lastBill);
    else
        throw Exception(QStringLiteral("对不起，还没有可以再次打印的单据"));
}

// Reads the bill back from the server into datasets of its own, so printing a former bill does not
// disturb the one on screen.
void TFRM_LSKD::printBill(int Corp, const QString &Number)
{
    // The saved bill, with what the receipt shows beyond it: the figures of
    // the panel (what was due after the card, the card's two parts, the
    // change) and each line's colour and size.
    const QString where = QStringLiteral(" WHERE CORPNO=%1 AND DJLX=125 AND DJBH=").arg(Corp) + QuoteSqlString(Number);
    // The zero columns give the result numeric fields that the table query would not have, to be
    // filled in below.
    const QString money = QStringLiteral("CAST(0 AS numeric(18,4)) AS ");
    ClientDataSet header, lines;
    OPEN_DATASET(header,
                 QStringLiteral("SELECT ") + HeaderColumns() + u',' + money + QStringLiteral("YSJE,") + money
                     + QStringLiteral("CARD_VALUE,") + money + QStringLiteral("CARD_POINTS,") + money
                     + QStringLiteral("ZLJE FROM LSD_ORDER") + where,
                 1);
    OPEN_DATASET(lines,
                 QStringLiteral("SELECT ") + LineColumns() + QStringLiteral(",CAST('' AS text) AS YSCM FROM LSD_ITEM")
                     + where + QStringLiteral(" ORDER BY ITEMNO"),
                 -1);
    if (header.IsEmpty())
        throw Exception(QStringLiteral("对不起，单据“") + Number + QStringLiteral("”不存在"));
    // The same calculation as on the panel, fed from the saved values, so that a reprint does not
    // depend on the window's present figures.
    const RetailFigures f =
        ComputeRetailFigures(header.FieldByName(u"XSJE").AsDecimal(), header.FieldByName(u"SUBTOTAL").AsDecimal(),
                             CardOfBill(header), header.FieldByName(u"SKJE").AsDecimal());
    // These changes stay in the local dataset; nothing here sends them back to the server.
    header.Edit();
    header.FieldByName(u"YSJE").SetAsDecimal(f.due);
    header.FieldByName(u"CARD_VALUE").SetAsDecimal(f.storedValuePaid);
    header.FieldByName(u"CARD_POINTS").SetAsDecimal(f.pointsMoneyPaid);
    header.FieldByName(u"ZLJE").SetAsDecimal(f.change);
    header.Post();
    for (lines.First(); !lines.Eof(); lines.Next()) {
        const QString id = lines.FieldByName(u"ID").AsString();
        const QString colour = GET_VQSEEK(id, 1);
        // A size is looked up only for codes with a slash in them.
        const QString size = id.contains(u'/') ? GET_VQSEEK(id, 2) : QString();
        lines.Edit();
        // Without a colour the size stands alone; with both, the text is colour, slash, size.
        lines.FieldByName(u"YSCM").SetAsString(colour.isEmpty() ? size : colour + u'/' + size);
        lines.Post();
    }
    // The loop leaves the cursor behind the last line.
    lines.First();
    static const std::pair<const char16_t *, const char16_t *> titles[] = {
        {u"ITEMNO", u"序号"},   {u"ID", u"编号"},       {u"SPMC", u"品名"},     {u"UNITNAME", u"计量单位"},
        {u"GGXH", u"规格型号"}, {u"LS_PRICE", u"定价"}, {u"QUANTITY", u"数量"}, {u"PRICE", u"成交价"},
        {u"DISCOUNT", u"折扣"}, {u"AMOUNT", u"金额"},   {u"HW", u"货位"},       {u"CB", u"成本单价"},
        {u"YSCM", u"颜色尺码"}};
    // The columns come from LineColumns, so a title whose field is not among them is passed over.
    for (const auto &[field, title] : titles)
        if (Field *column = lines.FindField(QStringView(field)))
            column->SetDisplayLabel(QString::fromUtf16(title));
    // The layouts see the bill as BSORDER and BSITEM, as every document's.
    PrintRequest request;
    request.printId = 125;
    // These are addresses of locals, valid until this method returns.
    request.dataSets = {&header, &lines};
    request.names = {QStringLiteral("BSORDER"), QStringLiteral("BSITEM")};
    request.titles = {QStringLiteral("单据头"), QStringLiteral("单据明细")};
    // When no layout was read beforehand, the layout and its format name stay unset and the choice
    // is left to PrintWithFormat.
    if (!m_receiptTemplate.isEmpty()) {
        request.layout = &m_receiptTemplate;
        request.formatName = m_receiptFormat;
        request.isSystem = m_receiptSystem;
    }
    PrintWithFormat(request);
}

// Puts the bill aside under a typed name and clears the window for the next customer. An empty
// bill is ignored.
void TFRM_LSKD::suspendBill()
{
    m_lines.CheckBrowseMode();
    if (m_lines.IsEmpty())
        return;
    const std::optional<QString> name =
        Prompts().inputText(QStringLiteral("单据搁置"), QStringLiteral("请输入名称"), QString(), false);
    if (!name)
        return;
    const QString n = name->trimmed();
    // The name becomes a file name, so it is checked before anything is written.
    if (!SuspendedBills::IsPlainName(n))
        throw Exception(QStringLiteral("名称“") + n + QStringLiteral("”不能作为文件名，请换一个名称"));
    // Saved before anything is cleared, so a failed write leaves the bill on screen.
    SuspendedBills::Save(n, m_lines, m_card.number);
    // The next customer starts without anything of this one's card.
    ApplyCard(RetailCardState{});
    m_lines.EmptyDataSet();
    // Its lines numbered from 1, as every bill's.
    m_itemCount = 0;
    RecalcRetailTotals();
}

// Rebuilds a suspended bill line by line through the goods rules, so prices and goods data are
// today's, with the saved quantity and discount put on top. It ends with all lines or none.
void TFRM_LSKD::restoreBill()
{
    m_lines.CheckBrowseMode();
    QStringList names = SuspendedBills::Names();
    // A cancelled choice or an empty list leaves the present bill untouched.
    if (!GET_SELECT_LIST(QStringLiteral("单据恢复"), names, {}, false) || names.isEmpty())
        return;
    // The bill taken back replaces what was entered, without asking.
    const QString name = names.first();
    ClientDataSet saved;
    QString card;
    // Loaded before the lines are emptied, so a file that cannot be read costs nothing already
    // entered.
    SuspendedBills::Load(name, saved, card);
    // Keeps the rules from asking for rights on each line; the loop below does its own asking.
    const bool was = BulkChangeFlag.exchange(true);
    m_lines.DisableControls();
    // Holds the totals back until the bill is complete.
    m_scanning = true;
    // A saved discount is a price change as a typed one is: the rights (or
    // a supervisor, asked once for the bill) are those of typing it.
    bool priceRight = false, lowerRight = false;
    try {
        m_lines.EmptyDataSet();
        m_itemCount = 0;
        for (saved.First(); !saved.Eof(); saved.Next()) {
            m_lines.Append();
            try {
                // The order matters: the ID rules set quantity 1 and today's price, so quantity
                // and then discount must come after them.
                m_lines.FieldByName(u"ID").SetAsString(saved.FieldByName(u"ID").AsString());
                ApplyRetailLineRules(QStringLiteral("ID"));
                m_lines.FieldByName(u"QUANTITY").SetAsDecimal(saved.FieldByName(u"QUANTITY").AsDecimal());
                ApplyRetailLineRules(QStringLiteral("QUANTITY"));
                const Decimal discount = saved.FieldByName(u"DISCOUNT").AsDecimal();
                // A line whose saved discount equals the one today's rules give needs no right.
                if (discount != m_lines.FieldByName(u"DISCOUNT").AsDecimal()) {
                    if (!priceRight && !authorised(5, QStringLiteral("单价金额修改权限认证")))
                        throw Exception(QStringLiteral("对不起，您没有单价金额修改权限"));
                    priceRight = true;
                    // Worked out before the line is changed, so that it can be compared with
                    // today's price. At 45.00 against 50.00 right 6 is needed; at 50.00 or more it
                    // is not.
                    const Decimal price =
                        LineArithmetic::PriceFromDiscount(discount, m_lines.FieldByName(u"LS_PRICE").AsDecimal());
                    if (price < m_lines.FieldByName(u"PRICE").AsDecimal() && !lowerRight
                        && !authorised(6, QStringLiteral("下调单价权限认证")))
                        throw Exception(QStringLiteral("对不起，您没有下调单价的权限"));
                    // Remembers the permission once a lower price has passed. A line that is not
                    // cheaper leaves it as it was, so the first cheaper one still asks.
                    lowerRight = lowerRight || price < m_lines.FieldByName(u"PRICE").AsDecimal();
                    m_lines.FieldByName(u"DISCOUNT").SetAsDecimal(discount);
                    ApplyRetailLineRules(QStringLiteral("DISCOUNT"));
                }
                // With m_scanning set, beforeLinePost would apply the quantity rules again and
                // derive the discount anew from the price. This keeps the saved one.
                m_inRules = true;
                m_lines.Post();
                m_inRules = false;
            } catch (...) {
                m_inRules = false;
                // The line is still open here, since nothing after a successful Post can throw.
                m_lines.Cancel();
                throw;
            }
        }
    } catch (...) {
        // No half of a bill: the files stay for another try.
        m_lines.EmptyDataSet();
        // Flags go back before afterLineChange, which would otherwise return without clearing the
        // totals.
        BulkChangeFlag = was;
        m_scanning = false;
        m_lines.EnableControls();
        afterLineChange();
        throw;
    }
    BulkChangeFlag = was;
    m_scanning = false;
    m_lines.EnableControls();
    afterLineChange();
    // The last step, so that a failure anywhere above keeps the suspended bill.
    SuspendedBills::Remove(name);
}

// Opens the drawer without a sale. A user without right 7 can have someone who holds it authorise
// this one opening; with the right, nobody is asked.
void TFRM_LSKD::openDrawerCommand()
{
    int by = 0;
    if (GET_HASQX(125, 7) || AuthorizeUser(QStringLiteral("开钱箱权限认证"), 125, 7, by))
        OpenCashDrawer(125);
}

// Right 8 is required of the user at the till; unlike the drawer, this offers no authorisation by
// another user.
void TFRM_LSKD::settings()
{
    if (!GET_HASQX(125, 8))
        throw Exception(QStringLiteral("对不起，您没有零售设置的权限"));
    ShowPosSettings(125, this);
}

} // namespace quendix
