/*
 * Hands SFTP files opened ahead of time from the thread that reads them to the requests that want
 * them, through one map of entries under one mutex. A read-ahead calls begin, know and finish in
 * that order, which moves its entry through Opening, Reading and Read, while claim and takeFile
 * sleep on a shared condition until the stage they need or their deadline. The ticket from begin
 * ties the later calls to their own entry, so a late one cannot touch an entry begun anew. Open
 * files no longer wanted go back to the caller, since closing one can wait for the server and must
 * not hold up the mutex.
 */
#include "app/core/network/stream_proxy_read_ahead.h"

#include <QDeadlineTimer>

namespace velmo::network {

std::optional<quint64> ReadAheads::begin(const QString &share, quint64 generation, const QString &file)
{
    QMutexLocker lock(&m_mutex);
    if (const auto current = m_generations.constFind(share);
        current != m_generations.constEnd() && *current != generation)
        return std::nullopt; // asked under credentials already replaced
    m_generations.insert(share, generation);
    auto [it, added] = m_files.try_emplace(file);
    Entry &entry = it->second;
    // An entry in Opening or Reading is refused at any age, one in Read only while its file is
    // untaken and still trusted. Once a request has taken the file, a new read-ahead may begin at
    // once.
    if (!added && (entry.stage != Stage::Read || (entry.opened && entry.known && trusted(*entry.known, Clock::now()))))
        return std::nullopt;
    // What the last read-ahead learnt stays (unused) until this one knows the version: more often
    // than not the same, and the bytes kept for it then go on serving.
    if (entry.opened)
        m_closing.push_back(std::move(*entry.opened));
    entry.opened.reset();
    entry.share = share;
    entry.generation = generation;
    entry.stage = Stage::Opening;
    entry.ticket = ++m_lastTicket;
    return entry.ticket;
}

// Call with m_mutex held. Stage Read counts as over, so a ticket is of no more use after a finish
// that kept its file.
ReadAheads::Entries::iterator ReadAheads::current(const QString &file, quint64 ticket)
{
    const auto it = m_files.find(file);
    if (it == m_files.end() || it->second.ticket != ticket || it->second.stage == Stage::Read
        || m_generations.value(it->second.share) != it->second.generation)
        return m_files.end();
    return it;
}

ReadAheads::Entries::iterator ReadAheads::erase(Entries::iterator entry, std::vector<Opened> &released)
{
    if (entry->second.opened)
        released.push_back(std::move(*entry->second.opened));
    // Waiters get the mutex only once the caller lets go of it, so they find the entry already
    // gone.
    m_changed.wakeAll();
    return m_files.erase(entry);
}

bool ReadAheads::know(const QString &file, quint64 ticket, Known known)
{
    QMutexLocker lock(&m_mutex);
    const auto it = current(file, ticket);
    if (it == m_files.end())
        return false;
    it->second.known = std::move(known);
    it->second.stage = Stage::Reading;
    m_changed.wakeAll();
    return true;
}

ReadAheads::Finished ReadAheads::finish(const QString &file, quint64 ticket, std::optional<Opened> opened)
{
    Finished finished;
    QMutexLocker lock(&m_mutex);
    const auto it = current(file, ticket);
    if (it != m_files.end() && opened && it->second.known) {
        it->second.opened = std::move(opened);
        it->second.stage = Stage::Read;
        finished.kept = true;
    } else {
        // A failed read-ahead comes here too: erasing its entry lets waiting requests go on at
        // once rather than sit out their deadline.
        finished.released = std::move(opened);
        // Dropped and begun anew meanwhile: that one is not this one's to end.
        if (const auto own = m_files.find(file); own != m_files.end() && own->second.ticket == ticket) {
            std::vector<Opened> none;
            erase(own, none);
        }
    }
    m_changed.wakeAll();
    return finished;
}

template <class Ready>
ReadAheads::Entries::iterator ReadAheads::await(const QString &file, const QDeadlineTimer &until, Ready ready)
{
    // Looked up afresh after each wakeup, since the wait releases the mutex and the entry may be
    // erased or begun anew meanwhile.
    for (;;) {
        const auto it = m_files.find(file);
        if (it == m_files.end() || ready(it->second.stage))
            return it;
        if (!m_changed.wait(&m_mutex, until))
            return m_files.end();
    }
}

std::optional<ReadAheads::Known> ReadAheads::claim(const QString &file, Clock::time_point deadline)
{
    QMutexLocker lock(&m_mutex);
    // While the stage is Opening, `known` may still be the last read-ahead's, so it is not given
    // out before know replaces it.
    const auto it = await(file, QDeadlineTimer(deadline), [](Stage stage) { return stage != Stage::Opening; });
    if (it == m_files.end() || !it->second.known || !trusted(*it->second.known, Clock::now()))
        return std::nullopt;
    return it->second.known;
}

std::optional<ReadAheads::Opened> ReadAheads::takeFile(const QString &file, Clock::time_point deadline)
{
    QMutexLocker lock(&m_mutex);
    const auto it = await(file, QDeadlineTimer(deadline), [](Stage stage) { return stage == Stage::Read; });
    if (it == m_files.end() || !it->second.opened || !it->second.known || !trusted(*it->second.known, Clock::now()))
        return std::nullopt;
    auto opened = std::move(it->second.opened);
    // A moved-from optional still holds a value; without the reset the next request would be given
    // null pointers. The entry itself stays, so claim goes on answering from `known`.
    it->second.opened.reset();
    return opened;
}

std::vector<ReadAheads::Opened> ReadAheads::drop(const QString &file)
{
    std::vector<Opened> released;
    QMutexLocker lock(&m_mutex);
    if (const auto it = m_files.find(file); it != m_files.end())
        erase(it, released);
    return released;
}

std::vector<ReadAheads::Opened> ReadAheads::changeCredentials(const QString &share, quint64 generation)
{
    std::vector<Opened> released;
    QMutexLocker lock(&m_mutex);
    // From here on begin refuses other generations and their tickets are no longer current, so a
    // read-ahead still running gets its file back from finish.
    m_generations.insert(share, generation);
    for (auto it = m_files.begin(); it != m_files.end();)
        it = it->second.share == share && it->second.generation != generation ? erase(it, released) : std::next(it);
    m_changed.wakeAll();
    return released;
}

std::vector<ReadAheads::Opened> ReadAheads::expired()
{
    const auto now = Clock::now();
    QMutexLocker lock(&m_mutex);
    std::vector<Opened> released = std::exchange(m_closing, {});
    for (auto it = m_files.begin(); it != m_files.end();) {
        const Entry &entry = it->second;
        // Entries in Opening or Reading are left alone, however old their `known`, as their
        // read-ahead has yet to end them.
        const bool stale = entry.stage == Stage::Read && (!entry.known || !trusted(*entry.known, now));
        it = stale ? erase(it, released) : std::next(it);
    }
    return released;
}

std::vector<ReadAheads::Opened> ReadAheads::dropAll()
{
    QMutexLocker lock(&m_mutex);
    std::vector<Opened> released = std::exchange(m_closing, {});
    for (auto it = m_files.begin(); it != m_files.end();)
        it = erase(it, released);
    m_changed.wakeAll();
    return released;
}

QString sftpFileKey(const QString &host, int port, const QString &user, const QString &path, quint64 generation)
{
    return user + QLatin1Char('@') + QStringLiteral("sftp://") + host + QLatin1Char(':') + QString::number(port) + path
        + QLatin1Char('#') + QString::number(generation);
}

} // namespace velmo::network
