#pragma once
// Which folder a session file's task really worked in: the last folder of its tool calls, the
// last existing folder named in its user messages, and the choice between them.

#include "model/task_record.hpp"
#include "scanner/file_system.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace simdjson::dom {
class element;
}

namespace tarnwell::scanner {

// Folders at or below it win over the desktop placeholder folder.
inline constexpr std::string_view PREFERRED_PROJECT_ROOT = "E:\\codex";

// Trimmed; every run of backslashes becomes one (undoes the escaping of paths inside JSON texts).
std::string normalize_embedded_windows_path(std::string_view text);

// The workspace key of a path text; cwd (default: the process's current folder) makes relative
// texts absolute.
std::string workspace_key(const std::string& path_text,
    model::PathStyle style = model::native_path_style(),
    const std::optional<std::string>& cwd = std::nullopt);
// True when parent_key is a leading run of whole components of path_key, equal keys included.
bool path_is_within(const std::string& path_key, const std::string& parent_key,
    model::PathStyle style = model::native_path_style());

// The platform's plain form of a path text: separators unified, repeated separators, "." parts and
// a final separator removed; letter case and ".." kept.
std::string plain_path(std::string_view text, model::PathStyle style);
// The folder that contains a path, in plain form.
std::string plain_parent(std::string_view text, model::PathStyle style);
// True when the path has no parent other than itself (a drive root, "/", ".").
bool is_root_path(std::string_view text, model::PathStyle style);

// The rules of the working-folder choice for one file system. Holds a JSON parser for tool-call
// arguments, so one object serves one thread.
class WorkspaceAttribution {
public:
    explicit WorkspaceAttribution(const FileSystem& fs = real_file_system());
    ~WorkspaceAttribution();
    WorkspaceAttribution(const WorkspaceAttribution&) = delete;
    WorkspaceAttribution& operator=(const WorkspaceAttribution&) = delete;

    // line: one parsed JSON value of a session file.
    std::string operational_workspace(const simdjson::dom::element& line);
    std::string user_workspace(const simdjson::dom::element& line) const;
    std::string select_workspace(const std::string& operational, const std::string& user) const;
    // False when select_workspace keeps this operational folder whatever the user named, so the
    // user messages need not be searched.
    bool user_folder_can_win(const std::string& operational) const;
    std::string existing_directory_from_path_text(std::string_view text) const;

    // The same for a line given as JSON text (a text that is no JSON gives nothing).
    std::string operational_workspace(std::string_view json_line);
    std::string user_workspace(std::string_view json_line) const;

    const FileSystem& file_system() const { return fs_; }
    // Keys of E:\codex and of the desktop placeholder folder Documents\Codex in the home folder.
    const std::string& preferred_key() const { return preferred_key_; }
    const std::string& placeholder_key() const { return placeholder_key_; }

private:
    const FileSystem& fs_;
    model::PathStyle style_;
    std::string cwd_;
    std::string preferred_key_;
    std::string placeholder_key_;
    struct Parsers;
    std::unique_ptr<Parsers> parsers_;
    enum class Probe { none, folder, file };
    Probe probe(std::string_view candidate) const;
    // What one scan learnt about the folders that hold the candidates: the word-by-word probe asks
    // about many names in the same folder, and a folder that does not exist holds none of them.
    struct FolderKnowledge {
        int asks = 0;
        bool absent = false;
        bool listed = false;
        std::unordered_set<std::string> names;
    };
    mutable std::unordered_map<std::string, FolderKnowledge> folders_;
};

} // namespace tarnwell::scanner
