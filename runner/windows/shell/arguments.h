// The program's command line as the UTF-8 texts the application library receives.
#pragma once

#include <string>
#include <vector>

namespace velmo::runner {

// The text as UTF-8; none, the empty text and a text that is not valid UTF-16 (an unpaired
// surrogate) give the empty text.
std::string utf8FromWide(const wchar_t *text);

// The arguments after the program's name, split by the shell's standard rules; empty when the
// line cannot be split.
std::vector<std::string> argumentsFromCommandLine(const wchar_t *commandLine);

// argumentsFromCommandLine of this process's command line.
std::vector<std::string> commandLineArguments();

} // namespace velmo::runner
