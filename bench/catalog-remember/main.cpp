// catalog-remember: with 10,000 items already in the catalogue cache (in the SQLite preference
// store), remembers 100 items - half new, half read again - and measures what that costs: the
// longest the UI thread is kept from its event loop (a 1 ms timer probe) and the bytes the process
// writes to disk for it (/proc/self/io write_bytes, SQLite's journal and checkpoints included),
// against the stored size of the whole cache. Then builds the offline catalogue from that cache,
// as the screens do when they go offline, and reports its time and stall.
#include "app/core/catalog/catalog_cache_repository.h"
#include "app/core/catalog/jellyfin_mapper.h"
#include "app/core/catalog/offline_media_repository.h"
#include "platform/storage/sqlite_preference_store.h"
#include "support/io_counters.h"
#include "support/stall_probe.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace velmo;
using Json = nlohmann::ordered_json;

using velmo::bench::IoCounters;
using velmo::bench::readIoCounters;
using velmo::bench::StallProbe;

namespace {

// browsed() stops at exactly this size, even inside a season. A full series gives 1 + 3 + 30 = 34
// items, so 294 series make 9,996 and the last one adds itself, one season and two episodes.
constexpr int kCachedItems = 10'000;
constexpr int kRememberedItems = 100;
constexpr int kDownloads = 300;
// Bytes written to disk for each byte of stored cache. The targets are only printed beside the
// results: missing one does not change the exit code.
constexpr double kTargetRatio = 1.5;
constexpr double kTargetStallMs = 16;
const QString kSource = QStringLiteral("u@http://h:8096");
const QString kUser = QStringLiteral("u");

Json fixture(const char *name)
{
    QFile file(QStringLiteral(VELMO_FIXTURES_DIR "/") + QLatin1String(name));
    // qFatal ends the process, so callers need no check for an absent fixture.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return Json::parse(file.readAll().toStdString());
}

// Goes through the app's own reader and mapper, so the cached items have the shape that a real
// server answer would give them.
media::MediaItem mapped(const Json &json)
{
    return catalog::JellyfinItemMapper::toDomain(jellyfin::JellyfinItem::fromJson(json));
}

// Pads the number to 8 digits, so idOf("season", 12) gives "season00000012". The prefix keeps the
// kinds apart even where their numbers are the same.
std::string idOf(const char *kind, int n)
{
    return kind + QByteArray::number(n).rightJustified(8, '0').toStdString();
}

// What browsing a large server leaves in the cache: libraries, series, seasons and episodes with
// their overviews, user data and image tags, as the catalogue maps them.
struct Catalogue {
    // Kept apart from the items because main remembers the views in a call of their own, with
    // other options.
    QList<media::MediaItem> views;
    QList<media::MediaItem> items;
};

Catalogue browsed()
{
    const Json episode = fixture("item_episode.json");
    const Json season = fixture("item_season.json");
    const Json series = fixture("item_series.json");
    Catalogue c;
    for (const auto &view : fixture("user_views.json")["Items"])
        c.views.append(mapped(view));
    const std::string library = fixture("item_series.json")["ParentId"];
    // The size test is repeated in the inner loops, because one turn of this loop can add up to 34
    // items and would overshoot the limit.
    for (int s = 0; c.items.size() < kCachedItems; ++s) {
        Json one = series;
        one["Id"] = idOf("series", s);
        one["Name"] = "Serie " + std::to_string(s);
        one["ParentId"] = library;
        c.items.append(mapped(one));
        for (int n = 1; n <= 3 && c.items.size() < kCachedItems; ++n) {
            Json part = season;
            // The season number is at most 3, so s * 10 + n is unique: series 12, season 3 becomes
            // 123. The episodes below rebuild the same value for their ParentId, so both must
            // change together.
            part["Id"] = idOf("season", s * 10 + n);
            part["ParentId"] = idOf("series", s);
            part["SeriesId"] = idOf("series", s);
            part["IndexNumber"] = n;
            c.items.append(mapped(part));
            for (int e = 1; e <= 10 && c.items.size() < kCachedItems; ++e) {
                Json ep = episode;
                // Two decimal places are left for the episode, which goes up to 10: series 12,
                // season 3, episode 10 becomes 12310.
                ep["Id"] = idOf("episode", (s * 10 + n) * 100 + e);
                ep["Name"] = "Episodio " + std::to_string(e);
                ep["ParentId"] = idOf("season", s * 10 + n);
                ep["SeriesId"] = idOf("series", s);
                ep["ParentIndexNumber"] = n;
                ep["IndexNumber"] = e;
                ep["Overview"] = "Capítulo " + std::to_string(e) + " de la temporada " + std::to_string(n) + ".";
                c.items.append(mapped(ep));
            }
        }
    }
    return c;
}

// A page read again (half of it) and a page never seen (the other half).
QList<media::MediaItem> nextPage(const Catalogue &c)
{
    const Json episode = fixture("item_episode.json");
    QList<media::MediaItem> page;
    // Steps of 37 reach index 49 * 37 = 1813, so kCachedItems must stay above that. A series block
    // is 34 items long, so the step drifts through it and picks different kinds of item. The new
    // overview makes these items differ from their cached form, while their ids stay the same.
    for (int i = 0; i < kRememberedItems / 2; ++i)
        page.append(c.items[i * 37].with(&media::MediaItem::overview, QStringLiteral("Read again")));
    // The "fresh" prefix is not used by browsed(), so these ids are new to the cache. The loop
    // fills whatever the first half left open, here 50 items.
    for (int i = 0; page.size() < kRememberedItems; ++i) {
        Json ep = episode;
        ep["Id"] = idOf("fresh", i);
        ep["Name"] = "Nuevo " + std::to_string(i);
        page.append(mapped(ep));
    }
    return page;
}

QList<media::DownloadItem> downloadsOf(const Catalogue &c)
{
    QList<media::DownloadItem> out;
    for (const auto &item : c.items) {
        // Stops at the first 300 episodes in catalogue order. With 30 episodes to a full series,
        // they all come from the first ten series.
        if (out.size() == kDownloads)
            break;
        if (item.type != QStringLiteral("Episode"))
            continue;
        media::DownloadItem d;
        // Uses the same source id as the cache, so the downloads and the cached items belong to
        // one server.
        d.id = media::downloadId(kSource, item.id, settings::QualityProfile::direct);
        d.mediaItemId = item.id;
        d.title = item.name.value_or(QStringLiteral("Untitled"));
        d.status = media::DownloadStatus::completed;
        d.localFilePath = QStringLiteral("/docs/downloads/") + d.id + QStringLiteral(".mp4");
        d.mediaItemJson = item.toJson();
        // The size is read before the append, so the records are one millisecond apart, from +0
        // for the first to +299 for the last, and no two share a creation time.
        d.createdAt = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000 + out.size(), DateTime::Zone::Local);
        out.append(d);
    }
    return out;
}

