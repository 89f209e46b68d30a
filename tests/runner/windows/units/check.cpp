/*
 * Runs the tests that static Registration objects put in one list before wmain starts, and turns
 * the outcome into the exit code. For each chosen test, wmain empties the shared failure list and
 * calls the body; failing checks append to that list through fail(), and a list still empty
 * afterwards is a pass. The describe() overloads make compared values printable for those
 * messages. The run arguments are stored just before the loop, so test bodies can read them but
 * static initialisers cannot.
 */
#include "check.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

namespace velmo::runner_test {

namespace {

std::vector<std::string> g_failures;
RunArguments g_arguments;

} // namespace

std::vector<TestCase> &registeredTests()
{
    // Built on the first call, so registrations in other source files can append whatever order
    // the static objects are initialised in.
    static std::vector<TestCase> tests;
    return tests;
}

void fail(const char *file, int line, const std::string &what)
{
    const char *name = std::strrchr(file, '/');
    g_failures.push_back(std::string(name ? name + 1 : file) + ":" + std::to_string(line) + ": " + what);
}

const RunArguments &runArguments()
{
    return g_arguments;
}

std::string describe(const std::string &value)
{
    std::string out = "\"";
    // Unsigned, so that byte 0xC3 prints as \xc3; a negative char would be widened to ffffffc3 and
    // cut off by the small buffer.
    for (const unsigned char c : value) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            out += escaped;
        }
    }
    return out + "\"";
}

std::string describe(const std::vector<std::string> &values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i)
        out += (i ? ", " : "") + describe(values[i]);
    return out + "]";
}

std::string describe(long long value)
{
    return std::to_string(value);
}

std::string describe(bool value)
{
    return value ? "true" : "false";
}

} // namespace velmo::runner_test

using namespace velmo::runner_test;

// runner_units.exe PROGRAM SCRATCH_FOLDER [TEST...]
// runner_units.exe --crash: dies of an access violation, for the harness to show that a crash
// ends a run with an error instead of a debugger's dialog.
int wmain(int argc, wchar_t **argv)
{
    if (argc == 2 && std::wcscmp(argv[1], L"--crash") == 0) {
        // Volatile keeps the compiler from dropping the write through null.
        volatile int *volatile nowhere = nullptr;
        *nowhere = 1;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: runner_units PROGRAM SCRATCH_FOLDER [TEST...]\n");
        return 2;
    }
    g_arguments = {argv[1], argv[2]};
    int passed = 0;
    int failed = 0;
    for (const TestCase &test : registeredTests()) {
        if (argc > 3) {
            bool chosen = false;
            for (int i = 3; i < argc; ++i) {
                // Narrowing unit by unit is enough here, since test names are C++ identifiers
                // taken from TEST.
                std::wstring wanted(argv[i]);
                chosen = chosen || std::string(wanted.begin(), wanted.end()) == test.name;
            }
            if (!chosen)
                continue;
        }
        g_failures.clear();
        test.body();
        if (g_failures.empty()) {
            ++passed;
            std::printf("PASS   : %s\n", test.name);
        } else {
            ++failed;
            std::printf("FAIL!  : %s\n", test.name);
            for (const std::string &failure : g_failures)
                std::printf("    %s\n", failure.c_str());
        }
        // Flushed after each test, so the results so far survive a crash in a later one.
        std::fflush(stdout);
    }
    std::printf("Totals: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
