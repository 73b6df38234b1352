// Case mapping for the Windows test build, which has no ICU: Windows' own invariant lower-casing
// (one UTF-16 unit to one, so "ẞ" stays and "İ" becomes "i" without the dot). The program itself
// is built with ICU (runtime/text_case.cpp); tests of the full mappings run on Linux. Here it only
// serves code whose tests use ASCII and simple letters (workspace keys, drive letters).

#include "runtime/text.hpp"

#include <windows.h>

namespace tarnwell::runtime {

namespace {
std::string lower_through_windows(std::string_view text) {
    const std::string valid = utf8_sanitize(text);
    if (valid.empty())
        return valid;
    const int units = MultiByteToWideChar(
        CP_UTF8, 0, valid.data(), static_cast<int>(valid.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, valid.data(), static_cast<int>(valid.size()), wide.data(), units);
    std::wstring lower(wide.size(), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), units, lower.data(), units,
        nullptr, nullptr, 0);
    const int bytes
        = WideCharToMultiByte(CP_UTF8, 0, lower.data(), units, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, lower.data(), units, out.data(), bytes, nullptr, nullptr);
    return out;
}
} // namespace

std::string unicode_lower(std::string_view text) {
    return lower_through_windows(text);
}

std::string unicode_casefold(std::string_view text) {
    return lower_through_windows(text);
}

} // namespace tarnwell::runtime
