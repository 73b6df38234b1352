// The update server setting and the addresses formed from it.

#include "platform/platform.hpp"
#include "runtime/text.hpp"
#include "updates/updates.hpp"

#include <cctype>
#include <cstdlib>

#ifndef TARNWELL_DEFAULT_UPDATE_SERVER
#define TARNWELL_DEFAULT_UPDATE_SERVER ""
#endif

namespace tarnwell::updates {

namespace {

bool all_digits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool host_name_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

[[noreturn]] void configuration_error(const std::string& message) {
    throw UpdateCheckError("ConfigurationError", message);
}

// The host of "scheme://host[:port]..." without brackets.
std::string host_of(std::string_view url) {
    const auto separator = url.find("://");
    if (separator == std::string_view::npos)
        return {};
    std::string_view rest = url.substr(separator + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        return close == std::string_view::npos ? std::string()
                                               : std::string(rest.substr(1, close - 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

bool is_form_safe(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~';
}

std::string form_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (is_form_safe(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

} // namespace

std::string update_server_setting() {
    if (auto env = platform::environment_variable("TARNWELL_UPDATE_SERVER"); env && !env->empty())
        return std::move(*env);
    return TARNWELL_DEFAULT_UPDATE_SERVER;
}

bool is_loopback_host(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (runtime::ascii_lower(host) == "localhost" || host == "::1")
        return true;
    // 127.0.0.0/8 as a dotted quad
    int parts = 0;
    std::size_t start = 0;
    while (start <= host.size()) {
        auto end = host.find('.', start);
        if (end == std::string_view::npos)
            end = host.size();
        const auto part = host.substr(start, end - start);
        if (!all_digits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255)
            return false;
        if (parts == 0 && part != "127")
            return false;
        ++parts;
        start = end + 1;
    }
    return parts == 4;
}

std::string update_server() {
    std::string setting = update_server_setting();
    while (!setting.empty() && (setting.back() == ' ' || setting.back() == '/'))
        setting.pop_back();
    while (!setting.empty() && setting.front() == ' ')
        setting.erase(0, 1);
    if (setting.empty())
        configuration_error("Es ist kein Aktualisierungsserver eingestellt.");
    const auto separator = setting.find("://");
    if (separator == std::string::npos)
        configuration_error("Der Aktualisierungsserver ist keine Adresse: " + setting);
    const std::string scheme = runtime::ascii_lower(setting.substr(0, separator));
    const std::string rest = setting.substr(separator + 3);
    std::string host;
    std::string port;
    bool port_given = false;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos)
            configuration_error("Der Aktualisierungsserver ist keine Adresse: " + setting);
        host = rest.substr(0, close + 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                configuration_error("Der Aktualisierungsserver ist keine Adresse: " + setting);
            port = after.substr(1);
            port_given = true;
        }
        for (char c : host.substr(1, host.size() - 2))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                configuration_error("Der Aktualisierungsserver ist keine Adresse: " + setting);
    } else {
        const auto colon = rest.find(':');
        host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            port = rest.substr(colon + 1);
            port_given = true;
        }
        for (char c : host)
            if (!host_name_character(c))
                configuration_error("Der Aktualisierungsserver ist keine Adresse: " + setting);
    }
    if (host.empty() || host == "[]")
        configuration_error("Der Aktualisierungsserver ist keine Adresse: " + setting);
    if (port_given) {
        if (!all_digits(port) || port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535)
            configuration_error("Der Aktualisierungsserver ist keine Adresse: " + setting);
    }
    if (scheme != "https" && !(scheme == "http" && is_loopback_host(host)))
        configuration_error(
            "Der Aktualisierungsserver muss über HTTPS erreichbar sein: " + setting);
    return scheme + "://" + runtime::ascii_lower(host) + (port.empty() ? "" : ":" + port);
}

std::string UPDATE_URL() {
    try {
        return update_server() + std::string(UPDATE_PATH);
    } catch (const UpdateCheckError&) {
        return {};
    }
}

std::string PRODUCT_URL() {
    try {
        return update_server() + std::string(PRODUCT_PATH);
    } catch (const UpdateCheckError&) {
        return {};
    }
}

std::string with_query_parameter(
    const std::string& url, const std::string& name, const std::string& value) {
    std::string base = url;
    std::string fragment;
    if (const auto hash = base.find('#'); hash != std::string::npos) {
        fragment = base.substr(hash);
        base.erase(hash);
    }
    std::string query;
    if (const auto question = base.find('?'); question != std::string::npos) {
        query = base.substr(question + 1);
        base.erase(question);
    }
    std::string encoded;
    std::size_t start = 0;
    while (start < query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        start = end + 1;
        if (pair.empty())
            continue;
        const auto equals = pair.find('=');
        const std::string key = runtime::percent_decode(pair.substr(0, equals), true);
        const std::string val = equals == std::string::npos
            ? std::string()
            : runtime::percent_decode(pair.substr(equals + 1), true);
        if (key == name)
            continue;
        encoded += (encoded.empty() ? "" : "&") + form_encode(key) + "=" + form_encode(val);
    }
    encoded += (encoded.empty() ? "" : "&") + form_encode(name) + "=" + form_encode(value);
    return base + "?" + encoded + fragment;
}

std::string address_to_open(const std::string& setup_url) {
    const auto separator = setup_url.find("://");
    if (separator != std::string::npos) {
        const std::string scheme = runtime::ascii_lower(setup_url.substr(0, separator));
        if ((scheme == "http" || scheme == "https") && !host_of(setup_url).empty())
            return setup_url;
    }
    return PRODUCT_URL();
}

} // namespace tarnwell::updates
