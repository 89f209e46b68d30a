#pragma once

#include <QString>

#include <exception>
#include <expected>
#include <optional>

namespace velmo {

// Base of the app's own exceptions: carries a text that is safe to show (already redacted).
class Error : public std::exception {
public:
    explicit Error(QString message);
    const char *what() const noexcept override;
    virtual QString toString() const;
    const QString &message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A misuse of an operation (wrong state, bad argument). The provider container never
// retries a computation that failed with one of these.
class StateError : public Error {
public:
    using Error::Error;
};
class ArgumentError : public Error {
public:
    using Error::Error;
};
// Text that does not have the expected shape (bad JSON, a bad stored record).
class FormatError : public Error {
public:
    using Error::Error;
};

// Text form of any exception: Error::toString(), else what(), else "Unknown error".
QString describeException(const std::exception_ptr &error);

// The error value of a failed operation: what failed and, optionally, why.
class Failure {
public:
    explicit Failure(QString message, std::exception_ptr error = {});

    const QString &message() const { return m_message; }
    const std::exception_ptr &error() const { return m_error; }
    bool hasError() const { return static_cast<bool>(m_error); }

    // The cause as E when it is one (or derives from it), else nullptr.
    template <class E>
    const E *errorAs() const
    {
        if (!m_error)
            return nullptr;
        try {
            std::rethrow_exception(m_error);
        } catch (const E &e) {
            return &e; // lives as long as m_error
        } catch (...) {
        }
        return nullptr;
    }

    // "Failure(message: <message>, error: <error or null>)"
    QString toString() const;

private:
    QString m_message;
    std::exception_ptr m_error;
};

// A Failure carried as an exception, where a state holds errors as exceptions (the sign-in state).
// Its text form is the failure's: "Failure(message: ..., error: ...)".
class FailureError : public Error {
public:
    explicit FailureError(Failure failure);
    const Failure &failure() const { return m_failure; }
    QString toString() const override { return m_failure.toString(); }

private:
    Failure m_failure;
};

template <class T>
using Result = std::expected<T, Failure>;

inline std::unexpected<Failure> fail(QString message, std::exception_ptr error = {})
{
    return std::unexpected<Failure>(Failure(std::move(message), std::move(error)));
}

} // namespace velmo
