// LocalWebsiteHandler: the answers of the local website, without any networking.

#include "platform/platform.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/text.hpp"
#include "runtime/time.hpp"
#include "website/website_server.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tarnwell::website {

fs::path website_log_path() {
    return runtime::logs_folder() / "website-server.log";
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    const std::string wanted = runtime::ascii_lower(name);
    for (const auto& [key, value] : headers)
        if (runtime::ascii_lower(key) == wanted)
            return value;
    return std::nullopt;
}

namespace {

constexpr std::array<std::string_view, 7> WEEKDAYS { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri",
    "Sat" };
constexpr std::array<std::string_view, 12> MONTHS { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
    "Aug", "Sep", "Oct", "Nov", "Dec" };

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#x27;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Percent-encodes everything but unreserved characters and "/" (for links in the listing).
std::string url_quote(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        }
    }
    return out;
}

// Control characters in a request line must not forge lines of the log nor act on a terminal
// that shows it: C0, DEL and C1 controls (as UTF-8) and bytes that are no UTF-8 are written as
// \xNN, the line and paragraph separators as \u2028 and \u2029.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto escape = [&out](unsigned value) {
        char b[8];
        std::snprintf(b, sizeof b, "\\x%02x", value);
        out += b;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                escape(c);
            else
                out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        const std::string_view sequence = text.substr(i, length);
        if (length == 1 || sequence.size() < length || !runtime::is_valid_utf8(sequence)) {
            escape(c);
            ++i;
            continue;
        }
        const std::u32string code = runtime::utf8_to_u32(sequence);
        const char32_t cp = code.empty() ? 0 : code[0];
        if (cp >= 0x80 && cp <= 0x9F)
            escape(static_cast<unsigned>(cp));
        else if (cp == 0x2028 || cp == 0x2029)
            out += cp == 0x2028 ? "\\u2028" : "\\u2029";
        else
            out.append(sequence);
        i += length;
    }
    return out;
}

std::string_view path_part(std::string_view target) {
    const auto end = target.find_first_of("?#");
    return end == std::string_view::npos ? target : target.substr(0, end);
}

// The query of a target, without "?" and fragment.
std::string_view query_part(std::string_view target) {
    const auto start = target.find('?');
    if (start == std::string_view::npos || start > target.find('#'))
        return {};
    const std::string_view query = target.substr(start + 1);
    return query.substr(0, query.find('#'));
}

// The fields of a query ("a=1&token=…"), empty ones left out.
std::vector<std::string_view> query_fields(std::string_view query) {
    std::vector<std::string_view> fields;
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view field = query.substr(0, end);
        if (!field.empty())
            fields.push_back(field);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    }
    return fields;
}

std::string_view field_name(std::string_view field) {
    return field.substr(0, field.find('='));
}

// "?" and the query without the secret's field, or nothing when no other field is left.
std::string query_without_secret(std::string_view query) {
    std::string kept;
    for (const auto field : query_fields(query)) {
        if (field_name(field) == SECRET_PARAMETER)
            continue;
        kept += kept.empty() ? "?" : "&";
        kept.append(field);
    }
    return kept;
}

// Every byte is compared whatever the first difference, so the time taken does not tell how much
// of a guess was right. The length of the secret is no secret.
bool same_secret(std::string_view given, std::string_view secret) {
    if (given.size() != secret.size())
        return false;
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        difference = static_cast<unsigned char>(difference
            | (static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(secret[i])));
    return difference == 0;
}

// The log may be read by others: the value of every secret field in a request line is hidden.
std::string hide_secret(std::string_view line) {
    const std::string key = std::string(SECRET_PARAMETER) + "=";
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        const auto at = line.find(key, i);
        if (at == std::string_view::npos) {
            out.append(line.substr(i));
            break;
        }
        out.append(line.substr(i, at + key.size() - i));
        i = at + key.size();
        if (at > 0 && (line[at - 1] == '?' || line[at - 1] == '&')) {
            const auto end = line.find_first_of("&# ", i);
            out += "[hidden]";
            i = end == std::string_view::npos ? line.size() : end;
        }
    }
    return out;
}

