// library-grid: a library of 10,000 items scrolled from its top to its end in the catalogue tab
// of the real app (pages fetched from a fake media server on the way, artwork included), against
// two plain QML grids in the same geometry scrolled the same way (the same number of pixels per
// frame): the content grid, whose cells draw what ours draw (a rounded frame, a picture of their
// own decoded off the UI thread at its own size and faded in, a bold two-line name and a year)
// from the rows of a plain list model, the reference;
// and the bare grid of plain rectangles, the floor no grid that draws pictures and texts reaches.
// Each runs in a process of its own under the same display, three rounds in one run; the figures
// are the 95th percentile of the frame times while scrolling and the growth of resident memory
// from the first screenful to the end, the medians of the rounds. Run with no argument
// (bench/run library-grid).
#include "library_bench.h"

#include "app/core/library/library_paging.h"
#include "app/core/media/media_item.h"
#include "app/core/router/app_router.h"
#include "support/await_task.h"

#include <QAbstractItemModel>
#include <QAbstractListModel>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <any>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace velmo;
using namespace velmo::bench;

namespace {

constexpr int kItems = 10'000;
constexpr int kRounds = 3;
constexpr qreal kStep = 240; // pixels per frame
constexpr double kTargetFrames = 1.5;
// Ours keeps its records and the catalogue cache, which a plain grid holds nothing of: its growth
// has a limit of its own, and the content grid's is printed beside it only for information.
constexpr qint64 kTargetGrowthKiB = 32 * 1024;

// The catalogue grid's geometry at 1280 px, shared by both plain grids: 16 px margins, cells at
// most 160 wide, 12 apart, 0.55 wide per unit of height (see LibraryGridView.qml).
const QByteArray kGridGeometry = R"qml(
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
)qml";

const QByteArray kBare = QByteArray(R"qml(
import QtQuick
Rectangle {
    width: 1280
    height: 720
    color: "#111111"
    GridView {
)qml")
    + kGridGeometry + R"qml(
        model: 10000
        delegate: Rectangle {
            width: GridView.view.cell
            height: GridView.view.cell / 0.55
            color: index % 2 ? "#2A3035" : "#23282C"
        }
    }
}
)qml";

// The same geometry with cells that draw what a catalogue cell draws, as a plain grid would: a
// poster box above a bold name of two lines at most and a small year, the box holding a rounded
// 2:3 frame and in it the cell's own picture, cropped to the frame, decoded off the UI thread at
// its own size (Qt's default: a picture is enlarged when it is drawn, not when it is decoded, as
// ours does for a picture narrower than the 400 px it asks for) and faded in over 500 ms. The
// rows (name, year, picture address) come from a plain C++ list model of 10,000 rows, as ours
// come from its list of records.
// Colours, sizes and texts are the catalogue's (see GridItem.qml, MediaCard.qml,
// MediaArtwork.qml and Theme.qml); the names and years are the fake library's.
const QByteArray kContent = QByteArray(R"qml(
import QtQuick
Rectangle {
    id: page
    property var rows
    width: 1280
    height: 720
    color: "#111111"
    FontMetrics {
        id: nameMetrics
        font.pixelSize: 13
        font.bold: true
    }
    GridView {
)qml")
    + kGridGeometry + R"qml(
        model: page.rows
        delegate: Item {
            id: cell
            objectName: "contentCell"
            required property string name
            required property string year
            required property url picture
            width: GridView.view.cell
            height: GridView.view.cell / 0.55
            Item {
                id: box
                width: parent.width
                height: Math.min(parent.height - 8 - name.height - year.height, width * 1.5)
                Rectangle {
                    id: frame
                    width: Math.min(box.width, box.height * 2 / 3)
                    height: width * 1.5
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    radius: 8
                    color: "#262B2E"
                    Image {
                        id: picture
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        source: cell.picture
                        opacity: status === Image.Ready ? 1 : 0
                        Behavior on opacity {
                            NumberAnimation { duration: 500 }
                        }
                    }
                }
            }
            Text {
                id: name
                anchors.top: box.bottom
                anchors.topMargin: 8
                width: parent.width
                height: 2 * nameMetrics.height
                text: cell.name
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 13
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                verticalAlignment: Text.AlignTop
                color: "#DFE3E7"
            }
            Text {
                id: year
                anchors.top: name.bottom
                width: parent.width
                text: cell.year
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#C0C7CD"
            }
        }
    }
}
)qml";

