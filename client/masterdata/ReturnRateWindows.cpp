/*
 * Sets up two windows that keep, for the session's company, the return percentages and number of
 * days of a customer paired with an article or with an article category. One flag, ByCategory,
 * runs through everything: returnRateConfig turns it into columns, defaults and checks, and
 * setUpReturnRateWindow into the title and the query. The two functions at the end bind both to a
 * form class, and each must hand the same flag to both, or the opened rows would not fit the
 * configured table and key.
 */
#include "client/core/SessionValues.h"
#include "client/masterdata/CustomerTerms.h"
#include "client/masterdata/CustomerTermsModules.h"
#include "client/masterdata/KeyedRowsWindow.h"
#include "foundation/Exception.h"

namespace quendix {

namespace {

KeyedColumn rateColumn(const QString &Field, const QString &Title)
{
    KeyedColumn c;
    c.field = Field;
    c.title = Title;
    c.width = 80;
    return c;
}

// The flag decides the table, the second key column and how that key is looked up; the three
// figures, the defaults and the final checks are shared by both forms.
KeyedRowsConfig returnRateConfig(bool ByCategory)
{
    KeyedRowsConfig c;
    c.table = ByCategory ? QStringLiteral("XSTH_SPFLZK") : QStringLiteral("XSTH_SPZK");
    const QString key = ByCategory ? QStringLiteral("CATNO") : QStringLiteral("ID");
    c.columns.push_back(CustomerColumn(QStringLiteral("CUSTNO"), QStringLiteral("客户编号"), false));
    c.columns.push_back(ByCategory ? CategoryColumn(key, QStringLiteral("商品分类"))
                                   : GoodsColumn(key, QStringLiteral("商品编号"), 100, false));
    c.columns.push_back(rateColumn(QStringLiteral("SLL"), QStringLiteral("数量％")));
    c.columns.push_back(rateColumn(QStringLiteral("JEL"), QStringLiteral("金额％")));
    c.columns.push_back(rateColumn(QStringLiteral("TS"), QStringLiteral("天数")));
    c.keyFields = QStringList{QStringLiteral("CUSTNO"), key};
    // CORPNO counts towards a duplicate although it has no column, because the same customer
    // number may occur under another company.
    c.duplicateFields = QStringList{QStringLiteral("CORPNO"), QStringLiteral("CUSTNO"), key};
    c.duplicateMessage = QStringLiteral("不能重复");
    // The defaults fail the last rule below on purpose of their values: -1 and -1 leave no
    // positive rate and 0 days is too few, so a new row passes only once figures are entered. The
    // company is read when the row is made, not when the configuration is built.
    c.onNewRecord = [](KeyedRowsEditor &, ClientDataSet &ds) {
        ds.FieldByName(u"CORPNO").SetAsInteger(Session().PUB_CORPNO);
        ds.FieldByName(u"SLL").SetAsInteger(-1);
        ds.FieldByName(u"JEL").SetAsInteger(-1);
        ds.FieldByName(u"TS").SetAsInteger(0);
    };
    c.rules.push_back(ExistsRule(
        QStringLiteral("CUST"), QStringLiteral("CORPNO;CUSTNO"),
        [](KeyedRowsEditor &, ClientDataSet &ds) {
            return std::vector<Variant>{Variant(Session().PUB_CORPNO), ds.FieldByName(u"CUSTNO").AsVariant()};
        },
        QStringLiteral("您输入的客户编号不存在")));
    if (ByCategory) {
        // Only negative numbers stop here with their own message; 0 gets past this test and is
        // left to the lookup in CARGRCAT.
        c.rules.push_back([](KeyedRowsEditor &, ClientDataSet &ds) {
            if (ds.FieldByName(u"CATNO").AsInteger() < 0)
                throw Exception(QStringLiteral("对不起，您输入的商品分类不正确"));
        });
        c.rules.push_back(ExistsRule(
            QStringLiteral("CARGRCAT"), QStringLiteral("CATNO"),
            [](KeyedRowsEditor &, ClientDataSet &ds) {
                return std::vector<Variant>{ds.FieldByName(u"CATNO").AsVariant()};
            },
            QStringLiteral("您输入的商品分类不存在")));
    } else {
        c.rules.push_back(ExistsRule(
            QStringLiteral("CARGO"), QStringLiteral("ID"),
            [](KeyedRowsEditor &, ClientDataSet &ds) {
                return std::vector<Variant>{ds.FieldByName(u"ID").AsVariant()};
            },
            QStringLiteral("您输入的商品编号不存在")));
    }
    c.rules.push_back(KeyedRowsEditor::DuplicateRule());
    // At least one rate must be positive, neither may be 0, and the days must be 1 or more. So -1,
    // 50 and 30 days pass; 0 and 50 get past the first test but fail the second.
    c.rules.push_back([](KeyedRowsEditor &, ClientDataSet &ds) {
        const int quantityRate = ds.FieldByName(u"SLL").AsInteger();
        const int amountRate = ds.FieldByName(u"JEL").AsInteger();
        if (quantityRate < 1 && amountRate < 1)
            throw Exception(QStringLiteral("数量百分率和金额百分率不能同时为零或负数"));
        if (quantityRate == 0 || amountRate == 0)
            throw Exception(QStringLiteral("数量百分率和金额百分率不能为零"));
        if (ds.FieldByName(u"TS").AsInteger() < 1)
            throw Exception(QStringLiteral("退货天数不能为零或负数"));
    });
    return c;
}

void setUpReturnRateWindow(KeyedRowsWindow &Window, bool ByCategory)
{
    Window.setObjectName(ByCategory ? QStringLiteral("TFRM_XSTH_SPFLZK") : QStringLiteral("TFRM_XSTH_SPZK"));
    Window.setWindowTitle(ByCategory ? QStringLiteral("销售退回商品分类退货率设置")
                                     : QStringLiteral("销售退回商品退货率设置"));
    Window.Editor()->Open((ByCategory ? QStringLiteral("SELECT * FROM XSTH_SPFLZK WHERE CORPNO=")
                                      : QStringLiteral("SELECT * FROM XSTH_SPZK WHERE CORPNO="))
                          + QString::number(Session().PUB_CORPNO));
}

} // namespace

const KeyedRowsFormClass &TFRM_XSTH_SPZKClass()
{
    static const KeyedRowsFormClass c(
        266, QStringLiteral("销售退回率设置(客户+商品)"), [] { return returnRateConfig(false); },
        [](KeyedRowsWindow &w) { setUpReturnRateWindow(w, false); });
    return c;
}

const KeyedRowsFormClass &TFRM_XSTH_SPFLZKClass()
{
    static const KeyedRowsFormClass c(
        267, QStringLiteral("销售退回率设置(客户+商品分类)"), [] { return returnRateConfig(true); },
        [](KeyedRowsWindow &w) { setUpReturnRateWindow(w, true); });
    return c;
}

} // namespace quendix
