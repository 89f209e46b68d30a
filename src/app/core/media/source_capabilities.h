#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace velmo::media {

// What a catalogue source can do; callers ask this instead of testing which source they hold.
struct SourceCapabilities {
    bool supportsDirectoryBrowsing = false; // browsed with the file explorer, not library pages
    bool supportsLibraryViews = false;
    bool supportsSearch = false;
    bool supportsTvShowStructure = false;   // series, season and episode sections
    bool supportsServerTranscoding = false; // without it the player always plays directly
    bool supportsServerSubtitleBurn = false;
    bool supportsServerProgressSync = false;
    bool supportsFavorites = false;
    bool supportsRatings = false;
    bool supportsRemoteMetadata = false;
    bool supportsArtworkLoading = false;
    bool supportsDownloads = false;

    // The fixed values of the three kinds of source.
    static SourceCapabilities jellyfin();
    static SourceCapabilities fileShare(); // FTP and SFTP
    static SourceCapabilities offline();

    // The twelve flags under their names, in declaration order.
    nlohmann::ordered_json toJson() const;
    // "SourceCapabilities(supportsDirectoryBrowsing: false, supportsLibraryViews: true, ...)"
    QString toString() const;

    bool operator==(const SourceCapabilities &) const = default;
};

size_t qHash(const SourceCapabilities &capabilities, size_t seed = 0);

} // namespace velmo::media
