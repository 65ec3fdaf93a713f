#pragma once

#include "client/documents/DocumentWindow.h"

namespace quendix {

struct WarehouseLayout;
class DocumentWindowClass;

// The pop-up entry of a stored query on the current line's goods in the
// document's company (query 2051: its stock in every store); with all
// dates the query covers every date.
DocumentPolicy::QueryEntry StockQueryEntry(const QString &Caption, int QueryId, bool AllDates);

// Declares the warehouse document types (rights, commands, options) in the
// type registry; the classes below do it themselves, once.
void DeclareWarehouseTypes();

// Other issue (120): goods leave one store at the average cost of their
// location. Other receipt (121): goods enter one store at the preset
// purchase price, on the default location.
DocumentPolicy OtherIssuePolicy(int Djlx);
WarehouseLayout OtherIssueLayout(int Djlx);
const DocumentWindowClass &TFRM_QTCKClass();
const DocumentWindowClass &TFRM_QTRKClass();

// Transfer between two stores of the login company (105).
DocumentPolicy StoreTransferPolicy();
WarehouseLayout StoreTransferLayout();
const DocumentWindowClass &TFRM_SPYKClass();

// Transfer between stores of two companies (122).
DocumentPolicy CompanyTransferPolicy();
WarehouseLayout CompanyTransferLayout();
const DocumentWindowClass &TFRM_ZGSPHClass();

} // namespace quendix
