// The scanner's Windows file system and the workspace keys, on real Windows paths.

#include "model/task_record.hpp"
#include "runtime/text.hpp"
#include "scanner/file_system.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <map>
#include <windows.h>
#include <winioctl.h>

namespace fs = std::filesystem;
using namespace tarnwell;
using scanner::FileKind;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

namespace {

// Lists folder through the real file system and keys the entries by UTF-8 file name, so tests look
// entries up by name whatever the listing order. A failed listing is reported as a non-fatal
// failure, and whatever entries came back are still mapped.
std::map<std::string, scanner::FolderEntry> listing(const fs::path& folder) {
    std::error_code ec;
    const auto entries = scanner::real_file_system().list_folder_with_status(folder, ec);
    EXPECT_FALSE(ec) << ec.message();
    std::map<std::string, scanner::FolderEntry> by_name;
    for (const auto& entry : entries)
        by_name[runtime::path_to_utf8(entry.path.filename())] = entry;
    return by_name;
}

// A file whose name Win32 path rules cannot look up again: a trailing dot is stripped from any
// path that is not in the \\?\ form.
// Removed again in the same form: the temporary folder's clean-up could not name it.
struct TrailingDotFile {
    std::wstring name;
    TrailingDotFile(const fs::path& folder, const std::string& content)
        : name(L"\\\\?\\" + (folder / L"trailing.").native()) {
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(h);
    }
    ~TrailingDotFile() { DeleteFileW(name.c_str()); }
};

// A junction to target; false where the system cannot make one (Wine 8).
bool make_junction(const fs::path& link, const fs::path& target) {
    // The link starts as an empty folder, since a mount-point reparse point can only be set on an
    // empty directory.
    fs::create_directory(link);
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory handle, and
    // FILE_FLAG_OPEN_REPARSE_POINT opens the folder itself instead of anything it points to.
    HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const std::wstring substitute = L"\\??\\" + target.native();
    const std::wstring print = target.native();
    // Layout: an 8-byte header (tag, data length, reserved), four 16-bit offset and length fields,
    // then both names, each followed by a 2-byte terminator. For a 20-character target the
    // substitute has 24 characters (48 bytes) and the print name 40 bytes, so 16 + 50 + 42 = 108
    // bytes.
    std::vector<char> buffer(8 + 8 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
    // Writes value as two bytes, low byte first.
    auto put16 = [&](std::size_t at, std::size_t value) {
        buffer[at] = static_cast<char>(value & 0xFF);
        buffer[at + 1] = static_cast<char>(value >> 8);
    };
    const std::size_t sub_bytes = substitute.size() * sizeof(wchar_t);
    const std::size_t print_bytes = print.size() * sizeof(wchar_t);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    // The data length counts everything after the 8-byte header: 100 in the 108-byte example.
    put16(4, buffer.size() - 8);
    put16(8, 0);
    // Offsets are relative to the start of the names: substitute at 0 with sub_bytes, print name
    // after the substitute and its terminator (50 in the example).
    put16(10, sub_bytes);
    put16(12, sub_bytes + 2);
    put16(14, print_bytes);
    // The vector is zero-filled, so both terminators are already in place.
    std::memcpy(buffer.data() + 16, substitute.data(), sub_bytes);
    std::memcpy(buffer.data() + 16 + sub_bytes + 2, print.data(), print_bytes);
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(),
        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    CloseHandle(h);
    // On failure the empty folder is removed, so the caller's fallback finds no leftover
    // "junction" entry.
    if (!ok)
        fs::remove(link);
    return ok;
}

} // namespace

TEST(WindowsFileSystem, ListingGivesEveryEntryItsStatus) {
    TempDir temp;
    write_bytes(temp / "a.txt", "12345");
    write_bytes(temp / runtime::path_from_utf8("Grüße ☃ 𝄞.txt"), "1234567");
    fs::create_directory(temp / "sub");
    const TrailingDotFile trailing(temp.path(), "abc");

    const auto entries = listing(temp.path());
    // Four entries, including the trailing-dot file that a look-up by path could not reach; each
    // must carry a good status whose kind matches the listing's own kind.
    ASSERT_EQ(entries.size(), 4u);
    struct Expected {
        std::string name;
        FileKind kind;
        std::int64_t size;
    };
    for (const Expected& e : std::vector<Expected> { { "a.txt", FileKind::regular, 5 },
             { "Grüße ☃ 𝄞.txt", FileKind::regular, 7 }, { "sub", FileKind::directory, 0 },
             { "trailing.", FileKind::regular, 3 } }) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(entries.contains(e.name));
        const auto& entry = entries.at(e.name);
        EXPECT_TRUE(entry.status_ok);
        EXPECT_EQ(entry.kind, e.kind);
        EXPECT_EQ(entry.status.kind, e.kind);
        EXPECT_EQ(entry.status.size, e.size);
        EXPECT_FALSE(entry.status.reparse_point);
    }
    // The listing's figures are those of a look-up by path.
    std::error_code ec;
    // The name contains a character outside the Basic Multilingual Plane, a surrogate pair in
    // UTF-16, and reaches status through path_of_text from UTF-8.
    const auto looked_up = scanner::real_file_system().status(
        scanner::path_of_text(runtime::path_to_utf8(temp / runtime::path_from_utf8("Grüße ☃ 𝄞.txt"))),
        false, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(looked_up.size, 7);
    EXPECT_EQ(looked_up.mtime_ns, entries.at("Grüße ☃ 𝄞.txt").status.mtime_ns);
    // The C runtime's time has whole seconds only.
    const auto written = fs::last_write_time(temp / "a.txt");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch()).count();
    // Integer division truncates the nanoseconds to whole seconds, the same as duration_cast does
    // for times after the epoch.
    EXPECT_EQ(entries.at("a.txt").status.mtime_ns / 1000000000, seconds);
}

