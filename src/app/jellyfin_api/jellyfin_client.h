/*
 * Ties one server connection and the facet objects together, so that callers keep a single object
 * and ask it for the part of the API they need. The constructor hands the same JellyfinConnection
 * to the facets that take one. connect() and setSession() later change that connection in place,
 * so these facets need not be rebuilt for a new address or user. The other facets are built with
 * no arguments and are not reached by such changes. An address must be set, by the constructor or
 * by connect(), before request() can succeed.
 */
#pragma once

#include "app/jellyfin_api/api/jellyfin_genres_api.h"
#include "app/jellyfin_api/api/jellyfin_items_api.h"
#include "app/jellyfin_api/api/jellyfin_library_api.h"
#include "app/jellyfin_api/api/jellyfin_media_info_api.h"
#include "app/jellyfin_api/api/jellyfin_playback_api.h"
#include "app/jellyfin_api/api/jellyfin_quick_connect_api.h"
#include "app/jellyfin_api/api/jellyfin_system_api.h"
#include "app/jellyfin_api/api/jellyfin_tv_shows_api.h"
#include "app/jellyfin_api/api/jellyfin_unused_apis.h"
#include "app/jellyfin_api/api/jellyfin_user_api.h"
#include "app/jellyfin_api/api/jellyfin_user_data_api.h"
#include "app/jellyfin_api/api/jellyfin_videos_api.h"
#include "app/jellyfin_api/jellyfin_connection.h"
#include "app/jellyfin_api/jellyfin_credentials.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmo::jellyfin {

// The client of one Jellyfin server: its connection and one object per area of the server's
// API (a facet), created once in this order and never replaced. It does not know where its
// address, identity and session come from; whoever creates it passes them as plain values.
// Every failure is a JellyfinException. Not copyable; facets share the connection, so a request
// still running when the client goes away runs to its end.
class JellyfinClient {
public:
    // Without a baseUrl the client can be created before the server is known; request() then fails
    // with the state error until connect() is called. The default settings give 15 seconds to
    // connect and 30 seconds to receive. The client starts with no token and no user id, whatever
    // the credentials hold, until setSession() supplies them.
    JellyfinClient(std::optional<QString> baseUrl, JellyfinCredentials credentials, JellyfinHttpSettings settings = {});
    // A copy would hold the same m_connection, so connect() or setSession() on one client would
    // also change the other. Deleting the copy operations leaves the class without implicit moves
    // too, so the facets keep their place in memory for the client's whole life.
    JellyfinClient(const JellyfinClient &) = delete;
    JellyfinClient &operator=(const JellyfinClient &) = delete;

    // Sets the base address (one trailing "/" removed). Never fails.
    void connect(const QString &baseUrl);
    // Sets the token (rebuilding the "Authorization" header) and the user id; none clears them.
    void setSession(std::optional<QString> token, std::optional<QString> userId);
    // Told when the server refuses the session's token (see JellyfinConnection).
    void setSessionRefusedObserver(std::function<void()> observer);

    // One GET of path with no query and no body; the caller reads the decoded body.
    QCoro::Task<JellyfinResponse> request(QString path) const;

    // Read-only access to the current address, token and user id; changes go through connect() and
    // setSession(). The caller gets a plain reference and no share of the ownership, so it must
    // not be kept longer than the client.
    const JellyfinConnection &connection() const { return *m_connection; }

