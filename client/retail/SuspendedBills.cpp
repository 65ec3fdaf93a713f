/*
 * Keeps bills that were set aside as files in a DJGZ folder under the user's application data, and
 * lists, reloads and deletes them. A bill is a pair of files with the same name, ITEM_ for its
 * lines and ORDER_ for its card number. Saving, loading and removing check the name before
 * building a path from it, and failures detected here are thrown as Exception.
 */
#include "client/retail/SuspendedBills.h"

#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace quendix::SuspendedBills {

namespace {

const QString kItem = QStringLiteral("ITEM_");
const QString kOrder = QStringLiteral("ORDER_");
const QByteArray kCardKey = QByteArrayLiteral("VIPNO=");

void requireName(const QString &Name)
{
    if (!IsPlainName(Name))
        throw Exception(QStringLiteral("单据名称“") + Name + QStringLiteral("”不能作为文件名"));
}

} // namespace

QString Folder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        throw Exception(QStringLiteral("找不到存放搁置单据的文件夹"));
    const QString folder = base + QStringLiteral("/DJGZ");
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("不能建立文件夹") + folder);
    return folder;
}

bool IsPlainName(const QString &Name)
{
    if (Name.isEmpty() || Name == u"." || Name == u".." || Name.size() > 100)
        return false;
    // A slash or backslash would turn the name into a path to another folder; the other characters
    // are ones that Windows file names do not allow.
    for (const QChar c : Name)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control || c == u':' || c == u'*' || c == u'?'
            || c == u'"' || c == u'<' || c == u'>' || c == u'|')
            return false;
    return true;
}

void Save(const QString &Name, const ClientDataSet &Lines, const QString &CardNo)
{
    requireName(Name);
    const QString folder = Folder();
    Lines.SaveToFile(folder + u'/' + kItem + Name);
    // QSaveFile replaces the target only on commit(), so a failed write leaves an earlier ORDER_
    // file as it was.
    QSaveFile order(folder + u'/' + kOrder + Name);
    if (!order.open(QIODevice::WriteOnly) || order.write(kCardKey + CardNo.toUtf8() + '\n') < 0 || !order.commit())
        throw Exception(QStringLiteral("不能写入文件") + order.fileName() + QStringLiteral("：") + order.errorString());
}

QStringList Names()
{
    QStringList out;
    const QDir dir(Folder());
    // The ITEM_ files alone decide which bills are listed: ITEM_A1 gives A1.
    for (const QString &entry : dir.entryList(QDir::Files, QDir::Name))
        if (entry.startsWith(kItem, Qt::CaseInsensitive))
            out.append(entry.mid(kItem.size()));
    return out;
}

void Load(const QString &Name, ClientDataSet &Lines, QString &CardNo)
{
    requireName(Name);
    const QString folder = Folder();
    QFile order(folder + u'/' + kOrder + Name);
    // Opened before anything is changed: without an ORDER_ file, Lines and CardNo keep their
    // values.
    if (!order.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("不能读取文件") + order.fileName() + QStringLiteral("：") + order.errorString());
    const QByteArray line = order.readLine().trimmed();
    // A first line without the key means a bill without a card.
    CardNo = line.startsWith(kCardKey) ? QString::fromUtf8(line.mid(kCardKey.size())) : QString();
    Lines.LoadFromFile(folder + u'/' + kItem + Name);
}

void Remove(const QString &Name)
{
    requireName(Name);
    const QString folder = Folder();
    for (const QString &prefix : {kItem, kOrder}) {
        QFile f(folder + u'/' + prefix + Name);
        // A file that is already gone is no error, so removing can be repeated after a failure
        // halfway through the pair.
        if (f.exists() && !f.remove())
            throw Exception(QStringLiteral("不能删除文件") + f.fileName() + QStringLiteral("：") + f.errorString());
    }
}

} // namespace quendix::SuspendedBills