// The content grid's rows: what a plain program keeps for a cell, its name, year and picture
// address, as texts in a list model.
class ContentRows final : public QAbstractListModel {
public:
    enum Role { Name = Qt::UserRole + 1, Year, Picture };

    explicit ContentRows(const QString &folder)
    {
        m_rows.reserve(kItems);
        for (int i = 0; i < kItems; ++i) {
            m_rows.push_back({QStringLiteral("Movie %1").arg(i + 1, 4, 10, QLatin1Char('0')),
                              QString::number(1970 + (i + 1) % 50),
                              QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("%1.png").arg(i)))});
        }
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return {};
        const auto &row = m_rows[size_t(index.row())];
        switch (role) {
        case Name:
            return row.name;
        case Year:
            return row.year;
        case Picture:
            return row.picture;
        default:
            return {};
        }
    }
    QHash<int, QByteArray> roleNames() const override { return {{Name, "name"}, {Year, "year"}, {Picture, "picture"}}; }

private:
    struct Row {
        QString name;
        QString year;
        QUrl picture;
    };
    std::vector<Row> m_rows;
};

// The content grid's pictures: one 40×60 PNG for each cell (the fake server's poster size), each
// of a colour of its own (25 × 20 × 20 of them), so no two cells share an address or a picture.
bool writePictures(const QString &folder)
{
    for (int i = 0; i < kItems; ++i) {
        QImage image(40, 60, QImage::Format_RGB32);
        image.fill(QColor(64 + i % 25 * 6, 64 + i / 25 % 20 * 8, 64 + i / 500 % 20 * 8));
        if (!image.save(QDir(folder).filePath(QStringLiteral("%1.png").arg(i)), "PNG"))
            return false;
    }
    return true;
}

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

// What a content grid showed at the end, to see that it drew what it should: its live cells, the
// pictures decoded in them and the texts it draws. Printed as a "check" line.
void checkContent(QQuickItem *root, double busyMs)
{
    int cells = 0;
    int images = 0;
    qint64 decodedBytes = 0;
    int texts = 0;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (item->objectName() == u"contentCell" && item->isVisible())
            ++cells;
        if (item->inherits("QQuickImage") && item->property("status").toInt() == 1 /* Ready */) {
            ++images;
            decodedBytes += qint64(item->implicitWidth()) * qint64(item->implicitHeight()) * 4;
        }
        if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty() && item->isVisible())
            ++texts;
        for (auto *child : item->childItems())
            visit(child);
    };
    visit(root);
    std::printf("check content grid cells alive: %d; decoded images: %d, %lld KiB; texts shown: %d; UI thread busy "
                "while scrolling: %.0f ms\n",
                cells, images, static_cast<long long>(decodedBytes / 1024), texts, busyMs);
}

// The bare grid, or with `pictures` (the folder of writePictures) the content grid.
int runPlainGrid(const QString &pictures)
{
    QQmlEngine engine;
    QQuickWindow view;
    // What any QML app whose root is a window gets: the window's own incubation controller,
    // which makes the cells a view wants ahead of need between its frames.
    engine.setIncubationController(view.incubationController());
    QQmlComponent component(&engine);
    const bool content = !pictures.isEmpty();
    component.setData(content ? kContent : kBare, QUrl(QStringLiteral("qrc:/bench/Grid.qml")));
    std::unique_ptr<ContentRows> rows;
    QVariantMap properties;
    if (content) {
        rows = std::make_unique<ContentRows>(pictures);
        properties.insert(QStringLiteral("rows"), QVariant::fromValue(static_cast<QObject *>(rows.get())));
    }
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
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
    const double busyBefore = threadCpuMs();
    if (!scrollToEnd(&view, grid, kStep, recorder, [] { return true; }))
        return 1;
    const double busyMs = threadCpuMs() - busyBefore;
    const auto frames = recorder.intervals();
    const qint64 after = residentKiB(engine);
    if (content)
        checkContent(root.get(), busyMs);
    report({percentile(frames, 95), after - before, int(frames.size())});
    return 0;
}

