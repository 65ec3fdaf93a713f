/*
 * Checks the document database with SQL sent to the server, repairs what it can and reports the
 * findings as text lines. The constructor loads the table and column names into one set, which the
 * checks consult so that work on absent tables or columns is skipped. CheckData runs the repairs
 * first and ends with two checks that just report. Regenerating stock and partner balances and
 * cleaning up are separate calls, and the regenerating texts expect the document repairs to have
 * run before. Changes that may touch posted documents go through server routines instead of plain
 * statements.
 */
#include "client/shell/DatabaseRepairs.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"

#include <QStringList>

namespace quendix {

namespace {

const QString kSeparator = QStringLiteral("===============================================================");

// Serves as the insert list and, split at the commas, as the select list of supplierRows. Keep it
// free of spaces: the split compares each name with "CORPNO" exactly.
const QString kKeshColumns = QStringLiteral(
    "ADDR2,ADDRESS,BANKNAME1,BANKNAME2,BANKNO1,BANKNO2,BILLBACKDAYS,CATNO,CDA,COMPANY,CONTACT,CORPNO,COUNTRY,"
    "CREDITLMT,CUST_USER,CUSTNO,EMAIL,FAX,HOS_XKZ,ISREGULAR,JC,LASTINVOICEDATE,MANAGE_XKZ,OPER_OK,P_S,PHONE,"
    "QCYFKYE,QCYSFPYE,RATENO,SH_DATE,SJHM,STATE,TAXRATE,URL,YFYE,YSFPYE,YUFYE,YYZZ,YZ_MAN,ZIP,ZJM");

// Used with IN for the goods documents and with NOT IN for rows of other types, so a type added
// here moves from one check to the other.
const QString kGoodsTypes = QStringLiteral("(96,97,98,99,120,121)");

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// The names are read once, so a table created later is not seen by this object. They are
// upper-cased, and callers must ask in upper case.
DatabaseRepairs::DatabaseRepairs(ReportLine report)
    : m_report(std::move(report))
{
    const QString names = GET_SQLFIELD(
        QStringLiteral("SELECT string_agg(upper(table_name::text), ',') AS FNAMES FROM information_schema.tables"
                       " WHERE table_schema = ANY (current_schemas(false))"),
        QStringLiteral("FNAMES")).toString();
    for (const QString &n : names.split(u',', Qt::SkipEmptyParts))
        m_tables.insert(n);
    // Columns join the same set as "TABLE.COLUMN", so has can test "BSCARGO" and "BSCARGO.P_S"
    // alike.
    const QString columns = GET_SQLFIELD(
        QStringLiteral("SELECT string_agg(upper(table_name::text) || '.' || upper(column_name::text), ',') AS FNAMES"
                       " FROM information_schema.columns WHERE table_schema = ANY (current_schemas(false))"),
        QStringLiteral("FNAMES")).toString();
    for (const QString &n : columns.split(u',', Qt::SkipEmptyParts))
        m_tables.insert(n);
}

// Statement must be an INSERT, UPDATE or DELETE without its own RETURNING or a closing semicolon,
// since it is placed inside a WITH clause. RETURNING 1 yields one row per changed row: a DELETE
// that removes three rows answers 3.
int DatabaseRepairs::CountedChange(const QString &Statement)
{
    // The data-modifying statement runs inside the counting query, so the
    // count is of exactly the rows it changed.
    return GET_SQLFIELD(QStringLiteral("WITH R AS (") + Statement
                            + QStringLiteral(" RETURNING 1) SELECT COUNT(*) AS FCOUNT FROM R"),
                        QStringLiteral("FCOUNT")).toInt();
}

// True when all the names are known, so one missing column is enough to skip a repair. An empty
// list gives true.
bool DatabaseRepairs::has(std::initializer_list<const char *> tables) const
{
    for (const char *t : tables) {
        if (!m_tables.contains(QString::fromLatin1(t)))
            return false;
    }
    return true;
}

void DatabaseRepairs::separator() const
{
    line(kSeparator);
}

// Answers 0 both when a needed table is absent and when nothing had to be changed; a line is
// written just for a positive count. Callers use the result to decide whether a separator follows.
int DatabaseRepairs::repair(std::initializer_list<const char *> tables, const QString &Statement,
                            const QString &Prefix, const QString &Suffix)
{
    if (!has(tables))
        return 0;
    const int n = CountedChange(Statement);
    if (n > 0)
        line(Prefix + QString::number(n) + Suffix);
    return n;
}

// CountSql must name its result FCOUNT. It may also call a server routine that changes rows and
// answers how many, as personRepairs and CleanUp do.
int DatabaseRepairs::count(std::initializer_list<const char *> tables, const QString &CountSql)
{
    if (!has(tables))
        return 0;
    return GET_SQLFIELD(CountSql, QStringLiteral("FCOUNT")).toInt();
}

// Gives a company its own KESH row for a supplier that its documents name but that is recorded
// under other companies. With a row for company 1 and supplier 50, and a payment of type 112 by
// company 2 for supplier 50, the row of company 1 is copied with CORPNO 2. A supplier without any
// KESH row has nothing to copy from and is left out.
void DatabaseRepairs::supplierRows()
{
    struct Source {
        const char *table;
        // Must call the document table B, because the select list and the NOT EXISTS test refer to
        // B; A is the KESH row being copied.
        const char *join;
        const char *report;
    };
    const Source sources[] = {
        {"SFK_ORDER", " INNER JOIN SFK_ORDER B ON (A.CUSTNO=B.CUSTNO AND B.DJLX IN (112,106,109) AND B.CORPNO<>0)",
         "从收付款单中系统共修复了"},
        {"SKFP_ORDER", " INNER JOIN SKFP_ORDER B ON (A.CUSTNO=B.CUSTNO AND B.DJLX IN (110,135) AND B.CORPNO<>0)",
         "从收开发票单中系统共修复了"},
        {"BSCARGO", " INNER JOIN BSCARGO B ON (A.CUSTNO=B.CUSTNO AND B.DJLX IN (96,97) AND B.CORPNO<>0)",
         "从进货单中系统共修复了"},
        {"ORDERS", " INNER JOIN ORDERS B ON (A.CUSTNO=B.CUSTNO AND B.DJLX =89 AND B.CORPNO<>0)",
         "从采购订单中系统共修复了"},
    };
    // INSERT matches columns by position, so the select list keeps the order of kKeshColumns.
    // CORPNO alone comes from the document.
    QStringList selected;
    for (const QString &c : kKeshColumns.split(u','))
        selected << (c == QStringLiteral("CORPNO") ? QStringLiteral("B.CORPNO") : QStringLiteral("A.") + c);
    // Each source runs as its own statement, so a row added from an earlier source is found by NOT
    // EXISTS and not added or counted again. DISTINCT ON keeps the first row of each group, and
    // the final sort on A.CORPNO makes that the row of the lowest company number.
    for (const Source &s : sources) {
        // One row per missing company and supplier even when the supplier's
        // rows of several companies differ, so the key is never hit twice.
        const QString sql = QStringLiteral("INSERT INTO KESH(") + kKeshColumns + QStringLiteral(")")
            + QStringLiteral(" SELECT DISTINCT ON (B.CORPNO, A.CUSTNO) ") + selected.join(u',')
            + QStringLiteral(" FROM KESH A") + QString::fromLatin1(s.join)
            + QStringLiteral(" WHERE NOT EXISTS (SELECT C.CUSTNO FROM KESH C WHERE C.CORPNO=B.CORPNO AND C.CUSTNO=B.CUSTNO)")
            + QStringLiteral(" ORDER BY B.CORPNO, A.CUSTNO, A.CORPNO");
        repair({"KESH", s.table}, sql, text(s.report), QStringLiteral("条供应商信息"));
        separator();
    }
}

// Has the server repair document types table by table. A failure is caught inside the loop and
// becomes a report line, so the remaining tables still get their turn.
void DatabaseRepairs::typeRepairs()
{
    struct Repair {
        const char *table;
        const char *prefix;
        // Used in the failure message; the success message is built from prefix.
        const char *name;
    };
    const Repair repairs[] = {
        {"LSD_ORDER", "从零售单头表内共修复了", "零售单头"},
        {"LSD_ITEM", "从零售单明细表内共修复了", "零售单尾"},
        {"YKD_ORDER", "从移库单头表内共修复了", "移库单头"},
        {"YKD_ITEM", "从移库单单明细表内共修复了", "移库单尾"},
        {"FHD_ORDER", "从公司调拨单头表内共修复了", "调拨单头"},
        {"FHD_ITEM", "从公司调拨单单明细表内共修复了", "调拨单尾"},
    };
    for (const Repair &r : repairs) {
        const QString table = QString::fromLatin1(r.table);
        if (m_tables.contains(table)) {
            try {
                // Posted documents too: a routine of the server's does it.
                const int n = GET_SQLFIELD(QStringLiteral("SELECT USER_REPAIR_TYPES('%1') AS FCOUNT").arg(table),
                                           QStringLiteral("FCOUNT"))
                                  .toInt();
                if (n > 0)
                    line(text(r.prefix) + QString::number(n) + QStringLiteral("条信息"));
            } catch (const Exception &) {
                line(QStringLiteral("在") + text(r.name)
                     + QStringLiteral("中发现有类型非法的单据,系统尝试修复但是没有成功.请尽快和系统管理员联系,否则可能会造成报表数据不准"));
            }
        }
        separator();
    }
}

// Checks the business person (P_S) and the maker (ZDR) of each document table in separate calls,
// so each gets its own count and wording. Exceptions are not caught here: one ends the method and
// the CheckData run.
void DatabaseRepairs::personRepairs()
{
    struct Table {
        const char *table;
        const char *prefix;
    };
    const Table tables[] = {
        {"BSCARGO", "从业务单表内共修复了"}, {"LSD_ORDER", "从零售单表内共修复了"},
        {"YKD_ORDER", "从移库单表内共修复了"}, {"PDD_ORDER", "从盘点单表内共修复了"},
        {"FHD_ORDER", "从公司调拨单表内共修复了"}, {"SFK_ORDER", "从收付款单表内共修复了"},
        {"SKFP_ORDER", "从收开发票单表内共修复了"},
    };
    for (const Table &t : tables) {
        const QString table = QString::fromLatin1(t.table);
        for (const char *column : {"P_S", "ZDR"}) {
            const QString c = QString::fromLatin1(column);
            // Gives for example "BSCARGO.P_S". The array must outlive the count call, which
            // receives a bare pointer to its text.
            const QByteArray needed = QByteArray(t.table) + '.' + column;
            // Posted documents too: a routine of the server's does it.
            const int n = count({"USERS", needed.constData()},
                                QStringLiteral("SELECT USER_REPAIR_PERSONS('%1','%2') AS FCOUNT").arg(table, c));
            if (n > 0) {
                line(text(t.prefix) + QString::number(n)
                     + (c == QStringLiteral("P_S") ? QStringLiteral("条非法业务员信息")
                                                   : QStringLiteral("条非法制单员信息")));
                separator();
            }
        }
    }
}

// Compares document headers with their lines, one kind at a time. Each kind is guarded by the
// columns it works with: the goods and retail documents also need cost columns, retail the sales
// ones too, while the transfers get by with amount and quantity.
void DatabaseRepairs::headerTotals()
{
    const QString fixed = QStringLiteral("张单据单头和单尾信息不符,系统已经自动修复");
    // The separator follows just a reported line, so a kind without differences leaves no trace in
    // the report.
    const auto report = [&](int n, const char *prefix) {
        if (n > 0) {
            line(text(prefix) + QString::number(n) + fixed);
            separator();
        }
    };

    // Posted documents too: a routine of the server's repairs each kind
    // (a header without lines is left alone).
    const auto totals = [&](const char *header) {
        // Makes no test of its own for the tables; callers check the columns with has first.
        return GET_SQLFIELD(
                   QStringLiteral("SELECT USER_REPAIR_TOTALS('%1') AS FCOUNT").arg(QString::fromLatin1(header)),
                   QStringLiteral("FCOUNT"))
            .toInt();
    };
    if (has({"BSCARGO.SUBTOTAL", "BSCARGO.QUANTITY", "BSCARGO.CBJE", "BSCITEMS.AMOUNT", "BSCITEMS.QUANTITY",
             "BSCITEMS.CB"}))
        report(totals("BSCARGO"), "BSCARGO,BSCITEMS表内共有");
    if (has({"LSD_ORDER.SUBTOTAL", "LSD_ORDER.QUANTITY", "LSD_ORDER.CBJE", "LSD_ORDER.XSJE", "LSD_ITEM.AMOUNT",
             "LSD_ITEM.QUANTITY", "LSD_ITEM.CB", "LSD_ITEM.LS_PRICE"}))
        report(totals("LSD_ORDER"), "零售单表内共有");
    // For documents whose column names follow one pattern: "YKD_ORDER" gives "YKD_ORDER.SUBTOTAL".
    // The joined names are temporaries that last until the has call is finished, so the pointers
    // stay valid.
    const auto plain = [&](const char *header, const char *lines, const char *prefix) {
        const QByteArray h(header), l(lines);
        if (has({(h + ".SUBTOTAL").constData(), (h + ".QUANTITY").constData(), (l + ".AMOUNT").constData(),
                 (l + ".QUANTITY").constData()}))
            report(totals(header), prefix);
    };
    plain("YKD_ORDER", "YKD_ITEM", "移库单表内共有");
    plain("FHD_ORDER", "FHD_ITEM", "公司调拨单表内共有");

    if (has({"PDD_ORDER.QUANTITY", "PDD_ORDER.SUBTOTAL", "PDD_ORDER.LINK_DJBH", "PDD_ORDER.PD_TYPE", "PDD_ITEM.QUANTITY",
             "PDD_ITEM.YK_QUANTITY", "PDD_ITEM.SHOW_QUANTITY", "PDD_ITEM.YK_AMOUNT"})) {
        // Runs before stockTakingTotals, which sums the QUANTITY of headers in this same table and
        // so sees the repaired figures.
        report(totals("PDD_ORDER"), "盘点任务单表内共有");
        report(stockTakingTotals(), "盘点单表内共有");
    }
}

// With a book quantity Z of 100 and two count sheets of 60 and 38, S is 98: the lines must add up
// to 98 in SHOW_QUANTITY and -2 in YK_QUANTITY, and the header QUANTITY must be -2. Any other
// figure selects the document. Without count sheets S is taken as 0. IS DISTINCT FROM also catches
// a null in the header, and the inner join leaves out headers without lines.
int DatabaseRepairs::stockTakingTotals()
{
    // S: the counted quantity of the stock-taking's count sheets; Z: its book
    // quantity. Lines must show S and the difference S - Z; the header the
    // lines' differences.
    const QString mismatched = QStringLiteral(
        "SELECT H.CORPNO, H.DJBH, H.PD_TYPE FROM PDD_ORDER H"
        " INNER JOIN (SELECT CORPNO, DJBH, SUM(COALESCE(QUANTITY,0)) AS Z, SUM(COALESCE(YK_QUANTITY,0)) AS YKQ,"
        "   SUM(COALESCE(SHOW_QUANTITY,0)) AS SHOWQ, SUM(COALESCE(YK_AMOUNT,0)) AS YKA"
        "   FROM PDD_ITEM WHERE DJLX=123 GROUP BY CORPNO, DJBH) L ON (L.CORPNO=H.CORPNO AND L.DJBH=H.DJBH)"
        " LEFT JOIN (SELECT CORPNO, LINK_DJBH, SUM(COALESCE(QUANTITY,0)) AS S FROM PDD_ORDER"
        "   WHERE DJLX=172 GROUP BY CORPNO, LINK_DJBH) C ON (C.CORPNO=H.CORPNO AND C.LINK_DJBH=H.DJBH)"
        " WHERE H.DJLX=123 AND (L.YKQ<>COALESCE(C.S,0)-L.Z OR L.SHOWQ<>COALESCE(C.S,0)"
        "   OR H.SUBTOTAL IS DISTINCT FROM L.YKA OR H.QUANTITY IS DISTINCT FROM L.YKQ)");
    ClientDataSet found;
    OPEN_DATASET(found, mismatched);
    int n = 0;
    for (found.First(); !found.Eof(); found.Next()) {
        // The values become SQL literals here, so the placeholders in the two calls below carry no
        // quotes.
        const QString corpno = VarToSqlVar(found.FieldByName(u"CORPNO").AsVariant());
        const QString djbh = VarToSqlVar(found.FieldByName(u"DJBH").AsVariant());
        // For PD_TYPE 0 this routine goes first, so the totals are then made from what it left.
        if (found.FieldByName(u"PD_TYPE").AsInteger() == 0)
            GET_SQLFIELD(QStringLiteral("SELECT USER_INSERT_PDD(%1,%2) AS FCOUNT").arg(corpno, djbh), QStringLiteral("FCOUNT"));
        GET_SQLFIELD(QStringLiteral("SELECT USER_REPAIR_PDD_TOTALS(%1,%2) AS FCOUNT").arg(corpno, djbh),
                     QStringLiteral("FCOUNT"));
        // Counts the documents found to differ; the answers of the routines are not used.
        ++n;
    }
    return n;
}

// Restores the top of the category and store trees: rows with TREENO 1 must hang under node -1,
// and that node must itself exist in the goods categories and, for each company, in the stores.
void DatabaseRepairs::treeRoots()
{
    const QString invalid = QStringLiteral("数据非法,系统已经自动修复");
    // Asking for the UP_NO column also covers the table, since the column is listed just when the
    // table exists. A null UP_NO does not pass the <> test and stays as it is.
    const auto tree = [&](const char *table, const char *prefix) {
        const QByteArray needed = QByteArray(table) + ".UP_NO";
        if (repair({needed.constData()}, QStringLiteral(" UPDATE %1 SET UP_NO=-1 WHERE TREENO=1 AND UP_NO<>-1").arg(QString::fromLatin1(table)),
                   text(prefix), invalid) > 0)
            separator();
    };
    tree("CUSTCAT", "往来单位分类资料表内共有");
    tree("CARGRCAT", "商品分类资料表内共有");
    // An empty table gets no root row: the insert selects from the table itself.
    if (has({"CARGRCAT"})) {
        // The count is 0 or 1: the one-row subquery supplies a single source row, and NOT EXISTS
        // stops a second root on a later run.
        const int n = CountedChange(QStringLiteral(
            " INSERT INTO CARGRCAT(CATNO,DESCRIPTION,TREENO) SELECT -1,'所有',0 FROM (SELECT 1 FROM CARGRCAT LIMIT 1) X"
            " WHERE NOT EXISTS(SELECT * FROM CARGRCAT WHERE CATNO=-1)"));
        if (n > 0) {
            line(QStringLiteral("商品分类资料表中缺少一些关键数据,系统已经自动修复") + QString::number(n));
            separator();
        }
    }
    tree("ALLSTORE", "库房资料表内共有");
    if (has({"ALLSTORE"})) {
        // One root per company: GROUP BY folds a company's stores together, so a company with
        // stores 1, 2 and 3 but no -1 gets a single new row. The count is thus the number of
        // companies mended.
        const int n = CountedChange(QStringLiteral(
            "INSERT INTO ALLSTORE(CORPNO,STORENO,DESCRIPTION,TREENO) SELECT A.CORPNO,-1 AS STORENO,'所有' AS DESCRIPTION,0 AS TREENO"
            " FROM ALLSTORE A WHERE NOT EXISTS ( SELECT B.CORPNO FROM ALLSTORE B WHERE B.STORENO=-1 AND A.CORPNO=B.CORPNO)"
            " GROUP BY A.CORPNO"));
        if (n > 0) {
            line(QStringLiteral("库房资料表中缺少一些关键数据,系统已经自动修复") + QString::number(n));
            separator();
        }
    }
}

// Changes nothing. Header and lines belong together when CORPNO, DJLX and DJBH all agree; what has
// no partner is counted and reported for the administrator.
void DatabaseRepairs::orphans()
{
    const QString noHeader = QStringLiteral("条记录没有对应的单据头信息,请尽快通知系统管理员检查,否则可能会导致单据查询和其它报表中的数据不一致");
    const QString noLines = QStringLiteral("条记录没有对应的单据明细信息,请尽快通知系统管理员检查,否则可能会导致单据查询和其它报表中的数据不一致");
    struct Pair {
        const char *header;
        const char *lines;
        const char *headerName;
        const char *linesName;
        // Limits the check to the kGoodsTypes documents and also selects the order of the two
        // reports.
        bool goodsTypes;
    };
    const Pair pairs[] = {
        {"BSCARGO", "BSCITEMS", "BSCARGO", "BSCITEMS", true},
        {"LSD_ORDER", "LSD_ITEM", "零售单头", "零售单尾", false},
        {"YKD_ORDER", "YKD_ITEM", "移库单头", "移库单尾", false},
        {"FHD_ORDER", "FHD_ITEM", "公司调拨单头", "公司调拨单尾", false},
        {"PDD_ORDER", "PDD_ITEM", "盘点单头", "盘点单尾", false},
    };
    // Counts rows of the first table that have no partner in the second, so swapping the arguments
    // checks the other direction. Rows are counted, not documents: a lost header with five lines
    // counts as 5.
    const auto orphanCount = [&](const char *from, const char *other, bool goodsTypes) {
        return count({from, other},
                     QStringLiteral("SELECT COUNT(A.CORPNO) AS FCOUNT FROM %1 A WHERE NOT EXISTS(SELECT B.CORPNO FROM %2 B"
                                    " WHERE A.CORPNO=B.CORPNO AND A.DJLX=B.DJLX AND A.DJBH=B.DJBH)")
                             .arg(QString::fromLatin1(from), QString::fromLatin1(other))
                         + (goodsTypes ? QStringLiteral(" AND A.DJLX IN ") + kGoodsTypes : QString()));
    };
    const auto tell = [&](int n, const char *name, const QString &tail) {
        if (n > 0) {
            line(QStringLiteral("系统发现您当前的数据库表") + text(name) + QStringLiteral("内有") + QString::number(n) + tail);
            separator();
        }
    };
    // The goods pair reports its lines first, the others their headers first.
    for (const Pair &p : pairs) {
        if (p.goodsTypes) {
            tell(orphanCount(p.lines, p.header, true), p.linesName, noHeader);
            tell(orphanCount(p.header, p.lines, true), p.headerName, noLines);
        } else {
            tell(orphanCount(p.header, p.lines, false), p.headerName, noLines);
            tell(orphanCount(p.lines, p.header, false), p.linesName, noHeader);
        }
    }
    const QString foreign = QStringLiteral("条记录没有任何对应关系,请尽快通知系统管理员检查,否则可能会导致系统性能下降");
    // Covers the rows the goods pair above left out by its type filter.
    for (const char *table : {"BSCITEMS", "BSCARGO"}) {
        tell(count({table}, QStringLiteral("SELECT COUNT(A.CORPNO) AS FCOUNT FROM %1 A WHERE A.DJLX NOT IN ")
                                .arg(QString::fromLatin1(table)) + kGoodsTypes),
             table, foreign);
    }
}

// Lists document lines whose goods ID is not in CARGO, without changing them. There is one report
// line per row found, so an ID used on ten lines appears ten times. A line with a null ID matches
// no goods and is listed too.
void DatabaseRepairs::missingGoods()
{
    line(QString());
    for (const char *table : {"SQDH_ITEM", "PLLR_ITEM", "PDD_ITEM", "FHD_ITEM", "YKD_ITEM", "LSD_ITEM", "BSCITEMS"}) {
        const QByteArray needed = QByteArray(table) + ".ID";
        // Both ID columns are needed, as the query compares them; a table without one is passed
        // over in silence.
        if (!has({needed.constData(), "CARGO.ID"}))
            continue;
        const QString name = QString::fromLatin1(table);
        ClientDataSet rows;
        OPEN_DATASET(rows, QStringLiteral("SELECT A.DJBH,A.DJLX,A.ID FROM %1 A WHERE NOT EXISTS (SELECT B.ID FROM CARGO B WHERE A.ID=B.ID)").arg(name));
        for (rows.First(); !rows.Eof(); rows.Next()) {
            line(QStringLiteral("在") + name + QStringLiteral("表内发现[商品编号:") + rows.FieldByName(u"ID").AsString()
                 + QStringLiteral("][单据编号:") + rows.FieldByName(u"DJBH").AsString() + QStringLiteral("][单据类型代码:")
                 + rows.FieldByName(u"DJLX").AsString() + QStringLiteral("]在商品资料表中不存在"));
        }
    }
}

// The order matters: the stock-taking query and orphans compare document types, so typeRepairs
// comes before them. An exception that a step lets through ends the run, and the later steps are
// not done.
void DatabaseRepairs::CheckData()
{
    supplierRows();
    typeRepairs();
    personRepairs();
    headerTotals();
    treeRoots();
    orphans();
    missingGoods();
}

// Meant to follow the document repairs, as its text tells the user. The routine is called without
// a look at the table set, so a server lacking it raises an error.
void DatabaseRepairs::RegenerateStock()
{
    line(QString());
    line(QStringLiteral("====================重新生成当前库存成本表==================="));
    line(QStringLiteral("说明:由于前面已经将系统中单据明细变更,所以需要将库存成本及库存"));
    line(QStringLiteral("     总帐信息根据明细重新生成一次"));
    line(QString());
    EXECSQL(QStringLiteral("SELECT USER_RECALC_CB()"));
}

// Both routines have to run for a full result; if the first throws, the second is not reached.
void DatabaseRepairs::RegeneratePartners()
{
    line(QString());
    line(QStringLiteral("====================重新计算往来应收应付信息================="));
    line(QStringLiteral("说明:由于前面已经将系统中单据明细变更,所以需要将客户,客商的往"));
    line(QStringLiteral("     来重新根据明细计算一次"));
    line(QString());
    EXECSQL(QStringLiteral("SELECT USER_RECALC_YSK()"));
    EXECSQL(QStringLiteral("SELECT USER_RECALC_YFK()"));
}

// Deletes leftovers step by step and reports each positive count.
void DatabaseRepairs::CleanUp()
{
    struct Step {
        const char *table;
        const char *sql; // "SELECT ...": a routine of the server's that answers the count
        const char *report;
        const char *suffix;
    };
    // Old documents in the goods tables may be posted: the server's routine deletes them.
    const Step steps[] = {
        {"BSCARGO", "SELECT USER_REPAIR_OLD_DOCUMENTS('BSCARGO',104) AS FCOUNT", "从BSCARGO表内共清理了",
         "条信息(旧的调价单头)"},
        {"BSCITEMS", "SELECT USER_REPAIR_OLD_DOCUMENTS('BSCITEMS',104) AS FCOUNT", "从BSCITEMS表内共清理了",
         "条信息(旧的调价单明细)"},
        {"BSCARGO", "SELECT USER_REPAIR_OLD_DOCUMENTS('BSCARGO',125) AS FCOUNT", "从BSCARGO表内共清理了",
         "条信息(旧的零售单头)"},
        {"BSCITEMS", "SELECT USER_REPAIR_OLD_DOCUMENTS('BSCITEMS',125) AS FCOUNT", "从BSCITEMS表内共清理了",
         "条信息(旧的零售单明细)"},
        // The stock is the server's to write.
        {"CURRENTS", "SELECT USER_REPAIR_STOCK_ORPHANS() AS FCOUNT", "从CURRENTS表内共清理了", "条废信息"},
        {"CARGO_APPEND",
         "DELETE FROM CARGO_APPEND WHERE NOT EXISTS(SELECT B.ID FROM CARGO B WHERE CARGO_APPEND.ID=B.ID)",
         "从CARGO_APPEND表内共清理了", "条废信息"},
    };
    int i = 0;
    for (const Step &s : steps) {
        const QString sql = QString::fromUtf8(s.sql);
        // The text of the statement chooses the path. A routine call already answers its count and
        // cannot take the RETURNING that repair appends, so it goes through count; the DELETE
        // needs that wrapping.
        if (sql.startsWith(QStringLiteral("SELECT "))) {
            const int n = count({s.table}, sql);
            if (n > 0)
                line(text(s.report) + QString::number(n) + text(s.suffix));
        } else {
            // CARGO is required as well, because the DELETE looks up the goods there.
            repair({s.table, "CARGO"}, sql, text(s.report), text(s.suffix));
        }
        // There are six steps, so this puts a separator after each but the last. The 5 must change
        // with the length of the table.
        if (++i <= 5)
            separator();
    }
}

} // namespace quendix
