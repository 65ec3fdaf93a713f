#pragma once

#include <QString>

namespace quendix {

// The systemd unit that runs the server as a service: written by INSTALL,
// removed by UNINSTALL. The service runs the program with "-NI" and sees
// the same settings file and data folder as the command that installed it.
struct ServiceUnit {
    QString programName = QStringLiteral("QOV_SERVER");
    QString executable;  // absolute path of the program
    QString description;
    QString configDir;   // folder of the settings file
    QString serverHome;  // the server's base folder
    // The account the service runs as (never root): setting SERVICE_ACCOUNT
    // of section 6, else "quendix".
    QString account = QStringLiteral("quendix");

    static QString serviceAccount();

    // The folder of unit files: setting SERVICE_UNIT_DIR of section 6,
    // else /etc/systemd/system.
    static QString unitFolder();

    QString fileName() const { return programName + QStringLiteral(".service"); }
    // The unit's text. Throws quendix::Exception on a value that a unit
    // line cannot carry (control characters).
    QString text() const;
    // Writes folder/fileName() in one step, readable by all, and answers
    // the file's path. Throws when the folder is missing or the file cannot
    // be written.
    QString install(const QString &folder) const;
    // Run as root, creates the account when it is missing (a system account
    // that cannot log in) and gives it the server's folder tree, the
    // settings file and its folder. Does nothing for any other user. Throws
    // when a step fails.
    void prepareAccount() const;
    // Removes folder/fileName(); throws when it is not there or cannot be
    // removed.
    QString uninstall(const QString &folder) const;
};

} // namespace quendix
