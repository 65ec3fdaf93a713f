#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace quendix {

class ClientDataSet;
class DbConnection;
class PasswordStore;

// What a restore did besides rebuilding tables.
struct RestoreReport {
    QStringList restored;       // tables rebuilt from the file, in file order
    QStringList skippedTables;  // tables of the file that the catalogue does not know
    QStringList skippedColumns; // "TABLE.COLUMN" of the file that the catalogue no longer has
    int64_t rows = 0;
};

// Backup and restore of the user database through the backup file
// (BackupFile) in the backup folder. The user connection holds the tables,
// the system one the catalogue; they may be one object. With a password
// store, the file's USERS rows and its header carry the store's hashes and a
// restore puts them back there.
class DatabaseBackup final
{
public:
    using Progress = std::function<void(const QString &)>;

    DatabaseBackup(DbConnection &user, DbConnection &system, QString backupFolder, int32_t programVersion,
                   QString catalogueSchema = QStringLiteral("master"), PasswordStore *passwords = nullptr);

    // Writes every table of the user database, read in one read-only
    // snapshot as the engine's binary COPY data (USERS with a password
    // store as a data packet, to carry the store's hashes) and compressed on
    // several threads while the engine goes on, to name (without what
    // follows its first ".") + ".Dat", through a locked work file that is
    // renamed when complete. A failure removes the work file and keeps an
    // earlier backup of the name. Returns the file's path.
    QString BackupDatabase(const QString &name, const Progress &progress = {});

    // A backup leaves `reserveBytes` free on its folder's disk: it does not
    // start with less, and stops (its work file removed) where its next
    // write would take the disk below. `freeBytes` gives the bytes free on
    // a folder's disk, -1 when unknown; unset, nothing is kept free.
    void KeepFree(qint64 reserveBytes, std::function<qint64(const QString &folder)> freeBytes);

    // Checks the file's header (password of the administrator, version),
    // then, in one transaction, rebuilds each catalogue table of the file
    // from the catalogue and copies its rows in, checking each table's data
    // as it is read, indexes after the rows; COPY data whose types the table
    // no longer has goes through the engine's conversion. A failure leaves
    // the database as it was. `fileName` is used as given.
    RestoreReport RestoreDatabase(const QString &fileName, const QString &password, const Progress &progress = {});

    // A file name inside the backup folder: not empty, no folder part, no "..".
    static void CheckPlainName(const QString &name);

private:
    void say(const Progress &progress, const QString &text) const;
    void fillPasswordHashes(ClientDataSet &users) const;

    DbConnection &m_user;
    DbConnection &m_system;
    const QString m_folder;
    const int32_t m_version;
    const QString m_schema;
    // Where the users' hashes are kept; null: in USERS.PASSWD itself.
    PasswordStore *const m_passwords;
    qint64 m_reserveBytes = 0;
    std::function<qint64(const QString &)> m_freeBytes;
};

} // namespace quendix
