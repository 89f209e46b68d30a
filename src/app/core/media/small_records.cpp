/*
 * Gives two small records their text form and their hash, each listing its fields by hand. A field
 * added to either struct has to be added to both functions here, or it is missing from the text
 * and does not affect the hash.
 */
#include "app/core/media/library_counts.h"
#include "app/core/media/record_support.h"
#include "app/core/media/search_results.h"

namespace velmo::media {

using namespace detail;

QString LibraryCounts::toString() const
{
    return TextForm("LibraryCounts").field("movies", movies).field("series", series).field("episodes", episodes).done();
}

size_t qHash(const LibraryCounts &c, size_t seed)
{
    return HashBuilder(seed).add(c.movies).add(c.series).add(c.episodes).value();
}

QString SearchResults::toString() const
{
    return TextForm("SearchResults").field("items", items).field("totalCount", totalCount).done();
}

size_t qHash(const SearchResults &r, size_t seed)
{
    return HashBuilder(seed).add(r.items).add(r.totalCount).value();
}

} // namespace velmo::media
