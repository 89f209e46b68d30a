/*
 * Runs a real download repository against a fake media server, with time moved by hand. A test
 * calls start(), which builds a request and hands the repository's coroutine to startRunning; that
 * returns a shared outcome at once, so the test can go on to steer the server, the clock and
 * `mayContinue` before it reads the result. The callbacks in a request hold a pointer to the
 * fixture, so the fixture must outlive the transfers it starts. The disk helpers let a test bring
 * about a full file system and compare the bytes that arrived.
 */
#pragma once

#include "app/core/downloads/download_record_store.h"
#include "app/features/downloads/data/repositories/download_repository.h"
#include "log_lines.h"
#include "platform/logging/logger.h"
#include "platform/storage/in_memory_preference_store.h"
#include "platform/time/clock.h"
#include "support/fake_media_server.h"
#include "support/test_env.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtTest>

#include <exception>
#include <memory>
#include <optional>

#include <sys/mount.h>

namespace velmo::test {

// A tmpfs of `bytes` mounted over `path` while it exists. Mounting needs root: where the system
// refuses, mounted() is false.
class SmallFileSystem {
public:
    SmallFileSystem(const QString &path, qint64 bytes) : m_path(QFile::encodeName(path))
    {
        // The mount point has to exist first, since mount() creates no folder.
        QDir().mkpath(path);
        const QByteArray options = "size=" + QByteArray::number(bytes);
        // A refusal is kept as a flag and not reported, so a test has to ask mounted() before it
        // relies on the size limit.
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallFileSystem()
    {
        // Only an own mount is undone; after a refusal the path is left alone. MNT_DETACH takes
        // the mount away even while a file on it is still open, where a plain unmount would fail
        // as busy.
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    // A copy would unmount the same path a second time.
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const { return m_mounted; }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

// Takes whole pages at `path` until the file system has none left.
inline void fillUp(const QString &path)
{
    QFile filler(path);
    // Unbuffered, so that each write reaches the file system and a lack of space shows in its
    // result; a buffer would accept the page and fail later.
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray page(4096, 'f');
    // Ends on a short write or on -1. With 64 KiB free, sixteen pages fit and the next write stops
    // the loop. The file is left in place, which keeps the space taken.
    while (filler.write(page) == page.size()) {
    }
}

// The outcome of a coroutine left running while the test drives the server and the clock.
template <class T>
struct Running {
    // Stays empty while the task runs, and for good if it throws.
    std::optional<T> value;
    std::exception_ptr error;
    // Set last, after either `value` or `error`, so a test waits for this one before it looks at
    // them.
    bool done = false;
};

template <class T>
std::shared_ptr<Running<T>> startRunning(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Running<T>>();
    // The lambda captures nothing and takes both objects as parameters: those are moved into the
    // coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement. A QCoro task starts at once and goes on after its handle is dropped, so the
    // returned task needs no keeping.
    [](QCoro::Task<T> task, std::shared_ptr<Running<T>> outcome) -> QCoro::Task<> {
        try {
            outcome->value.emplace(co_await task);
        } catch (...) {
            // Kept for the test to rethrow or inspect; nobody awaits this wrapper, so an exception
            // that left it would be lost.
            outcome->error = std::current_exception();
        }
        outcome->done = true;
    }(std::move(task), outcome);
    return outcome;
}

// The same size and seed give the same bytes each time, so a test can build the expected content
// again instead of storing it.
inline QByteArray randomBytes(qsizetype size, quint32 seed = 7)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    // The bound is exclusive, so the values run from 0 to 255. The loop sets each byte, which is
    // what makes the uninitialized array above usable.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

// A file that can't be opened and an empty file both give an empty array; a test that must tell
// them apart checks for existence as well.
inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates missing parent folders and replaces what the file held.
inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A download repository over an in-memory preference store (or another, see useStore) and a fake
// clock, fetching from a fake media server. Each state it reports is kept in `updates`.
struct TransferFixture {
    static inline const QString kSource = QStringLiteral("src");
    static inline const QString kToken = QStringLiteral("TOKEN-SECRET-1");

    // Declared first and so destroyed last: the folders outlive the server and the fixture's hold
    // on the repository.
    IsolatedUserDirs dirs;
    FakeMediaServer server;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<storage::InMemoryPreferenceStore> prefs = std::make_shared<storage::InMemoryPreferenceStore>();
    std::shared_ptr<downloads::DownloadRecordStore> records;
    std::shared_ptr<downloads::DownloadRepository> repository;
    QList<media::DownloadItem> updates;
    // Read on each canContinue call, so a test can set it to false in the middle of a transfer.
    bool mayContinue = true;
    // How the repository made by useStore flushes and closes partial files.
    downloads::PartialFileCalls partialFileCalls;

    // The repository made here takes `partialFileCalls` as it is by default. A test that changes
    // that field has to call useStore again to get a repository that uses it.
    TransferFixture() { useStore(prefs); }

    QString documents() const { return dirs.root() + QStringLiteral("/Documents"); }

    // Keeps the records in `store` from now on.
    void useStore(std::shared_ptr<storage::PreferenceStore> store)
    {
        // A second call with the same store gives a new repository over the same preferences, as
        // after a restart of the app; `updates` is not cleared.
        records = std::make_shared<downloads::DownloadRecordStore>(std::move(store));
        downloads::DownloadRepository::Environment environment;
        environment.clock = clock;
        // The folder is worked out now and held by value, so this callback doesn't depend on the
        // fixture.
        environment.documentsDir = [folder = documents()] { return folder; };
        environment.partialFileCalls = partialFileCalls;
        repository = std::make_shared<downloads::DownloadRepository>(records, environment);
    }

    // Episodes made with different ids share all other fields, season 1 and episode 2 included, so
    // only the id tells them apart.
    static media::MediaItem episode(const QString &id = QStringLiteral("ep1"))
    {
        media::MediaItem item;
        item.id = id;
        item.name = QStringLiteral("Pilot");
        item.type = QStringLiteral("Episode");
        item.seriesId = QStringLiteral("series1");
        item.seriesName = QStringLiteral("Show");
        item.parentIndexNumber = 1;
        item.indexNumber = 2;
        return item;
    }

    // The path without the query, "/Videos/ep1/stream" for the default episode: the part to route
    // or count on the server.
    QString videoPath(const media::MediaItem &item) const
    {
        return QStringLiteral("/Videos/") + item.id + QStringLiteral("/stream");
    }

    // The address a catalogue gives: the token rides in the query.
    QString videoAddress(const media::MediaItem &item) const
    {
        return server.baseUrl() + videoPath(item) + QStringLiteral("?static=true&api_key=") + kToken;
    }

    downloads::DownloadRepository::StartRequest
    request(const media::MediaItem &item, settings::QualityProfile quality = settings::QualityProfile::high)
    {
        downloads::DownloadRepository::StartRequest start;
        // Returns without suspending, so the flag is read at the moment of the call.
        start.canContinue = [this]() -> QCoro::Task<bool> { co_return mayContinue; };
        start.downloadUrl = videoAddress(item);
        start.item = item;
        start.onUpdate = [this](const media::DownloadItem &record) { updates.append(record); };
        start.quality = quality;
        start.serverId = kSource;
        start.serverUrl = server.baseUrl();
        start.token = kToken;
        return start;
    }

    // Uses the same source id and default quality as request(); a test that starts with another
    // quality has to pass that one here too.
    QString id(const media::MediaItem &item, settings::QualityProfile quality = settings::QualityProfile::high) const
    {
        return media::downloadId(kSource, item.id, quality);
    }
    QString downloadsFolder() const { return repository->downloadsFolder(); }
    QString partialPath(const media::MediaItem &item,
                        settings::QualityProfile quality = settings::QualityProfile::high) const
    {
        return downloadsFolder() + u'/' + id(item, quality) + QStringLiteral(".part");
    }

    std::shared_ptr<Running<media::DownloadItem>>
    start(const media::MediaItem &item, settings::QualityProfile quality = settings::QualityProfile::high)
    {
        return startRunning(repository->startDownload(request(item, quality)));
    }

    // Advances the fake clock by whole seconds, letting the publishes of each tick be stored.
    void advanceSeconds(int seconds)
    {
        // Goes second by second and runs the event loop in between, so work due at one tick is
        // handled before the next. One jump of 5 seconds would give it a single turn instead of
        // five.
        for (int i = 0; i < seconds; ++i) {
            clock->advance(std::chrono::seconds(1));
            QTest::qWait(0);
        }
    }
};

} // namespace velmo::test
