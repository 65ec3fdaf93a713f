/*
 * Answers the questions windows put to the database: it fills combo boxes and trees, tells whether
 * goods or users are still referenced, and refuses returns that exceed a customer's agreed rate.
 * Most functions build their SQL from literals and numbers, run it through a local dataset or a
 * request function, and turn the rows into widget items, a value or an exception. The two return
 * checks share the sums text, its reader and the rate comparison. Cursor, tree and text helpers
 * complete the set, one of them also offered to scripts.
 */
#include "client/shell/ClientLookups.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/scripting/ScriptLibrary.h"
#include "client/shell/TFmDBHead1.h"
#include "client/widgets/TCustomQovForm.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QComboBox>
#include <QSet>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

namespace quendix {

namespace {

const QString kQuote = QStringLiteral("\"");

QString num(int value)
{
    return QString::number(value);
}

// A value of a tree table's key as it goes into SQL: numbers as they are,
// anything else as a string literal.
QString keyLiteral(const QString &value)
{
    return IsNumeric(value.trimmed()) ? value.trimmed() : QuoteSqlString(value);
}

// The cast gives the literal a definite type, so that subtracting an order date from it yields an
// interval the queries can compare with a number of days.
QString dateLiteral(double date)
{
    return QStringLiteral("CAST(") + VarToSqlVar(Variant::fromDate(date)) + QStringLiteral(" AS timestamp)");
}

// A request for several fields may answer with an array or with a single value; a single value
// counts as element 0, and other positions read as an empty Variant.
Variant element(const Variant &v, int i)
{
    return v.isArray() ? v.array().element(i) : (i == 0 ? v : Variant());
}

// Table and field names are joined into the SQL as they stand and cannot be quoted like values, so
// they have to pass here before the text is built.
void checkName(const QString &name)
{
    if (!IsSqlIdentifier(name))
        throw Exception(QStringLiteral("对不起，名称“%1”不是有效的名称").arg(name));
}

// (returned + this return) / sold x 100 > rate, without rounding the ratio.
bool exceeds(Decimal returned, Decimal now, Decimal sold, int rate)
{
    // Reaching the rate exactly is still allowed: 3 returned, 2 now, 100 sold at rate 5 compares
    // 500 with 500 and passes, while 3 now gives 600 and exceeds. Multiplying out also avoids a
    // division by zero sales.
    return (returned + now) * Decimal::fromInt(100) > sold * Decimal::fromInt(rate);
}

// Type 99 rows feed the returned sums and type 98 rows the sold sums, so one grouped row carries
// both sides of the ratio. Queries using this text must name the order table A and the line table
// B.
const QString kSums = QStringLiteral("SUM(CASE WHEN A.DJLX=99 THEN B.QUANTITY ELSE 0 END) AS XTSL,"
                                     "SUM(CASE WHEN A.DJLX=98 THEN B.QUANTITY ELSE 0 END) AS XSSL,"
                                     "SUM(CASE WHEN A.DJLX=99 THEN B.AMOUNT ELSE 0 END) AS XTJE,"
                                     "SUM(CASE WHEN A.DJLX=98 THEN B.AMOUNT ELSE 0 END) AS XSJE");

// The first four are the returned and sold quantity, then the returned and sold amount. The two
// integers are percentages for quantity and amount; they stay 0 when the query brings no rule.
struct Sums {
    Decimal xtsl, xssl, xtje, xsje;
    int sll = 0, jel = 0;
};

// One page of the history query; false when it gave no row.
bool readSums(const QString &sql, bool withRule, Sums &out)
{
    ClientDataSet ds;
    OPEN_DATASET(ds, sql, 1);
    if (ds.IsEmpty())
        return false;
    ds.First();
    out.xtsl = ds.FieldByName(u"XTSL").AsDecimal();
    out.xssl = ds.FieldByName(u"XSSL").AsDecimal();
    out.xtje = ds.FieldByName(u"XTJE").AsDecimal();
    out.xsje = ds.FieldByName(u"XSJE").AsDecimal();
    // SLL and JEL are selected only by the queries that join a rule table; the customer-wide query
    // has no such columns and passes false.
    if (withRule) {
        out.sll = ds.FieldByName(u"SLL").AsInteger();
        out.jel = ds.FieldByName(u"JEL").AsInteger();
    }
    return true;
}

// Sorts by caption without regard to case and then descends into each child. The sort is stable,
// so captions that compare equal keep their load order.
void sortChildren(QTreeWidgetItem *node)
{
    QList<QTreeWidgetItem *> children = node->takeChildren();
    std::stable_sort(children.begin(), children.end(), [](const QTreeWidgetItem *a, const QTreeWidgetItem *b) {
        return QString::localeAwareCompare(a->text(0).toLower(), b->text(0).toLower()) < 0;
    });
    node->addChildren(children);
    for (QTreeWidgetItem *c : children)
        sortChildren(c);
}

} // namespace

void GetCorpList(QComboBox *Combo)
{
    Combo->clear();
    ClientDataSet ds;
    OPEN_DATASET(ds, QStringLiteral("SELECT CORPNO,DESCRIPTION FROM CORP"));
    for (ds.First(); !ds.Eof(); ds.Next())
        Combo->addItem(ds.FieldByName(u"DESCRIPTION").AsString(), ds.FieldByName(u"CORPNO").AsInteger());
}

// CorpNo -1 lists the users of all companies. Kind 2 keeps users holding right item 5 and Kind 3
// those holding item 7; other kinds add no filter. The user number is stored as item data and also
// shown in brackets after the name.
void GetUserList(int CorpNo, QComboBox *Combo, int Kind)
{
    Combo->clear();
    QString sql = QStringLiteral("SELECT USERID,NBR FROM USERS WHERE ISFIRED<>'是' ");
    if (Kind == 2 || Kind == 3)
        sql += QStringLiteral(" AND USERID IN (SELECT USERID FROM RIGHTSITM WHERE ID=-1 AND ITEM_ID=%1) ")
                   .arg(Kind == 2 ? 5 : 7);
    if (CorpNo != -1)
        sql += QStringLiteral(" AND CORPNO=") + num(CorpNo);
    sql += QStringLiteral(" ORDER BY NBR");
    ClientDataSet ds;
    OPEN_DATASET(ds, sql);
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const int id = ds.FieldByName(u"USERID").AsInteger();
        Combo->addItem(ds.FieldByName(u"NBR").AsString() + u'[' + num(id) + u']', id);
    }
    // The administrator can be picked even when the filters left him out or the query gave no
    // rows. The test compares the whole caption, name and number together, so it must keep the
    // format built in the loop above.
    const QString admin = QStringLiteral("系统管理员[1]");
    if (Combo->findText(admin, Qt::MatchExactly) < 0)
        Combo->addItem(admin, 1);
}

