#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace quendix {

// The barcode rule of goods items. A template holds the placeholders
// "@款号", "@颜色代码", "@尺码代码", "@颜色名", "@尺码名"; "自定义" means the
// custom formula: literal text with script expressions in square brackets.

// The 17 choices in the order offered, the last "自定义".
QStringList BarcodeFormulaChoices();
QString CustomFormulaChoice();

struct BarcodeFormulaExample {
    QString caption;
    QString formula;
};
// The 16 example custom formulas.
const std::vector<BarcodeFormulaExample> &BarcodeFormulaExamples();

// The process-wide formula in use (one of the choices or empty).
QString BarcodeFormula();
void SetBarcodeFormula(const QString &Formula);

// The settings of the client's section: the chosen formula and the custom
// formula, whose line breaks are kept as "#13#10".
QString StoredBarcodeFormula();
void StoreBarcodeFormula(const QString &Formula);
QString StoredCustomFormula();
void StoreCustomFormula(const QString &Text);

// One goods item as the formula sees it.
struct BarcodeItem {
    QString style; // the style code
    QString colour; // colour code
    QString size; // size code
    QString colourCode; // the colour's short code (IDNO)
    QString sizeCode; // the size's short code (IDNO)
};

// Evaluates one bracketed expression of a custom formula for an item:
// "BsItem" is the style row (BsItem.FieldByName('Id').AsString is the style
// code), "颜色" and "尺码" hold the colour and size codes, GETVALUE reads one
// field of a keyed row. Throws quendix::Exception on a script error.
class BarcodeExpressionEvaluator
{
public:
    virtual ~BarcodeExpressionEvaluator();
    virtual QString Evaluate(const QString &Expression, const BarcodeItem &Item) = 0;
};

// The evaluator on the script library.
std::unique_ptr<BarcodeExpressionEvaluator> MakeScriptBarcodeEvaluator();

// A template with its placeholders replaced.
QString ApplyBarcodeTemplate(const QString &Template, const BarcodeItem &Item);
// A custom formula: the text outside brackets as it stands, each bracketed
// expression (brackets may nest, quoted texts are skipped) evaluated.
QString EvaluateCustomFormula(const QString &Formula, const BarcodeItem &Item, BarcodeExpressionEvaluator &Evaluator);

} // namespace quendix
