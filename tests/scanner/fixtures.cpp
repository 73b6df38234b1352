/*
 * Builds one-line JSON records of sessions and of the title index for the scanner tests, and
 * implements the two test file systems. FakeFileSystem keeps every node in one map under a
 * normalized key made by key(). add creates missing parents first and appends each new node's key
 * to its parent's children, so listings come out in insertion order. status and list_folder
 * resolve links along the path first, then look up the key and apply the failures registered by
 * fail_listing and fail_status. FailingFileSystem forwards everything to the real file system
 * except status of paths its predicate picks.
 */
#include "fixtures.hpp"

#include "runtime/text.hpp"

#include <chrono>

namespace fs = std::filesystem;

namespace tarnwell::scanner::test {

namespace {
// A path as the fake file system's key text: POSIX bytes as they are, Windows names in UTF-8.
[[maybe_unused]] std::string native_text(const std::string& native) {
    return native;
}
// Only one overload matches the native string type of std::filesystem::path on a platform, hence
// [[maybe_unused]]; wide Windows names become UTF-8 so they meet the keys of the UTF-8 text given
// to add.
[[maybe_unused]] std::string native_text(const std::wstring& native) {
    return runtime::path_to_utf8(fs::path(native));
}
} // namespace

std::string line_of(const json& value) {
    // Compact output with no indentation and non-ASCII left unescaped; invalid UTF-8 is replaced
    // instead of throwing, and the newline ends the JSONL line.
    return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string meta_line(const std::string& id, const std::string& cwd, const std::string& timestamp) {
    return line_of({ { "timestamp", timestamp }, { "type", "session_meta" },
        { "payload",
            { { "id", id }, { "session_id", id }, { "cwd", cwd },
                { "base_instructions", { { "text", "You are a coding agent" } } } } } });
}

std::string token_line(
    const std::string& timestamp, std::int64_t total, std::int64_t context, std::int64_t window) {
    // Usage fields are integer fractions of total: total 1600 gives input 800, cached 400, output
    // 200 and reasoning 100.
    return token_line_full(timestamp,
        { { "total_token_usage",
              { { "input_tokens", total / 2 }, { "cached_input_tokens", total / 4 },
                  { "output_tokens", total / 8 }, { "reasoning_output_tokens", total / 16 },
                  { "total_tokens", total } } },
            { "last_token_usage", { { "total_tokens", context } } },
            { "model_context_window", window } });
}

std::string token_line_full(const std::string& timestamp, const json& info) {
    return line_of({ { "timestamp", timestamp }, { "type", "event_msg" },
        { "payload", { { "type", "token_count" }, { "info", info } } } });
}

std::string function_call_line(const std::string& timestamp, const std::string& arguments_text) {
    return line_of({ { "timestamp", timestamp }, { "type", "response_item" },
        { "payload",
            { { "type", "function_call" }, { "name", "exec_command" },
                { "arguments", arguments_text } } } });
}

std::string custom_tool_line(const std::string& timestamp, const std::string& input) {
    return line_of({ { "timestamp", timestamp }, { "type", "response_item" },
        { "payload",
            { { "type", "custom_tool_call" }, { "name", "apply_patch" }, { "input", input } } } });
}

std::string user_message_line(const std::string& timestamp, const std::string& text) {
    return line_of({ { "timestamp", timestamp }, { "type", "response_item" },
        { "payload",
            { { "type", "message" }, { "role", "user" },
                { "content",
                    json::array({ { { "type", "input_text" }, { "text", text } } }) } } } });
}

std::string compacted_line(
    const std::string& timestamp, const std::vector<std::string>& user_texts) {
    // Each user text becomes one user message of the replacement history; an empty vector gives an
    // empty array.
    json history = json::array();
    for (const auto& text : user_texts)
        history.push_back({ { "type", "message" }, { "role", "user" },
            { "content", json::array({ { { "type", "input_text" }, { "text", text } } }) } });
    return line_of({ { "timestamp", timestamp }, { "type", "compacted" },
        { "payload", { { "message", "summary" }, { "replacement_history", history } } } });
}

std::string index_line(
    const std::string& id, const std::string& name, const std::string& updated_at) {
    return line_of({ { "id", id }, { "thread_name", name }, { "updated_at", updated_at } });
}

// ------------------------------------------------------------------ FakeFileSystem

FakeFileSystem::FakeFileSystem(model::PathStyle style, std::string home)
    : style_(style)
    , home_(std::move(home)) { }

std::string FakeFileSystem::key(const std::string& path) const {
    const bool windows = style_ == model::PathStyle::windows;
    const char sep = windows ? '\\' : '/';
    std::string k = path;
    if (windows) {
        for (char& c : k)
            c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string anchor;
    std::string rest = k;
    if (windows && k.size() >= 2 && k[1] == ':') {
        anchor = k.substr(0, 2);
        rest = k.substr(2);
    }
    // The root separator is kept in the anchor so "/x" and "x" stay different keys.
    if (!rest.empty() && rest[0] == sep)
        anchor += sep;
    std::string out = anchor;
    std::size_t start = 0;
    bool first = true;
    // Using <= also handles the part after the last separator; empty parts and "." are dropped, so
    // "C:\a\\.\b\" becomes "c:\a\b" and "/x//./y/" becomes "/x/y". ".." is kept as a plain part.
    while (start <= rest.size()) {
        std::size_t end = rest.find(sep, start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string part = rest.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!first)
                out += sep;
            out += part;
            first = false;
        }
        start = end + 1;
    }
    return out;
}

std::string FakeFileSystem::parent_key(const std::string& k) const {
    const char sep = style_ == model::PathStyle::windows ? '\\' : '/';
    const auto pos = k.rfind(sep);
    if (pos == std::string::npos)
        return {};
    // A drive root has no parent: "c:\a" gives "c:\", while "c:\" itself gives an empty key.
    if (style_ == model::PathStyle::windows && pos == 2 && k[1] == ':')
        return k.size() > 3 ? k.substr(0, 3) : std::string();
    // Same for POSIX: "/a" gives "/", "/" gives empty; a key with no separator also has no parent.
    if (pos == 0)
        return k.size() > 1 ? "/" : std::string();
    return k.substr(0, pos);
}

FakeFileSystem::Node& FakeFileSystem::add(const std::string& path, FileKind kind) {
    const std::string k = key(path);
    const std::string parent = parent_key(k);
    if (!parent.empty() && !nodes_.count(parent)) {
        const char sep = style_ == model::PathStyle::windows ? '\\' : '/';
        // The parent path is cut from the text as given, not from the key, so created folders keep
        // their case and separators; trailing separators go first, and a bare "C:" regains its
        // separator as "C:\".
        std::string parent_path = path;
        while (!parent_path.empty() && (parent_path.back() == sep || parent_path.back() == '/'))
            parent_path.pop_back();
        parent_path = parent_path.substr(
            0, parent_path.find_last_of(style_ == model::PathStyle::windows ? "\\/" : "/"));
        if (parent_path.size() == 2 && parent_path[1] == ':')
            parent_path += sep;
        // Recursion climbs until a parent exists or a root is reached, where parent_key is empty.
        add(parent_path.empty() ? std::string(1, sep) : parent_path, FileKind::directory);
    }
    // Adding an existing key keeps its first path, children, size and target and adds no duplicate
    // child entry; only the kind is overwritten.
    auto [it, inserted] = nodes_.try_emplace(k);
    if (inserted) {
        it->second.path = path;
        if (!parent.empty())
            nodes_[parent].children.push_back(k);
    }
    it->second.kind = kind;
    return it->second;
}

void FakeFileSystem::add_folder(const std::string& path) {
    add(path, FileKind::directory);
}

void FakeFileSystem::add_file(const std::string& path, std::int64_t size, std::int64_t mtime_ns) {
    Node& n = add(path, FileKind::regular);
    n.size = size;
    n.mtime_ns = mtime_ns;
}

void FakeFileSystem::add_junction(const std::string& path, const std::string& target) {
    Node& n = add(path, FileKind::symlink);
    n.target = target;
}

void FakeFileSystem::fail_listing(const std::string& path) {
    failing_listings_.insert(key(path));
}

void FakeFileSystem::fail_status(const std::string& path) {
    failing_status_.insert(key(path));
}

std::string FakeFileSystem::resolve(const std::string& text, bool follow_last) const {
    const char sep = style_ == model::PathStyle::windows ? '\\' : '/';
    std::string k = key(text);
    // Each round rebuilds the key part by part; at the first link it replaces that prefix with the
    // link's target plus the remaining parts, re-normalizes and starts over. Forty rounds bound
    // link cycles, after which the current key is returned.
    for (int guard = 0; guard < 40; ++guard) {
        // Split the key into its anchor ("e:\\" or "/") and parts.
        std::size_t anchor_end = 0;
        if (style_ == model::PathStyle::windows && k.size() >= 2 && k[1] == ':')
            anchor_end = 2;
        if (anchor_end < k.size() && k[anchor_end] == sep)
            ++anchor_end;
        std::vector<std::string> parts;
        for (std::size_t start = anchor_end; start < k.size();) {
            std::size_t end = k.find(sep, start);
            if (end == std::string::npos)
                end = k.size();
            parts.push_back(k.substr(start, end - start));
            start = end + 1;
        }
        std::string prefix = k.substr(0, anchor_end);
        bool changed = false;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // Adds the separator between parts, and after a drive anchor such as "c:" that has
            // none.
            if (!prefix.empty() && prefix.back() != sep)
                prefix += sep;
            prefix += parts[i];
            const auto it = nodes_.find(prefix);
            if (it == nodes_.end() || it->second.kind != FileKind::symlink)
                continue;
            // A link as the last part is left unfollowed when follow_last is false, so status can
            // report the link itself.
            if (i + 1 == parts.size() && !follow_last)
                break;
            std::string next = it->second.target;
            for (std::size_t j = i + 1; j < parts.size(); ++j)
                next += std::string(1, sep) + parts[j];
            k = key(next);
            changed = true;
            break;
        }
        if (!changed)
            return k;
    }
    return k;
}

const FakeFileSystem::Node* FakeFileSystem::find_key(const std::string& k) const {
    const auto it = nodes_.find(k);
    return it == nodes_.end() ? nullptr : &it->second;
}

FileStatus FakeFileSystem::status(
    const fs::path& path, bool follow_links, std::error_code& ec) const {
    // Counted for every call, failing ones included.
    ++status_queries;
    const std::string k = resolve(native_text(path.native()), follow_links);
    // Failures are checked on the resolved key, so marking a link's target also fails paths
    // reached through the link.
    if (failing_status_.count(k)) {
        ec = std::make_error_code(std::errc::io_error);
        return {};
    }
    const Node* n = find_key(k);
    if (!n) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return {};
    }
    ec.clear();
    FileStatus st;
    // A link node is reached only when it was not followed (or the round limit ran out); it
    // reports no size or time.
    if (n->kind == FileKind::symlink) {
        // Windows shows a junction as a reparse point; POSIX as a link.
        st.kind = style_ == model::PathStyle::windows ? FileKind::other : FileKind::symlink;
        st.reparse_point = style_ == model::PathStyle::windows;
        return st;
    }
    st.kind = n->kind;
    st.size = n->size;
    st.mtime_ns = n->mtime_ns;
    return st;
}

