#include "server/catalogue/CompanyPolicies.h"

#include "server/catalogue/GuardObjects.h"
#include "server/db/DbConnection.h"
#include "server/db/SessionRoles.h"

#include <QStringList>

namespace quendix {

namespace {

// Whom the calling engine process serves (0: nobody yet) and that user's
// company (USERS.CORPNO, 0 when none; NULL without a user), as the server
// registered them. In PL/pgSQL, whose plans a session keeps: a policy calls
// them in every statement. %1 the schema, %2 the session table.
struct SessionFunction {
    const char *name;
    const char *type;
    const char *value;
};
const SessionFunction kSessionFunctions[] = {
    {"qov_login_userid", "integer",
     "COALESCE((SELECT q.userid FROM %1.%2 q WHERE q.pid = pg_catalog.pg_backend_pid()), 0)"},
    {"qov_login_corpno", "integer",
     "(SELECT COALESCE(u.corpno, 0) FROM %1.%2 q JOIN %1.users u ON u.userid = q.userid"
     " WHERE q.pid = pg_catalog.pg_backend_pid())"},
    {"qov_login_rightno", "integer",
     "(SELECT u.rightno FROM %1.%2 q JOIN %1.users u ON u.userid = q.userid"
     " WHERE q.pid = pg_catalog.pg_backend_pid())"},
    {"qov_reads_all_companies", "boolean", "%1.qov_login_userid() = 1 OR %1.qov_app_right(-1, 4)"},
    {"qov_writes_all_companies", "boolean",
     "%1.qov_login_userid() = 1 OR (%1.qov_login_corpno() = 0 AND %1.qov_app_right(-1, 4))"},
    {"qov_login_price_type", "integer",
     "COALESCE((SELECT c.price_type::integer FROM %1.corp c WHERE c.corpno = %1.qov_login_corpno()), 0)"},
};

// One table's terms beyond its company's rows: `read` what else a session
// reads, `write` what else it writes (and reads). %1 stands for the schema,
// %2 for the session's company.
struct Terms {
    const char *table;
    const char *read;
    const char *write;
};

const Terms kTerms[] = {
    // Every company picker lists them.
    {"corp", "true", nullptr},
    // The company transfer's store pickers and the staff window's stores.
    {"allstore", "(SELECT %1.qov_app_right(122, -1)) OR (SELECT %1.qov_app_right(181, -1))", nullptr},
    // Companies of price type 0 sell at the head office's prices and keep
    // them; the goods window's company picker shows every company's.
    {"cargoprc", "corpno = 0 OR (SELECT %1.qov_app_right(262, 10))",
     "(SELECT %1.qov_app_right(262, 10)) OR (corpno = 0 AND (SELECT %1.qov_login_price_type()) = 0)"},
    // The system settings and the barcode counter are the chain's row 0.
    {"xtcs", nullptr, "corpno = 0"},
    // Member cards, their ledger and types are the chain's (company 0).
    {"vip", nullptr, "corpno = 0"},
    {"vip_item", nullptr, "corpno = 0"},
    // The types and the head office's discounts on them are set at the head
    // office only; a branch keeps discounts of its own.
    {"vip_type", "corpno = 0", nullptr},
    {"viptype_sp", "corpno = 0", nullptr},
    {"viptype_spfl", "corpno = 0", nullptr},
    // Both ends of a transfer between companies.
    {"fhd_order", "%2 IN (corpno1, corpno2)", nullptr},
    {"fhd_item",
     "EXISTS (SELECT 1 FROM %1.fhd_order h WHERE h.corpno = fhd_item.corpno AND h.djlx = fhd_item.djlx"
     " AND h.djbh = fhd_item.djbh AND %2 IN (h.corpno1, h.corpno2))",
     nullptr},
    {"stock_journal", "stock_corpno = %2", nullptr},
    // The staff window reads every company's staff, their departments and
    // the stores they may use (a branch's card numbers a new person after
    // them all); a branch writes its own staff only, which a guard holds
    // (SessionPrivileges). Documents name user 1 as their maker; the logon
    // looks up the user whose rights its user takes.
    {"users", "userid = 1 OR userid = (SELECT %1.qov_login_userid()) OR userid = (SELECT %1.qov_login_rightno())",
     "(SELECT %1.qov_app_right(181, -1)) OR userid = (SELECT %1.qov_login_userid())"},
    {"user_store", nullptr, "(SELECT %1.qov_app_right(181, -1))"},
    {"dept", "(SELECT %1.qov_app_right(181, -1))", nullptr},
};

const Terms *termsOf(const QString &table)
{
    for (const Terms &t : kTerms) {
        if (table == QLatin1String(t.table))
            return &t;
    }
    return nullptr;
}

QString either(const QString &a, const char *b)
{
    return b ? a + QStringLiteral(" OR ") + QString::fromLatin1(b) : a;
}

// `read` for reads; `write` for what a session inserts, changes or
// deletes, which it also reads. Reads are not given the write terms twice.
void wantPolicies(GuardObjects &policies, const QString &table, const QString &read, const QString &write)
{
    const QString on = QStringLiteral(" ON ") + table;
    policies.want(QStringLiteral("qov_company_read"), table,
                  QStringLiteral("CREATE POLICY qov_company_read") + on + QStringLiteral(" FOR SELECT USING (") + read
                      + u')');
    policies.want(QStringLiteral("qov_company_insert"), table,
                  QStringLiteral("CREATE POLICY qov_company_insert") + on + QStringLiteral(" FOR INSERT WITH CHECK (")
                      + write + u')');
    policies.want(QStringLiteral("qov_company_update"), table,
                  QStringLiteral("CREATE POLICY qov_company_update") + on + QStringLiteral(" FOR UPDATE USING (")
                      + write + QStringLiteral(") WITH CHECK (") + write + u')');
    policies.want(QStringLiteral("qov_company_delete"), table,
                  QStringLiteral("CREATE POLICY qov_company_delete") + on + QStringLiteral(" FOR DELETE USING (")
                      + write + u')');
}

} // namespace

void CompanyPolicies::Apply(DbConnection &owner, const QString &ns)
{
    const auto exists = [&](const char *name) {
        return owner
                   .Query(QStringLiteral("SELECT to_regclass($1) IS NOT NULL"),
                          {Variant(ns + u'.' + QString::fromLatin1(name))})
                   .text(0, 0)
            == QStringLiteral("t");
    };
    if (!exists("users") || !exists("rightsitm") || !exists("corp"))
        return;
    const QString session = SessionUserTable().toLower();
    for (const SessionFunction &f : kSessionFunctions)
        owner.ExecuteSql(QStringLiteral("CREATE OR REPLACE FUNCTION %1.%2() RETURNS %3 LANGUAGE plpgsql STABLE"
                                        " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$"
                                        " BEGIN RETURN %4; END $body$")
                             .arg(ns, QLatin1String(f.name), QLatin1String(f.type),
                                  QString::fromLatin1(f.value)
                                      .replace(QStringLiteral("%1"), ns)
                                      .replace(QStringLiteral("%2"), session)));

    const QString company = QStringLiteral("(SELECT %1.qov_login_corpno())").arg(ns);
    const QString own = QStringLiteral("corpno = ") + company;
    const QString readAll = own + QStringLiteral(" OR (SELECT %1.qov_reads_all_companies())").arg(ns);
    const QString writeAll = own + QStringLiteral(" OR (SELECT %1.qov_writes_all_companies())").arg(ns);
    const DbResult tables =
        owner.Query(QStringLiteral("SELECT c.relname, c.relrowsecurity FROM pg_class c"
                                   " WHERE c.relnamespace = $1::regnamespace AND c.relkind IN ('r', 'p')"
                                   " AND (c.relname IN ('rightsitm', 'quendix_log') OR EXISTS (SELECT 1 FROM "
                                   "pg_attribute a WHERE a.attrelid = c.oid"
                                   " AND a.attname = 'corpno' AND NOT a.attisdropped)) ORDER BY 1"),
                    {Variant(ns)});
    GuardObjects policies(owner, ns, GuardObjects::Kind::Policy, QStringLiteral("qov\\_company\\_%"));
    for (int i = 0; i < tables.rowCount(); ++i) {
        const QString name = tables.text(i, 0);
        const QString qualified = ns + u'.' + name;
        // Enabling takes the table's strongest lock: only where it is off.
        if (tables.text(i, 1) != QStringLiteral("t"))
            owner.ExecuteSql(QStringLiteral("ALTER TABLE ") + qualified + QStringLiteral(" ENABLE ROW LEVEL SECURITY"));
        // Their policies follow below.
        if (name == QStringLiteral("rightsitm") || name == QStringLiteral("quendix_log"))
            continue;
        const Terms *terms = termsOf(name);
        QString write = writeAll;
        QString read = readAll;
        if (terms) {
            write = either(write, terms->write);
            read = either(either(read, terms->read), terms->write);
        }
        const auto fill = [&](QString text) {
            return text.replace(QStringLiteral("%1"), ns).replace(QStringLiteral("%2"), company);
        };
        wantPolicies(policies, qualified, fill(read), fill(write));
    }

    // A transfer between companies sends from another company's store only
    // for whoever may use every company's stores ("使用所有库房"): the window
    // lists no other store of another company, and the posting moves that
    // company's stock. An unchosen company (-1) is refused when posting.
    if (exists("fhd_order")) {
        const QString transfers = ns + QStringLiteral(".fhd_order");
        policies.want(QStringLiteral("qov_company_sender"), transfers,
                      QStringLiteral("CREATE POLICY qov_company_sender ON %1 AS RESTRICTIVE FOR ALL USING (true)"
                                     " WITH CHECK (COALESCE(corpno1, -1) IN (-1, corpno)"
                                     " OR (SELECT %2.qov_app_right(-1, 6)))")
                          .arg(transfers, ns));
    }

    // Without "管理所有客户" (178,7) the customer window lists only the
    // user's own customers (P_S) and offers him alone as their salesman:
    // a session writes no other customer, nor gives one to another
    // salesman. The supplier window does the same under "是否管理所有供应商"
    // (68,7). The documents' partner pickers still read them all.
    const struct {
        const char *table;
        int module;
        const char *policy;
    } salesmen[] = {{"cust", 178, "qov_company_salesman_"}, {"kesh", 68, "qov_company_supplier_salesman_"}};
    for (const auto &s : salesmen) {
        if (!exists(s.table))
            continue;
        const QString partners = ns + u'.' + QLatin1String(s.table);
        const QString own = QStringLiteral("p_s = (SELECT %1.qov_login_userid()) OR (SELECT %1.qov_app_right(%2, 7))")
                                .arg(ns)
                                .arg(s.module);
        const auto salesmanPolicy = [&](const char *what, const QString &terms) {
            const QString name = QLatin1String(s.policy) + QLatin1String(what);
            policies.want(name, partners,
                          QStringLiteral("CREATE POLICY %1 ON %2 AS RESTRICTIVE FOR %3 %4")
                              .arg(name, partners, QString::fromLatin1(what).toUpper(), terms));
        };
        salesmanPolicy("insert", QStringLiteral("WITH CHECK (%1)").arg(own));
        salesmanPolicy("update", QStringLiteral("USING (%1) WITH CHECK (%1)").arg(own));
        salesmanPolicy("delete", QStringLiteral("USING (%1)").arg(own));
    }

    // The customers' follow-up records are read by the customer window (its
    // follow-up searches and its check that a customer is in use, for every
    // user of it) and the follow-up window it opens ("查看跟踪记录", 178,10):
    // by nobody who may open neither. Who writes them sees them: a statement
    // without a condition would not look at what it may read.
    if (exists("crm_gzjl")) {
        const QString followUps = ns + QStringLiteral(".crm_gzjl");
        const QString seen =
            QStringLiteral("(SELECT %1.qov_app_right(178, -1)) OR (SELECT %1.qov_app_right(178, 10))").arg(ns);
        policies.want(QStringLiteral("qov_company_followups"), followUps,
                      QStringLiteral("CREATE POLICY qov_company_followups ON %1 AS RESTRICTIVE FOR ALL"
                                     " USING (%2) WITH CHECK (%2)")
                          .arg(followUps, seen));
    }

    // The operation log names its user, not a company: a session reads the
    // rows of its company's users and writes rows in its own name only (user
    // 1, who writes every company's rows, in any).
    // Clearing the log (its delete right) clears every company's, as before.
    if (exists("quendix_log")) {
        const QString log = ns + QStringLiteral(".quendix_log");
        const QString mine =
            QStringLiteral("czy = (SELECT %1.qov_login_userid()) OR (SELECT %1.qov_login_userid()) = 1").arg(ns);
        const QString read =
            QStringLiteral("%1 OR (SELECT %2.qov_reads_all_companies()) OR EXISTS (SELECT 1 FROM %2.users u"
                           " WHERE u.userid = quendix_log.czy AND COALESCE(u.corpno, 0) = %3)")
                .arg(mine, ns, company);
        const QString on = QStringLiteral(" ON ") + log;
        policies.want(QStringLiteral("qov_company_read"), log,
                      QStringLiteral("CREATE POLICY qov_company_read") + on + QStringLiteral(" FOR SELECT USING (")
                          + read + u')');
        policies.want(QStringLiteral("qov_company_insert"), log,
                      QStringLiteral("CREATE POLICY qov_company_insert") + on
                          + QStringLiteral(" FOR INSERT WITH CHECK (") + mine + u')');
        policies.want(QStringLiteral("qov_company_delete"), log,
                      QStringLiteral("CREATE POLICY qov_company_delete") + on
                          + QStringLiteral(" FOR DELETE USING (true)"));
    }

    // A session reads its user's rights and those he takes through RIGHTNO;
    // the rights window's holders read and write them all. Who may act as
    // salesman (5) or change run-time settings (7) fills other users'
    // pickers.
    const QString me = QStringLiteral("(SELECT %1.qov_login_userid())").arg(ns);
    const QString rightsAll = QStringLiteral("%1 = 1 OR (SELECT %2.qov_app_right(181, 4))").arg(me, ns);
    const QString rightsRead = rightsAll
        + QStringLiteral(" OR userid = %1 OR userid = (SELECT %2.qov_login_rightno())"
                         " OR (id = -1 AND item_id IN (5, 7))")
              .arg(me, ns);
    wantPolicies(policies, ns + QStringLiteral(".rightsitm"), rightsRead, rightsAll);
    policies.apply();
}

} // namespace quendix
