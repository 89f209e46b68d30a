/*
 * Cuts the executable's full path at its last separator and builds the data folder's path from the
 * result.
 */
#include "program_folder.h"

#include <windows.h>

namespace velmo::runner {

std::wstring programFolder()
{
    // Long paths do not fit MAX_PATH: grow until the whole name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A truncated name returns the full buffer size, so only a smaller length is complete; the
        // buffer grows from 260 to 520 and so on.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

std::wstring dataFolder()
{
    const std::wstring folder = programFolder();
    return folder.empty() ? std::wstring(L"data") : folder + L"\\data";
}

} // namespace velmo::runner
