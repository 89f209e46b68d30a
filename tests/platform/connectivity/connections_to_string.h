#pragma once

#include "platform/connectivity/connection_kind.h"

#include <QTest>

// Readable connection lists in QCOMPARE failures.
namespace velmo::connectivity {

inline char *toString(ConnectionKind kind)
{
    return QTest::toString(connectionKindName(kind));
}

inline char *toString(const QList<ConnectionKind> &connections)
{
    return QTest::toString(describeConnections(connections));
}

} // namespace velmo::connectivity
