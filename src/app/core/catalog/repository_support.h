#pragma once

// Shared by the two halves of MediaRepository: its log lines and failures.

#include "platform/logging/log_category.h"
#include "platform/result/failure.h"

#include <QString>

#include <exception>

namespace velmo::catalog::detail {

inline const LogCategory kLog{QStringLiteral("MediaRepo")};

// An error-level line with the error being handled as its cause; call inside a catch block.
inline void logFailure(const QString &message)
{
    kLog.error(message, describeException(std::current_exception()));
}

// A Failure with the given text and the error being handled as its cause; call inside a catch block.
inline Failure failureNow(const QString &message)
{
    return Failure(message, std::current_exception());
}

inline QString textOrNull(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

} // namespace velmo::catalog::detail
