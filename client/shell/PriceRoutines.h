#pragma once

#include "client/core/PresetPrices.h"
#include "foundation/Decimal.h"
#include "foundation/Variant.h"

#include <QString>

#include <functional>

namespace quendix {

// The unit cost of goods Id at a stock location: AMOUNT / QUANTITY of its
// CURRENTS row; the preset purchase price when both are 0 or there is no
// row; 0 when only the quantity is 0. Quantity is not used.
Decimal GetHWCostPrice(int CorpNo, int HW, int StoreNo, Decimal Quantity, const QString &Id);
// That rule on a location's figures already read; PurchasePrice is asked
// only when both are 0.
Decimal StockUnitCost(Decimal Quantity, Decimal Amount, const std::function<Decimal()> &PurchasePrice);

// The customer's price level for goods FID in the login company: FTYPE 1 by
// goods (PFZK_SP), 2 by category (PFZK_SPFL; the all-categories row -1 wins
// over the goods' category); empty for no row, "无" for another FTYPE.
QString GET_PRICE_JB(const QString &FID, int FCUSTNO, int FTYPE);
// The same look-ups for the discount; 0 for no row or another FTYPE.
Decimal GET_PRICE_JB_DISCOUNT(const QString &FID, int FCUSTNO, int FTYPE);
// Makes GET_PRICE_JB and GET_PRICE_JB_DISCOUNT (FID, FCUSTNO, FTYPE)
// callable from scripts created afterwards.
void registerPriceScriptFunctions();

// The check digit of Data: weights 1,3,1,3... from the left (EAN-13, kind 0)
// or 3,1,3,1... from the left (the other kinds).
int BarcodeCheckDigit(const QString &Data, bool EanThirteen);
// The next internal barcode of Kind (0 EAN-13, 1 EAN-8, 2 UPC-A, 3 UPC-E)
// with its check digit; the counter XTCS.BARCODE_NO advances in the same
// statement, so two clients never get one code. Another kind leaves Code
// empty. Prefix is not used.
void NextBarcode(const QString &Prefix, int Kind, QString &Code);
// NextBarcode of the kind PUB_BarcodeType names ("3", "8", "A", "E"); any
// other type gives an empty code and leaves the counter.
void GetNewBarcode(QString &Code);

} // namespace quendix
