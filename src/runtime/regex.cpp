/*
 * Wraps RE2 behind Regex, rewriting \s and \S beforehand so that they cover Unicode white space
 * rather than RE2's ASCII set. The constructor compiles the rewritten pattern once and records its
 * group count; search, match_at and both for_each_match loops run it through match_of, which
 * returns each group as a view into the searched text, so that text must outlive the Match.
 * find_all collects every match of the plain loop.
 */
#include "runtime/regex.hpp"

#include <re2/re2.h>
#include <stdexcept>

namespace tarnwell::runtime {

namespace {
// The members of Unicode white space as RE2 class items (without brackets).
constexpr std::string_view unicode_space_items
    = "\\t-\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}"
      "\\x{202f}\\x{205f}\\x{3000}";

std::size_t utf8_step(std::string_view text, std::size_t pos) {
    if (pos >= text.size())
        return 1;
    const auto c = static_cast<unsigned char>(text[pos]);
    // Length of the UTF-8 sequence its lead byte announces, e.g. 3 for 0xE2; a continuation or
    // invalid byte counts as 1, and the step never passes the end.
    std::size_t n = c < 0x80 ? 1
        : (c >> 5) == 0x6    ? 2
        : (c >> 4) == 0xE    ? 3
        : (c >> 3) == 0x1E   ? 4
                             : 1;
    return std::min(n, text.size() - pos);
}
} // namespace

std::string spell_out_unicode_space(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 16);
    bool in_class = false;
    std::size_t class_start = 0; // index in pattern just after "[" or "[^"
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // An escape is copied as a pair, so \[ never opens a class and \] never closes one.
        if (c == '\\' && i + 1 < pattern.size()) {
            const char next = pattern[i + 1];
            if (next == 's') {
                if (in_class)
                    out += unicode_space_items;
                else
                    out += "[" + std::string(unicode_space_items) + "]";
            } else if (next == 'S') {
                // A negated set cannot be written as items inside another class, so this form is
                // refused.
                if (in_class)
                    throw std::invalid_argument("\\S inside a character class is not supported");
                out += "[^" + std::string(unicode_space_items) + "]";
            } else {
                out += c;
                out += next;
            }
            ++i;
            continue;
        }
        if (!in_class && c == '[') {
            in_class = true;
            out += c;
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') {
                out += '^';
                ++i;
            }
            // For [^]a], class_start points at the ], which is therefore kept as a member.
            class_start = i + 1;
            continue;
        }
        // A "]" right at the start of a class is a literal member.
        if (in_class && c == ']' && i != class_start)
            in_class = false;
        out += c;
    }
    return out;
}

struct Regex::Impl {
    std::unique_ptr<RE2> re;
    int groups = 0;
};

Regex::Regex(std::string_view pattern, bool case_insensitive)
    : impl_(std::make_unique<Impl>()) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_case_sensitive(!case_insensitive);
    options.set_log_errors(false);
    // Enough for the DFA on large texts; RE2 falls back to its NFA when even this runs out.
    options.set_max_mem(64 << 20);
    const std::string spelled = spell_out_unicode_space(pattern);
    impl_->re = std::make_unique<RE2>(spelled, options);
    if (!impl_->re->ok())
        throw std::invalid_argument("invalid regular expression: " + impl_->re->error());
    impl_->groups = impl_->re->NumberOfCapturingGroups();
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::full_match(std::string_view text) const {
    return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *impl_->re);
}

namespace {

std::optional<Regex::Match> match_of(
    const RE2& re, int groups, std::string_view text, std::size_t pos, RE2::Anchor anchor) {
    if (pos > text.size())
        return std::nullopt;
    const int n = groups + 1;
    // Slot 0 is the whole match, one more per capturing group; a group that took no part has null
    // data and becomes nullopt.
    std::vector<re2::StringPiece> pieces(static_cast<std::size_t>(n));
    if (!re.Match(
            re2::StringPiece(text.data(), text.size()), pos, text.size(), anchor, pieces.data(), n))
        return std::nullopt;
    Regex::Match m;
    m.groups.reserve(pieces.size());
    for (const auto& p : pieces) {
        if (p.data() == nullptr)
            m.groups.emplace_back(std::nullopt);
        else
            m.groups.emplace_back(std::string_view(p.data(), p.size()));
    }
    return m;
}

} // namespace

std::optional<Regex::Match> Regex::search(std::string_view text, std::size_t pos) const {
    return match_of(*impl_->re, impl_->groups, text, pos, RE2::UNANCHORED);
}

std::optional<Regex::Match> Regex::match_at(std::string_view text, std::size_t pos) const {
    return match_of(*impl_->re, impl_->groups, text, pos, RE2::ANCHOR_START);
}

void Regex::for_each_match(
    std::string_view text, const std::function<bool(const Match&)>& visit) const {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto m = search(text, pos);
        if (!m)
            return;
        if (!visit(*m))
            return;
        const std::size_t end = m->end(text);
        // An empty match would be found again at the same place, so the search moves one UTF-8
        // character on: x* on ab matches empty at 0 and continues from 1. pos may reach size + 1,
        // ending the loop after an empty match at the end.
        pos = end > m->begin(text) ? end : end + utf8_step(text, end);
    }
}

void Regex::for_each_match(std::string_view text,
    const std::function<std::size_t(std::string_view, std::size_t)>& next_start,
    const std::function<bool(const Match&)>& visit) const {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        // next_start proposes where a match may begin; npos or a place past the end stops the
        // walk.
        const std::size_t start = next_start(text, pos);
        if (start == std::string_view::npos || start > text.size())
            return;
        auto m = match_at(text, start);
        if (!m) {
            // A failed candidate moves on by one byte, and next_start is asked again from there.
            pos = start + 1;
            continue;
        }
        if (!visit(*m))
            return;
        const std::size_t end = m->end(text);
        pos = end > start ? end : end + utf8_step(text, end);
    }
}

std::vector<Regex::Match> Regex::find_all(std::string_view text) const {
    std::vector<Match> out;
    for_each_match(text, [&](const Match& m) {
        out.push_back(m);
        return true;
    });
    return out;
}

int Regex::group_index(std::string_view name) const {
    const auto& names = impl_->re->NamedCapturingGroups();
    const auto it = names.find(std::string(name));
    // -1 for a name the pattern does not define.
    return it == names.end() ? -1 : it->second;
}

int Regex::group_count() const {
    return impl_->groups;
}

} // namespace tarnwell::runtime
