// Emptying the business database before a fresh start.
#include "foundation/CommandCodes.h"
#include "foundation/EngineError.h"
#include "foundation/Exception.h"
#include "server/commands/CommandTable.h"
#include "server/commands/TAdminThread.h"
#include "server/db/DbTransaction.h"

#include <vector>

namespace quendix {

namespace {

// What the client may ask to be emptied.
enum class Clearing : uint8_t {
    AllBusiness = 0, // documents and balances of every company
    Everything = 1, // the same and the master data
    LoginCompany = 2, // documents and balances of the user's company only
};

struct ClearStep {
    QString text; // the progress text; empty: the step goes on with the last one
    QString table; // a table the database does not have is skipped
    QString sql;
};

std::vector<ClearStep> clearingSteps(Clearing choice, int32_t company)
{
    const bool ofCompany = choice == Clearing::LoginCompany;
    const QString where = QStringLiteral(" WHERE CORPNO=") + QString::number(company);
    std::vector<ClearStep> steps;
    auto add = [&steps](const QString &text, const QString &table, const QString &sql) {
        steps.push_back({text, table, sql});
    };
    // A company's rows are deleted; the whole table is truncated otherwise.
    auto empty = [&](const QString &text, const QString &table) {
        add(text, table,
            ofCompany ? QStringLiteral("DELETE FROM ") + table + where : QStringLiteral("TRUNCATE TABLE ") + table);
    };
    auto remove = [&](const QString &text, const QString &table) {
        add(text, table, QStringLiteral("DELETE FROM ") + table + (ofCompany ? where : QString()));
    };

    for (const char *table :
         {"XSRB_ORDER", "XSRB_ITEM", "CYYD_ITEM", "CYYD_ORDER", "CYQT_ITEM", "CYQT_ORDER", "CYZWSZ"})
        empty(QStringLiteral("正在清除信息，请稍等..."), QString::fromLatin1(table));
    empty(QStringLiteral("正在清除出入库单头信息，请稍等..."), QStringLiteral("BSCARGO"));
    empty(QStringLiteral("正在清除出入库单尾信息，请稍等..."), QStringLiteral("BSCITEMS"));
    empty(QStringLiteral("正在清除成本信息，请稍等..."), QStringLiteral("CB_XJXC"));
    // The stock is the sum of its journal: both go together, or the next
    // rebuild brings the cleared business back and a reused document number
    // would take back the cleared rows with its own.
    const QString stock = QStringLiteral("正在清除当前库存信息，请稍等...");
    if (ofCompany) {
        // The company's documents' rows leave the journal and are taken back
        // from the stock they moved (another company's too, for a transfer
        // between companies); its opening entries stay with its openings,
        // and so do other companies' documents' rows.
        add(stock, QStringLiteral("STOCK_JOURNAL"),
            QStringLiteral("WITH gone AS (DELETE FROM STOCK_JOURNAL") + where
                + QStringLiteral(" AND DJLX<>0 RETURNING STOCK_CORPNO,STORENO,HW,ID,QUANTITY,AMOUNT)"
                                 " UPDATE CURRENTS c SET QUANTITY=COALESCE(c.QUANTITY,0)-g.QUANTITY,"
                                 "AMOUNT=COALESCE(c.AMOUNT,0)-g.AMOUNT"
                                 " FROM (SELECT STOCK_CORPNO,STORENO,HW,ID,sum(QUANTITY) AS QUANTITY,"
                                 "sum(AMOUNT) AS AMOUNT FROM gone GROUP BY STOCK_CORPNO,STORENO,HW,ID) g"
                                 " WHERE c.CORPNO=g.STOCK_CORPNO AND c.STORENO=g.STORENO AND c.HW=g.HW AND c.ID=g.ID"));
        add(QString(), QStringLiteral("CURRENTS"),
            QStringLiteral("UPDATE CURRENTS SET YWSL=COALESCE(QUANTITY,0)-COALESCE(QCSL,0),"
                           "YWJE=COALESCE(AMOUNT,0)-COALESCE(QCJE,0)")
                + where);
    } else {
        empty(stock, QStringLiteral("CURRENTS"));
        empty(QString(), QStringLiteral("STOCK_JOURNAL"));
    }

    const QString partners = QStringLiteral("正在清除往来单位信息，请稍等...");
    const QString customerBalances =
        QStringLiteral("UPDATE CUST SET QCYSKYE=0,LASTINVOICEDATE=NULL,YKFPYE=0,QCYKFPYE=0,YSYE=0,YUSYE=0");
    const QString supplierBalances =
        QStringLiteral("UPDATE KESH SET LASTINVOICEDATE=NULL,QCYFKYE=0,YSFPYE=0,QCYSFPYE=0,YFYE=0,YUFYE=0");
    switch (choice) {
    case Clearing::AllBusiness:
        add(partners, QStringLiteral("CUST"), customerBalances);
        add(QString(), QStringLiteral("KESH"), supplierBalances);
        break;
    case Clearing::Everything:
        add(partners, QStringLiteral("CUST"), QStringLiteral("TRUNCATE TABLE CUST"));
        add(QString(), QStringLiteral("KESH"), QStringLiteral("DELETE FROM KESH"));
        break;
    case Clearing::LoginCompany:
        add(partners, QStringLiteral("CUST"), customerBalances + where);
        // The suppliers keep their opening figures; what the company's
        // documents moved goes with them.
        add(QString(), QStringLiteral("KESH"), QStringLiteral("UPDATE KESH SET YFYE=0,YUFYE=0,YSFPYE=0") + where);
        break;
    }

    // The document numbers start again.
    remove(QStringLiteral("正在清除单据号发生器信息，请稍等..."), QStringLiteral("DJBH_COUNTER"));

    const std::pair<const char *, const char *> documents[] = {
        {"FHD_ITEM", "正在清除发货单尾信息，请稍等..."},
        {"FHD_ORDER", "正在清除发货单头信息，请稍等..."},
        {"TJD_ITEM", "正在清除调价单尾信息，请稍等..."},
        {"TJD_ORDER", "正在清除调价单头信息，请稍等..."},
        {"LSD_ITEM", "正在清除零售单尾信息，请稍等..."},
        {"LSD_ORDER", "正在清除零售单头信息，请稍等..."},
        {"ORDERITM", "正在清除合同单单尾信息，请稍等..."},
        {"ORDERS", "正在清除合同单单头信息，请稍等..."},
        {"SFK_ITEM", "正在清除收付款单尾信息，请稍等..."},
        {"SFK_ORDER", "正在清除收付款单头信息，请稍等..."},
        {"SQDH_ITEM", "正在清除申请调货单尾信息，请稍等..."},
        {"SQDH_ORDER", "正在清除申请调货单头信息，请稍等..."},
        {"YKD_ITEM", "正在清除移库单单尾信息，请稍等..."},
        {"YKD_ORDER", "正在清除移库单头信息，请稍等..."},
        {"PDD_ITEM", "正在清除盘点单单尾信息，请稍等..."},
        {"PDD_ORDER", "正在清除盘点单头信息，请稍等..."},
        {"SKFP_ITEM", "正在清除收开发票单单尾信息，请稍等..."},
        {"SKFP_ORDER", "正在清除收开发票单头信息，请稍等..."},
        {"VIP", "正在清除会员卡信息，请稍等..."},
    };
    for (const auto &[table, text] : documents)
        remove(QString::fromUtf8(text), QString::fromLatin1(table));

    if (choice != Clearing::Everything)
        return steps;
    struct MasterStep {
        const char *table;
        const char *text;
        const char *sql; // null: every row goes
    };
    const MasterStep masterData[] = {
        {"ALLSTORE", "正在清除仓库信息，请稍等...", nullptr},
        {"CARGO", "正在清除商品信息，请稍等...", nullptr},
        {"CARGO_MEMO", "正在清除商品信息，请稍等...", nullptr},
        {"CARGOPRC", "正在清除商品价格信息，请稍等...", nullptr},
        {"CARGO_APPEND", "正在清除商品价格信息，请稍等...", nullptr},
        // The root categories stay: every category tree hangs below them.
        {"CARGRCAT", "正在清除商品分类信息，请稍等...", "DELETE FROM CARGRCAT WHERE CATNO<>-1"},
        {"CUSTCAT", "正在清除往来单位分类信息，请稍等...", "DELETE FROM CUSTCAT WHERE CATNO<>-1"},
        {"VQ_SET", "正在清除服装设置信息，请稍等...", nullptr},
        {"KS_CM", "正在清除服装设置信息，请稍等...", nullptr},
        // Colour links left behind would come back on a reused style code.
        {"KS_YS", "正在清除服装设置信息，请稍等...", nullptr},
        {"USER_STORE", "正在清除人员可使用库房信息，请稍等...", nullptr},
        {"CARGO_MB", "正在清除商品码表信息，请稍等...", nullptr},
        {"SET_DISCOUNT", "正在清除折扣设置信息，请稍等...", nullptr},
        {"PFZK_SP", "正在清除折扣设置信息，请稍等...", nullptr},
        {"PFZK_SPFL", "正在清除折扣设置信息，请稍等...", nullptr},
        {"CYZWSZ", "正在信息，请稍等...", nullptr},
        {"CARGO_CP", "正在信息，请稍等...", nullptr},
        {"CARGRCAT_CP", "正在信息，请稍等...", nullptr},
        {"BZCBK", "正在清除信息，请稍等...", nullptr},
        {"CARGO_TCITEM", "正在清除信息，请稍等...", nullptr},
        {"CARGRCAT_CP_PRINT", "正在清除信息，请稍等...", nullptr},
    };
    for (const MasterStep &m : masterData) {
        const QString table = QString::fromLatin1(m.table);
        add(QString::fromUtf8(m.text), table,
            m.sql ? QString::fromLatin1(m.sql) : QStringLiteral("DELETE FROM ") + table);
    }
    return steps;
}

const QString kNotFromHere = QStringLiteral("对不起，这个清除数据的命令比较危险，所以不能在非服务器以外的计算机上执行。"
                                            "请在服务器上让系统管理员将客户端连接IP改为127.0.0.1即可才可以使用！");

void clearData(TAdminThread &s)
{
    const uint8_t code = s.Request().readByte();
    if (code > static_cast<uint8_t>(Clearing::LoginCompany))
        throw Exception(QStringLiteral("对不起，没有第%1种数据清除方式").arg(code));
    const auto choice = static_cast<Clearing>(code);
    s.CheckRight(CommandRights::kClearDataModule, CommandRights::kOpenItem,
                 QStringLiteral("对不起，您没有清除数据的权限"));
    if (!s.peerIsLoopback())
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK, kNotFromHere);

