#include "server/db/ClientStatements.h"

#include <QString>
#include <QStringView>

#include <algorithm>

namespace quendix {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// A character of an unquoted identifier or keyword (the engine takes every
// character past ASCII as a letter).
bool isWordChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$'
        || c.unicode() >= 0x80;
}

// Whether a word of the statement, upper-cased, is the keyword. A word
// past ASCII is upper-cased as a whole, as it always was (its length may
// change); an ASCII one is compared in place, without a string of its own.
bool is(QStringView word, QLatin1StringView keyword)
{
    if (std::any_of(word.begin(), word.end(), [](QChar c) { return c.unicode() >= 0x80; }))
        return word.toString().toUpper() == keyword;
    if (word.size() != keyword.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t c = word[i].unicode();
        const char16_t upper = c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c;
        if (upper != char16_t(keyword[i].unicode()))
            return false;
    }
    return true;
}

// The settings that size what one connection's engine process takes of the
// machine (its memory, its parallel worker processes): set by a session for
// itself, one hash join could take gigabytes, and the system's out-of-memory
// killer would end one engine process, which restarts every connection.
bool sizesTheEngineProcess(QStringView name)
{
    static const char *const names[] = {
        "WORK_MEM",
        "HASH_MEM_MULTIPLIER",
        "MAINTENANCE_WORK_MEM",
        "LOGICAL_DECODING_WORK_MEM",
        "TEMP_BUFFERS",
        "MAX_PARALLEL_WORKERS_PER_GATHER",
        "MAX_PARALLEL_WORKERS",
        "MAX_PARALLEL_MAINTENANCE_WORKERS",
    };
    return std::any_of(std::begin(names), std::end(names),
                       [name](const char *n) { return is(name, QLatin1StringView(n)); });
}

class Scanner
{
public:
    explicit Scanner(const QString &sql)
        : m_s(sql)
        , m_n(sql.size())
    {
    }

    // The first words of the next statement, at most three, as they stand
    // in the text (a quoted identifier past the first without its quotes);
    // false past the last statement.
    bool nextStatement(QStringView (&words)[3])
    {
        while (m_i < m_n) {
            for (QStringView &w : words)
                w = QStringView();
            m_sizesEngine = m_updates = m_readsSettings = false;
            const int count = leadingWords(words);
            skipToStatementEnd();
            if (count > 0)
                return true;
        }
        return false;
    }

    // Whether the last statement sets a setting of sizesTheEngineProcess
    // through set_config (or one it cannot tell) or writes the settings view.
    bool setsEngineSize() const { return m_sizesEngine || (m_updates && m_readsSettings); }

private:
    QChar at(qsizetype i) const { return i < m_n ? m_s.at(i) : QChar(); }

    // Past blanks and comments (a block comment nests, as the engine's does).
    void skipBlanks()
    {
        for (;;) {
            while (m_i < m_n && isBlank(m_s.at(m_i)))
                ++m_i;
            if (at(m_i) == u'-' && at(m_i + 1) == u'-') {
                while (m_i < m_n && m_s.at(m_i) != u'\n' && m_s.at(m_i) != u'\r')
                    ++m_i;
                continue;
            }
            if (at(m_i) == u'/' && at(m_i + 1) == u'*') {
                int depth = 0;
                do {
                    if (at(m_i) == u'/' && at(m_i + 1) == u'*') {
                        ++depth;
                        m_i += 2;
                    } else if (at(m_i) == u'*' && at(m_i + 1) == u'/') {
                        --depth;
                        m_i += 2;
                    } else {
                        ++m_i;
                    }
                } while (depth > 0 && m_i < m_n);
                continue;
            }
            return;
        }
    }

    QStringView word()
    {
        const qsizetype start = m_i;
        while (m_i < m_n && isWordChar(m_s.at(m_i)))
            ++m_i;
        return QStringView(m_s).mid(start, m_i - start);
    }

