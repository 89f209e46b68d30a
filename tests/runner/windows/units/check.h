// A small test runner for the Windows units: each test is a function registered by TEST; CHECK
// records a failure and goes on. Prints one line per test and the totals.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace velmo::runner_test {

struct TestCase {
    const char *name;
    std::function<void()> body;
};

std::vector<TestCase> &registeredTests();
// Records a failed check of the running test.
void fail(const char *file, int line, const std::string &what);

struct Registration {
    Registration(const char *name, std::function<void()> body) { registeredTests().push_back({name, std::move(body)}); }
};

// Arguments of a run: the path of velmo.exe and a folder the tests may write to.
struct RunArguments {
    std::wstring program;
    std::wstring scratchFolder;
};
const RunArguments &runArguments();

} // namespace velmo::runner_test

#define RUNNER_TEST_CONCAT2(a, b) a##b
#define RUNNER_TEST_CONCAT(a, b) RUNNER_TEST_CONCAT2(a, b)
#define TEST(name)                                                                                                     \
    static void name();                                                                                                \
    static const ::velmo::runner_test::Registration RUNNER_TEST_CONCAT(registration_, name)(#name, name);              \
    static void name()

#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::velmo::runner_test::fail(__FILE__, __LINE__, #condition);                                                \
    } while (false)

// Compares two values that print with describe().
#define CHECK_EQ(actual, expected)                                                                                     \
    do {                                                                                                               \
        const auto &actualValue = (actual);                                                                            \
        const auto &expectedValue = (expected);                                                                        \
        if (!(actualValue == expectedValue))                                                                           \
            ::velmo::runner_test::fail(__FILE__, __LINE__,                                                             \
                                       std::string(#actual) + " is " + ::velmo::runner_test::describe(actualValue)     \
                                           + ", expected " + ::velmo::runner_test::describe(expectedValue));           \
    } while (false)

namespace velmo::runner_test {

std::string describe(const std::string &value);
std::string describe(const std::vector<std::string> &values);
std::string describe(long long value);
inline std::string describe(int value)
{
    return describe(static_cast<long long>(value));
}
inline std::string describe(long value)
{
    return describe(static_cast<long long>(value));
}
inline std::string describe(unsigned int value)
{
    return describe(static_cast<long long>(value));
}
inline std::string describe(unsigned long value)
{
    return describe(static_cast<long long>(value));
}
std::string describe(bool value);

} // namespace velmo::runner_test
