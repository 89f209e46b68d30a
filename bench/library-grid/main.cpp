// library-grid: a library of 10,000 items scrolled from its top to its end in the catalogue tab
// of the real app (pages fetched from a fake media server on the way, artwork included), against
// a bare GridView of 10,000 plain rectangles in the same geometry scrolled the same way (the same
// number of pixels per frame). Each runs in a process of its own under the same display; the
// figures are the 95th percentile of the frame times while scrolling and the growth of resident
// memory from the first screenful to the end. Run with no argument (bench/run library-grid).
#include "library_bench.h"

#include "app/core/library/library_paging.h"
#include "app/core/media/media_item.h"
#include "app/core/router/app_router.h"
#include "support/await_task.h"

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>

#include <any>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace velmo;
using namespace velmo::bench;

namespace {

constexpr int kItems = 10'000;
constexpr qreal kStep = 240; // pixels per frame
constexpr double kTargetFrames = 1.5;
constexpr double kTargetMemory = 2.0;

// The catalogue grid's geometry at 1280 px: 16 px margins, cells at most 160 wide, 12 apart,
// 0.55 wide per unit of height (see LibraryGridView.qml).
const QByteArray kReference = R"qml(
import QtQuick
Rectangle {
    width: 1280
    height: 720
    color: "#111111"
    GridView {
        objectName: "grid"
        anchors.fill: parent
        anchors.topMargin: 96
        leftMargin: 16
        rightMargin: 4
        topMargin: 16
        bottomMargin: 16
        readonly property int columns: Math.max(1, Math.ceil((width - 32 + 12) / 172))
        readonly property real cell: (width - 32 - (columns - 1) * 12) / columns
        cellWidth: cell + 12
        cellHeight: cell / 0.55 + 12
        model: 10000
        delegate: Rectangle {
            width: GridView.view.cell
            height: GridView.view.cell / 0.55
            color: index % 2 ? "#2A3035" : "#23282C"
        }
    }
}
)qml";

struct Figures {
    double p95 = 0;
    qint64 growthKiB = 0;
    int frames = 0;
};

void report(const Figures &f)
{
    std::printf("frames %d p95 %.3f growth %lld\n", f.frames, f.p95, static_cast<long long>(f.growthKiB));
    std::fflush(stdout);
}

