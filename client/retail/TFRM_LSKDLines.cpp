// The goods lines of the sale window: entering goods, the line rules with
// the member-type discounts, the line checks and the line commands.
#include "client/retail/TFRM_LSKD.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/GoodsLineEntry.h"
#include "client/documents/LineArithmetic.h"
#include "client/documents/TFRM_SETDISCOUNT.h"
#include "client/retail/PosDevices.h"
#include "client/retail/RetailHooks.h"
#include "client/retail/RetailLineModel.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/GoodsScanning.h"
#include "client/shell/PriceRoutines.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TFRM_SELECTCZRIGHT.h"
#include "client/widgets/TPickNoForm.h"
#include "client/widgets/TSELECT_ID_FRM.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include <utility>

namespace quendix {

namespace {

// Sets BulkChangeFlag for one call, and puts it back as it was.
class BulkScope
{
public:
    // The exchange reads the old value and sets true in one step, so scopes can nest: an inner one
    // finds true and puts true back, and the flag drops when the outer one that found false ends.
    BulkScope()
        : m_was(BulkChangeFlag.exchange(true))
    {
    }
    // Runs when an exception leaves the scope too. Otherwise the flag would stay set and
    // priceRules would go on skipping its right checks.
    ~BulkScope() { BulkChangeFlag = m_was; }
    // A copy would write the saved value back a second time, at its own end.
    BulkScope(const BulkScope &) = delete;
    BulkScope &operator=(const BulkScope &) = delete;

private:
    bool m_was;
};

// Tells whether a line is still open. The catch blocks ask this before Cancel, since the failure
// may have come when no line was being changed.
bool editing(const ClientDataSet &l)
{
    return l.state() == ClientDataSet::State::Insert || l.state() == ClientDataSet::State::Edit;
}

// Reads one discount from four neighbouring values: flag, discount, start, end. goodsRules calls
// it with 8 for the category row and 12 for the goods row, so the order of its field list must
// match.
std::optional<MemberDiscountRow> discountRow(const Variant &Values, int First)
{
    // The flag is the literal 1 selected inside the joined subquery, so it is there only if a
    // discount row was found.
    if (ValueAt(Values, First).toInt() != 1)
        return std::nullopt;
    MemberDiscountRow row;
    row.discount = ValueAt(Values, First + 1).toDecimal();
    // An empty date leaves the bound as the struct initialises it, so a discount may be open at
    // either end.
    if (const Variant s = ValueAt(Values, First + 2); !s.isNullOrEmpty())
        row.start = s.toDateValue();
    if (const Variant e = ValueAt(Values, First + 3); !e.isNullOrEmpty())
        row.end = e.toDateValue();
    return row;
}

// Gives no value for text that is not a number. The callers then raise their own message instead
// of working with a zero.
std::optional<Decimal> number(const QString &Text)
{
    const QString t = Text.trimmed();
    if (!IsNumeric(t))
        return std::nullopt;
    return Decimal::fromString(t);
}

} // namespace

// Takes what was typed or scanned into the input box. In the scale mode the text is one label with
// an amount in it; the other modes go through the shared goods scanning, with goodsRules filling
// the lines.
void TFRM_LSKD::scanCodes()
{
    if (m_scanMode->text() == u"条码秤") {
        scaleLabel(m_input->text().trimmed());
        return;
    }
    // While this is set afterLineChange returns at once, so totals are not worked out per line,
    // and beforeLinePost applies the quantity rules to lines a scan has added to.
    m_scanning = true;
    WithLinesHeld(
        m_lines,
        [this] {
            ScanGoodsIntoDocument(m_lines, m_input, m_scanMode->text(), 125, [this](ClientDataSet &) { goodsRules(); });
        },
        [this] {
            // Must be cleared first, as afterLineChange does nothing while it is set.
            m_scanning = false;
            afterLineChange();
        });
}

// A scale label: the goods code and the amount at the positions the
// settings give (1-based, both ends included), the amount with its places.
void TFRM_LSKD::scaleLabel(const QString &Label)
{
    if (Label.isEmpty())
        return;
    const int dlfs = Session().PUB_Dlfs;
    auto setting = [dlfs](const QString &key) { return GetRegValue(key, dlfs).trimmed().toInt(); };
    const int codeFrom = setting(PosSettings::ScaleCodeStart), codeTo = setting(PosSettings::ScaleCodeEnd);
    const int amountFrom = setting(PosSettings::ScaleAmountStart), amountTo = setting(PosSettings::ScaleAmountEnd);
    // Held to 0 to 4 places, which keeps the divisor below between 1 and 10000 whatever the
    // setting says.
    const int places = qBound(0, setting(PosSettings::ScaleAmountPlaces), 4);
    // All positions are checked before the label is cut, because mid would quietly return a
    // shorter text for a range that runs past the end.
    if (codeFrom < 1 || codeTo < codeFrom || amountFrom < 1 || amountTo < amountFrom || amountTo > Label.size()
        || codeTo > Label.size())
        throw Exception(QStringLiteral("条码秤标签“") + Label + QStringLiteral("”与条码秤设置不符"));
    // From 1-based inclusive positions to a 0-based start and a length: 3 to 7 becomes mid(2, 5).
    const QString code = Label.mid(codeFrom - 1, codeTo - codeFrom + 1).trimmed();
    const QString digits = Label.mid(amountFrom - 1, amountTo - amountFrom + 1);
    bool ok = false;
    // A range that holds anything but a whole number is refused here, and so is a minus sign in
    // front of the digits.
    const qint64 raw = digits.toLongLong(&ok);
    if (!ok || raw < 0)
        throw Exception(QStringLiteral("条码秤标签“") + Label + QStringLiteral("”的金额不正确"));
    int64_t scale = 1;
    for (int i = 0; i < places; ++i)
        scale *= 10;
    // The digits are an amount without its point. With 2 places, 01250 is read as 1250, scale is
    // 100, and the result is 12.50.
    const Decimal amount = Decimal::fromScaled(raw * (Decimal::Scale / scale));
    m_lines.CheckBrowseMode();
    m_lines.Append();
    // The new line is already appended, so a failure in any step below has to take it away again.
    try {
        m_lines.FieldByName(u"ID").SetAsString(code);
        // Sets quantity 1, the member price and the cost. The amount and quantity from the label
        // must therefore be written after it.
        goodsRules();
        // The scale priced the goods: the amount holds, the quantity follows.
        BulkScope bulk;
        const Decimal price = m_lines.FieldByName(u"PRICE").AsDecimal();
        // Goods without a price keep the quantity 1 that goodsRules gave, as the division is not
        // possible. An amount of 12.50 at a price of 5.00 gives 2.5.
        if (!price.isZero())
            m_lines.FieldByName(u"QUANTITY").SetAsDecimal(amount / price);
        // Written straight from the label and not as quantity times price, which could differ
        // after the quantity is rounded.
        m_lines.FieldByName(u"AMOUNT").SetAsDecimal(amount);
        // The tag amount was worked out for quantity 1 and has to follow the new quantity.
        LineTagAmountRule(m_lines, LineUnitTax(m_lines));
        m_lines.Post();
    } catch (...) {
        if (editing(m_lines))
            m_lines.Cancel();
        throw;
    }
    // Reached only when the line was stored, so a refused label stays in the box.
    m_input->clear();
}

// Lets the user choose goods from the list. NewLineRow tells whether the choice starts a new line
// or goes into the line the cursor is on.
void TFRM_LSKD::pickGoods(bool NewLineRow)
{
    QString codes;
    if (!GetCargoID(Session().PUB_CORPNO, -1, true, codes, QStringLiteral("LSDJ1")))
        return;
    // Held while the lines are added, so the price rules ask for no authorisation for them.
    BulkScope bulk;
    AddPickedGoods(m_lines,
                   {.codes = SplitToList(codes),
                    .intoCurrentLine = !NewLineRow,
                    .fill = [this] { goodsRules(); },
                    .dropRefusedLine = true,
                    .after = [this] { afterLineChange(); }});
}

// Goes through SetLineField so that the HW rule reads the cost of the chosen location. RecNo
// counts from 1 and SetLineField from 0, hence the minus one.
void TFRM_LSKD::pickLocation()
{
    const std::optional<int> location = PickLineLocation(m_lines, Session().PUB_CORPNO, [this] { return m_storeNo; });
    if (location)
        SetLineField(m_lines.RecNo() - 1, QStringLiteral("HW"), QString::number(*location));
}

// Puts one value into one line as a single step: open the line, set the field, apply the rules,
// post. A refusal is shown here and reported as false, so callers need not catch it.
bool TFRM_LSKD::SetLineField(int Row, const QString &Field, const QString &Value)
{
    if (!Editing() || !m_lines.Active())
        return false;
    const QString name = Field.toUpper();
    try {
        // Inside the try, so that a refusal to finish another open line is shown in the same way.
        m_lines.CheckBrowseMode();
        QString text = Value;
        // Value is const, so the lookup works on a copy, and it is this copy that is stored.
        if (name == u"ID")
            TypedGoodsCodeLookup(text);
        // A row past the last record is the new-line row, and a line can start only with a goods
        // code. With 3 records, row 3 appends for ID and returns false for PRICE.
        if (Row >= m_lines.RecordCount()) {
            if (name != u"ID")
                return false;
            m_lines.Append();
        } else {
            // The cursor moves only if it is on another line; record numbers start at 1.
            if (m_lines.RecNo() != Row + 1)
                m_lines.SetRecNo(Row + 1);
            m_lines.Edit();
        }
        try {
            m_lines.FieldByName(name).SetAsString(text);
            // Before the post, so that the derived fields are stored together with the value or
            // dropped with it.
            ApplyRetailLineRules(name);
            m_lines.Post();
        } catch (...) {
            // A refused value takes back the whole change of the line.
            if (editing(m_lines))
                m_lines.Cancel();
            throw;
        }
    } catch (const Exception &e) {
        // The totals are worked out again because the cancelled change may already have been
        // counted.
        ShowApplicationException(e);
        RecalcRetailTotals();
        return false;
    }
    return true;
}

// Chooses the rules by the changed field: ID refills the line from the goods, HW changes the cost
// alone, and the rest goes to priceRules, which ignores names it does not handle. The line must be
// open for changes.
void TFRM_LSKD::ApplyRetailLineRules(const QString &Field)
{
    // The rules' own assignments do not start the rules again.
    if (m_inRules)
        return;
    m_inRules = true;
    try {
        const QString name = Field.toUpper();
        if (name == u"ID")
            goodsRules();
        else if (name == u"HW")
            m_lines.FieldByName(u"CB").SetAsDecimal(GetHWCostPrice(
                m_lines.FieldByName(u"CORPNO").AsInteger(), m_lines.FieldByName(u"HW").AsInteger(), m_storeNo,
                m_lines.FieldByName(u"QUANTITY").AsDecimal(), m_lines.FieldByName(u"ID").AsString()));
        else
            priceRules(name);
    } catch (...) {
        // Without this reset a single refusal would switch the rules off for later changes.
        m_inRules = false;
        throw;
    }
    m_inRules = false;
}

// Keeps QUANTITY, PRICE, DISCOUNT and AMOUNT of the open line in step, taking LS_PRICE as the
// fixed reference. A missing right is thrown after fields may have changed, so the caller has to
// cancel the line.
void TFRM_LSKD::priceRules(const QString &Field)
{
    ClientDataSet &l = m_lines;
    // The number of pieces in one unit of the line. It is read once, on entry, so UNIT_TAX must be
    // set before the rules run.
    const int ut = LineUnitTax(l);
    // Asks for right 5, unless a bulk change is running, which has dealt with authorisation for
    // the whole operation.
    auto right5 = [this] {
        if (!BulkChangeFlag && !authorised(5, QStringLiteral("单价金额修改权限认证")))
            throw Exception(QStringLiteral("对不起，您没有单价金额修改权限"));
    };
    // Compares the price now in the line with the one before the change, so it must be called
    // after PRICE is set. From 10.00, typing 9.00 asks for right 6; typing 10.00 or 11.00 does
    // not.
    auto lowerPrice = [this, &l] {
        if (!BulkChangeFlag && LineDecimal(l, u"PRICE") < m_priceBeforeEdit
            && !authorised(6, QStringLiteral("下调单价权限认证")))
            throw Exception(QStringLiteral("对不起，您没有下调单价的权限"));
    };
    auto discount = [&l] {
        SetLineDecimal(l, u"DISCOUNT",
                       LineArithmetic::DiscountFromPrice(LineDecimal(l, u"PRICE"), LineDecimal(l, u"LS_PRICE")));
    };
    auto tag = [&l, ut] { LineTagAmountRule(l, ut); };
    // A change of quantity needs no price right. The price holds, and both amounts follow.
    if (Field == u"QUANTITY") {
        discount();
        LineAmountRule(l, ut);
        tag();
    } else if (Field == u"PRICE") {
        // Right 5 comes before right 6, so a user refused the price change as such is not asked
        // about lowering it.
        right5();
        lowerPrice();
        discount();
        LineAmountRule(l, ut);
        tag();
    } else if (Field == u"DISCOUNT") {
        // The price has to be derived from the typed discount before lowerPrice can judge it.
        right5();
        SetLineDecimal(l, u"PRICE",
                       LineArithmetic::PriceFromDiscount(LineDecimal(l, u"DISCOUNT"), LineDecimal(l, u"LS_PRICE")));
        lowerPrice();
        LineAmountRule(l, ut);
    } else if (Field == u"AMOUNT") {
        // The amount is the value given, so the price is worked out backwards from it.
        // LineAmountRule is left out here, as it would compute the amount anew from the price.
        right5();
        LinePriceFromAmountRule(l, ut);
        lowerPrice();
        discount();
        tag();
    }
}

// Fills the open line from its goods code, putting quantity 1 and location -1 in place of what was
// there. It throws for unknown or stopped goods, and the caller cancels the line.
void TFRM_LSKD::goodsRules()
{
    ClientDataSet &l = m_lines;
    const QString code = l.FieldByName(u"ID").AsString();
    const int corp = l.FieldByName(u"CORPNO").AsInteger();
    // Without a card -1 takes the place of the member type in the discount search.
    const int type = m_card.onBill() ? m_card.type : -1;
    // Emptied first, so that a refusal below cannot leave the figures of earlier goods for the
    // next check.
    m_stockAhead = {};
    // One request for all a new line reads: the goods, its list price, the
    // member type's discount rows (the category row of all categories, -1,
    // before the goods' own category; the goods row), the figures of the
    // default location for the cost and the stock the line check compares.
    const QString id = QuoteSqlString(code);
    // Shared by both discount searches, the one by category and the one by goods.
    const QString discountKey = QStringLiteral(" WHERE CORPNO=%1 AND VIPTYPE_NO=%2").arg(corp).arg(type);
    const QString location =
        QStringLiteral(" WHERE CORPNO=%1 AND STORENO=%2 AND HW=-1 AND ID=").arg(corp).arg(m_storeNo);
    // The select starts from a one-row table with left joins, so an unknown code still returns a
    // row, with an empty ID. The indexes used below follow the field list at the end: 7 is the
    // list price, 8 to 11 and 12 to 15 the discounts, 16 and 17 the cost figures, 18 the stock.
    // The quoted code is put in after the other arguments, so a percent sign in it is not taken
    // for a placeholder.
    const Variant row = GET_SQLFIELD(
        QStringLiteral("SELECT G.ID,G.NAME,G.USESTATE,G.UNITNAME,G.UNITTAX,G.CATNO,G.CARGOTYPE,GET_YDJ(%1,3,%2) AS LS,"
                       "C.F AS CF,C.DISCOUNT AS CD,C.STARTDATE AS CS,C.ENDDATE AS CE,"
                       "D.F AS GF,D.DISCOUNT AS GD,D.STARTDATE AS GS,D.ENDDATE AS GE,"
                       "K.QUANTITY AS KQ,K.AMOUNT AS KA,(SELECT SUM(QUANTITY) FROM CURRENTS")
                .arg(corp)
                .arg(id)
            + QStringLiteral(" WHERE CORPNO=%1 AND STORENO=%2 AND HW=-1 AND ID=")
                  .arg(Session().PUB_CORPNO)
                  .arg(m_storeNo)
            + id + QStringLiteral(") AS STOCK FROM (SELECT 1) X LEFT JOIN CARGO G ON G.ID=") + id
            + QStringLiteral(" LEFT JOIN LATERAL (SELECT 1 AS F,DISCOUNT,STARTDATE,ENDDATE FROM VIPTYPE_SPFL")
            + discountKey
            + QStringLiteral(
                " AND CATNO IN (-1,G.CATNO) ORDER BY CASE WHEN CATNO=-1 THEN 0 ELSE 1 END LIMIT 1) C ON TRUE"
                " LEFT JOIN LATERAL (SELECT 1 AS F,DISCOUNT,STARTDATE,ENDDATE FROM VIPTYPE_SP")
            + discountKey + QStringLiteral(" AND ID=") + id
            + QStringLiteral(" LIMIT 1) D ON TRUE LEFT JOIN LATERAL (SELECT QUANTITY,AMOUNT FROM CURRENTS") + location
            + id + QStringLiteral(" LIMIT 1) K ON TRUE"),
        QStringLiteral("ID;NAME;USESTATE;UNITNAME;UNITTAX;CATNO;CARGOTYPE;LS;CF;CD;CS;CE;GF;GD;GS;GE;KQ;KA;STOCK"));
    if (ValueAt(row, 0).toString().isEmpty())
        throw Exception(QStringLiteral("对不起,这个商品编号\"") + code + QStringLiteral("\"不存在"));
    if (ValueAt(row, 2).toInt() == 2)
        throw Exception(QStringLiteral("对不起，这个商品编号\"") + code + QStringLiteral("\"已经停用"));
    // A left join that finds nothing gives null figures, which count as zero.
    const auto decimal = [&row](int i) {
        const Variant v = ValueAt(row, i);
        return v.isNullOrEmpty() ? Decimal() : v.toDecimal();
    };
    l.FieldByName(u"SPMC").SetAsString(ValueAt(row, 1).toString());
    l.FieldByName(u"UNITNAME").SetAsString(ValueAt(row, 3).toString());
    // Must come before priceRules, which reads it for the amounts.
    l.FieldByName(u"UNIT_TAX").SetAsInteger(LineArithmetic::UnitTaxOf(ValueAt(row, 4).toInt()));
    l.FieldByName(u"GGXH").SetAsString(ValueAt(row, 6).toString());
    l.FieldByName(u"QUANTITY").SetAsDecimal(Decimal::fromInt(1));
    l.FieldByName(u"HW").SetAsInteger(-1);
    const Decimal list = decimal(7);
    l.FieldByName(u"LS_PRICE").SetAsDecimal(list);
    // The date passed for the discount periods is the bill's own, not the current one.
    l.FieldByName(u"PRICE").SetAsDecimal(MemberTypePrice(list, m_card, discountRow(row, 8), discountRow(row, 12),
                                                         m_header.FieldByName(u"ORDERDATE").AsDateTime()));
    {
        // A member price may lie below the price the line had before. Under this flag that asks
        // for no right.
        BulkScope bulk;
        // The old value is kept because this method runs both under ApplyRetailLineRules, which
        // has set the flag, and directly from scaleLabel, which has not.
        const bool was = m_inRules;
        m_inRules = false;
        try {
            priceRules(QStringLiteral("PRICE"));
        } catch (...) {
            m_inRules = was;
            throw;
        }
        m_inRules = was;
    }
    // The cost at the default location, as the location rule gives it.
    l.FieldByName(u"CB").SetAsDecimal(StockUnitCost(
        decimal(16), decimal(17), [&] { return GET_YDJ(corp, QStringLiteral("JHDJ1"), code).toDecimal(); }));
    // Kept with its code and location, so that the next check can tell whether the figure still
    // fits the line.
    m_stockAhead = {code, -1, decimal(18), true};
    // A lower price typed later is compared with the price set here.
    m_priceBeforeEdit = l.FieldByName(u"PRICE").AsDecimal();
}

// The last check of a line before it is stored; throwing refuses the line. A short stock only
// warns.
void TFRM_LSKD::beforeLinePost()
{
    ClientDataSet &l = m_lines;
    if (l.FieldByName(u"ID").AsString().trimmed().isEmpty())
        throw Exception(QStringLiteral("对不起，商品不存在"));
    // A scan that adds to a line's quantity passes the rules here.
    if (m_scanning && !m_inRules)
        ApplyRetailLineRules(QStringLiteral("QUANTITY"));
    const Decimal quantity = l.FieldByName(u"QUANTITY").AsDecimal();
    // A negative quantity is a return of goods and needs right 9.
    if (quantity < Decimal() && !GET_HASQX(125, 9))
        throw Exception(QStringLiteral("您没有退货权限，不能输入退货商品"));
    if (quantity.isZero())
        throw Exception(QStringLiteral("数量不能为0"));
    // The stock a new line's goods rules read with the goods serves its
    // first check; later checks read it again.
    const StockAhead ahead = std::exchange(m_stockAhead, {});
    // Returns bring goods in, so they are not compared with the stock.
    if (Session().PUB_WarnShortStock() && quantity > Decimal()) {
        Decimal stock;
        // Serves only the same goods at the same location. If the location was changed before the
        // first post, the stock is asked for again.
        if (ahead.valid && ahead.id == l.FieldByName(u"ID").AsString() && ahead.hw == l.FieldByName(u"HW").AsInteger())
            stock = ahead.stock;
        else
            try {
                stock =
                    GET_SQLFIELD(QStringLiteral("SELECT SUM(QUANTITY) AS SUM_VALUE FROM CURRENTS WHERE CORPNO=%1 AND"
                                                " STORENO=%2 AND HW=%3 AND ID=")
                                         .arg(Session().PUB_CORPNO)
                                         .arg(m_storeNo)
                                         .arg(l.FieldByName(u"HW").AsInteger())
                                     + QuoteSqlString(l.FieldByName(u"ID").AsString()),
                                 QStringLiteral("SUM_VALUE"))
                        .toDecimal();
            } catch (const Exception &) {
                // The warning is advice only; a failed request counts as no stock.
            }
        // Stock is counted in pieces: 2 units of 12 need 24, so a stock of 20 leaves -4 and warns.
        const Decimal pieces = quantity * Decimal::fromInt(LineUnitTax(l));
        if (stock - pieces < Decimal())
            ShowWarning(QStringLiteral("您输入的数量已经大于库存数量。库存数：") + stock.toString());
    }
}

// Brings totals, column widths and customer display up to date after a change. Batch operations
// set m_scanning to hold it back, then clear the flag and call it once.
void TFRM_LSKD::afterLineChange()
{
    if (m_scanning)
        return;
    RecalcRetailTotals();
    fitTextColumns();
    if (m_lines.Active() && !m_lines.IsEmpty())
        showOnDisplay(DisplayKind::Price, m_lines.FieldByName(u"PRICE").AsDecimal());
}

// Carries out a line command named by its caption; an unknown caption does nothing.
void TFRM_LSKD::lineCommand(const QString &Command)
{
    m_lines.CheckBrowseMode();
    // On the new-line row there is no line to act on.
    if (m_lines.IsEmpty() || onNewLineRow())
        return;
    const int row = m_lines.RecNo() - 1;
    if (Command == u"删除明细") {
        deleteLine();
        return;
    }
    QString field, prompt, invalid;
    if (Command == u"修改明细折扣") {
        field = QStringLiteral("DISCOUNT");
        prompt = QStringLiteral("请输入单个商品折扣");
        invalid = QStringLiteral("对不起，您输入的数值不合法");
    } else if (Command == u"修改明细单价") {
        // Checked before the prompt. The discount command has no check here and meets right 5 in
        // priceRules.
        if (!GET_HASQX(125, 5))
            throw Exception(QStringLiteral("对不起，您没有[单价金额修改]的权限"));
        field = QStringLiteral("PRICE");
        prompt = QStringLiteral("请输入明细单价");
        invalid = QStringLiteral("您输入的数值不合法");
    } else if (Command == u"修改明细数量") {
        field = QStringLiteral("QUANTITY");
        prompt = QStringLiteral("请输入明细数量");
        invalid = QStringLiteral("您输入的数值不正确");
    } else {
        return;
    }
    const std::optional<QString> text = Prompts().inputText(QStringLiteral("提示"), prompt, QString(), false);
    if (!text)
        return;
    const std::optional<Decimal> typed = number(*text);
    if (!typed)
        throw Exception(invalid);
    // The range of a typed discount is checked here, since priceRules takes the value as it is.
    if (field == u"DISCOUNT")
        LineArithmetic::CheckTypedDiscount(*typed);
    // From here on a refusal is shown by SetLineField and not thrown.
    SetLineField(row, field, text->trimmed());
}

void TFRM_LSKD::deleteLine()
{
    if (!AskOkCancel(QStringLiteral("是否删除这条明细？"), QuestionIcon::Warning))
        return;
    m_lines.CheckBrowseMode();
    m_lines.Delete();
}

// Asks for right 5 once, then holds the bulk flag so that the rules of the single lines do not ask
// again.
void TFRM_LSKD::billDiscount()
{
    if (!authorised(5, QStringLiteral("单价金额修改权限认证")))
        throw Exception(QStringLiteral("对不起，您没有单价金额修改的权限"));
    m_lines.CheckBrowseMode();
    if (m_lines.IsEmpty())
        return;
    BulkScope bulk;
    // The discount runs through the lines, so the place of the cursor is kept to return to it.
    const ClientDataSet::Bookmark at = m_lines.GetBookmark();
    m_lines.DisableControls();
    try {
        // The sale window's own price rules follow each new price.
        SetLineDiscount(m_grid, m_lines, [this](const QString &Field) { ApplyRetailLineRules(Field); });
    } catch (...) {
        // Each DisableControls needs its EnableControls, on the failing path as well.
        m_lines.EnableControls();
        afterLineChange();
        throw;
    }
    if (m_lines.BookmarkValid(at))
        m_lines.GotoBookmark(at);
    m_lines.EnableControls();
    afterLineChange();
}

// Changes the bill so that the typed sum is what remains due, by spreading the difference over the
// line amounts. With 100.00 due and 95.00 typed, -5.00 is spread.
void TFRM_LSKD::adjustBillAmount()
{
    const std::optional<QString> text =
        Prompts().inputText(QStringLiteral("更改收款金额"), QStringLiteral("请输入收款金额"), QString(), false);
    if (!text)
        return;
    const std::optional<Decimal> target = number(*text);
    if (!target)
        throw Exception(QStringLiteral("对不起，您输入的数值不正确"));
    m_lines.CheckBrowseMode();
    if (m_lines.IsEmpty())
        throw Exception(QStringLiteral("不能在没有商品的情况下更改收款金额"));
    // CheckBrowseMode may have just stored a line, and the difference below needs the due amount
    // with it.
    RecalcRetailTotals();
    // Held in record order, so that index r in both vectors means record r + 1.
    std::vector<Decimal> amounts;
    for (int r = 0; r < m_lines.RecordCount(); ++r)
        m_lines.ReadRow(r, [&] { amounts.push_back(m_lines.FieldByName(u"AMOUNT").AsDecimal()); });
    // Checked before the authorisation: an impossible target asks nobody.
    const std::vector<Decimal> spread = SpreadBillAmount(amounts, *target - m_figures.due);
    // One authorisation for the whole bill, not one per line.
    if (!authorised(5, QStringLiteral("单价金额修改权限认证")))
        throw Exception(QStringLiteral("对不起，您没有单价金额修改的权限"));
    BulkScope bulk;
    const ClientDataSet::Bookmark at = m_lines.GetBookmark();
    m_lines.DisableControls();
    // Holds afterLineChange back until all lines are done. It also makes beforeLinePost apply the
    // quantity rules, which m_inRules has to prevent below.
    m_scanning = true;
    try {
        for (int r = 0; r < m_lines.RecordCount(); ++r) {
            // Lines whose share is unchanged are not opened, so their price and discount are not
            // derived anew.
            if (spread[size_t(r)] == amounts[size_t(r)])
                continue;
            m_lines.SetRecNo(r + 1);
            m_lines.Edit();
            const int ut = LineUnitTax(m_lines);
            SetLineDecimal(m_lines, u"AMOUNT", spread[size_t(r)]);
            // The amount holds to the cent; price and discount follow it.
            SetLineDecimal(m_lines, u"PRICE",
                           LineArithmetic::PriceFromAmount(spread[size_t(r)], LineDecimal(m_lines, u"QUANTITY"), ut));
            SetLineDecimal(
                m_lines, u"DISCOUNT",
                LineArithmetic::DiscountFromPrice(LineDecimal(m_lines, u"PRICE"), LineDecimal(m_lines, u"LS_PRICE")));
            // Keeps beforeLinePost from applying the quantity rules, which would replace the
            // amount by quantity times price. For 10.00 over 3 pieces the rounded price need not
            // multiply back to 10.00.
            m_inRules = true;
            try {
                m_lines.Post();
            } catch (...) {
                m_inRules = false;
                throw;
            }
            m_inRules = false;
        }
    } catch (...) {
        if (editing(m_lines))
            m_lines.Cancel();
        m_scanning = false;
        m_lines.EnableControls();
        afterLineChange();
        throw;
    }
    if (m_lines.BookmarkValid(at))
        m_lines.GotoBookmark(at);
    m_scanning = false;
    m_lines.EnableControls();
    afterLineChange();
}

// The card has to come before the goods, because goodsRules prices each line with the card on the
// bill. A card already on the bill may be exchanged.
void TFRM_LSKD::memberCard()
{
    m_lines.CheckBrowseMode();
    if (!m_card.onBill() && !m_lines.IsEmpty())
        throw Exception(QStringLiteral("对不起，不能输入商品后再输入会员卡"));
    const MemberCardDialog &dialog = CurrentMemberCardDialog();
    if (!dialog)
        throw Exception(QStringLiteral("对不起，会员卡在这个版本中还不能使用"));
    // The dialog works on a copy, so cancelling leaves the bill's card as it was.
    RetailCardState card = m_card;
    if (!dialog(card, m_figures.due, m_lines.IsEmpty()))
        return;
    // The type decides the discounts in goodsRules and the points in computeCardPoints, so it is
    // read before the card is applied.
    card.type = GETVALUE(QStringLiteral("VIP"), QStringLiteral("VIP_TYPE"), QStringLiteral("CORPNO;DJBH"),
                         {Variant(0), Variant(card.number)})
                    .toInt();
    ApplyCard(card);
}

// Puts a card on the bill, or takes it off when given an empty state, as suspendBill does. The
// figures follow, but the prices of lines already entered do not change.
void TFRM_LSKD::ApplyCard(const RetailCardState &Card)
{
    m_card = Card;
    if (Editing())
        m_header.FieldByName(u"VIPNO").SetAsString(m_card.number);
    m_cardLabel->setText(QStringLiteral("会 员 卡：") + m_card.number);
    RecalcRetailTotals();
}

} // namespace quendix
