// library-open: choosing a library of 10,000 items on the side rail until the first frame that
// shows its grid's first screenful, against the time the fake media server needs to answer the
// first page the grid asks for (the same request, replayed with the same headers from the same
// process). Medians of a few openings; the library is left for home between them, so each opening
// starts without cells of that library. Run under a display (bench/run library-open).
#include "library_bench.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace velmo;
using namespace velmo::bench;

namespace {

constexpr int kItems = 10'000;
constexpr int kRuns = 7;
constexpr double kTarget = 1.5;
// Home, search, then the one library.
constexpr int kLibraryDestination = 2;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds from choosing the library to the first frame after its grid got its first page.
std::optional<double> openOnce(BenchApp &app, QObject *shell)
{
    QMetaObject::invokeMethod(shell, "select", Q_ARG(int, 0));
    if (!waitUntil([&] { return app.item(QStringLiteral("homeDashboard")) != nullptr; }))
        return std::nullopt;
    waitUntil([] { return false; }, 300);

    QElapsedTimer clock;
    std::atomic<qint64> shownAt{-1};
    std::atomic<bool> ready{false};
    const auto frames = QObject::connect(
        app.window(), &QQuickWindow::frameSwapped, app.window(),
        [&] {
            if (ready && shownAt < 0)
                shownAt = clock.nsecsElapsed();
        },
        Qt::DirectConnection);
    clock.start();
    QMetaObject::invokeMethod(shell, "select", Q_ARG(int, kLibraryDestination));
    const bool ok = waitUntil([&] {
        if (!ready) {
            auto *view = app.item(QStringLiteral("libraryGrid"));
            auto *model = view ? view->property("model").value<QObject *>() : nullptr;
            if (model && model->property("status").toInt() == 3 /* Ready */) {
                ready = true;
                app.window()->update();
            }
        }
        return shownAt >= 0;
    });
    QObject::disconnect(frames);
    if (!ok)
        return std::nullopt;
    return double(shownAt) / 1e6;
}

// Milliseconds for the server to answer `request` as the app sent it.
double answerTime(QNetworkAccessManager &network, const test::RecordedRequest &recorded, const QString &base)
{
    QNetworkRequest request(QUrl(base + recorded.target()));
    for (const auto &[name, value] : recorded.headers) {
        if (name.compare("Host", Qt::CaseInsensitive) != 0 && name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            request.setRawHeader(name, value);
    }
    QElapsedTimer clock;
    clock.start();
    auto *reply = network.get(request);
    waitUntil([&] { return reply->isFinished(); });
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    reply->readAll();
    reply->deleteLater();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication application(argc, argv);
    test::prepareScreenTests(QStringLiteral("en"));
    BenchApp app(kItems);
    if (!app.start()) {
        std::fprintf(stderr, "library-open: the app did not reach /home\n");
        return 1;
    }
    auto *shell = app.item(QStringLiteral("tabletShell"));
    QObject *model = shell ? shell->property("model").value<QObject *>() : nullptr;
    if (!model || !waitUntil([&] { return model->property("libraryCount").toInt() == 1; })) {
        std::fprintf(stderr, "library-open: no side rail with the library\n");
        return 1;
    }
    // One opening to warm up (shader and glyph caches), not counted.
    if (!openOnce(app, model)) {
        std::fprintf(stderr, "library-open: the grid did not show\n");
        return 1;
    }
    std::vector<double> ours;
    for (int i = 0; i < kRuns; ++i) {
        const auto ms = openOnce(app, model);
        if (!ms) {
            std::fprintf(stderr, "library-open: the grid did not show\n");
            return 1;
        }
        ours.push_back(*ms);
    }
    std::optional<test::RecordedRequest> firstPage;
    for (const auto &request : app.server().requests("GET", QStringLiteral("/Items"))) {
        if (request.queryValue(QStringLiteral("startIndex")) == QStringLiteral("0")
            && request.queryValue(QStringLiteral("limit")) == QStringLiteral("100"))
            firstPage = request;
    }
    if (!firstPage) {
        std::fprintf(stderr, "library-open: the grid asked for no first page\n");
        return 1;
    }
    QNetworkAccessManager network;
    answerTime(network, *firstPage, app.server().baseUrl());
    std::vector<double> reference;
    for (int i = 0; i < kRuns; ++i)
        reference.push_back(answerTime(network, *firstPage, app.server().baseUrl()));
    const double o = median(ours);
    const double r = median(reference);
    std::printf("library-open: ours %.2f ms, reference %.2f ms, ratio %.2f, target %.1f\n", o, r, o / r, kTarget);
    return 0;
}
