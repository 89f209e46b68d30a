#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace velmo::test {

// The test classes of the preference stores, run by preference_store_test_main.cpp.
std::vector<std::unique_ptr<QObject>> preferenceStoreTests();
std::vector<std::unique_ptr<QObject>> sqlitePreferenceStoreTests();

// The child mode of the test binary ("--write-burst <database>"): writes to the SQLite store
// at that path without end, printing the number of each write once it has completed.
int runWriteBurst(const QString &path);

} // namespace velmo::test
