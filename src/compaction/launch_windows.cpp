#include "compaction/launch.hpp"

#include <boost/process/windows.hpp>

namespace bp = boost::process;

namespace tarnwell::compaction::detail {

std::string_view line_end() {
    return "\r\n";
}

void prepare_launch() { }

NativePackage native_package() {
#if defined(_M_ARM64)
    return { "aarch64-pc-windows-msvc", "codex-win32-arm64", "codex.exe" };
#else
    return { "x86_64-pc-windows-msvc", "codex-win32-x64", "codex.exe" };
#endif
}

bp::child launch_child(const std::filesystem::path& executable,
    const std::vector<std::string>& args, const std::filesystem::path& folder, bp::pipe& to_child,
    bp::pipe& from_child_out, bp::pipe& from_child_err) {
    std::vector<std::wstring> wide_args;
    for (const auto& a : args)
        wide_args.push_back(std::filesystem::path(a).wstring());
    return bp::child(bp::exe = executable.wstring(), bp::args = wide_args,
        bp::start_dir = folder.wstring(), bp::std_in<to_child, bp::std_out> from_child_out,
        bp::std_err > from_child_err, bp::windows::create_no_window);
}

} // namespace tarnwell::compaction::detail
