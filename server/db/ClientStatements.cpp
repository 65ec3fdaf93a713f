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

class Scanner
{
public:
    explicit Scanner(const QString &sql)
        : m_s(sql)
        , m_n(sql.size())
    {
    }

    // The first words of the next statement, at most two, as they stand in
    // the text; false past the last statement.
    bool nextStatement(QStringView &first, QStringView &second)
    {
        while (m_i < m_n) {
            first = second = QStringView();
            const int words = leadingWords(first, second);
            skipToStatementEnd();
            if (words > 0)
                return true;
        }
        return false;
    }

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
    int leadingWords(QStringView &first, QStringView &second)
    {
        int words = 0;
        for (;;) {
            skipBlanks();
            if (at(m_i) != u';' && at(m_i) != u'(')
                break;
            ++m_i;
        }
        while (words < 2) {
            skipBlanks();
            if (m_i >= m_n || !isWordChar(m_s.at(m_i)) || at(m_i) == u'$')
                break;
            const qsizetype start = m_i;
            const QStringView w = word();
            if (at(m_i) == u'\'') {
                // The prefix of a text (E'...'), read with it.
                m_i = start;
                break;
            }
            (words == 0 ? first : second) = w;
            ++words;
        }
        return words;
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
                skipQuoted(c, false);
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
                }
            } else {
                ++m_i;
            }
        }
    }

    const QString &m_s;
    const qsizetype m_n;
    qsizetype m_i = 0;
};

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

} // namespace

QString ClientStatementRefusal(const QString &sql)
{
    Scanner scanner(sql);
    QStringView first, second;
    while (scanner.nextStatement(first, second)) {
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
    }
    return {};
}

} // namespace quendix
