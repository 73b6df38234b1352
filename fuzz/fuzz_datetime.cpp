// parse_datetime on any text: no crash, and a time that reads is written by iso_with_offset as a
// text that reads back as the same instant and offset. mtime_text of any 64-bit value is safe.

#include "fuzz_support.hpp"
#include "scanner/datetime.hpp"

#include <cstdint>
#include <cstring>
#include <string>

using namespace tarnwell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto t = scanner::parse_datetime(text)) {
        const std::string written = scanner::iso_with_offset(*t);
        const auto again = scanner::parse_datetime(written);
        fuzz::check(again.has_value(), "a written time reads again", written);
        fuzz::check(again->utc == t->utc && again->offset_seconds == t->offset_seconds,
            "a written time reads as the same instant and offset", written);
        fuzz::check(scanner::iso_with_offset(*again) == written, "writing is stable", written);
    }
    if (size >= 8) {
        std::int64_t ns = 0;
        std::memcpy(&ns, data, 8);
        const std::string text_of_ns = scanner::mtime_text(ns);
        fuzz::check(!text_of_ns.empty(), "mtime_text gives a text");
    }
    return 0;
}
