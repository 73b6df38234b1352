#include "compaction/launch.hpp"
#include "runtime/text.hpp"

#include <boost/process/extend.hpp>
#include <boost/process/windows.hpp>
#include <cstdlib>

namespace bp = boost::process;

namespace tarnwell::compaction::detail {

std::optional<std::filesystem::path> search_path(const std::string& name) {
    const wchar_t* value = _wgetenv(L"PATH");
    if (!value || !*value)
        return std::nullopt;
    std::vector<std::string> names { name };
    if (std::filesystem::path(name).extension().empty()) {
        names.clear();
        const wchar_t* pathext = _wgetenv(L"PATHEXT");
        const std::string extensions = pathext && *pathext
            ? runtime::path_to_utf8(std::filesystem::path(pathext))
            : std::string(".COM;.EXE;.BAT;.CMD");
        for (const auto& ext : split_list(extensions, ';'))
            if (!ext.empty())
                names.push_back(name + ext);
    }
    for (const auto& folder : split_list(runtime::path_to_utf8(std::filesystem::path(value)), ';')) {
        if (folder.empty())
            continue;
        for (const auto& candidate_name : names) {
            const auto candidate
                = runtime::path_from_utf8(folder) / runtime::path_from_utf8(candidate_name);
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec))
                return candidate;
        }
    }
    return std::nullopt;
}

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
    bp::pipe& from_child_out, bp::pipe& from_child_err, platform::ProcessTree& tree) {
    std::vector<std::wstring> wide_args;
    for (const auto& a : args)
        wide_args.push_back(std::filesystem::path(a).wstring());
    return bp::child(bp::exe = executable.wstring(), bp::args = wide_args,
        bp::start_dir = folder.wstring(), bp::std_in<to_child, bp::std_out> from_child_out,
        bp::std_err > from_child_err, bp::windows::create_no_window,
        // Started suspended and resumed once it is in the job, so nothing it starts escapes.
        bp::extend::on_setup = [](auto& exec) { exec.creation_flags |= CREATE_SUSPENDED; },
        bp::extend::on_success = [&tree](auto& exec) {
            tree.adopt(static_cast<std::int64_t>(exec.proc_info.dwProcessId),
                exec.proc_info.hProcess, exec.proc_info.hThread);
        });
}

} // namespace tarnwell::compaction::detail