// Windows opens a device for these names in any folder, whatever the extension or letter case
// ("nul.txt", "Com1.js", "aux .html"), so no file of the site may carry one, on any system.
bool is_device_name(std::string_view segment) {
    std::string_view stem = segment.substr(0, segment.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    const std::string name = runtime::ascii_lower(stem);
    for (std::string_view device : { "con", "prn", "aux", "nul", "conin$", "conout$" })
        if (name == device)
            return true;
    if (!name.starts_with("com") && !name.starts_with("lpt"))
        return false;
    const std::string_view number = std::string_view(name).substr(3);
    // The digits 1 to 9, and the superscripts 1 to 3 (UTF-8) that Windows reserves as well.
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9"
        || number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string_view explanation(int status) {
    switch (status) {
    case 400:
        return "Bad request syntax or unsupported method.";
    case 403:
        return "Request forbidden -- authorization will not help.";
    case 404:
        return "Nothing matches the given URI.";
    case 501:
        return "Server does not support this operation.";
    default:
        return "";
    }
}

std::optional<std::int64_t> modified_seconds(const fs::path& path) {
    std::error_code ec;
    const auto stamp = fs::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    const auto system = std::chrono::file_clock::to_sys(stamp);
    return std::chrono::floor<std::chrono::seconds>(system).time_since_epoch().count();
}

// Every value of a header, joined as one list: a client may split a list over several lines.
std::optional<std::string> joined_header(const HttpRequest& request, std::string_view name) {
    const std::string wanted = runtime::ascii_lower(name);
    std::optional<std::string> joined;
    for (const auto& [key, value] : request.headers) {
        if (runtime::ascii_lower(key) != wanted)
            continue;
        joined = joined ? *joined + "," + value : value;
    }
    return joined;
}

// The validator of a data file: a strong entity tag of its length and a 64-bit hash of its bytes,
// both in hexadecimal ("1a2b-0123456789abcdef" in quotes). It depends on the bytes alone, so the
// same bytes written anew (each live rescan rewrites the files) keep their tag.
std::string entity_tag(std::string_view content) {
    // Eight bytes at a time, since a large tasks.json is hashed on every poll. Each step is
    // invertible, so a change within one word always gives a new tag; not meant against forgery.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    std::size_t at = 0;
    for (; at + 8 <= content.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, content.data() + at, 8);
        hash = (hash ^ word) * 0x9e3779b97f4a7c15ULL;
        hash ^= hash >> 29;
    }
    for (; at < content.size(); ++at)
        hash = (hash ^ static_cast<unsigned char>(content[at])) * 0x100000001b3ULL;
    char size_digits[20];
    char hash_digits[20];
    const auto size_end
        = std::to_chars(size_digits, size_digits + sizeof size_digits, content.size(), 16).ptr;
    const auto hash_end
        = std::to_chars(hash_digits, hash_digits + sizeof hash_digits, hash, 16).ptr;
    const std::string hash_text(hash_digits, hash_end);
    return "\"" + std::string(size_digits, size_end) + "-" + std::string(16 - hash_text.size(), '0')
        + hash_text + "\"";
}

bool none_match_hits(std::string_view field, std::string_view tag) {
    // "*" alone matches any current version; otherwise a list of tags, compared weakly as
    // If-None-Match asks (a "W/" before either tag does not count). Anything that is no quoted
    // tag is passed over up to the next comma.
    const auto opaque = [](std::string_view t) { return t.starts_with("W/") ? t.substr(2) : t; };
    const std::string_view wanted = opaque(tag);
    const auto first = field.find_first_not_of(" \t");
    const auto last = field.find_last_not_of(" \t");
    if (first != std::string_view::npos && field.substr(first, last - first + 1) == "*")
        return true;
    std::size_t i = 0;
    while (i < field.size()) {
        if (field[i] == ' ' || field[i] == '\t' || field[i] == ',') {
            ++i;
            continue;
        }
        const std::size_t start = field.compare(i, 2, "W/") == 0 ? i + 2 : i;
        if (start < field.size() && field[start] == '"') {
            const auto end = field.find('"', start + 1);
            if (end == std::string_view::npos)
                return false;
            if (field.substr(start, end + 1 - start) == wanted)
                return true;
            i = end + 1;
        } else {
            const auto comma = field.find(',', i);
            if (comma == std::string_view::npos)
                return false;
            i = comma + 1;
        }
    }
    return false;
}

// The request log opened for appending. Opening never blocks (a FIFO without a reader fails at
// once) and anything but a regular file is refused, so a planted FIFO or device never holds a
// request thread.
class LogFile {
public:
    std::uintmax_t size = 0;
#ifdef _WIN32
    explicit LogFile(const fs::path& path)
        : out_(path, std::ios::binary | std::ios::app) { }
    bool ok() const {
        return out_.is_open();
    }
    void append(const std::string& line) {
        out_ << line << std::flush;
    }

private:
    std::ofstream out_;
#else
    explicit LogFile(const fs::path& path)
        : fd_(::open(path.c_str(),
            O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644)) { }
    ~LogFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    bool ok() {
        struct stat info { };
        if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        size = static_cast<std::uintmax_t>(info.st_size);
        return true;
    }
    // Append mode: each line lands at the end even when another process logs too.
    void append(const std::string& line) {
        std::size_t done = 0;
        while (done < line.size()) {
            const auto written = ::write(fd_, line.data() + done, line.size() - done);
            if (written <= 0)
                return;
            done += static_cast<std::size_t>(written);
        }
    }

private:
    int fd_;
#endif
};

std::unique_ptr<LogFile> open_log(const fs::path& path) {
#ifdef _WIN32
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status))
        return nullptr;
    auto log = std::make_unique<LogFile>(path);
    if (!log->ok())
        return nullptr;
    log->size = fs::file_size(path, ec);
    if (ec)
        log->size = 0;
    return log;
