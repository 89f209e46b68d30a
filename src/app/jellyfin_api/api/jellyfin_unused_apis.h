#pragma once

namespace velmo::jellyfin {

// The areas of the server's API that the app does not use. Each holds nothing; the client still
// has one of each, so every area of the API has its place.
class JellyfinActivityLogApi {};
class JellyfinApiKeyApi {};
class JellyfinArtistsApi {};
class JellyfinAudioApi {};
class JellyfinBackupApi {};
class JellyfinBrandingApi {};
class JellyfinChannelsApi {};
class JellyfinClientLogApi {};
class JellyfinCollectionApi {};
class JellyfinConfigurationApi {};
class JellyfinDashboardApi {};
class JellyfinDevicesApi {};
class JellyfinDisplayPreferencesApi {};
class JellyfinEnvironmentApi {};
class JellyfinFilterApi {};
class JellyfinHlsApi {};
class JellyfinImagesApi {};
class JellyfinInstantMixApi {};
class JellyfinItemLookupApi {};
class JellyfinLibraryStructureApi {};
class JellyfinLiveTvApi {};
class JellyfinLocalizationApi {};
class JellyfinLyricsApi {};
class JellyfinMediaSegmentsApi {};
class JellyfinMoviesApi {};
class JellyfinMusicGenresApi {};
class JellyfinNotificationsApi {};
class JellyfinPackagesApi {};
class JellyfinPersonsApi {};
class JellyfinPlaylistsApi {};
class JellyfinPluginsApi {};
class JellyfinRemoteImageApi {};
class JellyfinScheduledTasksApi {};
class JellyfinSearchApi {};
class JellyfinSessionsApi {};
class JellyfinStartupApi {};
class JellyfinStudiosApi {};
class JellyfinSubtitlesApi {};
class JellyfinSuggestionsApi {};
class JellyfinSyncPlayApi {};
class JellyfinTmdbApi {};
class JellyfinTrailersApi {};
class JellyfinTrickplayApi {};
class JellyfinUserViewsApi {};
class JellyfinYearsApi {};

} // namespace velmo::jellyfin
