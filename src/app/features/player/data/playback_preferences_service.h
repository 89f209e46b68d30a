#pragma once

#include "platform/result/failure.h"
#include "platform/storage/preference_store.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace velmo::player {

// Remembers the audio language chosen per movie and per series, as the text
// "<language>:<place>" (see ParsedAudioPreference) in the preference store.
class PlaybackPreferencesService {
public:
    static inline const QString kMovieKeyPrefix = QStringLiteral("pref_audio_lang_movie_");
    static inline const QString kSeriesKeyPrefix = QStringLiteral("pref_audio_lang_series_");

    explicit PlaybackPreferencesService(std::shared_ptr<storage::PreferenceStore> store);

    std::optional<QString> getMoviePreference(const QString &itemId) const;
    std::optional<QString> getSeriesPreference(const QString &seriesId) const;
    // Complete when stored.
    QCoro::Task<Result<void>> saveMoviePreference(QString itemId, QString value);
    QCoro::Task<Result<void>> saveSeriesPreference(QString seriesId, QString value);

private:
    std::shared_ptr<storage::PreferenceStore> m_store;
};

} // namespace velmo::player
