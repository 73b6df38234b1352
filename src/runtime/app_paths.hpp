#pragma once
// The program folder (where caches, settings, exports and reports live) and the resource folder.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarnwell::runtime {

// From project() in CMakeLists.txt, where the packages take their version from as well.
extern const std::string_view PROGRAM_VERSION;

// An installed program uses the folder of its executable (links resolved); a program run from the
// build tree uses the source tree's root. TARNWELL_PROGRAM_DIR, when set, wins (for tests and
// portable set-ups), and so does set_app_root_override().
std::filesystem::path app_root();
inline std::filesystem::path project_root() {
    return app_root();
}

// Read-only resources (assets/, website/static): the program folder when they lie beside the
// program, else the install's share folder (../share/tarnwell from the program folder, e.g.
// /usr/share/tarnwell for /usr/bin), else the program folder.
std::filesystem::path resource_root();

// THIRD-PARTY-NOTICES, the licence texts of the libraries the programs carry: beside the program
// (the Windows zip) or in the install's doc folder (../share/doc/tarnwell); empty when neither
// holds it.
std::filesystem::path third_party_notices_path();

// Where the program writes. The program folder keeps its layout (.config, .cache, data, reports,
// logs) whenever this user can write it: the portable folder and the checkout. A program in a
// folder the user cannot write, or installed for the whole system (resources in the share
// folder, so not even root fills /usr/bin), writes to the user's own folders instead.
// TARNWELL_CONFIG_DIR and TARNWELL_CACHE move single files on top of this (installation, scanner).
struct WritableFolders {
    std::filesystem::path config; // installation identifier, update state
    std::filesystem::path cache; // summary cache, table layout, compaction history
    std::filesystem::path data; // current exports, the website's data
    std::filesystem::path reports; // daily reports
    std::filesystem::path logs; // the website's request log
    bool in_program_folder = true;
};
WritableFolders writable_folders();

inline std::filesystem::path config_folder() {
    return writable_folders().config;
}
inline std::filesystem::path cache_folder() {
    return writable_folders().cache;
}
inline std::filesystem::path data_folder() {
    return writable_folders().data;
}
inline std::filesystem::path reports_folder() {
    return writable_folders().reports;
}
inline std::filesystem::path logs_folder() {
    return writable_folders().logs;
}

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
