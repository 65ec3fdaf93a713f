#pragma once

#include <QString>

namespace quendix {

class DocumentWindowClass;

// Stock-taking (123): the count of one store, chosen with its kind when the
// document is begun. A whole-store count (kind 0) starts with every stocked
// place of the store and takes its counts from count sheets; a single-goods
// count (kind 1) has its lines and counts typed.
const DocumentWindowClass &TFRM_KFPD_MAINClass();

// Count sheets (172) of stock-taking StockTakingNo of company CompanyNo,
// shown modally; SheetNo empty shows all of them. Not Editable: no new
// sheet, no edit, no delete.
void ShowCountSheets(int CompanyNo, const QString &StockTakingNo, const QString &SheetNo, bool Editable);
// The sheets' class: opening it from the module registry only tests access.
const DocumentWindowClass &TFRM_KFPDClass();

} // namespace quendix