// With UserId -1, or when the session may use all stores, the company's top-level stores are
// listed; otherwise only those assigned to the user in USER_STORE.
void GetStoreList(int CorpNo, TQOV_ComboBox *Combo, int UserId)
{
    Combo->clear();
    const QString sql = UserId == -1 || Session().PUB_UseAllStores
        ? QStringLiteral("SELECT STORENO,DESCRIPTION FROM ALLSTORE WHERE CORPNO=") + num(CorpNo)
            + QStringLiteral(" AND TREENO=1 ORDER BY STORENO")
        : QStringLiteral("SELECT A.STORENO,B.DESCRIPTION FROM USER_STORE A,ALLSTORE B WHERE A.STORENO=B.STORENO"
                         " AND A.CORPNO=B.CORPNO AND B.CORPNO=")
            + num(CorpNo) + QStringLiteral(" AND A.USER_ID=") + num(UserId) + QStringLiteral(" ORDER BY A.STORENO");
    ClientDataSet ds;
    OPEN_DATASET(ds, sql);
    QStringList display;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const QString no = ds.FieldByName(u"STORENO").AsString();
        Combo->addItem(no);
        // The items hold bare store numbers, while the display list pairs each with its
        // description as number=description, in the same order.
        display << no + u'=' + ds.FieldByName(u"DESCRIPTION").AsString();
    }
    Combo->SetDISPLIST(display);
}

