#include "platform/platform.hpp"

#include "platform/file_io.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>
#include <string>
#include <system_error>
#include <utility>
#include <vector>
#include <windows.h>
#include <winhttp.h>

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

std::wstring widen(std::string_view text) {
    if (text.empty())
        return {};
    const int length
        = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(
        CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Scheme and host of an address, lower case; the host without brackets and port.
std::pair<std::string, std::string> scheme_and_host(std::string_view url) {
    const auto separator = url.find("://");
    if (separator == std::string_view::npos)
        return {};
    std::string scheme = lower(std::string(url.substr(0, separator)));
    std::string_view rest = url.substr(separator + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    std::string host;
    if (!rest.empty() && rest.front() == '[') {
        host = std::string(rest.substr(1, rest.find(']') - 1));
    } else {
        host = std::string(rest.substr(0, rest.find(':')));
    }
    return { scheme, lower(host) };
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
    if (pattern.empty())
        return text.empty();
    if (pattern.front() == '*') {
        for (std::size_t i = 0; i <= text.size(); ++i)
            if (wildcard_match(pattern.substr(1), text.substr(i)))
                return true;
        return false;
    }
    return !text.empty() && pattern.front() == text.front()
        && wildcard_match(pattern.substr(1), text.substr(1));
}

std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    for (char c : text) {
        if (c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!item.empty())
                items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty())
        items.push_back(item);
    return items;
}

// "http=a:80;https=b:443" or "a:80": the entry for the scheme, else the one without a scheme.
std::string proxy_for_scheme(const std::string& list, const std::string& scheme) {
    std::string general;
    for (const auto& entry : split_list(list)) {
        const auto equals = entry.find('=');
        if (equals == std::string::npos) {
            if (general.empty())
                general = entry;
        } else if (lower(entry.substr(0, equals)) == scheme) {
            return entry.substr(equals + 1);
        }
    }
    return general;
}

bool bypassed(const std::string& bypass_list, const std::string& host) {
    for (const auto& entry : split_list(bypass_list)) {
        if (entry == "<local>") {
            if (host.find('.') == std::string::npos && host.find(':') == std::string::npos)
                return true;
        } else if (wildcard_match(lower(entry), host)) {
            return true;
        }
    }
    return false;
}

struct GlobalText {
    LPWSTR text = nullptr;
    ~GlobalText() {
        if (text)
            GlobalFree(text);
    }
    std::string get() const { return text ? narrow(text) : std::string(); }
};
} // namespace

std::optional<std::string> environment_variable(std::string_view name) {
    // The process environment itself, not the CRT's copy, so that a value set through
    // SetEnvironmentVariableW is seen as well.
    const std::wstring wide_name = widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(
            wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();
        }
        if (n < value.size()) {
            value.resize(n);
            return narrow(value.c_str());
        }
        value.assign(n, L'\0');
    }
}

std::optional<std::string> user_default_locale_name() {
    using Fn = int(WINAPI*)(LPWSTR, int);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto fn = kernel ? reinterpret_cast<Fn>(reinterpret_cast<void*>(
                  GetProcAddress(kernel, "GetUserDefaultLocaleName")))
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
    // Looked up at run time: older Windows versions and toolchains lack SetThreadDescription.
    using Fn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const Fn fn = [] {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        return kernel ? reinterpret_cast<Fn>(
                   reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))
                      : nullptr;
    }();
    if (!fn)
        return;
    const std::wstring wide = widen(name);
    fn(GetCurrentThread(), wide.c_str());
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

std::vector<std::string> console_arguments(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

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
    // The name follows the instant's own summer time, not whether summer time holds today.
    TIME_ZONE_INFORMATION tzi {};
    GetTimeZoneInformation(&tzi);
    const wchar_t* zone = tm.tm_isdst > 0 ? tzi.DaylightName : tzi.StandardName;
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

bool folder_writable(const std::filesystem::path& folder) {
    // A probe with a name no other process picks; closing it deletes it.
    const std::filesystem::path probe = folder
        / (L".tarnwell-write-probe-" + std::to_wstring(GetCurrentProcessId()) + L"-"
            + std::to_wstring(GetTickCount64()));
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

UserFolders user_folders() {
    std::filesystem::path local;
    if (auto value = environment_variable("LOCALAPPDATA"); value && !value->empty()) {
        local = std::filesystem::path(widen(*value));
    } else {
        PWSTR folder = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)))
            local = folder;
        CoTaskMemFree(folder);
        if (local.empty())
            local = home_folder() / L"AppData" / L"Local";
    }
    const std::filesystem::path own = local / L"Tarnwell";
    return { own / L".config", own / L".cache", own };
}

