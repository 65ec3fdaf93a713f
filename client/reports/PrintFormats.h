#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quendix {

// The print formats in the database: system formats in master.QUENDIX_PRINT
// (keyed by the application code, the print id and the name), user formats
// in QUENDIX_PRINT (print id and name, plus the users who may use them).

// The select of Column of one format; the name goes in as a quoted literal.
QString BuildPrintDataSql(int PrintId, bool IsSystem, const QString &FormatName,
                          const QString &Column = QStringLiteral("Print_Data"));
// False when the format has no row; Data is then left as it was.
bool ReadPrintData(int PrintId, bool IsSystem, const QString &FormatName, QByteArray &Data);
void WritePrintData(int PrintId, bool IsSystem, const QString &FormatName, const QByteArray &Data);
bool PrintFormatExists(int PrintId, bool IsSystem, const QString &FormatName);

// Whether a USERID list (";3;12", empty for everybody) lets UserId use the
// format: whole numbers only.
bool PrintUsersAllow(const QString &UserIds, int UserId);
// The USERID of a user format nobody may use: not empty (that is everyone)
// and naming no user number.
inline const QString NobodyPrintUsers = QStringLiteral(";");

// The remembered format of a print id (settings of the application code).
struct RememberedFormat {
    QString name;
    bool isSystem = false;
};
RememberedFormat RememberedPrintFormat(int PrintId);
void RememberPrintFormat(int PrintId, const QString &Name, bool IsSystem);
void RememberPrintFormatName(int PrintId, const QString &Name);

// The "(系统)" / "(用户)" caption of a format.
QString PrintFormatCaption(const QString &Name, bool IsSystem);

// The file filter of exchange files.
inline const QString PrintFileFilter = QStringLiteral("Quendix打印文件(*.Dat)");

} // namespace quendix
