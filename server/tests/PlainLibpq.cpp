#include "server/tests/PlainLibpq.h"

#include "foundation/Exception.h"

#include <libpq-fe.h>

namespace quendix::test {

PlainLibpq::PlainLibpq(const DbConnectionParams &params)
{
    QByteArray options;
    if (!params.schema.isEmpty())
        options = "-c search_path=" + params.schema.toUtf8() + ",public";
    const QByteArray host = params.host.toUtf8();
    const QByteArray port = QByteArray::number(params.port);
    const QByteArray user = params.user.toUtf8();
    const QByteArray password = params.password.toUtf8();
    const QByteArray database = params.database.toUtf8();
    const char *keys[] = {"host", "port", "user", "password", "dbname", "options", nullptr};
    const char *values[] = {host.constData(), port.constData(), user.constData(), password.constData(),
                            database.constData(), options.constData(), nullptr};
    m_conn = PQconnectdbParams(keys, values, 0);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        const QString message = m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)) : QStringLiteral("out of memory");
        PQfinish(m_conn);
        m_conn = nullptr;
        throw Exception(message);
    }
}

PlainLibpq::~PlainLibpq()
{
    PQfinish(m_conn);
}

int64_t PlainLibpq::query(const QByteArray &sql)
{
    PGresult *r = PQexec(m_conn, sql.constData());
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const QString message = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        throw Exception(message);
    }
    const int rows = PQntuples(r);
    const int fields = PQnfields(r);
    size_t bytes = 0;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < fields; ++j)
            bytes += std::char_traits<char>::length(PQgetvalue(r, i, j));
    PQclear(r);
    m_touched += bytes;
    return rows;
}

} // namespace quendix::test
