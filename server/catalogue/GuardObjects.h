#pragma once

#include <QHash>
#include <QString>

namespace quendix {

class DbConnection;

// The triggers or policies of one kind that the server keeps on a schema's
// tables, each made by one statement. A start, a structure check or a
// restore names the ones it wants; only those missing or whose statement
// changed are made anew, and those no longer wanted go. Each carries its
// statement's digest as its comment. A check while sessions work thus
// takes no lock on a table whose guards are already right, and run inside
// one transaction no session sees a table without them.
class GuardObjects final
{
public:
    enum class Kind { Trigger, Policy };

    // `ns`: the schema, quoted; `namePattern`: a LIKE pattern that every
    // name of this set matches, and nothing else of the server's does.
    GuardObjects(DbConnection &owner, QString ns, Kind kind, QString namePattern);

    // `table`: qualified by `ns`, lower case.
    void want(const QString &name, const QString &table, const QString &statement);
    void apply();

private:
    DbConnection &m_owner;
    QString m_ns;
    Kind m_kind;
    QString m_pattern;
    // name and table -> statement
    QHash<QString, QString> m_wanted;
};

} // namespace quendix
