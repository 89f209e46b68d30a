// prefs-write: with a 20 MB value stored under one key, writes a 1 KB value under another key
// and measures what that write costs: the bytes the process writes to disk for it and the longest
// the UI thread is kept from its event loop. Ours is the SQLite store, the reference the
// JSON-file store, over the same data in the same run.
#include "json_file_preference_store.h"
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
#include <functional>
#include <memory>

using namespace velmo;
using namespace velmo::storage;

using velmo::bench::IoCounters;
using velmo::bench::readIoCounters;
using velmo::bench::StallProbe;

namespace {

constexpr qsizetype kLargeValueChars = qsizetype(20) * 1024 * 1024;
constexpr qsizetype kSmallValueChars = 1024;
constexpr int kSmallWrites = 20;
constexpr double kTargetBytes = 64 * 1024;
constexpr double kTargetStallMs = 16;

QString largeValue()
{
    // A catalogue cache is JSON text; its content does not matter here, only its size.
    QString text(kLargeValueChars, Qt::Uninitialized);
    quint32 state = 12345;
    for (auto &c : text) {
        state = state * 1664525u + 1013904223u;
        c = QChar(u'a' + char16_t((state >> 24) % 26));
    }
    return text;
}

QString smallValue(int n)
{
    QString text = QStringLiteral("{\"id\":\"download-%1\",\"progress\":%2,\"notes\":\"").arg(n).arg(n * 5);
    text += QString(kSmallValueChars - text.size() - 2, u'x');
    text += QStringLiteral("\"}");
    return text;
}

struct Cost {
    qint64 bytes = 0;          // storage layer, worst write
    qint64 writeCallBytes = 0; // write() calls, worst write
    double stallMs = 0;        // worst write
};

using Opener = std::function<std::shared_ptr<PreferenceStore>(const QString &folder)>;

bool awaitWrite(QCoro::Task<Result<void>> write)
{
    const auto result = QCoro::waitFor(std::move(write));
    if (!result)
        std::fprintf(stderr, "write failed: %s\n", qPrintable(result.error().message()));
    return result.has_value();
}

// Stores the large value, opens the store again (a later run of the app), then times the small writes.
std::optional<Cost> measure(const Opener &open, const QString &large, StallProbe &probe)
{
    QTemporaryDir folder;
    {
        auto store = open(folder.path());
        if (!awaitWrite(store->setString(QStringLiteral("catalogue/cache"), large)))
            return std::nullopt;
    }
    auto store = open(folder.path());
    Cost worst;
    for (int n = 0; n < kSmallWrites; ++n) {
        const QString value = smallValue(n);
        QCoreApplication::processEvents();
        const IoCounters before = readIoCounters();
        probe.restart();
        if (!awaitWrite(store->setString(QStringLiteral("downloads/records"), value)))
            return std::nullopt;
        const double stall = probe.longestMs();
        const IoCounters after = readIoCounters();
        worst.bytes = std::max(worst.bytes, after.storageBytes - before.storageBytes);
        worst.writeCallBytes = std::max(worst.writeCallBytes, after.writeCallBytes - before.writeCallBytes);
        worst.stallMs = std::max(worst.stallMs, stall);
    }
    if (store->getString(QStringLiteral("catalogue/cache")).value_or(QString()).size() != large.size())
        return std::nullopt;
    return worst;
}

QString bytesText(double bytes)
{
    const bool megabytes = bytes >= 1024.0 * 1024.0;
    const double amount = bytes / (megabytes ? 1024.0 * 1024.0 : 1024.0);
    const int decimals = amount == double(qint64(amount)) ? 0 : 1;
    return QString::number(amount, 'f', decimals) + (megabytes ? QStringLiteral(" MB") : QStringLiteral(" KB"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    StallProbe probe;
    const QString large = largeValue();

    const Opener sqlite = [](const QString &folder) -> std::shared_ptr<PreferenceStore> {
        return QCoro::waitFor(SqlitePreferenceStore::open(folder + QStringLiteral("/preferences.sqlite")));
    };
    const Opener json = [](const QString &folder) -> std::shared_ptr<PreferenceStore> {
        return QCoro::waitFor(JsonFilePreferenceStore::open(folder + QStringLiteral("/preferences.json")));
    };
    const auto ours = measure(sqlite, large, probe);
    const auto reference = measure(json, large, probe);
    if (!ours || !reference) {
        std::fprintf(stderr, "prefs-write: a store failed\n");
        return 1;
    }

    std::printf("prefs-write: a 20 MB value stored, then %d writes of 1 KB under another key; worst write of each\n",
                kSmallWrites);
    std::printf("prefs-write write() bytes: ours %s, reference %s\n",
                qPrintable(bytesText(double(ours->writeCallBytes))),
                qPrintable(bytesText(double(reference->writeCallBytes))));
    std::printf("prefs-write stall: ours %.1f ms, reference %.1f ms, target %.0f ms\n", ours->stallMs,
                reference->stallMs, kTargetStallMs);
    const double ratio = reference->bytes > 0 ? double(ours->bytes) / double(reference->bytes) : 0.0;
    std::printf("prefs-write: ours %s, reference %s, ratio %.4g, target %s\n",
                qPrintable(bytesText(double(ours->bytes))), qPrintable(bytesText(double(reference->bytes))), ratio,
                qPrintable(bytesText(kTargetBytes)));
    return 0;
}