bool is_reparse_point(const std::filesystem::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool stderr_is_terminal() {
    return _isatty(2) != 0;
}

std::optional<std::string> read_file_shared(const std::filesystem::path& path) {
    // While a writer renames a new version over the file, opening it can briefly be refused
    // (the old one is still being deleted): try again for a moment instead of failing the reader.
    std::error_code ec;
    for (int attempt = 0;; ++attempt) {
        auto content = read_regular_file(path, ec);
        const bool refused = ec.category() == std::system_category()
            && (ec.value() == ERROR_ACCESS_DENIED || ec.value() == ERROR_SHARING_VIOLATION);
        if (content || attempt >= 50 || !refused)
            return content;
        Sleep(2);
    }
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

bool registry_available() {
    return true;
}

std::optional<std::string> registry_read_string(std::string_view key, std::string_view name) {
    HKEY handle = nullptr;
    const std::wstring wide_key = widen(key);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide_key.empty() ? nullptr : wide_key.c_str(), 0,
            KEY_QUERY_VALUE, &handle)
        != ERROR_SUCCESS)
        return std::nullopt;
    const std::wstring wide_name = widen(name);
    DWORD type = 0;
    DWORD size = 0;
    std::optional<std::string> value;
    if (RegQueryValueExW(handle, wide_name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS
        && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
        DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        if (RegQueryValueExW(handle, wide_name.c_str(), nullptr, &type,
                reinterpret_cast<BYTE*>(buffer.data()), &bytes)
                == ERROR_SUCCESS
            && (type == REG_SZ || type == REG_EXPAND_SZ)) {
            buffer.resize(bytes / sizeof(wchar_t));
            buffer.push_back(L'\0'); // the stored data need not end in one
            value = narrow(buffer.c_str());
        }
    }
    RegCloseKey(handle);
    return value;
}

void registry_write_string(std::string_view key, std::string_view name, std::string_view data) {
    HKEY handle = nullptr;
    const std::wstring wide_key = widen(key);
    LSTATUS status = wide_key.empty()
        ? RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_SET_VALUE, &handle)
        : RegCreateKeyExW(HKEY_CURRENT_USER, wide_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
            KEY_SET_VALUE, nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS)
        throw std::system_error(
            static_cast<int>(status), std::system_category(), "RegCreateKeyExW");
    const std::wstring wide_name = widen(name);
    const std::wstring wide_data = widen(data);
    status = RegSetValueExW(handle, wide_name.c_str(), 0, REG_SZ,
        reinterpret_cast<const BYTE*>(wide_data.c_str()),
        static_cast<DWORD>((wide_data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS)
        throw std::system_error(static_cast<int>(status), std::system_category(), "RegSetValueExW");
}

std::optional<std::string> system_proxy_for_url(std::string_view url) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&settings))
        return std::nullopt;
    GlobalText config_url { settings.lpszAutoConfigUrl };
    GlobalText proxy { settings.lpszProxy };
    GlobalText bypass { settings.lpszProxyBypass };
    const auto [scheme, host] = scheme_and_host(url);

    if (settings.fAutoDetect || config_url.text) {
        HINTERNET session = WinHttpOpen(L"Tarnwell-UpdateCheck", WINHTTP_ACCESS_TYPE_NO_PROXY,
            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (session) {
            WINHTTP_AUTOPROXY_OPTIONS options {};
            if (config_url.text) {
                options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
                options.lpszAutoConfigUrl = config_url.text;
            } else {
                options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
                options.dwAutoDetectFlags
                    = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
            }
            options.fAutoLogonIfChallenged = TRUE;
            WINHTTP_PROXY_INFO info {};
            const std::wstring wide_url = widen(url);
            const BOOL found = WinHttpGetProxyForUrl(session, wide_url.c_str(), &options, &info);
            WinHttpCloseHandle(session);
            if (found) {
                GlobalText found_proxy { info.lpszProxy };
                GlobalText found_bypass { info.lpszProxyBypass };
                if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || !found_proxy.text)
                    return std::string();
                const auto list = split_list(found_proxy.get());
                return list.empty() ? std::string() : list.front();
            }
        }
        // No script or detection answer: the static settings below still apply.
    }
    if (!proxy.text)
        return std::string();
    if (bypass.text && bypassed(bypass.get(), host))
        return std::string();
    return proxy_for_scheme(proxy.get(), scheme);
}

bool create_new_file(const std::filesystem::path& path, std::string_view content) {
    HANDLE file = CreateFileW(
        path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return false;
        throw std::system_error(
            static_cast<int>(error), std::system_category(), narrow(path.c_str()));
    }
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) {
            const DWORD error = GetLastError();
            CloseHandle(file);
            throw std::system_error(
                static_cast<int>(error), std::system_category(), narrow(path.c_str()));
        }
        data += written;
        left -= written;
    }
    const bool flushed = FlushFileBuffers(file) != 0;
    const DWORD error = flushed ? 0 : GetLastError();
    CloseHandle(file);
    if (!flushed)
        throw std::system_error(
            static_cast<int>(error), std::system_category(), narrow(path.c_str()));
    return true;
}

void* load_library(const std::string& file_name, std::string& error) {
    HMODULE library = ::LoadLibraryExW(widen(file_name).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!library)
        error = file_name + " cannot be loaded (error " + std::to_string(::GetLastError()) + ")";
    return reinterpret_cast<void*>(library);
}

void* library_symbol(void* library, const char* name) {
    return library ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name)) : nullptr;
}

void prepare_heap() { }

} // namespace tarnwell::platform
