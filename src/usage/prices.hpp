#pragma once
// The price table for the cost estimate: per model and per million tokens the prices of input,
// cached input and output (and of reasoning when the table names one), with its date and source.

#include "usage/usage_file.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell::usage {

struct ModelPrice {
    double input = 0; // USD per million input tokens that were not cached
    double cached_input = 0;
    double output = 0;
    std::optional<double> reasoning; // else reasoning is paid as output
    std::string source; // where these figures were read, as the table names it; may be empty
    std::string date; // the day they were listed on; may be empty
};

struct PriceTable {
    std::string date; // as the table states it
    std::string source;
    std::filesystem::path file; // where it was read from
    std::map<std::string, ModelPrice, std::less<>> models;

    // The price of a model: its own name, else the name without a trailing -YYYY-MM-DD.
    const ModelPrice* find(std::string_view model) const;
};

// Throws std::runtime_error naming what is wrong.
PriceTable parse_price_table(std::string_view text);

// assets/prices.json in the resource folder.
std::filesystem::path shipped_price_file();
// prices.json in the configuration folder.
std::filesystem::path user_price_file();

// The user's table when that file exists (it replaces the shipped one whole, with its own date
// and source), else the shipped table. Throws std::runtime_error when the table in use cannot be
// read, naming the file.
PriceTable load_price_table(const std::filesystem::path& shipped = shipped_price_file(),
    const std::filesystem::path& user = user_price_file());

// US dollars for the tokens at that price. Codex's output count holds the reasoning tokens and
// its input count the cached ones.
double cost_usd(const ModelPrice& price, const Counters& tokens);

} // namespace tarnwell::usage
