/*
 * Turns byte counts and times given by the caller into a phase and a rate. Each sample closes an
 * interval, so an extra call shortens the next one measured.
 */
#include "app/features/downloads/domain/download_transfer_monitor.h"

namespace velmo::downloads {

using media::DownloadActivity;

void DownloadTransferMonitor::receive(qint64 bytes, Duration at)
{
    if (bytes <= 0)
        return;
    m_receivedBytes += bytes;
    m_lastDataAt = at;
}

DownloadTransferSample DownloadTransferMonitor::sample(Duration now)
{
    const double seconds = double((now - m_lastSampleAt).count()) / 1'000'000.0;
    // 2,000,000 bytes in 500,000 microseconds give 4,000,000 per second; an empty interval gives
    // 0.
    const double rate = seconds > 0 ? double(m_receivedBytes - m_lastSampleBytes) / seconds : 0.0;
    m_lastSampleBytes = m_receivedBytes;
    m_lastSampleAt = now;
    if (!m_lastDataAt)
        return {DownloadActivity::waitingForServer, 0};
    if (now - *m_lastDataAt >= kDataSilence)
        return {DownloadActivity::waitingForData, 0};
    return {DownloadActivity::transferring, rate};
}

} // namespace velmo::downloads
