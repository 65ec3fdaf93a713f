#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

namespace quendix {

// One entry of an FTP folder listing.
struct FtpEntry {
    QString name;
    bool isFolder = false;
    qint64 size = -1;
    QDateTime modified; // UTC; invalid when the server sent none
};

// A small FTP client on libcurl for the program update: one control
// connection kept between operations, a current folder held here and sent
// with every operation, TLS used when the server offers it. Every failure is
// a quendix::Exception with curl's error text.
class FtpClient final
{
public:
    // Bytes received so far and the expected total (0 when unknown).
    // Returning false aborts the transfer.
    using Progress = std::function<bool(qint64 received, qint64 total)>;

    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    // Logs on and lists the start folder to check the account.
    void Connect(const QString &Host, int Port, const QString &User, const QString &Password);
    void Disconnect() noexcept;
    bool Connected() const { return m_connected; }

    // Relative to the current folder; "a/b" and ".." allowed.
    void ChangeDir(const QString &Folder);
    void ChangeDirUp();
    QString CurrentDir() const { return m_path.join(u'/'); }

    QList<FtpEntry> List();
    qint64 Size(const QString &File);
    void Download(const QString &File, QIODevice &Target, const Progress &OnProgress = {});
    QByteArray DownloadBytes(const QString &File, qint64 Limit = 16 * 1024 * 1024);

private:
    QByteArray url(const QString &File = QString()) const;
    void prepare(const QString &File);
    void perform();

    void *m_curl = nullptr;
    QString m_host;
    int m_port = 21;
    QString m_user;
    QString m_password;
    QStringList m_path;
    bool m_connected = false;
    char m_error[256] = {};
};

} // namespace quendix
