#pragma once

#include "server/catalogue/CatalogueTable.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace quendix {

class CatalogueReader;
class DbConnection;

// Brings the user database in line with the catalogue without losing rows:
// missing tables are created, missing columns added, columns of another
// type converted (a value that does not convert stops that table, never
// becomes 0), keys and indexes rebuilt where they differ, and procedures and
// functions recreated. Each table is changed in a transaction of its own, so
// a failure leaves that table as it was. A column is dropped only when the
// catalogue marks it dropped; other unknown columns and tables are reported.
class CatalogueSync final
{
public:
    using Progress = std::function<void(const QString &)>;

    CatalogueSync(DbConnection &user, DbConnection &system, QString catalogueSchema = QStringLiteral("master"));

    // The report: one line (ending CR LF) per change or finding, or the
    // "nothing found" text. Throws "处理表"T"出错.原形码:..." when a table
    // cannot be brought in line; the tables before it stay changed.
    QString SyncUserDatabaseWithCatalogue(const Progress &progress = {});

    // The one-time data conversions of a database that goes from version
    // fromVersion to toVersion: the catalogue's functions USER_UPGRADE_<n>
    // (and USER_UPGRADE_<n>_<part>) of every n above fromVersion up to
    // toVersion, in version and then name order, on the user connection in
    // the caller's transaction. Commit them with the new version, or a
    // conversion could run twice. Answers the names of those run.
    QStringList RunDataUpgrades(int fromVersion, int toVersion);

private:
    void say(const QString &text) const;
    void line(const QString &text);
    void syncTable(const CatalogueTable &table);
    void alterColumn(const QString &table, const CatalogueColumn &column, bool typeChanged);
    void dropChangedKey(const CatalogueTable &table, const QString &oid);
    void syncKeyAndIndexes(const CatalogueTable &table, const QString &oid);
    void syncRoutines(CatalogueReader &reader);

    DbConnection &m_user;
    DbConnection &m_system;
    const QString m_schema;
    Progress m_progress;
    QString m_report;
};

} // namespace quendix
