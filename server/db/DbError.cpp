/*
 * Turns a database failure into what a user reads: a Chinese explanation chosen by SQLSTATE, with
 * the engine's message below it as detail. The constructor only stores message and code; the table
 * is searched when userMessage is called.
 */
#include "server/db/DbError.h"

namespace quendix {

namespace {

// By SQLSTATE, then by its class (the first two characters).
struct Explanation {
    const char *state;
    const char *text;
};

// Searched from the top by prefix, and the first match wins, so full codes must stand above their
// class: 22001 gets its own text, 22007 falls through to "22". A full code placed below its class
// would never be reached.
const Explanation kExplanations[] = {
    {"23505", "对不起，数据和已有的记录重复（编号等已经存在），没有保存。请改用另一个编号。"},
    {"23503", "对不起，数据引用的资料不存在，或者还有数据在使用它，没有保存。请先检查相关资料。"},
    {"23502", "对不起，有必须填写的内容没有填写，没有保存。请填写完整后再试。"},
    {"23514", "对不起，数据不符合数据库的规则（如数值超出允许的范围），没有保存。请修改后再试。"},
    {"22001", "对不起，输入的文字超过了允许的长度，没有保存。请缩短后再试。"},
    {"22003", "对不起，输入的数值超出了允许的范围，没有保存。请修改后再试。"},
    {"22012", "对不起，计算时出现了除以零，请检查数据后再试。"},
    {"25006", "对不起，这项操作只能读取数据，不能修改，没有保存。请通知系统管理员。"},
    {"40001", "对不起，其他用户同时在修改相同的数据，这次操作没有完成。请重新再试。"},
    {"40P01", "对不起，其他用户同时在修改相同的数据，这次操作没有完成。请重新再试。"},
    {"55P03", "对不起，要用的数据正被其他用户占用，这次操作没有完成。请稍后再试。"},
    {"53100", "对不起，数据库服务器的磁盘空间已满，没有保存。请通知系统管理员。"},
    {"53300", "对不起，数据库服务器的连接已经用完，请稍后再试或通知系统管理员。"},
    {"22", "对不起，输入的数据不正确（如数字或日期的写法不对），请修改后再试。"},
    {"53", "对不起，数据库服务器的资源不足，操作没有完成。请稍后再试或通知系统管理员。"},
    {"57P", "对不起，数据库服务器正在关闭或重新启动，这次操作没有完成。请稍后再试。"},
    {"08", "对不起，程序服务器和数据库之间的连接出错，操作没有完成。请稍后再试或通知系统管理员。"},
};

} // namespace

DbError::DbError(const QString &message, const QString &sqlState)
    : Exception(message)
    , m_sqlState(sqlState)
{
}

QString DbError::userMessage() const
{
    // The server's own messages (a limit, a routine's refusal) say it already.
    if (m_sqlState.size() != 5 || message().startsWith(QStringLiteral("对不起")))
        return message();
    for (const Explanation &e : kExplanations)
        if (m_sqlState.startsWith(QLatin1String(e.state)))
            return QString::fromUtf8(e.text) + QStringLiteral("\n详细信息：") + message();
    // Reached by a five-character code without an entry, such as 42601: the message goes out
    // unexplained.
    return message();
}

} // namespace quendix
