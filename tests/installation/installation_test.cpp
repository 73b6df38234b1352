#include "installation/installation.hpp"
#include "runtime/text.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace tarnwell;
using namespace tarnwell::testing;
using installation::_valid_uuid;

namespace {

// The current user's registry as a map from "key|name" to data; stands in for Windows.
class FakeRegistry : public installation::Registry {
public:
    std::map<std::string, std::string> values;
    int reads = 0, writes = 0;
    bool fail_reads = false, fail_writes = false;

    bool available() const override { return true; }
    std::optional<std::string> read(std::string_view key, std::string_view name) override {
        ++reads;
        if (fail_reads)
            throw std::runtime_error("access denied");
        const auto found = values.find(std::string(key) + "|" + std::string(name));
        if (found == values.end())
            return std::nullopt;
        return found->second;
    }
    void write(std::string_view key, std::string_view name, std::string_view data) override {
        ++writes;
        if (fail_writes)
            throw std::runtime_error("access denied");
        values[std::string(key) + "|" + std::string(name)] = std::string(data);
    }
    std::optional<std::string> value(
        const std::string& key = "Software\\BrenholtSoftware\\Tarnwell") {
        const auto found = values.find(key + "|v_7f5d9c2a");
        if (found == values.end())
            return std::nullopt;
        return found->second;
    }
    void set(
        const std::string& data, const std::string& key = "Software\\BrenholtSoftware\\Tarnwell") {
        values[key + "|v_7f5d9c2a"] = data;
    }
};

bool is_canonical_v4(const std::string& id) {
    if (id.size() != 36 || id[14] != '4'
        || std::string_view("89ab").find(id[19]) == std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? id[i] != '-'
                   : std::string_view("0123456789abcdef").find(id[i]) == std::string_view::npos)
            return false;
    }
    return true;
}

class InstallationIdTest : public ::testing::Test {
protected:
    TempDir temp;
    ScopedEnv config { "TARNWELL_CONFIG_DIR", (temp / "config").string() };
    ScopedEnv no_registry { "TARNWELL_NO_REGISTRY", std::nullopt };
    ScopedEnv registry_key { "TARNWELL_REGISTRY_KEY", std::nullopt };
    std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();

    void SetUp() override { installation::set_registry(registry); }
    void TearDown() override { installation::set_registry(nullptr); }

    fs::path id_file() const { return temp / "config" / "installation-id.txt"; }
};

constexpr const char* ID_A = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* ID_B = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

} // namespace

TEST(ValidUuid, NormalisesEveryAcceptedFormAndRejectsTheRest) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { ID_A, ID_A },
        { "  0F8FAD5B-D9CB-469F-A165-70867728950E\n", ID_A },
        { "{0F8FAD5B-D9CB-469F-A165-70867728950E}", ID_A },
        { "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", ID_A },
        { "URN:UUID:0f8fad5bd9cb469fa16570867728950e", ID_A },
        { "0f8fad5bd9cb469fa16570867728950e", ID_A },
        // a version-1 UUID with the Microsoft variant becomes version 4, RFC 4122 variant
        { "c232ab00-9414-11ec-f3c6-2c44fd13f5a1", "c232ab00-9414-41ec-b3c6-2c44fd13f5a1" },
        { "00000000-0000-0000-0000-000000000000", "00000000-0000-4000-8000-000000000000" },
        { std::nullopt, std::nullopt },
        { "", std::nullopt },
        { "   \n", std::nullopt },
        { "not an identifier", std::nullopt },
        { "0f8fad5b-d9cb-469f-a165-70867728950", std::nullopt }, // one digit short
        { "0f8fad5b-d9cb-469f-a165-70867728950e0", std::nullopt }, // one digit too many
        { "0f8fad5bd-9cb-469f-a165-70867728950e", std::nullopt }, // hyphen out of place
        { "0g8fad5b-d9cb-469f-a165-70867728950e", std::nullopt }, // not hexadecimal
        { "{0f8fad5b-d9cb-469f-a165-70867728950e", std::nullopt }, // unclosed brace
        { "0f8fad5b-d9cb-469f-a165-70867728950e\nsecond line", std::nullopt },
    };
    for (const auto& c : cases) {
        const auto got
            = c.text ? _valid_uuid(std::string_view(*c.text)) : _valid_uuid(std::nullopt);
        EXPECT_EQ(got, c.expected) << (c.text ? *c.text : "<none>");
    }
}