std::shared_ptr<catalog::CatalogCacheRepository> cacheOver(std::shared_ptr<storage::PreferenceStore> store,
                                                           const QString &documents)
{
    catalog::CatalogCacheEnvironment environment;
    // Captures the folder by value, because the function outlives this call inside the
    // environment.
    environment.documentsDir = [documents] { return documents; };
    return std::make_shared<catalog::CatalogCacheRepository>(std::move(store), kSource, kUser, environment);
}

std::shared_ptr<storage::SqlitePreferenceStore> openStore(const QString &folder)
{
    // Waits for the store to open. Each call opens the same file name in the folder, which is how
    // main gets back to the seeded data.
    return QCoro::waitFor(storage::SqlitePreferenceStore::open(folder + QStringLiteral("/preferences.sqlite")));
}

// The cache's own stored size: its head and its item entries, in UTF-8.
qint64 cacheBytes(const storage::PreferenceStore &store, const QString &key)
{
    qint64 bytes = 0;
    for (const auto &stored : store.keys()) {
        // The slash keeps out other preferences whose names merely begin with the cache's key. The
        // key names themselves are not counted, only their values.
        if (stored == key || stored.startsWith(key + u'/'))
            bytes += store.getString(stored).value_or(QString()).toUtf8().size();
    }
    return bytes;
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 2) + QStringLiteral(" MB");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    StallProbe probe;
    QTemporaryDir folder;
    const Catalogue catalogue = browsed();

    {
        // What earlier runs of the app left: the libraries and 10,000 items, then a restart.
        auto store = openStore(folder.path());
        auto cache = cacheOver(store, folder.path());
        // The items are remembered only if the views went in, since || stops at the first failure.
        if (!QCoro::waitFor(cache->remember(catalogue.views, catalog::RememberOptions{std::nullopt, true}))
            || !QCoro::waitFor(cache->remember(catalogue.items))) {
            std::fprintf(stderr, "catalog-remember: seeding the cache failed\n");
            return 1;
        }
    }
    // A second store and cache over the same file. The pair that did the seeding went out of scope
    // with the block above, so the measured call does not start from those objects.
    auto store = openStore(folder.path());
    auto cache = cacheOver(store, folder.path());
    // Built before the counters and the clock start, so that making the test data is not charged
    // to the remember.
    const QList<media::MediaItem> page = nextPage(catalogue);
    const qint64 sizeBefore = cacheBytes(*store, cache->key());

    // Handles events left over from the setup first, otherwise their cost would show up as a stall
    // of the remember.
    QCoreApplication::processEvents();
    const IoCounters before = readIoCounters();
    QElapsedTimer took;
    took.start();
    probe.restart();
    const auto remembered = QCoro::waitFor(cache->remember(page));
    // Read straight after the wait, before the main thread does more work that would hold up the
    // probe's timer.
    const double rememberStall = probe.longestMs();
    const qint64 rememberMs = took.elapsed();
    // Taken while the store is still open, so anything written when it closes is not part of the
    // figure.
    const IoCounters after = readIoCounters();
    if (!remembered) {
        std::fprintf(stderr, "catalog-remember: the remember failed: %s\n", qPrintable(remembered.error().message()));
        return 1;
    }
    // Measured after the remember, so the ratio is taken against the cache with its new items.
    const qint64 valueBytes = cacheBytes(*store, cache->key());
    const qint64 written = after.storageBytes - before.storageBytes;

    // The offline catalogue from that cache: read and decoded, then built, both off the UI thread.
    const QList<media::DownloadItem> downloads = downloadsOf(catalogue);
    QCoreApplication::processEvents();
    probe.restart();
    took.restart();
    Json cached = QCoro::waitFor(cache->read());
    const qint64 readMs = took.elapsed();
    // Counted now because the JSON is moved into build() on the next line.
    const std::size_t cachedItems = cached["items"].size();
    auto offline = QCoro::waitFor(catalog::OfflineMediaRepository::build(downloads, std::move(cached)));
    // The clock was not restarted after the read, so this includes readMs: 100 ms here with 40 ms
    // of reading leaves 60 ms for the build. The stall below covers both steps as well.
    const qint64 buildMs = took.elapsed();
    const double buildStall = probe.longestMs();
    const auto views = QCoro::waitFor(offline->getUserViews());
    // At least 10,050 items are expected: the 10,000 seeded ones and the 50 fresh ones. The 50
    // read again share ids with cached items and add nothing to the count.
    if (cachedItems < std::size_t(kCachedItems + kRememberedItems / 2) || !views || views->isEmpty()) {
        std::fprintf(stderr, "catalog-remember: the cache or the offline catalogue is incomplete\n");
        return 1;
    }

    std::printf("catalog-remember: %d items remembered into a cache of %d (%s before, %s after)\n", kRememberedItems,
                kCachedItems, qPrintable(megabytes(sizeBefore)), qPrintable(megabytes(valueBytes)));
    std::printf("catalog-remember offline catalogue: %lld ms to build from the cache (%lld ms reading it), %d "
                "downloads, stall %.1f ms\n",
                static_cast<long long>(buildMs), static_cast<long long>(readMs), kDownloads, buildStall);
    std::printf("catalog-remember remember: %lld ms in all, stall %.1f ms, target %.0f ms; write() bytes %s, "
                "cancelled %s\n",
                static_cast<long long>(rememberMs), rememberStall, kTargetStallMs,
                qPrintable(megabytes(after.writeCallBytes - before.writeCallBytes)),
                qPrintable(megabytes(after.cancelledBytes - before.cancelledBytes)));
    // 3 MB written for a 2 MB cache gives 1.5, which is just on the target. An empty cache gives 0
    // and not a division by zero.
    const double ratio = valueBytes > 0 ? double(written) / double(valueBytes) : 0.0;
    std::printf("catalog-remember: ours %lld, reference %lld, ratio %.3g, target %.1f\n",
                static_cast<long long>(written), static_cast<long long>(valueBytes), ratio, kTargetRatio);
    return 0;
}