// What the growth is made of, taken apart after it was measured (the figure is not changed):
// the catalogue cache held by the preference store, then the library page (the paging cell's
// items, the grid's model and delegates, decoded artwork), and, for comparison, the same 10,000
// records built on their own. Printed as "breakdown" lines before the figures.
void breakDown(BenchApp &app, qint64 growthKiB, double busyMs)
{
    const auto line = [](const char *what, qint64 kib) {
        std::printf("breakdown %s: %lld KiB\n", what, static_cast<long long>(kib));
    };
    std::printf("breakdown UI thread busy while scrolling: %.0f ms\n", busyMs);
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
    const double busyBefore = threadCpuMs();
    const bool done = scrollToEnd(app.window(), grid, kStep, recorder, [&] {
        return items->rowCount() >= kItems && !gridModel->property("hasMore").toBool();
    });
    if (!done) {
        std::fprintf(stderr, "the grid did not reach its end (%d items)\n", items->rowCount());
        return 1;
    }
    const double busyMs = threadCpuMs() - busyBefore;
    const auto frames = recorder.intervals();
    clearing.stop();
    clearLog(Qt::BlockingQueuedConnection);
    const qint64 after = residentKiB(app.engine());
    breakDown(app, after - before, busyMs);
    report({percentile(frames, 95), after - before, int(frames.size())});
    return 0;
}

// The three sides, in the order of the first round.
enum Side { Bare, Content, Ours };
constexpr std::array<const char *, 3> kSideNames{"bare", "content", "ours"};

// Runs one side in a child process; its "breakdown" and "check" lines are printed as they come,
// marked with the round.
std::optional<Figures> runChild(Side side, int round, const QString &pictures)
{
    QStringList arguments;
    if (side == Bare)
        arguments = {QStringLiteral("--bare")};
    else if (side == Content)
        arguments = {QStringLiteral("--content"), pictures};
    else
        arguments = {QStringLiteral("--ours")};
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(900'000) || child.exitCode() != 0)
        return std::nullopt;
    const auto lines = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u'\n');
    for (const auto &line : lines) {
        if (line.startsWith(u"breakdown ") || line.startsWith(u"check "))
            std::printf("library-grid: round %d %s: %s\n", round, kSideNames[side], qPrintable(line));
    }
    const auto parts = lines.constLast().split(u' ');
    if (parts.size() < 6)
        return std::nullopt;
    const Figures figures{parts.at(3).toDouble(), parts.at(5).toLongLong(), parts.at(1).toInt()};
    std::printf("library-grid: round %d %s: p95 %.2f ms, growth %lld KiB, %d frames\n", round, kSideNames[side],
                figures.p95, static_cast<long long>(figures.growthKiB), figures.frames);
    std::fflush(stdout);
    return figures;
}

template <typename T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    const auto mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == u"--bare")
        return runPlainGrid({});
    if (mode == u"--content" && argc > 2)
        return runPlainGrid(QString::fromLocal8Bit(argv[2]));
    if (mode == u"--ours")
        return runOurs();

    QTemporaryDir pictures;
    if (!pictures.isValid() || !writePictures(pictures.path())) {
        std::fprintf(stderr, "library-grid: the content grid's pictures could not be written\n");
        return 1;
    }
    // The order turns by one side each round, so that each side runs once first, once second and
    // once last: a change in the machine's load during the run, or what a side leaves warm for
    // the next (the page cache, the font cache), falls on no side alone.
    std::array<std::vector<Figures>, 3> figures;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < 3; ++i) {
            const auto side = Side((i + round) % 3);
            const auto run = runChild(side, round + 1, pictures.path());
            if (!run) {
                std::fprintf(stderr, "library-grid: the %s run of round %d failed\n", kSideNames[side], round + 1);
                return 1;
            }
            figures[side].push_back(*run);
        }
    }
    const auto p95 = [&](Side side) {
        std::vector<double> values;
        for (const auto &f : figures[side])
            values.push_back(f.p95);
        return median(values);
    };
    const auto growth = [&](Side side) {
        std::vector<qint64> values;
        for (const auto &f : figures[side])
            values.push_back(f.growthKiB);
        return median(values);
    };
    std::printf("library-grid: floor (bare grid of rectangles) p95 %.2f ms, growth %lld KiB\n", p95(Bare),
                static_cast<long long>(growth(Bare)));
    std::printf("library-grid: memory growth ours %lld KiB, reference %lld KiB (for information), target for ours "
                "%lld KiB\n",
                static_cast<long long>(growth(Ours)), static_cast<long long>(growth(Content)),
                static_cast<long long>(kTargetGrowthKiB));
    std::printf("library-grid: ours %.2f ms, reference %.2f ms, ratio %.2f, target %.1f\n", p95(Ours), p95(Content),
                p95(Ours) / p95(Content), kTargetFrames);
    return 0;
}