std::vector<FolderEntry> FakeFileSystem::list_folder(
    const fs::path& folder, std::error_code& ec) const {
    const std::string text = native_text(folder.native());
    // Recorded before any failure check, as the text asked for.
    listed.push_back(text);
    const std::string k = resolve(text, true);
    const Node* n = find_key(k);
    // A missing folder gives no_such_file_or_directory; a file or a marked folder gives
    // permission_denied.
    if (!n || n->kind != FileKind::directory || failing_listings_.count(k)) {
        ec = std::make_error_code(
            n ? std::errc::permission_denied : std::errc::no_such_file_or_directory);
        return {};
    }
    ec.clear();
    std::vector<FolderEntry> out;
    const char sep = style_ == model::PathStyle::windows ? '\\' : '/';
    for (const auto& child_key : n->children) {
        const Node& child = nodes_.at(child_key);
        // The entry name comes from the child's stored path after its last separator, and it is
        // joined onto the text as asked, so entries under a junction appear below the junction's
        // path rather than its target's.
        const std::string name = child.path.substr(
            child.path.find_last_of(style_ == model::PathStyle::windows ? "\\/" : "/") + 1);
        std::string joined = text;
        if (joined.empty() || joined.back() != sep)
            joined += sep;
        FolderEntry e;
        e.path = fs::path(joined + name);
        // The child's own kind, links not followed.
        e.kind = child.kind;
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<FolderEntry> FakeFileSystem::list_folder_with_status(
    const fs::path& folder, std::error_code& ec) const {
    auto entries = list_folder(folder, ec);
    for (auto& e : entries) {
        std::error_code status_ec;
        // Links are not followed, and a failing entry only clears its status_ok; the listing's own
        // error code stays as list_folder set it.
        e.status = status(e.path, false, status_ec);
        e.status_ok = !status_ec;
    }
    return entries;
}

// ------------------------------------------------------------------ FailingFileSystem

FileStatus FailingFileSystem::status(
    const fs::path& path, bool follow_links, std::error_code& ec) const {
    // The predicate sees the path as passed, before any link is followed.
    if (fails_(path)) {
        ec = std::make_error_code(std::errc::io_error);
        return {};
    }
    return real_file_system().status(path, follow_links, ec);
}

void set_mtime_ns(const fs::path& path, std::int64_t mtime_ns) {
    // mtime_ns counts nanoseconds from the system clock epoch; file_clock::from_sys converts it,
    // so 0 sets 1970-01-01T00:00:00 UTC.
    const auto sys
        = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(mtime_ns));
    fs::last_write_time(path, std::chrono::file_clock::from_sys(sys));
}

} // namespace tarnwell::scanner::test
