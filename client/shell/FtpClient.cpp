/*
 * Runs FTP operations over one libcurl easy handle. Each operation calls prepare, which resets the
 * handle and sets the common options, then adds its own callbacks and calls perform, which turns a
 * curl error into an Exception. Received data goes through writeSink into a device or a
 * size-limited byte array. The current folder exists only as m_path and is built into each URL, so
 * changing it sends nothing and a wrong folder shows up at the next operation.
 */
#include "client/shell/FtpClient.h"

#include "foundation/Exception.h"

#include <QBuffer>
#include <QIODevice>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>
#include <optional>

namespace quendix {

namespace {

// The initialisation runs once per process, and its result is kept, so after a failure every later
// constructor throws the same error.
void globalInit()
{
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK)
        throw Exception(QStringLiteral("FTP组件初始化失败：") + QString::fromUtf8(curl_easy_strerror(result)));
}

// Target of one transfer: device if set, otherwise bytes, which may grow up to limit. The flag
// failed lets the caller tell its own write or size failure from a network error.
struct Sink {
    QIODevice *device = nullptr;
    QByteArray *bytes = nullptr;
    qint64 limit = 0;
    bool failed = false;
};

// Returning a count other than the one delivered makes curl stop the transfer with a write error.
// A chunk that would exceed the limit is refused whole, while one that reaches it exactly is still
// accepted.
size_t writeSink(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    const qint64 n = qint64(size * count);
    if (sink->device) {
        if (sink->device->write(data, n) != n) {
            sink->failed = true;
            return 0;
        }
    } else {
        if (sink->bytes->size() + n > sink->limit) {
            sink->failed = true;
            return 0;
        }
        sink->bytes->append(data, n);
    }
    return size_t(n);
}

int progressOf(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    const auto *progress = static_cast<const FtpClient::Progress *>(user);
    // Curl aborts on a nonzero result, the reverse of the Progress convention, where false aborts.
    return (*progress)(qint64(dlnow), qint64(dltotal)) ? 0 : 1;
}

// One MLSD line: "type=file;size=12;modify=20240101120000; name".
std::optional<FtpEntry> parseFacts(const QString &line)
{
    // The first space ends the facts, so a name may itself contain spaces. The sample line gives
    // the name "name", size 12 and noon UTC on 1 January 2024.
    const qsizetype space = line.indexOf(u' ');
    if (space < 0)
        return std::nullopt;
    FtpEntry e;
    e.name = line.mid(space + 1);
    bool typed = false;
    for (const QString &fact : line.left(space).split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = fact.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = fact.left(eq).toLower();
        const QString value = fact.mid(eq + 1);
        if (key == QStringLiteral("type")) {
            const QString t = value.toLower();
            // These entries stand for the listed folder itself and its parent, so they are
            // dropped.
            if (t == QStringLiteral("cdir") || t == QStringLiteral("pdir"))
                return std::nullopt;
            e.isFolder = t == QStringLiteral("dir");
            typed = true;
        } else if (key == QStringLiteral("size")) {
            e.size = value.toLongLong();
        } else if (key == QStringLiteral("modify")) {
            // Only the first 14 digits are read, which cuts off fractions of a second. Setting the
            // time spec afterwards keeps the clock digits and declares them UTC instead of
            // converting from local time.
            QDateTime t = QDateTime::fromString(value.left(14), QStringLiteral("yyyyMMddHHmmss"));
            t.setTimeSpec(Qt::UTC);
            e.modified = t;
        }
    }
    // Without a type fact, file and folder cannot be told apart, so the line is skipped.
    if (!typed || e.name.isEmpty())
        return std::nullopt;
    return e;
}

} // namespace

FtpClient::FtpClient()
{
    globalInit();
    m_curl = curl_easy_init();
    if (!m_curl)
        throw Exception(QStringLiteral("FTP组件初始化失败"));
}

FtpClient::~FtpClient()
{
    Disconnect();
    curl_easy_cleanup(static_cast<CURL *>(m_curl));
}

QByteArray FtpClient::url(const QString &File) const
{
    QByteArray u = "ftp://" + QUrl::toAce(m_host);
    if (u.size() == 6)
        u += m_host.toUtf8(); // an address, not a name
    u += ':' + QByteArray::number(m_port) + '/';
    // Segments are encoded one by one so that the separating slashes stay literal; ".." passes
    // unchanged. The path a, "b c" with file x.txt ends in "/a/b%20c/x.txt". Without a file the
    // URL ends in a slash, which curl takes as a folder.
    for (const QString &segment : m_path)
        u += QUrl::toPercentEncoding(segment) + '/';
    if (!File.isEmpty())
        u += QUrl::toPercentEncoding(File);
    return u;
}

// Has to run before an operation sets its own options, because the reset discards them all. It
// also drops pointers to the previous operation's local sink.
void FtpClient::prepare(const QString &File)
{
    CURL *c = static_cast<CURL *>(m_curl);
    curl_easy_reset(c); // keeps the open connection
    m_error[0] = 0;
    // Curl copies string options, so these local arrays may end with the function. The error
    // buffer is not copied, which is why it is a member.
    const QByteArray u = url(File);
    const QByteArray user = m_user.toUtf8();
    const QByteArray password = m_password.toUtf8();
    bool ok = curl_easy_setopt(c, CURLOPT_URL, u.constData()) == CURLE_OK;
    // ".." of the update folder must reach the server as a folder change.
    ok = ok && curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_USERNAME, user.constData()) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData()) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY)) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_error) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L) == CURLE_OK;
    // A transfer that stalls for half a minute has failed.
    ok = ok && curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L) == CURLE_OK;
    // Keeps curl from using signals for timeouts, which would be a hazard in a program with
    // several threads.
    ok = ok && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    if (!ok)
        throw Exception(QStringLiteral("FTP组件设置失败"));
}