// Lists the second-level rows of ALLSTORE as number=description. StoreNo narrows them to the
// children of one store through UP_NO, and -1 takes those of the whole company.
void GetHWList(int CorpNo, QStringList &List, int StoreNo)
{
    List.clear();
    QString sql = QStringLiteral("SELECT STORENO,DESCRIPTION FROM ALLSTORE WHERE CORPNO =") + num(CorpNo)
        + QStringLiteral(" AND TREENO=2");
    if (StoreNo != -1)
        sql += QStringLiteral(" AND UP_NO=") + num(StoreNo);
    sql += QStringLiteral(" ORDER BY STORENO");
    ClientDataSet ds;
    OPEN_DATASET(ds, sql);
    for (ds.First(); !ds.Eof(); ds.Next())
        List << ds.FieldByName(u"STORENO").AsString() + u'=' + ds.FieldByName(u"DESCRIPTION").AsString();
}

// Gives the first HW, in ascending order, where the goods are still in stock. The result is -1
// when the switch is off, nothing is in stock, or the value found is null or 0, so callers need to
// test for one value only.
int GetDefaultHW(int CorpNo, int StoreNo, const QString &Id)
{
    if (!Session().Switch(5))
        return -1;
    const Variant hw = GET_SQLFIELD(QStringLiteral("SELECT HW FROM CURRENTS WHERE CORPNO=") + num(CorpNo)
                                        + QStringLiteral(" AND STORENO=") + num(StoreNo) + QStringLiteral(" AND ID=")
                                        + QuoteSqlString(Id) + QStringLiteral(" AND QUANTITY>0 ORDER BY HW"),
                                    QStringLiteral("HW"), 1);
    if (hw.isNullOrEmpty() || hw.toInt() == 0)
        return -1;
    return hw.toInt();
}

// Tables are asked one after another and the first with a matching row decides. RaiseIt chooses
// between returning true and throwing a message that names the place of use; with no match the
// result is false either way.
bool CheckCargoInUse(const QString &Pattern, bool RaiseIt)
{
    const bool like = Pattern.contains(u'%');
    // A percent sign in the pattern selects the LIKE form: “A1%” finds all goods starting with A1,
    // while “A1” matches that one number only.
    const QString condition = like
        ? QStringLiteral(" WHERE ID LIKE ") + QuoteLikePattern(Pattern, LikeMatch::OwnPercents)
        : QStringLiteral(" WHERE ID=") + QuoteSqlString(Pattern);
    static const QStringList tables = {QStringLiteral("ORDERITM"),     QStringLiteral("BSCITEMS"),
                                       QStringLiteral("SET_DISCOUNT"), QStringLiteral("Ykd_Item"),
                                       QStringLiteral("Fhd_Item"),     QStringLiteral("Pdd_Item"),
                                       QStringLiteral("Lsd_Item")};
    for (const QString &table : tables) {
        const Variant count = GET_SQLFIELD(QStringLiteral("SELECT COUNT(*) AS FCOUNT FROM ") + table + condition,
                                           QStringLiteral("FCOUNT"), 1);
        if (count.toInt64() < 1)
            continue;
        if (!RaiseIt)
            return true;
        // Has to come before the next query, which reads company, document type and number; a
        // discount setting is reported without them.
        if (table == u"SET_DISCOUNT")
            throw Exception(QStringLiteral("您这个商品“") + Pattern + QStringLiteral("”已经在折扣设置中使用"));
        // One example document is enough for the message. There is no ORDER BY, so which of
        // several matching documents is named is not fixed.
        const Variant line = GET_SQLFIELD(QStringLiteral("SELECT CORPNO,DJLX,DJBH FROM ") + table + condition
                                              + QStringLiteral(" LIMIT 1"),
                                          QStringLiteral("CORPNO;DJLX;DJBH"), 1);
        const Variant corp = GETVALUE(QStringLiteral("CORP"), QStringLiteral("DESCRIPTION"), QStringLiteral("CORPNO"),
                                      {element(line, 0)});
        const Variant method = GETVALUE(QStringLiteral("master.METHOD"), QStringLiteral("METHODNAME"),
                                        QStringLiteral("METHOD"), {element(line, 1)}, true);
        throw Exception(QStringLiteral("这个商品“") + Pattern + QStringLiteral("”已经发生业务。公司【")
                        + corp.toString() + QStringLiteral("】，单据类型【") + method.toString()
                        + QStringLiteral("】，单据编号：") + element(line, 2).toString());
    }
    return false;
}

