/*
 * Builds the fixed capability sets of the source kinds and turns a set into JSON, text or a hash.
 * One table pairs each flag's name with a pointer to its member, and the loops run over that table
 * instead of naming the flags again. Equality does not use the table: it is defaulted in the
 * struct and compares the members directly.
 */
#include "app/core/media/source_capabilities.h"

#include "app/core/media/record_support.h"

#include <array>
#include <utility>

namespace velmo::media {

using namespace detail;

namespace {

using Flag = bool SourceCapabilities::*;

// A flag added to the struct needs a row here and a higher array size. Without the row it stays
// false in jellyfin() and is missing from the JSON, the text and the hash. A size larger than the
// number of rows would leave null names and null member pointers for the loops to use.
constexpr std::array<std::pair<const char *, Flag>, 12> kFlags{{
    {"supportsDirectoryBrowsing", &SourceCapabilities::supportsDirectoryBrowsing},
    {"supportsLibraryViews", &SourceCapabilities::supportsLibraryViews},
    {"supportsSearch", &SourceCapabilities::supportsSearch},
    {"supportsTvShowStructure", &SourceCapabilities::supportsTvShowStructure},
    {"supportsServerTranscoding", &SourceCapabilities::supportsServerTranscoding},
    {"supportsServerSubtitleBurn", &SourceCapabilities::supportsServerSubtitleBurn},
    {"supportsServerProgressSync", &SourceCapabilities::supportsServerProgressSync},
    {"supportsFavorites", &SourceCapabilities::supportsFavorites},
    {"supportsRatings", &SourceCapabilities::supportsRatings},
    {"supportsRemoteMetadata", &SourceCapabilities::supportsRemoteMetadata},
    {"supportsArtworkLoading", &SourceCapabilities::supportsArtworkLoading},
    {"supportsDownloads", &SourceCapabilities::supportsDownloads},
}};

} // namespace

SourceCapabilities SourceCapabilities::jellyfin()
{
    SourceCapabilities c;
    for (const auto &[name, flag] : kFlags)
        c.*flag = true;
    // Everything is switched on first and this one taken back, so a new table row is on for this
    // source unless it is cleared here too. The other two sets work the opposite way.
    c.supportsDirectoryBrowsing = false;
    return c;
}

SourceCapabilities SourceCapabilities::fileShare()
{
    SourceCapabilities c;
    c.supportsDirectoryBrowsing = true;
    return c;
}

SourceCapabilities SourceCapabilities::offline()
{
    SourceCapabilities c;
    c.supportsLibraryViews = true;
    c.supportsSearch = true;
    c.supportsTvShowStructure = true;
    c.supportsArtworkLoading = true;
    return c;
}

Json SourceCapabilities::toJson() const
{
    Json out = Json::object();
    for (const auto &[name, flag] : kFlags)
        out[name] = this->*flag;
    return out;
}

QString SourceCapabilities::toString() const
{
    TextForm form("SourceCapabilities");
    for (const auto &[name, flag] : kFlags)
        form.field(name, this->*flag);
    return form.done();
}

size_t qHash(const SourceCapabilities &c, size_t seed)
{
    HashBuilder hash(seed);
    for (const auto &[name, flag] : kFlags)
        hash.add(c.*flag);
    return hash.value();
}

} // namespace velmo::media
