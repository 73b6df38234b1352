// The update state file, the status derived from it and the daily check.

#include "updates/updates.hpp"

#include "installation/installation.hpp"
#include "platform/platform.hpp"
#include "runtime/file_contents.hpp"
#include "runtime/json_text.hpp"
#include "runtime/text.hpp"

#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace tarnwell::updates {

namespace {

// Every read-modify-write of the state file holds this, so a notice recorded on the main thread
// and a check on the worker never overwrite each other.
std::mutex state_mutex;

std::mutex today_mutex;
std::function<Date()> today_source;

std::optional<std::string> trimmed_text(const json& state, const char* key) {
    const auto found = state.find(key);
    if (found == state.end() || !found->is_string())
        return std::nullopt;
    const std::string text(runtime::trim_ascii(found->get_ref<const std::string&>()));
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<Date> date_value(const json& state, const char* key) {
    const auto found = state.find(key);
    if (found == state.end() || !found->is_string())
        return std::nullopt;
    return parse_date(found->get_ref<const std::string&>());
}

json read_state() {
    const auto bytes = runtime::read_file(state_path());
    // Too deep a file counts as malformed: writing it back would recurse past the stack.
    auto state = bytes ? runtime::try_parse_json_document<json>(*bytes) : std::nullopt;
    if (!state || !state->is_object())
        return json::object();
    // An over-long error left by an older version is cut on the next write.
    if (const auto error = state->find("last_error"); error != state->end() && error->is_string()
        && error->get_ref<const std::string&>().size() > MAX_ERROR_BYTES)
        *error = runtime::utf8_truncate(error->get<std::string>(), MAX_ERROR_BYTES);
    return std::move(*state);
}

void write_state(const json& state) {
    const fs::path path = state_path();
    fs::create_directories(path.parent_path());
    std::string text = runtime::dump_state(state);
#ifdef _WIN32
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    text = std::move(crlf);
#endif
    runtime::write_file_atomic(path, text);
}

UpdateStatus derive_status(const json& state, std::string_view current_version, Date today) {
    UpdateStatus status;
    status.current_version = std::string(current_version);
    status.latest_version = trimmed_text(state, "latest_version");
    status.newer_available
        = status.latest_version && is_newer(*status.latest_version, current_version);
    if (status.newer_available) {
        status.detected_on = date_value(state, "detected_on");
        if (status.detected_on) {
            const auto deadline = std::chrono::sys_days(*status.detected_on)
                + std::chrono::days(MANDATORY_AFTER_DAYS);
            status.deadline = Date(deadline);
            const auto remaining = (deadline - std::chrono::sys_days(today)).count();
            status.days_remaining = static_cast<int>(remaining > 0 ? remaining : 0);
        }
    }
    status.mandatory = status.deadline
        && std::chrono::sys_days(today) >= std::chrono::sys_days(*status.deadline);
    status.needs_notification
        = status.newer_available && date_value(state, "last_notified_on") != today;
    status.checked_today = date_value(state, "last_check_on") == today;
    const auto setup = state.find("setup_url");
    if (setup != state.end() && setup->is_string() && !setup->get_ref<const std::string&>().empty())
        status.setup_url = setup->get<std::string>();
    else
        status.setup_url = PRODUCT_URL();
    status.error = trimmed_text(state, "last_error");
    return status;
}

struct Answer {
    std::string version;
    std::string setup_url;
};

// The text of a value that may carry an address or a version: strings as they are, numbers in
// their JSON text form.
std::optional<std::string> text_of(const json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number())
        return value.dump();
    return std::nullopt;
}

// Steps of the check that may fail; every failure becomes an UpdateCheckError.
Answer ask_server(const Fetcher& fetcher) {
    std::string id;
    try {
        id = installation::ensure_installation_id();
    } catch (const std::exception& e) {
        throw UpdateCheckError("InstallationIdError", e.what());
    }
    const std::string url
        = with_query_parameter(update_server() + std::string(UPDATE_PATH), "installation_id", id);
    const std::string body = fetcher ? fetcher(url) : fetch_update_document(url);
    if (!runtime::is_valid_utf8(body))
        throw UpdateCheckError("UnicodeDecodeError", "Die Versionsantwort ist kein UTF-8-Text.");
    json document;
    try {
        document = runtime::parse_json_document<json>(body);
    } catch (const runtime::JsonDocumentError& e) {
        std::string message = e.what();
        if (e.too_deep)
            message = "Die Versionsantwort ist tiefer als "
                + std::to_string(runtime::MAX_JSON_DEPTH) + " Ebenen verschachtelt.";
        throw UpdateCheckError("JSONDecodeError", message);
    }
    if (!document.is_object())
        throw UpdateCheckError("ValueError", "Die Versionsantwort ist kein JSON-Objekt.");

    Answer answer;
    std::optional<std::string> version;
    if (const auto found = document.find("version"); found != document.end() && !found->is_null()) {
        version = text_of(*found);
        if (!version)
            version = found->dump(); // true, a list, ...: never a valid version
    }
    if (version)
        answer.version = std::string(runtime::trim_ascii(*version));
    if (answer.version.empty() || !parse_version(answer.version))
        throw UpdateCheckError("ValueError", "Die Versionsnummer fehlt oder ist ungültig.");
    for (const char* key : { "setup_url", "website_url" }) {
        if (const auto found = document.find(key); found != document.end()) {
            if (auto text = text_of(*found); text && !runtime::trim_ascii(*text).empty()) {
                answer.setup_url = std::string(runtime::trim_ascii(*text));
                break;
            }
        }
    }
    if (answer.setup_url.empty())
        answer.setup_url = PRODUCT_URL();
    return answer;
}

} // namespace

