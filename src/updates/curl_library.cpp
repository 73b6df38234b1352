#include "updates/curl_library.hpp"

#include "platform/platform.hpp"

#include <mutex>

namespace tarnwell::updates {

namespace {

#ifdef TARNWELL_CURL_LINKED

const CurlLibrary* load(std::string&) {
    static const CurlLibrary linked { &::curl_global_init, &::curl_easy_init, &::curl_easy_cleanup,
        &::curl_easy_setopt, &::curl_easy_perform, &::curl_easy_getinfo, &::curl_easy_strerror,
        &::curl_slist_append, &::curl_slist_free_all, &::curl_url, &::curl_url_cleanup,
        &::curl_url_set, &::curl_url_get, &::curl_free };
    return &linked;
}

#else

template <typename Function>
bool take(void* library, const char* name, Function& target, std::string& error) {
    target = reinterpret_cast<Function>(platform::library_symbol(library, name));
    if (!target)
        error = std::string("libcurl has no ") + name;
    return target != nullptr;
}

const CurlLibrary* load(std::string& error) {
    // The soname of libcurl 7.16 and later, the one the package depends on.
    void* library = platform::load_library("libcurl.so.4", error);
    if (!library)
        return nullptr;
    static CurlLibrary loaded;
    CurlLibrary& c = loaded;
    const bool complete = take(library, "curl_global_init", c.global_init, error)
        && take(library, "curl_easy_init", c.easy_init, error)
        && take(library, "curl_easy_cleanup", c.easy_cleanup, error)
        && take(library, "curl_easy_setopt", c.easy_setopt, error)
        && take(library, "curl_easy_perform", c.easy_perform, error)
        && take(library, "curl_easy_getinfo", c.easy_getinfo, error)
        && take(library, "curl_easy_strerror", c.easy_strerror, error)
        && take(library, "curl_slist_append", c.slist_append, error)
        && take(library, "curl_slist_free_all", c.slist_free_all, error)
        && take(library, "curl_url", c.url, error)
        && take(library, "curl_url_cleanup", c.url_cleanup, error)
        && take(library, "curl_url_set", c.url_set, error)
        && take(library, "curl_url_get", c.url_get, error)
        && take(library, "curl_free", c.free, error);
    return complete ? &loaded : nullptr;
}

#endif

} // namespace

const CurlLibrary* curl_library(std::string& error) {
    static std::once_flag once;
    static const CurlLibrary* library = nullptr;
    static std::string load_error;
    std::call_once(once, [] {
        library = load(load_error);
        if (library && library->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            load_error = "libcurl could not be initialised";
            library = nullptr;
        }
    });
    if (!library)
        error = load_error;
    return library;
}

} // namespace tarnwell::updates