    // The server's own statements: posted documents go too.
    DbConnection &db = s.OwnerUserDb();
    const int32_t company = s.LoginCompany();
    if (company != 0 && choice != Clearing::LoginCompany)
        throw QOV_SERVEREngineError(ERR_SECURITY_CHECK, QStringLiteral("对不起，分公司只能清除当前登录公司的数据"));

    // Clearing everything empties the stores staff may use as well.
    if (choice == Clearing::Everything)
        s.CheckMayChangeRights();

    // One transaction: a statement that fails leaves every table as it was.
    DbTransaction unit(db);
    for (const ClearStep &step : clearingSteps(choice, company)) {
        if (!step.text.isEmpty())
            s.SendProgressMessage(step.text);
        // A table of a part of the system this database does not have.
        const DbResult found = db.Query(QStringLiteral("SELECT to_regclass($1) IS NOT NULL"), {Variant(step.table)});
        if (found.text(0, 0) != QStringLiteral("t"))
            continue;
        db.ExecuteSql(step.sql);
    }
    unit.commit();
    s.Context().writeLog(QStringLiteral("操作员%1清除了系统数据").arg(s.userId()));
}

} // namespace

std::vector<CommandEntry> ClearDataCommands()
{
    return {{CMD_CLEAR_DATA, CommandGate::Authenticated, clearData}};
}

} // namespace quendix
