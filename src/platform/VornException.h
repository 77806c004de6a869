#pragma once
// Failures are exceptions carrying an English message and the name of their
// class, so that "Unable to ..." messages can show both.

#include <QByteArray>
#include <QString>
#include <exception>

class VornException : public std::exception {
public:
    explicit VornException(QString message, QString className = QStringLiteral("Exception"))
        : message_(std::move(message)), className_(std::move(className)), utf8_(message_.toUtf8()) {}
    const char* what() const noexcept override { return utf8_.constData(); }
    const QString& message() const noexcept { return message_; }
    const QString& className() const noexcept { return className_; }
    // The user was already asked about this failure and chose to give up:
    // nothing more is said about it.
    virtual bool alreadyAnswered() const noexcept { return false; }

private:
    QString message_;
    QString className_;
    QByteArray utf8_;
};

// Raised where an internal assumption breaks ("Internal error: ... in Routine()").
class EInternalError : public VornException {
public:
    explicit EInternalError(const QString& message) : VornException(message, QStringLiteral("EInternalError")) {}
};

// An abort after a message the user has already seen (EAbort), or a failure
// the user was asked about and gave up on: nothing more is said.
inline bool IsSilentAbort(const std::exception& e)
{
    const auto* v = dynamic_cast<const VornException*>(&e);
    return v && (v->className() == QLatin1String("EAbort") || v->alreadyAnswered());
}

// "Unable to <what>." + CRLF-free new line + class + ": " + message, as the user sees it.
inline QString UnableToMessage(const QString& what, const std::exception& e)
{
    if (const auto* v = dynamic_cast<const VornException*>(&e))
        return what + QLatin1Char('\n') + v->className() + QStringLiteral(": ") + v->message();
    return what + QStringLiteral("\nException: ") + QString::fromUtf8(e.what());
}
