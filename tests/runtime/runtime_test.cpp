/*
 * Exercises the runtime helpers end to end: UTF-8 checking, sanitising and path conversion,
 * Unicode case mapping, half-even rounding and Python-style float text, local-time formatting,
 * atomic writes and bounded reads, the state dump form, folder resolution for program, resource
 * and writable folders, JSON string escaping and percent decoding. Folder lookups are driven
 * through environment variables that each ScopedEnv sets and restores when its scope ends, so each
 * test sees only the variables it sets itself. The app root override is process-wide state, so a
 * test that sets it must clear it again before later lookups run. The time expectations hold only
 * where the local zone is +01:00 in winter and +02:00 in summer and is named CET and CEST.
 */
#include "runtime/app_paths.hpp"
#include "runtime/file_contents.hpp"
#include "runtime/json_text.hpp"
#include "runtime/numbers.hpp"
#include "runtime/text.hpp"
#include "runtime/time.hpp"
#include "support/test_support.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>
#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <limits>

using namespace tarnwell::runtime;
using tarnwell::testing::ScopedEnv;
using tarnwell::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The invalid bytes are replaced per maximal invalid subpart: a truncated but otherwise
// well-formed start like E2 82 gives one replacement, while ED A0 80 gives three because A0 may
// not follow ED, and C0 AF gives two because C0 can never start a sequence.
TEST(Utf8, SanitizeReplacesMaximalInvalidSubparts) {
    const std::vector<std::pair<std::string, std::string>> cases {
        { "plain", "plain" },
        { "Gr\xC3\xB6\xC3\x9F"
          "e",
            "Größe" },
        { "a\xFF"
          "b",
            "a\xEF\xBF\xBD"
            "b" },
        { "\xE2\x82", "\xEF\xBF\xBD" }, // truncated sequence: one replacement
        { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" }, // surrogate: three
        { "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" }, // overlong
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(utf8_sanitize(in), out);
        // Sanitising leaves valid text untouched, so a text is valid exactly when its sanitised
        // form equals it.
        EXPECT_EQ(is_valid_utf8(in), in == out);
    }
    // Code points, not bytes, are counted: the six characters of this text take ten bytes.
    EXPECT_EQ(utf8_length("Größe…"), 6u);
    // ASCII is checked eight bytes at a time: what follows a run must be checked wherever it
    // starts.
    for (std::size_t run = 0; run < 18; ++run) {
        // Runs of 0 to 17 bytes put the following byte at every offset within an eight-byte block,
        // more than once, and also after one and two whole blocks.
        const std::string ascii(run, 'a');
        EXPECT_TRUE(is_valid_utf8(ascii + "\xC3\xB6" + ascii)) << run;
        EXPECT_FALSE(is_valid_utf8(ascii + "\xFF" + ascii)) << run;
        // A sequence cut off at the very end must fail even when no bytes follow the fast ASCII
        // run.
        EXPECT_FALSE(is_valid_utf8(ascii + "\xE2\x82")) << run;
        EXPECT_FALSE(is_valid_utf8(ascii + "\xE2\x82" + ascii)) << run;
    }
}

// Paths whose names do not decode are turned into UTF-8 with replacement characters rather than
// throwing.
TEST(Utf8, PathsWithInvalidBytesNeverThrow) {
#ifdef _WIN32
    // NTFS names are UTF-16 units that need not pair up; a lone surrogate becomes U+FFFD.
    struct Case {
        std::wstring native;
        std::string text;
    };
    // A lone high surrogate, a low one before a high one (two replacements), a high one at the
    // end, and a proper pair that becomes one four-byte character.
    for (const Case& c : std::vector<Case> {
             { L"C:\\t\\a\xD800.jsonl", "C:\\t\\a\xEF\xBF\xBD.jsonl" },
             { L"C:\\t\\\xDC00\xD800", "C:\\t\\\xEF\xBF\xBD\xEF\xBF\xBD" },
             { L"C:\\t\\a\xD83D", "C:\\t\\a\xEF\xBF\xBD" },
             { L"C:\\t\\\xD83D\xDE00 J\x00FCrgen", "C:\\t\\\xF0\x9F\x98\x80 Jürgen" },
         }) {
        EXPECT_EQ(path_to_utf8(fs::path(c.native)), c.text);
    }
    // The reverse direction builds a surrogate pair for a four-byte character and replaces an
    // undecodable byte with U+FFFD.
    EXPECT_EQ(path_from_utf8("C:\\t\\\xF0\x9F\x98\x80 Jürgen").native(), L"C:\\t\\\xD83D\xDE00 J\x00FCrgen");
    EXPECT_EQ(path_from_utf8("a\xFF").native(), L"a\xFFFD");
#else
    // On POSIX the 0xFF byte is a legal name byte; it is only replaced when the name is turned
    // into text.
    const fs::path odd(std::string("/tmp/a\xFF.jsonl"));
    EXPECT_EQ(path_to_utf8(odd), "/tmp/a\xEF\xBF\xBD.jsonl");
#endif
    // Valid text survives the round trip unchanged on every platform.
    EXPECT_EQ(path_to_utf8(path_from_utf8("/tmp/ä")), "/tmp/ä");
}

TEST(Utf8, CaseMapping) {
    EXPECT_EQ(unicode_lower("ÄÖÜ İ ẞ"), "äöü i̇ ß");
    // Case folding, unlike lower-casing, expands ß to ss.
    EXPECT_EQ(unicode_casefold("Straße"), "strasse");
    // ASCII lower-casing leaves every non-ASCII byte alone, so Ä stays capital.
    EXPECT_EQ(ascii_lower("ÄbC"), "Äbc");
    // ASCII texts skip ICU: its mappings must agree with plain ASCII lower-casing there. A
    // non-ASCII letter after the character sends it through ICU.
    for (int c = 0; c < 0x80; ++c) {
        const std::string ascii(1, static_cast<char>(c));
        EXPECT_EQ(unicode_lower(ascii), ascii_lower(ascii)) << c;
        // The appended É forces the non-ASCII path, which must treat the leading ASCII character
        // exactly as the fast path does and still lower É to é.
        EXPECT_EQ(unicode_lower(ascii + "\u00c9"), ascii_lower(ascii) + "\u00e9") << c;
        EXPECT_EQ(unicode_casefold(ascii + "\u00c9"), ascii_lower(ascii) + "\u00e9") << c;
    }
}

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, 98.5 gives 98; format_fixed rounds the
// exact binary value, so 0.25 is a true tie and goes to 0.2.
TEST(Numbers, HalfEvenAndRepr) {
    EXPECT_EQ(round_half_even(2.5), 2);
    EXPECT_EQ(round_half_even(3.5), 4);
    EXPECT_EQ(round_half_even(98.5), 98);
    EXPECT_EQ(format_fixed(0.25, 1), "0.2");
    EXPECT_EQ(format_fixed(0.35, 1), "0.3"); // 0.35 is below the half in binary
    // Shortest round-trip digits, ".0" on integral values, and exponent form from 1e16 upward and
    // below 1e-4, with a two-digit exponent, as Python prints them; 1234567890123456.0 is below
    // 1e16 and stays positional.
    const std::vector<std::pair<double, std::string>> reprs {
        { 1.0, "1.0" },
        { 0.1, "0.1" },
        { 5e-05, "5e-05" },
        { 0.0001, "0.0001" },
        { 1e16, "1e+16" },
        { 1234567890123456.0, "1234567890123456.0" },
        { 33.333333333333336, "33.333333333333336" },
        { -2.5, "-2.5" },
        { 0.0, "0.0" },
        { 1.5e300, "1.5e+300" },
        { 123.0, "123.0" },
    };
    for (const auto& [value, text] : reprs)
        EXPECT_EQ(python_float_repr(value), text);
}

TEST(Time, IsoAndDisplayFormsInLocalTime) {
    // The offset argument is in seconds; output is to the second, so the 500000 in the last field
    // never appears.
    const DateTime winter = from_civil({ 2025, 3, 1, 13, 5, 9, 500000 }, 0);
    EXPECT_EQ(iso_local_seconds(winter), "2025-03-01T14:05:09+01:00");
    EXPECT_EQ(iso_seconds(winter), "2025-03-01T13:05:09+00:00");
    EXPECT_EQ(display_datetime(winter, "de"), "01.03.2025 14:05:09");
    EXPECT_EQ(display_datetime(winter, "en"), "2025-03-01 14:05:09");
#ifndef _WIN32 // Windows names the system's zone whatever TZ says
    EXPECT_EQ(local_zone_name(winter), "CET");
#endif
    const DateTime summer = from_civil({ 2025, 7, 31, 22, 30, 0, 0 }, 0);
    // 22:30 UTC plus two hours crosses midnight, so the local date is the next day, as
    // local_date_iso also shows.
    EXPECT_EQ(iso_local_seconds(summer), "2025-08-01T00:30:00+02:00");
#ifndef _WIN32
    EXPECT_EQ(local_zone_name(summer), "CEST");
#endif
    EXPECT_EQ(local_date_iso(summer), "2025-08-01");
    // A time read with its own offset keeps the instant.
    const DateTime offset = from_civil({ 2025, 1, 1, 0, 0, 0, 0 }, -5 * 3600);
    // iso_seconds keeps the offset the time was read with, while iso_local_seconds shows the same
    // instant at +01:00: midnight at -05:00 is 06:00.
    EXPECT_EQ(iso_seconds(offset), "2025-01-01T00:00:00-05:00");
    EXPECT_EQ(iso_local_seconds(offset), "2025-01-01T06:00:00+01:00");
    EXPECT_LT(min_datetime(), offset);
    // A day that does not exist throws instead of rolling over into March.
    EXPECT_THROW(from_civil({ 2025, 2, 30, 0, 0, 0, 0 }, 0), std::out_of_range);
}

TEST(Files, AtomicWriteReplacesWholeAndReportsFailure) {
    TempDir dir;
    const fs::path target = dir / "state.json";
    write_file_atomic(target, "old");
    write_file_atomic(target, "new");
    EXPECT_EQ(*read_file(target), "new");
    // The temporary sibling must not survive a successful replacement.
    EXPECT_FALSE(fs::exists(dir / "state.json.tmp"));
    tarnwell::testing::write_bytes(dir / "file", "x");
    // A regular file as the parent folder makes the write fail with an exception instead of
    // silently doing nothing.
    EXPECT_THROW(write_file_atomic(dir / "file" / "child.json", "x"), fs::filesystem_error);
    EXPECT_FALSE(read_file(dir / "missing").has_value());
    // A folder, a FIFO or a device must neither throw, block nor claim content.
    EXPECT_FALSE(read_file(dir.path()).has_value());
#ifndef _WIN32
    // The FIFO has no writer, so a plain blocking open for reading would hang here.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(read_file(dir / "fifo").has_value());
    // /dev/zero never ends, so reading it to the end would never return.
    EXPECT_FALSE(read_file("/dev/zero").has_value());
#endif
    tarnwell::testing::write_bytes(dir / "big", std::string(200000, 'x'));
    // A regular file of 200000 bytes comes back in full.
    EXPECT_EQ(read_file(dir / "big")->size(), 200000u);
}

// Keys keep insertion order, indentation is two spaces, non-ASCII text is written raw rather than
// escaped, an invalid byte becomes U+FFFD, and the text ends with a newline.
TEST(Files, StateDumpForm) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["b"] = "Größe";
    j["a"] = nlohmann::ordered_json::array();
    j["bad"] = std::string("x\xFFy");
    EXPECT_EQ(
        dump_state(j), "{\n  \"b\": \"Größe\",\n  \"a\": [],\n  \"bad\": \"x\xEF\xBF\xBDy\"\n}\n");
}

