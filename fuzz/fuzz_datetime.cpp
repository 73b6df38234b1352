// parse_datetime on any text: no crash, and a time that reads is written by iso_with_offset as a
// text that reads back as the same instant and offset. mtime_text of any 64-bit value is safe.
// time_text_order of the two halves of the input: what its definition says, and when both halves
// read as times, their order in time.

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
    {
        const std::string_view first = text.substr(0, size / 2);
        const std::string_view second = text.substr(size / 2);
        bool alike = first.size() == second.size() && !second.empty() && second.back() == 'Z';
        for (std::size_t i = 0; alike && i < first.size(); ++i) {
            const bool d1 = first[i] >= '0' && first[i] <= '9';
            const bool d2 = second[i] >= '0' && second[i] <= '9';
            alike = d1 == d2 && (d1 || first[i] == second[i]);
        }
        const auto order = scanner::time_text_order(first, second);
        fuzz::check(order.has_value() == alike, "time_text_order answers for texts of one shape");
        if (order) {
            const int expected = first < second ? -1 : first == second ? 0 : 1;
            fuzz::check(*order == expected, "time_text_order is the order of the texts");
            const auto a = scanner::parse_datetime(first);
            const auto b = scanner::parse_datetime(second);
            if (a && b)
                fuzz::check(*order < 0 ? a->utc <= b->utc
                        : *order == 0  ? a->utc == b->utc
                                       : a->utc >= b->utc,
                    "time_text_order is the order in time", std::string(text));
        }
    }
    if (size >= 8) {
        std::int64_t ns = 0;
        std::memcpy(&ns, data, 8);
        const std::string text_of_ns = scanner::mtime_text(ns);
        fuzz::check(!text_of_ns.empty(), "mtime_text gives a text");
    }
    return 0;
}
