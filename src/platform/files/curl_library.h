#pragma once

#include "platform/result/failure.h"

#include <curl/curl.h>

namespace velmo::files {

// libcurl, loaded when the first FTP connection opens rather than with the program: it brings
// its TLS, LDAP and HTTP/2 libraries with it, which a start does not need. Loaded once per
// process (and initialised then, before any transfer) and called under libcurl's own names.
struct CurlLibrary {
    // The library, loading it on the first call (any thread; a second caller waits for the first).
    // Fails with the loader's reason when the library or one of its functions cannot be found.
    static Result<const CurlLibrary *> load();

    decltype(&::curl_global_init) curl_global_init = nullptr;
    decltype(&::curl_easy_init) curl_easy_init = nullptr;
    decltype(&::curl_easy_cleanup) curl_easy_cleanup = nullptr;
    decltype(&::curl_easy_reset) curl_easy_reset = nullptr;
    decltype(&::curl_easy_setopt) curl_easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) curl_easy_getinfo = nullptr;
    decltype(&::curl_easy_perform) curl_easy_perform = nullptr;
    decltype(&::curl_easy_strerror) curl_easy_strerror = nullptr;
};

} // namespace velmo::files
