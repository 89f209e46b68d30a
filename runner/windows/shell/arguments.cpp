/*
 * Turns the UTF-16 command line of the process into UTF-8 strings: the shell splits the line, then
 * each piece after the first is converted on its own.
 */
#include "arguments.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

namespace velmo::runner {

std::string utf8FromWide(const wchar_t *text)
{
    if (!text || *text == L'\0')
        return {};
    // Strict: invalid UTF-16 fails the conversion instead of turning into replacement characters.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // The size includes the terminating NUL because the length passed is -1: "abc" gives 4, and 0
    // means the conversion failed.
    if (size <= 1)
        return {};
    std::string utf8(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, utf8.data(), size, nullptr, nullptr) != size)
        return {};
    utf8.resize(static_cast<size_t>(size) - 1); // the terminating NUL
    return utf8;
}

std::vector<std::string> argumentsFromCommandLine(const wchar_t *commandLine)
{
    int count = 0;
    wchar_t **split = CommandLineToArgvW(commandLine, &count);
    if (!split)
        return {};
    std::vector<std::string> arguments;
    // An argument that fails to convert stays in the list as an empty string, so the later ones
    // keep their positions.
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8FromWide(split[i]));
    LocalFree(split);
    return arguments;
}

std::vector<std::string> commandLineArguments()
{
    return argumentsFromCommandLine(GetCommandLineW());
}

} // namespace velmo::runner
