/*
 * Rounds and formats doubles; python_float_repr reshapes the shortest round-trip scientific text
 * from to_chars into Python's repr layout.
 */
#include "runtime/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace tarnwell::runtime {

double round_half_even(double value) {
    // nearbyint follows the current rounding mode; ties go to even only under the default
    // to-nearest mode.
    return std::nearbyint(value);
}

std::string format_fixed(double value, int decimals) {
    // The widest value, near 1e308, needs 309 digits before the point, leaving room for about 200
    // decimals; snprintf cuts anything longer.
    char b[512];
    std::snprintf(b, sizeof b, "%.*f", decimals, value);
    return b;
}

std::string python_float_repr(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Shortest round-trip digits in scientific form, then laid out the way Python's repr does:
    // positional for exponents -4 <= e < 16, otherwise d.ddde±XX.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    const auto epos = sci.find('e');
    std::string mantissa = sci.substr(0, epos);
    const int exponent = std::stoi(sci.substr(epos + 1));
    bool negative = false;
    if (!mantissa.empty() && mantissa[0] == '-') {
        negative = true;
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits.push_back(c);
    std::string out;
    if (exponent >= -4 && exponent < 16) {
        // For 123.0 the scientific text is 1.23e+02: digits 123, point 3, giving 123.0; for 0.0001
        // it is 1e-04, point -3, giving 0.0001.
        const int point = exponent + 1; // digits before the decimal point
        if (point <= 0) {
            out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        } else if (point >= static_cast<int>(digits.size())) {
            out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, static_cast<std::size_t>(point)) + "."
                + digits.substr(static_cast<std::size_t>(point));
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char e[16];
        // At least two exponent digits, as Python writes them: 5e-05, 1e+16.
        std::snprintf(
            e, sizeof e, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
        out += e;
    }
    return negative ? "-" + out : out;
}

} // namespace tarnwell::runtime
