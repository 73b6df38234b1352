// The request for the update document (libcurl).

#include "platform/platform.hpp"
#include "runtime/text.hpp"
#include "updates/curl_library.hpp"
#include "updates/updates.hpp"

#include <chrono>
#include <memory>
#include <mutex>

namespace tarnwell::updates {

namespace {

struct Transfer {
    std::string body;
    std::size_t header_bytes = 0;
    bool body_too_large = false;
    bool headers_too_large = false;
};

// Returning less than was handed over makes libcurl end the transfer.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
    auto& transfer = *static_cast<Transfer*>(target);
    const std::size_t bytes = size * count;
    if (transfer.body.size() + bytes > MAX_DOCUMENT_BYTES) {
        transfer.body_too_large = true;
        return 0;
    }
    transfer.body.append(data, bytes);
    return bytes;
}

std::size_t count_header(char*, std::size_t size, std::size_t count, void* target) {
    auto& transfer = *static_cast<Transfer*>(target);
    const std::size_t bytes = size * count;
    transfer.header_bytes += bytes;
    if (transfer.header_bytes > MAX_HEADER_BYTES) {
        transfer.headers_too_large = true;
        return 0;
    }
    return bytes;
}

struct Address {
    std::string scheme, host;
};

// Scheme and host as libcurl itself reads them (lower case, numeric forms normalised).
std::optional<Address> address_of(const CurlLibrary& c, const std::string& url) {
    std::unique_ptr<CURLU, decltype(c.url_cleanup)> parsed(c.url(), c.url_cleanup);
    if (!parsed || c.url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    Address address;
    for (auto [part, text] : { std::pair { CURLUPART_SCHEME, &address.scheme },
             std::pair { CURLUPART_HOST, &address.host } }) {
        char* value = nullptr;
        if (c.url_get(parsed.get(), part, &value, 0) != CURLUE_OK)
            return std::nullopt;
        *text = runtime::ascii_lower(value);
        c.free(value);
    }
    return address;
}

// Plain http only ever reaches a server on this machine (tests, local set-ups), and only from a
// first address that was such a server: no hop may leave that rule.
bool allowed_hop(const std::optional<Address>& address, bool started_on_loopback) {
    if (!address)
        return false;
    if (address->scheme == "https")
        return true;
    return address->scheme == "http" && started_on_loopback && is_loopback_host(address->host);
}

[[noreturn]] void redirect_refused(const std::string& url) {
    throw UpdateCheckError("RedirectError",
        "Die Weiterleitung nach " + runtime::utf8_truncate(runtime::utf8_sanitize(url), 200)
            + " wird nicht befolgt.");
}

} // namespace

std::string fetch_update_document(const std::string& url) {
    std::string load_error;
    const CurlLibrary* library = curl_library(load_error);
    if (!library)
        throw UpdateCheckError("NetworkError", load_error);
    const CurlLibrary& c = *library;

    std::unique_ptr<CURL, decltype(c.easy_cleanup)> curl(c.easy_init(), c.easy_cleanup);
    if (!curl)
        throw UpdateCheckError("NetworkError", "Die Anfrage konnte nicht vorbereitet werden.");
    std::unique_ptr<curl_slist, decltype(c.slist_free_all)> headers(
        c.slist_append(nullptr, "Accept: application/json"), c.slist_free_all);

    const auto first = address_of(c, url);
    const bool started_on_loopback = first && is_loopback_host(first->host);
    // The time limit covers the whole exchange, every hop of a redirect together.
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::seconds(REQUEST_TIMEOUT_SECONDS);

    char error_text[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    c.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    c.easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    c.easy_setopt(handle, CURLOPT_USERAGENT, "Tarnwell-UpdateCheck");
    // Redirects are followed here, hop by hop, so each hop's address can be checked first.
    c.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    c.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    c.easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
    c.easy_setopt(handle, CURLOPT_HEADERFUNCTION, count_header);
    c.easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_DOCUMENT_BYTES));
    c.easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
#ifdef _WIN32
    c.easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif

    std::string current = url;
    for (int hop = 0;; ++hop) {
        const auto address = address_of(c, current);
        if (!allowed_hop(address, started_on_loopback))
            redirect_refused(current);
        const bool loopback = is_loopback_host(address->host);
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0)
            throw UpdateCheckError("TimeoutError", "Die Anfrage hat zu lange gedauert.");

        Transfer transfer;
        error_text[0] = '\0';
        c.easy_setopt(handle, CURLOPT_URL, current.c_str());
        c.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, loopback ? "http,https" : "https");
        c.easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
        c.easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
        c.easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
        if (loopback) {
            c.easy_setopt(handle, CURLOPT_PROXY, static_cast<const char*>(nullptr));
            c.easy_setopt(handle, CURLOPT_NOPROXY, "*");
        } else {
            c.easy_setopt(handle, CURLOPT_NOPROXY, static_cast<const char*>(nullptr));
            // Windows keeps its proxy in the user's settings; an empty text means a direct
            // connection. Elsewhere libcurl reads the proxy variables itself.
            const auto proxy = platform::system_proxy_for_url(current);
            c.easy_setopt(
                handle, CURLOPT_PROXY, proxy ? proxy->c_str() : static_cast<const char*>(nullptr));
        }

        const CURLcode code = c.easy_perform(handle);
        if (transfer.headers_too_large)
            throw UpdateCheckError("ResponseTooLargeError",
                "Die Kopfzeilen der Versionsantwort sind größer als "
                    + std::to_string(MAX_HEADER_BYTES / 1024) + " KiB.");
        if (transfer.body_too_large || code == CURLE_FILESIZE_EXCEEDED)
            throw UpdateCheckError("ResponseTooLargeError",
                "Die Versionsantwort ist größer als " + std::to_string(MAX_DOCUMENT_BYTES >> 20)
                    + " MiB.");
        if (code != CURLE_OK) {
            const std::string detail = error_text[0] ? error_text : c.easy_strerror(code);
            throw UpdateCheckError(
                code == CURLE_OPERATION_TIMEDOUT ? "TimeoutError" : "NetworkError", detail);
        }
        long status = 0;
        c.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        c.easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
        if (status >= 300 && status <= 399 && location) {
            if (hop >= MAX_REDIRECTS)
                throw UpdateCheckError("RedirectError",
                    "Mehr als " + std::to_string(MAX_REDIRECTS) + " Weiterleitungen.");
            current = location;
            continue;
        }
        if (status < 200 || status > 299)
            throw UpdateCheckError("HTTPError", "HTTP-Status " + std::to_string(status));
        return std::move(transfer.body);
    }
}

} // namespace tarnwell::updates