std::optional<Date> parse_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int numbers[3] = {};
    const std::pair<std::size_t, std::size_t> fields[3] = { { 0, 4 }, { 5, 2 }, { 8, 2 } };
    for (int i = 0; i < 3; ++i) {
        for (std::size_t k = fields[i].first; k < fields[i].first + fields[i].second; ++k) {
            if (text[k] < '0' || text[k] > '9')
                return std::nullopt;
            numbers[i] = numbers[i] * 10 + (text[k] - '0');
        }
    }
    const Date date { std::chrono::year(numbers[0]),
        std::chrono::month(static_cast<unsigned>(numbers[1])),
        std::chrono::day(static_cast<unsigned>(numbers[2])) };
    if (!date.ok() || numbers[0] < 1)
        return std::nullopt;
    return date;
}

std::string format_date(Date date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

Date local_today() {
    {
        std::lock_guard lock(today_mutex);
        if (today_source)
            return today_source();
    }
    const auto now = platform::local_time(static_cast<std::int64_t>(std::time(nullptr)));
    return Date { std::chrono::year(now.year), std::chrono::month(static_cast<unsigned>(now.month)),
        std::chrono::day(static_cast<unsigned>(now.day)) };
}

void set_today_source(std::function<Date()> source) {
    std::lock_guard lock(today_mutex);
    today_source = std::move(source);
}

fs::path state_path() {
    return installation::config_dir() / STATE_FILE_NAME;
}

UpdateStatus cached_update_status(std::string_view current_version, std::optional<Date> today) {
    const Date day = today ? *today : local_today();
    std::lock_guard lock(state_mutex);
    return derive_status(read_state(), current_version, day);
}

void mark_update_notified(std::optional<Date> today) {
    const Date day = today ? *today : local_today();
    std::lock_guard lock(state_mutex);
    json state = read_state();
    state["last_notified_on"] = format_date(day);
    write_state(state);
}

UpdateStatus check_for_updates(
    std::string_view current_version, std::optional<Date> today, bool force, Fetcher fetcher) {
    const Date day = today ? *today : local_today();
    {
        std::lock_guard lock(state_mutex);
        const json state = read_state();
        if (!force && date_value(state, "last_check_on") == day)
            return derive_status(state, current_version, day);
    }

    // The request runs outside the lock so a notice on the main thread never waits for the
    // network; its outcome is applied to the state as it is read afterwards.
    std::optional<Answer> answer;
    std::string failure;
    try {
        answer = ask_server(fetcher);
    } catch (const UpdateCheckError& e) {
        failure = e.kind + ": " + e.what();
    } catch (const std::exception& e) {
        failure = std::string("Error: ") + e.what();
    } catch (...) {
        failure = "Error: unknown error";
    }

    std::lock_guard lock(state_mutex);
    json state = read_state();
    state["last_check_on"] = format_date(day);
    if (answer) {
        state["latest_version"] = answer->version;
        state["setup_url"] = answer->setup_url;
        state.erase("last_error");
        if (is_newer(answer->version, current_version)) {
            if (!date_value(state, "detected_on"))
                state["detected_on"] = format_date(day);
        } else {
            state.erase("detected_on");
            state.erase("last_notified_on");
        }
    } else {
        // A parse error quotes the whole token it failed on, which may be most of the answer.
        state["last_error"]
            = runtime::utf8_truncate(runtime::utf8_sanitize(failure), MAX_ERROR_BYTES);
    }
    write_state(state);
    UpdateStatus status = derive_status(state, current_version, day);
    status.checked_now = true;
    return status;
}

} // namespace tarnwell::updates