#else
    auto log = std::make_unique<LogFile>(path);
    if (!log->ok())
        return nullptr;
    return log;
#endif
}

// Never destroyed: a request thread may still log while the process ends.
std::mutex& log_mutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

} // namespace

std::string http_date(std::int64_t epoch_seconds) {
    using namespace std::chrono;
    const sys_seconds instant { seconds { epoch_seconds } };
    const sys_days day = floor<days>(instant);
    const year_month_day ymd { day };
    const hh_mm_ss<seconds> time { instant - day };
    const unsigned weekday_index = weekday { day }.c_encoding();
    char b[40];
    std::snprintf(b, sizeof b, "%s, %02u %s %04d %02d:%02d:%02d GMT",
        WEEKDAYS[weekday_index].data(), static_cast<unsigned>(ymd.day()),
        MONTHS[static_cast<unsigned>(ymd.month()) - 1].data(), static_cast<int>(ymd.year()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()));
    return b;
}

std::optional<std::int64_t> parse_http_date(std::string_view text) {
    // Tokens split at blanks, commas and dashes: day, month name, year and h:m:s in any of the
    // three layouts; the weekday and "GMT" are ignored.
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '-'))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != '-')
            ++i;
        if (i > start)
            tokens.push_back(text.substr(start, i - start));
    }
    int day = -1, month = -1, year = -1, hour = -1, minute = -1, second = -1;
    const auto number = [](std::string_view t) -> int {
        if (t.empty() || t.size() > 4
            || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return -1;
        int v = 0;
        for (char c : t)
            v = v * 10 + (c - '0');
        return v;
    };
    for (const auto token : tokens) {
        if (token.size() == 8 && token[2] == ':' && token[5] == ':') {
            hour = number(token.substr(0, 2));
            minute = number(token.substr(3, 2));
            second = number(token.substr(6, 2));
            continue;
        }
        const auto m = std::find_if(MONTHS.begin(), MONTHS.end(), [&](std::string_view name) {
            return runtime::ascii_lower(token) == runtime::ascii_lower(name);
        });
        if (m != MONTHS.end()) {
            month = static_cast<int>(m - MONTHS.begin()) + 1;
            continue;
        }
        const int value = number(token);
        if (value < 0)
            continue;
        if (token.size() <= 2 && day < 0)
            day = value;
        else if (year < 0)
            year = token.size() == 2 ? (value < 70 ? 2000 + value : 1900 + value) : value;
    }
    if (day < 1 || month < 1 || year < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 60)
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd { std::chrono::year { year }, std::chrono::month { unsigned(month) },
        std::chrono::day { unsigned(day) } };
    if (!ymd.ok())
        return std::nullopt;
    const sys_seconds instant
        = sys_days { ymd } + hours { hour } + minutes { minute } + seconds { second };
    return instant.time_since_epoch().count();
}

