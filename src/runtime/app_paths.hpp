#pragma once
// The program folder (where caches, settings, exports and reports live) and the resource folder.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarnwell::runtime {

inline constexpr std::string_view PROGRAM_VERSION = "0.9.3";

// An installed program uses the folder of its executable (links resolved); a program run from the
// build tree uses the source tree's root. TARNWELL_PROGRAM_DIR, when set, wins (for tests and
// portable set-ups), and so does set_app_root_override().
std::filesystem::path app_root();
inline std::filesystem::path project_root() {
    return app_root();
}

// Read-only resources (assets/, website/static). A compiled program is never unpacked into a
// temporary folder, so this is the program folder.
std::filesystem::path resource_root();

template <typename... Parts> std::filesystem::path resource_path(const Parts&... parts) {
    std::filesystem::path p = resource_root();
    ((p /= std::filesystem::path(parts)), ...);
    return p;
}

// Test seam: points the program folder at another folder; nothing restores the default.
void set_app_root_override(std::optional<std::filesystem::path> root);

// True when the running executable lies inside the build tree of the source checkout.
bool running_from_source_tree();

} // namespace tarnwell::runtime
