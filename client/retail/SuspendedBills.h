#pragma once

#include <QString>
#include <QStringList>

namespace quendix {

class ClientDataSet;

// Bills set aside at the point of sale: in the folder DJGZ of the client's
// data folder, a bill named N is the lines' data packet "ITEM_" + N and a
// one-line text "ORDER_" + N holding "VIPNO=" and the card number.
namespace SuspendedBills {

// The folder, created when missing; throws quendix::Exception when it
// cannot be.
QString Folder();
// Whether Name can stand in a file name as it is: no separators, no
// control characters, not "." or "..".
bool IsPlainName(const QString &Name);
// Writes both files (replacing a bill of that name); throws on a bad name
// or a write error.
void Save(const QString &Name, const ClientDataSet &Lines, const QString &CardNo);
// The names of the bills set aside, sorted.
QStringList Names();
// Reads bill Name into Lines (its fields and rows) and its card number;
// throws when the files are missing or damaged.
void Load(const QString &Name, ClientDataSet &Lines, QString &CardNo);
// Deletes both files; throws when one cannot be deleted.
void Remove(const QString &Name);

} // namespace SuspendedBills

} // namespace quendix
