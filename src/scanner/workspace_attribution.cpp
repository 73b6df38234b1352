#include "scanner/workspace_attribution.hpp"

#include "runtime/text.hpp"
#include "scanner/json_util.hpp"
#include "scanner/patterns.hpp"

#include <limits>
#include <vector>

namespace tarnwell::scanner {

using model::PathStyle;

namespace {

constexpr std::string_view trailing_punctuation = ".,;:!)]}";

std::string_view strip_trailing_punctuation(std::string_view text) {
    while (!text.empty() && trailing_punctuation.find(text.back()) != std::string_view::npos)
        text.remove_suffix(1);
    return text;
}

bool is_drive_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool starts_with_drive_and_backslash(std::string_view text) {
    return text.size() >= 3 && is_drive_letter(text[0]) && text[1] == ':' && text[2] == '\\';
}

struct PlainParts {
    std::string anchor; // "C:\", "C:", "\\server\share\", "\", "/", "//" or ""
    std::vector<std::string_view> parts;
};

// Splits a path text the way the platform's plain path form does.
PlainParts split_plain(std::string_view text, PathStyle style, std::string& storage) {
    PlainParts out;
    const char sep = style == PathStyle::windows ? '\\' : '/';
    storage.assign(text);
    if (style == PathStyle::windows) {
        for (char& c : storage)
            if (c == '/')
                c = '\\';
    }
    std::string_view rest = storage;
    if (style == PathStyle::windows) {
        if (rest.size() >= 2 && rest[0] == '\\' && rest[1] == '\\') {
            // UNC share: \\server\share
            const auto server_end = rest.find('\\', 2);
            if (server_end != std::string_view::npos && server_end > 2) {
                auto share_end = rest.find('\\', server_end + 1);
                if (share_end == std::string_view::npos)
                    share_end = rest.size();
                if (share_end > server_end + 1) {
                    out.anchor = std::string(rest.substr(0, share_end)) + "\\";
                    rest.remove_prefix(share_end);
                }
            }
        } else if (rest.size() >= 2 && is_drive_letter(rest[0]) && rest[1] == ':') {
            out.anchor = std::string(rest.substr(0, 2));
            rest.remove_prefix(2);
        }
        if (out.anchor.empty() || out.anchor.back() != '\\') {
            if (!rest.empty() && rest[0] == '\\')
                out.anchor += '\\';
        }
    } else {
        if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/'
            && (rest.size() == 2 || rest[2] != '/'))
            out.anchor = "//";
        else if (!rest.empty() && rest[0] == '/')
            out.anchor = "/";
    }
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find(sep, start);
        if (end == std::string_view::npos)
            end = rest.size();
        const std::string_view part = rest.substr(start, end - start);
        if (!part.empty() && part != ".")
            out.parts.push_back(part);
        start = end + 1;
    }
    // A relative path whose first name reads like a drive ("a:" in ".\a:\b") keeps its leading
    // "." part: without it the plain form would name drive a: when read again.
    if (style == PathStyle::windows && out.anchor.empty() && !out.parts.empty()
        && out.parts.front().size() >= 2 && is_drive_letter(out.parts.front()[0])
        && out.parts.front()[1] == ':')
        out.parts.insert(out.parts.begin(), ".");
    return out;
}

std::string join_plain(const PlainParts& p, std::size_t count, PathStyle style) {
    const char sep = style == PathStyle::windows ? '\\' : '/';
    std::string out = p.anchor;
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            out += sep;
        out.append(p.parts[i]);
    }
    return out.empty() ? "." : out;
}

} // namespace

std::string normalize_embedded_windows_path(std::string_view text) {
    const std::string_view trimmed = runtime::trim_unicode(text);
    std::string out;
    out.reserve(trimmed.size());
    for (const char c : trimmed) {
        if (c == '\\' && !out.empty() && out.back() == '\\')
            continue;
        out += c;
    }
    return out;
}

std::string workspace_key(
    const std::string& path_text, PathStyle style, const std::optional<std::string>& cwd) {
    return model::normalize_workspace(path_text, style, cwd);
}

bool path_is_within(const std::string& path_key, const std::string& parent_key, PathStyle style) {
    return path_key == parent_key || model::is_workspace_subfolder(path_key, parent_key, style);
}

std::string plain_path(std::string_view text, PathStyle style) {
    std::string storage;
    const PlainParts p = split_plain(text, style, storage);
    return join_plain(p, p.parts.size(), style);
}

std::string plain_parent(std::string_view text, PathStyle style) {
    std::string storage;
    const PlainParts p = split_plain(text, style, storage);
    return join_plain(p, p.parts.empty() ? 0 : p.parts.size() - 1, style);
}

bool is_root_path(std::string_view text, PathStyle style) {
    std::string storage;
    return split_plain(text, style, storage).parts.empty();
}

