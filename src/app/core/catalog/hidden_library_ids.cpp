/*
 * Keeps the hidden library ids as watched state over the preference store. build must run first:
 * it reads the list and leaves the store in m_store, which toggle writes through. toggle takes a
 * turn, changes a copy of the state and publishes it after the write.
 */
#include "app/core/catalog/hidden_library_ids.h"

#include "app/core/storage/shared_preferences_provider.h"

namespace velmo::catalog {

QStringList HiddenLibraryIds::build(state::Ref &ref)
{
    const auto store = ref.watch(core::sharedPreferencesProvider);
    if (!store.hasValue() || store.isError())
        throw StateError(
            QStringLiteral("hiddenLibraryIdsProvider needs the preference store, which is not loaded yet"));
    m_store = *store.value();
    return m_store->getStringList(keys::hiddenLibraryIds).value_or(QStringList());
}

QCoro::Task<Result<void>> HiddenLibraryIds::toggle(QString libraryId)
{
    // Keeps the notifier, and so its queue and store pointer, alive across the awaits below.
    auto self = shared_from_this();
    const auto busy = keepBusy();
    // state() is read only after this wait, or a queued toggle would start from an outdated list.
    auto turn = co_await m_turns.next();
    if (!mounted() || !m_store)
        co_return fail(QStringLiteral("The hidden libraries are no longer available"));
    QStringList next = state();
    if (next.contains(libraryId))
        next.removeOne(libraryId);
    else
        next.append(libraryId);
    auto written = co_await m_store->setStringList(keys::hiddenLibraryIds, next);
    if (!written)
        co_return written;
    if (mounted())
        setState(std::move(next));
    co_return Result<void>{};
}

const state::NotifierProvider<HiddenLibraryIds> hiddenLibraryIdsProvider =
    state::notifierProvider<HiddenLibraryIds>(QStringLiteral("hiddenLibraryIdsProvider")).autoDispose();

} // namespace velmo::catalog
