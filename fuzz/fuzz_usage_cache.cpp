// The usage cache loader on any bytes: no crash, no allocation beyond what the text holds, and
// what it accepts is written back in a form that loads to the same cache.

#include "fuzz_support.hpp"
#include "usage/usage_cache.hpp"

#include <cstdint>
#include <stdexcept>

using namespace tarnwell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    usage::UsageCache cache;
    try {
        cache = usage::parse_usage_cache(bytes);
    } catch (const std::runtime_error&) {
        return 0;
    }
    const std::string written = usage::usage_cache_text(cache);
    usage::UsageCache again;
    try {
        again = usage::parse_usage_cache(written);
    } catch (const std::runtime_error& e) {
        fuzz::fail("an accepted cache is written in a form it refuses", e.what());
    }
    fuzz::check(again.files == cache.files, "a written cache loads to the same cache", written);
    return 0;
}
