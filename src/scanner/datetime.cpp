#include "scanner/datetime.hpp"

#include "runtime/text.hpp"

#include <bit>
#include <cstdio>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwell::scanner {

namespace {

class Reader {
public:
    explicit Reader(std::string_view text)
        : t_(text) { }
    bool done() const { return pos_ == t_.size(); }
    bool peek(char c) const { return pos_ < t_.size() && t_[pos_] == c; }
    bool take(char c) {
        if (!peek(c))
            return false;
        ++pos_;
        return true;
    }
    bool digit_next() const { return pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9'; }
    // Exactly n digits.
    bool digits(int n, int& value) {
        value = 0;
        for (int i = 0; i < n; ++i) {
            if (!digit_next())
                return false;
            value = value * 10 + (t_[pos_++] - '0');
        }
        return true;
    }
    // One or more digits as a fraction in microseconds (cut after six).
    bool fraction(int& micros) {
        if (!digit_next())
            return false;
        micros = 0;
        int count = 0;
        while (digit_next()) {
            if (count < 6) {
                micros = micros * 10 + (t_[pos_] - '0');
                ++count;
            }
            ++pos_;
        }
        for (; count < 6; ++count)
            micros *= 10;
        return true;
    }

private:
    std::string_view t_;
    std::size_t pos_ = 0;
};

bool read_offset(Reader& r, int& offset_seconds) {
    const bool negative = r.peek('-');
    if (!r.take('+') && !r.take('-'))
        return false;
    int h = 0, m = 0, s = 0;
    if (!r.digits(2, h))
        return false;
    if (!r.done()) {
        const bool colon = r.take(':');
        if (!r.digits(2, m))
            return false;
        if (!r.done()) {
            if (colon && !r.take(':'))
                return false;
            if (!r.digits(2, s))
                return false;
            int ignored = 0;
            if (r.take('.') && !r.fraction(ignored))
                return false;
        }
    }
    if (!r.done() || m > 59 || s > 59)
        return false;
    const int total = h * 3600 + m * 60 + s;
    if (total >= 24 * 3600)
        return false;
    offset_seconds = negative ? -total : total;
    return true;
}

} // namespace

std::optional<int> time_text_order(std::string_view text, std::string_view known) {
    const std::size_t n = text.size();
    if (n != known.size() || known.empty() || known.back() != 'Z')
        return std::nullopt;
        // A place breaks the shape when one text has a digit there and the other not, or neither
        // has one and the characters differ. Places before the first difference never do.
#if defined(__SSE2__)
    if (n >= 16 && n <= 32) {
        // Two windows of sixteen bytes, overlapping when shorter than 32, cover both texts.
        std::uint32_t differ = 0;
        std::uint32_t broken = 0;
        const auto digits = [](__m128i x) {
            const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
            return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
        };
        for (const std::size_t at : { std::size_t { 0 }, n - 16 }) {
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
            const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(known.data() + at));
            const __m128i same = _mm_cmpeq_epi8(t, k);
            const __m128i td = digits(t);
            const __m128i ok = _mm_and_si128(_mm_cmpeq_epi8(td, digits(k)), _mm_or_si128(td, same));
            differ |= (~static_cast<std::uint32_t>(_mm_movemask_epi8(same)) & 0xFFFFu) << at;
            broken |= (~static_cast<std::uint32_t>(_mm_movemask_epi8(ok)) & 0xFFFFu) << at;
        }
        if (broken != 0)
            return std::nullopt;
        if (differ == 0)
            return 0;
        const auto first = static_cast<std::size_t>(std::countr_zero(differ));
        return static_cast<unsigned char>(text[first]) < static_cast<unsigned char>(known[first])
            ? -1
            : 1;
    }
#endif
    std::size_t first = 0;
    while (first < n && text[first] == known[first])
        ++first;
    if (first == n)
        return 0;
    for (std::size_t i = first; i < n; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        const bool known_digit = known[i] >= '0' && known[i] <= '9';
        if (digit != known_digit || (!digit && text[i] != known[i]))
            return std::nullopt;
    }
    return static_cast<unsigned char>(text[first]) < static_cast<unsigned char>(known[first]) ? -1
                                                                                              : 1;
}

std::optional<runtime::DateTime> parse_datetime(std::string_view input) {
    std::string_view text = runtime::trim_unicode(input);
    if (text.empty())
        return std::nullopt;
    // A final "Z" reads as the offset "+00:00"; taken off here rather than replaced, as every line
    // of a session file passes through here.
    const bool utc_z = text.back() == 'Z';
    if (utc_z)
        text.remove_suffix(1);
    Reader r(text);
    runtime::CivilTime c { 0, 0, 0, 0, 0, 0, 0 };
    if (!r.digits(4, c.year) || !r.take('-') || !r.digits(2, c.month) || !r.take('-')
        || !r.digits(2, c.day))
        return std::nullopt;
    int offset = 0;
    if (!r.done()) {
        if (!r.take('T') && !r.take(' '))
            return std::nullopt;
        if (!r.digits(2, c.hour))
            return std::nullopt;
        if (r.take(':')) {
            if (!r.digits(2, c.minute))
                return std::nullopt;
            if (r.take(':')) {
                if (!r.digits(2, c.second))
                    return std::nullopt;
                if ((r.take('.') || r.take(',')) && !r.fraction(c.microsecond))
                    return std::nullopt;
            }
        }
        if (!r.done() && (utc_z || !read_offset(r, offset)))
            return std::nullopt;
    } else if (utc_z) {
        return std::nullopt; // an offset needs a time
    }
    if (c.year < 1)
        return std::nullopt;
    try {
        const runtime::DateTime t = runtime::from_civil(c, offset);
        // An offset can move a time at either end of the calendar out of the years 1 to 9999,
        // which no ISO 8601 form can then name. Less than a day cannot move any other year out.
        if (offset != 0 && (c.year == 1 || c.year == 9999)) {
            const int utc_year = runtime::civil(runtime::DateTime { t.utc, 0 }).year;
            if (utc_year < 1 || utc_year > 9999)
                return std::nullopt;
        }
        return t;
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

std::string iso_with_offset(const runtime::DateTime& t) {
    const runtime::CivilTime c = runtime::civil(t);
    char b[64];
    int n = std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day,
        c.hour, c.minute, c.second);
    if (c.microsecond != 0)
        n += std::snprintf(b + n, sizeof b - n, ".%06d", c.microsecond);
    const int o = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
    n += std::snprintf(b + n, sizeof b - n, "%c%02d:%02d", t.offset_seconds < 0 ? '-' : '+',
        o / 3600, (o / 60) % 60);
    if (o % 60)
        std::snprintf(b + n, sizeof b - n, ":%02d", o % 60);
    return b;
}

std::string mtime_text(std::int64_t mtime_ns) {
    // Floor division keeps times before 1970 on the right microsecond.
    std::int64_t micros = mtime_ns / 1000;
    if (mtime_ns % 1000 < 0)
        --micros;
    return iso_with_offset(
        runtime::DateTime { runtime::Micros { std::chrono::microseconds { micros } }, 0 });
}

} // namespace tarnwell::scanner
