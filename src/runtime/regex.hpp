#pragma once
// Regular expressions with linear-time matching (RE2), written in the usual Perl/Python syntax.
//
// Differences from RE2's own syntax that this wrapper takes care of:
// - "\s" means any Unicode white space (tab to carriage return, U+001C to U+001F, blank, U+0085,
//   no-break space, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), both inside
//   and outside a character class, and "\S" its complement (outside a class only). RE2's own "\s"
//   knows only ASCII blanks.
// "\d" and "\w" stay ASCII. Matching is leftmost-first as in Perl and Python, on UTF-8 text; there
// is no backtracking limit, so texts of many megabytes match exactly as the pattern defines.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::runtime {

// The pattern with "\s" and "\S" spelled out for RE2. Throws std::invalid_argument for "\S"
// inside a character class, which has no plain RE2 spelling.
std::string spell_out_unicode_space(std::string_view pattern);

class Regex {
public:
    // Throws std::invalid_argument when the pattern does not compile.
    explicit Regex(std::string_view pattern, bool case_insensitive = false);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // One match: group 0 is the whole match; a group that took no part is nothing.
    struct Match {
        std::vector<std::optional<std::string_view>> groups;
        std::string_view whole() const { return *groups[0]; }
        std::size_t begin(std::string_view text) const {
            return static_cast<std::size_t>(groups[0]->data() - text.data());
        }
        std::size_t end(std::string_view text) const { return begin(text) + groups[0]->size(); }
    };

    // True when the whole text matches.
    bool full_match(std::string_view text) const;
    // The leftmost match that starts at or after pos.
    std::optional<Match> search(std::string_view text, std::size_t pos = 0) const;
    // Every non-overlapping match from left to right (an empty match moves on by one character).
    // The visitor returns false to stop.
    void for_each_match(
        std::string_view text, const std::function<bool(const Match&)>& visit) const;
    std::vector<Match> find_all(std::string_view text) const;
    // A match that begins exactly at pos; the text before pos is still its context.
    std::optional<Match> match_at(std::string_view text, std::size_t pos) const;
    // The same matches as for_each_match, for an expression whose matches can begin only where
    // `next_start` says: it gives the first place at or after a position where one may begin, in
    // increasing order, or npos. The expression then runs only there, not over the whole text.
    void for_each_match(std::string_view text,
        const std::function<std::size_t(std::string_view, std::size_t)>& next_start,
        const std::function<bool(const Match&)>& visit) const;

    // Index of a named group "(?P<name>...)", or -1.
    int group_index(std::string_view name) const;
    int group_count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tarnwell::runtime
