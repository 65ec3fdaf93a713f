#include "client/masterdata/tests/MasterDataFixture.h"

#include "client/core/ClientTransport.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/SettingsFile.h"
#include "server/tests/TestServer.h"

#include <QWidget>

namespace quendix::test {

void MasterDataTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    SetSettingsFilePath(m_dir.filePath(QStringLiteral("QUENDIX.INI")));
    auto prompts = std::make_unique<ScriptedPromptService>();
    m_prompts = prompts.get();
    SetPromptService(std::move(prompts));
    if (!CurrentTransport().connected())
        ConnectServer(QStringLiteral("127.0.0.1"), SharedTestServer().port(), 10, 1, 1, QString());
    UpdateSession([](SessionValues &s) {
        s.PUB_UserId = 1;
        s.PUB_RightsUserId = 1;
        s.PUB_Switches = QString(16, u'0');
        s.PUB_BarcodeType = QStringLiteral("D");
        s.PUB_CORPNO = 0;
        s.PUB_PriceType = 0;
    });
    for (const char *table :
         {"VQ_SET", "KS_YS", "KS_CM", "CM_C_ORDER", "CM_C_ITEM", "CARGO", "CARGOPRC", "CURRENTS", "QUENDIX_LOG"})
        sql(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
    sql(QStringLiteral("DELETE FROM CARGRCAT WHERE CATNO<>-1"));
    sql(QStringLiteral("DELETE FROM ALLSTORE WHERE NOT (CORPNO=0 AND STORENO=-1)"));
    sql(QStringLiteral("DELETE FROM CORP WHERE CORPNO<>0"));
    sql(QStringLiteral("UPDATE XTCS SET KCBJ=0, BARCODETYPE='D', ME_NAME='总公司', ME_DH=NULL WHERE CORPNO=0"));
}

void MasterDataTest::TearDown()
{
    SetPromptService(nullptr);
    SetSettingsFilePath(QString());
}

void MasterDataTest::sql(const QString &Sql)
{
    // Set-ups write posted documents and rights, which no session may.
    SharedTestServer().ExecuteAsOwner(Sql);
}

QString MasterDataTest::value(const QString &Sql)
{
    return GET_SQLFIELD(Sql, QStringLiteral("V")).toString();
}

void MasterDataTest::whenShown(const QString &Name, std::function<void(QWidget *)> Step)
{
    RunWhenShown(Name, std::move(Step));
}

} // namespace quendix::test
