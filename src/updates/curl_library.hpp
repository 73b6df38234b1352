#pragma once
// libcurl's functions as the update check uses them. On Linux libcurl and the thirty libraries it
// pulls in cost every start of the program about 20 ms, though only the daily check needs them, so
// there it is loaded on first use; the Windows build links it statically.

#include <curl/curl.h>
#include <string>

namespace tarnwell::updates {

struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_free) free;
};

// The functions, loaded once (curl_global_init done); nullptr with `error` set when libcurl cannot
// be loaded or lacks one of them.
const CurlLibrary* curl_library(std::string& error);

} // namespace tarnwell::updates
