/*
 * Puts a fixed "[area] " prefix before each message and forwards it to the shared logger. The
 * prefix is built once in the constructor; error details are passed on separately and stay
 * unprefixed.
 */
#include "platform/logging/log_category.h"

namespace velmo {

LogCategory::LogCategory(const QString &area) : m_prefix(QLatin1Char('[') + area + QStringLiteral("] ")) {}

void LogCategory::debug(const QString &message) const
{
    logger().debug(m_prefix + message);
}

void LogCategory::info(const QString &message) const
{
    logger().info(m_prefix + message);
}

void LogCategory::warning(const QString &message) const
{
    logger().warning(m_prefix + message);
}

void LogCategory::error(const QString &message, const QString &error) const
{
    logger().error(m_prefix + message, error);
}

void LogCategory::log(LogLevel level, const QString &message, const QString &error) const
{
    logger().log(level, m_prefix + message, error);
}

} // namespace velmo
