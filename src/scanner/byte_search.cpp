#include "scanner/byte_search.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwell::scanner {

namespace {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TARNWELL_FIND_PAIRS_AVX2 1
// The same search 32 bytes at a time, for processors with AVX2 (asked once at run time). Returns
// the offset of a match, or npos with `i` at the first place it did not look at.
__attribute__((target("avx2"))) std::size_t find_pairs_avx2(
    const char* p, std::size_t n, std::size_t& i, BytePair a, BytePair b) {
    const __m256i a1 = _mm256_set1_epi8(static_cast<char>(a.first));
    const __m256i a2 = _mm256_set1_epi8(static_cast<char>(a.second));
    const __m256i af = _mm256_set1_epi8(static_cast<char>(a.fold));
    const __m256i b1 = _mm256_set1_epi8(static_cast<char>(b.first));
    const __m256i b2 = _mm256_set1_epi8(static_cast<char>(b.second));
    const __m256i bf = _mm256_set1_epi8(static_cast<char>(b.fold));
    for (; i + 33 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
        const __m256i hit_a = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x, af), a1),
            _mm256_cmpeq_epi8(_mm256_or_si256(y, af), a2));
        const __m256i hit_b = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x, bf), b1),
            _mm256_cmpeq_epi8(_mm256_or_si256(y, bf), b2));
        if (const auto mask
            = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(hit_a, hit_b))))
            return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
    return std::string_view::npos;
}

bool processor_has_avx2() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}
#endif

} // namespace

std::size_t find_pairs(std::string_view text, std::size_t from, BytePair a, BytePair b) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = from;
#if defined(TARNWELL_FIND_PAIRS_AVX2)
    if (n - std::min(n, i) >= 64 && processor_has_avx2())
        if (const std::size_t at = find_pairs_avx2(p, n, i, a, b); at != std::string_view::npos)
            return at;
#endif
#if defined(__SSE2__)
    const __m128i a1 = _mm_set1_epi8(static_cast<char>(a.first));
    const __m128i a2 = _mm_set1_epi8(static_cast<char>(a.second));
    const __m128i af = _mm_set1_epi8(static_cast<char>(a.fold));
    const __m128i b1 = _mm_set1_epi8(static_cast<char>(b.first));
    const __m128i b2 = _mm_set1_epi8(static_cast<char>(b.second));
    const __m128i bf = _mm_set1_epi8(static_cast<char>(b.fold));
    for (; i + 17 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const __m128i hit_a = _mm_and_si128(
            _mm_cmpeq_epi8(_mm_or_si128(x, af), a1), _mm_cmpeq_epi8(_mm_or_si128(y, af), a2));
        const __m128i hit_b = _mm_and_si128(
            _mm_cmpeq_epi8(_mm_or_si128(x, bf), b1), _mm_cmpeq_epi8(_mm_or_si128(y, bf), b2));
        if (const int mask = _mm_movemask_epi8(_mm_or_si128(hit_a, hit_b)))
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
#endif
    for (; i + 1 < n; ++i)
        if (a.at(p + i) || b.at(p + i))
            return i;
    return std::string_view::npos;
}

const char* last_line_feed(const char* p, std::size_t n) {
#if defined(__GLIBC__)
    return static_cast<const char*>(::memrchr(p, '\n', n));
#else
    return last_line_feed_by_blocks(p, n);
#endif
}

const char* last_line_feed_by_blocks(const char* p, std::size_t n) {
    std::size_t i = n;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    while (i >= 16) {
        i -= 16;
        const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), lf)));
        if (mask != 0)
            return p + i + 31 - std::countl_zero(mask);
    }
#endif
    while (i > 0)
        if (p[--i] == '\n')
            return p + i;
    return nullptr;
}

std::size_t find_workdir(std::string_view text, std::size_t from) {
    constexpr BytePair wo { 'w', 'o', 0x20 };
    const auto letter = [&](std::size_t at, char lower) {
        return at < text.size() && (static_cast<unsigned char>(text[at]) | 0x20) == lower;
    };
    for (std::size_t pos = find_pairs(text, from, wo, wo); pos != std::string_view::npos;
         pos = find_pairs(text, pos + 1, wo, wo)) {
        std::size_t at = pos + 2;
        if (!letter(at, 'r'))
            continue;
        ++at;
        if (letter(at, 'k'))
            at += 1;
        else if (text.substr(at, 3) == "\xE2\x84\xAA")
            at += 3;
        else
            continue;
        if (letter(at, 'd') && letter(at + 1, 'i') && letter(at + 2, 'r'))
            return pos;
    }
    return std::string_view::npos;
}

} // namespace tarnwell::scanner
