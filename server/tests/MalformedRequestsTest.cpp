// Requests spoilt in every way a broken or hostile client could send them:
// each is answered (with an error or not) or its connection closed, and
// nothing of it stops the server or holds up another session.
#include "foundation/ClientDataSet.h"
#include "foundation/CommandCodes.h"
#include "foundation/Variant.h"
#include "foundation/WireMessage.h"
#include "server/sessions/LogonThrottle.h"
#include "server/tests/ProcessMemory.h"
#include "server/tests/SessionLimitsHelpers.h"
#include "server/tests/SessionRightsFixture.h"
#include "server/util/PasswordHash.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quendix::test {

namespace {

// One command and the function that writes its items. fill is run by itemsOf, not when the list of
// seeds is built.
struct Seed {
    uint16_t code;
    std::function<void(MessageWriter &)> fill;
};

// The items of a request as a client writes them.
QByteArray itemsOf(uint16_t code, const std::function<void(MessageWriter &)> &fill)
{
    // The view from finishRawRequest is copied with toByteArray, so the result doesn't depend on
    // the writer, which ends with this function. The header and the two bytes after it are left
    // off, because request() puts its own in front of the spoilt items.
    MessageWriter w;
    w.reset();
    fill(w);
    const QByteArrayView raw = w.finishRawRequest(code);
    return raw.sliced(Wire::HeaderSize + 2).toByteArray();
}

// Where each item's length stands, as far as the items read as items.
std::vector<qsizetype> itemStarts(const QByteArray &items)
{
    // An item is a four-byte length followed by that many bytes. Items of one and five bytes give
    // the starts 0 and 5, and the walk ends at 14.
    std::vector<qsizetype> starts;
    qsizetype at = 0;
    while (at + 4 <= items.size()) {
        int32_t n = 0;
        std::memcpy(&n, items.constData() + at, 4);
        starts.push_back(at);
        // The start is already stored here, so an item with a bad length can still be picked for
        // spoiling. Without the break a length of -4 would leave the position where it is and the
        // loop would never end.
        if (n < 0 || n > items.size() - at - 4)
            break;
        at += 4 + n;
    }
    return starts;
}

// Writes in the machine's byte order, and does nothing where four bytes don't fit. spoil() relies
// on that for short items and for positions near the end.
void putInt32(QByteArray &bytes, qsizetype at, int32_t v)
{
    if (at >= 0 && at + 4 <= bytes.size())
        std::memcpy(bytes.data() + at, &v, 4);
}

// One spoilt copy of a request's items.
QByteArray spoil(QByteArray items, std::mt19937 &random)
{
    // A position from 0 to n - 1, and 0 when n is zero or less, so callers need not check for
    // empty input before the remainder is taken.
    const auto pick = [&](qsizetype n) { return n <= 0 ? 0 : qsizetype(random() % uint32_t(n)); };
    // Values at the edges of a signed 32-bit length or count: negative ones, very small ones, the
    // largest and the smallest. 0x40000000 times four no longer fits in 32 bits.
    static const int32_t odd[] = {-1, -2, 0, 1, 0x7FFFFFFF, int32_t(0x80000000), 0x40000000, 0x00FFFFFF, 65535, 256};
    // Taken from the items before they are spoilt. The positions hold only until a case changes
    // the bytes, which is why each case uses them at most for one change.
    const std::vector<qsizetype> starts = itemStarts(items);
    switch (random() % 8) {
    case 0: // cut anywhere
        // The new length may be anything from 0 to the full size, so a copy is sometimes emptied
        // and sometimes left whole.
        items.truncate(pick(items.size() + 1));
        break;
    case 1: // bytes flipped
        // One to eight bytes are replaced by random ones. A position may come up twice, or get the
        // value it already had.
        for (int i = 0, n = 1 + int(random() % 8); i < n && !items.isEmpty(); ++i)
            items[pick(items.size())] = char(random());
        break;
    case 2: // an item's length, or the count or length inside it, odd
        if (!starts.empty()) {
            const qsizetype at = starts[size_t(pick(qsizetype(starts.size())))];
            // Offset 0 hits the item's own length, offset 4 the first four bytes of its content.
            // With a one-byte item the latter also overwrites the first three bytes of the next
            // item's length.
            putInt32(items, at + (random() % 2 ? 0 : 4), odd[random() % std::size(odd)]);
        }
        break;
    case 3: // an odd number anywhere
        // The last place where four bytes fit is size - 4, so there are size - 3 places: 0 to 6
        // for ten bytes. Below four bytes pick() gives 0 and putInt32 writes nothing.
        putInt32(items, pick(items.size() - 3), odd[random() % std::size(odd)]);
        break;
    case 4: // items out of their order: a text where a number stands
        if (starts.size() >= 2) {
            // The first item moves to the end and the rest move up. The lengths stay true, so the
            // items still read as items and only their kinds no longer match what the command
            // reads.
            QByteArray swapped = items.mid(starts[1]);
            swapped += items.left(starts[1]);
            items = swapped;
        }
        break;
    case 5: // the items many times over, as if nested
        items = items.repeated(2 + int(random() % 200));
        break;
    case 6: // an item claiming more than the request holds
        // The length 4 is given because the bytes are data, not text. Read low byte first they are
        // 0x7FFFFFF0, so adding 16 or more overflows a signed 32-bit number. The place may fall
        // inside an item as well as between two.
        items.insert(pick(items.size() + 1), QByteArray("\xF0\xFF\xFF\x7F", 4));
        break;
    default: // noise
        // From 0 to 63 bytes, so an empty request comes up here too.
        items = QByteArray(int(random() % 64), '\0');
        for (char &c : items)
            c = char(random());
        break;
    }
    return items;
}

// A whole request of `items`: raw (taken as it stands) or packed, a packed
// one sometimes spoilt in its packing or in what its header says of it.
QByteArray request(uint16_t code, const QByteArray &items, std::mt19937 &random)
{
    // Two in three requests go raw. A raw body begins with the two bytes that itemsOf left off,
    // here zero.
    const bool raw = random() % 3 != 0;
    // qCompress puts the inflated size before the zlib stream.
    QByteArray body = raw ? QByteArray(2, '\0') + items : qCompress(items, 1).mid(4);
    // Half of the packed bodies get one byte replaced, which reaches the unpacking itself rather
    // than the items. An empty body is passed over, as the remainder would divide by zero.
    if (!raw && random() % 2 && !body.isEmpty())
        body[qsizetype(random() % uint32_t(body.size()))] = char(random());
    // Room for the header is kept first and filled in by write() below, once the size of the whole
    // is known.
    QByteArray bytes(Wire::HeaderSize, '\0');
    bytes += body;
    int32_t payload = int32_t(body.size());
    // One request in four misstates its payload: half of these claim the largest 32-bit number,
    // the others something from -10 to 99989. This happens to raw and packed requests alike.
    if (random() % 4 == 0)
        payload = random() % 2 ? 0x7FFFFFFF : int32_t(random() % 100000) - 10;
    // The first field is the true size of the bytes sent, whatever else is spoilt. A raw request
    // is marked by adding RawRequestOffset to its code, and the test below reads that mark back.
    PacketHeader h{int32_t(bytes.size()), uint16_t(raw ? code + Wire::RawRequestOffset : code), payload};
    h.write(bytes.data());
    return bytes;
}

} // namespace