// The open amount is computed by the database function USER_OPENING_OPEN; a null or empty answer
// counts as zero.
Decimal OpeningStillOpen(bool Supplier, int CorpNo, int CustNo)
{
    const Variant v = GET_SQLFIELD(QStringLiteral("SELECT USER_OPENING_OPEN(%1, %2, %3) AS V")
                                       .arg(Supplier ? QStringLiteral("true") : QStringLiteral("false"))
                                       .arg(CorpNo)
                                       .arg(CustNo),
                                   QStringLiteral("V"));
    return v.isNullOrEmpty() ? Decimal() : v.toDecimal();
}

// Builds a list of table and column pairs and probes them until one holds the user, so an
// unreferenced user costs one request for each pair. A new table with user columns has to be added
// here to be taken into account.
bool IsUserReferenced(int UserId)
{
    static const char *const standard[] = {"FHD_ORDER", "LSD_ORDER", "ORDERS",     "SFK_ORDER", "SQDH_ORDER",
                                           "YKD_ORDER", "PDD_ORDER", "SKFP_ORDER", "TJD_ORDER", "PLLR_ORDER"};
    std::vector<std::pair<QString, QString>> columns = {{QStringLiteral("BSCARGO"), QStringLiteral("ZDR")},
                                                        {QStringLiteral("BSCARGO"), QStringLiteral("P_S")},
                                                        {QStringLiteral("BSCARGO"), QStringLiteral("SHHEREN")}};
    for (const char *t : standard) {
        for (const char *c : {"ZDR", "SHHEREN", "P_S"})
            columns.emplace_back(QLatin1String(t), QLatin1String(c));
    }
    // CYQT_ORDER is probed for two of the three columns only, which is why it stands outside the
    // standard list.
    columns.emplace_back(QStringLiteral("CYQT_ORDER"), QStringLiteral("P_S"));
    columns.emplace_back(QStringLiteral("CYQT_ORDER"), QStringLiteral("SHHEREN"));
    for (const auto &[table, column] : columns) {
        if (GETVALUE_IS(table, column, {Variant(UserId)}))
            return true;
    }
    return false;
}

