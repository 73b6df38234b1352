#pragma once
// Shared fixtures of the scanner tests: session lines, a Codex folder builder and two test file
// systems (an in-memory one with Windows or POSIX rules, and the real one with injected failures).

#include "scanner/file_system.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace tarnwell::scanner::test {

// Keys stay in the order written, as Codex writes them (time, type, payload), so that lines take
// the fast path of the reader as real lines do.
using json = nlohmann::ordered_json;

std::string line_of(const json& value);
std::string meta_line(const std::string& id, const std::string& cwd,
    const std::string& timestamp = "2025-01-01T10:00:00Z");
std::string token_line(const std::string& timestamp, std::int64_t total, std::int64_t context = 0,
    std::int64_t window = 0);
std::string token_line_full(const std::string& timestamp, const json& info);
std::string function_call_line(const std::string& timestamp, const std::string& arguments_text);
std::string custom_tool_line(const std::string& timestamp, const std::string& input);
std::string user_message_line(const std::string& timestamp, const std::string& text);
std::string compacted_line(
    const std::string& timestamp, const std::vector<std::string>& user_texts);
std::string index_line(
    const std::string& id, const std::string& name, const std::string& updated_at);

// An in-memory file system. Windows rules: paths case-insensitive, "\" or "/" as separators.
class FakeFileSystem : public FileSystem {
public:
    explicit FakeFileSystem(
        model::PathStyle style = model::PathStyle::windows, std::string home = "C:\\Users\\user");

    void add_folder(const std::string& path);
    void add_file(const std::string& path, std::int64_t size = 1, std::int64_t mtime_ns = 0);
    // A junction or link: a reparse point that leads to target (a folder) when followed.
    void add_junction(const std::string& path, const std::string& target);
    void fail_listing(const std::string& path);
    void fail_status(const std::string& path);

    model::PathStyle style() const override { return style_; }
    std::string home_folder() const override { return home_; }
    std::size_t max_path_bytes() const override { return 260; }
    std::size_t max_name_bytes() const override { return 255; }
    FileStatus status(
        const std::filesystem::path& path, bool follow_links, std::error_code& ec) const override;
    std::vector<FolderEntry> list_folder(
        const std::filesystem::path& folder, std::error_code& ec) const override;
    std::vector<FolderEntry> list_folder_with_status(
        const std::filesystem::path& folder, std::error_code& ec) const override;

    mutable int status_queries = 0;
    mutable std::vector<std::string> listed; // folders listed, in order

private:
    struct Node {
        std::string path; // as added
        FileKind kind = FileKind::directory;
        std::int64_t size = 0;
        std::int64_t mtime_ns = 0;
        std::string target; // junctions
        std::vector<std::string> children; // keys in insertion order
    };
    std::string key(const std::string& path) const;
    std::string parent_key(const std::string& key) const;
    Node& add(const std::string& path, FileKind kind);
    // The key of a path with links along it followed (the last one only when follow_last).
    std::string resolve(const std::string& text, bool follow_last) const;
    const Node* find_key(const std::string& key) const;

    model::PathStyle style_;
    std::string home_;
    std::map<std::string, Node> nodes_;
    std::set<std::string> failing_listings_;
    std::set<std::string> failing_status_;
};

// The real file system, except that status queries of chosen paths fail.
class FailingFileSystem : public FileSystem {
public:
    explicit FailingFileSystem(std::function<bool(const std::filesystem::path&)> fails)
        : fails_(std::move(fails)) { }
    model::PathStyle style() const override { return real_file_system().style(); }
    std::string home_folder() const override { return real_file_system().home_folder(); }
    std::size_t max_path_bytes() const override { return real_file_system().max_path_bytes(); }
    std::size_t max_name_bytes() const override { return real_file_system().max_name_bytes(); }
    FileStatus status(
        const std::filesystem::path& path, bool follow_links, std::error_code& ec) const override;
    std::vector<FolderEntry> list_folder(
        const std::filesystem::path& folder, std::error_code& ec) const override {
        return real_file_system().list_folder(folder, ec);
    }
    std::vector<FolderEntry> list_folder_with_status(
        const std::filesystem::path& folder, std::error_code& ec) const override {
        return real_file_system().list_folder_with_status(folder, ec);
    }

private:
    std::function<bool(const std::filesystem::path&)> fails_;
};

// Sets a file's modification time in nanoseconds.
void set_mtime_ns(const std::filesystem::path& path, std::int64_t mtime_ns);

} // namespace tarnwell::scanner::test