// recordedRequests() gives the sound requests that the mutation test spoils copies of, and clerk()
// gives the session they are sent on, again after each close. The helpers for logons, statements
// and deltas come from the base fixture.
class MalformedRequestsTest : public SessionRightsTest
{
protected:
    // A request of every command with items as a clerk's window sends them.
    std::vector<std::pair<uint16_t, QByteArray>> recordedRequests()
    {
        const auto text = [](const char *sql) { return QString::fromUtf8(sql); };
        const auto statement = [&](const char *sql, const std::function<void(MessageWriter &)> &more = {}) {
            return statementItems(text(sql), more);
        };
        const auto page = [](MessageWriter &w) {
            w.addUInt16(20);
            w.addInt32(1);
        };
        // Table, field and key names here are real enough to get past the first checks of a
        // command, so that spoiling one part still leaves the others to be read.
        std::vector<Seed> s = {
            {CMD_EXECSQL, statement("SELECT count(*) FROM cargo")},
            {CMD_OPEN_DATASET, statement("SELECT * FROM cargo", page)},
            {CMD_OPEN_ROWS, statement("SELECT * FROM cargo", page)},
            {CMD_OPEN_READONLY, statement("SELECT * FROM cargo")},
            {CMD_GET_SQLFIELD,
             statement("SELECT name FROM cargo",
                       [](MessageWriter &w) {
                           w.addShortText(QStringLiteral("NAME"));
                           w.addInt32(0);
                       })},
            {CMD_READ_BLOB, statement("SELECT convert_to(name, 'UTF8') FROM cargo")},
            {CMD_GETVALUE,
             [](MessageWriter &w) {
                 w.addByte(0);
                 w.addShortText(QStringLiteral("CARGO"));
                 w.addShortText(QStringLiteral("NAME"));
                 w.addShortText(QStringLiteral("ID"));
                 w.addVariantList({Variant(QStringLiteral("A"))});
             }},
            {CMD_GETVALUE_IS,
             [](MessageWriter &w) {
                 w.addByte(0);
                 w.addShortText(QStringLiteral("CARGO"));
                 w.addShortText(QStringLiteral("ID"));
                 w.addVariantList({Variant(QStringLiteral("A"))});
             }},
            {CMD_GETVALUE_LIST,
             [](MessageWriter &w) {
                 w.addByte(0);
                 w.addShortText(QStringLiteral("CARGO"));
                 w.addShortText(QStringLiteral("NAME"));
                 w.addLongText(QStringLiteral("WHERE ID = 'A'"));
             }},
            {CMD_DELETEVALUE,
             [](MessageWriter &w) {
                 w.addByte(0);
                 w.addShortText(QStringLiteral("CARGO"));
                 w.addShortText(QStringLiteral("ID"));
                 w.addVariantList({Variant(QStringLiteral("none"))});
             }},
            {CMD_EXEC_BATCH,
             [](MessageWriter &w) {
                 w.addByte(0);
                 w.addInt32(3);
                 w.addInt32(2);
                 for (const char *sql : {"SELECT 1", "SELECT count(*) FROM corp"}) {
                     w.addShortText(QString());
                     w.addLongText(QString::fromUtf8(sql));
                 }
             }},
            {CMD_GET_DJBH,
             [](MessageWriter &w) {
                 w.addInt32(2026);
                 w.addInt32(12);
                 w.addInt32(1);
                 w.addInt32(96);
             }},
            {CMD_DJEXEC,
             [](MessageWriter &w) {
                 w.addInt32(1);
                 w.addInt32(96);
                 w.addShortText(QStringLiteral("none"));
                 w.addInt32(1);
                 w.addInt32(1);
             }},
            {CMD_FILE_EXISTS, [](MessageWriter &w) { w.addShortText(QStringLiteral("IMAGE/a.jpg")); }},
            {CMD_LIST_FILES, [](MessageWriter &w) { w.addShortText(QStringLiteral("IMAGE")); }},
            {CMD_DOWNLOAD_FILE, [](MessageWriter &w) { w.addShortText(QStringLiteral("IMAGE/a.jpg")); }},
            {CMD_UPLOAD_FILE,
             [](MessageWriter &w) {
                 w.addShortText(QStringLiteral("TEMP/a.txt"));
                 w.addBlock(QByteArray("abc"));
             }},
            {CMD_CHECK_PASSWORD,
             [](MessageWriter &w) {
                 w.addInt32(9);
                 w.addShortText(QStringLiteral("secret"));
             }},
            {CMD_GET_KEYFIELDS, [](MessageWriter &w) { w.addShortText(QStringLiteral("CARGO")); }},
        };
        // Every other code the server serves, with a little.
        for (uint16_t code : std::initializer_list<uint16_t>{CMD_GET_TABLENAMES,
                                                             CMD_GET_DATABASES,
                                                             CMD_START_TRANSACTION,
                                                             CMD_COMMIT,
                                                             CMD_ROLLBACK,
                                                             CMD_WRITEVALUE,
                                                             CMD_LOGIN,
                                                             CMD_GET_UPTIME,
                                                             CMD_GET_MEMORY,
                                                             CMD_GET_SESSION_COUNT,
                                                             CMD_PUB_DATE,
                                                             CMD_GET_UTC_TIME,
                                                             CMD_DELETE_FOLDER,
                                                             CMD_CREATE_TEMP_FOLDER,
                                                             CMD_BACKUP_DATABASE,
                                                             CMD_RESTORE_DATABASE,
                                                             CMD_SET_CLIENT_STATUS,
                                                             CMD_RENAME_FILE,
                                                             CMD_DELETE_FILE,
                                                             CMD_SYNC_DATABASE,
                                                             CMD_GET_DATABASE_SIZE,
                                                             CMD_SHRINK_LOG,
                                                             CMD_WRITE_BLOB,
                                                             CMD_CHECK_SCRAMBLED,
                                                             CMD_CHANGE_PASSWORD,
                                                             CMD_CLEAR_DATA,
                                                             CMD_APPLY_CATALOGUE,
                                                             uint16_t(3),
                                                             uint16_t(999)})
            s.push_back({code, [](MessageWriter &w) {
                             // The same three items go with each code in this list, whatever the
                             // command itself reads.
                             w.addByte(0);
                             w.addShortText(QStringLiteral("CARGO"));
                             w.addInt32(1);
                         }});
        std::vector<std::pair<uint16_t, QByteArray>> recorded;
        // The items are turned into bytes once. spoil() takes its items by value, so these stay as
        // recorded however many copies are made.
        for (const Seed &seed : s)
            recorded.emplace_back(seed.code, itemsOf(seed.code, seed.fill));
        // The posted edit leaves a pending change in the set, which writeDeltas turns into the
        // updates of both requests below.
        ClientDataSet cargo;
        load(cargo, QStringLiteral("SELECT * FROM cargo WHERE id = 'A'"));
        cargo.Edit();
        cargo.FieldByName(u"NAME").SetAsString(QStringLiteral("衬衫"));
        cargo.Post();
        // itemsOf runs the function at once, so holding the local set by reference is enough.
        recorded.emplace_back(CMD_APPLY_UPDATES, itemsOf(CMD_APPLY_UPDATES, [&](MessageWriter &w) {
                                  w.addByte(0);
                                  writeDeltas(w, {{QStringLiteral("CARGO"), &cargo}});
                              }));
        // No leading byte here, unlike the request above: the deltas come first, then the same
        // five items that the CMD_DJEXEC seed writes.
        recorded.emplace_back(CMD_APPLY_UPDATES_DJEXEC, itemsOf(CMD_APPLY_UPDATES_DJEXEC, [&](MessageWriter &w) {
                                  writeDeltas(w, {{QStringLiteral("CARGO"), &cargo}});
                                  w.addInt32(1);
                                  w.addInt32(96);
                                  w.addShortText(QStringLiteral("none"));
                                  w.addInt32(1);
                                  w.addInt32(1);
                              }));
        return recorded;
    }