TEST(AppPaths, OverrideAndEnvironmentSeam) {
    TempDir dir;
    {
        ScopedEnv env("TARNWELL_PROGRAM_DIR", dir.path().string());
        // The environment variable alone decides the program folder, and resources are looked up
        // below it.
        EXPECT_EQ(app_root(), dir.path());
        EXPECT_EQ(resource_path("assets", "tarnwell.png"), dir.path() / "assets" / "tarnwell.png");
    }
    // The override is process-wide, so it is cleared again before anything else reads the root.
    set_app_root_override(dir.path() / "x");
    EXPECT_EQ(project_root(), dir.path() / "x");
    set_app_root_override(std::nullopt);
    // A test program runs from the build tree, so the program folder is the source tree.
    ScopedEnv env("TARNWELL_PROGRAM_DIR", std::nullopt);
    // With the variable unset, the test binary runs from the build tree, so the root resolves to
    // the source folder that the build passes in, canonicalised.
    EXPECT_TRUE(running_from_source_tree());
    EXPECT_EQ(app_root(), fs::canonical(TARNWELL_TEST_SOURCE_DIR));
}

// The notices file is looked for beside the program first, then in share/doc two levels up; only a
// regular file counts, and an empty path means none was found.
TEST(AppPaths, ThirdPartyNoticesBesideTheProgramOrInTheDocFolder) {
    TempDir dir;
    const fs::path bin = dir.path() / "usr" / "bin";
    const fs::path doc = dir.path() / "usr" / "share" / "doc" / "tarnwell";
    fs::create_directories(bin);
    ScopedEnv program("TARNWELL_PROGRAM_DIR", bin.string());
    EXPECT_EQ(third_party_notices_path(), fs::path()); // none: the window says so
    // A folder of that name is not the file.
    fs::create_directories(doc / "THIRD-PARTY-NOTICES");
    EXPECT_EQ(third_party_notices_path(), fs::path());
    // The folder must go before a file of the same name can be written there.
    fs::remove(doc / "THIRD-PARTY-NOTICES");
    tarnwell::testing::write_bytes(doc / "THIRD-PARTY-NOTICES", "Linux\n");
    EXPECT_EQ(third_party_notices_path(), doc / "THIRD-PARTY-NOTICES");
    // The portable folder's own copy comes first.
    tarnwell::testing::write_bytes(bin / "THIRD-PARTY-NOTICES", "Windows\n");
    // Once both copies exist, the one beside the program wins.
    EXPECT_EQ(third_party_notices_path(), bin / "THIRD-PARTY-NOTICES");
}

