#include "usage/prices.hpp"

#include "installation/installation.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/file_contents.hpp"
#include "runtime/json_text.hpp"
#include "runtime/text.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tarnwell::usage {

namespace {

// No model has cost more than a few hundred dollars per million tokens; a bound keeps every cost
// of any token count a finite number that prints as it is.
constexpr double max_price = 100000;

double price_of(const nlohmann::json& entry, const char* key, const std::string& model) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_number() || !std::isfinite(it->get<double>())
        || it->get<double>() < 0 || it->get<double>() > max_price)
        throw std::runtime_error("model \"" + model + "\": \"" + key
            + "\" must be a number from 0 to 100000 (US dollars per million tokens)");
    return it->get<double>();
}

// A user's own table may leave out where a price comes from; a value there must be a text.
std::string model_text(const nlohmann::json& entry, const char* key, const std::string& model) {
    const auto it = entry.find(key);
    if (it == entry.end())
        return {};
    if (!it->is_string())
        throw std::runtime_error("model \"" + model + "\": \"" + key + "\" must be a text");
    return it->get<std::string>();
}

} // namespace

const ModelPrice* PriceTable::find(std::string_view model) const {
    if (const auto it = models.find(model); it != models.end())
        return &it->second;
    // gpt-4.1-2025-04-14 is gpt-4.1 at a fixed date.
    if (model.size() > 11) {
        const std::string_view tail = model.substr(model.size() - 11);
        const bool dated = tail[0] == '-' && tail[5] == '-' && tail[8] == '-'
            && std::all_of(tail.begin() + 1, tail.end(),
                [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
        if (dated)
            if (const auto it = models.find(model.substr(0, model.size() - 11)); it != models.end())
                return &it->second;
    }
    return nullptr;
}

PriceTable parse_price_table(std::string_view text) {
    const auto parsed = runtime::try_parse_json_document<nlohmann::json>(text);
    if (!parsed || !parsed->is_object())
        throw std::runtime_error("no JSON object");
    const nlohmann::json& root = *parsed;
    PriceTable table;
    const auto text_of = [&](const char* key) {
        const auto it = root.find(key);
        if (it == root.end() || !it->is_string() || it->get<std::string>().empty())
            throw std::runtime_error(std::string("\"") + key + "\" must be a text");
        return it->get<std::string>();
    };
    table.date = text_of("date");
    table.source = text_of("source");
    const auto models = root.find("models");
    if (models == root.end() || !models->is_object())
        throw std::runtime_error("\"models\" must be an object");
    for (const auto& [name, entry] : models->items()) {
        if (!entry.is_object())
            throw std::runtime_error("model \"" + name + "\" must be an object");
        ModelPrice price;
        price.input = price_of(entry, "input", name);
        price.cached_input = price_of(entry, "cached_input", name);
        price.output = price_of(entry, "output", name);
        if (entry.contains("reasoning"))
            price.reasoning = price_of(entry, "reasoning", name);
        price.source = model_text(entry, "source", name);
        price.date = model_text(entry, "date", name);
        table.models.emplace(name, price);
    }
    return table;
}

fs::path shipped_price_file() {
    return runtime::resource_path("assets", "prices.json");
}

fs::path user_price_file() {
    return installation::config_dir() / "prices.json";
}

PriceTable load_price_table(const fs::path& shipped, const fs::path& user) {
    std::error_code ec;
    const fs::path& file = fs::exists(user, ec) ? user : shipped;
    const auto bytes = runtime::read_file(file);
    if (!bytes)
        throw std::runtime_error("price table " + runtime::path_to_utf8(file) + ": unreadable");
    try {
        PriceTable table = parse_price_table(*bytes);
        table.file = file;
        return table;
    } catch (const std::exception& e) {
        throw std::runtime_error("price table " + runtime::path_to_utf8(file) + ": " + e.what());
    }
}

double cost_usd(const ModelPrice& p, const Counters& t) {
    const double uncached
        = static_cast<double>(std::max<std::int64_t>(0, t.input_tokens - t.cached_input_tokens));
    const double cached = static_cast<double>(std::min(t.cached_input_tokens, t.input_tokens));
    double out = static_cast<double>(t.output_tokens) * p.output;
    if (p.reasoning) {
        const auto reasoning = std::min(t.reasoning_output_tokens, t.output_tokens);
        out = static_cast<double>(t.output_tokens - reasoning) * p.output
            + static_cast<double>(reasoning) * *p.reasoning;
    }
    return (uncached * p.input + cached * p.cached_input + out) / 1e6;
}

} // namespace tarnwell::usage