// Checks one article against the customer's rule in XSTH_SPZK, joined into the history query so
// that limits and sums arrive in one row. Returning normally means the return is allowed; a
// refusal is an exception.
void CheckReturnRateGoods(int CorpNo, int CustNo, const QString &Id, double Date, Decimal Quantity, Decimal Amount)
{
    if (!GETVALUE_IS(QStringLiteral("CUST"), QStringLiteral("CORPNO;CUSTNO"), {Variant(CorpNo), Variant(CustNo)}))
        throw Exception(QStringLiteral("检查客户+商品退货率出错，您选择客户的不正确"));
    // Only documents with STATE 1 count, and the window is open at its far end: with TS 30, a
    // document exactly 30 days before Date is out. One dated after Date gives a negative interval
    // and is counted.
    const QString sql = QStringLiteral("SELECT B.ID,C.SLL,C.JEL,") + kSums
        + QStringLiteral(" FROM BSCARGO A,BSCITEMS B,XSTH_SPZK C WHERE A.CORPNO=B.CORPNO AND A.DJLX=B.DJLX"
                         " AND A.DJBH=B.DJBH AND A.CORPNO=C.CORPNO AND A.CUSTNO=C.CUSTNO AND B.ID=C.ID AND A.CUSTNO=")
        + num(CustNo) + QStringLiteral(" AND B.ID=") + QuoteSqlString(Id)
        + QStringLiteral(" AND A.DJLX IN (98,99) AND A.STATE=1 AND A.CORPNO=") + num(CorpNo) + QStringLiteral(" AND ")
        + dateLiteral(Date) + QStringLiteral("-A.ORDERDATE<C.TS*INTERVAL '1 day' GROUP BY B.ID,C.SLL,C.JEL");
    const QString noSales = QStringLiteral("检查客户+商品退货率出错，这个商品") + kQuote + Id + kQuote
        + QStringLiteral("在有效的时间内并没有发生销售不能退货");
    const QString over = QStringLiteral("检查客户+商品退货率出错，您这个商品") + kQuote + Id + kQuote;
    Sums s;
    // No row has two meanings: the customer has no rule for this article, which permits the
    // return, or there is a rule but no history within its window, which refuses it. The second
    // lookup tells them apart.
    if (!readSums(sql, true, s)) {
        if (GETVALUE_IS(QStringLiteral("XSTH_SPZK"), QStringLiteral("CORPNO;CUSTNO;ID"),
                        {Variant(CorpNo), Variant(CustNo), Variant(Id)}))
            throw Exception(noSales);
        return;
    }
    // A limit of 0 switches this half off. With SLL 10, 200 sold and 15 returned before, another 5
    // pass (2000 against 2000) and 6 are refused (2100).
    if (s.sll > 0) {
        // A window holding earlier returns but no sales still produces a row, so zero sales must
        // be caught here as well.
        if (s.xssl.isZero())
            throw Exception(noSales);
        if (exceeds(s.xtsl, Quantity, s.xssl, s.sll))
            throw Exception(over + QStringLiteral("已经大于系统设置的数量退货率"));
    }
    if (s.jel > 0) {
        if (s.xsje.isZero())
            throw Exception(noSales);
        if (exceeds(s.xtje, Amount, s.xsje, s.jel))
            throw Exception(over + QStringLiteral("已经大于系统设置的金额退货率"));
    }
}