TEST(WindowsFileSystem, StatusOfMissingAndLongPaths) {
    TempDir temp;
    std::error_code ec;
    // A missing path must both set ec and report not_found rather than leave the kind unset.
    const auto missing = scanner::real_file_system().status(temp / "none", true, ec);
    EXPECT_TRUE(ec);
    EXPECT_EQ(missing.kind, FileKind::not_found);

    // Beyond the 260 characters of the classic Win32 limit.
    fs::path deep = temp.path();
    // Appends 40-character names until the path has at least 300 characters. With a 100-character
    // temp path that takes five segments: 100 + 5 × 41 = 305.
    while (deep.native().size() < 300)
        deep /= std::wstring(40, L'd');
    std::wstring prefix = L"\\\\?\\";
    fs::path step = temp.path();
    for (const auto& part : fs::relative(deep, temp.path())) {
        step /= part;
        ASSERT_TRUE(CreateDirectoryW((prefix + step.native()).c_str(), nullptr));
    }
    // The deep path is passed without the prefix, so status and the listing must reach it
    // themselves.
    const auto status = scanner::real_file_system().status(deep, false, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(status.kind, FileKind::directory);
    EXPECT_TRUE(listing(deep).empty());
}

TEST(WindowsFileSystem, ReparsePointFolderIsMarkedNotToBeEntered) {
    TempDir temp;
    fs::path folder;
    // The junction is made before its target exists; the target is created afterwards and filled
    // with a file.
    if (make_junction(temp / "junction", temp / "target")) {
        fs::create_directory(temp / "target");
        write_bytes(temp / "target" / "f.txt", "x");
        folder = temp.path();
    } else if (const char* fixture = std::getenv("TARNWELL_TEST_LINK_FIXTURE")) {
        // Wine 8 makes no junctions; it shows a Unix link to a folder as a reparse-point folder,
        // which scripts/test-windows prepares.
        folder = fixture;
    } else {
        GTEST_SKIP() << "no junction can be made here";
    }
    const auto entries = listing(folder);
    ASSERT_TRUE(entries.contains("junction"));
    const auto& junction = entries.at("junction");
    EXPECT_TRUE(junction.status_ok);
    EXPECT_TRUE(junction.status.reparse_point);
    // The listing gives the junction's own kind as symlink without following it.
    EXPECT_EQ(junction.kind, FileKind::symlink);
    ASSERT_TRUE(entries.contains("target"));
    EXPECT_FALSE(entries.at("target").status.reparse_point);
    EXPECT_EQ(entries.at("target").kind, FileKind::directory);

    std::error_code ec;
    // Without following, status reports the reparse point; with following, it reports the
    // directory behind it and clears the flag.
    EXPECT_TRUE(scanner::real_file_system().status(folder / "junction", false, ec).reparse_point);
    EXPECT_FALSE(ec);
    const auto followed = scanner::real_file_system().status(folder / "junction", true, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(followed.kind, FileKind::directory);
    EXPECT_FALSE(followed.reparse_point);
}

TEST(WorkspaceKeys, RealDriveLetters) {
    TempDir temp;
    fs::create_directories(temp / "Projekt Ä" / "web");
    const std::string folder = runtime::path_to_utf8(temp / "Projekt Ä");
    const std::string key = model::normalize_workspace(folder);
    // The key must start with a drive letter, a colon and a backslash.
    ASSERT_GE(key.size(), 3u);
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(key[0])) && key[1] == ':' && key[2] == '\\')
        << key;
    std::string upper = folder;
    upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
    std::string slashes = folder;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    std::string lower_drive = folder;
    lower_drive[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower_drive[0])));
    // Upper-cased drive letter, lower-cased letter with a trailing backslash, forward slashes with
    // a trailing slash, and a detour through "web\.." must all give the same key.
    for (const std::string& variant : { upper, lower_drive + "\\", slashes + "/", folder + "\\web\\.." })
        EXPECT_EQ(model::normalize_workspace(variant), key) << variant;
    // The relative "web", resolved in Windows style against folder, gives the key plus "\web".
    EXPECT_EQ(model::normalize_workspace("web", model::PathStyle::windows, folder), key + "\\web");
    // The key names the folder: the file system finds it by its key.
    std::error_code ec;
    EXPECT_EQ(scanner::real_file_system().status(scanner::path_of_text(key), true, ec).kind,
        FileKind::directory);
    EXPECT_TRUE(model::is_workspace_subfolder(key + "\\web", key));
    EXPECT_FALSE(model::is_workspace_subfolder(key, key + "\\web"));
    // key.substr(2) keeps everything after the drive's colon, so "q:" gives the same folder on
    // another drive, which must not count as a parent.
    EXPECT_FALSE(model::is_workspace_subfolder(key + "\\web", "q:" + key.substr(2)));
}
