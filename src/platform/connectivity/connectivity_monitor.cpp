/*
 * Drops late answers of overlapping reads and repeats of the last accepted list.
 */
#include "platform/connectivity/connectivity_monitor.h"

namespace velmo::connectivity {

bool LatestConnections::accept(quint64 read, const QList<ConnectionKind> &connections)
{
    if (read <= m_accepted)
        return false;
    // Counted before the lists are compared, so an unchanged answer still outdates older reads.
    m_accepted = read;
    if (m_last && *m_last == connections)
        return false;
    m_last = connections;
    return true;
}

} // namespace velmo::connectivity