std::string_view media_type_for(const fs::path& file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> TYPES { {
        { ".html", "text/html" },
        { ".htm", "text/html" },
        { ".js", "text/javascript" },
        { ".mjs", "text/javascript" },
        { ".css", "text/css" },
        { ".json", "application/json" },
        { ".map", "application/json" },
        { ".csv", "text/csv" },
        { ".txt", "text/plain" },
        { ".md", "text/markdown" },
        { ".xml", "application/xml" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".gif", "image/gif" },
        { ".webp", "image/webp" },
        { ".ico", "image/vnd.microsoft.icon" },
        { ".woff", "font/woff" },
        { ".woff2", "font/woff2" },
        { ".ttf", "font/ttf" },
        { ".wasm", "application/wasm" },
    } };
    const std::string extension = runtime::ascii_lower(runtime::path_to_utf8(file.extension()));
    for (const auto& [ext, type] : TYPES)
        if (ext == extension)
            return type;
    return "application/octet-stream";
}

std::string new_secret() {
    static constexpr char HEX[] = "0123456789abcdef";
    std::random_device source;
    std::string secret;
    while (secret.size() < SECRET_HEX_DIGITS) {
        const std::uint32_t bits = source();
        for (int shift = 28; shift >= 0 && secret.size() < SECRET_HEX_DIGITS; shift -= 4)
            secret.push_back(HEX[(bits >> shift) & 0xF]);
    }
    return secret;
}

std::string session_cookie_name(int port) {
    return "tarnwell_" + std::to_string(port);
}

std::string address_without_secret(std::string_view address) {
    const auto query_start = address.find('?');
    const auto fragment_start = address.find('#');
    if (query_start == std::string_view::npos || query_start > fragment_start)
        return std::string(address);
    const std::string_view fragment = fragment_start == std::string_view::npos
        ? std::string_view()
        : address.substr(fragment_start);
    return std::string(address.substr(0, query_start)) + query_without_secret(query_part(address))
        + std::string(fragment);
}

// A version is kept only when it was written well before it was read: a newer one then always has
// another write time, even on a coarse file clock.
struct LocalWebsiteHandler::DataVersions {
    struct Version {
        std::uintmax_t size = 0;
        fs::file_time_type written;
        std::shared_ptr<const std::string> content;
        std::string tag;
    };
    std::mutex mutex;
    std::map<std::string, Version, std::less<>> files;
};

LocalWebsiteHandler::LocalWebsiteHandler(fs::path static_root, fs::path data_root,
    fs::path log_file, int port, std::string secret, std::uintmax_t log_limit)
    : static_root_(std::move(static_root))
    , data_root_(std::move(data_root))
    , log_file_(std::move(log_file))
    , port_(port)
    , secret_(std::move(secret))
    , cookie_name_(session_cookie_name(port))
    , log_limit_(log_limit)
    , data_versions_(std::make_shared<DataVersions>()) {
    // A short or empty secret would leave the task list open to every local user.
    if (secret_.size() < SECRET_HEX_DIGITS)
        throw std::invalid_argument("the website's secret is too short");
}

void LocalWebsiteHandler::log_message(std::string_view message) const {
    const std::string line = runtime::display_datetime(runtime::now_utc(), "en") + " | "
        + runtime::utf8_truncate(std::string(message), LOG_LINE_LIMIT_BYTES) + "\n";
    std::lock_guard lock(log_mutex());
    std::error_code ec;
    fs::create_directories(log_file_.parent_path(), ec);
    auto log = open_log(log_file_);
    if (log && log->size + line.size() > log_limit_) {
        // Move the full log aside (replacing the older one) and start a new one. When it cannot be
        // moved (a folder at the older name), the line is dropped: the bound holds, not the log.
        log.reset();
        fs::rename(log_file_, fs::path(log_file_).concat(".1"), ec);
        if (ec)
            return;
        log = open_log(log_file_);
    }
    if (log)
        log->append(line);
}

HttpResponse LocalWebsiteHandler::handle(const HttpRequest& request) const {
    HttpResponse response = respond(request);
    // The secret is hidden wherever it stands, even where it does not count (a mistyped address).
    std::string line = hide_secret(request.request_line);
    for (auto at = line.find(secret_); at != std::string::npos; at = line.find(secret_, at))
        line.replace(at, secret_.size(), "[hidden]");
    log_message("\"" + printable(line) + "\" " + std::to_string(response.status) + " -");
    return response;
}

