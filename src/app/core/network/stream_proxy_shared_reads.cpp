/*
 * Lets requests that read the same file at the same time use each other's bytes. join gives each a
 * Part in one File per version; the map holds it only weakly, so the bytes go with the last Part,
 * Expected or hold. A reader announces a range with expect and stores what arrives with keep,
 * while others collect it with from or wait for it in awaitFrom. One mutex guards the map, and
 * another in each File guards its pieces, expected ranges and byte count.
 */
#include "app/core/network/stream_proxy_shared_reads.h"

#include <QDeadlineTimer>
#include <QWaitCondition>

#include <algorithm>

namespace velmo::network {

struct SharedReads::File {
    File(FileVersion version, qint64 budget) : version(version), size(version.size), budget(budget) {}

    const FileVersion version;
    const qint64 size;
    const qint64 budget;
    mutable QMutex mutex;
    std::map<qint64, QByteArray> pieces; // by offset; pieces may overlap
    qint64 bytes = 0;
    std::multimap<qint64, qint64> expected; // [from, to) on their way, by from
    mutable QWaitCondition changed;

    bool isExpected(qint64 offset) const
    {
        // Ranges are sorted by start, so the search ends at the first one starting past the
        // offset; they may overlap, so one that ends too early does not settle it.
        for (auto it = expected.begin(); it != expected.end() && it->first <= offset; ++it)
            if (offset < it->second)
                return true;
        return false;
    }

    // The pieces covering [offset, offset + limit) from `offset` on, up to the first gap.
    QList<QByteArray> from(qint64 offset, qint64 limit) const
    {
        QList<QByteArray> out;
        qint64 at = offset;
        // Limiting by what is left of the file keeps a huge limit from overflowing the sum. An
        // offset at or past the end gives an empty list.
        const qint64 end = offset + std::min(limit, size - offset);
        // With pieces [0, 100) and [80, 200), from(50, 100) takes 50 bytes of the first at 50,
        // then 50 of the second, starting 20 bytes into it.
        while (at < end) {
            // The piece that starts last at or before `at` may not reach it while an earlier,
            // longer one does; the pieces are few enough to look back over.
            auto it = pieces.upper_bound(at);
            qint64 reach = at;
            const QByteArray *best = nullptr;
            qint64 bestStart = 0;
            while (it != pieces.begin()) {
                --it;
                const qint64 pieceEnd = it->first + it->second.size();
                if (pieceEnd > reach) {
                    reach = pieceEnd;
                    best = &it->second;
                    bestStart = it->first;
                }
                // keep stores no piece longer than the budget, so one that starts further back
                // than that cannot reach here, nor can those before it.
                if (it->first + budget < at)
                    break;
            }
            if (!best)
                break;
            const qint64 take = std::min(reach, end) - at;
            out.append(best->mid(at - bestStart, take));
            at += take;
        }
        return out;
    }
};

SharedReads::SharedReads(qint64 bytesPerFile) : m_bytesPerFile(bytesPerFile) {}

SharedReads::Expected::Expected(std::shared_ptr<File> file, qint64 from, qint64 to)
    : m_file(std::move(file)), m_from(from), m_to(to)
{
    QMutexLocker lock(&m_file->mutex);
    m_file->expected.emplace(m_from, m_to);
}

SharedReads::Expected::~Expected()
{
    QMutexLocker lock(&m_file->mutex);
    const auto [first, last] = m_file->expected.equal_range(m_from);
    // Two requests may expect the same range, so just one matching entry goes and the other's
    // stays.
    for (auto it = first; it != last; ++it) {
        if (it->second == m_to) {
            m_file->expected.erase(it);
            break;
        }
    }
    // Waiters wake even when the read failed, so they stop waiting for bytes that will not come.
    m_file->changed.wakeAll();
}

std::shared_ptr<const void> SharedReads::hold(const QString &file)
{
    QMutexLocker lock(&m_mutex);
    return m_files.value(file).lock();
}

SharedReads::Part SharedReads::join(const QString &file, FileVersion version)
{
    std::shared_ptr<File> kept;
    QMutexLocker lock(&m_mutex);
    for (auto it = m_files.begin(); it != m_files.end();)
        it = it.value().expired() ? m_files.erase(it) : std::next(it);
    // Declared before the lock: when this was the last hold on another version, its megabytes
    // are freed outside it.
    kept = m_files.value(file).lock();
    if (kept && kept->version == version)
        return Part(kept);
    // Replaces an entry of another version in the map; parts joined to the old one go on using it.
    auto made = std::make_shared<File>(version, m_bytesPerFile);
    m_files.insert(file, made);
    return Part(made);
}

void SharedReads::forget(const QString &file)
{
    QMutexLocker lock(&m_mutex);
    m_files.remove(file);
}

QList<QByteArray> SharedReads::Part::from(qint64 offset, qint64 limit) const
{
    QMutexLocker lock(&m_file->mutex);
    return m_file->from(offset, limit);
}

std::unique_ptr<SharedReads::Expected> SharedReads::Part::expect(qint64 from, qint64 to)
{
    return std::make_unique<Expected>(m_file, from, to);
}

bool SharedReads::Part::isExpected(qint64 offset) const
{
    QMutexLocker lock(&m_file->mutex);
    return m_file->isExpected(offset);
}

QList<QByteArray> SharedReads::Part::awaitFrom(qint64 offset, qint64 limit,
                                               std::chrono::steady_clock::time_point deadline) const
{
    QMutexLocker lock(&m_file->mutex);
    for (;;) {
        // The wait releases the mutex, and a wake may concern another range, so everything is
        // looked up again each time. On a timeout the list returned is empty.
        auto pieces = m_file->from(offset, limit);
        if (!pieces.isEmpty() || !m_file->isExpected(offset)
            || !m_file->changed.wait(&m_file->mutex, QDeadlineTimer(deadline)))
            return pieces;
    }
}

void SharedReads::Part::keep(qint64 offset, const char *data, qsizetype size)
{
    QMutexLocker lock(&m_file->mutex);
    m_file->changed.wakeAll(); // whatever becomes of these bytes, a waiter looks again
    // A read that does not fit is dropped whole, and nothing is evicted for it: with a budget of
    // 1000 and 900 held, 200 more are refused.
    if (size <= 0 || m_file->bytes + size > m_file->budget || offset < 0 || offset + size > m_file->size)
        return;
    // Only a read covered in full is skipped. One covered in part is stored whole, so the overlap
    // counts twice against the budget.
    qint64 covered = 0;
    for (const QByteArray &piece : m_file->from(offset, size))
        covered += piece.size();
    if (covered >= size)
        return;
    auto [it, added] = m_file->pieces.try_emplace(offset, data, size);
    if (!added) {
        if (it->second.size() >= size)
            return;
        // A longer read at the same offset replaces the shorter piece: 300 bytes over 100 take 100
        // off the count, then add 300.
        m_file->bytes -= it->second.size();
        it->second = QByteArray(data, size);
    }
    m_file->bytes += size;
}

} // namespace velmo::network