// Runs two checks in turn: the customer's overall rate from the parameters, then one rate per
// goods category from XSTH_SPFLZK, compared with the totals of Lines. The first limit exceeded
// throws and ends the check.
void CheckReturnRateCustomer(int CorpNo, int CustNo, int Days, double Date, Decimal Quantity, Decimal Amount,
                             int QuantityRate, int AmountRate, ClientDataSet &Lines)
{
    // FROM and WHERE are kept apart so that the category query below can insert its two extra
    // tables between them.
    const QString history = QStringLiteral(" FROM BSCARGO A,BSCITEMS B");
    const QString joins = QStringLiteral(" WHERE A.CORPNO=B.CORPNO AND A.DJLX=B.DJLX AND A.DJBH=B.DJBH AND A.CUSTNO=")
        + num(CustNo) + QStringLiteral(" AND A.DJLX IN (98,99) AND A.STATE=1 AND A.CORPNO=") + num(CorpNo);
    // With both rates at 0 the overall check is skipped, including its demand for earlier sales.
    if (QuantityRate > 0 || AmountRate > 0) {
        const QString sql = QStringLiteral("SELECT A.CUSTNO,") + kSums + history + joins + QStringLiteral(" AND ")
            + dateLiteral(Date) + QStringLiteral("-A.ORDERDATE<") + num(Days)
            + QStringLiteral("*INTERVAL '1 day' GROUP BY A.CUSTNO");
        // No sales in the window: no row at all, or sums of 0.
        const QString noSales = QStringLiteral("检查客户退货率出错，到现在为止并没有发生销售所以不能退货");
        Sums s;
        if (!readSums(sql, false, s))
            throw Exception(noSales);
        if (QuantityRate > 0) {
            if (s.xssl.isZero())
                throw Exception(noSales);
            if (exceeds(s.xtsl, Quantity, s.xssl, QuantityRate))
                throw Exception(QStringLiteral("检查客户退货率出错，您现在系统中已经有单据大于数量退货率"));
        }
        if (AmountRate > 0) {
            if (s.xsje.isZero())
                throw Exception(noSales);
            if (exceeds(s.xtje, Amount, s.xsje, AmountRate))
                throw Exception(QStringLiteral("检查客户退货率出错，您现在系统中已经有单据大于金额退货率"));
        }
    }

    // The return's totals per category, in the order of their first line.
    struct Total {
        int catNo;
        Decimal quantity, amount;
    };
    std::vector<Total> totals;
    // Lines belongs to the caller and the loop moves its cursor. The position is put back before
    // the category checks, so a refusal there leaves the caller on the same row.
    const ClientDataSet::Bookmark here = Lines.GetBookmark();
    for (Lines.First(); !Lines.Eof(); Lines.Next()) {
        const int cat = Lines.FieldByName(u"BJH").AsInteger();
        // Lines marked -1 belong to no category and do not enter the totals.
        if (cat == -1)
            continue;
        // Lines of one category are added up before any check. Lines with categories 7, 3, 7 and
        // quantities 2, 1, 4 become 7 with 6 and 3 with 1, so splitting a return over several
        // lines does not get it under the limit.
        auto it = std::find_if(totals.begin(), totals.end(), [cat](const Total &t) { return t.catNo == cat; });
        if (it == totals.end())
            it = totals.insert(totals.end(), Total{cat, {}, {}});
        it->quantity += Lines.FieldByName(u"QUANTITY").AsDecimal();
        it->amount += Lines.FieldByName(u"AMOUNT").AsDecimal();
    }
    if (Lines.BookmarkValid(here))
        Lines.GotoBookmark(here);

    for (const Total &t : totals) {
        const QString name = GETVALUE(QStringLiteral("CARGRCAT"), QStringLiteral("DESCRIPTION"),
                                      QStringLiteral("CATNO"), {Variant(t.catNo)})
                                 .toString();
        // The history takes its category from CARGO as it is now, whereas the totals above use the
        // BJH of the return's own lines.
        const QString sql = QStringLiteral("SELECT C.CATNO,C.SLL,C.JEL,") + kSums + history
            + QStringLiteral(",XSTH_SPFLZK C,CARGO D") + joins
            + QStringLiteral(" AND B.ID=D.ID AND C.CORPNO=A.CORPNO AND C.CUSTNO=A.CUSTNO AND C.CATNO=D.CATNO"
                             " AND C.CATNO=")
            + num(t.catNo) + QStringLiteral(" AND ") + dateLiteral(Date)
            + QStringLiteral("-A.ORDERDATE<C.TS*INTERVAL '1 day' GROUP BY C.CATNO,C.SLL,C.JEL");
        const QString noSales = QStringLiteral("检查客户+商品分类退货率出错，这个商品分类") + kQuote + name + kQuote
            + QStringLiteral("在有效的时间内并没有发生销售不能退货");
        Sums s;
        // As with single goods, an empty result is a refusal only if a rule exists for this
        // customer and category.
        if (!readSums(sql, true, s)) {
            if (GETVALUE_IS(QStringLiteral("XSTH_SPFLZK"), QStringLiteral("CORPNO;CUSTNO;CATNO"),
                            {Variant(CorpNo), Variant(CustNo), Variant(t.catNo)}))
                throw Exception(noSales);
            // No rule for this category: the others are still checked.
            continue;
        }
        if (s.sll > 0) {
            if (s.xssl.isZero())
                throw Exception(noSales);
            if (exceeds(s.xtsl, t.quantity, s.xssl, s.sll))
                throw Exception(QStringLiteral("检查客户+商品分类退货率出错，您这个商品分类") + kQuote + name + kQuote
                                + QStringLiteral("已经大于系统设置的数量退货率"));
        }
        if (s.jel > 0) {
            if (s.xsje.isZero())
                throw Exception(noSales);
            if (exceeds(s.xtje, t.amount, s.xsje, s.jel))
                throw Exception(QStringLiteral("检查客户+商品分类退货率出错，这个商品分类") + kQuote + name + kQuote
                                + QStringLiteral("已经大于系统设置的金额退货率"));
        }
    }
}

