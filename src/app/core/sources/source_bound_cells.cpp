/*
 * Keeps one list of invalidation callbacks for the whole process, sorted by rank at each
 * registration, and runs them from the lowest rank up on the given container.
 */
#include "app/core/sources/source_bound_cells.h"

#include <algorithm>
#include <vector>

namespace velmo::sources {

namespace {
struct Entry {
    int rank;
    std::function<void(state::Container &)> invalidate;
};
// Created on first use, so a registration made during static initialisation of another source file
// finds a constructed list.
std::vector<Entry> &entries()
{
    static std::vector<Entry> list;
    return list;
}
} // namespace

void registerSourceBoundCell(int rank, std::function<void(state::Container &)> invalidate)
{
    auto &list = entries();
    list.push_back({rank, std::move(invalidate)});
    // The stable sort keeps cells of equal rank in the order they were registered.
    std::stable_sort(list.begin(), list.end(), [](const Entry &a, const Entry &b) { return a.rank < b.rank; });
}

void invalidateSourceBoundCells(state::Container &container)
{
    // Iterates over a copy, so a callback that registers another cell cannot invalidate the loop;
    // the new cell is first run next time.
    const auto list = entries();
    for (const auto &entry : list)
        entry.invalidate(container);
}

} // namespace velmo::sources
