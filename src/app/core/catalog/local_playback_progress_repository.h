#pragma once

#include "app/core/media/local_playback_progress.h"
#include "platform/result/failure.h"
#include "platform/state/container.h"
#include "platform/storage/preference_store.h"
#include "platform/time/clock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace velmo::catalog {

// Playback positions kept on this device, one preference entry per source and item:
// "local_playback_progress_" + source id + "_" + item id, holding the position's JSON text.
//
// Keys alone cannot tell source "X" with item "2_/a.mkv" from source "X_2" with item "/a.mkv", so
// an entry belongs to a source only when its key is the source's prefix followed by the item id
// the entry itself holds. Holds no state of its own; every call reads the store.
class LocalPlaybackProgressRepository {
public:
    explicit LocalPlaybackProgressRepository(std::shared_ptr<storage::PreferenceStore> store,
                                             std::shared_ptr<Clock> clock = Clock::system());

    static QString keyPrefix(const QString &sourceId);
    static QString keyFor(const QString &sourceId, const QString &itemId);

    // Stamps the position with the current local time and stores it; never fails (an error is
    // logged and dropped).
    QCoro::Task<void> saveProgress(QString sourceId, QString itemId, qint64 positionTicks, qint64 totalTicks) const;
    // None when nothing readable is kept for the item (a bad entry is logged).
    std::optional<media::LocalPlaybackProgress> getProgress(const QString &sourceId, const QString &itemId) const;
    // The source's positions, newest first. One unreadable entry is logged and gives an empty
    // list, or, when strict, the failure.
    Result<QList<media::LocalPlaybackProgress>> getAllProgress(const QString &sourceId, bool strict = false) const;
    // Removes the item's entry; never fails.
    QCoro::Task<void> removeProgress(QString sourceId, QString itemId) const;

private:
    DateTime now() const;

    std::shared_ptr<storage::PreferenceStore> m_store;
    std::shared_ptr<Clock> m_clock;
};

// A repository over the run's preference store (which start-up has loaded).
extern const state::Provider<std::shared_ptr<LocalPlaybackProgressRepository>> localPlaybackProgressRepositoryProvider;

} // namespace velmo::catalog