struct WorkspaceAttribution::Parsers {
    simdjson::dom::parser arguments;
    simdjson::dom::parser line;
};

WorkspaceAttribution::WorkspaceAttribution(const FileSystem& fs)
    : fs_(fs)
    , style_(fs.style())
    , parsers_(std::make_unique<Parsers>()) {
    std::error_code ec;
    cwd_ = text_of_path(std::filesystem::current_path(ec));
    preferred_key_ = workspace_key(std::string(PREFERRED_PROJECT_ROOT), style_, cwd_);
    const std::string sep = style_ == PathStyle::windows ? "\\" : "/";
    std::string home = fs.home_folder();
    if (!home.empty() && home.back() != sep[0])
        home += sep;
    placeholder_key_ = workspace_key(home + "Documents" + sep + "Codex", style_, cwd_);
}

WorkspaceAttribution::~WorkspaceAttribution() = default;

std::string WorkspaceAttribution::operational_workspace(const simdjson::dom::element& line) {
    const auto type = json::text_field(line, "type");
    if (!type || *type != "response_item")
        return {};
    const auto payload = json::field(line, "payload");
    if (!payload || !json::is_object(*payload))
        return {};
    const auto payload_type = json::text_field(*payload, "type");
    if (payload_type && *payload_type == "function_call") {
        const auto arguments = json::field(*payload, "arguments");
        std::optional<std::string_view> arguments_text;
        if (arguments)
            arguments_text = json::text(*arguments);
        if (arguments_text && !arguments_text->empty()) {
            simdjson::dom::element parsed;
            const simdjson::padded_string padded(*arguments_text);
            if (parsers_->arguments.parse(padded).get(parsed) == simdjson::SUCCESS) {
                const auto workdir = json::text_field(parsed, "workdir");
                if (workdir && starts_with_drive_and_backslash(*workdir))
                    return std::string(*workdir);
            }
        }
    }
    std::optional<simdjson::dom::element> source = json::field(*payload, "input");
    if (!source || !json::truthy(*source))
        source = json::field(*payload, "arguments");
    if (!source)
        return {};
    const auto source_text = json::text(*source);
    if (!source_text)
        return {};
    const auto& re = workdir_regex();
    const int path_group = re.group_index("path");
    std::optional<std::string_view> last;
    // The expression runs only where "workdir" stands: tool input is mostly other text.
    re.for_each_match(*source_text, next_workdir_start, [&](const runtime::Regex::Match& m) {
        last = m.groups[static_cast<std::size_t>(path_group)];
        return true;
    });
    if (!last)
        return {};
    return normalize_embedded_windows_path(*last);
}

std::string WorkspaceAttribution::user_workspace(const simdjson::dom::element& line) const {
    const auto type = json::text_field(line, "type");
    if (!type)
        return {};
    const auto payload = json::field(line, "payload");
    if (!payload || !json::is_object(*payload))
        return {};
    std::vector<simdjson::dom::element> messages;
    const auto is_user_message = [](const simdjson::dom::element& m) {
        const auto t = json::text_field(m, "type");
        const auto role = json::text_field(m, "role");
        return t && *t == "message" && role && *role == "user";
    };
    if (*type == "response_item") {
        if (is_user_message(*payload))
            messages.push_back(*payload);
    } else if (*type == "compacted") {
        const auto history = json::field(*payload, "replacement_history");
        simdjson::dom::array items;
        if (history && history->get_array().get(items) == simdjson::SUCCESS) {
            for (const auto item : items)
                if (json::is_object(item) && is_user_message(item))
                    messages.push_back(item);
        }
    }
    std::string last;
    std::string last_preferred;
    for (const auto& message : messages) {
        const auto content = json::field(message, "content");
        simdjson::dom::array parts;
        if (!content || content->get_array().get(parts) != simdjson::SUCCESS)
            continue;
        for (const auto part : parts) {
            if (!json::is_object(part))
                continue;
            const auto text = json::text_field(part, "text");
            if (!text)
                continue;
            windows_path_regex().for_each_match(*text, [&](const runtime::Regex::Match& m) {
                std::string folder = existing_directory_from_path_text(m.whole());
                if (folder.empty())
                    return true;
                if (workspace_key(folder, style_, cwd_).starts_with(preferred_key_))
                    last_preferred = folder;
                last = std::move(folder);
                return true;
            });
        }
    }
    return last_preferred.empty() ? last : last_preferred;
}

std::string WorkspaceAttribution::select_workspace(
    const std::string& operational, const std::string& user) const {
    if (operational.empty())
        return user;
    if (user.empty())
        return operational;
    const bool drive_root = is_root_path(operational, style_);
    const bool in_placeholder
        = path_is_within(workspace_key(operational, style_, cwd_), placeholder_key_, style_);
    const bool user_preferred
        = path_is_within(workspace_key(user, style_, cwd_), preferred_key_, style_);
    if (user_preferred && (drive_root || in_placeholder))
        return user;
    return operational;
}

