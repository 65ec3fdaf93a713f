#pragma once

#include <QString>

#include <memory>

namespace quendix {

class ClientDataSet;
class TQOV_ExpressionCache;
class TQovScript;

// What goods-item generation needs of the window that saves a style: its
// custom barcode formula and the script and expression cache that evaluate
// the formula's "[expression]" blocks. The script sees the style dataset
// (as BsItem) and, while an item is made, the texts 颜色, 尺码 and 款号.
class StyleItemWindow
{
public:
    virtual ~StyleItemWindow();
    virtual QString CustomBarcodeFormula() const = 0;
    virtual TQovScript &Script() = 0;
    virtual TQOV_ExpressionCache &ExpressionCache() = 0;
};

// A script and cache of its own over a style dataset, for callers without
// a window script of their own.
class StyleItemScript final : public StyleItemWindow
{
public:
    StyleItemScript(ClientDataSet &StyleDataSet, QString CustomFormula);
    ~StyleItemScript() override;
    StyleItemScript(const StyleItemScript &) = delete;
    StyleItemScript &operator=(const StyleItemScript &) = delete;

    QString CustomBarcodeFormula() const override { return m_formula; }
    TQovScript &Script() override { return *m_script; }
    TQOV_ExpressionCache &ExpressionCache() override { return *m_cache; }

private:
    QString m_formula;
    std::unique_ptr<TQovScript> m_script;
    std::unique_ptr<TQOV_ExpressionCache> m_cache;
};

// The barcode goods item GoodsId ("style/colour/size") gets by the barcode
// formula in use (BarcodeFormula()), starting from Barcode, its stored one.
// Throws "执行公式出错：" and the error when an expression fails.
QString StyleItemBarcode(StyleItemWindow &Window, ClientDataSet &StyleDataSet, const QString &GoodsId,
                         const QString &Barcode);

// Writes goods item GoodsId of the style StyleDataSet is on: its CARGO row
// with the style's attributes and barcode (creation user and date only
// when the row is new) and the login company's preset prices in CARGOPRC.
// A new item without a barcode takes the next internal one unless the
// barcode type is "D". Nothing of the item is written when the formula
// fails. Callers that write several items wrap them in one transaction.
void CreateStyleItems(StyleItemWindow &Window, ClientDataSet &StyleDataSet, const QString &GoodsId);

// The company price row of a style itself: the goods ID with neither colour
// nor size ("style/"). It is the first row the style's price pattern
// ("style/%") finds, so a style keeps the prices saved with it before it
// has goods, and goods made later take them.
QString StylePriceId(const QString &StyleCode);
// Writes the login company's prices of the style StyleDataSet is on.
void WriteStylePrices(ClientDataSet &StyleDataSet);

} // namespace quendix