void FtpClient::perform()
{
    const CURLcode r = curl_easy_perform(static_cast<CURL *>(m_curl));
    if (r != CURLE_OK) {
        // The buffer holds the more detailed text but may be empty, in which case the general text
        // for the code is used.
        const QString detail = m_error[0] ? QString::fromUtf8(m_error) : QString::fromUtf8(curl_easy_strerror(r));
        throw Exception(QStringLiteral("FTP操作失败：") + detail);
    }
}

void FtpClient::Connect(const QString &Host, int Port, const QString &User, const QString &Password)
{
    Disconnect();
    m_host = Host;
    m_port = Port;
    m_user = User;
    m_password = Password;
    // The path is emptied before listing, so the check covers the account's start folder. If List
    // throws, m_connected stays false while host and account remain set.
    m_path.clear();
    List();
    m_connected = true;
}

void FtpClient::Disconnect() noexcept
{
    if (!m_connected)
        return;
    m_connected = false;
    // Resetting the handle's connection cache closes the control connection.
    CURL *fresh = curl_easy_init();
    // The new handle is created before the old one is released, so m_curl is not left null if
    // creation fails.
    if (fresh) {
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
        m_curl = fresh;
    }
}

void FtpClient::ChangeDir(const QString &Folder)
{
    // Empty segments are skipped, so "/a" is still relative. From a/b, "../c" gives a/c. At the
    // start folder ".." has nothing to remove and is kept, so "../x" climbs above it on the
    // server.
    for (const QString &segment : Folder.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == QStringLiteral("."))
            continue;
        if (segment == QStringLiteral("..") && !m_path.isEmpty() && m_path.last() != QStringLiteral(".."))
            m_path.removeLast();
        else
            m_path << segment;
    }
}

void FtpClient::ChangeDirUp()
{
    ChangeDir(QStringLiteral(".."));
}

QList<FtpEntry> FtpClient::List()
{
    prepare(QString());
    QByteArray listing;
    Sink sink;
    sink.bytes = &listing;
    sink.limit = 4 * 1024 * 1024;
    CURL *c = static_cast<CURL *>(m_curl);
    // MLSD replaces curl's default listing command because its lines have the fixed format
    // parseFacts reads. A listing over 4 MiB fails in perform.
    if (curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "MLSD") != CURLE_OK
        || curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeSink) != CURLE_OK
        || curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) != CURLE_OK)
        throw Exception(QStringLiteral("FTP组件设置失败"));
    perform();
    QList<FtpEntry> out;
    for (const QByteArray &raw : listing.split('\n')) {
        const QString line = QString::fromUtf8(raw).remove(u'\r');
        if (auto e = parseFacts(line))
            out << *e;
    }
    return out;
}

qint64 FtpClient::Size(const QString &File)
{
    prepare(File);
    CURL *c = static_cast<CURL *>(m_curl);
    // The size arrives as header text, which is not wanted anywhere.
    QByteArray headers;
    Sink sink;
    sink.bytes = &headers;
    sink.limit = 64 * 1024;
    // NOBODY asks for the file's details without transferring its content.
    if (curl_easy_setopt(c, CURLOPT_NOBODY, 1L) != CURLE_OK
        || curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeSink) != CURLE_OK
        || curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) != CURLE_OK)
        throw Exception(QStringLiteral("FTP组件设置失败"));
    perform();
    curl_off_t size = -1;
    // Curl reports -1 when the size is unknown, which becomes an error rather than a result.
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK || size < 0)
        throw Exception(QStringLiteral("FTP服务器没有给出文件“%1”的大小").arg(File));
    return qint64(size);
}

void FtpClient::Download(const QString &File, QIODevice &Target, const Progress &OnProgress)
{
    prepare(File);
    Sink sink;
    sink.device = &Target;
    CURL *c = static_cast<CURL *>(m_curl);
    bool ok = curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeSink) == CURLE_OK
        && curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    // Progress calls are off by default and are switched on only for a callable OnProgress. Curl
    // keeps its address, which stays valid because perform finishes within this call.
    if (OnProgress) {
        ok = ok && curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progressOf) == CURLE_OK
            && curl_easy_setopt(c, CURLOPT_XFERINFODATA, &OnProgress) == CURLE_OK
            && curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    }
    if (!ok)
        throw Exception(QStringLiteral("FTP组件设置失败"));
    try {
        perform();
    } catch (const Exception &) {
        // A failed write to Target is reported with the device's own error text; network errors
        // and an abort by OnProgress pass on unchanged. Bytes already written stay in Target.
        if (sink.failed)
            throw Exception(QStringLiteral("写入下载文件失败：") + Target.errorString());
        throw;
    }
}

QByteArray FtpClient::DownloadBytes(const QString &File, qint64 Limit)
{
    prepare(File);
    QByteArray bytes;
    Sink sink;
    sink.bytes = &bytes;
    sink.limit = Limit;
    CURL *c = static_cast<CURL *>(m_curl);
    if (curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeSink) != CURLE_OK
        || curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) != CURLE_OK)
        throw Exception(QStringLiteral("FTP组件设置失败"));
    try {
        perform();
    } catch (const Exception &) {
        // Here the flag can only mean that the content exceeded Limit; the partial bytes are
        // discarded.
        if (sink.failed)
            throw Exception(QStringLiteral("文件“%1”太大").arg(File));
        throw;
    }
    return bytes;
}

} // namespace quendix
