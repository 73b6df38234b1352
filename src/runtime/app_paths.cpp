/*
 * Finds the program folder and the folders derived from it. app_root picks, in order, the override
 * from set_app_root_override, a non-empty TARNWELL_PROGRAM_DIR, the source root when the
 * executable runs from the build tree, the executable's folder, and the current folder.
 * resource_root, third_party_notices_path and writable_folders each call app_root again rather
 * than keeping a result, so an override set later changes their next answer. The override is the
 * only shared state, read and written under one mutex.
 */
#include "runtime/app_paths.hpp"

#include "platform/platform.hpp"
#include "runtime/text.hpp"

#include <cstdlib>
#include <mutex>

namespace fs = std::filesystem;

#ifndef TARNWELL_VERSION
#error "TARNWELL_VERSION comes from project() in CMakeLists.txt"
#endif

namespace tarnwell::runtime {

// A constant initialiser, so it is set before any other file's static objects use it.
const std::string_view PROGRAM_VERSION = TARNWELL_VERSION;

namespace {
std::mutex override_mutex;
std::optional<fs::path> override_root;

// Compares whole path elements, not characters: /a/bc is not within /a/b. An empty element from a
// trailing separator in outer is skipped, so /a/b/ still holds /a/b/c.
[[maybe_unused]] bool is_within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue; // trailing separator
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

fs::path weakly_resolved(const fs::path& p) {
    std::error_code ec;
    auto r = fs::weakly_canonical(p, ec);
    // When weakly_canonical fails the path is only made absolute; if that fails too, the result is
    // an empty path.
    return ec ? fs::absolute(p, ec) : r;
}
} // namespace

void set_app_root_override(std::optional<fs::path> root) {
    std::lock_guard lock(override_mutex);
    override_root = std::move(root);
}

bool running_from_source_tree() {
#if defined(TARNWELL_SOURCE_DIR) && defined(TARNWELL_BINARY_DIR)
    const fs::path exe = platform::executable_path();
    if (exe.empty())
        return false;
    std::error_code ec;
    // A build tree whose source folder has since gone counts as an installed program.
    if (!fs::is_directory(fs::path(TARNWELL_SOURCE_DIR), ec))
        return false;
    return is_within(weakly_resolved(exe), weakly_resolved(fs::path(TARNWELL_BINARY_DIR)));
#else
    return false;
#endif
}

fs::path app_root() {
    {
        std::lock_guard lock(override_mutex);
        if (override_root)
            return *override_root;
    }
    if (const auto env = platform::environment_variable("TARNWELL_PROGRAM_DIR"); env && !env->empty())
        return weakly_resolved(path_from_utf8(*env));
#if defined(TARNWELL_SOURCE_DIR)
    if (running_from_source_tree())
        return weakly_resolved(fs::path(TARNWELL_SOURCE_DIR));
#endif
    const fs::path exe = platform::executable_path();
    if (!exe.empty())
        return weakly_resolved(exe).parent_path();
    std::error_code ec;
    return fs::current_path(ec);
}

namespace {
bool holds_resources(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(folder / "assets", ec)
        || fs::is_directory(folder / "website" / "static", ec);
}

fs::path share_folder(const fs::path& program_folder) {
    return program_folder.parent_path() / "share" / "tarnwell";
}

bool installed_for_system(const fs::path& program_folder) {
    return !holds_resources(program_folder) && holds_resources(share_folder(program_folder));
}

// A folder that does not exist yet counts as writable when its nearest existing parent is.
bool can_write_below(fs::path folder) {
    std::error_code ec;
    while (!fs::exists(folder, ec)) {
        // Stops at a root, or when a relative name has nothing left to climb to; either way the
        // folder counts as not writable.
        if (!folder.has_relative_path() || folder.parent_path() == folder)
            return false;
        folder = folder.parent_path();
    }
    return fs::is_directory(folder, ec) && platform::folder_writable(folder);
}
} // namespace

fs::path resource_root() {
    const fs::path root = app_root();
    if (!holds_resources(root) && holds_resources(share_folder(root)))
        return share_folder(root);
    return root;
}

fs::path third_party_notices_path() {
    const fs::path root = app_root();
    std::error_code ec;
    // Beside the program first, then ../share/doc/tarnwell; for /usr/bin that is
    // /usr/share/doc/tarnwell/THIRD-PARTY-NOTICES.
    for (const fs::path& candidate : { root / "THIRD-PARTY-NOTICES",
             share_folder(root).parent_path() / "doc" / "tarnwell" / "THIRD-PARTY-NOTICES" })
        if (fs::is_regular_file(candidate, ec))
            return candidate;
    return {};
}

WritableFolders writable_folders() {
    const fs::path root = app_root();
    // The program folder is used only when it is no system install and this user can write there;
    // failing either sends every folder to the user's own folders.
    if (!installed_for_system(root) && can_write_below(root))
        return { root / ".config", root / ".cache", root / "data", root / "reports", root / "logs",
            true };
    const platform::UserFolders user = platform::user_folders();
    return { user.config, user.cache, user.data / "data", user.data / "reports", user.data / "logs",
        false };
}

} // namespace tarnwell::runtime
