#include "app/core/network/stream_proxy_read_ahead.h"

#include <QDeadlineTimer>

namespace velmo::network {

void ReadAheads::release(std::vector<Found> &into, Entry &entry)
{
    if (entry.found)
        into.push_back(std::move(*entry.found));
    entry.found.reset();
}

std::optional<quint64> ReadAheads::begin(const QString &share, quint64 generation, const QString &file)
{
    QMutexLocker lock(&m_mutex);
    if (const auto current = m_generations.constFind(share);
        current != m_generations.constEnd() && *current != generation)
        return std::nullopt; // asked under credentials already replaced
    m_generations.insert(share, generation);
    auto [it, added] = m_files.try_emplace(file);
    Entry &entry = it->second;
    if (!added && (entry.onItsWay || (entry.found && entry.found->file && trusted(*entry.found, Clock::now()))))
        return std::nullopt;
    // What an earlier read-ahead found stays until this one ends: read anew, it is the same
    // version more often than not, and its bytes then go on serving.
    entry.share = share;
    entry.generation = generation;
    entry.onItsWay = true;
    entry.ticket = ++m_lastTicket;
    return entry.ticket;
}

ReadAheads::Finished ReadAheads::finish(const QString &file, quint64 ticket, std::optional<Found> found)
{
    Finished finished;
    std::vector<Found> &released = finished.released;
    QMutexLocker lock(&m_mutex);
    auto it = m_files.find(file);
    if (it != m_files.end() && (!it->second.onItsWay || it->second.ticket != ticket))
        it = m_files.end(); // dropped meanwhile, and perhaps begun anew: not this one's
    const bool current = it != m_files.end() && m_generations.value(it->second.share) == it->second.generation;
    if (!current || !found) {
        if (found)
            released.push_back(std::move(*found));
        if (it != m_files.end()) {
            release(released, it->second);
            m_files.erase(it);
        }
    } else {
        release(released, it->second);
        it->second.found = std::move(found);
        it->second.onItsWay = false;
        finished.kept = true;
    }
    m_finished.wakeAll();
    return finished;
}

std::optional<ReadAheads::Found> ReadAheads::claim(const QString &file, Clock::time_point deadline)
{
    QMutexLocker lock(&m_mutex);
    const QDeadlineTimer until(deadline);
    for (;;) {
        const auto it = m_files.find(file);
        if (it == m_files.end())
            return std::nullopt;
        Entry &entry = it->second;
        if (entry.onItsWay) {
            if (!m_finished.wait(&m_mutex, until))
                return std::nullopt;
            continue;
        }
        if (!entry.found || !trusted(*entry.found, Clock::now()))
            return std::nullopt;
        Found known{entry.found->version, entry.found->readAt, entry.found->bytes, std::move(entry.found->connection),
                    std::move(entry.found->file)};
        return known;
    }
}

std::vector<ReadAheads::Found> ReadAheads::drop(const QString &file)
{
    std::vector<Found> released;
    QMutexLocker lock(&m_mutex);
    if (const auto it = m_files.find(file); it != m_files.end()) {
        release(released, it->second);
        m_files.erase(it);
    }
    m_finished.wakeAll();
    return released;
}

std::vector<ReadAheads::Found> ReadAheads::changeCredentials(const QString &share, quint64 generation)
{
    std::vector<Found> released;
    QMutexLocker lock(&m_mutex);
    m_generations.insert(share, generation);
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (it->second.share == share && it->second.generation != generation) {
            release(released, it->second);
            it = m_files.erase(it);
        } else {
            ++it;
        }
    }
    m_finished.wakeAll();
    return released;
}

std::vector<ReadAheads::Found> ReadAheads::expired()
{
    std::vector<Found> released;
    const auto now = Clock::now();
    QMutexLocker lock(&m_mutex);
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (!it->second.onItsWay && (!it->second.found || !trusted(*it->second.found, now))) {
            release(released, it->second);
            it = m_files.erase(it);
        } else {
            ++it;
        }
    }
    return released;
}

std::vector<ReadAheads::Found> ReadAheads::dropAll()
{
    std::vector<Found> released;
    QMutexLocker lock(&m_mutex);
    for (auto &[file, entry] : m_files)
        release(released, entry);
    m_files.clear();
    m_finished.wakeAll();
    return released;
}

QString sftpFileKey(const QString &host, int port, const QString &user, const QString &path, quint64 generation)
{
    return user + QLatin1Char('@') + QStringLiteral("sftp://") + host + QLatin1Char(':') + QString::number(port) + path
        + QLatin1Char('#') + QString::number(generation);
}

} // namespace velmo::network
