#include "localization/duration_text.hpp"

#include "runtime/numbers.hpp"

#include <cstdio>

namespace tarnwell::localization {

std::string duration_text(double seconds) {
    double total = runtime::round_half_even(seconds);
    if (!(total > 0))
        total = 0;
    const auto t = static_cast<long long>(total);
    char b[48];
    std::snprintf(b, sizeof b, "%02lld:%02lld:%02lld", t / 3600, (t % 3600) / 60, t % 60);
    return b;
}

} // namespace tarnwell::localization
