#include "app/core/logging/custom_log_output.h"

#include "platform/security/redactor.h"

namespace velmo::core {

namespace {
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

void CustomLogOutput::write(const LogRecord &record)
{
    std::lock_guard lock(m_mutex);
    if (!m_enabled || !m_path)
        return;
    if (!openLocked(nullptr))
        return; // nowhere to report it: logging about the log would come back here
    const QByteArray line = security::redact(record.formatted()).toUtf8() + '\n';
    m_file->write(line);
    m_file->flush();
}

std::optional<QString> CustomLogOutput::logFile() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

bool CustomLogOutput::enabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

void CustomLogOutput::setLogFile(std::optional<QString> path)
{
    std::lock_guard lock(m_mutex);
    m_file.reset();
    m_path = std::move(path);
}

void CustomLogOutput::setEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_enabled = enabled;
}

Result<void> CustomLogOutput::createLogFile()
{
    std::lock_guard lock(m_mutex);
    if (!m_path)
        return fail(QStringLiteral("No log file has been set"));
    if (m_file && !QFile::exists(*m_path))
        m_file.reset(); // removed behind our back: the handle points at a deleted file
    QString error;
    if (!openLocked(&error))
        return fail(error);
    return {};
}

bool CustomLogOutput::openLocked(QString *error)
{
    if (m_file && m_file->isOpen())
        return true;
    auto file = std::make_unique<QFile>(*m_path);
    // The permissions apply when the file is created, so it is never readable by others, not even
    // for a moment.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly)) {
        if (error)
            *error = file->errorString();
        return false;
    }
    m_file = std::move(file);
    return true;
}

} // namespace velmo::core
