#pragma once

// What the parts of VideoPlayerScreenModel share: the includes, its log category and small
// helpers. Only for video_player_screen_model*.cpp.

#include "app/features/player/presentation/screens/video_player_screen_model.h"

#include "app/core/catalog/media_repository_provider.h"
#include "app/core/connectivity/connectivity_providers.h"
#include "app/core/connectivity/wifi_rule.h"
#include "app/core/downloads/download_status_provider.h"
#include "app/core/library/library_providers.h"
#include "app/core/media/download_item.h"
#include "app/core/permissions/permission_service.h"
#include "app/core/router/app_router.h"
#include "app/core/settings/settings_provider.h"
#include "app/features/player/data/handler/audio_handler_provider.h"
#include "app/features/player/presentation/providers/player_controller.h"
#include "app/features/player/presentation/screens/screen_wake_lock_provider.h"
#include "app/shared/widgets/app_notices.h"
#include "app/shared/widgets/l10n.h"
#include "platform/logging/log_category.h"
#include "platform/router/router.h"
#include "platform/security/redactor.h"

#include <QFileInfo>
#include <QTimer>

namespace velmo::player::screen_detail {

using settings::QualityProfile;
using ItemValue = state::AsyncValue<media::MediaItem>;
using HandlerValue = state::AsyncValue<std::shared_ptr<VelmoAudioHandler>>;

inline const LogCategory kLog{QStringLiteral("PlayerUI")};

inline QString translated(const QString &key, const QStringList &args = {})
{
    const auto translator = L10n::translator();
    return translator ? translator->tr(key, args) : key;
}

// The route's download record as an item, without asking the catalogue: its stored item JSON, or
// the record's own fields when it has none (or the JSON cannot be read).
inline media::MediaItem itemOfDownload(const media::DownloadItem &record)
{
    if (record.mediaItemJson) {
        try {
            return media::MediaItem::fromJson(*record.mediaItemJson);
        } catch (...) {
            kLog.warning(QStringLiteral("The stored item of a download cannot be read: ")
                         + describeException(std::current_exception()));
        }
    }
    media::MediaItem item;
    item.id = record.mediaItemId;
    item.name = record.title;
    item.seriesId = record.seriesId;
    item.seriesName = record.seriesName;
    return item;
}

inline std::optional<qint64> storedRunTimeTicks(const media::DownloadItem &record)
{
    if (!record.mediaItemJson)
        return std::nullopt;
    try {
        return media::MediaItem::fromJson(*record.mediaItemJson).runTimeTicks;
    } catch (...) {
        return std::nullopt;
    }
}

inline QString indexText(const std::optional<qint64> &index)
{
    return index ? QString::number(*index) : QStringLiteral("none");
}

inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Runs a controller request that nobody waits for; what it throws is logged.
inline QCoro::Task<> runUnawaited(QCoro::Task<> request, QString what)
{
    try {
        co_await request;
    } catch (...) {
        kLog.warning(what + QStringLiteral(" failed: ")
                     + security::redact(describeException(std::current_exception())));
    }
}

} // namespace velmo::player::screen_detail
