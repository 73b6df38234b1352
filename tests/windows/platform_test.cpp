// The platform layer's Windows calls, run for real (under Wine on the build machine).

#include "platform/platform.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <windows.h>

namespace platform = tarnwell::platform;
using tarnwell::testing::run_program;

namespace {

// Process id plus a random number, so names from parallel or repeated runs do not meet in the
// session's mutex namespace, the registry or the environment.
std::string unique_suffix() {
    std::random_device rd;
    return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(rd());
}

// Converts UTF-8 to UTF-16 in two calls, first for the size and then to fill; an empty input gives
// n of 0 and an empty result.
std::wstring wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

} // namespace

TEST(NamedMutex, HeldAcrossProcessesOfTheSession) {
    const std::string name = "Local\\Tarnwell.Test." + unique_suffix();
    // Nobody holds it yet: a probe process may run (and releases it when it ends).
    EXPECT_EQ(run_program(MUTEX_PROBE_PATH, { name }).exit_code, 0);
    EXPECT_TRUE(platform::acquire_named_mutex(name));
    // A second acquire in the same process still succeeds, so the guard does not refuse its own
    // holder.
    EXPECT_TRUE(platform::acquire_named_mutex(name)) << "a second acquire in the same process";
    EXPECT_EQ(run_program(MUTEX_PROBE_PATH, { name }).exit_code, 1);
    // Another process sees the name as held and exits 1, while a different name stays free.
    EXPECT_EQ(run_program(MUTEX_PROBE_PATH, { name + ".other" }).exit_code, 0);
}

TEST(Registry, CurrentUserValuesRoundTrip) {
    // The last key part is non-ASCII, so key names must go through UTF-16.
    const std::string key = "Software\\Tarnwell-Test-" + unique_suffix() + "\\Grüße";
    ASSERT_TRUE(platform::registry_available());
    EXPECT_EQ(platform::registry_read_string(key, "InstallationId"), std::nullopt);

    struct Case {
        const char* name;
        std::string data;
    };
    // An empty string must read back as "", not as nullopt.
    for (const Case& c : std::vector<Case> {
             { "InstallationId", "3f2b8c1e-0d4a-4f6b-9c2e-7a1d5e8f9b0c" },
             { "Jürgen", "Größe ✓ 𝄞" },
             { "Empty", "" },
         }) {
        platform::registry_write_string(key, c.name, c.data);
        EXPECT_EQ(platform::registry_read_string(key, c.name), c.data) << c.name;
    }
    platform::registry_write_string(key, "InstallationId", "replaced");
    EXPECT_EQ(platform::registry_read_string(key, "InstallationId"), "replaced");

    // A value of another type is no text.
    HKEY handle = nullptr;
    // The DWORD is written with the raw API, since the tested layer only writes text; reading it
    // as text must give nullopt.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_SET_VALUE, &handle),
        ERROR_SUCCESS);
    const DWORD number = 7;
    RegSetValueExW(handle, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(handle);
    EXPECT_EQ(platform::registry_read_string(key, "Number"), std::nullopt);

    // top is the per-run key above "Grüße"; deleting its tree removes everything the test created.
    const std::string top = key.substr(0, key.rfind('\\'));
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, wide(top).c_str()), ERROR_SUCCESS);
    EXPECT_EQ(platform::registry_read_string(key, "Jürgen"), std::nullopt);
}

TEST(Locale, UserDefaultLocaleName) {
    const auto name = platform::user_default_locale_name();
    ASSERT_TRUE(name.has_value());
    // Accepts forms such as "en", "de-DE" or "zh-Hans-CN"; an upper-case language part or an
    // underscore fails.
    EXPECT_TRUE(std::regex_match(*name, std::regex("[a-z]{2,3}(-[A-Za-z0-9]+)*"))) << *name;
}

TEST(Environment, ReadAsUtf16) {
    const std::string name = "TARNWELL_TEST_ENV_" + unique_suffix();
    EXPECT_EQ(platform::environment_variable(name), std::nullopt);
    // Beyond the ANSI code page, and longer than a first guess of the buffer.
    const std::string value = "C:\\Users\\Jürgen Ωμέγα ☃\\" + std::string(600, 'x');
    ASSERT_TRUE(SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str()));
    EXPECT_EQ(platform::environment_variable(name), value);
    // A variable set to empty must read as "", not as missing; the next call deletes it.
    ASSERT_TRUE(SetEnvironmentVariableW(wide(name).c_str(), L""));
    EXPECT_EQ(platform::environment_variable(name), "");
    SetEnvironmentVariableW(wide(name).c_str(), nullptr);
}

TEST(Threads, NameIsSetWhereWindowsHasThreadDescriptions) {
    using Get = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // GetThreadDescription is looked up at run time because not every Windows has it. The name is
    // set before the skip, so set_current_thread_name must not fail where the call is absent.
    const auto get = reinterpret_cast<Get>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    platform::set_current_thread_name("TarnwellScan");
    if (!get)
        GTEST_SKIP() << "this Windows has no thread descriptions";
    PWSTR description = nullptr;
    ASSERT_TRUE(SUCCEEDED(get(GetCurrentThread(), &description)));
    EXPECT_EQ(std::wstring(description), L"TarnwellScan");
    LocalFree(description);
}

TEST(Resources, ProgramIconIsBuiltIn) {
    // src/launcher/tarnwell.rc, linked into this test program as into tarnwell.exe.
    ASSERT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr); // RT_GROUP_ICON
    // Each listed size must load from the icon group with resource id 1.
    for (int size : { 16, 32, 48, 256 }) {
        HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size,
            size, LR_DEFAULTCOLOR);
        EXPECT_NE(icon, nullptr) << size;
        if (icon)
            DestroyIcon(static_cast<HICON>(icon));
    }
}
