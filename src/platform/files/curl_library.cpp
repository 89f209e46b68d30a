#include "platform/files/curl_library.h"

#include "platform/loader/runtime_library.h"

namespace velmo::files {

namespace {

#define VELMO_RESOLVE(name) library.resolve(functions.name, #name)

Result<const CurlLibrary *> open()
{
    auto opened = loader::RuntimeLibrary::open(VELMO_LIBCURL_SONAME);
    if (!opened)
        return std::unexpected(opened.error());
    auto &library = *opened;
    static CurlLibrary functions;
    const bool complete = VELMO_RESOLVE(curl_global_init) && VELMO_RESOLVE(curl_easy_init)
        && VELMO_RESOLVE(curl_easy_cleanup) && VELMO_RESOLVE(curl_easy_reset) && VELMO_RESOLVE(curl_easy_setopt)
        && VELMO_RESOLVE(curl_easy_getinfo) && VELMO_RESOLVE(curl_easy_perform) && VELMO_RESOLVE(curl_easy_strerror);
    if (!complete)
        return std::unexpected(library.missing());
    // Not thread-safe, and needed once before any transfer: here, inside the one-time load.
    if (functions.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return fail(QStringLiteral("Could not start libcurl"));
    return &functions;
}

#undef VELMO_RESOLVE

} // namespace

Result<const CurlLibrary *> CurlLibrary::load()
{
    // Once per process, whichever thread comes first; a failure is kept like a success.
    static const Result<const CurlLibrary *> library = open();
    return library;
}

} // namespace velmo::files
