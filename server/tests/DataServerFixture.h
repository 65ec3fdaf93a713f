/*
 * Runs a real server inside the test process and talks to it through a test client, so that tests
 * see the replies a client would get. SetUp works in a fixed order because each stage uses the one
 * before: database, password, folders, context, listener, client. The request helpers end in
 * call(), which sends one message and waits for its reply, so requests and replies stay in step on
 * a connection. TearDown closes the client before the listener, and both before the database goes.
 */
#pragma once

#include "foundation/ClientDataSet.h"
#include "foundation/CommandCodes.h"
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
#include <utility>
#include <vector>

namespace quendix::test {

// A real server on the test's schema with its folders in a temporary
// directory, and a client logged on as user 7 (password "secret"). Base is
// PrivateClusterTest or a fixture built on it; makeUsers() gives the
// database its USERS table with user 7.
template<class Base = PrivateClusterTest> class DataServerTestOn : public Base
{
protected:
    // The row in USERS, the stored hash and the login use this same id; they have to agree for
    // SetUp to succeed.
    static constexpr int32_t kUser = 7;

    // SetUp calls this once Base has made db() usable and before the client logs on, so an
    // override can build another USERS table but has to work without the listener.
    virtual void makeUsers()
    {
        this->db().ExecuteSql(QStringLiteral(
            "CREATE TABLE USERS (USERID integer PRIMARY KEY, PASSWD varchar(128), ISFIRED varchar(2) DEFAULT '否')"));
        // PASSWD stays empty because SetUp puts the hash into passwordStore(). Two values for
        // three columns let ISFIRED take its default.
        this->db().ExecuteSql(QStringLiteral("INSERT INTO USERS VALUES ($1, '')"), {Variant(kUser)});
    }

    void SetUp() override
    {
        Base::SetUp();
        // A failed ASSERT leaves SetUp at once with the pointers below still null; TearDown still
        // runs and has to cope with that.
        ASSERT_TRUE(m_folders.isValid());
        makeUsers();
        this->passwordStore()->SetHash(kUser, PasswordHash::hash(QStringLiteral("secret")));
        m_context.passwords = this->passwordStore();
        const QString base = m_folders.path();
        // The five names have to match the paths put into the context below. mkdir fails on a
        // folder that already exists, so the directory must be fresh.
        for (const char *name : {"DATA", "BACKUP", "IMAGE", "TEMP", "SYSTEMP"})
            ASSERT_TRUE(QDir(base).mkdir(QString::fromLatin1(name)));
        m_context.baseFolder = base;
        m_context.databaseFolder = base + QStringLiteral("/DATA");
        m_context.backupFolder = base + QStringLiteral("/BACKUP");
        m_context.imageFolder = base + QStringLiteral("/IMAGE");
        m_context.tempFolder = base + QStringLiteral("/TEMP");
        m_context.systemTempFolder = base + QStringLiteral("/SYSTEMP");
        m_context.databaseType = DbTypePrivate();
        m_context.dbSettings = this->settings();
        // The context is filled and marked running before the listener is started on it.
        m_context.setRunning(true);
        m_listener = std::make_unique<ServerListener>(m_context);
        // Port 0 lets the system pick a free port, so test runs side by side do not collide; the
        // client asks the listener which one it got.
        m_listener->start(0);
        m_client = std::make_unique<WireTestClient>(m_listener->port());
        ASSERT_EQ(m_client->login(true, kUser, QStringLiteral("secret")).code(), 0);
    }

    void TearDown() override
    {
        // The client goes first, so that its connection is closed when the listener stops. The
        // listener is null if SetUp stopped early.
        m_client.reset();
        if (m_listener)
            m_listener->stop();
        Base::TearDown();
    }

    // Sends one request whose items `fill` writes and answers the reply;
    // through `client`, or the one logged on as user 7.
    MessageReader call(uint16_t code, const std::function<void(MessageWriter &)> &fill = {},
                       WireTestClient *client = nullptr)
    {
        // Tests with several sessions pass their own client; null means the one SetUp logged on.
        WireTestClient &c = client ? *client : *m_client;
        MessageWriter w;
        // Without a fill function the request goes out with no items after its code.
        w.reset();
        if (fill)
            fill(w);
        c.send(code, w);
        return c.reply();
    }

    // The lambda writes the items in the order the request has them: byte, SQL, rows per page,
    // page. Changing the order or a width changes the message.
    MessageReader openDataSet(const QString &sql, uint16_t perPage, int32_t page, WireTestClient *client = nullptr)
    {
        return call(
            CMD_OPEN_DATASET,
            [&](MessageWriter &w) {
                w.addByte(0);
                w.addLongText(sql);
                w.addUInt16(perPage);
                w.addInt32(page);
            },
            client);
    }

    void load(ClientDataSet &data, const QString &sql, WireTestClient *client = nullptr)
    {
        // Asks for the result with the largest 16-bit page size and page -1, then loads the single
        // block of the reply.
        MessageReader r = openDataSet(sql, 0xFFFF, -1, client);
        // The text is read from the reply only when the check fails, so on success the block is
        // still unread. ASSERT leaves load() only; the calling test goes on.
        ASSERT_EQ(r.code(), 0) << errorText(r).toStdString();
        data.LoadFromStream(r.readBlock());
    }

    // The change logs of the data sets saved in one request, table by table.
    static void writeDeltas(MessageWriter &w, const std::vector<std::pair<QString, const ClientDataSet *>> &sets)
    {
        w.addByte(0);
        // The count comes before the pairs, so an empty list is sent as 0 with nothing after it.
        w.addInt32(static_cast<int32_t>(sets.size()));
        for (const auto &[table, data] : sets) {
            w.addShortText(table);
            w.addBlock(VariantToBytes(Variant::fromBytes(data->Delta())));
        }
    }

    // The sets travel in a single request, in the order of the vector; they are only read, so
    // their change logs remain.
    MessageReader apply(const std::vector<std::pair<QString, const ClientDataSet *>> &sets,
                        WireTestClient *client = nullptr)
    {
        return call(
            CMD_APPLY_UPDATES, [&](MessageWriter &w) { writeDeltas(w, sets); }, client);
    }

    MessageReader writeValue(const QString &table, const QString &keys, const QString &writes,
                             const std::vector<Variant> &keyValues, const std::vector<Variant> &writeValues,
                             int32_t mode, WireTestClient *client = nullptr)
    {
        return call(
            CMD_WRITEVALUE,
            [&](MessageWriter &w) {
                w.addByte(0);
                w.addShortText(table);
                w.addShortText(keys);
                w.addShortText(writes);
                w.addVariantList(keyValues);
                w.addVariantList(writeValues);
                w.addInt32(mode);
            },
            client);
    }

    // Takes the next block off the reply, so several values have to be read in the order they were
    // written.
    static Variant readVariant(MessageReader &r) { return VariantFromBytes(r.readBlock()); }

    // The error text of a reply with a non-zero status.
    static QString errorText(MessageReader &r) { return r.atEnd() ? QString() : r.readShortText(); }

    QString base() const { return m_folders.path(); }

    // Declared before the listener and the client, so it is destroyed after them and outlives the
    // listener built on it.
    ServerContext m_context;
    std::unique_ptr<ServerListener> m_listener;
    std::unique_ptr<WireTestClient> m_client;

private:
    QTemporaryDir m_folders;
};

using DataServerTest = DataServerTestOn<>;

} // namespace quendix::test
