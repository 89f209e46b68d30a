// Where the running program lives.
#pragma once

#include <string>

namespace velmo::runner {

// The folder of the running executable (not the working directory); empty when it cannot be
// found.
std::wstring programFolder();

// The folder "data" beside the program: the assets, the ICU data and the application library.
std::wstring dataFolder();

} // namespace velmo::runner
