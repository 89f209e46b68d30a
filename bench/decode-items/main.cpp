// decode-items: turns a 10,000-item /Items answer (the recorded shape, each item with its media
// source and streams) into media records the way the catalogue does: the HTTP layer's JSON
// decode, the client's page reader and the catalogue's item mapping. The reference is
// QJsonDocument parsing the same bytes. A 1 ms timer on the UI thread measures the longest stall
// while ours runs. Figures are the best of a few runs.
#include "app/core/catalog/item_conversion.h"
#include "app/jellyfin_api/api/jellyfin_page_reader.h"
#include "platform/http/json_decoder.h"
#include "support/stall_probe.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace velmo;
using Json = nlohmann::ordered_json;

using velmo::bench::StallProbe;

namespace {

constexpr int kItems = 10'000;
constexpr int kRuns = 5;
constexpr double kTargetRatio = 2.0;
constexpr double kTargetStallMs = 16;
// Answers this large are decoded on a worker by the HTTP layer (its default threshold).
constexpr qsizetype kBackgroundJsonThreshold = 256 * 1024;

Json fixture(const char *name)
{
    QFile file(QStringLiteral(VELMO_FIXTURES_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return Json::parse(file.readAll().toStdString());
}

// The answer a server gives for a library of kItems movies asked with the catalogue's fields.
QByteArray answerBytes()
{
    Json item = fixture("items_page.json")["Items"][0];
    // Keys a server sends only for fields the catalogue does not ask for.
    for (const char *key : {"ExternalUrls", "ProviderIds", "Studios", "GenreItems", "Taglines", "RemoteTrailers",
                            "Genres", "Tags", "ProductionLocations", "LockedFields", "LockData"})
        item.erase(key);
    const Json source = fixture("playback_info.json")["MediaSources"][0];
    item["MediaSources"] = Json::array({source});
    item["MediaStreams"] = source["MediaStreams"];
    Json items = Json::array();
    for (int i = 0; i < kItems; ++i) {
        Json one = item;
        const std::string id = QByteArray::number(0x3f1c9d0e00000000LL + i, 16).rightJustified(32, '0').toStdString();
        one["Id"] = id;
        one["Name"] = "Película " + std::to_string(i);
        one["MediaSources"][0]["Id"] = id;
        one["RunTimeTicks"] = 60'000'000'000LL + i;
        one["UserData"]["PlaybackPositionTicks"] = (i % 7) * 10'000'000LL;
        one["UserData"]["Played"] = i % 3 == 0;
        items.push_back(std::move(one));
    }
    Json answer = Json::object();
    answer["Items"] = std::move(items);
    answer["TotalRecordCount"] = kItems;
    answer["StartIndex"] = 0;
    return QByteArray::fromStdString(answer.dump());
}

struct Stages {
    double decodeMs = 0;
    double readMs = 0;
    double mapMs = 0;
    double totalMs = 0;
    // Kept by the caller past the measurement, as a screen keeps what it shows.
    QList<media::MediaItem> items;
};

// Ours: the stages the catalogue runs for a list answer, each where the app runs it: the HTTP
// layer decodes the body, the items facet reads its page, the catalogue maps the page's items.
QCoro::Task<Stages> decodeOurs(QByteArray bytes)
{
    Stages stages;
    QElapsedTimer total;
    total.start();
    QElapsedTimer stage;
    stage.start();
    auto decoding = http::decodeJson(bytes, kBackgroundJsonThreshold);
    auto json = co_await decoding;
    jellyfin::JellyfinResponse response;
    response.status = 200;
    response.data = std::move(json);
    stages.decodeMs = double(stage.nsecsElapsed()) / 1e6;
    stage.restart();
    auto reading = jellyfin::detail::readItemPage(std::move(response));
    auto page = co_await reading;
    stages.readMs = double(stage.nsecsElapsed()) / 1e6;
    stage.restart();
    auto mapping = catalog::toMediaItems(std::move(page.items));
    stages.items = co_await mapping;
    stages.mapMs = double(stage.nsecsElapsed()) / 1e6;
    stages.totalMs = double(total.nsecsElapsed()) / 1e6;
    co_return stages;
}

QCoro::Task<int> run()
{
    const QByteArray bytes = answerBytes();
    std::printf("answer: %d items, %.1f MB\n", kItems, double(bytes.size()) / 1e6);

    double reference = 1e18;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto document = QJsonDocument::fromJson(bytes);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!document.isObject())
            qFatal("the reference did not parse the answer");
        reference = std::min(reference, ms);
    }

    StallProbe probe;
    Stages best;
    best.totalMs = 1e18;
    double stall = 0;
    for (int i = 0; i < kRuns; ++i) {
        probe.restart();
        auto decoding = decodeOurs(bytes);
        Stages stages = co_await decoding;
        stall = std::max(stall, probe.longestMs());
        if (stages.items.size() != kItems)
            qFatal("decoded %lld items", qlonglong(stages.items.size()));
        stages.items.clear();
        if (stages.totalMs < best.totalMs)
            best = stages;
    }
    std::printf("ours by stage: JSON decode %.1f ms, page read %.1f ms, item mapping %.1f ms (each on a worker)\n",
                best.decodeMs, best.readMs, best.mapMs);
    std::printf("decode-items: longest UI-thread stall %.1f ms, target %.0f\n", stall, kTargetStallMs);
    std::printf("decode-items: ours %.1f, reference %.1f, ratio %.2f, target %.1f\n", best.totalMs, reference,
                best.totalMs / reference, kTargetRatio);
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 1;
    auto task = [](int *out) -> QCoro::Task<> {
        auto running = run();
        *out = co_await running;
        QCoreApplication::quit();
    }(&status);
    app.exec();
    return status;
}
