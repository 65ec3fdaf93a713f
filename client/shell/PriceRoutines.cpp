/*
 * Works out stock unit costs, looks up customers' price levels and issues internal barcodes, with
 * the data coming from database requests. Both level getters reject an unknown FTYPE first, then
 * read their own column of the same row through levelValue. GetHWCostPrice fetches a location's
 * figures and leaves the rule to StockUnitCost. GetNewBarcode maps the session's barcode type to a
 * kind for NextBarcode, which advances the counter in XTCS and appends the digit from
 * BarcodeCheckDigit.
 */
#include "client/shell/PriceRoutines.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/scripting/ScriptLibrary.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"

namespace quendix {

namespace {

// A plain value counts as its own element 0 and leaves the others empty, so an empty answer that
// is no array reads as quantity 0 and amount 0.
Variant priceElement(const Variant &v, int i)
{
    return v.isArray() ? v.array().element(i) : (i == 0 ? v : Variant());
}

Decimal decimalOf(const Variant &v)
{
    return v.isNullOrEmpty() ? Decimal() : v.toDecimal();
}

// The key of the price-level row: the customer's row for every category
// when there is one, else the goods' own category.
int levelCategory(int corpNo, const QString &id, int custNo)
{
    // This row is probed first because it overrides the goods' category. Goods without a category
    // also end at -1, where the look-up that follows finds no row either.
    if (GETVALUE_IS(QStringLiteral("PFZK_SPFL"), QStringLiteral("CORPNO;CATNO;CUSTNO"),
                    {Variant(corpNo), Variant(-1), Variant(custNo)}))
        return -1;
    const Variant cat = GETVALUE(QStringLiteral("CARGO"), QStringLiteral("CATNO"), QStringLiteral("ID"), {Variant(id)});
    return cat.isNullOrEmpty() ? -1 : cat.toInt();
}

// Any FTYPE but 1 is taken as the category look-up, so callers must filter the value beforehand.
Variant levelValue(const QString &FID, int FCUSTNO, int FTYPE, const QString &column)
{
    const int corpNo = Session().PUB_CORPNO;
    if (FTYPE == 1)
        return GETVALUE(QStringLiteral("PFZK_SP"), column, QStringLiteral("CORPNO;ID;CUSTNO"),
                        {Variant(corpNo), Variant(FID), Variant(FCUSTNO)});
    const int cat = levelCategory(corpNo, FID, FCUSTNO);
    return GETVALUE(QStringLiteral("PFZK_SPFL"), column, QStringLiteral("CORPNO;CATNO;CUSTNO"),
                    {Variant(corpNo), Variant(cat), Variant(FCUSTNO)});
}

} // namespace

Decimal GetHWCostPrice(int CorpNo, int HW, int StoreNo, Decimal Quantity, const QString &Id)
{
    Q_UNUSED(Quantity);
    const Variant row =
        GETVALUE(QStringLiteral("CURRENTS"), QStringLiteral("QUANTITY;AMOUNT"), QStringLiteral("CORPNO;STORENO;HW;ID"),
                 {Variant(CorpNo), Variant(StoreNo), Variant(HW), Variant(Id)});
    return StockUnitCost(decimalOf(priceElement(row, 0)), decimalOf(priceElement(row, 1)),
                         [&] { return decimalOf(GET_YDJ(CorpNo, QStringLiteral("Jhdj1"), Id)); });
}

Decimal StockUnitCost(Decimal Quantity, Decimal Amount, const std::function<Decimal()> &PurchasePrice)
{
    // Testing the quantity first keeps the division off zero: 4 pieces worth 10 cost 2.5 each,
    // while 0 pieces worth 10 cost 0.
    if (!Quantity.isZero())
        return Amount / Quantity;
    if (Amount.isZero())
        return PurchasePrice();
    return Decimal();
}

QString GET_PRICE_JB(const QString &FID, int FCUSTNO, int FTYPE)
{
    if (FTYPE != 1 && FTYPE != 2)
        return QStringLiteral("无");
    const Variant v = levelValue(FID, FCUSTNO, FTYPE, QStringLiteral("JB"));
    return v.isNullOrEmpty() ? QString() : v.toString();
}

// A result of 0 can mean a missing row, an empty column or a stored 0; callers cannot tell these
// apart.
Decimal GET_PRICE_JB_DISCOUNT(const QString &FID, int FCUSTNO, int FTYPE)
{
    if (FTYPE != 1 && FTYPE != 2)
        return Decimal();
    return decimalOf(levelValue(FID, FCUSTNO, FTYPE, QStringLiteral("DISCOUNT")));
}

// For EAN-13, 220000000001 weighs 2*1 + 2*3 + 1*3 = 11, so the digit is 10 - 1 = 9. For the other
// kinds 2000001 weighs 2*3 + 1*3 = 9, giving 1. The outer remainder turns 10 into 0 when the sum
// is a multiple of ten.
int BarcodeCheckDigit(const QString &Data, bool EanThirteen)
{
    int sum = 0;
    for (qsizetype i = 0; i < Data.size(); ++i) {
        const int digit = Data.at(i).digitValue();
        if (digit < 0)
            throw Exception(QStringLiteral("条码“%1”中有不是数字的字符").arg(Data));
        const bool odd = i % 2 == 0; // first, third ... from the left
        sum += digit * ((odd == EanThirteen) ? 1 : 3);
    }
    return (10 - sum % 10) % 10;
}

void NextBarcode(const QString &Prefix, int Kind, QString &Code)
{
    Q_UNUSED(Prefix);
    // Cleared before anything can fail, so an unknown kind or an exception never leaves the caller
    // an old code.
    Code.clear();
    if (Kind < 0 || Kind > 3)
        return;
    // Lead, counter and check digit add up to 2+10+1 = 13 digits for kind 0, 1+10+1 = 12 for kind
    // 2 and 1+6+1 = 8 for kinds 1 and 3.
    const int width = Kind == 0 || Kind == 2 ? 10 : 6;
    const QString lead = Kind == 0 ? QStringLiteral("22") : QStringLiteral("2");
    const QString empty = Kind == 0 ? QStringLiteral("('','0','-1')") : QStringLiteral("('','0')");
    // The first row's counter is locked while it is read and every row gets
    // the next value in the same statement.
    const QString counter = QStringLiteral("lpad(CASE WHEN BARCODE_NO IS NULL OR trim(BARCODE_NO) IN %1 THEN '1'"
                                           " ELSE trim(BARCODE_NO) END, %2, '0')")
                                .arg(empty)
                                .arg(width);
    // A counter that is no number moves nothing; it is told apart from a
    // missing one afterwards.
    const QString sql = QStringLiteral("UPDATE XTCS SET BARCODE_NO=(CAST(N.PADDED AS bigint)+1)::text FROM (SELECT ")
        + counter
        + QStringLiteral(" AS PADDED FROM XTCS ORDER BY CORPNO LIMIT 1 FOR UPDATE) N"
                         " WHERE N.PADDED ~ '^[0-9]{1,18}$' RETURNING N.PADDED");
    // The code uses the value before the increment: an empty counter yields 0000000001 at width 10
    // and stores 2. The cast drops the leading zeros, and lpad restores them at the next read.
    const Variant padded = GET_SQLFIELD(sql, QStringLiteral("PADDED"), 1);
    // No row answers the empty value of the column's type.
    if (padded.isNullOrEmpty() || padded.toString().isEmpty()) {
        // This second read only chooses the message; both branches throw.
        const Variant stored = GET_SQLFIELD(QStringLiteral("SELECT BARCODE_NO FROM XTCS ORDER BY CORPNO LIMIT 1"),
                                            QStringLiteral("BARCODE_NO"), 1);
        if (stored.isNullOrEmpty() || stored.toString().isEmpty())
            throw Exception(QStringLiteral("对不起，系统参数中没有条码计数器"));
        throw Exception(QStringLiteral("对不起，系统参数中的条码计数器“%1”不是数字").arg(stored.toString()));
    }
    const QString data = lead + padded.toString();
    Code = data + QString::number(BarcodeCheckDigit(data, Kind == 0));
}

void GetNewBarcode(QString &Code)
{
    Code.clear();
    const QString type = Session().PUB_BarcodeType;
    // Only the first character counts, in either case. An empty type becomes a null character,
    // which matches no kind.
    const QChar first = type.isEmpty() ? QChar() : type.at(0).toUpper();
    int kind = -1;
    if (first == u'3')
        kind = 0;
    else if (first == u'8')
        kind = 1;
    else if (first == u'A')
        kind = 2;
    else if (first == u'E')
        kind = 3;
    if (kind >= 0)
        NextBarcode(QString(), kind, Code);
}

void registerPriceScriptFunctions()
{
    // A missing argument is empty, as a script passing fewer arguments expects.
    const auto at = [](const std::vector<Variant> &Args, size_t i) { return i < Args.size() ? Args[i] : Variant(); };
    // The helper is captured by value because the registered function outlives this call.
    RegisterScriptFunction(
        QStringLiteral("GET_PRICE_JB"),
        [at](const std::vector<Variant> &Args) {
            return Variant(GET_PRICE_JB(at(Args, 0).toString(), at(Args, 1).toInt(), at(Args, 2).toInt()));
        },
        {QStringLiteral("FUNCTION GET_PRICE_JB(FID:STRING;FCUSTNO:INTEGER;FTYPE:INTEGER):STRING;"), QString(),
         QStringLiteral("根据参数取回级别")});
    RegisterScriptFunction(
        QStringLiteral("GET_PRICE_JB_DISCOUNT"),
        [at](const std::vector<Variant> &Args) {
            return Variant(GET_PRICE_JB_DISCOUNT(at(Args, 0).toString(), at(Args, 1).toInt(), at(Args, 2).toInt()));
        },
        {QStringLiteral("FUNCTION GET_PRICE_JB_DISCOUNT(FID:STRING;FCUSTNO:INTEGER;FTYPE:INTEGER):Currency;"),
         QString(), QStringLiteral("根据参数取回级别折扣")});
}

} // namespace quendix
