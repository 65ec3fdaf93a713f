/*
 * Brings client and test server to a known state around each member-card test and supplies the
 * steps the tests share. SetUp replaces settings, prompts and session values and empties the
 * tables, while a connection that is already open is used again. Test data is written directly as
 * the database's owner, whereas value() reads through the client's own connection.
 */
#include "client/retail/tests/MemberCardFixture.h"

#include "client/core/ClientTransport.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/SettingsFile.h"
#include "server/tests/TestServer.h"

#include <QStringList>
#include <QWidget>

namespace quendix::test {

void MemberCardTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    SetSettingsFilePath(m_dir.filePath(QStringLiteral("QUENDIX.INI")));
    auto prompts = std::make_unique<ScriptedPromptService>();
    // The prompt service takes ownership, so this pointer is good only until TearDown replaces the
    // service.
    m_prompts = prompts.get();
    SetPromptService(std::move(prompts));
    if (!CurrentTransport().connected())
        ConnectServer(QStringLiteral("127.0.0.1"), SharedTestServer().port(), 10, 1, 1, QString());
    // Rights loaded for user 2 by an earlier test must not carry over to user 1.
    CloseUserRights();
    UpdateSession([](SessionValues &s) {
        s.PUB_UserId = 1;
        s.PUB_RightsUserId = 1;
        s.PUB_Switches = QString(16, u'0');
        s.PUB_CORPNO = 0;
    });
    for (const char *table :
         {"VIP", "VIP_ITEM", "VIP_TYPE", "VIPTYPE_SPFL", "VIPTYPE_SP", "LSD_ORDER", "LSD_ITEM", "QUENDIX_LOG"})
        sql(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
}

void MemberCardTest::TearDown()
{
    CloseUserRights();
    SetPromptService(nullptr);
    SetSettingsFilePath(QString());
}

void MemberCardTest::sql(const QString &Sql)
{
    SharedTestServer().ExecuteAsOwner(Sql);
}

// The query must name its result V, because the field is fetched by that name.
QString MemberCardTest::value(const QString &Sql)
{
    return GET_SQLFIELD(Sql, QStringLiteral("V")).toString();
}

QString MemberCardTest::ownerValue(const QString &Sql)
{
    return SharedTestServer().QueryAsOwner(Sql);
}

void MemberCardTest::whenShown(const QString &Name, std::function<void(QWidget *)> Step)
{
    RunWhenShown(Name, std::move(Step));
}

// The rows must be stored before LoadUserRights reads them. The pairs {125, -1} and {125, 10}
// become (2, 125, -1),(2, 125, 10); an empty list skips the INSERT, which would be invalid without
// values, and leaves the user with no rights.
void MemberCardTest::rightsOnly(std::initializer_list<std::pair<int, int>> Rights)
{
    sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE USERID=2"));
    QStringList rows;
    for (const auto &[module, item] : Rights)
        rows << QStringLiteral("(2, %1, %2)").arg(module).arg(item);
    if (!rows.isEmpty())
        sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES ") + rows.join(u','));
    UpdateSession([](SessionValues &s) {
        s.PUB_UserId = 2;
        s.PUB_RightsUserId = 2;
    });
    LoadUserRights(2);
}

// ZK_1 to ZK_8 are pairs of a spend to reach and its discount, and -1 as the spend turns a pair
// off.
void MemberCardTest::addTypes()
{
    sql(QStringLiteral(
        "INSERT INTO VIP_TYPE (CORPNO, TYPE_NO, TYPE_NAME, TYPE_ATT, JF, JF_1, JF_2, JF_3, JF_4, JF_5, JF_6, ZK,"
        " ZK_1, ZK_2, ZK_3, ZK_4, ZK_5, ZK_6, ZK_7, ZK_8, STARTDATE, ENDDATE) VALUES"
        " (0, 1, '金卡', 1, 1, 0, 3, 10, 0, 3, 100, 1, 1000, 95, 3000, 90, -1, 80, 5000, 85,"
        "  LOCALTIMESTAMP - interval '1 day', LOCALTIMESTAMP + interval '1 day'),"
        " (0, 2, '银卡', 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 100, -1, 100, -1, 100, -1, 100, NULL, NULL)"));
}

// Number goes into the SQL as it is, so it must not contain a quote.
void MemberCardTest::addCard(const QString &Number, int Type)
{
    sql(QStringLiteral("INSERT INTO VIP (CORPNO, DJBH, DJLX, VIP_TYPE, NAME, VIP_XB, DJSJ, END_DATE, STATE, BWTCY3)"
                       " VALUES (0, '%1', 126, %2, '张三', '男', LOCALTIMESTAMP, LOCALTIMESTAMP + interval '1 year',"
                       " 0, '123456')")
            .arg(Number)
            .arg(Type));
}

} // namespace quendix::test