// Where goes into the statement unchanged and must bring its own WHERE keyword, while OrderBy is
// given without ORDER BY. The three names are checked first, before the tree is touched.
void LoadTreeView(const QString &Table, const QString &IdField, const QString &TextField, int ImageIndex,
                  QTreeWidget *Tree, const QString &Where, const QString &RootCaption, const QString &OrderBy)
{
    checkName(Table);
    checkName(IdField);
    checkName(TextField);
    // The destructor turns the tree back on along every way out, including an exception from the
    // query. It always enables the tree, even one that was disabled before the call.
    struct Restore {
        QTreeWidget *tree;
        ~Restore()
        {
            tree->setUpdatesEnabled(true);
            tree->setEnabled(true);
        }
    } restore{Tree};
    Tree->setEnabled(false);
    Tree->setUpdatesEnabled(false);
    Tree->clear();
    const QList<QIcon> *images = FmDBHead1() ? &FmDBHead1()->ImageList1() : nullptr;
    QTreeWidgetItem *root = nullptr;
    if (!RootCaption.isEmpty()) {
        root = new QTreeWidgetItem(Tree, QStringList{RootCaption});
        // The root carries the key -1, which is why a row with that id is skipped in the loop: it
        // would repeat the root.
        root->setData(0, Qt::UserRole, QStringLiteral("-1"));
    }
    ClientDataSet ds;
    QString sql = QStringLiteral("SELECT * FROM ") + Table + u' ' + Where;
    if (!OrderBy.trimmed().isEmpty())
        sql += QStringLiteral(" ORDER BY ") + OrderBy;
    OPEN_DATASET(ds, sql);
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const QString id = ds.FieldByName(IdField).AsString();
        if (id == u"-1")
            continue;
        // Only nodes already in the tree can be found, so parents must come before their children
        // in the query's order. A row whose parent is not found is placed at the top level.
        QTreeWidgetItem *parent = TFmDBHead1::FindTreeNode(Tree, false, QString(), ds.FieldByName(u"UP_NO").AsString());
        auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(Tree);
        node->setText(0, ds.FieldByName(TextField).AsString());
        node->setData(0, Qt::UserRole, id);
        // The image index is kept beside the key even when it lies outside the image list or there
        // is no list, and the node then has no icon.
        node->setData(0, Qt::UserRole + 1, ImageIndex);
        if (images && ImageIndex >= 0 && ImageIndex < images->size())
            node->setIcon(0, images->at(ImageIndex));
    }
    // The first node in load order is the one selected, wherever the sort
    // puts it (sorting takes the nodes out and back, so it is set after).
    QTreeWidgetItem *first = Tree->topLevelItemCount() > 0 ? Tree->topLevelItem(0) : nullptr;
    if (root) {
        // The top level keeps the root first; below it every level is sorted.
        for (int i = 0; i < Tree->topLevelItemCount(); ++i)
            sortChildren(Tree->topLevelItem(i));
        root->setExpanded(true);
    } else {
        sortChildren(Tree->invisibleRootItem());
    }
    if (first)
        Tree->setCurrentItem(first);
}

void NextRecordPaged(ClientDataSet &DataSet, const QString &KeyField, const QString &KeyField2)
{
    // At the end only after a move past the last loaded row: that press
    // brings the next page and moves on into it.
    if (DataSet.Eof()) {
        QString keys = KeyField;
        // The keys of the last loaded row are taken before the next page is fetched, so that the
        // cursor can be put back on that row afterwards and the final Next steps onto the first
        // new one. KeyField, with KeyField2 if given, should therefore identify a single row.
        std::vector<Variant> values{DataSet.FieldByName(KeyField).AsVariant()};
        if (!KeyField2.trimmed().isEmpty()) {
            keys += u';' + KeyField2;
            values.push_back(DataSet.FieldByName(KeyField2).AsVariant());
        }
        OPEN_NEXTPAGE(DataSet);
        ClientDataSet::LocateOptions options;
        options.caseInsensitive = true;
        DataSet.Locate(keys, values, options);
    }
    DataSet.Next();
}