HttpResponse LocalWebsiteHandler::bad_request() const {
    HttpResponse response = error(400, "Bad request syntax");
    log_message("\"\" 400 -");
    return response;
}

bool LocalWebsiteHandler::host_allowed(const std::optional<std::string>& host) const {
    // A page of another site that rebinds its name to 127.0.0.1 reaches us with its own name in
    // Host; only our own names with our own port are answered.
    if (!host)
        return false;
    const std::string value = runtime::ascii_lower(*host);
    const std::string port = ":" + std::to_string(port_);
    for (std::string_view name : { "localhost", "127.0.0.1", "[::1]" })
        if (value == std::string(name) + port)
            return true;
    return false;
}

HttpResponse LocalWebsiteHandler::error(int status, std::string_view reason, bool send_body) const {
    log_message("code " + std::to_string(status) + ", message " + printable(reason));
    HttpResponse response;
    response.status = status;
    response.reason = std::string(reason);
    response.body = "<!DOCTYPE HTML>\n<html lang=\"en\">\n    <head>\n        <meta "
                    "charset=\"utf-8\">\n        <title>Error response</title>\n    </head>\n    "
                    "<body>\n        <h1>Error response</h1>\n        <p>Error code: "
        + std::to_string(status) + "</p>\n        <p>Message: " + html_escape(reason)
        + ".</p>\n        <p>Error code explanation: " + std::to_string(status) + " - "
        + std::string(explanation(status)) + "</p>\n    </body>\n</html>\n";
    response.headers = { { "Content-Type", "text/html;charset=utf-8" },
        { "Content-Length", std::to_string(response.body.size()) } };
    response.send_body = send_body;
    return response;
}

LocalWebsiteHandler::Access LocalWebsiteHandler::access(const HttpRequest& request) const {
    for (const auto field : query_fields(query_part(request.target))) {
        const auto equals = field.find('=');
        if (equals != std::string_view::npos && field.substr(0, equals) == SECRET_PARAMETER
            && same_secret(field.substr(equals + 1), secret_))
            return Access::address;
    }
    for (const auto& [name, value] : request.headers) {
        if (runtime::ascii_lower(name) != "cookie")
            continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            const auto end = rest.find(';');
            std::string_view pair = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t'))
                pair.remove_prefix(1);
            while (!pair.empty() && (pair.back() == ' ' || pair.back() == '\t'))
                pair.remove_suffix(1);
            const auto equals = pair.find('=');
            if (equals != std::string_view::npos && pair.substr(0, equals) == cookie_name_
                && same_secret(pair.substr(equals + 1), secret_))
                return Access::cookie;
        }
    }
    return Access::none;
}

HttpResponse LocalWebsiteHandler::admit(const HttpRequest& request) const {
    // The secret moves into the cookie, and the browser goes on to the same address without it,
    // so it neither stays in the address bar nor reaches the history.
    const std::string_view raw_path = path_part(request.target);
    // Exactly one leading "/": "//name/" would send the browser to a host called "name".
    const std::string_view rest
        = raw_path.substr(std::min(raw_path.size(), raw_path.find_first_not_of("/\\")));
    HttpResponse response;
    response.status = 303;
    response.reason = "See Other";
    response.headers = {
        { "Location", "/" + std::string(rest) + query_without_secret(query_part(request.target)) },
        { "Set-Cookie", cookie_name_ + "=" + secret_ + "; Path=/; HttpOnly; SameSite=Strict" },
        { "Cache-Control", "no-store" },
        { "Content-Length", "0" },
    };
    response.send_body = false;
    return response;
}

