/*
 * Keeps program settings as key=value lines under [section] headers in one text file. Reading goes
 * through readLines and looks up the lines with sectionRange and entryLine, taking a file that
 * cannot be read as empty. Changes go through rewrite, which locks, reads the file afresh, lets a
 * small function edit the lines, and replaces the file as a whole. Because the edits work on
 * lines, comments and unknown lines outside the edited place are kept. Names are compared without
 * regard to case, and the first match counts.
 */
#include "foundation/SettingsFile.h"

#include "foundation/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStringList>
#include <QSysInfo>

#include <atomic>
#include <functional>
#include <utility>

namespace quendix {

namespace {

const QString kFileName = QStringLiteral("QUENDIX.INI");

// Guards g_pathOverride. It is not the mutex that serializes writers, so a slow write does not
// block a request for the path.
QMutex g_mutex;
QString g_pathOverride;
std::atomic<bool> g_private{false};

// Parsed view of one line of the file.
struct IniLine
{
    enum Kind { Other, Section, Entry };
    Kind kind = Other;
    QString name; // section name or key, trimmed
    QString value;
};

// Blank lines, comments and lines of no known form come back as Other, so searches pass over them
// and edits leave them alone.
IniLine parseLine(const QString &line)
{
    IniLine result;
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';'))
        return result;
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close > 0) {
            result.kind = IniLine::Section;
            result.name = t.mid(1, close - 1).trimmed();
        }
        return result;
    }
    // Only the first "=" separates, so "a = b=c" gives the key "a" and the value "b=c". A line
    // that starts with "=" has no key and is no entry.
    const qsizetype eq = t.indexOf(u'=');
    if (eq > 0) {
        result.kind = IniLine::Entry;
        result.name = t.left(eq).trimmed();
        result.value = t.mid(eq + 1).trimmed();
    }
    return result;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString defaultFolder()
{
    const QString configDir = qEnvironmentVariable("QUENDIX_CONFIG_DIR");
    if (!configDir.isEmpty())
        return configDir;
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative path is ignored, because it would depend on the current folder.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg + QStringLiteral("/quendix");
    return QDir::homePath() + QStringLiteral("/.config/quendix");
}

// The file's lines, none when it does not exist; *ok is false when it exists
// but cannot be read.
QStringList readLines(const QString &path, bool *ok, QString *error)
{
    *ok = true;
    QFile file(path);
    // A missing file is no error: reads then find nothing, and the first write creates it.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        *ok = false;
        *error = file.errorString();
        return {};
    }
    QByteArray bytes = file.readAll();
    // readAll returns what it got before an error. Taking that for the whole file would make the
    // next rewrite drop the rest.
    if (file.error() != QFileDevice::NoError) {
        *ok = false;
        *error = file.errorString();
        return {};
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // "a=1\r\nb=2\n" splits into "a=1\r", "b=2" and an empty string; the steps below leave "a=1"
    // and "b=2".
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    // A final newline leaves one empty string that is no line of its own.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

bool breaksLines(const QString &text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

[[noreturn]] void failWrite(const QString &path, const QString &reason)
{
    throw Exception(QStringLiteral("无法写入设置文件 %1：%2").arg(QDir::toNativeSeparators(path), reason));
}

// The lines of the first section named section: [first, end) after its
// header; first is -1 when there is no such section.
std::pair<qsizetype, qsizetype> sectionRange(const QStringList &lines, const QString &section)
{
    qsizetype first = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const IniLine l = parseLine(lines.at(i));
        if (l.kind != IniLine::Section)
            continue;
        // Tested before the name, so a second header of the same name also ends the range. For the
        // lines [1], a=1, [2], b=2, section 1 gives {1, 2} and section 2 gives {3, 4}.
        if (first >= 0)
            return {first, i};
        if (sameName(l.name, section))
            first = i + 1;
    }
    return {first, lines.size()};
}

// The line of key in the first section named section; -1 when none.
qsizetype entryLine(const QStringList &lines, const QString &section, const QString &key)
{
    const auto [first, end] = sectionRange(lines, section);
    // Starting at end when the section is missing makes the loop empty and keeps -1 from being
    // used as an index.
    for (qsizetype i = first < 0 ? end : first; i < end; ++i) {
        const IniLine l = parseLine(lines.at(i));
        if (l.kind == IniLine::Entry && sameName(l.name, key))
            return i;
    }
    return -1;
}

void setLine(QStringList &lines, const QString &section, const QString &key, const QString &value)
{
    const QString entry = key + u'=' + value;
    const auto [first, end] = sectionRange(lines, section);
    if (first < 0) {
        // Sets the new section off with a blank line, unless the file is empty or already ends in
        // one.
        if (!lines.isEmpty() && !lines.constLast().trimmed().isEmpty())
            lines.append(QString());
        lines.append(u'[' + section + u']');
        lines.append(entry);
        return;
    }
    // Within the section: replace the key where it stands (keeping the name
    // as written), else add it after the section's last non-blank line.
    if (const qsizetype at = entryLine(lines, section, key); at >= 0) {
        lines[at] = parseLine(lines.at(at)).name + u'=' + value;
        return;
    }
    // Starts at the header, so an empty section gets its entry right below it. With [1], a=1, a
    // blank line and [2], the new entry goes in at index 2, ahead of the blank line.
    qsizetype lastContent = first - 1;
    for (qsizetype i = first; i < end; ++i) {
        if (!lines.at(i).trimmed().isEmpty())
            lastContent = i;
    }
    lines.insert(lastContent + 1, entry);
}

bool removeLine(QStringList &lines, const QString &section, const QString &key)
{
    const qsizetype at = entryLine(lines, section, key);
    if (at < 0)
        return false;
    lines.removeAt(at);
    return true;
}

bool removeSection(QStringList &lines, const QString &section)
{
    const auto [first, end] = sectionRange(lines, section);
    if (first < 0)
        return false;
    const qsizetype header = first - 1;
    // Takes everything up to the next header, including comments and blank lines. Later sections
    // of the same name stay.
    lines.remove(header, end - header);
    // The blank line before it now separates the sections around it; a last
    // section takes it along.
    if (header == lines.size()) {
        while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty())
            lines.removeLast();
    }
    return true;
}

