// "scan --export FORMATS --out DIR": writes the exports of the scan, named with the time stamp of
// this moment.

#include "cli/scan_command.hpp"
#include "exporters/exports.hpp"
#include "runtime/text.hpp"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ExportOptions {
    std::string formats;
    std::string out;
};

// "json, CSV,all" -> the names in the given order; "all" stands for the six formats.
std::vector<std::string> requested_formats(const std::string& list) {
    std::vector<std::string> formats;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        const std::string name(
            tarnwell::runtime::trim_ascii(std::string_view(list).substr(start, comma - start)));
        if (tarnwell::runtime::ascii_lower(name) == "all") {
            const auto all = tarnwell::exporters::all_formats();
            formats.insert(formats.end(), all.begin(), all.end());
        } else if (!name.empty()) {
            formats.push_back(name);
        }
        start = comma + 1;
    }
    return formats;
}

const auto options = std::make_shared<ExportOptions>();

const tarnwell::cli::ScanExtensionRegistration registration(tarnwell::cli::ScanExtension {
    .order = 10,
    .add_options =
        [](CLI::App& scan) {
            auto* formats = scan.add_option("--export", options->formats,
                "Write exports of the scan: comma-separated formats (json, csv, txt, xml, ods, "
                "xls) or all");
            // A list without a single name would write nothing and say nothing.
            formats->check(
                [](const std::string& list) {
                    return requested_formats(list).empty() ? std::string("names no export format")
                                                           : std::string();
                },
                "FORMATS");
            auto* out = scan.add_option("--out", options->out, "Folder for the exports");
            formats->needs(out);
            out->needs(formats);
        },
    .after_scan =
        [](const tarnwell::scanner::ScanResult& result) {
            if (options->formats.empty() && options->out.empty())
                return;
            // An unknown format ends the command with the product's fixed German sentence, in
            // both languages.
            const auto written = tarnwell::exporters::write_exports(result,
                tarnwell::runtime::path_from_utf8(options->out),
                requested_formats(options->formats), tarnwell::exporters::timestamped_basename());
            for (const auto& path : written)
                std::cerr << "Export written: " << tarnwell::runtime::path_to_utf8(path) << "\n";
        },
});

} // namespace
