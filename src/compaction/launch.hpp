#pragma once
// Starting the app-server child differs by system (a console window to suppress on Windows);
// launch_posix.cpp or launch_windows.cpp is chosen by CMake.

#include "platform/process_tree.hpp"

#include <boost/process.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::compaction::detail {

// The line end of outgoing messages on this system.
std::string_view line_end();

// Where npm's Codex package keeps the native binary for this system:
// <platform package>/vendor/<triple>/bin/<binary>.
struct NativePackage {
    const char* triple;
    const char* package;
    const char* binary;
};
NativePackage native_package();

// Makes sure the standard descriptors 0 to 2 are open before pipes are made: a program started
// with one of them closed would otherwise get a pipe end there, which the child's set-up of its
// own standard streams then overwrites.
void prepare_launch();

// The parts of a separated list such as PATH or PATHEXT; empty parts are kept.
std::vector<std::string> split_list(const std::string& text, char separator);

// The first executable file called `name` in the folders of PATH; on Windows a name without an
// extension is tried with each extension of PATHEXT (so npm's codex.cmd is found).
std::optional<std::filesystem::path> search_path(const std::string& name);

// Starts `executable args...` in `folder` with the caller's environment and the three pipes; the
// child and whatever it starts belong to `tree`.
boost::process::child launch_child(const std::filesystem::path& executable,
    const std::vector<std::string>& args, const std::filesystem::path& folder,
    boost::process::pipe& to_child, boost::process::pipe& from_child_out,
    boost::process::pipe& from_child_err, platform::ProcessTree& tree);

} // namespace tarnwell::compaction::detail