    // Each facet has two accessors: a non-const client gives a facet that can be modified, a const
    // client a read-only one. Both return the member itself and create nothing, so the reference
    // is valid from the end of construction until the client is destroyed, across connect() and
    // setSession() calls.
    JellyfinSystemApi &system() { return m_system; }
    const JellyfinSystemApi &system() const { return m_system; }
    // Given the same connection object as system(), not a second one, so a single setSession()
    // call is enough for both.
    JellyfinUserApi &user() { return m_user; }
    const JellyfinUserApi &user() const { return m_user; }
    // Also given the shared connection, which may have no token yet. A request made through the
    // connection then carries an Authorization header without the Token field, and a refusal of it
    // is not reported to the session observer.
    JellyfinQuickConnectApi &quickConnect() { return m_quickConnect; }
    const JellyfinQuickConnectApi &quickConnect() const { return m_quickConnect; }
    // library() and items() are given the shared connection as well. After connect() with another
    // address, requests that start later on that connection go to the new server, while those
    // under way keep the address they resolved at their start.
    JellyfinLibraryApi &library() { return m_library; }
    const JellyfinLibraryApi &library() const { return m_library; }
    JellyfinItemsApi &items() { return m_items; }
    const JellyfinItemsApi &items() const { return m_items; }
    // The first facet built with no arguments, as are search() and audio(): the client passes it
    // neither the connection nor the credentials, so connect() and setSession() have no effect on
    // it.
    JellyfinPlaylistsApi &playlists() { return m_playlists; }
    const JellyfinPlaylistsApi &playlists() const { return m_playlists; }
    JellyfinSearchApi &search() { return m_search; }
    const JellyfinSearchApi &search() const { return m_search; }
    JellyfinAudioApi &audio() { return m_audio; }
    const JellyfinAudioApi &audio() const { return m_audio; }
    // Given the shared connection, unlike audio() before it and hls() after it; the order of the
    // accessors does not show which facets are connected, only the constructor's initialiser list
    // does.
    JellyfinVideosApi &videos() { return m_videos; }
    const JellyfinVideosApi &videos() const { return m_videos; }
    JellyfinHlsApi &hls() { return m_hls; }
    const JellyfinHlsApi &hls() const { return m_hls; }
    JellyfinMediaInfoApi &mediaInfo() { return m_mediaInfo; }
    const JellyfinMediaInfoApi &mediaInfo() const { return m_mediaInfo; }
    JellyfinTrickplayApi &trickplay() { return m_trickplay; }
    const JellyfinTrickplayApi &trickplay() const { return m_trickplay; }
    JellyfinSubtitlesApi &subtitles() { return m_subtitles; }
    const JellyfinSubtitlesApi &subtitles() const { return m_subtitles; }
    JellyfinImagesApi &images() { return m_images; }
    const JellyfinImagesApi &images() const { return m_images; }
    // Given the shared connection, while trickplay(), subtitles() and images() before it and
    // sessions() after it are not.
    JellyfinPlaybackApi &playback() { return m_playback; }
    const JellyfinPlaybackApi &playback() const { return m_playback; }
    JellyfinSessionsApi &sessions() { return m_sessions; }
    const JellyfinSessionsApi &sessions() const { return m_sessions; }
    // Given the shared connection, where the user id from setSession() can be read; it is absent
    // until a session is set and again after it is cleared.
    JellyfinUserDataApi &userData() { return m_userData; }
    const JellyfinUserDataApi &userData() const { return m_userData; }
    JellyfinInstantMixApi &instantMix() { return m_instantMix; }
    const JellyfinInstantMixApi &instantMix() const { return m_instantMix; }
    JellyfinLiveTvApi &liveTv() { return m_liveTv; }
    const JellyfinLiveTvApi &liveTv() const { return m_liveTv; }
    JellyfinSyncPlayApi &syncPlay() { return m_syncPlay; }
    const JellyfinSyncPlayApi &syncPlay() const { return m_syncPlay; }
    // Given the shared connection; the facets from here to studios() are built without it.
    JellyfinTvShowsApi &tvShows() { return m_tvShows; }
    const JellyfinTvShowsApi &tvShows() const { return m_tvShows; }
    JellyfinMoviesApi &movies() { return m_movies; }
    const JellyfinMoviesApi &movies() const { return m_movies; }
    JellyfinSuggestionsApi &suggestions() { return m_suggestions; }
    const JellyfinSuggestionsApi &suggestions() const { return m_suggestions; }
    JellyfinMediaSegmentsApi &mediaSegments() { return m_mediaSegments; }
    const JellyfinMediaSegmentsApi &mediaSegments() const { return m_mediaSegments; }
    JellyfinFilterApi &filter() { return m_filter; }
    const JellyfinFilterApi &filter() const { return m_filter; }
    JellyfinArtistsApi &artists() { return m_artists; }
    const JellyfinArtistsApi &artists() const { return m_artists; }
    JellyfinDisplayPreferencesApi &displayPreferences() { return m_displayPreferences; }
    const JellyfinDisplayPreferencesApi &displayPreferences() const { return m_displayPreferences; }
    JellyfinLyricsApi &lyrics() { return m_lyrics; }
    const JellyfinLyricsApi &lyrics() const { return m_lyrics; }
    JellyfinChannelsApi &channels() { return m_channels; }
    const JellyfinChannelsApi &channels() const { return m_channels; }
    JellyfinCollectionApi &collection() { return m_collection; }
    const JellyfinCollectionApi &collection() const { return m_collection; }
    JellyfinUserViewsApi &userViews() { return m_userViews; }
    const JellyfinUserViewsApi &userViews() const { return m_userViews; }
    JellyfinPersonsApi &persons() { return m_persons; }
    const JellyfinPersonsApi &persons() const { return m_persons; }
    JellyfinStudiosApi &studios() { return m_studios; }
    const JellyfinStudiosApi &studios() const { return m_studios; }
    // The last facet in this list that is given the shared connection; everything from
    // musicGenres() to notifications() is built with no arguments.
    JellyfinGenresApi &genres() { return m_genres; }
    const JellyfinGenresApi &genres() const { return m_genres; }
    JellyfinMusicGenresApi &musicGenres() { return m_musicGenres; }
    const JellyfinMusicGenresApi &musicGenres() const { return m_musicGenres; }
    JellyfinYearsApi &years() { return m_years; }
    const JellyfinYearsApi &years() const { return m_years; }
    JellyfinLocalizationApi &localization() { return m_localization; }
    const JellyfinLocalizationApi &localization() const { return m_localization; }
    JellyfinItemLookupApi &itemLookup() { return m_itemLookup; }
    const JellyfinItemLookupApi &itemLookup() const { return m_itemLookup; }
    JellyfinLibraryStructureApi &libraryStructure() { return m_libraryStructure; }
    const JellyfinLibraryStructureApi &libraryStructure() const { return m_libraryStructure; }
    JellyfinPluginsApi &plugins() { return m_plugins; }
    const JellyfinPluginsApi &plugins() const { return m_plugins; }
    JellyfinPackagesApi &packages() { return m_packages; }
    const JellyfinPackagesApi &packages() const { return m_packages; }
    JellyfinScheduledTasksApi &scheduledTasks() { return m_scheduledTasks; }
    const JellyfinScheduledTasksApi &scheduledTasks() const { return m_scheduledTasks; }
    JellyfinConfigurationApi &configuration() { return m_configuration; }
    const JellyfinConfigurationApi &configuration() const { return m_configuration; }
    JellyfinEnvironmentApi &environment() { return m_environment; }
    const JellyfinEnvironmentApi &environment() const { return m_environment; }
    JellyfinStartupApi &startup() { return m_startup; }
    const JellyfinStartupApi &startup() const { return m_startup; }
    JellyfinBrandingApi &branding() { return m_branding; }
    const JellyfinBrandingApi &branding() const { return m_branding; }
    JellyfinApiKeyApi &apiKey() { return m_apiKey; }
    const JellyfinApiKeyApi &apiKey() const { return m_apiKey; }
    JellyfinBackupApi &backup() { return m_backup; }
    const JellyfinBackupApi &backup() const { return m_backup; }
    JellyfinDashboardApi &dashboard() { return m_dashboard; }
    const JellyfinDashboardApi &dashboard() const { return m_dashboard; }
    JellyfinActivityLogApi &activityLog() { return m_activityLog; }
    const JellyfinActivityLogApi &activityLog() const { return m_activityLog; }
    JellyfinClientLogApi &clientLog() { return m_clientLog; }
    const JellyfinClientLogApi &clientLog() const { return m_clientLog; }
    JellyfinTmdbApi &tmdb() { return m_tmdb; }
    const JellyfinTmdbApi &tmdb() const { return m_tmdb; }
    JellyfinRemoteImageApi &remoteImage() { return m_remoteImage; }
    const JellyfinRemoteImageApi &remoteImage() const { return m_remoteImage; }
    JellyfinDevicesApi &devices() { return m_devices; }
    const JellyfinDevicesApi &devices() const { return m_devices; }
    JellyfinTrailersApi &trailers() { return m_trailers; }
    const JellyfinTrailersApi &trailers() const { return m_trailers; }
    JellyfinNotificationsApi &notifications() { return m_notifications; }
    const JellyfinNotificationsApi &notifications() const { return m_notifications; }

private:
    // Must stay the first member: members are initialised in the order they are declared here, not
    // in the order of the initialiser list. If a facet that takes the connection stood above it,
    // that facet would be given a pointer not yet constructed.
    std::shared_ptr<JellyfinConnection> m_connection;
    // The facets are held by value, so their classes must be complete here, which is why this
    // header includes them instead of declaring them forward. Members, accessors and initialiser
    // list follow one order; a new facet goes at the same position in all three.
    JellyfinSystemApi m_system;
    JellyfinUserApi m_user;
    JellyfinQuickConnectApi m_quickConnect;
    JellyfinLibraryApi m_library;
    JellyfinItemsApi m_items;
    // To give a facet like this one the connection, its class needs a constructor that takes it
    // and the initialiser list has to pass m_connection.
    JellyfinPlaylistsApi m_playlists;
    JellyfinSearchApi m_search;
    JellyfinAudioApi m_audio;
    JellyfinVideosApi m_videos;
    JellyfinHlsApi m_hls;
    JellyfinMediaInfoApi m_mediaInfo;
    JellyfinTrickplayApi m_trickplay;
    JellyfinSubtitlesApi m_subtitles;
    JellyfinImagesApi m_images;
    JellyfinPlaybackApi m_playback;
    JellyfinSessionsApi m_sessions;
    JellyfinUserDataApi m_userData;
    JellyfinInstantMixApi m_instantMix;
    JellyfinLiveTvApi m_liveTv;
    JellyfinSyncPlayApi m_syncPlay;
    JellyfinTvShowsApi m_tvShows;
    JellyfinMoviesApi m_movies;
    JellyfinSuggestionsApi m_suggestions;
    JellyfinMediaSegmentsApi m_mediaSegments;
    JellyfinFilterApi m_filter;
    JellyfinArtistsApi m_artists;
    JellyfinDisplayPreferencesApi m_displayPreferences;
    JellyfinLyricsApi m_lyrics;
    JellyfinChannelsApi m_channels;
    JellyfinCollectionApi m_collection;
    JellyfinUserViewsApi m_userViews;
    JellyfinPersonsApi m_persons;
    JellyfinStudiosApi m_studios;
    JellyfinGenresApi m_genres;
    JellyfinMusicGenresApi m_musicGenres;
    JellyfinYearsApi m_years;
    JellyfinLocalizationApi m_localization;
    JellyfinItemLookupApi m_itemLookup;
    JellyfinLibraryStructureApi m_libraryStructure;
    JellyfinPluginsApi m_plugins;
    JellyfinPackagesApi m_packages;
    JellyfinScheduledTasksApi m_scheduledTasks;
    JellyfinConfigurationApi m_configuration;
    JellyfinEnvironmentApi m_environment;
    JellyfinStartupApi m_startup;
    JellyfinBrandingApi m_branding;
    JellyfinApiKeyApi m_apiKey;
    JellyfinBackupApi m_backup;
    JellyfinDashboardApi m_dashboard;
    JellyfinActivityLogApi m_activityLog;
    JellyfinClientLogApi m_clientLog;
    JellyfinTmdbApi m_tmdb;
    JellyfinRemoteImageApi m_remoteImage;
    JellyfinDevicesApi m_devices;
    JellyfinTrailersApi m_trailers;
    // Destroyed first, as members go in the reverse order of their declaration; m_connection goes
    // last, so the client's share of the connection outlives all the facets.
    JellyfinNotificationsApi m_notifications;
};

} // namespace velmo::jellyfin
