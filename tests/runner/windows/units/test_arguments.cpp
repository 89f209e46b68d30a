// The command line reaches the application library as UTF-8 texts.
#include "arguments.h"
#include "check.h"

using velmo::runner::argumentsFromCommandLine;
using velmo::runner::utf8FromWide;

TEST(utf8FromWideConvertsStrictly)
{
    const wchar_t highSurrogateAlone[] = {L'a', 0xD83D, L'b', 0};
    const wchar_t lowSurrogateAlone[] = {0xDE00, 0};
    const wchar_t pairedSurrogates[] = {0xD83D, 0xDE00, 0};
    const struct {
        const wchar_t *wide;
        std::string utf8;
    } cases[] = {
        {nullptr, ""},
        {L"", ""},
        {L"plain", "plain"},
        {L"\u00fc \u00f1", "\xc3\xbc \xc3\xb1"},
        {L"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
        {pairedSurrogates, "\xf0\x9f\x98\x80"},
        {highSurrogateAlone, ""},
        {lowSurrogateAlone, ""},
    };
    for (const auto &c : cases)
        CHECK_EQ(utf8FromWide(c.wide), c.utf8);
}

TEST(argumentsAfterTheProgramNameAreSplitByTheShellRules)
{
    // The argument with the lone surrogate turns into an empty text but keeps its place, so "end"
    // is still the third argument.
    const wchar_t withLoneSurrogate[] = {L'v', L' ', L'o', L'k', L' ', 0xD800, L'x', L' ', L'e', L'n', L'd', 0};
    // The program name is never among the expected arguments. A quoted empty argument counts as
    // one, runs of blanks separate only once, and backslashes that precede no quote stay as they
    // are.
    const struct {
        const wchar_t *commandLine;
        std::vector<std::string> arguments;
    } cases[] = {
        {L"", {}},
        {L"velmo.exe", {}},
        {L"\"C:\\Program Files\\Korvel\\velmo.exe\"", {}},
        {L"velmo.exe a \"b c\" \"\u00fc \u00f1\"", {"a", "b c", "\xc3\xbc \xc3\xb1"}},
        {L"velmo.exe \"\" x", {"", "x"}},
        {L"velmo.exe  spaced\tout ", {"spaced", "out"}},
        {L"velmo.exe \"say \\\"hi\\\"\" C:\\path\\", {"say \"hi\"", "C:\\path\\"}},
        {withLoneSurrogate, {"ok", "", "end"}},
    };
    for (const auto &c : cases)
        CHECK_EQ(argumentsFromCommandLine(c.commandLine), c.arguments);
}
