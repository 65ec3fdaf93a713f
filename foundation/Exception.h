#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quendix {

// The general error of the system: a user-facing message and nothing else.
// Every error the system raises itself derives from it.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Reading past the end of an in-memory stream.
class StreamReadError final : public Exception
{
public:
    StreamReadError();
};

} // namespace quendix
