#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace quendix {

// The machine's settings file QUENDIX.INI: [section] headers and key=value
// lines in UTF-8, sections named by the application code in decimal (a few
// lists have sections of their own name). Keys and sections match
// case-insensitively; blanks around keys and values are ignored, as the
// profile routines do. Every call opens the file, does one thing and closes
// it, so other processes see a change at once.

// Reads Key of section FMODE; "" when the file, the section or the key is missing.
QString GetRegValue(const QString &Key, int FMODE);

// Writes Key of section FMODE, keeping every other line where it stands. The
// new file replaces the old one in one rename, so a crash leaves either.
// Throws quendix::Exception when the file cannot be written, or when Key or
// Value would break the file's lines.
void WriteRegValue(const QString &Key, int FMODE, const QString &Value);

// Removes Key of section FMODE; nothing happens when it is not there.
// Throws quendix::Exception when the file cannot be written.
void DeleteRegValue(const QString &Key, int FMODE);

// The same for sections with a name of their own ("服务器地址列表"), which
// hold lists: the keys and values of Section in file order, none when the
// file or the section is missing.
QList<std::pair<QString, QString>> ReadRegSection(const QString &Section);
void WriteRegSectionValue(const QString &Section, const QString &Key, const QString &Value);
void DeleteRegSectionValue(const QString &Section, const QString &Key);
// Removes Section with all its keys.
void DeleteRegSection(const QString &Section);

// The file in use: the one set by SetSettingsFilePath, else QUENDIX.INI in
// $QUENDIX_CONFIG_DIR, else $XDG_CONFIG_HOME/quendix, else ~/.config/quendix.
QString SettingsFilePath();
// Tests and tools point the routines at another file; "" goes back to the default.
void SetSettingsFilePath(const QString &path);

// A program that keeps recoverable secrets in the file turns this on: from then
// on every write leaves the file readable by its owner only (0600). Otherwise
// a write keeps the mode the file has.
void SetSettingsFilePrivate(bool isPrivate);

// The folder of the settings file, without a trailing separator.
QString GetWindowsDir();
// The temporary folder without a trailing separator.
QString GetTempDir();
QString GetLocalComputerName();
// Path without one final "/" or "\", if it has one.
QString StripTrailingBackslash(const QString &Path);

} // namespace quendix