    // Called at the start and again whenever the server has closed the clerk's connection.
    std::unique_ptr<WireTestClient> clerk()
    {
        // A spoilt password change may have changed his password.
        passwordStore()->SetHash(8, PasswordHash::hash(QStringLiteral("secret")));
        return logon(8);
    }
};

// Spoilt copies of every command's request, sent by a logged-on clerk and
// before a logon; QUENDIX_MUTATION_SECONDS and QUENDIX_MUTATION_SEED run it
// longer and otherwise by hand.
TEST_F(MalformedRequestsTest, EverySpoiltRequestIsAnsweredOrItsConnectionClosedAndTheOthersGoOn)
{
    const char *seconds = std::getenv("QUENDIX_MUTATION_SECONDS");
    // The time starts before the requests are recorded and the sessions logged on, so these count
    // towards it. A value that isn't a number gives 0 seconds, and then only the checks after the
    // loop run.
    const auto until = Clock::now() + std::chrono::seconds(seconds ? std::atoi(seconds) : 6);
    const std::vector<std::pair<uint16_t, QByteArray>> recorded = recordedRequests();
    const char *seed = std::getenv("QUENDIX_MUTATION_SEED");
    // A fixed seed unless one is given. The loop ends by the clock, so a faster machine gets
    // further through the sequence.
    std::mt19937 random(seed ? uint32_t(std::strtoul(seed, nullptr, 10)) : 20261218u);
    // This session sends no spoilt request. It is a different user from the clerk, whose password
    // may be changed by one of them.
    auto other = logon(9);
    auto session = clerk();
    int sent = 0, closed = 0;
    while (Clock::now() < until) {
        const auto &[code, items] = recorded[random() % recorded.size()];
        // One request in ten goes over a new connection that hasn't logged on. That connection
        // lasts for this pass only.
        const bool beforeLogon = random() % 10 == 0;
        std::unique_ptr<WireTestClient> fresh;
        if (beforeLogon)
            fresh = std::make_unique<WireTestClient>(m_listener->port());
        WireTestClient &to = beforeLogon ? *fresh : *session;
        const QByteArray spoilt = spoil(items, random);
        // Half of the requests before a logon are sent as CMD_LOGIN with the items of whichever
        // command was drawn, the other half keep their own code.
        const QByteArray bytes = request(beforeLogon && random() % 2 ? uint16_t(CMD_LOGIN) : code, spoilt, random);
        // The code stands in bytes 4 and 5, low byte first. The casts keep a byte above 127 from
        // counting as negative. reply() is told which way the request went.
        const bool raw = bytes.size() >= 6 && uint8_t(bytes[4]) + 256 * uint8_t(bytes[5]) >= Wire::RawRequestOffset;
        to.sendBytes(bytes);
        ++sent;
        bool answered = false;
        try {
            // A password checked wrong too often waits the throttle's while.
            MessageReader r = to.reply(int(LogonThrottle::kMaxDelay.count()) + 10000, !raw);
            answered = true;
            (void)r.code();
        } catch (const std::runtime_error &) {
            // No reply: the connection must be closed, not left hanging.
        }
        if (!answered) {
            // The first 200 hex digits, 100 bytes, are printed with the command, which covers the
            // header and the start of the body.
            ASSERT_TRUE(to.waitClosed(15000) || !to.connected())
                << "neither an answer nor a close: command " << code << ", " << bytes.toHex().left(200).toStdString();
            ++closed;
            // A connection without a logon is simply dropped, but the clerk's must be replaced for
            // the next passes. The new logon is complete before the old client is destroyed.
            if (!beforeLogon)
                session = clerk();
        }
        if (sent % 25 == 0) {
            // Every 25 requests the untouched session runs a small statement. An error ends the
            // test at once, while an answer slower than a second is noted and the loop goes on.
            const Clock::time_point asked = Clock::now();
            MessageReader small = execSql(QStringLiteral("SELECT count(*) FROM corp"), other.get());
            ASSERT_EQ(small.code(), 0) << errorOf(small);
            EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1)) << "after " << sent;
        }
    }
    // A third user logs on only now, which shows that new sessions are still let in after all the
    // spoilt requests.
    auto late = logon(13);
    MessageReader small = execSql(QStringLiteral("SELECT count(*) FROM corp"), late.get());
    EXPECT_EQ(small.code(), 0) << errorOf(small);
    std::fprintf(stderr, "%d spoilt requests, %d connections closed\n", sent, closed);
}