    // An empty statement between semicolons is no statement to the engine:
    // what follows it starts one.
    int leadingWords(QStringView (&words)[3])
    {
        int count = 0;
        for (;;) {
            skipBlanks();
            if (at(m_i) != u';' && at(m_i) != u'(')
                break;
            ++m_i;
        }
        while (count < 3) {
            skipBlanks();
            if (count > 0 && at(m_i) == u'"') {
                const qsizetype start = m_i + 1;
                skipQuoted(u'"', false);
                words[count] = QStringView(m_s).mid(start, std::max<qsizetype>(0, m_i - start - 1));
                lookAt(words[count++]);
                continue;
            }
            if (m_i >= m_n || !isWordChar(m_s.at(m_i)) || at(m_i) == u'$')
                break;
            const qsizetype start = m_i;
            const QStringView w = word();
            if (at(m_i) == u'\'' || (at(m_i) == u'&' && (at(m_i + 1) == u'"' || at(m_i + 1) == u'\''))) {
                // The prefix of a text (E'...') or of an identifier or text
                // with escapes (U&"..."), read with it.
                m_i = start;
                if (count > 0 && at(start + 1) == u'&')
                    words[count++] = QStringView(m_s).mid(start, 2);
                break;
            }
            words[count++] = w;
            lookAt(w);
        }
        return count;
    }

    // At the bracket after set_config: whether its first argument is a plain
    // text naming a setting that sizes the engine's process, or is anything
    // else (an expression, escapes, texts run together), which tells nothing.
    // Leaves the scan where it was.
    void checkSetConfig()
    {
        const qsizetype back = m_i;
        skipBlanks();
        if (at(m_i) != u'(') {
            m_i = back;
            return;
        }
        ++m_i;
        skipBlanks();
        bool plain = at(m_i) == u'\'';
        QString name;
        if (plain) {
            ++m_i;
            while (m_i < m_n) {
                const QChar c = m_s.at(m_i++);
                if (c == u'\'') {
                    if (at(m_i) != u'\'')
                        break;
                    ++m_i;
                }
                name.append(c);
            }
            skipBlanks();
            plain = at(m_i) == u',';
        }
        if (!plain || sizesTheEngineProcess(name))
            m_sizesEngine = true;
        m_i = back;
    }

    // A word or quoted identifier the rest of the statement holds.
    void lookAt(QStringView w)
    {
        if (is(w, QLatin1StringView("SET_CONFIG")))
            checkSetConfig();
        else if (is(w, QLatin1StringView("UPDATE")))
            m_updates = true;
        else if (is(w, QLatin1StringView("PG_SETTINGS")))
            m_readsSettings = true;
    }

    // A quoted text ('...', with '' inside; E'...' also with backslash
    // escapes) or identifier ("...", with "" inside), from its quote.
    void skipQuoted(QChar quote, bool backslashes)
    {
        ++m_i;
        while (m_i < m_n) {
            const QChar c = m_s.at(m_i++);
            if (backslashes && c == u'\\') {
                ++m_i;
            } else if (c == quote) {
                if (at(m_i) != quote)
                    return;
                ++m_i;
            }
        }
    }

    // A dollar-quoted text from its opening $tag$; false when the dollar
    // opens none (a parameter such as $1).
    bool skipDollarQuoted()
    {
        qsizetype j = m_i + 1;
        if (at(j).isDigit())
            return false;
        while (j < m_n && m_s.at(j) != u'$' && isWordChar(m_s.at(j)))
            ++j;
        if (at(j) != u'$')
            return false;
        const QString tag = m_s.mid(m_i, j - m_i + 1);
        const qsizetype end = m_s.indexOf(tag, j + 1);
        m_i = end < 0 ? m_n : end + tag.size();
        return true;
    }

