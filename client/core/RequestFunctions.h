#pragma once

#include "foundation/Variant.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace quendix {

// The data requests of the clients. Each checks the connection first (fails
// with "对不起，和服务器之间没有建立连接" when it cannot be restored); a server
// failure arrives as QOV_SERVEREngineError with the server's code and text,
// a transport failure as ERR_TRANSPORT. FIsSysDataBase picks the system
// catalogue's connection instead of the user database's.

void EXECSQL(const QString &FSQL, bool FIsSysDataBase = false);
// The field(s) (";"-separated give an array) of the first row of FSQL's
// result when FINDEX is not 0, of its last row when it is 0.
Variant GET_SQLFIELD(const QString &FSQL, const QString &FREFFIELD, int FINDEX = 1, bool FIsSysDataBase = false);
// FREFFIELD (several give an array) of the first row whose key fields equal
// the key values; the type's empty value when there is none.
Variant GETVALUE(const QString &FTABLENAME, const QString &FREFFIELD, const QString &FKEYFIELD,
                 const std::vector<Variant> &FKEYVALUE, bool FIsSysDataBase = false);
bool GETVALUE_IS(const QString &FTABLENAME, const QString &FKEYFIELD, const std::vector<Variant> &FKEYVALUE,
                 bool FIsSysDataBase = false);
// Field Index of what GETVALUE or GET_SQLFIELD returned: the array's
// element for several fields, the value itself for one.
Variant ValueAt(const Variant &Values, int Index);

void START_TRANSACTION();
void COMMIT_TRANSACTION();
void ROLLBACK_TRANSACTION();

// FIS_ADD: 1 update the keyed row, 2 update or insert, 3 insert, 4 insert
// only when missing.
void WRITEVALUE(const QString &FTABLENAME, const QString &FWRITEFIELD, const QString &FKEYFIELD,
                const std::vector<Variant> &FKEYVALUE, const std::vector<Variant> &FWRITEVALUE, int FIS_ADD,
                bool FIsSysDataBase = false);
// One line per row; FLIST is emptied first, even when the request fails.
void GETVALUE_LIST(const QString &FTABLENAME, const QString &FREFFIELDNAME, const QString &FWHERE, QStringList &FLIST,
                   bool FIsSysDataBase = false);
void DELETEVALUE(const QString &Table, const QString &KeyFields, const std::vector<Variant> &KeyValues,
                 bool FIsSysDataBase = false);

// The next document number; an empty one fails with "取得单据编号出错".
QString GET_DJBH(int FYEAR, int FMONTH, int FCORPNO, int FDJLX);
// Posts (FFX 1) or takes back (FFX -1) a document as the logged-on user.
void DJEXEC(int FCORPNO, int FDJLX, const QString &FDJBH, int FFX);

// Reads the one BLOB field FSQL selects into Stream; false when no value
// came, and then (as after a failure) Stream is left as it was.
bool READ_BLOB(const QString &FSQL, QByteArray &Stream, bool FIsSysDataBase = false);
// Kind: 15 bytes, 16 text memo.
void WRITE_BLOB(const QString &FSQL, const QByteArray &Stream, uint8_t Kind, bool FIsSysDataBase = false);

// Key columns of a table, read from the system catalogue.
QStringList GET_KEYFIELDS(const QString &Table);
QStringList GET_TABLENAMES();
QStringList GET_DATABASES();

} // namespace quendix
