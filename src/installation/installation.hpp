#pragma once
// The installation identifier (a random version-4 UUID kept in the configuration folder and, on
// Windows, in the current user's registry) and the configuration folder itself.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell::installation {

inline constexpr std::string_view REGISTRY_KEY = "Software\\BrenholtSoftware\\Tarnwell";
inline constexpr std::string_view REGISTRY_VALUE = "v_7f5d9c2a";
inline constexpr std::string_view ID_FILE_NAME = "installation-id.txt";

// TARNWELL_CONFIG_DIR when set and not empty ("~" expanded, absolute, links resolved), else
// the settings folder of runtime::writable_folders(). Not created here.
std::filesystem::path config_dir();

// The canonical form (lower-case 8-4-4-4-12, version 4, RFC 4122 variant) of a stored text, or
// nothing when it is no UUID. Braces, "urn:uuid:", upper case and missing hyphens are accepted;
// any other version is made version 4.
std::optional<std::string> _valid_uuid(std::optional<std::string_view> text);

// A new random identifier in canonical form.
std::string new_installation_id();

// Where the registry value is kept. The system's registry by default; tests install their own.
class Registry {
public:
    virtual ~Registry() = default;
    virtual bool available() const = 0;
    virtual std::optional<std::string> read(std::string_view key, std::string_view name) = 0;
    // Throws on failure.
    virtual void write(std::string_view key, std::string_view name, std::string_view data) = 0;
};
// Replaces the registry for this process (nothing: the system's again).
void set_registry(std::shared_ptr<Registry> registry);

// The key path: TARNWELL_REGISTRY_KEY whenever it is set (empty: the hive's top key), else
// REGISTRY_KEY.
std::string registry_key();
// True when the registry takes part: one is available and TARNWELL_NO_REGISTRY is not exactly "1".
bool registry_in_use();

// Returns the identifier, creating and storing one if needed; the registry wins over the file when
// both hold one. Reading problems count as absent; creating the folder or writing the file or the
// registry value throws.
std::string ensure_installation_id();

} // namespace tarnwell::installation