// Every file the program writes, by the folder that holds it.
std::vector<fs::path> folder_list(const WritableFolders& f) {
    // The order config, cache, data, reports, logs is the order the expected vectors below are
    // written in.
    return { f.config, f.cache, f.data, f.reports, f.logs };
}

TEST(AppPaths, WritableProgramFolderKeepsItsLayout) {
    TempDir dir;
    // A program folder not created yet is written below as long as its parent can be.
    for (const fs::path& root : { dir.path(), dir.path() / "new" / "program" }) {
        ScopedEnv env("TARNWELL_PROGRAM_DIR", root.string());
        const auto folders = writable_folders();
        EXPECT_TRUE(folders.in_program_folder);
        // In a program folder config and cache are hidden folders, while data, reports and logs
        // sit in the open.
        EXPECT_EQ(folder_list(folders),
            (std::vector<fs::path> { root / ".config", root / ".cache", root / "data",
                root / "reports", root / "logs" }));
        EXPECT_EQ(resource_root(), root);
    }
}

#ifndef _WIN32
// A program folder with share/<name> beside its parent holds its resources there, and its writable
// folders move to the user's XDG folders, each with its own subfolder.
TEST(AppPaths, SystemInstallUsesTheUsersFoldersAndTheShareFolder) {
    // /usr/bin with /usr/share/tarnwell, in miniature; the program folder is writable here (and
    // for root in /usr/bin), yet nothing may be written beside a program installed for everyone.
    TempDir dir;
    const fs::path bin = dir.path() / "usr" / "bin";
    const fs::path share = dir.path() / "usr" / "share" / "tarnwell";
    fs::create_directories(bin);
    fs::create_directories(share / "assets");
    const fs::path home = dir.path() / "home";
    ScopedEnv program("TARNWELL_PROGRAM_DIR", bin.string());
    ScopedEnv home_env("HOME", home.string());
    EXPECT_EQ(resource_root(), share);
    EXPECT_EQ(resource_path("assets", "tarnwell.png"), share / "assets" / "tarnwell.png");

    // Unset variables fall back to folders below HOME; absolute values are used as given; data,
    // reports and logs all go below the data folder.
    const struct {
        std::optional<std::string> config, cache, data;
        fs::path want_config, want_cache, want_data;
    } cases[] = {
        { std::nullopt, std::nullopt, std::nullopt, home / ".config" / "tarnwell",
            home / ".cache" / "tarnwell", home / ".local" / "share" / "tarnwell" },
        { (dir.path() / "c").string(), (dir.path() / "k").string(), (dir.path() / "d").string(),
            dir.path() / "c" / "tarnwell", dir.path() / "k" / "tarnwell",
            dir.path() / "d" / "tarnwell" },
        // Empty and relative values are ignored.
        { "", "relative/cache", "", home / ".config" / "tarnwell", home / ".cache" / "tarnwell",
            home / ".local" / "share" / "tarnwell" },
    };
    for (const auto& c : cases) {
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        ScopedEnv cache("XDG_CACHE_HOME", c.cache);
        ScopedEnv data("XDG_DATA_HOME", c.data);
        const auto folders = writable_folders();
        EXPECT_FALSE(folders.in_program_folder);
        EXPECT_EQ(folder_list(folders),
            (std::vector<fs::path> { c.want_config, c.want_cache, c.want_data / "data",
                c.want_data / "reports", c.want_data / "logs" }));
    }
    // Resources beside the program make it a program folder of its own again.
    fs::create_directories(bin / "assets");
    // Creating an assets folder beside the program makes that folder the resource root and the
    // writable root again.
    EXPECT_EQ(resource_root(), bin);
    EXPECT_TRUE(writable_folders().in_program_folder);
}

