#include "installation/installation.hpp"

#include "platform/platform.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/file_contents.hpp"
#include "runtime/text.hpp"

#include <array>
#include <cstdlib>
#include <mutex>
#include <random>

namespace fs = std::filesystem;

namespace tarnwell::installation {

namespace {

// 32 nibbles → canonical text with version 4 and the RFC 4122 variant.
std::string canonical(std::array<int, 32> nibbles) {
    nibbles[12] = 4;
    nibbles[16] = (nibbles[16] & 0x3) | 0x8;
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < nibbles.size(); ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20)
            out += '-';
        out += digits[nibbles[i]];
    }
    return out;
}

class SystemRegistry : public Registry {
public:
    bool available() const override { return platform::registry_available(); }
    std::optional<std::string> read(std::string_view key, std::string_view name) override {
        return platform::registry_read_string(key, name);
    }
    void write(std::string_view key, std::string_view name, std::string_view data) override {
        platform::registry_write_string(key, name, data);
    }
};

std::mutex registry_mutex;
std::shared_ptr<Registry> registry_override;

std::shared_ptr<Registry> current_registry() {
    std::lock_guard lock(registry_mutex);
    if (registry_override)
        return registry_override;
    static const auto system = std::make_shared<SystemRegistry>();
    return system;
}

} // namespace

fs::path config_dir() {
    const auto env = platform::environment_variable("TARNWELL_CONFIG_DIR");
    if (!env || env->empty())
        return runtime::config_folder();
    const std::string& text = *env;
    fs::path folder;
    if (text == "~" || text.starts_with("~/") || text.starts_with("~\\")) {
        folder = platform::home_folder();
        if (text.size() > 2)
            folder /= runtime::path_from_utf8(text.substr(2));
    } else {
        folder = runtime::path_from_utf8(text);
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    if (!ec)
        folder = absolute;
    const fs::path resolved = fs::weakly_canonical(folder, ec);
    return ec ? folder.lexically_normal() : resolved;
}

std::optional<std::string> _valid_uuid(std::optional<std::string_view> text) {
    if (!text)
        return std::nullopt;
    std::string_view value = runtime::trim_ascii(*text);
    if (value.empty())
        return std::nullopt;
    if (value.size() >= 9 && runtime::ascii_lower(value.substr(0, 9)) == "urn:uuid:")
        value.remove_prefix(9);
    else if (value.size() >= 2 && value.front() == '{' && value.back() == '}')
        value = value.substr(1, value.size() - 2);

    std::string digits;
    if (value.size() == 36) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
            if (hyphen_place != (value[i] == '-'))
                return std::nullopt;
            if (!hyphen_place)
                digits += value[i];
        }
    } else if (value.size() == 32) {
        digits = value;
    } else {
        return std::nullopt;
    }
    std::array<int, 32> nibbles {};
    for (std::size_t i = 0; i < 32; ++i) {
        nibbles[i] = runtime::hex_digit_value(digits[i]);
        if (nibbles[i] < 0)
            return std::nullopt;
    }
    return canonical(nibbles);
}

std::string new_installation_id() {
    std::random_device source;
    std::array<int, 32> nibbles {};
    for (std::size_t word = 0; word < 4; ++word) {
        const std::uint32_t bits = source();
        for (std::size_t i = 0; i < 8; ++i)
            nibbles[word * 8 + i] = static_cast<int>((bits >> (28 - 4 * i)) & 0xF);
    }
    return canonical(nibbles);
}

void set_registry(std::shared_ptr<Registry> registry) {
    std::lock_guard lock(registry_mutex);
    registry_override = std::move(registry);
}

std::string registry_key() {
    if (auto env = platform::environment_variable("TARNWELL_REGISTRY_KEY"))
        return std::move(*env);
    return std::string(REGISTRY_KEY);
}

bool registry_in_use() {
    if (platform::environment_variable("TARNWELL_NO_REGISTRY") == "1")
        return false;
    return current_registry()->available();
}

std::string ensure_installation_id() {
    const fs::path folder = config_dir();
    const fs::path file = folder / ID_FILE_NAME;

    std::optional<std::string> file_value;
    if (auto bytes = runtime::read_file(file); bytes && runtime::is_valid_utf8(*bytes))
        file_value = _valid_uuid(*bytes);

    const bool use_registry = registry_in_use();
    const auto registry = current_registry();
    const std::string key = registry_key();
    std::optional<std::string> registry_value;
    if (use_registry) {
        try {
            registry_value = _valid_uuid(registry->read(key, REGISTRY_VALUE));
        } catch (...) {
            // an unreadable value counts as absent and is replaced below
        }
    }

    const std::string chosen
        = registry_value ? *registry_value : (file_value ? *file_value : new_installation_id());

    fs::create_directories(folder);
    if (file_value != chosen)
        runtime::write_file_atomic(file, chosen + "\n");
    if (use_registry && registry_value != chosen)
        registry->write(key, REGISTRY_VALUE, chosen);
    return chosen;
}

} // namespace tarnwell::installation
