#pragma once

#include <QString>

#include <cstdint>

namespace quendix {

// The server's settings, section "6" of the settings file, with their
// defaults. Read once at each start; the settings windows write them.
struct ServerSettings {
    static constexpr int Section = 6;

    // The server's own folder: log, private cluster, default sub-folders.
    QString baseFolder;
    QString programName = QStringLiteral("QOV_SERVER");

    uint16_t port = 2000;
    // The address clients reach the server at (LISTEN_ADDRESS); empty:
    // every address of the computer.
    QString listenAddress;
    bool noUserInterface = false;
    QString databasePath;
    QString imageFolder;
    QString backupFolder;
    QString tempFolder;
    QString databaseType;
    QString serverName = QStringLiteral(".");
    QString serverUserName = QStringLiteral("sa");
    QString serverUserPass; // unscrambled; never logged or shown

    // Of the private PostgreSQL cluster. The passwords are made for each
    // install and kept in the settings (PG_ADMIN_PASSWORD,
    // PG_SESSION_PASSWORD); empty: not made yet.
    QString engineBinDir;
    QString engineAccount = QStringLiteral("postgres");
    QString adminPassword;
    QString sessionPassword;
    // Not a setting of the file: only test servers turn it off.
    bool engineSyncToDisk = true;

    // Caps on what one request may make the server hold, in MiB (with room
    // for the items beside a file of this size): the upload limit.
    int maxRequestMiB = 64;
    int maxInflateMiB = 64;
    // The largest data packet one read may answer, in MiB, and what all
    // sessions' reads together may hold at one time.
    int maxResultMiB = 256;
    int maxAllResultsMiB = 1024;
    // The temporary files one statement of a session may write, in MiB
    // (the engine's temp_file_limit of the sessions' roles); 0: no limit.
    int tempFileLimitMiB = 4096;
    // The private memory one process of the private engine may take (each
    // session's connection is one), in MiB; 0: any. A value the engine
    // sends is held about four times over there: room for maxResultMiB.
    int engineProcessMemoryMiB = 2048;
    // What all the private cluster's processes together may hold privately,
    // in MiB; past it a clerk's statement whose process holds the most is
    // stopped. 0: no watch. Read from the settings: half the machine's.
    int engineMemoryMiB = 0;
    // What an uploaded file or a backup must leave free on its disk, in
    // MiB; 0: any.
    int minFreeDiskMiB = 1024;

    // Logged-on sessions the server admits; the private engine gets
    // connection slots for these and its own work.
    int maxSessions = 200;
    // Of those, the most one user may have (user 1 excepted), and the most
    // the users of one company may have together (unset: three quarters of
    // maxSessions); 0: no limit.
    int maxSessionsPerUser = 50;
    int maxSessionsPerCompany = 150;
    // Connections that have sent something but not logged on yet, of them
    // the most from one client address, and the seconds from a connect to
    // its logon (heartbeats do not count).
    int maxPendingLogons = 64;
    int maxPendingLogonsPerAddress = 16;
    int logonTimeoutSeconds = 30;
    // The longest a session's statement may run, in seconds; 0: no limit.
    // Kept by the server itself: a client cannot lift it.
    int statementTimeoutSeconds = 1800;
    // The longest a client's transaction may stay open and idle, in
    // seconds, before the server rolls it back; 0: no limit.
    int transactionIdleSeconds = 120;
    // The longest a client's transaction may stay open at all, busy or
    // not, in seconds; 0: no limit.
    int transactionLifeSeconds = 300;
    // The slowest a client may take one reply, in KB a second (past the ten
    // seconds any write may wait); a slower one is cut off, as is one that
    // sends a request the budget counts more slowly. 0: no bound.
    int minReplyKBPerSecond = 64;

    // The folder of this server when no setting names one.
    static QString defaultBaseFolder();
    // The key that scrambles SERVERUSERPASS ("kolvat" unless a setting says
    // otherwise).
    static QString passwordKey();

    static ServerSettings load();
    // Makes the cluster's passwords the settings lack and saves them (the
    // file then readable by its owner only); throws when they cannot be
    // saved. True when the cluster exists already with the superuser's
    // built-in password (now in adminPassword), which the start replaces.
    bool provideEnginePasswords();
    // Saves the cluster superuser's password in the settings.
    static void saveAdminPassword(const QString &password);
    // A first start writes the settings file with the defaults the settings
    // windows show, so that they have a file to edit, and with Port, the
    // port of the command line that this start runs on (0: none given, or a
    // free port chosen at each start; the default port is written). Nothing
    // happens when the file exists; throws quendix::Exception when it cannot
    // be written.
    static void writeDefaultsWhenMissing(uint16_t Port = 0);
};

} // namespace quendix