HttpResponse LocalWebsiteHandler::not_admitted(bool send_body) const {
    log_message("code 403, message Opened without the secret");
    HttpResponse response;
    response.status = 403;
    response.reason = "Forbidden";
    response.body = "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<title>Tarnwell</title>\n</head>\n<body>\n<h1>Tarnwell</h1>\n"
                    "<p>Diese lokale Webseite zeigt die Aufgaben nur dem Browser, den Tarnwell "
                    "öffnet. Öffnen Sie sie im Programm mit „Produktwebseite“ oder mit "
                    "<code>tarnwell-cli website</code>, das die vollständige Adresse ausgibt. "
                    "Eine Adresse eines früheren Starts gilt nicht mehr.</p>\n"
                    "<p lang=\"en\">This local website shows the tasks only to the browser that "
                    "Tarnwell opens. Open it from the program with “Product website”, or with "
                    "<code>tarnwell-cli website</code>, which prints the full address. An address "
                    "of an earlier start no longer works.</p>\n</body>\n</html>\n";
    response.headers = { { "Content-Type", "text/html; charset=utf-8" },
        { "Content-Length", std::to_string(response.body.size()) },
        { "Cache-Control", "no-store" } };
    response.send_body = send_body;
    return response;
}

HttpResponse LocalWebsiteHandler::respond(const HttpRequest& request) const {
    const bool head = request.method == "HEAD";
    if (!host_allowed(request.header("Host")))
        return error(403, "Forbidden", !head);
    // Every local user can connect to 127.0.0.1: only the holder of this run's secret is served,
    // before the method or the path are even looked at.
    switch (access(request)) {
    case Access::none:
        return not_admitted(!head);
    case Access::address:
        return admit(request);
    case Access::cookie:
        break;
    }
    if (request.method != "GET" && !head)
        return error(501, "Unsupported method (" + printable(request.method) + ")");
    // The data routes match the path as sent. HEAD is answered from the same files, so its headers
    // describe what a GET would get.
    const std::string_view raw_path = path_part(request.target);
    if (raw_path == "/tasks.json" || raw_path == "/tasks.csv" || raw_path == "/usage.json"
        || raw_path == "/limits.json")
        return _send_data_file(request, raw_path.substr(1), !head);
    return static_file(request, !head);
}

namespace {

// Size and write time of a file; nothing when it cannot be asked.
std::optional<std::pair<std::uintmax_t, fs::file_time_type>> file_version(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec)
        return std::nullopt;
    const auto written = fs::last_write_time(file, ec);
    if (ec)
        return std::nullopt;
    return std::pair { size, written };
}

// Two versions written within this span of each other might share a write time.
constexpr auto SETTLED_AFTER = std::chrono::seconds(2);

} // namespace

HttpResponse LocalWebsiteHandler::_send_data_file(
    const HttpRequest& request, std::string_view name, bool send_body) const {
    const fs::path file = data_root_ / fs::path(std::string(name));
    const auto version = file_version(file);
    std::shared_ptr<const std::string> content;
    std::string tag;
    if (version) {
        std::lock_guard lock(data_versions_->mutex);
        if (const auto known = data_versions_->files.find(name);
            known != data_versions_->files.end() && known->second.size == version->first
            && known->second.written == version->second) {
            content = known->second.content;
            tag = known->second.tag;
        }
    }
    if (!content) {
        std::optional<std::string> read = platform::read_file_shared(file);
        if (!read)
            return error(404, DATA_FILE_MISSING_REASON, send_body);
        tag = entity_tag(*read);
        content = std::make_shared<const std::string>(std::move(*read));
        // Kept only when the version asked before the read is still the one there after it.
        if (version && file_version(file) == version
            && version->second + SETTLED_AFTER < fs::file_time_type::clock::now()) {
            std::lock_guard lock(data_versions_->mutex);
            data_versions_->files.insert_or_assign(std::string(name),
                DataVersions::Version { version->first, version->second, content, tag });
        }
    }
    // The page polls these files while it shows them: a version it already holds is answered
    // without the body. "no-cache": a browser may keep a copy, but asks before using it.
    HttpResponse response;
    if (const auto given = joined_header(request, "If-None-Match");
        given && none_match_hits(*given, tag)) {
        response.status = 304;
        response.reason = "Not Modified";
        response.headers = { { "Cache-Control", "no-cache" }, { "ETag", tag } };
        response.send_body = false;
        return response;
    }
    response.status = 200;
    response.reason = "OK";
    response.headers = {
        { "Content-Type", std::string(media_type_for(file)) + "; charset=utf-8" },
        { "Content-Length", std::to_string(content->size()) },
        { "Cache-Control", "no-cache" },
        { "ETag", tag },
    };
    if (send_body)
        response.body = *content;
    response.send_body = send_body;
    return response;
}

