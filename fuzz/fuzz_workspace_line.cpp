// The working-folder reading of one session line, on an in-memory Windows file system: no crash;
// a user-named folder exists as a folder; the choice keeps a tool-call folder whenever it says the
// user messages need not be searched; path forms and workspace keys are stable when applied again.

#include "fuzz_support.hpp"
#include "scanner/workspace_attribution.hpp"

#include <cstdint>
#include <string>

using namespace tarnwell;
using model::PathStyle;

namespace {

void check_key_forms(const std::string& text) {
    for (const PathStyle style : { PathStyle::windows, PathStyle::posix }) {
        const std::string cwd = style == PathStyle::windows ? "C:\\Users\\user" : "/home/user";
        const std::string key = scanner::workspace_key(text, style, cwd);
        fuzz::check(scanner::workspace_key(key, style, cwd) == key, "a key is its own key", text);
        fuzz::check(scanner::path_is_within(key, key, style), "a key lies within itself", text);
        const std::string plain = scanner::plain_path(text, style);
        fuzz::check(scanner::plain_path(plain, style) == plain, "the plain form is stable", text);
    }
    const std::string once = scanner::normalize_embedded_windows_path(text);
    fuzz::check(scanner::normalize_embedded_windows_path(once) == once,
        "collapsing backslashes is stable", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto& fs = fuzz::windows_folders();
    scanner::WorkspaceAttribution attribution(fs);
    const std::string operational = attribution.operational_workspace(line);
    const std::string user = attribution.user_workspace(line);
    if (!user.empty()) {
        std::error_code ec;
        fuzz::check(fs.status(scanner::path_of_text(user), true, ec).kind
                == scanner::FileKind::directory,
            "a user-named folder is an existing folder", user);
    }
    const std::string chosen = attribution.select_workspace(operational, user);
    fuzz::check(chosen == operational || chosen == user, "the choice is one of the two");
    if (!operational.empty() && !attribution.user_folder_can_win(operational))
        fuzz::check(chosen == operational, "a tool-call folder that cannot lose is kept",
            operational);
    const std::string named = attribution.existing_directory_from_path_text(line);
    if (!named.empty()) {
        std::error_code ec;
        fuzz::check(fs.status(scanner::path_of_text(named), true, ec).kind
                == scanner::FileKind::directory,
            "a folder found in a text exists", named);
    }
    if (size <= 4096)
        check_key_forms(std::string(line));
    return 0;
}
