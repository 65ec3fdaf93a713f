// The goods lines of DocumentWindow: the line rules, the code-prefix
// look-up, the goods and location pickers, scanning and the line commands.
#include "client/documents/DocumentWindow.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/DocumentHooks.h"
#include "client/documents/DocumentTypes.h"
#include "client/documents/GoodsLineEntry.h"
#include "client/documents/LineArithmetic.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/GoodsScanning.h"
#include "client/shell/PriceRoutines.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/TFRM_MEMO.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TFRM_SELECTCZRIGHT.h"
#include "client/widgets/TPickNoForm.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "client/widgets/TSELECT_ID_FRM.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTableView>

namespace quendix {

namespace {

// Keeps a goods line consistent while its fields are typed, scanned, picked or changed by command.
// SetLineField and AddLineByCode go through writeLineField, which opens the line, sets the field,
// calls RecalcLineFields and posts, or cancels the line and shows the refusal. RecalcLineFields
// derives price, discount and amount from each other and hands a new goods number to goodsFill.
// Scanning and the goods picker take goodsFill as a callback. The derived values have to be
// written while the line is open for editing, before Post.
void discountRule(ClientDataSet &l)
{
    SetLineDecimal(l, u"DISCOUNT",
                   LineArithmetic::DiscountFromPrice(LineDecimal(l, u"PRICE"), LineDecimal(l, u"LS_PRICE")));
}

} // namespace

// The field just written is the source and the others follow from it: DISCOUNT gives PRICE and
// then AMOUNT, QUANTITY or PRICE gives DISCOUNT and AMOUNT, and AMOUNT gives PRICE and then
// DISCOUNT. The field must already hold its new value when this is called.
void DocumentWindow::RecalcLineFields(const QString &FieldName)
{
    ClientDataSet &l = m_lines;
    const QString name = FieldName.toUpper();
    if (name != u"HW")
        contractLock();
    if (name == u"DISCOUNT") {
        const int ut = LineUnitTax(l);
        SetLineDecimal(l, u"PRICE",
                       LineArithmetic::PriceFromDiscount(LineDecimal(l, u"DISCOUNT"), LineDecimal(l, u"LS_PRICE")));
        LineAmountRule(l, ut);
    } else if (name == u"QUANTITY" || name == u"PRICE") {
        const int ut = LineUnitTax(l);
        discountRule(l);
        LineAmountRule(l, ut);
    } else if (name == u"AMOUNT") {
        const int ut = LineUnitTax(l);
        LinePriceFromAmountRule(l, ut);
        discountRule(l);
    } else if (name == u"ID" && m_policy.goodsLines) {
        // goodsFill works out the amount and calls lineRule itself; returning here keeps lineRule
        // from running a second time.
        goodsFill(l);
        return;
    }
    // No goods is priced below nothing, however the price came about.
    if (m_policy.goodsLines && (name == u"PRICE" || name == u"AMOUNT" || name == u"DISCOUNT")
        && LineDecimal(l, u"PRICE") < Decimal())
        throw Exception(QStringLiteral("单价不能小于0"));
    lineRule(name);
}

// The goods are checked first, so an unknown or stopped number throws before a field of the line
// is overwritten. Lines without a name, unit, tax or location field are allowed for; ID and CORPNO
// are read without such a test.
void DocumentWindow::goodsFill(ClientDataSet &l)
{
    const QString code = l.FieldByName(u"ID").AsString();
    const Variant goods = GETVALUE(QStringLiteral("CARGO"), QStringLiteral("ID;NAME;USESTATE;UNITNAME;UNITTAX"),
                                   QStringLiteral("ID"), {Variant(code)});
    if (ValueAt(goods, 0).toString().isEmpty())
        throw Exception(QStringLiteral("对不起,这个商品编号\"") + code + QStringLiteral("\"不存在"));
    if (ValueAt(goods, 2).toInt() == 2 && !m_policy.stoppedGoods)
        throw Exception(QStringLiteral("对不起，这个商品编号\"") + code + QStringLiteral("\"已经停用"));
    if (Field *f = l.FindField(u"SPMC"))
        f->SetAsString(ValueAt(goods, 1).toString());
    if (Field *f = l.FindField(u"UNITNAME"))
        f->SetAsString(ValueAt(goods, 3).toString());
    if (Field *f = l.FindField(u"UNIT_TAX"))
        f->SetAsInteger(LineArithmetic::UnitTaxOf(ValueAt(goods, 4).toInt()));
    // A location chosen for the former goods must not carry over to the new ones, so HW goes back
    // to -1.
    if (Field *f = l.FindField(u"HW"))
        f->SetAsInteger(-1);
    // The positions below follow this list: 0 is the preset price, 1 XSDJ1 and 2 LSDJ1.
    // presetPrice therefore has to hold a single field name; with two, LS_PRICE would be filled
    // from XSDJ1.
    const Variant prices =
        GET_YDJ(l.FieldByName(u"CORPNO").AsInteger(), m_policy.presetPrice + QStringLiteral(";XSDJ1;LSDJ1"), code);
    SetLineDecimal(l, u"PRICE", ValueAt(prices, 0).toDecimal());
    if (m_policy.lineDiscounts && m_policy.wholesalePrice)
        SetLineDecimal(l, u"PF_PRICE", ValueAt(prices, 1).toDecimal());
    SetLineDecimal(l, u"LS_PRICE", ValueAt(prices, 2).toDecimal());
    orderLineLink(l);
    const int ut = LineUnitTax(l);
    if (m_policy.lineDiscounts)
        discountRule(l);
    LineAmountRule(l, ut);
    goodsFilled(l);
    lineRule(QStringLiteral("ID"));
}

bool DocumentWindow::AddLineByCode(const QString &Code)
{
    const QString code = Code.trimmed();
    if (!Editing() || !m_lines.Active() || code.isEmpty())
        return false;
    // The look-up runs before Append and may replace the text through its reference. When it
    // throws, no empty line has been added yet. For goods lines, writing ID then leads through
    // RecalcLineFields to goodsFill.
    return writeLineField(m_lines.FieldByName(u"ID").Index(), code, [this](QString &text) {
        if (m_policy.goodsLines)
            TypedGoodsCodeLookup(text);
        m_lines.CheckBrowseMode();
        m_lines.Append();
    });
}

bool DocumentWindow::SetLineField(int Row, int FieldIndex, const QVariant &Value)
{
    if (FieldIndex < 0 || !m_lines.Active())
        return false;
    const QString name = m_lines.Fields(FieldIndex).FieldName();
    return writeLineField(FieldIndex, Value.toString(), [&](QString &text) {
        // The move to the asked row happens in browse state alone; a line already being edited or
        // inserted stays the current one and takes the value.
        if (m_lines.state() == ClientDataSet::State::Browse && m_lines.RecNo() != Row + 1)
            m_lines.SetRecNo(Row + 1);
        if (name.compare(u"ID", Qt::CaseInsensitive) == 0 && m_policy.goodsLines)
            TypedGoodsCodeLookup(text);
        editLine(name.compare(u"HW", Qt::CaseInsensitive) == 0);
    });
}

void DocumentWindow::editLine(bool LocationOnly)
{
    // The flag is up just for the length of Edit(), so that what Edit sets off can tell a location
    // change from others. The guard lowers it even when Edit throws; otherwise later edits would
    // pass as location changes.
    m_locationOnly = LocationOnly;
    const auto reset = qScopeGuard([this] { m_locationOnly = false; });
    m_lines.Edit();
}

// Returns false after showing a refusal, and refreshes the footer either way. Open has to leave
// the line in edit or insert state. It stands outside the inner try, so a throw from it does not
// cancel the line. Something thrown that is not an Exception still cancels a line being written,
// but passes on to the caller.
bool DocumentWindow::writeLineField(int FieldIndex, QString Text, const std::function<void(QString &)> &Open)
{
    try {
        Open(Text);
        try {
            m_lines.Fields(FieldIndex).SetAsString(Text);
            RecalcLineFields(m_lines.Fields(FieldIndex).FieldName());
        } catch (...) {
            // A refused value takes back the whole edit of the line.
            m_lines.Cancel();
            throw;
        }
        m_lines.Post();
    } catch (const Exception &e) {
        ShowApplicationException(e);
        refreshFooter();
        return false;
    }
    refreshFooter();
    return true;
}

void DocumentWindow::scanCodes()
{
    m_scanning = true;
    WithLinesHeld(
        m_lines,
        [this] {
            ScanGoodsIntoDocument(m_lines, m_input, m_scanMode->text(), Djlx(),
                                  [this](ClientDataSet &l) { goodsFill(l); });
        },
        [this] {
            // Cleared before refreshFooter, so the footer is not worked out with the scan still
            // marked as running.
            m_scanning = false;
            refreshFooter();
        });
}

// Trailing spaces and line breaks are cut before the memo opens and again from its result, while
// leading ones stay.
void DocumentWindow::editCodes()
{
    auto cut = [](QString text) {
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        return text;
    };
    QString text = cut(m_input->text());
    if (ShowMemo(text, true, this))
        m_input->setText(cut(text));
}

void DocumentWindow::pickGoods()
{
    if (m_store && m_store->count() == 0)
        throw Exception(QStringLiteral("您当前分公司下没有可用的库房"));
    QString codes;
    int corp = 0, store = -1;
    goodsScope(corp, store);
    if (!GetCargoID(corp, store, true, codes, m_policy.pickerPrices))
        return;
    AddPickedGoods(
        m_lines,
        {.codes = SplitToList(codes), .fill = [this] { goodsFill(m_lines); }, .after = [this] { refreshFooter(); }});
}

void DocumentWindow::pickLocation()
{
    // The store comes from the box when there is one, else from the header's STORENO, else it
    // stays -1. The box text must be a whole number: 12 is taken, 12A is refused.
    const std::optional<int> location = PickLineLocation(m_lines, currentCorpNo(), [this] {
        int storeNo = -1;
        if (m_store) {
            bool number = false;
            storeNo = m_store->currentText().toInt(&number);
            if (!number)
                throw Exception(QStringLiteral("对不起，您选择的库房不正确"));
        } else if (const Field *store = m_header.FindField(u"STORENO")) {
            storeNo = store->AsInteger();
        }
        return storeNo;
    });
    if (!location)
        return;
    editLine(true);
    try {
        m_lines.FieldByName(u"HW").SetAsInteger(*location);
        // For HW, RecalcLineFields skips contractLock and the price rules and goes straight to
        // lineRule.
        RecalcLineFields(QStringLiteral("HW"));
    } catch (...) {
        m_lines.Cancel();
        throw;
    }
    m_lines.Post();
}

void DocumentWindow::colourSizeMatrix()
{
    const auto &hook = CurrentDocumentHooks().colourSizeMatrix;
    if (!hook)
        throw Exception(QStringLiteral("对不起，二维模式在这个版本中还不能使用"));
    // Outside editing the hook is told not to change the lines. During editing a pending line edit
    // is settled first, so the hook starts from finished lines.
    const bool readOnly = !Editing();
    if (!readOnly)
        m_lines.CheckBrowseMode();
    WithLinesHeld(
        m_lines,
        [&] { hook(m_lines, readOnly, [this](ClientDataSet &, const QString &field) { RecalcLineFields(field); }); },
        [this] { refreshFooter(); });
}

void DocumentWindow::goodsCard()
{
    if (!m_lines.Active() || m_lines.IsEmpty())
        return;
    const auto &hook = CurrentDocumentHooks().goodsCard;
    if (!hook)
        throw Exception(QStringLiteral("对不起，商品资料在这个版本中还不能使用"));
    hook(m_lines.FieldByName(u"ID").AsString());
}

// Works on the current line, and the caller has to make sure that there is one, as runCommand
// does. Unlike in writeLineField, a refusal leaves here as an exception, after the edit was
// cancelled.
void DocumentWindow::lineCommand(const QString &command)
{
    // An empty result means the prompt was closed and nothing is to be written; text that is no
    // number throws the given refusal.
    auto number = [](const QString &prompt, const QString &refusal) -> std::optional<Decimal> {
        const std::optional<QString> typed = Prompts().inputText(QStringLiteral("提示"), prompt, QString(), false);
        if (!typed)
            return std::nullopt;
        const std::optional<Decimal> value = Decimal::fromString(typed->trimmed());
        if (!value)
            throw Exception(refusal);
        return value;
    };
    auto write = [this](const char16_t *field, Decimal value) {
        m_lines.Edit();
        try {
            m_lines.FieldByName(field).SetAsDecimal(value);
            RecalcLineFields(QString::fromUtf16(field));
        } catch (...) {
            m_lines.Cancel();
            throw;
        }
        m_lines.Post();
        refreshFooter();
    };
    if (command == u"修改明细折扣") {
        if (auto v = number(QStringLiteral("请输入明细折扣"), QStringLiteral("您输入的数值不合法"))) {
            LineArithmetic::CheckTypedDiscount(*v);
            write(u"DISCOUNT", *v);
        }
    } else if (command == u"修改明细单价") {
        if (!GET_HASQX(Djlx(), m_policy.priceRightItem))
            throw Exception(QStringLiteral("对不起，您没有[单价金额修改]的权限"));
        if (auto v = number(QStringLiteral("请输入明细单价"), QStringLiteral("您输入的数值不合法")))
            write(u"PRICE", *v);
    } else if (command == u"修改明细数量") {
        if (auto v = number(QStringLiteral("请输入明细数量"), QStringLiteral("您输入的数值不正确")))
            write(u"QUANTITY", *v);
    } else if (command == u"删除明细") {
        if (Prompts().question(QString(), QStringLiteral("是否删除这条明细？"), QuestionButtons::OkCancel,
                               PromptAnswer::Cancel, QuestionIcon::Warning)
            != PromptAnswer::Ok)
            return;
        m_lines.CheckBrowseMode();
        m_lines.Delete();
        refreshFooter();
    } else if (command == u"单据折扣") {
        const auto &hook = CurrentDocumentHooks().lineDiscount;
        if (!hook)
            throw Exception(QStringLiteral("对不起，单据折扣在这个版本中还不能使用"));
        try {
            hook(m_grid, m_lines);
        } catch (...) {
            // The hook may have changed some lines before it threw, so the footer is refreshed on
            // this path too.
            refreshFooter();
            throw;
        }
        refreshFooter();
    }
}

} // namespace quendix