int runReference()
{
    QQmlEngine engine;
    QQuickWindow view;
    QQmlComponent component(&engine);
    component.setData(kReference, QUrl(QStringLiteral("qrc:/bench/Reference.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    root->setParentItem(view.contentItem());
    view.resize(1280, 720);
    view.show();
    auto *grid = test::findItem(root.get(), QStringLiteral("grid"));
    FrameRecorder recorder(&view);
    waitUntil([&] { return view.isExposed(); });
    waitUntil([] { return false; }, 500);
    const qint64 before = residentKiB(engine);
    if (!scrollToEnd(&view, grid, kStep, recorder, [] { return true; }))
        return 1;
    const auto frames = recorder.intervals();
    report({percentile(frames, 95), residentKiB(engine) - before, int(frames.size())});
    return 0;
}

// What the growth is made of, taken apart after it was measured (the figure is not changed):
// the catalogue cache held by the preference store, then the library page (the paging cell's
// items, the grid's model and delegates, decoded artwork), and, for comparison, the same 10,000
// records built on their own. Printed as "breakdown" lines before the figures.
void breakDown(BenchApp &app, qint64 growthKiB)
{
    const auto line = [](const char *what, qint64 kib) {
        std::printf("breakdown %s: %lld KiB\n", what, static_cast<long long>(kib));
    };
    line("growth", growthKiB);
    qint64 last = residentKiB(app.engine());

    auto &store = app.store();
    qint64 cachedChars = 0;
    int cachedEntries = 0;
    for (const auto &key : store.keys()) {
        if (!key.startsWith(QStringLiteral("offline_catalog_v1_")))
            continue;
        cachedChars += key.size() + store.getString(key).value_or(QString()).size();
        ++cachedEntries;
        test::awaitTask(store.remove(key));
    }
    qint64 now = residentKiB(app.engine());
    std::printf("breakdown catalogue cache entries: %d, %lld KiB of text (UTF-16)\n", cachedEntries,
                static_cast<long long>(cachedChars * 2 / 1024));
    line("catalogue cache in the preference store (released)", last - now);
    last = now;

    // The page's decoded artwork and live cells, as they stand at the end.
    qint64 decodedBytes = 0;
    int images = 0;
    int cells = 0;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (item->inherits("QQuickImage") && item->property("status").toInt() == 1 /* Ready */) {
            ++images;
            decodedBytes += qint64(item->implicitWidth()) * qint64(item->implicitHeight()) * 4;
        }
        if (item->objectName().startsWith(QStringLiteral("gridCard_")))
            ++cells;
        for (auto *child : item->childItems())
            visit(child);
    };
    visit(app.topScreen());
    std::printf("breakdown grid cells alive: %d; decoded images on the page: %d, %lld KiB\n", cells, images,
                static_cast<long long>(decodedBytes / 1024));

    app.container().read(core::routerProvider)->pop();
    waitUntil([&] { return !app.container().exists(library::libraryPaginationProvider(kLibraryId)); });
    now = residentKiB(app.engine());
    line("library page: paging cell's items, grid model, delegates, artwork (released)", last - now);
    last = now;

    {
        QList<media::MediaItem> records;
        records.reserve(kItems);
        for (const auto &json : test::FakeLibrary::movies(kItems))
            records.append(media::MediaItem::fromJson(json));
        const qint64 held = residentKiB(app.engine());
        line("10,000 media records alone (built for comparison)", held - now);
        std::printf("breakdown sizeof(MediaItem): %zu bytes\n", sizeof(media::MediaItem));
    }
    std::fflush(stdout);
}

int runOurs()
{
    test::prepareScreenTests(QStringLiteral("en"));
    BenchApp app(kItems);
    if (!app.start()) {
        std::fprintf(stderr, "the app did not reach /home\n");
        return 1;
    }
    auto library = std::make_shared<const media::MediaItem>(
        media::MediaItem{kLibraryId}.with(&media::MediaItem::name, QStringLiteral("Movies")));
    app.container().read(core::routerProvider)->push(core::routes::libraryOf(kLibraryId), std::any(library));
    if (!waitUntil([&] { return app.topScreen() && app.topScreen()->objectName() == QStringLiteral("libraryPage"); }))
        return 1;
    test::findItem(app.topScreen(), QStringLiteral("libraryTabs"))->setProperty("currentIndex", 1);
    QQuickItem *grid = nullptr;
    QObject *gridModel = nullptr;
    if (!waitUntil([&] {
            grid = test::findItem(app.topScreen(), QStringLiteral("catalogGrid"));
            auto *view = test::findItem(app.topScreen(), QStringLiteral("libraryGrid"));
            gridModel = view ? view->property("model").value<QObject *>() : nullptr;
            return grid && grid->isVisible() && gridModel && gridModel->property("hasMore").toBool();
        }))
        return 1;
    FrameRecorder recorder(app.window());
    waitUntil([] { return false; }, 500);
    auto *items = gridModel->property("items").value<QAbstractItemModel *>();
    const qint64 before = residentKiB(app.engine());
    // The fake server keeps every request it saw; that is the bench's memory, not the app's. The
    // clearing is only posted to the server's thread: waiting for it would hold the app's UI
    // thread for as long as the server is busy answering, which is no cost of the app's.
    const auto clearLog = [&](Qt::ConnectionType type) {
        QMetaObject::invokeMethod(
            &app.server(), [&] { app.server().clearLog(); }, type);
    };
    QTimer clearing;
    QObject::connect(&clearing, &QTimer::timeout, [&] { clearLog(Qt::QueuedConnection); });
    clearing.start(200);
    const bool done = scrollToEnd(app.window(), grid, kStep, recorder, [&] {
        return items->rowCount() >= kItems && !gridModel->property("hasMore").toBool();
    });
    if (!done) {
        std::fprintf(stderr, "the grid did not reach its end (%d items)\n", items->rowCount());
        return 1;
    }
    const auto frames = recorder.intervals();
    clearing.stop();
    clearLog(Qt::BlockingQueuedConnection);
    const qint64 after = residentKiB(app.engine());
    breakDown(app, after - before);
    report({percentile(frames, 95), after - before, int(frames.size())});
    return 0;
}

std::optional<Figures> runChild(const QString &mode)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {mode});
    if (!child.waitForFinished(900'000) || child.exitCode() != 0)
        return std::nullopt;
    const auto lines = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u'\n');
    for (const auto &line : lines) {
        if (line.startsWith(u"breakdown "))
            std::printf("library-grid: %s\n", qPrintable(line.mid(10)));
    }
    const auto parts = lines.constLast().split(u' ');
    if (parts.size() < 6)
        return std::nullopt;
    return Figures{parts.at(3).toDouble(), parts.at(5).toLongLong(), parts.at(1).toInt()};
}

} // namespace

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    const auto mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == u"--reference")
        return runReference();
    if (mode == u"--ours")
        return runOurs();

    const auto reference = runChild(QStringLiteral("--reference"));
    const auto ours = runChild(QStringLiteral("--ours"));
    if (!reference || !ours) {
        std::fprintf(stderr, "library-grid: a run failed\n");
        return 1;
    }
    // Growth below 1 MiB counts as 1 MiB: a bare grid may grow by almost nothing.
    const double referenceGrowth = std::max<double>(double(reference->growthKiB), 1024.0);
    std::printf("library-grid: frames ours %d, reference %d\n", ours->frames, reference->frames);
    std::printf("library-grid: memory growth ours %lld KiB, reference %lld KiB, ratio %.2f, target %.1f\n",
                static_cast<long long>(ours->growthKiB), static_cast<long long>(reference->growthKiB),
                double(ours->growthKiB) / referenceGrowth, kTargetMemory);
    std::printf("library-grid: ours %.2f ms, reference %.2f ms, ratio %.2f, target %.1f\n", ours->p95, reference->p95,
                ours->p95 / reference->p95, kTargetFrames);
    return 0;
}
