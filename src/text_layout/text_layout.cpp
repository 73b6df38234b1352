#include "text_layout/text_layout.hpp"

#include "runtime/numbers.hpp"
#include "runtime/text.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace tarnwell::text_layout {

namespace {
using U32 = std::u32string;

U32 prepare(std::string_view text) {
    const U32 in = runtime::utf8_to_u32(text);
    U32 out;
    out.reserve(in.size());
    std::size_t column = 0;
    for (char32_t c : in) {
        if (c == U'\t') {
            const std::size_t n = 8 - column % 8;
            out.append(n, U' ');
            column += n;
            continue;
        }
        if (c == U'\n' || c == U'\r') {
            out.push_back(U' ');
            column = 0;
            continue;
        }
        out.push_back(c == U'\v' || c == U'\f' ? U' ' : c);
        ++column;
    }
    return out;
}

struct Chunk {
    U32 text;
    bool blank;
};

std::size_t length_of(const std::vector<const Chunk*>& line) {
    std::size_t n = 0;
    for (const Chunk* c : line)
        n += c->text.size();
    return n;
}

U32 join(const std::vector<const Chunk*>& line) {
    U32 s;
    for (const Chunk* c : line)
        s += c->text;
    return s;
}
} // namespace

std::string wrap_text(std::string_view text, int width, std::string_view, int max_lines) {
    const std::size_t W = static_cast<std::size_t>(std::max(6, width));
    const std::size_t L = static_cast<std::size_t>(std::max(1, max_lines));
    const U32 prepared = prepare(text);

    std::vector<Chunk> chunks;
    for (std::size_t i = 0; i < prepared.size();) {
        const bool blank = prepared[i] == U' ';
        std::size_t j = i;
        while (j < prepared.size() && (prepared[j] == U' ') == blank)
            ++j;
        chunks.push_back(Chunk { prepared.substr(i, j - i), blank });
        i = j;
    }

    std::vector<U32> lines;
    std::size_t i = 0;
    const U32 mark = U"…";
    while (i < chunks.size()) {
        if (!lines.empty() && chunks[i].blank)
            ++i;
        std::vector<const Chunk*> line;
        while (i < chunks.size() && length_of(line) + chunks[i].text.size() <= W)
            line.push_back(&chunks[i++]);
        if (i < chunks.size() && line.empty() && !chunks[i].blank && chunks[i].text.size() > W)
            line.push_back(&chunks[i++]);
        if (!line.empty() && line.back()->blank)
            line.pop_back();
        if (line.empty()) {
            // A run of blanks wider than the line cannot start one; drop it.
            if (i < chunks.size() && chunks[i].blank)
                ++i;
            continue;
        }
        const std::size_t remaining = chunks.size() - i;
        const bool only_blanks_left = remaining == 0 || (remaining == 1 && chunks[i].blank);
        if (lines.size() + 1 < L || (only_blanks_left && length_of(line) <= W)) {
            lines.push_back(join(line));
            continue;
        }
        while (!line.empty() && (line.back()->blank || length_of(line) + 1 > W))
            line.pop_back();
        if (!line.empty()) {
            lines.push_back(join(line) + mark);
        } else if (!lines.empty()) {
            U32& previous = lines.back();
            while (!previous.empty() && previous.back() == U' ')
                previous.pop_back();
            if (previous.size() + 1 <= W)
                previous += mark;
            else
                lines.push_back(mark);
        } else {
            lines.push_back(mark);
        }
        break;
    }

    std::string out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k)
            out += '\n';
        out += runtime::u32_to_utf8(lines[k]);
    }
    return out;
}

std::map<std::string, int> fit_visible_widths(const std::vector<std::string>& visible,
    const std::map<std::string, int>& minimum, const std::map<std::string, int>& preferred,
    int available) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& name : visible)
        if (seen.insert(name).second)
            names.push_back(name);
    std::map<std::string, int> result;
    if (names.empty())
        return result;

    auto min_of = [&](const std::string& n) {
        auto it = minimum.find(n);
        return it == minimum.end() ? 0 : it->second;
    };
    auto pref_of = [&](const std::string& n) {
        auto it = preferred.find(n);
        return it == preferred.end() ? min_of(n) : it->second;
    };

    long long minimum_total = 0, preferred_total = 0;
    for (const auto& n : names) {
        minimum_total += std::max(1, min_of(n));
        preferred_total += std::max(min_of(n), pref_of(n));
    }
    const long long target = std::max<long long>(minimum_total, available);

    if (preferred_total > target && preferred_total > minimum_total) {
        const double ratio = static_cast<double>(target - minimum_total)
            / static_cast<double>(preferred_total - minimum_total);
        for (const auto& n : names) {
            const double w = min_of(n) + (pref_of(n) - min_of(n)) * ratio;
            result[n] = static_cast<int>(runtime::round_half_even(w));
        }
        return result;
    }

    std::vector<long long> widths;
    long long sum = 0;
    for (const auto& n : names) {
        widths.push_back(std::max(min_of(n), pref_of(n)));
        sum += widths.back();
    }
    const long long extra = target - sum;
    if (extra > 0) {
        const long long weight_total = sum != 0 ? sum : static_cast<long long>(names.size());
        long long given = 0;
        for (std::size_t k = 0; k + 1 < names.size(); ++k) {
            // Floor division, as the widths may be negative in odd input.
            const long long numerator = extra * widths[k];
            long long add = numerator / weight_total;
            if ((numerator % weight_total != 0) && ((numerator < 0) != (weight_total < 0)))
                --add;
            widths[k] += add;
            given += add;
        }
        widths.back() += extra - given;
    }
    for (std::size_t k = 0; k < names.size(); ++k)
        result[names[k]] = static_cast<int>(widths[k]);
    return result;
}

} // namespace tarnwell::text_layout