// Walks the tree level by level with one query for each level and returns the ids separated by
// line breaks, Id itself first. If 1 has children 2 and 3, and 2 has child 4, Lines becomes 1, 2,
// 3, 4.
void GetSubTreeIds(const QString &Id, const QString &Table, const QString &Field, QString &Lines)
{
    checkName(Table);
    checkName(Field);
    QStringList all{Id};
    QSet<QString> seen{Id};
    QStringList level;
    GETVALUE_LIST(Table, Field, QStringLiteral("WHERE UP_NO =") + keyLiteral(Id), level);
    for (;;) {
        QStringList fresh;
        // A cycle in the data must not loop for ever: a value comes once.
        for (const QString &v : level) {
            // The value -1 is left out, and dropping known values also guarantees an end: once a
            // level brings nothing new, the loop stops.
            if (v != u"-1" && !seen.contains(v)) {
                seen.insert(v);
                fresh << v;
            }
        }
        if (fresh.isEmpty())
            break;
        all << fresh;
        QStringList literals;
        for (const QString &v : fresh)
            literals << keyLiteral(v);
        GETVALUE_LIST(Table, Field, QStringLiteral("WHERE UP_NO IN (") + literals.join(u',') + u')', level);
    }
    Lines = all.join(u'\n');
}

// Without a component the active form is the answer. Otherwise the nearest TCustomQovForm among
// the component and its parents wins, even if a plain widget lies closer.
QWidget *FindOwnerForm(QObject *Component)
{
    if (!Component)
        return TFmDBHead1::ActiveForm();
    for (QObject *o = Component; o; o = o->parent()) {
        if (auto *form = qobject_cast<TCustomQovForm *>(o))
            return form;
    }
    // Only when no such form is found does the nearest widget's top-level window serve; a chain
    // without widgets gives null.
    for (QObject *o = Component; o; o = o->parent()) {
        if (o->isWidgetType())
            return static_cast<QWidget *>(o)->window();
    }
    return nullptr;
}

QWidget *FindExistingForm()
{
    return nullptr;
}

QString RepeatText(const QString &Text, int Count)
{
    return Count <= 0 ? QString() : Text.repeated(Count);
}

// The result has exactly Length characters: “7” padded to 3 with 0 gives 007, but “12345” is cut
// to 123, keeping the left end. A negative Length gives an empty text.
QString PadLeft(const QString &Text, int Length, QChar Pad)
{
    if (Length < 0)
        return QString();
    return Text.size() >= Length ? Text.left(Length) : QString(Length - Text.size(), Pad) + Text;
}

// For “A100/RED/XL” parts 0, 1 and 2 are A100, RED and XL. Part 1 needs both slashes and is
// otherwise empty, while part 2 of “A100” is the whole text and of “A100/RED” is RED. Other part
// numbers return the text unchanged.
QString GET_VQSEEK(const QString &Text, int Part)
{
    const qsizetype first = Text.indexOf(u'/');
    switch (Part) {
    case 0: return first < 0 ? Text : Text.left(first);
    case 1: {
        if (first < 0)
            return QString();
        const qsizetype second = Text.indexOf(u'/', first + 1);
        return second < 0 ? QString() : Text.mid(first + 1, second - first - 1);
    }
    case 2: {
        const QString rest = Text.mid(first + 1);
        return rest.mid(rest.indexOf(u'/') + 1);
    }
    default: return Text;
    }
}

void registerGoodsIdScriptFunction()
{
    RegisterScriptFunction(QStringLiteral("GET_VQSEEK"),
                           [](const std::vector<Variant> &Args) {
                               // Missing script arguments are tolerated: no text reads as empty,
                               // and no index means part 0.
                               const QString text = Args.empty() ? QString() : Args[0].toString();
                               return Variant(GET_VQSEEK(text, Args.size() > 1 ? Args[1].toInt() : 0));
                           },
                           {QStringLiteral("FUNCTION GET_VQSEEK(FVALUE:STRING;FINDEX:INTEGER):STRING;"), QString(),
                            QStringLiteral("根据FINDEX返回商品编号中的款号、颜色或尺码")});
}

// The time comes from the server, so it does not depend on this machine's clock.
double PUB_DATE()
{
    return GET_SERVER_TIME();
}

} // namespace quendix
