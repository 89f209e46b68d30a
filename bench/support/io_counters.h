#pragma once

#include <QByteArray>
#include <QFile>

namespace velmo::bench {

// The process's I/O counters (all threads), from /proc/self/io.
struct IoCounters {
    qint64 storageBytes = 0;   // write_bytes: sent to the storage layer
    qint64 writeCallBytes = 0; // wchar: passed to write()
    qint64 cancelledBytes = 0; // cancelled_write_bytes: dirtied, then truncated away before writeback
};

inline IoCounters readIoCounters()
{
    QFile file(QStringLiteral("/proc/self/io"));
    IoCounters counters;
    if (!file.open(QIODevice::ReadOnly))
        return counters;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("write_bytes:"))
            counters.storageBytes = line.mid(12).trimmed().toLongLong();
        else if (line.startsWith("wchar:"))
            counters.writeCallBytes = line.mid(6).trimmed().toLongLong();
        else if (line.startsWith("cancelled_write_bytes:"))
            counters.cancelledBytes = line.mid(22).trimmed().toLongLong();
    }
    return counters;
}

} // namespace velmo::bench
