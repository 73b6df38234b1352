#include "platform/platform.hpp"

#include <ctime>
#include <io.h>
#include <shlobj.h>
#include <string>
#include <system_error>
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

namespace tarnwell::platform {

namespace {
std::string narrow(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}
} // namespace

std::optional<std::string> user_default_locale_name() {
    using Fn = int(WINAPI*)(LPWSTR, int);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto fn = kernel ? reinterpret_cast<Fn>(GetProcAddress(kernel, "GetUserDefaultLocaleName"))
                     : nullptr;
    if (!fn)
        return std::nullopt;
    wchar_t buffer[85] = {};
    if (fn(buffer, 85) <= 0)
        return std::nullopt;
    return narrow(buffer);
}

std::optional<std::string> process_locale_name() {
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    if (!name || !*name || std::string_view(name) == "C")
        return std::nullopt;
    return std::string(name);
}

void set_current_thread_name(std::string_view name) {
    std::wstring wide(name.begin(), name.end());
    SetThreadDescription(GetCurrentThread(), wide.c_str());
}

bool terminate_process(std::int64_t pid) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (!h)
        return false;
    BOOL ok = TerminateProcess(h, 1);
    CloseHandle(h);
    return ok != FALSE;
}

bool acquire_named_mutex(std::string_view name) {
    static HANDLE held = nullptr;
    if (held)
        return true;
    const int length
        = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(
        CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
    HANDLE handle = CreateMutexW(nullptr, FALSE, wide.c_str());
    if (!handle)
        throw std::system_error(
            static_cast<int>(GetLastError()), std::system_category(), "CreateMutexW");
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        return false;
    }
    held = handle; // never closed: the system releases it when the process ends
    return true;
}

void ignore_sigpipe() { }

LocalTime local_time(std::int64_t epoch_seconds) {
    __time64_t t = epoch_seconds;
    std::tm tm {};
    LocalTime out;
    if (_localtime64_s(&tm, &t) != 0)
        return out;
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    out.weekday = tm.tm_wday;
    // The local broken-down time read as if it were UTC, minus the instant, is the offset.
    std::tm copy = tm;
    out.offset_seconds = static_cast<int>(_mkgmtime64(&copy) - t);
    TIME_ZONE_INFORMATION tzi {};
    DWORD mode = GetTimeZoneInformation(&tzi);
    const wchar_t* zone
        = (tm.tm_isdst > 0 && mode == TIME_ZONE_ID_DAYLIGHT) ? tzi.DaylightName : tzi.StandardName;
    out.zone_name = narrow(zone);
    return out;
}

std::filesystem::path home_folder() {
    PWSTR folder = nullptr;
    std::filesystem::path result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder)))
        result = folder;
    CoTaskMemFree(folder);
    return result;
}

std::filesystem::path executable_path() {
    std::wstring buffer(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n);
    std::error_code ec;
    auto resolved = std::filesystem::canonical(buffer, ec);
    return ec ? std::filesystem::path(buffer) : resolved;
}

bool is_reparse_point(const std::filesystem::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool stderr_is_terminal() {
    return _isatty(2) != 0;
}

std::optional<std::string> read_file_shared(const std::filesystem::path& path) {
    // FILE_SHARE_DELETE lets a writer rename a new version over the file while we read it; the
    // open handle keeps reading the old content.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info {};
    if (GetFileInformationByHandle(h, &info)
        && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return std::nullopt;
    }
    std::string data;
    if (LARGE_INTEGER size {}; GetFileSizeEx(h, &size) && size.QuadPart < (1LL << 32))
        data.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[1 << 16];
    DWORD got = 0;
    bool ok = true;
    while (true) {
        if (!ReadFile(h, buffer, sizeof buffer, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        data.append(buffer, got);
    }
    CloseHandle(h);
    if (!ok)
        return std::nullopt;
    return data;
}

bool open_in_default_browser(const std::string& url) {
    const int n
        = MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), wide.data(), n);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

bool reuse_address_for_listening() {
    return false;
}

} // namespace tarnwell::platform
