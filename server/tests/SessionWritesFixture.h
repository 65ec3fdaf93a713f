/*
 * Supplies the rows, requests and checks that tests of session writes share. makeUsers adds rows
 * to the users set-up that the write attempts aim at, and figures() renders the state of those
 * tables as one string. A test takes that string, sends a Case through ExpectRefused, and compares
 * again, so a refusal that still changed something shows. The two request helpers return the
 * server's reply unread, for the caller to check its code first.
 */
#pragma once

// The fixture of the tests of what a session writes: the rights tests' one,
// with the requests that write as the windows do.
#include "foundation/ClientDataSet.h"
#include "foundation/CommandCodes.h"
#include "foundation/Exception.h"
#include "foundation/WireMessage.h"
#include "server/catalogue/CatalogueFiles.h"
#include "server/catalogue/CatalogueSync.h"
#include "server/db/SessionRoles.h"
#include "server/tests/SessionRightsFixture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace quendix::test {

class SessionWritesTest : public SessionRightsTest
{
protected:
    void makeUsers() override
    {
        // The base rows go in first. Customer, supplier and price rows are for company 2, the
        // cards for company 0; both cards start at value 0 and points 0, so later sums can be
        // worked out by hand.
        SessionRightsTest::makeUsers();
        sql("INSERT INTO corp (corpno, description) VALUES (3, '三公司');"
            "INSERT INTO kesh (corpno, custno, company) VALUES (2, 6, '二公司供应商');"
            "INSERT INTO cust (corpno, custno, company) VALUES (2, 7, '二公司客户');"
            "INSERT INTO cargoprc (corpno, id, lsdj1) VALUES (2, 'A', 99);"
            "INSERT INTO vip_type (corpno, type_no, type_name, type_att) VALUES (0, 1, '储值卡', 1);"
            "INSERT INTO vip (corpno, djbh, djlx, vip_type, name, state, subtotal, hyjf) VALUES"
            " (0, 'V1', 126, 1, '会员甲', 0, 0, 0), (0, 'V2', 126, 1, '会员乙', 0, 0, 0)");
    }

    // Every figure the cases aim at, in one line.
    QString figures()
    {
        // concat_ws skips nulls, so an empty table's aggregate vanishes from the line instead of
        // making all of it null. Each list is ordered, since rows without an order could differ
        // between two calls with nothing changed.
        return text(
            QStringLiteral(
                "SELECT concat_ws(' | ',"
                " (SELECT string_agg(concat_ws(',', corpno, custno, yfye, yufye, ysfpye, qcyfkye), ';' ORDER BY 1, 2)"
                "  FROM kesh),"
                " (SELECT string_agg(concat_ws(',', custno, ysye, yusye, ykfpye, creditlmt), ';' ORDER BY 1) FROM "
                "cust),"
                " (SELECT string_agg(concat_ws(',', djbh, subtotal, hyjf, yajin), ';' ORDER BY 1) FROM vip),"
                " (SELECT count(*) FROM vip_item),"
                " (SELECT string_agg(concat_ws(',', djbh, price, amount), ';' ORDER BY 1) FROM bscitems),"
                " (SELECT string_agg(corpno::text, ',' ORDER BY 1) FROM corp),"
                " (SELECT string_agg(concat_ws(',', corpno, lsdj1), ';' ORDER BY 1) FROM cargoprc),"
                " (SELECT string_agg(concat_ws(',', corpno, me_khh), ';' ORDER BY 1) FROM xtcs),"
                " (SELECT string_agg(concat_ws(',', djlx, lastno), ';' ORDER BY 1) FROM djbh_counter),"
                " (SELECT count(*) FROM quendix_log),"
                " (SELECT string_agg(concat_ws(',', userid, last_date, regcount), ';' ORDER BY 1) FROM users),"
                " (SELECT count(*) || ',' || COALESCE(max(version), 0) FROM version),"
                " (SELECT md5(string_agg(querycheckgs, '' ORDER BY queryno)) FROM %1.userquerys),"
                " (SELECT count(*) FROM %1.userqueryfield), (SELECT count(*) FROM %1.userquerywhere),"
                " (SELECT md5(string_agg(print_name, '' ORDER BY print_id, print_name)) FROM %1.quendix_print),"
                " (SELECT count(*) FROM quendix_print))")
                .arg(catalogueSchema()));
    }

    MessageReader onCatalogue(const QString &statement, WireTestClient *client)
    {
        // arg() fills each %1 in the statement, so a subquery may name the schema again.
        return execSql(QString(statement).arg(catalogueSchema()), client, 1);
    }
    MessageReader documentNumber(int32_t company, int32_t type, WireTestClient *client)
    {
        // The four numbers go out as year, month, company and type; the order is the wire format.
        return call(
            CMD_GET_DJBH,
            [&](MessageWriter &w) {
                w.addInt32(2026);
                w.addInt32(12);
                w.addInt32(company);
                w.addInt32(type);
            },
            client);
    }
};

// The request is a function, so building a list of cases sends nothing; it goes out when send is
// called.
struct Case {
    const char *what;
    std::function<MessageReader()> send;
    std::string error; // empty: the engine's own refusal of a privilege
};

// Ends at the opening quotation mark, because the table's name follows and differs by case.
inline const std::string kEngineRefusal = "对不起，您没有这个操作的权限：客户端不能直接写入表“";

// The case's write is refused in its words, or by the engine's refusal of a
// privilege where it names none.
inline void ExpectRefused(const Case &k)
{
    // Sent once; the code is looked at before the error text is read from the same reply.
    MessageReader r = k.send();
    EXPECT_NE(r.code(), 0) << k.what;
    const std::string error = errorOf(r);
    if (k.error.empty())
        EXPECT_EQ(error.substr(0, kEngineRefusal.size()), kEngineRefusal) << k.what << ": " << error;
    else
        EXPECT_EQ(error, k.error) << k.what;
}

} // namespace quendix::test