    void skipToStatementEnd()
    {
        while (m_i < m_n) {
            const QChar c = m_s.at(m_i);
            if (c == u';')
                return;
            if (c == u'-' && at(m_i + 1) == u'-') {
                skipBlanks();
            } else if (c == u'/' && at(m_i + 1) == u'*') {
                skipBlanks();
            } else if (c == u'\'') {
                skipQuoted(c, false);
            } else if (c == u'"') {
                const qsizetype start = m_i + 1;
                skipQuoted(c, false);
                lookAt(QStringView(m_s).mid(start, std::max<qsizetype>(0, m_i - start - 1)));
            } else if (c == u'$' && skipDollarQuoted()) {
                continue;
            } else if (isWordChar(c)) {
                // A word, or E'...' (escapes) right after its letter.
                const qsizetype start = m_i;
                while (m_i < m_n && isWordChar(m_s.at(m_i)) && m_s.at(m_i) != u'$')
                    ++m_i;
                if (at(m_i) == u'\'') {
                    const bool escapes = m_i - start == 1 && (m_s.at(start) == u'e' || m_s.at(start) == u'E');
                    skipQuoted(u'\'', escapes);
                } else {
                    while (m_i < m_n && isWordChar(m_s.at(m_i)))
                        ++m_i;
                    const QStringView w = QStringView(m_s).mid(start, m_i - start);
                    // U&"..." may spell any name.
                    if (at(m_i) == u'&' && at(m_i + 1) == u'"' && (w == u"U" || w == u"u"))
                        m_sizesEngine = true;
                    lookAt(w);
                }
            } else {
                ++m_i;
            }
        }
    }

    const QString &m_s;
    const qsizetype m_n;
    qsizetype m_i = 0;
    bool m_sizesEngine = false;
    bool m_updates = false;
    bool m_readsSettings = false;
};

} // namespace

QString ClientStatementRefusal(const QString &sql)
{
    Scanner scanner(sql);
    QStringView words[3];
    const QStringView &first = words[0];
    const QStringView &second = words[1];
    while (scanner.nextStatement(words)) {
        const auto firstIs = [&](const char *keyword) { return is(first, QLatin1StringView(keyword)); };
        const auto secondIs = [&](const char *keyword) { return is(second, QLatin1StringView(keyword)); };
        if (firstIs("ALTER")
            && (secondIs("ROLE") || secondIs("USER") || secondIs("GROUP") || secondIs("SYSTEM")
                || secondIs("DATABASE")))
            return QStringLiteral(
                "对不起，客户端的语句不能修改数据库的登录角色、口令或数据库服务器的设置：它们对所有用户都有效");
        if (firstIs("DO"))
            return QStringLiteral("对不起，客户端不能执行DO语句块");
        if (firstIs("LOCK"))
            return QStringLiteral("对不起，客户端不能锁定整张表：其他用户的记账和查询都会等它");
        // No window sends these; the engine would only warn about what the
        // role may not touch, and the client would read that as done.
        if (firstIs("GRANT") || firstIs("REVOKE") || ((firstIs("DROP") || firstIs("REASSIGN")) && secondIs("OWNED")))
            return QStringLiteral("对不起，客户端的语句不能授予或收回权限：权限由服务器设定");
        // Each notification then waits in the server's memory for the
        // session, which never reads it, for as long as it stays logged on.
        if (firstIs("LISTEN"))
            return QStringLiteral("对不起，客户端不能监听数据库的通知：通知会一直积在服务器上");
        if (firstIs("VACUUM") || firstIs("ANALYZE") || firstIs("ANALYSE"))
            return QStringLiteral("对不起，客户端不能整理或统计数据库：请用服务器的数据库维护");
        const QStringView name = secondIs("SESSION") || secondIs("LOCAL") ? words[2] : second;
        if ((firstIs("SET") && (sizesTheEngineProcess(name) || name.startsWith(u"U&", Qt::CaseInsensitive)))
            || scanner.setsEngineSize())
            return QStringLiteral("对不起，客户端不能修改数据库连接可用的内存和并行进程数：它们由服务器设定，"
                                  "一个连接用得太多会让所有用户的连接都断开");
    }
    return {};
}

} // namespace quendix
