/*
 * Keeps the figures of a stock-taking line consistent and fills a whole-store count from the
 * stock. Recalc is the entry point after one field has changed: it works down a fixed chain from
 * goods data to book figures, amount and differences, and the changed field decides where the
 * chain starts. Fill appends a line for each row of the stock query and sends it through the same
 * Recalc, so typed and filled lines share their arithmetic. The helpers write straight into the
 * current record, which must therefore be in edit or insert.
 */
#include "client/warehouse/StockTakingRules.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/documents/LineArithmetic.h"
#include "client/queries/TQueryPublicFrmClass.h"
#include "client/shell/PriceRoutines.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"

#include <QHash>

namespace quendix::StockTakingRules {

namespace {

Decimal dec(ClientDataSet &l, const char16_t *name)
{
    return l.FieldByName(name).AsDecimal();
}

void setDec(ClientDataSet &l, const char16_t *name, Decimal value)
{
    l.FieldByName(name).SetAsDecimal(value);
}

// Repairs the field as well as reading it: a value below 1 is stored back as 1, so bookFigures can
// divide by the result.
int unitTax(ClientDataSet &l)
{
    Field &f = l.FieldByName(u"UNIT_TAX");
    if (f.AsInteger() < 1)
        f.SetAsInteger(1);
    return f.AsInteger();
}

// Average cost per piece; none without stock.
Decimal averageCost(Decimal Amount, Decimal Pieces)
{
    // Zero pieces would mean a division by zero. An amount of 100 over 3 pieces gives 33.3333.
    return Pieces.isZero() ? Decimal() : (Amount / Pieces).roundTo(4);
}

// A difference is counted minus book, so a shortage is negative. With QUANTITY 10, PRICE 2.5,
// UNIT_TAX 1, AMOUNT 25 and 8 counted, YK_QUANTITY becomes -2 and YK_AMOUNT 20 - 25 = -5.
void differences(ClientDataSet &l)
{
    const int ut = unitTax(l);
    const Decimal counted = dec(l, u"SHOW_QUANTITY");
    LineArithmetic::CheckLineLimits(counted, dec(l, u"PRICE"));
    setDec(l, u"YK_QUANTITY", counted - dec(l, u"QUANTITY"));
    setDec(l, u"YK_AMOUNT", (counted * Decimal::fromInt(ut) * dec(l, u"PRICE")).roundTo(4) - dec(l, u"AMOUNT"));
}

void amount(ClientDataSet &l)
{
    setDec(l, u"AMOUNT", LineArithmetic::LineAmount(dec(l, u"PRICE"), dec(l, u"QUANTITY"), unitTax(l)));
}

// Cost stays per piece while the quantity is turned into units: 24 pieces worth 60 with UNIT_TAX
// 12 give PRICE 2.5 and QUANTITY 2. HW and ID must be set before the call, as both are part of the
// lookup key.
void bookFigures(ClientDataSet &l, int CorpNo, int StoreNo)
{
    const Variant stock =
        GETVALUE(QStringLiteral("CURRENTS"), QStringLiteral("QUANTITY;AMOUNT"), QStringLiteral("CORPNO;STORENO;HW;ID"),
                 {Variant(CorpNo), Variant(StoreNo), Variant(l.FieldByName(u"HW").AsInteger()),
                  Variant(l.FieldByName(u"ID").AsString())});
    const Decimal pieces = ValueAt(stock, 0).toDecimal();
    const int ut = unitTax(l);
    setDec(l, u"PRICE", averageCost(ValueAt(stock, 1).toDecimal(), pieces));
    // The stock counts pieces; the line counts units of UNIT_TAX pieces.
    setDec(l, u"QUANTITY", (pieces / Decimal::fromInt(ut)).roundTo(4));
}

} // namespace

// The tests are not exclusive: ID runs through goods data, book figures, amount and differences,
// whereas a field such as SHOW_QUANTITY reaches only the differences. The order matters, because
// each step reads what the one before has written.
void Recalc(ClientDataSet &Line, const QString &Field, int CorpNo, int StoreNo)
{
    const QString name = Field.toUpper();
    ClientDataSet &l = Line;
    if (name == u"ID") {
        const QString code = l.FieldByName(u"ID").AsString();
        const Variant goods =
            GETVALUE(QStringLiteral("CARGO"), QStringLiteral("ID;NAME;CARGOTYPE;USESTATE;UNITNAME;UNITTAX"),
                     QStringLiteral("ID"), {Variant(code)});
        // Thrown before the name, unit or price of the line is overwritten.
        if (ValueAt(goods, 0).toString().isEmpty())
            throw Exception(QStringLiteral("对不起,这个商品编号\"") + code + QStringLiteral("\"不存在"));
        l.FieldByName(u"SPMC").SetAsString(ValueAt(goods, 1).toString());
        l.FieldByName(u"UNITNAME").SetAsString(ValueAt(goods, 4).toString());
        l.FieldByName(u"UNIT_TAX").SetAsInteger(LineArithmetic::UnitTaxOf(ValueAt(goods, 5).toInt()));
        // Reset before bookFigures runs, since HW is part of its key; a location chosen for the
        // former goods must not select the stock row of the new ones.
        l.FieldByName(u"HW").SetAsInteger(-1);
        // Index 1 picks LSDJ1 from the three prices asked for. The company comes from the line, so
        // CORPNO must be filled before ID is.
        setDec(l, u"LS_PRICE",
               ValueAt(GET_YDJ(l.FieldByName(u"CORPNO").AsInteger(), QStringLiteral("JHDJ1;LSDJ1;XSDJ1"), code), 1)
                   .toDecimal());
    }
    if (name == u"ID" || name == u"HW")
        bookFigures(l, CorpNo, StoreNo);
    if (name == u"ID" || name == u"HW" || name == u"QUANTITY" || name == u"PRICE")
        amount(l);
    // A typed amount is kept and the price is derived from it, the reverse of the step above.
    if (name == u"AMOUNT")
        setDec(l, u"PRICE", LineArithmetic::PriceFromAmount(dec(l, u"AMOUNT"), dec(l, u"QUANTITY"), unitTax(l)));
    if (name != u"PRICE")
        differences(l);
}

Filled Fill(ClientDataSet &Lines, int CorpNo, int StoreNo, const std::function<void(int Row, int Rows)> &Step)
{
    // The lines keep the book cost also for a user who may not see it: their
    // grid hides it, and others see the document.
    ClientDataSet stock;
    TQueryPublicFrmClass::FillDataSet(
        {QStringLiteral("QueryId=2110"), QStringLiteral("CorpNo_Value.Bak_Text=%1").arg(CorpNo),
         QStringLiteral("StoreNo_Value.Bak_Text=%1").arg(StoreNo), QStringLiteral("OrderDate=MAX")},
        stock, TQueryPublicFrmClass::CostColumns::Kept);
    // The list price of each goods item in the store, read at once: the
    // lines show it as 定价 and their 码洋 from it.
    ClientDataSet listPrices;
    OPEN_DATASET(listPrices,
                 QStringLiteral("SELECT Q.ID, GET_YDJ(%1,3,Q.ID) AS LSDJ1 FROM (SELECT DISTINCT ID FROM CURRENTS"
                                " WHERE CORPNO=%1 AND STORENO=%2) Q")
                     .arg(CorpNo)
                     .arg(StoreNo));
    // Keys are lowercased here and at the lookup, so codes differing only in case still meet.
    QHash<QString, Decimal> listPrice;
    for (listPrices.First(); !listPrices.Eof(); listPrices.Next())
        listPrice.insert(listPrices.FieldByName(u"ID").AsString().toLower(), dec(listPrices, u"LSDJ1"));
    Filled filled;
    const int rows = stock.RecordCount();
    for (stock.First(); !stock.Eof(); stock.Next()) {
        // Runs before Append, so an exception from Step leaves no half-filled line behind.
        if (Step)
            Step(filled.lines + 1, rows);
        Lines.Append();
        try {
            for (const char16_t *name : {u"ID", u"SPMC", u"UNITNAME"})
                Lines.FieldByName(name).SetAsString(stock.FieldByName(name).AsString());
            // Counts in single pieces, whatever unit the goods have, so the stock quantity is
            // copied undivided.
            Lines.FieldByName(u"UNIT_TAX").SetAsInteger(1);
            Lines.FieldByName(u"HW").SetAsInteger(stock.FieldByName(u"HW").AsInteger());
            for (const char16_t *name : {u"PRICE", u"QUANTITY", u"AMOUNT"})
                setDec(Lines, name, dec(stock, name));
            setDec(Lines, u"SHOW_QUANTITY", Decimal());
            setDec(Lines, u"LS_PRICE", listPrice.value(stock.FieldByName(u"ID").AsString().toLower()));
            // Passing QUANTITY skips the goods and stock lookups; it recomputes AMOUNT from the
            // copied price and quantity, then sets the differences. As SHOW_QUANTITY is still
            // zero, a book quantity of 5 starts with YK_QUANTITY -5.
            Recalc(Lines, QStringLiteral("QUANTITY"), CorpNo, StoreNo);
            Lines.Post();
        } catch (...) {
            // Drops the unfinished line before passing the error on. Lines posted in earlier
            // rounds stay in the dataset.
            Lines.Cancel();
            throw;
        }
        filled.pieces += dec(stock, u"QUANTITY");
        ++filled.lines;
    }
    return filled;
}

// Negative stock counts against positive: rows of 5 and -2 give 3.
Decimal StoreStock(int CorpNo, int StoreNo)
{
    return GET_SQLFIELD(QStringLiteral("SELECT SUM(A.QUANTITY) AS QUANTITY FROM CURRENTS A WHERE A.CORPNO=%1"
                                       " AND A.STORENO=%2 AND A.QUANTITY<>0")
                            .arg(CorpNo)
                            .arg(StoreNo),
                        QStringLiteral("QUANTITY"), 0)
        .toDecimal();
}

} // namespace quendix::StockTakingRules
