#include "compaction/launch.hpp"

#include <boost/process/extend.hpp>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace bp = boost::process;

namespace tarnwell::compaction::detail {

std::optional<std::filesystem::path> search_path(const std::string& name) {
    const char* value = std::getenv("PATH");
    if (!value || !*value)
        return std::nullopt;
    for (const auto& folder : split_list(value, ':')) {
        // An empty entry is the current folder, as shells read it.
        const std::filesystem::path candidate
            = std::filesystem::path(folder.empty() ? "." : folder) / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)
            && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::string_view line_end() {
    return "\n";
}

void prepare_launch() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened != -1 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

NativePackage native_package() {
#if defined(__APPLE__) && defined(__aarch64__)
    return { "aarch64-apple-darwin", "codex-darwin-arm64", "codex" };
#elif defined(__APPLE__)
    return { "x86_64-apple-darwin", "codex-darwin-x64", "codex" };
#elif defined(__aarch64__)
    return { "aarch64-unknown-linux-musl", "codex-linux-arm64", "codex" };
#else
    return { "x86_64-unknown-linux-musl", "codex-linux-x64", "codex" };
#endif
}

bp::child launch_child(const std::filesystem::path& executable,
    const std::vector<std::string>& args, const std::filesystem::path& folder, bp::pipe& to_child,
    bp::pipe& from_child_out, bp::pipe& from_child_err, platform::ProcessTree& tree) {
    return bp::child(bp::exe = executable.string(), bp::args = args,
        bp::start_dir = folder.string(), bp::std_in<to_child, bp::std_out> from_child_out,
        bp::std_err > from_child_err,
        bp::extend::on_exec_setup = [](auto&) { platform::ProcessTree::become_group_leader(); },
        bp::extend::on_success = [&tree](auto& exec) { tree.adopt(exec.pid); });
}

} // namespace tarnwell::compaction::detail
