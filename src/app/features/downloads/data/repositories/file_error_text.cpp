/*
 * Words the reason of a failed file call from Qt's error state or from an errno, without touching
 * the file.
 */
#include "app/features/downloads/data/repositories/file_error_text.h"

#include <system_error>

namespace velmo::downloads {

QString systemErrorText(int error)
{
    if (error == 0)
        return QString();
    return QString::fromStdString(std::generic_category().message(error));
}

QString fileErrorText(const QFileDevice &file, int error)
{
    if (file.error() != QFileDevice::NoError) {
        const QString own = file.errorString();
        if (!own.isEmpty() && own != QLatin1String("Unknown error"))
            return own;
    }
    const QString text = systemErrorText(error);
    // For errno 0 the system text is empty, so Qt's text is returned even when it says "Unknown
    // error".
    return text.isEmpty() ? file.errorString() : text;
}

} // namespace velmo::downloads
