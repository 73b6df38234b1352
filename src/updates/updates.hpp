#pragma once
// The daily update check: one request a day to the update server carrying only the installation
// identifier, the state file that remembers what was seen, and the 90-day deadline derived from it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarnwell::updates {

using Date = std::chrono::year_month_day;

inline constexpr int MANDATORY_AFTER_DAYS = 90;
inline constexpr int REQUEST_TIMEOUT_SECONDS = 12;
inline constexpr std::string_view UPDATE_PATH = "/brenholt-software/Tarnwell/versions.json";
inline constexpr std::string_view PRODUCT_PATH = "/brenholt-software/Tarnwell/";
inline constexpr std::string_view STATE_FILE_NAME = "update-state.json";

// Limits on what the server sends and what is kept of it. A version document is a few hundred
// bytes; the state file and the answer nest no deeper than any document read (runtime::
// MAX_JSON_DEPTH).
inline constexpr std::size_t MAX_DOCUMENT_BYTES = std::size_t { 1 } << 20;
inline constexpr std::size_t MAX_HEADER_BYTES = 64 * 1024;
inline constexpr int MAX_REDIRECTS = 10;
inline constexpr std::size_t MAX_VERSION_LENGTH = 64;
// last_error as stored, kind and message together, in bytes.
inline constexpr std::size_t MAX_ERROR_BYTES = 512;

// A check that could not be made or whose answer was unusable; kind is the short name written to
// the state file before the message.
class UpdateCheckError : public std::runtime_error {
public:
    UpdateCheckError(std::string kind, const std::string& message)
        : std::runtime_error(message)
        , kind(std::move(kind)) { }
    std::string kind;
};

// ---- the update server
// The server setting: TARNWELL_UPDATE_SERVER when set and not empty, else the one built in.
std::string update_server_setting();
// The server as "scheme://host[:port]". Throws UpdateCheckError ("ConfigurationError") when none is
// configured, when it is not https (plain http is allowed for loopback hosts only) or when it
// carries more than scheme, host and port.
std::string update_server();
// UPDATE_URL and PRODUCT_URL on that server; empty when no usable server is configured.
std::string UPDATE_URL();
std::string PRODUCT_URL();
// True for localhost, 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

// The address with its query parameter `name` set to `value` (replacing any of that name), the
// query form-encoded; scheme, host, path and fragment unchanged.
std::string with_query_parameter(
    const std::string& url, const std::string& name, const std::string& value);

// The address a notice may open: the given one when it is http or https, else PRODUCT_URL.
std::string address_to_open(const std::string& setup_url);

// ---- versions
// At most MAX_VERSION_LENGTH characters, no control characters. Up to four numbers; a fifth part
// and beyond is ignored; missing parts count as 0.
struct Version {
    // Decimal digits without leading zeros, so numbers of any length compare correctly.
    std::string parts[4];
};
std::optional<Version> parse_version(std::string_view text);
// True when `candidate` is a valid version above `current`. A text that is no valid version is
// older than every valid one.
bool is_newer(std::string_view candidate, std::string_view current);

// ---- dates
std::optional<Date> parse_date(std::string_view text);
std::string format_date(Date date);
// The local calendar date (or the clock installed for tests).
Date local_today();
void set_today_source(std::function<Date()> source);

// ---- status
struct UpdateStatus {
    std::string current_version;
    std::optional<std::string> latest_version;
    std::string setup_url;
    std::optional<Date> detected_on;
    std::optional<Date> deadline;
    std::optional<int> days_remaining;
    bool newer_available = false;
    bool mandatory = false;
    bool checked_today = false;
    bool checked_now = false;
    bool needs_notification = false;
    std::optional<std::string> error;
};

// Fetches the update document: the body of a successful answer. Throws UpdateCheckError.
using Fetcher = std::function<std::string(const std::string& url)>;
// The HTTPS request: Accept and User-Agent headers, 12 s, redirects followed, the system's proxy.
// Every hop of a redirect must be https, or http to a loopback host when the first address was
// one; headers and body are limited to MAX_HEADER_BYTES and MAX_DOCUMENT_BYTES.
std::string fetch_update_document(const std::string& url);

// The state file in the configuration folder.
std::filesystem::path state_path();

// The daily check. Never fails for network or server problems (they are recorded in the state's
// last_error); throws only when the state file cannot be written.
UpdateStatus check_for_updates(std::string_view current_version,
    std::optional<Date> today = std::nullopt, bool force = false, Fetcher fetcher = {});
// The status from the stored state, without any network access.
UpdateStatus cached_update_status(
    std::string_view current_version, std::optional<Date> today = std::nullopt);
// Records that the user was shown a notice today.
void mark_update_notified(std::optional<Date> today = std::nullopt);

} // namespace tarnwell::updates
