/*
 * Turns a style into goods items: it works out an item's barcode and writes the item's CARGO row
 * and its prices. CreateStyleItems() takes the stored or a newly drawn barcode, passes it through
 * StyleItemBarcode() and then writes the row, with writePrices() last. The barcode comes from a
 * fixed template or from the window's own formula, whose bracketed blocks are evaluated by the
 * window's script engine. The style dataset must stand on the style concerned throughout, since
 * the values are read from its current row.
 */
#include "client/masterdata/StyleItemGeneration.h"

#include "client/core/ClientClock.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/masterdata/BarcodeFormula.h"
#include "client/scripting/TQOV_ExpressionCache.h"
#include "client/scripting/TQovScript.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/PinyinInitials.h"
#include "client/shell/PriceRoutines.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/TextRoutines.h"

#include <QJSValue>

#include <vector>

namespace quendix {

namespace {

// Type 1 is asked for colours and type 2 for sizes, so the same name may carry a different code in
// each role.
QString attributeCode(const QString &Code, int Type)
{
    return GETVALUE(QStringLiteral("VQ_SET"), QStringLiteral("IDNO"), QStringLiteral("ID;TYPE"),
                    {Variant(Code), Variant(Type)})
        .toString();
}

QString applyTemplate(const QString &Template, const QString &GoodsId)
{
    BarcodeItem item;
    // Parts 0, 1 and 2 of a goods ID are style, colour and size: "A100/红/L" gives A100, 红 and L.
    item.style = GET_VQSEEK(GoodsId, 0);
    item.colour = GET_VQSEEK(GoodsId, 1);
    item.size = GET_VQSEEK(GoodsId, 2);
    // The short codes are read only when the template asks for them.
    if (Template.contains(QStringLiteral("@颜色代码")))
        item.colourCode = attributeCode(item.colour, 1);
    if (Template.contains(QStringLiteral("@尺码代码")))
        item.sizeCode = attributeCode(item.size, 2);
    return ApplyBarcodeTemplate(Template, item);
}

// Replaces each "[expression]" in Text by its result, from left to right. With 颜色 set to 红,
// "A[颜色]B" has its block at index 1; the four characters of the block give way to one and the text
// becomes "A红B".
QString expandFormula(StyleItemWindow &Window, QString Text)
{
    qsizetype pos = 0; // 0-based scan position
    while (pos < Text.size()) {
        qsizetype open = Text.indexOf(u'[', pos);
        if (open < 0)
            break;
        QString block;
        qsizetype end = 0;
        // The scan counts from 0, and the block search is given a start one higher than the
        // bracket's index.
        qsizetype start = open + 1;
        if (!FindQuotedBlockW(Text, QStringLiteral("["), QStringLiteral("]"), block, end, start))
            break; // an unclosed block stays as it is
        QString error;
        Variant value;
        Window.ExpressionCache().Evaluate(block, error, value);
        // A failing block ends the whole expansion, so no half-expanded barcode is returned.
        if (!error.isEmpty())
            throw Exception(QStringLiteral("执行公式出错：") + error);
        // An expression without a result removes its block from the text.
        const QString inserted = value.isNullOrEmpty() ? QString() : value.toString();
        Text.replace(open, end - open, inserted);
        // Scanning goes on behind the inserted text. A bracket inside a result is therefore not
        // evaluated again, and the loop cannot run endlessly on its own output.
        pos = open + inserted.size();
    }
    return Text;
}

} // namespace

StyleItemWindow::~StyleItemWindow() = default;

// The cache is built on the script, so m_script has to stay declared before m_cache: members are
// made in that order and destroyed in reverse.
StyleItemScript::StyleItemScript(ClientDataSet &StyleDataSet, QString CustomFormula)
    : m_formula(std::move(CustomFormula))
    , m_script(std::make_unique<TQovScript>(QStringLiteral("款式资料"), QString()))
    , m_cache(std::make_unique<TQOV_ExpressionCache>(*m_script))
{
    m_script->AddDataSet(QStringLiteral("BsItem"), StyleDataSet, {QStringLiteral("BSITEM"), QStringLiteral("BSItem")});
}

// Defined here because the header merely declares the script and cache types, and unique_ptr needs
// them complete to delete them.
StyleItemScript::~StyleItemScript() = default;

QString StyleItemBarcode(StyleItemWindow &Window, ClientDataSet &StyleDataSet, const QString &GoodsId,
                         const QString &Barcode)
{
    // Without a formula the barcode passed in stays. A formula other than the custom choice is
    // itself the template, and the custom choice leads to the window's text, where a blank one
    // again keeps the barcode.
    const QString formula = BarcodeFormula();
    if (formula.isEmpty())
        return Barcode;
    if (formula != CustomFormulaChoice())
        return applyTemplate(formula, GoodsId);
    const QString custom = Window.CustomBarcodeFormula().trimmed();
    if (custom.isEmpty())
        return Barcode;
    // These texts live in the engine's global object and are overwritten for each item, so they
    // must be set before the formula is expanded.
    QJSValue global = Window.Script().Engine().globalObject();
    global.setProperty(QStringLiteral("颜色"), GET_VQSEEK(GoodsId, 1));
    global.setProperty(QStringLiteral("尺码"), GET_VQSEEK(GoodsId, 2));
    global.setProperty(QStringLiteral("款号"), StyleDataSet.FieldByName(u"ID").AsString());
    // A text without a bracket has nothing to evaluate and is the barcode as it stands.
    if (!custom.contains(u'['))
        return custom;
    return expandFormula(Window, custom);
}

namespace {

// The login company's prices of the style, written as the prices of Id.
void writePrices(ClientDataSet &StyleDataSet, const QString &Id)
{
    // Key names, key values, price names and prices are matched by position, so the lists must be
    // changed together.
    WRITEVALUE(QStringLiteral("CARGOPRC"), QStringLiteral("JHDJ1;XSDJ1;LSDJ1"), QStringLiteral("CORPNO;ID"),
               {Variant(Session().PUB_CORPNO), Variant(Id)},
               {Variant(StyleDataSet.FieldByName(u"JHDJ1").AsCurrency()),
                Variant(StyleDataSet.FieldByName(u"XSDJ1").AsCurrency()),
                Variant(StyleDataSet.FieldByName(u"LSDJ1").AsCurrency())},
               2);
}

} // namespace

void CreateStyleItems(StyleItemWindow &Window, ClientDataSet &StyleDataSet, const QString &GoodsId)
{
    const SessionValues session = Session();
    const QString cargo = QStringLiteral("CARGO");
    // Read before anything is written: it decides whether a stored barcode can be kept and whether
    // the creation columns are filled.
    const bool exists = GETVALUE_IS(cargo, QStringLiteral("ID"), {Variant(GoodsId)});
    QString barcode = exists
        ? GETVALUE(cargo, QStringLiteral("BARCODE"), QStringLiteral("ID"), {Variant(GoodsId)}).toString()
        : QString();
    // An existing item without a barcode gets a new one as well, not just a new item. Barcode
    // types starting with D or d draw none.
    if (!session.PUB_BarcodeType.startsWith(u'D', Qt::CaseInsensitive) && barcode.isEmpty())
        GetNewBarcode(barcode);
    // The formula runs before the first write, so an expression that throws leaves the row
    // untouched.
    barcode = StyleItemBarcode(Window, StyleDataSet, GoodsId, barcode);

    const auto text = [&](const char16_t *Name) { return Variant(StyleDataSet.FieldByName(Name).AsString()); };
    const auto integer = [&](const char16_t *Name) { return Variant(StyleDataSet.FieldByName(Name).AsInteger()); };
    // One time serves both dates, so a new item's creation and edit dates are equal.
    const Variant now = Variant::fromDate(ClientNowValue());
    // The 17 names here pair by position with the 17 values below. Several columns are named
    // differently in the two tables: SPBS comes from BZ, BB from SB, CARGOTYPE from CF, ATTR13
    // from LL and ATTR21 from DJ.
    QString fields = QStringLiteral("NAME;CATNO;UNITNAME;UNITTAX;CARGO_TYPE;EDIT_USERID;EDIT_DATE;USESTATE;SPBS;BB;"
                                    "CARGOTYPE;ATTR13;ATTR21;JXSL;XXSL;BARCODE;SUBHEAD");
    std::vector<Variant> values{text(u"NAME"),
                                integer(u"CATNO"),
                                text(u"UNITNAME"),
                                integer(u"UNITTAX"),
                                integer(u"CARGO_TYPE"),
                                Variant(session.PUB_UserId),
                                now,
                                Variant(StyleDataSet.FieldByName(u"IS_USED").AsInteger() == 1 ? 0 : 2),
                                text(u"BZ"),
                                text(u"SB"),
                                text(u"CF"),
                                text(u"LL"),
                                text(u"DJ"),
                                integer(u"JXSL"),
                                integer(u"XXSL"),
                                Variant(barcode),
                                Variant(ChineseToPinyinInitials(StyleDataSet.FieldByName(u"NAME").AsString()))};
    // Who made the item and when stays as it was on every later save.
    if (!exists) {
        fields += QStringLiteral(";CREATE_USERID;CREATE_DATE");
        values.push_back(Variant(session.PUB_UserId));
        values.push_back(now);
    }
    // The same mode serves a new and an existing row; the two differ just in the creation columns
    // added above.
    WRITEVALUE(cargo, fields, QStringLiteral("ID"), {Variant(GoodsId)}, values, 2);
    writePrices(StyleDataSet, GoodsId);
}

QString StylePriceId(const QString &StyleCode)
{
    // "A100" becomes "A100/", which a search for "A100/%" also matches.
    return StyleCode + u'/';
}

void WriteStylePrices(ClientDataSet &StyleDataSet)
{
    writePrices(StyleDataSet, StylePriceId(StyleDataSet.FieldByName(u"ID").AsString()));
}

} // namespace quendix
