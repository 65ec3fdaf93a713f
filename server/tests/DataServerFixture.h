#pragma once

#include "foundation/EngineError.h"
#include "foundation/VariantStream.h"
#include "foundation/WireMessage.h"
#include "server/commands/ServerListener.h"
#include "server/tests/PrivateClusterFixture.h"
#include "server/tests/WireTestClient.h"
#include "server/util/PasswordHash.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace quendix::test {

// A real server on the test's schema with its folders in a temporary
// directory, and a client logged on as user 7 (password "secret").
class DataServerTest : public PrivateClusterTest
{
protected:
    static constexpr int32_t kUser = 7;

    void SetUp() override
    {
        PrivateClusterTest::SetUp();
        ASSERT_TRUE(m_folders.isValid());
        db().ExecuteSql(QStringLiteral("CREATE TABLE USERS (USERID integer PRIMARY KEY, PASSWD varchar(128), ISFIRED varchar(2) DEFAULT '否')"));
        db().ExecuteSql(QStringLiteral("INSERT INTO USERS VALUES ($1, '')"), {Variant(kUser)});
        passwordStore()->SetHash(kUser, PasswordHash::hash(QStringLiteral("secret")));
        m_context.passwords = passwordStore();
        const QString base = m_folders.path();
        for (const char *name : {"DATA", "BACKUP", "IMAGE", "TEMP", "SYSTEMP"})
            ASSERT_TRUE(QDir(base).mkdir(QString::fromLatin1(name)));
        m_context.baseFolder = base;
        m_context.databaseFolder = base + QStringLiteral("/DATA");
        m_context.backupFolder = base + QStringLiteral("/BACKUP");
        m_context.imageFolder = base + QStringLiteral("/IMAGE");
        m_context.tempFolder = base + QStringLiteral("/TEMP");
        m_context.systemTempFolder = base + QStringLiteral("/SYSTEMP");
        m_context.databaseType = DbTypePrivate();
        m_context.dbSettings = settings();
        m_context.setRunning(true);
        m_listener = std::make_unique<ServerListener>(m_context);
        m_listener->start(0);
        m_client = std::make_unique<WireTestClient>(m_listener->port());
        ASSERT_EQ(m_client->login(true, kUser, QStringLiteral("secret")).code(), 0);
    }

    void TearDown() override
    {
        m_client.reset();
        if (m_listener)
            m_listener->stop();
        PrivateClusterTest::TearDown();
    }

    // Sends one request whose items `fill` writes and answers the reply.
    MessageReader call(uint16_t code, const std::function<void(MessageWriter &)> &fill = {})
    {
        MessageWriter w;
        w.reset();
        if (fill)
            fill(w);
        m_client->send(code, w);
        return m_client->reply();
    }

    static Variant readVariant(MessageReader &r) { return VariantFromBytes(r.readBlock()); }

    // The error text of a reply with a non-zero status.
    static QString errorText(MessageReader &r) { return r.atEnd() ? QString() : r.readShortText(); }

    QString base() const { return m_folders.path(); }

    ServerContext m_context;
    std::unique_ptr<ServerListener> m_listener;
    std::unique_ptr<WireTestClient> m_client;

private:
    QTemporaryDir m_folders;
};

} // namespace quendix::test
