#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

namespace melorun {

// Failure of a window-channel command: an upper-case code and a sentence for the operator.
class CommandError : public std::exception {
public:
    CommandError(QString code, QString message)
        : code(std::move(code)), message(std::move(message)), m_what(this->message.toUtf8()) {}
    const char* what() const noexcept override { return m_what.constData(); }
    // Text form, as a log line or a fallback shows it.
    QString toString() const { return QStringLiteral("CommandError(%1, %2)").arg(code, message); }

    QString code;
    QString message;

private:
    QByteArray m_what;
};

// The plain state error of the controller's own operations: a message only.
class StateError : public std::exception {
public:
    explicit StateError(QString message) : message(std::move(message)), m_what(this->message.toUtf8()) {}
    const char* what() const noexcept override { return m_what.constData(); }

    QString message;

private:
    QByteArray m_what;
};

// The text of any caught error: the message of a StateError or CommandError,
// what() of other exceptions, a fixed text for anything else.
QString errorText(std::exception_ptr error);

// A CommandError with the given code and the caught error's message.
CommandError toCommandError(const QString& code, std::exception_ptr error);

} // namespace melorun