// Refuses names that parseLine would not read back as written: a "]" would end the name early, and
// a line break would split the header.
void checkSection(const QString &path, const QString &section)
{
    if (section.isEmpty() || section.contains(u']') || breaksLines(section))
        failWrite(path, QStringLiteral("设置节名“%1”不能使用").arg(section));
}

void checkEntry(const QString &path, const QString &key, const QString &value)
{
    // A key with "=" would be cut there on reading, and one starting with "[" or ";" would be
    // taken for a header or a comment.
    if (key.isEmpty() || key.contains(u'=') || key.startsWith(u'[') || key.startsWith(u';') || breaksLines(key))
        failWrite(path, QStringLiteral("参数名“%1”不能使用").arg(key));
    if (breaksLines(value))
        failWrite(path, QStringLiteral("参数“%1”的值不能包含换行").arg(key));
}

// One change of the file: Change edits its lines and says whether it changed
// anything; the file is rewritten only then.
void rewrite(const QString &path, const std::function<bool(QStringList &)> &change)
{
    // One writer at a time, in this process and across processes, so that two
    // programs writing different keys do not lose each other's change.
    static QMutex writeMutex;
    QMutexLocker locker(&writeMutex);

    const QFileInfo info(path);
    // The folder has to exist first, since the lock file is created in it.
    if (!QDir().mkpath(info.absolutePath()))
        failWrite(path, QStringLiteral("无法建立文件夹"));
    QLockFile lock(path + QStringLiteral(".lock"));
    // Waits up to ten seconds for another writer, then throws without having touched the settings.
    if (!lock.tryLock(10000))
        failWrite(path, QStringLiteral("文件正被其他程序写入"));

    bool ok = false;
    QString error;
    // Read only once the lock is held, so the change builds on what the last writer left.
    QStringList lines = readLines(path, &ok, &error);
    // Going on with no lines would replace an unreadable file with one that holds just the new
    // entry.
    if (!ok)
        failWrite(path, error);
    if (!change(lines))
        return;

    // QSaveFile collects the content in a temporary file until commit. A throw before that leaves
    // the old file as it was, and readers, which take no lock, do not meet a half-written one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        failWrite(path, file.errorString());
    // Set before the content is written, so that the settings are not readable by others in the
    // meantime.
    if (g_private && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        failWrite(path, file.errorString());
    // Lines are joined with "\n" alone, so a file that came with "\r\n" endings changes to "\n" on
    // its first rewrite.
    const QByteArray bytes = lines.isEmpty() ? QByteArray() : (lines.join(u'\n') + u'\n').toUtf8();
    if (file.write(bytes) != bytes.size())
        failWrite(path, file.errorString());
    if (!file.commit())
        failWrite(path, file.errorString());
}

void writeEntry(const QString &section, const QString &Key, const QString &Value)
{
    const QString path = SettingsFilePath();
    const QString key = Key.trimmed();
    checkSection(path, section);
    // Checks the value before it is trimmed, so a line break at its end is refused too, not
    // silently dropped.
    checkEntry(path, key, Value);
    const QString value = Value.trimmed();
    rewrite(path, [&](QStringList &lines) {
        setLine(lines, section, key, value);
        // Reports a change in any case, so the file is rewritten even when the value was already
        // the same.
        return true;
    });
}

void deleteEntry(const QString &section, const QString &Key)
{
    const QString path = SettingsFilePath();
    const QString key = Key.trimmed();
    // No entry can have an empty key, so there is nothing to delete and no reason to lock the
    // file.
    if (key.isEmpty())
        return;
    checkSection(path, section);
    rewrite(path, [&](QStringList &lines) { return removeLine(lines, section, key); });
}

} // namespace