HttpResponse LocalWebsiteHandler::static_file(const HttpRequest& request, bool send_body) const {
    const std::string_view raw_path = path_part(request.target);
    const std::string decoded = runtime::percent_decode(raw_path);
    // Build the path inside the static folder from its plain segments only. Both slashes separate
    // (a backslash does on Windows); a segment of dots and blanks alone ("..", "... ") is dropped,
    // as Windows would read some of them as the parent; a drive or stream colon, a control
    // character or a device name makes the path unknown.
    fs::path file = static_root_;
    std::size_t start = 0;
    while (start <= decoded.size()) {
        std::size_t end = decoded.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = decoded.size();
        const std::string segment = decoded.substr(start, end - start);
        start = end + 1;
        if (segment.find_first_not_of(". ") == std::string::npos)
            continue;
        if (std::any_of(segment.begin(), segment.end(),
                [](char c) { return c == ':' || static_cast<unsigned char>(c) < 0x20; })
            || is_device_name(segment))
            return error(404, "File not found", send_body);
        file /= runtime::path_from_utf8(segment);
    }

    std::error_code ec;
    const bool trailing_slash = !raw_path.empty() && raw_path.back() == '/';
    if (fs::is_directory(file, ec)) {
        if (!trailing_slash) {
            const std::string query(request.target.substr(raw_path.size()));
            // "//name/" (or "/\\name/") would send the browser to a host called "name": the
            // address always starts with exactly one slash, which names the same folder here.
            const std::string_view rest
                = raw_path.substr(std::min(raw_path.size(), raw_path.find_first_not_of("/\\")));
            HttpResponse response;
            response.status = 301;
            response.reason = "Moved Permanently";
            response.headers = { { "Location", "/" + std::string(rest) + "/" + query },
                { "Content-Length", "0" } };
            response.send_body = false;
            return response;
        }
        if (fs::is_regular_file(file / "index.html", ec)) {
            file /= "index.html";
        } else {
            // A generated listing of the folder's entries.
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(file, ec)) {
                std::string name = runtime::path_to_utf8(entry.path().filename());
                std::error_code entry_ec;
                if (entry.is_directory(entry_ec))
                    name += "/";
                names.push_back(std::move(name));
            }
            if (ec)
                return error(404, "No permission to list directory", send_body);
            std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
                return runtime::ascii_lower(a) < runtime::ascii_lower(b);
            });
            const std::string shown = html_escape(runtime::utf8_sanitize(decoded));
            std::string body = "<!DOCTYPE HTML>\n<html lang=\"en\">\n<head>\n<meta "
                               "charset=\"utf-8\">\n<title>Directory listing for "
                + shown + "</title>\n</head>\n<body>\n<h1>Directory listing for " + shown
                + "</h1>\n<hr>\n<ul>\n";
            for (const auto& name : names)
                body += "<li><a href=\"" + url_quote(name) + "\">" + html_escape(name)
                    + "</a></li>\n";
            body += "</ul>\n<hr>\n</body>\n</html>\n";
            HttpResponse response;
            response.status = 200;
            response.reason = "OK";
            response.headers = { { "Content-Type", "text/html; charset=utf-8" },
                { "Content-Length", std::to_string(body.size()) } };
            if (send_body)
                response.body = std::move(body);
            response.send_body = send_body;
            return response;
        }
    } else if (trailing_slash) {
        return error(404, "File not found", send_body);
    }

    const auto modified = modified_seconds(file);
    std::optional<std::string> content;
    if (modified)
        content = platform::read_file_shared(file);
    if (!content)
        return error(404, "File not found", send_body);

    if (const auto since = request.header("If-Modified-Since");
        since && !request.header("If-None-Match")) {
        if (const auto stamp = parse_http_date(*since); stamp && *modified <= *stamp) {
            HttpResponse response;
            response.status = 304;
            response.reason = "Not Modified";
            response.send_body = false;
            return response;
        }
    }
    HttpResponse response;
    response.status = 200;
    response.reason = "OK";
    response.headers = {
        { "Content-Type", std::string(media_type_for(file)) },
        { "Content-Length", std::to_string(content->size()) },
        { "Last-Modified", http_date(*modified) },
    };
    if (send_body)
        response.body = std::move(*content);
    response.send_body = send_body;
    return response;
}

} // namespace tarnwell::website
