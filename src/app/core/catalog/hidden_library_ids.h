#pragma once

#include "app/core/catalog/turn_queue.h"
#include "platform/result/failure.h"
#include "platform/state/container.h"
#include "platform/storage/preference_store.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>

namespace velmo::catalog {

namespace keys {
// The hidden libraries' ids, in the order they were hidden; one list for every source.
inline const QString hiddenLibraryIds = QStringLiteral("hidden_library_ids");
} // namespace keys

// The ids of the libraries hidden from the home screen and the library lists. The state changes
// only through toggle, and only once the store has written the new list.
class HiddenLibraryIds : public state::Notifier<QStringList>, public std::enable_shared_from_this<HiddenLibraryIds> {
public:
    // The stored list, empty when none is stored. Fails (StateError) while the preference store
    // is not loaded; start-up loads it first.
    QStringList build(state::Ref &ref) override;

    // Shows a hidden library (its first occurrence leaves the list) or hides a shown one (appended
    // at the end). Toggles run one after another in call order, each on the list the one before
    // left, so quick toggles lose nothing. A failed write is returned and changes nothing.
    QCoro::Task<Result<void>> toggle(QString libraryId);

private:
    std::shared_ptr<storage::PreferenceStore> m_store;
    TurnQueue m_turns;
};

// Disposed when nothing watches it; rebuilt from the store when it is created again.
extern const state::NotifierProvider<HiddenLibraryIds> hiddenLibraryIdsProvider;

} // namespace velmo::catalog
