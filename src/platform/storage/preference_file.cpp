/*
 * Loads a JSON preferences file and moves it out of the way when its content is not a JSON object.
 * For that, readPreferenceFile() gets a free name from asidePath(), hands it to moveAside() and
 * reports it to the caller. A failed open or a failed move comes back as a Failure instead.
 */
#include "platform/storage/preference_file.h"

#include "platform/json/bounded_json.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace velmo::storage {

QString asidePath(const QString &path, const QString &label)
{
    const QString base =
        path + u'.' + label + u'-' + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = base + u'-' + QString::number(n);
    return candidate;
}

bool moveAside(const QString &path, const QString &aside)
{
    // The original is removed only after the copy succeeded, and the result is true only once the
    // file has left its old path.
    return QFile::rename(path, aside) || (QFile::copy(path, aside) && QFile::remove(path));
}

Result<PreferenceFile> readPreferenceFile(const QString &path)
{
    using Json = PreferenceDocument::Json;
    QFile file(path);
    if (!file.exists())
        return PreferenceFile{};
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Could not read the preferences file ") + path + QStringLiteral(": ")
                    + file.errorString());
    const QByteArray bytes = file.readAll();
    file.close();

    Json parsed =
        json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())), /*allowExceptions=*/false);
    // Valid JSON of another kind, such as [1], is set aside just like text that does not parse.
    if (!parsed.is_discarded() && parsed.is_object())
        return PreferenceFile{std::move(parsed), {}};

    // Keep the unreadable file for the user (or a developer) to look at; never delete it.
    const QString aside = asidePath(path, QStringLiteral("corrupt"));
    if (!moveAside(path, aside))
        return fail(QStringLiteral("The preferences file ") + path
                    + QStringLiteral(" cannot be read and could not be moved aside"));
    return PreferenceFile{Json::object(), aside};
}

} // namespace velmo::storage
