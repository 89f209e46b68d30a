#pragma once

#include <QString>

#include <optional>

namespace velmo::files {

enum class RemoteEntryKind { File, Directory, Symlink, Other };

// One entry of a remote folder listing, as the server describes it.
struct RemoteEntry {
    QString name;
    RemoteEntryKind kind = RemoteEntryKind::Other;
    // Bytes; none when the server does not say.
    std::optional<qint64> size;
    // Last modified, in seconds since 1970 (UTC); none when the server does not say.
    std::optional<qint64> modified;

    bool isDirectory() const { return kind == RemoteEntryKind::Directory; }
    bool operator==(const RemoteEntry &) const = default;
};

} // namespace velmo::files
