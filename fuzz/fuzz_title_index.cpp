// The title index reader on any bytes: no crash; every entry has a lower-case task id, a title
// that is valid UTF-8 and not empty.

#include "fuzz_support.hpp"
#include "runtime/text.hpp"
#include "scanner/patterns.hpp"
#include "scanner/scanner.hpp"

#include <cstdint>

using namespace tarnwell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto entries = scanner::parse_title_index(bytes);
    for (const auto& [id, entry] : entries) {
        fuzz::check(scanner::is_uuid(id) && runtime::unicode_lower(id) == id,
            "index ids are lower-case task ids", id);
        fuzz::check(!entry.title.empty(), "a title is never empty", id);
        fuzz::check(runtime::is_valid_utf8(entry.title), "titles are valid UTF-8", entry.title);
    }
    return 0;
}
