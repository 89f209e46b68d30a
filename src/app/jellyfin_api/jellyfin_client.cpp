/*
 * Creates the one connection and passes it to the facets that take it, then forwards address,
 * session and observer changes to it.
 */
#include "app/jellyfin_api/jellyfin_client.h"

namespace velmo::jellyfin {

// m_connection has to be initialised before the facets, since they are given the pointer it holds;
// those written with empty parentheses get no connection.
JellyfinClient::JellyfinClient(std::optional<QString> baseUrl, JellyfinCredentials credentials,
                               JellyfinHttpSettings settings)
    : m_connection(
        std::make_shared<JellyfinConnection>(std::move(baseUrl), std::move(credentials), std::move(settings))),
      m_system(m_connection), m_user(m_connection), m_quickConnect(m_connection), m_library(m_connection),
      m_items(m_connection), m_playlists(), m_search(), m_audio(), m_videos(m_connection), m_hls(),
      m_mediaInfo(m_connection), m_trickplay(), m_subtitles(), m_images(), m_playback(m_connection), m_sessions(),
      m_userData(m_connection), m_instantMix(), m_liveTv(), m_syncPlay(), m_tvShows(m_connection), m_movies(),
      m_suggestions(), m_mediaSegments(), m_filter(), m_artists(), m_displayPreferences(), m_lyrics(), m_channels(),
      m_collection(), m_userViews(), m_persons(), m_studios(), m_genres(m_connection), m_musicGenres(), m_years(),
      m_localization(), m_itemLookup(), m_libraryStructure(), m_plugins(), m_packages(), m_scheduledTasks(),
      m_configuration(), m_environment(), m_startup(), m_branding(), m_apiKey(), m_backup(), m_dashboard(),
      m_activityLog(), m_clientLog(), m_tmdb(), m_remoteImage(), m_devices(), m_trailers(), m_notifications()
{}

void JellyfinClient::connect(const QString &baseUrl)
{
    m_connection->setBaseUrl(baseUrl);
}

void JellyfinClient::setSession(std::optional<QString> token, std::optional<QString> userId)
{
    // Setting the token also starts a fresh refusal flag, so after a refused session a new sign-in
    // lets requests go out again.
    m_connection->setToken(std::move(token));
    m_connection->setUserId(std::move(userId));
}

void JellyfinClient::setSessionRefusedObserver(std::function<void()> observer)
{
    m_connection->setSessionRefusedObserver(std::move(observer));
}

QCoro::Task<JellyfinResponse> JellyfinClient::request(QString path) const
{
    // The local copy lives in the coroutine frame and keeps the connection alive if the client is
    // destroyed while the request is suspended. After the co_await, this may be gone, so no member
    // may be used there.
    std::shared_ptr<JellyfinConnection> connection = m_connection;
    co_return co_await connection->request(std::move(path));
}

} // namespace velmo::jellyfin
