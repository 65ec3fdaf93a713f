/*
 * Finds, reads and writes stored print formats, and keeps one remembered format per print id in
 * the settings. IsSystem picks the table and, through keyCondition, whether the application code
 * is part of the key, so one format must be addressed with the same flag throughout. The
 * remembered name and flag are two separate settings in the section of the application code.
 */
#include "client/reports/PrintFormats.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "foundation/SettingsFile.h"
#include "foundation/SqlLiterals.h"

namespace quendix {

namespace {

const QString SystemTable = QStringLiteral("master.QUENDIX_PRINT");
const QString UserTable = QStringLiteral("QUENDIX_PRINT");

QString keyCondition(int PrintId, bool IsSystem, const QString &FormatName)
{
    // Print id 12 of a user format gives " WHERE Print_Id=12 AND Print_Name=" and the quoted name;
    // a system format puts its Print_Type test first.
    QString where = QStringLiteral(" WHERE ");
    if (IsSystem)
        where += QStringLiteral("Print_Type=") + QString::number(Session().PUB_Dlfs) + QStringLiteral(" AND ");
    return where + QStringLiteral("Print_Id=") + QString::number(PrintId) + QStringLiteral(" AND Print_Name=")
        + QuoteSqlString(FormatName);
}

} // namespace

QString BuildPrintDataSql(int PrintId, bool IsSystem, const QString &FormatName, const QString &Column)
{
    return QStringLiteral("SELECT ") + Column + QStringLiteral(" FROM ") + (IsSystem ? SystemTable : UserTable)
        + keyCondition(PrintId, IsSystem, FormatName);
}

bool ReadPrintData(int PrintId, bool IsSystem, const QString &FormatName, QByteArray &Data)
{
    // A row whose data is still NULL counts as found, with no data.
    if (!PrintFormatExists(PrintId, IsSystem, FormatName))
        return false;
    // Starts empty, so a row without data does not leave the caller with the bytes Data held
    // before.
    QByteArray bytes;
    READ_BLOB(BuildPrintDataSql(PrintId, IsSystem, FormatName), bytes, IsSystem);
    Data = bytes;
    return true;
}

void WritePrintData(int PrintId, bool IsSystem, const QString &FormatName, const QByteArray &Data)
{
    // An UPDATE adds no row, so the format's row must exist before its data is written.
    WRITE_BLOB(QStringLiteral("UPDATE ") + (IsSystem ? SystemTable : UserTable) + QStringLiteral(" SET PRINT_DATA=$1")
                   + keyCondition(PrintId, IsSystem, FormatName),
               Data, 15, IsSystem);
}

bool PrintFormatExists(int PrintId, bool IsSystem, const QString &FormatName)
{
    if (IsSystem)
        return GETVALUE_IS(SystemTable, QStringLiteral("Print_Type;Print_Id;Print_Name"),
                           {Variant(static_cast<int>(Session().PUB_Dlfs)), Variant(PrintId), Variant(FormatName)},
                           true);
    return GETVALUE_IS(UserTable, QStringLiteral("Print_Id;Print_Name"), {Variant(PrintId), Variant(FormatName)});
}

bool PrintUsersAllow(const QString &UserIds, int UserId)
{
    if (UserIds.trimmed().isEmpty())
        return true;
    const QString me = QString::number(UserId);
    // Whole parts are compared as text, so user 3 is not let in by "13". A list of ";" has no
    // parts and ends in false.
    for (const QString &part : UserIds.split(u';', Qt::SkipEmptyParts)) {
        if (part.trimmed() == me)
            return true;
    }
    return false;
}

RememberedFormat RememberedPrintFormat(int PrintId)
{
    const int section = Session().PUB_Dlfs;
    RememberedFormat r;
    r.name = GetRegValue(QString::number(PrintId) + QStringLiteral("_DEFAULT_PRINT"), section);
    // A missing flag, or one other than "1", reads as a user format.
    r.isSystem =
        GetRegValue(QString::number(PrintId) + QStringLiteral("_DEFAULT_PRINTISSYS"), section) == QLatin1String("1");
    return r;
}

void RememberPrintFormat(int PrintId, const QString &Name, bool IsSystem)
{
    RememberPrintFormatName(PrintId, Name);
    WriteRegValue(QString::number(PrintId) + QStringLiteral("_DEFAULT_PRINTISSYS"), Session().PUB_Dlfs,
                  IsSystem ? QStringLiteral("1") : QStringLiteral("0"));
}

void RememberPrintFormatName(int PrintId, const QString &Name)
{
    // The system flag stays as it was; use RememberPrintFormat when the kind of format may change
    // too.
    WriteRegValue(QString::number(PrintId) + QStringLiteral("_DEFAULT_PRINT"), Session().PUB_Dlfs, Name);
}

QString PrintFormatCaption(const QString &Name, bool IsSystem)
{
    return Name + (IsSystem ? QStringLiteral("(系统)") : QStringLiteral("(用户)"));
}

} // namespace quendix
