// The summary cache loader on any bytes: no crash, and what it keeps is written back in a form
// that loads to the same cache (writing, loading and writing again gives the same bytes).

#include "fuzz_support.hpp"
#include "scanner/summary_cache.hpp"

#include <algorithm>
#include <cstdint>

using namespace tarnwell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const scanner::SummaryCache cache = scanner::parse_cache(bytes);
    const std::string written = scanner::cache_json(cache);
    const scanner::SummaryCache again = scanner::parse_cache(written);
    const std::string rewritten = scanner::cache_json(again);
    fuzz::check(written == rewritten, "a written cache loads to the same cache", written);
    fuzz::check(again.files.size() == static_cast<std::size_t>(std::count_if(cache.files.begin(),
                                          cache.files.end(),
                                          [](const auto& e) { return e.second.is_object; })),
        "every kept file entry survives a write", written);
    return 0;
}