TEST(ValidUuid, NewIdentifiersAreRandomVersionFour) {
    const auto a = installation::new_installation_id();
    const auto b = installation::new_installation_id();
    EXPECT_TRUE(is_canonical_v4(a)) << a;
    EXPECT_TRUE(is_canonical_v4(b)) << b;
    EXPECT_NE(a, b);
}

TEST(ConfigDir, FolderNamesBeyondTheAnsiCodePage) {
    // On Windows the narrow copy of the environment is in the ANSI code page, which cannot hold
    // every letter of a user's folder name; the setting must arrive whole.
    TempDir temp;
    const fs::path folder
        = temp / runtime::path_from_utf8("J\u00fcrgen \u2713 \u041e\u0440\u0434\u0435\u0440");
    fs::create_directories(folder);
    ScopedEnv config("TARNWELL_CONFIG_DIR", runtime::path_to_utf8(folder));
    EXPECT_EQ(installation::config_dir(), fs::weakly_canonical(folder));
}

TEST(ConfigDir, FollowsTheEnvironmentOrTheProgramFolder) {
    TempDir temp;
    fs::create_directories(temp / "program");
    fs::create_directories(temp / "home" / "real");
    fs::create_directory_symlink(temp / "home" / "real", temp / "home" / "link");
    ScopedEnv program("TARNWELL_PROGRAM_DIR", (temp / "program").string());
    ScopedEnv home("HOME", (temp / "home").string());
    {
        ScopedEnv config("TARNWELL_CONFIG_DIR", std::nullopt);
        EXPECT_EQ(installation::config_dir(), temp / "program" / ".config");
    }
    {
        ScopedEnv config("TARNWELL_CONFIG_DIR", "");
        EXPECT_EQ(installation::config_dir(), temp / "program" / ".config");
    }
    {
        ScopedEnv config("TARNWELL_CONFIG_DIR", "~/settings/tarnwell");
        EXPECT_EQ(installation::config_dir(), temp / "home" / "settings" / "tarnwell");
    }
    {
        ScopedEnv config("TARNWELL_CONFIG_DIR", "~/link/sub");
        EXPECT_EQ(installation::config_dir(), temp / "home" / "real" / "sub");
    }
    {
        const fs::path before = fs::current_path();
        fs::current_path(temp / "home");
        ScopedEnv config("TARNWELL_CONFIG_DIR", "relative");
        const auto folder = installation::config_dir();
        fs::current_path(before);
        EXPECT_EQ(folder, temp / "home" / "relative");
    }
    EXPECT_FALSE(fs::exists(temp / "program" / ".config")) << "config_dir does not create";
}

TEST_F(InstallationIdTest, FirstStartWritesANewIdentifierToFileAndRegistry) {
    const std::string id = installation::ensure_installation_id();
    EXPECT_TRUE(is_canonical_v4(id)) << id;
    EXPECT_EQ(read_bytes(id_file()), id + "\n");
    EXPECT_EQ(registry->value(), id);
    // and stays the same on the next start without writing anything
    const auto writes = registry->writes;
    const auto modified = fs::last_write_time(id_file());
    EXPECT_EQ(installation::ensure_installation_id(), id);
    EXPECT_EQ(registry->writes, writes);
    EXPECT_EQ(fs::last_write_time(id_file()), modified);
}

TEST_F(InstallationIdTest, EachPlaceRestoresTheOtherAndTheRegistryWins) {
    struct Case {
        const char* name;
        std::optional<std::string> file, registry;
        std::string expected;
        std::string expected_file;
        std::optional<std::string> expected_registry = std::nullopt; // default: expected
    };
    const Case cases[] = {
        { "file deleted", std::nullopt, ID_B, ID_B, std::string(ID_B) + "\n" },
        { "registry value removed", std::string(ID_A) + "\n", std::nullopt, ID_A,
            std::string(ID_A) + "\n" },
        { "disagreement", std::string(ID_A) + "\n", ID_B, ID_B, std::string(ID_B) + "\n" },
        { "upper case with braces is kept as written", "{0F8FAD5B-D9CB-469F-A165-70867728950E}",
            std::nullopt, ID_A, "{0F8FAD5B-D9CB-469F-A165-70867728950E}" },
        { "no identifier in the file, registry has one", "garbage\n", ID_B, ID_B,
            std::string(ID_B) + "\n" },
        // a value that normalises to the chosen identifier is left as written, like the file
        { "registry in another form", std::nullopt, "{7C9E6679-7425-40DE-944B-E07FC1F90AE7}", ID_B,
            std::string(ID_B) + "\n", "{7C9E6679-7425-40DE-944B-E07FC1F90AE7}" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temp / "config");
        registry->values.clear();
        if (c.file)
            write_bytes(id_file(), *c.file);
        if (c.registry)
            registry->set(*c.registry);
        EXPECT_EQ(installation::ensure_installation_id(), c.expected);
        EXPECT_EQ(read_bytes(id_file()), c.expected_file);
        EXPECT_EQ(registry->value(), c.expected_registry.value_or(c.expected));
    }
}