QString SettingsFilePath()
{
    {
        // The inner block releases the mutex before the default folder is worked out. The default
        // is not stored, so a changed environment variable counts from the next call.
        QMutexLocker locker(&g_mutex);
        if (!g_pathOverride.isEmpty())
            return g_pathOverride;
    }
    return defaultFolder() + u'/' + kFileName;
}

void SetSettingsFilePath(const QString &path)
{
    QMutexLocker locker(&g_mutex);
    // An empty path brings back the default location.
    g_pathOverride = path;
}

void SetSettingsFilePrivate(bool isPrivate)
{
    // Takes effect at the next rewrite; a file already there keeps its permissions until then.
    g_private = isPrivate;
}

QString GetRegValue(const QString &Key, int FMODE)
{
    const QString key = Key.trimmed();
    if (key.isEmpty())
        return QString();
    bool ok = false;
    QString error;
    const QStringList lines = readLines(SettingsFilePath(), &ok, &error);
    // The number in decimal is the section name, so FMODE 2 reads from [2]. A missing key, section
    // or file and a failed read all give an empty string.
    const qsizetype at = entryLine(lines, QString::number(FMODE), key);
    return at < 0 ? QString() : parseLine(lines.at(at)).value;
}

void WriteRegValue(const QString &Key, int FMODE, const QString &Value)
{
    writeEntry(QString::number(FMODE), Key, Value);
}

void DeleteRegValue(const QString &Key, int FMODE)
{
    deleteEntry(QString::number(FMODE), Key);
}

QList<std::pair<QString, QString>> ReadRegSection(const QString &Section)
{
    QList<std::pair<QString, QString>> out;
    bool ok = false;
    QString error;
    const QStringList lines = readLines(SettingsFilePath(), &ok, &error);
    const auto [first, end] = sectionRange(lines, Section.trimmed());
    // Keeps the order of the file and lists a repeated key each time, while GetRegValue returns
    // only its first value.
    for (qsizetype i = first < 0 ? end : first; i < end; ++i) {
        const IniLine l = parseLine(lines.at(i));
        if (l.kind == IniLine::Entry)
            out.append({l.name, l.value});
    }
    return out;
}

void WriteRegSectionValue(const QString &Section, const QString &Key, const QString &Value)
{
    writeEntry(Section.trimmed(), Key, Value);
}

void DeleteRegSectionValue(const QString &Section, const QString &Key)
{
    deleteEntry(Section.trimmed(), Key);
}

void DeleteRegSection(const QString &Section)
{
    const QString path = SettingsFilePath();
    const QString section = Section.trimmed();
    checkSection(path, section);
    rewrite(path, [&](QStringList &lines) { return removeSection(lines, section); });
}

QString GetWindowsDir()
{
    // The folder of the settings file, so it follows SetSettingsFilePath.
    return StripTrailingBackslash(QFileInfo(SettingsFilePath()).absolutePath());
}

QString GetTempDir()
{
    return StripTrailingBackslash(QDir::tempPath());
}

QString GetLocalComputerName()
{
    return QSysInfo::machineHostName();
}

QString StripTrailingBackslash(const QString &Path)
{
    // Removes a single separator of either kind: "a//" becomes "a/", and the root "/" becomes an
    // empty string.
    if (Path.endsWith(u'/') || Path.endsWith(u'\\'))
        return Path.chopped(1);
    return Path;
}

} // namespace quendix
