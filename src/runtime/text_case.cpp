// Unicode case mapping through ICU, apart from the rest of the text helpers so that these build
// where ICU is missing (the Windows test build).

#include "runtime/text.hpp"

#include <memory>
#include <unicode/ucasemap.h>
#include <unicode/ustring.h>

namespace tarnwell::runtime {

namespace {
template <typename Fn> std::string icu_case(std::string_view text, Fn fn) {
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    // Lower-casing and case folding change nothing in ASCII but A to Z; ICU is not needed there
    // (and opening its case map costs more than the work for a short text).
    if (ascii)
        return ascii_lower(text);
    const std::string valid = utf8_sanitize(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(
        ucasemap_open("", U_FOLD_CASE_DEFAULT, &status), &ucasemap_close);
    if (U_FAILURE(status))
        return valid;
    std::string out(valid.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        int32_t n = fn(map.get(), out.data(), static_cast<int32_t>(out.size()), valid.data(),
            static_cast<int32_t>(valid.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(n) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status))
            return valid;
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return valid;
}
} // namespace

std::string unicode_lower(std::string_view text) {
    return icu_case(text, ucasemap_utf8ToLower);
}

std::string unicode_casefold(std::string_view text) {
    return icu_case(text, ucasemap_utf8FoldCase);
}

} // namespace tarnwell::runtime
