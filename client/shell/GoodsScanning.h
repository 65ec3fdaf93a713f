#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class QLabel;
class QLineEdit;

namespace quendix {

class ClientDataSet;

// Set while a scan adds lines: the document line rules skip their
// price-change right checks, supervisor prompts and order-link checks.
extern std::atomic<bool> BulkChangeFlag;

// An ambiguous code: the goods picker offers the goods that the WHERE clause
// keeps (goods aliased "A"); candidates are the goods IDs the scan found,
// empty when the picker has to search itself. It answers the chosen IDs
// (several may be chosen), none when the user chose nothing.
struct GoodsPickRequest {
    QString where;
    QStringList candidates;
};
using GoodsPickerHook = std::function<QStringList(const GoodsPickRequest &)>;

// Installs the picker (the goods picker SHOW_SELECT_ID until another is
// installed; an empty hook: ambiguous codes choose nothing) and answers the
// one it replaces.
GoodsPickerHook SetGoodsPickerHook(GoodsPickerHook hook);

// The rule a document's lines run when a line gets its goods ID: fills name,
// unit and prices, and refuses an ID by throwing.
using GoodsLineFill = std::function<void(ClientDataSet &)>;

// Scan modes as the label beside the input shows them.
inline const QString kScanModeCode = QStringLiteral("编码");
inline const QString kScanModeBarcode = QStringLiteral("条码");
inline const QString kScanModeBoxCode = QStringLiteral("箱码");
inline const QString kScanModeMnemonic = QStringLiteral("助记码");

// Adds Quantity (-1 means 1) of Id to the line of that goods, or appends a
// line for it when there is none or AlwaysAppend is set.
void AddGoodsLine(ClientDataSet &Lines, const QString &Id, bool AlwaysAppend, int Quantity,
                  const GoodsLineFill &Fill = {});

// Turns the codes typed or scanned into Edit into lines of a document of
// type Djlx, looked up by Mode.
void ScanGoodsIntoDocument(ClientDataSet &Lines, QLineEdit *Edit, const QString &Mode, int Djlx,
                           const GoodsLineFill &Fill = {});

// The label's next scan mode; an unknown text becomes the goods code mode.
void NextScanMode(QLabel *Label);

} // namespace quendix
