#pragma once

#include <exception>
#include <QString>
#include <stdexcept>

namespace quelvane {

// Every failure of the program is an Error; its message is shown to the operator as it stands,
// so it must never carry a password or a whole connection string.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The failure of a command that ran past its timeout, with the engine's own reason when it gave one.
Error commandTimedOut(const QString& reason);

// The message of whatever was thrown.
QString exceptionMessage(const std::exception_ptr& error);

} // namespace quelvane