TEST(AppPaths, ReadOnlyProgramFolderMovesToTheUsersFolders) {
    // chmod does not stop root, so the folder is made read-only the way a system folder is: a
    // read-only bind mount, in a child with its own mount namespace. Without root, a folder
    // without write permission does.
    TempDir dir;
    const fs::path program = dir.path() / "program";
    fs::create_directories(program);
    ScopedEnv program_env("TARNWELL_PROGRAM_DIR", program.string());
    ScopedEnv home_env("HOME", (dir.path() / "home").string());
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ASSERT_TRUE(writable_folders().in_program_folder);

    // Without root, removing the write bits is enough; the owner bit is restored right after the
    // call so the temporary folder can still be deleted, whatever the checks find.
    if (::geteuid() != 0) {
        fs::permissions(program,
            fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
            fs::perm_options::remove);
        const auto folders = writable_folders();
        fs::permissions(program, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_FALSE(folders.in_program_folder);
        EXPECT_EQ(folders.data, dir.path() / "home" / ".local" / "share" / "tarnwell" / "data");
        return;
    }
    // The mount changes happen only in the child and its own namespace; the child reports through
    // its exit status: 77 when it could not set up the mount, 0 on success, 1 on failure.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Making every mount private first keeps the read-only bind mount from spreading outside
        // the child.
        if (::unshare(CLONE_NEWNS) != 0
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(program.c_str(), program.c_str(), nullptr, MS_BIND, nullptr) != 0
            || ::mount(nullptr, program.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr)
                != 0)
            ::_exit(77);
        // The child ends with _exit so that neither the test framework nor any exit handler of the
        // parent runs a second time.
        const auto folders = writable_folders();
        const bool moved = !folders.in_program_folder
            && folders.data == dir.path() / "home" / ".local" / "share" / "tarnwell" / "data"
            && folders.config == dir.path() / "home" / ".config" / "tarnwell";
        // The subfolder of a read-only folder cannot be created either.
        ScopedEnv below("TARNWELL_PROGRAM_DIR", (program / "sub").string());
        // The subfolder does not exist and cannot be created on the read-only mount, so it must
        // move to the user's folders as well.
        const bool below_moved = !writable_folders().in_program_folder;
        ::_exit(moved && below_moved ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Setup failures are not counted as test failures: the test is skipped where no private mount
    // namespace is allowed.
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the program folder on a read-only mount was written to";
}
#else
// On Windows the writable folders go below LOCALAPPDATA, in a folder of the program's own, with
// the same five-folder layout a program folder has.
TEST(AppPaths, LocalAppDataHoldsTheUsersFolders) {
    TempDir dir;
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    fs::create_directories(dir.path() / "share" / "tarnwell" / "website" / "static");
    ScopedEnv program("TARNWELL_PROGRAM_DIR", bin.string());
    ScopedEnv local("LOCALAPPDATA", (dir.path() / "local").string());
    const fs::path own = dir.path() / "local" / "Tarnwell";
    EXPECT_EQ(folder_list(writable_folders()),
        (std::vector<fs::path> {
            own / ".config", own / ".cache", own / "data", own / "reports", own / "logs" }));
}
#endif

} // namespace

namespace tarnwell::runtime {
namespace {

TEST(JsonString, EscapesWhatJsonNeedsWhereverItStands) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        { "", "\"\"" },
        { "plain ä €", "\"plain ä €\"" },
        { "\"quoted\"", "\"\\\"quoted\\\"\"" },
        { "C:\\a\\\\b\\", "\"C:\\\\a\\\\\\\\b\\\\\"" },
        { "\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\"" },
        { std::string("a\0b", 3) + "\x1f\x7f", "\"a\\u0000b\\u001f\x7f\"" },
        { "end\x01", "\"end\\u0001\"" },
        { "bad \xff byte", "\"bad \xef\xbf\xbd byte\"" },
    };
    for (const auto& c : cases) {
        std::string out = "[";
        append_json_string(out, c.text);
        EXPECT_EQ(out, "[" + c.json) << c.text;
    }
}

} // namespace
} // namespace tarnwell::runtime

namespace {

// %XX with two hex digits of either case decodes to one byte, even NUL; a % not followed by two
// hex digits is kept as is; + becomes a space only when asked, while %2B is always +.
TEST(PercentDecode, EscapesAndWhatIsLeftAlone) {
    const struct {
        std::string_view text;
        bool plus_is_space;
        std::string decoded;
    } cases[] = {
        { "a%2Fb%2fc", false, "a/b/c" },
        { "%41%", false, "A%" },
        { "%4", false, "%4" },
        { "100%zz", false, "100%zz" },
        { "%E2%82%AC", false, "\xE2\x82\xAC" },
        { "%00x", false, std::string("\0x", 2) },
        { "a+b%2B", false, "a+b+" },
        { "a+b%2B", true, "a b+" },
        { "", true, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(percent_decode(c.text, c.plus_is_space), c.decoded) << c.text;
}

} // namespace
