/*
 * Carries out each data request as one exchange: arguments are written, transact sends them, and
 * the reply is decoded while the ServerRequest is still in scope. The order of the add calls is
 * the layout of the message, so it cannot be changed on this side alone. Where a request can go to
 * either database, the selector byte comes first.
 */
#include "client/core/RequestFunctions.h"

#include "client/core/ServerRequest.h"
#include "client/core/SessionValues.h"
#include "foundation/VariantStream.h"
#include "foundation/CommandCodes.h"

namespace quendix {

namespace {

uint8_t selector(bool system)
{
    return system ? 1 : 0;
}

// The reply holds a 32-bit count and then that many long texts. A count of zero or less gives an
// empty list, because the loop does not run.
QStringList readLongTexts(MessageReader &r)
{
    const int32_t count = r.readInt32();
    QStringList list;
    for (int32_t i = 0; i < count; ++i)
        list.append(r.readLongText());
    return list;
}

// Same layout as readLongTexts but with short texts as items. The reader has to match the form in
// which the command answers, so the two cannot be swapped.
QStringList readShortTexts(MessageReader &r)
{
    const int32_t count = r.readInt32();
    QStringList list;
    for (int32_t i = 0; i < count; ++i)
        list.append(r.readShortText());
    return list;
}

} // namespace

void EXECSQL(const QString &FSQL, bool FIsSysDataBase)
{
    ServerRequest r(CMD_EXECSQL);
    r.request().addByte(selector(FIsSysDataBase));
    r.request().addLongText(FSQL);
    r.transact();
}

Variant GET_SQLFIELD(const QString &FSQL, const QString &FREFFIELD, int FINDEX, bool FIsSysDataBase)
{
    ServerRequest r(CMD_GET_SQLFIELD);
    MessageWriter &w = r.request();
    w.addByte(selector(FIsSysDataBase));
    w.addLongText(FSQL);
    w.addShortText(FREFFIELD);
    // The choice between first and last row travels as this number; no row is picked on this side.
    w.addInt32(FINDEX);
    return VariantFromBytes(r.transact().readBlock());
}

Variant ValueAt(const Variant &Values, int Index)
{
    // A plain value counts as field 0 only: for 12.5, index 0 gives 12.5 and index 1 an empty
    // Variant.
    return Values.isArray() ? Values.array().element(Index) : (Index == 0 ? Values : Variant());
}

Variant GETVALUE(const QString &FTABLENAME, const QString &FREFFIELD, const QString &FKEYFIELD,
                 const std::vector<Variant> &FKEYVALUE, bool FIsSysDataBase)
{
    ServerRequest r(CMD_GETVALUE);
    MessageWriter &w = r.request();
    w.addByte(selector(FIsSysDataBase));
    w.addShortText(FTABLENAME);
    w.addShortText(FREFFIELD);
    w.addShortText(FKEYFIELD);
    w.addVariantList(FKEYVALUE);
    return VariantFromBytes(r.transact().readBlock());
}

bool GETVALUE_IS(const QString &FTABLENAME, const QString &FKEYFIELD, const std::vector<Variant> &FKEYVALUE,
                 bool FIsSysDataBase)
{
    ServerRequest r(CMD_GETVALUE_IS);
    MessageWriter &w = r.request();
    w.addByte(selector(FIsSysDataBase));
    w.addShortText(FTABLENAME);
    w.addShortText(FKEYFIELD);
    w.addVariantList(FKEYVALUE);
    return r.transact().readFlag();
}

// Each transaction call is an exchange of its own that has ended when the function returns, so a
// transaction spans several exchanges and does not keep one open in between.
void START_TRANSACTION()
{
    SimpleRequest(CMD_START_TRANSACTION);
}

void COMMIT_TRANSACTION()
{
    SimpleRequest(CMD_COMMIT);
}

void ROLLBACK_TRANSACTION()
{
    SimpleRequest(CMD_ROLLBACK);
}

void WRITEVALUE(const QString &FTABLENAME, const QString &FWRITEFIELD, const QString &FKEYFIELD,
                const std::vector<Variant> &FKEYVALUE, const std::vector<Variant> &FWRITEVALUE, int FIS_ADD,
                bool FIsSysDataBase)
{
    ServerRequest r(CMD_WRITEVALUE);
    MessageWriter &w = r.request();
    w.addByte(selector(FIsSysDataBase));
    w.addShortText(FTABLENAME);
    // The key fields go out before the written fields, the reverse of the parameter list. The two
    // value lists below follow the same order, keys first.
    w.addShortText(FKEYFIELD);
    w.addShortText(FWRITEFIELD);
    w.addVariantList(FKEYVALUE);
    w.addVariantList(FWRITEVALUE);
    w.addInt32(FIS_ADD);
    r.transact();
}

void GETVALUE_LIST(const QString &FTABLENAME, const QString &FREFFIELDNAME, const QString &FWHERE, QStringList &FLIST,
                   bool FIsSysDataBase)
{
    // Done before the request is created, since that may already throw: a caller that catches the
    // failure then finds no rows of an earlier call.
    FLIST.clear();
    ServerRequest r(CMD_GETVALUE_LIST);
    MessageWriter &w = r.request();
    w.addByte(selector(FIsSysDataBase));
    w.addShortText(FTABLENAME);
    w.addShortText(FREFFIELDNAME);
    w.addLongText(FWHERE);
    FLIST = readLongTexts(r.transact());
}

void DELETEVALUE(const QString &Table, const QString &KeyFields, const std::vector<Variant> &KeyValues,
                 bool FIsSysDataBase)
{
    ServerRequest r(CMD_DELETEVALUE);
    MessageWriter &w = r.request();
    w.addByte(selector(FIsSysDataBase));
    w.addShortText(Table);
    w.addShortText(KeyFields);
    w.addVariantList(KeyValues);
    r.transact();
}

QString GET_DJBH(int FYEAR, int FMONTH, int FCORPNO, int FDJLX)
{
    // Declared outside the block so that the exchange is over before the number is checked and the
    // exception thrown.
    QString number;
    {
        ServerRequest r(CMD_GET_DJBH);
        MessageWriter &w = r.request();
        w.addInt32(FYEAR);
        w.addInt32(FMONTH);
        w.addInt32(FCORPNO);
        w.addInt32(FDJLX);
        number = r.transact().readShortText();
    }
    if (number.isEmpty())
        throw Exception(QStringLiteral("取得单据编号出错"));
    return number;
}

void DJEXEC(int FCORPNO, int FDJLX, const QString &FDJBH, int FFX)
{
    // Taken before the request exists, so the session's lock is released again before the exchange
    // begins and the two are not held together.
    const int user = Session().PUB_UserId;
    ServerRequest r(CMD_DJEXEC);
    MessageWriter &w = r.request();
    w.addInt32(FCORPNO);
    w.addInt32(FDJLX);
    w.addShortText(FDJBH);
    w.addInt32(FFX);
    w.addInt32(user);
    r.transact();
}

bool READ_BLOB(const QString &FSQL, QByteArray &Stream, bool FIsSysDataBase)
{
    ServerRequest r(CMD_READ_BLOB);
    r.request().addByte(selector(FIsSysDataBase));
    r.request().addLongText(FSQL);
    MessageReader &reply = r.transact();
    // The flag comes first, and the block is read only when it is set. Stream is assigned from the
    // finished read, so an exception on the way leaves its old content.
    const bool found = reply.readFlag();
    if (found)
        Stream = reply.readBlock();
    return found;
}

void WRITE_BLOB(const QString &FSQL, const QByteArray &Stream, uint8_t Kind, bool FIsSysDataBase)
{
    ServerRequest r(CMD_WRITE_BLOB);
    MessageWriter &w = r.request();
    w.addByte(selector(FIsSysDataBase));
    w.addLongText(FSQL);
    w.addByte(Kind);
    w.addBlock(Stream);
    r.transact();
}

QStringList GET_KEYFIELDS(const QString &Table)
{
    ServerRequest r(CMD_GET_KEYFIELDS);
    r.request().addShortText(Table);
    // Key columns arrive as long texts, unlike the table and database names below, which arrive as
    // short ones.
    return readLongTexts(r.transact());
}

QStringList GET_TABLENAMES()
{
    ServerRequest r(CMD_GET_TABLENAMES);
    return readShortTexts(r.transact());
}

QStringList GET_DATABASES()
{
    ServerRequest r(CMD_GET_DATABASES);
    return readShortTexts(r.transact());
}

} // namespace quendix