TEST_F(InstallationIdTest, TextThatIsNoIdentifierIsReplaced) {
    for (const std::string& content :
        { std::string("garbage\n"), std::string(), std::string("\xff\xfe\x00", 3) }) {
        write_bytes(id_file(), content);
        registry->values.clear();
        const auto id = installation::ensure_installation_id();
        EXPECT_TRUE(is_canonical_v4(id));
        EXPECT_EQ(read_bytes(id_file()), id + "\n");
        EXPECT_EQ(registry->value(), id);
    }
}

TEST_F(InstallationIdTest, OnlyExactlyOneSwitchesTheRegistryOff) {
    registry->set(ID_B);
    write_bytes(id_file(), std::string(ID_A) + "\n");
    for (const char* value : { "true", "yes", "0", " 1", "" }) {
        ScopedEnv off("TARNWELL_NO_REGISTRY", value);
        EXPECT_TRUE(installation::registry_in_use()) << value;
    }
    ScopedEnv off("TARNWELL_NO_REGISTRY", "1");
    EXPECT_FALSE(installation::registry_in_use());
    const int reads = registry->reads;
    EXPECT_EQ(installation::ensure_installation_id(), ID_A);
    EXPECT_EQ(registry->reads, reads);
    EXPECT_EQ(registry->writes, 0);
    EXPECT_EQ(registry->value(), ID_B);
}

// An empty environment value: setting one through the Windows C runtime removes the variable.
#ifndef _WIN32
TEST_F(InstallationIdTest, RegistryKeyFromTheEnvironmentAlsoWhenEmpty) {
    {
        ScopedEnv key("TARNWELL_REGISTRY_KEY", "");
        EXPECT_EQ(installation::registry_key(), "");
        const auto id = installation::ensure_installation_id();
        EXPECT_EQ(registry->value(""), id) << "set but empty names the hive's top key";
    }
    {
        ScopedEnv key("TARNWELL_REGISTRY_KEY", "Software\\Test\\Other");
        registry->set(ID_B, "Software\\Test\\Other");
        EXPECT_EQ(installation::ensure_installation_id(), ID_B);
    }
    EXPECT_EQ(installation::registry_key(), "Software\\BrenholtSoftware\\Tarnwell");
}
#endif

TEST_F(InstallationIdTest, ReadFailuresCountAsAbsentWriteFailuresAreErrors) {
    write_bytes(id_file(), std::string(ID_A) + "\n");
    registry->fail_reads = true;
    EXPECT_EQ(installation::ensure_installation_id(), ID_A);
    EXPECT_EQ(registry->value(), ID_A);

    registry->fail_reads = false;
    registry->fail_writes = true;
    registry->values.clear();
    EXPECT_THROW(installation::ensure_installation_id(), std::runtime_error);

    registry->fail_writes = false;
    write_bytes(temp / "blocker", "a file where the folder should be");
    ScopedEnv config("TARNWELL_CONFIG_DIR", (temp / "blocker" / "config").string());
    EXPECT_THROW(installation::ensure_installation_id(), fs::filesystem_error);
}

TEST(InstallationIdSystem, WithoutARegistryOnlyTheFileCarriesTheIdentifier) {
    // The system's own registry: none on this platform.
    TempDir temp;
    ScopedEnv config("TARNWELL_CONFIG_DIR", (temp / "c").string());
    ScopedEnv no_registry("TARNWELL_NO_REGISTRY", std::nullopt);
#ifndef _WIN32
    EXPECT_FALSE(installation::registry_in_use());
#endif
    const auto id = installation::ensure_installation_id();
    EXPECT_EQ(read_bytes(temp / "c" / "installation-id.txt"), id + "\n");
    EXPECT_EQ(installation::ensure_installation_id(), id);
}
