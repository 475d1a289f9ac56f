#pragma once

#include <exception>
#include <QByteArray>
#include <QString>

// The one exception type of the program. Operations report failure by
// throwing it with the text that the user (or the caller's handler) sees.
class OrventoError : public std::exception
{
public:
    explicit OrventoError(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    { }

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
