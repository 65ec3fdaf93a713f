/*
 * Defines the two discount windows, one keyed by customer and goods and one by customer and goods
 * category. One flag, ByCategory, selects the table, second key, query and module number, and it
 * must be the same in the configuration and in the window setup, because the query has to deliver
 * the fields that the columns and rules name. The rows read and the rows created both belong to
 * the login company. Each public function hands out one form class that is built once and shared.
 */
#include "client/core/SessionValues.h"
#include "client/masterdata/CustomerTerms.h"
#include "client/masterdata/CustomerTermsModules.h"
#include "client/masterdata/KeyedRowsWindow.h"
#include "foundation/Decimal.h"
#include "foundation/Exception.h"

namespace quendix {

namespace {

// The two discount windows differ in their second key and in how the
// customer is entered.
KeyedRowsConfig discountConfig(bool ByCategory)
{
    KeyedRowsConfig c;
    c.table = ByCategory ? QStringLiteral("PFZK_SPFL") : QStringLiteral("PFZK_SP");
    const QString key = ByCategory ? QStringLiteral("CATNO") : QStringLiteral("ID");
    c.rightsModule = ByCategory ? 165 : 151;
    // The customer cell is read-only in the goods window and open to typing in the category
    // window; both have the picker.
    c.columns.push_back(CustomerColumn(QStringLiteral("CUSTNO"), QStringLiteral("往来单位"), !ByCategory));
    c.columns.push_back(ByCategory ? CategoryColumn(key, QStringLiteral("商品分类"))
                                   : GoodsColumn(key, QStringLiteral("商品"), 100, true));
    KeyedColumn discount;
    discount.field = QStringLiteral("DISCOUNT");
    discount.title = QStringLiteral("折扣");
    discount.displayFormat = QStringLiteral("#");
    discount.suffix = QStringLiteral("%");
    c.columns.push_back(discount);
    KeyedColumn level;
    level.field = QStringLiteral("JB");
    level.title = QStringLiteral("级别");
    level.pickList = DiscountLevelNames();
    c.columns.push_back(level);
    c.keyFields = QStringList{key, QStringLiteral("CUSTNO")};
    // The company joins the two keys here, so a pair of customer and goods counts as a duplicate
    // within one company and not across companies.
    c.duplicateFields = QStringList{key, QStringLiteral("CUSTNO"), QStringLiteral("CORPNO")};
    c.onNewRecord = [](KeyedRowsEditor &, ClientDataSet &ds) {
        // These windows set no "CorpNo" property, so their pickers work with the login company too
        // and agree with the number written here.
        ds.FieldByName(u"CORPNO").SetAsInteger(Session().PUB_CORPNO);
        ds.FieldByName(u"DISCOUNT").SetAsDecimal(Decimal::fromInt(100));
        // Has to be one of DiscountLevelNames, or the level rule below would refuse an untouched
        // new row.
        ds.FieldByName(u"JB").SetAsString(QStringLiteral("无"));
    };
    // Needed besides the picker, because a number can reach the cell without having been picked.
    c.rules.push_back(ExistsRule(
        QStringLiteral("CUST"), QStringLiteral("CUSTNO"),
        [](KeyedRowsEditor &, ClientDataSet &ds) {
            return std::vector<Variant>{ds.FieldByName(u"CUSTNO").AsVariant()};
        },
        QStringLiteral("您输入的往来单位编号不存在！")));
    c.rules.push_back(KeyedRowsEditor::DuplicateRule());
    if (ByCategory)
        c.rules.push_back(ExistsRule(
            QStringLiteral("CARGRCAT"), QStringLiteral("CATNO"),
            [](KeyedRowsEditor &, ClientDataSet &ds) {
                return std::vector<Variant>{ds.FieldByName(u"CATNO").AsVariant()};
            },
            QStringLiteral("您输入的商品分类不存在！")));
    else
        c.rules.push_back(ExistsRule(
            QStringLiteral("CARGO"), QStringLiteral("ID"),
            [](KeyedRowsEditor &, ClientDataSet &ds) {
                return std::vector<Variant>{ds.FieldByName(u"ID").AsVariant()};
            },
            QStringLiteral("您输入的商品编号不存在！")));
    // Compares the whole text with the offered names, so a typed level passes only if it matches
    // one of them exactly.
    c.rules.push_back([](KeyedRowsEditor &, ClientDataSet &ds) {
        if (!DiscountLevelNames().contains(ds.FieldByName(u"JB").AsString()))
            throw Exception(QStringLiteral("级别不能修改只能选择"));
    });
    return c;
}

void setUpDiscountWindow(KeyedRowsWindow &Window, bool ByCategory)
{
    Window.setObjectName(ByCategory ? QStringLiteral("TFRM_PFZK_SPFL") : QStringLiteral("TFRM_PFZK_SP"));
    Window.setWindowTitle(QStringLiteral("业务折扣设置（往来单位+商品）"));
    const QString corp = QString::number(Session().PUB_CORPNO);
    // The join is there for the search by category name. As a left join it keeps discount rows
    // whose category is missing from CARGRCAT. Both texts end in "A.CORPNO=" and take the company
    // number, which leaves a WHERE clause that the search bar can extend with AND.
    const QString sql = ByCategory ? QStringLiteral("SELECT A.CUSTNO,A.CATNO,A.CORPNO,A.DISCOUNT,A.JB FROM PFZK_SPFL A "
                                                    "LEFT JOIN CARGRCAT B ON (A.CATNO=B.CATNO) WHERE A.CORPNO=")
            + corp
                                   : QStringLiteral("SELECT A.CUSTNO,A.ID,A.CORPNO,A.DISCOUNT,A.JB FROM PFZK_SP A "
                                                    "WHERE A.CORPNO=")
            + corp;
    // The customer number is a number: it is searched as text.
    const std::pair<QString, QString> byCustomer{QStringLiteral("往来单位"),
                                                 QStringLiteral("CAST(A.CUSTNO AS varchar)")};
    // The search gets the same statement as the first load below, so its results stay within the
    // company. B.DESCRIPTION works only with the query that joins CARGRCAT as B.
    if (ByCategory)
        AddSearchBar(Window, sql, {{QStringLiteral("商品分类"), QStringLiteral("B.DESCRIPTION")}, byCustomer});
    else
        AddSearchBar(Window, sql, {{QStringLiteral("商品编号"), QStringLiteral("A.ID")}, byCustomer});
    Window.Editor()->Open(sql);
}

} // namespace

const KeyedRowsFormClass &TFRM_PFZK_SPClass()
{
    // The lambdas fix the flag to false for both halves. The company number is read when the setup
    // lambda runs, not when this object is built.
    static const KeyedRowsFormClass c(
        151, QStringLiteral("销售折扣设置(客户+商品)"), [] { return discountConfig(false); },
        [](KeyedRowsWindow &w) { setUpDiscountWindow(w, false); });
    return c;
}

const KeyedRowsFormClass &TFRM_PFZK_SPFLClass()
{
    static const KeyedRowsFormClass c(
        165, QStringLiteral("销售折扣设置(客户+商品分类)"), [] { return discountConfig(true); },
        [](KeyedRowsWindow &w) { setUpDiscountWindow(w, true); });
    return c;
}

} // namespace quendix
