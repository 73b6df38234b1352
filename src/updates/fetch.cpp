// The request for the update document (libcurl).

#include "platform/platform.hpp"
#include "updates/updates.hpp"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace tarnwell::updates {

namespace {

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

std::string host_of(const std::string& url) {
    const auto separator = url.find("://");
    if (separator == std::string::npos)
        return {};
    std::string rest = url.substr(separator + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (!rest.empty() && rest.front() == '[')
        return rest.substr(0, rest.find(']') + 1);
    return rest.substr(0, rest.find(':'));
}

} // namespace

std::string fetch_update_document(const std::string& url) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw UpdateCheckError("NetworkError", "Die Anfrage konnte nicht vorbereitet werden.");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Accept: application/json"), curl_slist_free_all);

    // Plain http only ever reaches a server on this machine (tests, local set-ups); redirects may
    // not leave the protocols the first request was allowed.
    const bool loopback = is_loopback_host(host_of(url));
    const char* protocols = loopback ? "http,https" : "https";

    std::string body;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Tarnwell-UpdateCheck");
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(REQUEST_TIMEOUT_SECONDS));
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
#ifdef _WIN32
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    if (loopback) {
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    } else if (const auto proxy = platform::system_proxy_for_url(url)) {
        // Windows keeps its proxy in the user's settings; an empty text means a direct connection.
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy->c_str());
    }

    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        const std::string detail = error_text[0] ? error_text : curl_easy_strerror(code);
        throw UpdateCheckError(
            code == CURLE_OPERATION_TIMEDOUT ? "TimeoutError" : "NetworkError", detail);
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        throw UpdateCheckError("HTTPError", "HTTP-Status " + std::to_string(status));
    return body;
}

} // namespace tarnwell::updates