// A value list whose array claims four elements for every tag it holds
// (8 MB of them) is refused without making room for them first: that room,
// 64 bytes an element, was eight times the request again.
TEST_F(MalformedRequestsTest, AnArrayClaimingMoreElementsThanItHoldsTakesNoRoomForThem)
{
    auto session = clerk();
    // 2097152 tags of four bytes make 8388608 bytes.
    constexpr int32_t kTags = 2 << 20;
    QByteArray encoded;
    const auto put = [&](int32_t v) { encoded.append(reinterpret_cast<const char *>(&v), 4); };
    // The array's head: its type, one dimension, and bounds from 0 to 8388607. That claims 8388608
    // elements, one for each byte that follows, though an element takes at least a four-byte tag.
    // At 64 bytes each they would need 512 MB.
    put(varArray | varVariant);
    put(1);
    put(0);
    put(4 * kTags - 1);
    encoded.append(QByteArray(4 * kTags, '\0'));
    MessageWriter w;
    w.reset();
    w.addByte(0);
    w.addShortText(QStringLiteral("CARGO"));
    w.addShortText(QStringLiteral("NAME"));
    w.addShortText(QStringLiteral("ID"));
    // Up to here the items are those of the CMD_GETVALUE seed. The value list is then written by
    // hand, as a number, the size and the bytes, because addVariantList would write only an array
    // that matches its values.
    w.addInt32(0);
    w.addInt32(int32_t(encoded.size()));
    w.addItem(encoded);
    qsizetype grown = 0;
    {
        // The encoded array and the writer's items exist before the measuring starts. The server
        // runs in this process, so what it takes for the request is counted, and the figure is
        // read while the reply is still held.
        const HeapPeak peak;
        session->send(CMD_GETVALUE, w);
        MessageReader r = session->reply(60000);
        EXPECT_NE(r.code(), 0);
        grown = peak.grown();
    }
    // The request itself, unpacked, and its packed copy: about 20 MB.
    EXPECT_LT(grown, qsizetype(64) << 20) << (grown >> 20) << " MB";
    // The refusal must leave the session usable, so the same connection has to answer an ordinary
    // statement.
    EXPECT_EQ(execSql(QStringLiteral("SELECT 1"), session.get()).code(), 0);
}

} // namespace quendix::test