namespace {
// A listed name as the text the probes compare with: POSIX names byte for byte, Windows names in UTF-8.
[[maybe_unused]] std::string name_text(const std::string& native) {
    return native;
}
[[maybe_unused]] std::string name_text(const std::wstring& native) {
    return runtime::path_to_utf8(std::filesystem::path(native));
}

// Bounds what one scan remembers about folders.
constexpr std::size_t max_known_folders = 4096;
// A folder asked about this often is listed once instead of asked about name by name.
constexpr int asks_before_listing = 8;
} // namespace

bool WorkspaceAttribution::user_folder_can_win(const std::string& operational) const {
    if (operational.empty())
        return true;
    return is_root_path(operational, style_)
        || path_is_within(workspace_key(operational, style_, cwd_), placeholder_key_, style_);
}

WorkspaceAttribution::Probe WorkspaceAttribution::probe(std::string_view candidate) const {
    // A text longer than any path, or with a part longer than any name, cannot name an entry;
    // asking would only cost time.
    if (candidate.size() > fs_.max_path_bytes())
        return Probe::none;
    const std::size_t name_limit = fs_.max_name_bytes();
    std::size_t part = 0;
    for (const char c : candidate) {
        if (c == '/' || (c == '\\' && style_ == PathStyle::windows))
            part = 0;
        else if (++part > name_limit)
            return Probe::none;
    }
    // The folder part and the name part of the candidate; odd forms are simply asked about.
    const bool windows = style_ == PathStyle::windows;
    const std::size_t sep = windows ? candidate.find_last_of("\\/") : candidate.rfind('/');
    std::string_view leaf = sep == std::string_view::npos ? candidate : candidate.substr(sep + 1);
    std::string parent;
    if (sep == std::string_view::npos)
        parent = windows ? std::string() : std::string(".");
    else
        parent = std::string(candidate.substr(
            0, sep == 0 || (windows && sep == 2 && candidate[1] == ':') ? sep + 1 : sep));
    const bool plain_name = !parent.empty() && !leaf.empty() && leaf != "." && leaf != "..";

    if (plain_name) {
        if (folders_.size() >= max_known_folders)
            folders_.clear();
        FolderKnowledge& folder = folders_[parent];
        if (++folder.asks == 1) {
            // Nothing below a folder that cannot be reached can be reached either.
            std::error_code parent_ec;
            const FileStatus parent_status = fs_.status(path_of_text(parent), true, parent_ec);
            folder.absent = parent_ec || parent_status.kind != FileKind::directory;
        }
        if (folder.absent)
            return Probe::none;
        // POSIX names compare byte for byte, so a listing answers for absent names at once;
        // Windows compares names by its own case rules, so there every name is asked about.
        if (!windows && !folder.listed && folder.asks >= asks_before_listing) {
            std::error_code list_ec;
            const auto entries = fs_.list_folder(path_of_text(parent), list_ec);
            if (!list_ec) {
                for (const auto& entry : entries)
                    folder.names.insert(name_text(entry.path.filename().native()));
                folder.listed = true;
            } else {
                folder.asks = std::numeric_limits<int>::min(); // never try to list it again
            }
        }
        if (folder.listed && !folder.names.contains(std::string(leaf)))
            return Probe::none;
    }

    std::error_code ec;
    const FileStatus st = fs_.status(path_of_text(std::string(candidate)), true, ec);
    if (!ec && st.kind == FileKind::directory)
        return Probe::folder;
    if (!ec && st.kind == FileKind::regular)
        return Probe::file;
    return Probe::none;
}

std::string WorkspaceAttribution::existing_directory_from_path_text(std::string_view text) const {
    std::string_view candidate = strip_trailing_punctuation(runtime::trim_unicode(text));
    while (!candidate.empty()) {
        const Probe found = probe(candidate);
        if (found == Probe::folder)
            return plain_path(candidate, style_);
        if (found == Probe::file)
            return plain_parent(candidate, style_);
        const auto space = candidate.rfind(' ');
        if (space == std::string_view::npos)
            break;
        candidate
            = strip_trailing_punctuation(runtime::trim_unicode_right(candidate.substr(0, space)));
    }
    return {};
}

std::string WorkspaceAttribution::operational_workspace(std::string_view json_line) {
    simdjson::dom::element line;
    const simdjson::padded_string padded(json_line);
    if (parsers_->line.parse(padded).get(line) != simdjson::SUCCESS)
        return {};
    return operational_workspace(line);
}

std::string WorkspaceAttribution::user_workspace(std::string_view json_line) const {
    simdjson::dom::parser parser;
    simdjson::dom::element line;
    const simdjson::padded_string padded(json_line);
    if (parser.parse(padded).get(line) != simdjson::SUCCESS)
        return {};
    return user_workspace(line);
}

} // namespace tarnwell::scanner
