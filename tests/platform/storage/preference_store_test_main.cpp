#include "preference_store_tests.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool hasFunction(const QObject &tests, const QByteArray &name)
{
    const QMetaObject *meta = tests.metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).name() == name)
            return true;
    }
    return false;
}

} // namespace

// Runs every test class, or, when test functions are named on the command line, the classes
// that hold them (QtTest would report the others' missing functions as failures).
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--write-burst") == 0)
        return velmo::test::runWriteBurst(QString::fromLocal8Bit(argv[2]));

    auto classes = velmo::test::preferenceStoreTests();
    for (auto &tests : velmo::test::sqlitePreferenceStoreTests())
        classes.push_back(std::move(tests));

    // A function name goes only to the class that holds it; every other argument to all.
    const auto functionName = [](const char *arg) { return QByteArray(arg).split(':').first(); };
    const auto heldElsewhere = [&](const QObject &tests, const char *arg) {
        if (arg[0] == '-' || hasFunction(tests, functionName(arg)))
            return false;
        return std::any_of(classes.begin(), classes.end(),
                           [&](const auto &other) { return hasFunction(*other, functionName(arg)); });
    };

    int failures = 0;
    for (auto &tests : classes) {
        std::vector<char *> args{argv[0]};
        bool namesOthers = false;
        bool namesOwn = false;
        for (int i = 1; i < argc; ++i) {
            if (heldElsewhere(*tests, argv[i]))
                namesOthers = true;
            else
                args.push_back(argv[i]);
            namesOwn = namesOwn || (argv[i][0] != '-' && hasFunction(*tests, functionName(argv[i])));
        }
        if (namesOthers && !namesOwn)
            continue;
        failures += QTest::qExec(tests.get(), int(args.size()), args.data());
    }
    return failures == 0 ? 0 : 1;
}
