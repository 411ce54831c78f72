#pragma once

#include <QString>

#include <stdexcept>

// Failures are exceptions; what() is the text a user may see.
class QuillmarkError : public std::runtime_error {
public:
    explicit QuillmarkError(const QString& message) : std::runtime_error(message.toStdString()) {}

    QString message() const { return QString::fromStdString(what()); }
};

// A non-2xx answer of the backend: HTTP status, the service's code and its message.
class BackendError : public QuillmarkError {
public:
    BackendError(const QString& message, int status = 0, const QString& code = {},
                 const QString& details = {})
        : QuillmarkError(message), m_status(status), m_code(code), m_details(details) {}

    int status() const { return m_status; }
    QString code() const { return m_code; }
    QString details() const { return m_details; }

private:
    int m_status;
    QString m_code;
    QString m_details;
};

class ConfigError : public QuillmarkError {
public:
    using QuillmarkError::QuillmarkError;
};

// Keeps the underlying error's text after the caller's prefix.
class AiError : public QuillmarkError {
public:
    using QuillmarkError::QuillmarkError;
};

// A transport failure: no answer, time-out, refused connection.
class NetworkError : public QuillmarkError {
public:
    using QuillmarkError::QuillmarkError;
};
