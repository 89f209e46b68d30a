#pragma once

#include "platform/connectivity/connection_kind.h"

#include <QSignalSpy>
#include <QTest>

// Readable connection lists in QCOMPARE failures, and the lists a monitor reported.
namespace velmo::connectivity {

inline char *toString(ConnectionKind kind)
{
    return QTest::toString(connectionKindName(kind));
}

inline char *toString(const QList<ConnectionKind> &connections)
{
    return QTest::toString(describeConnections(connections));
}

// The last list a monitor's change signal carried; empty before any.
inline QList<ConnectionKind> lastReport(const QSignalSpy &spy)
{
    return spy.isEmpty() ? QList<ConnectionKind>{} : spy.constLast().at(0).value<QList<ConnectionKind>>();
}

// Every list a monitor's change signal carried, to compare whole sequences.
inline QList<QList<ConnectionKind>> reports(const QSignalSpy &spy)
{
    QList<QList<ConnectionKind>> all;
    for (const auto &arguments : spy)
        all.append(arguments.at(0).value<QList<ConnectionKind>>());
    return all;
}

} // namespace velmo::connectivity
