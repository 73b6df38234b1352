#pragma once
// Searches over the raw bytes of session lines, many megabytes a scan.

#include <cstddef>
#include <string_view>

namespace tarnwell::scanner {

// Two bytes in a row to look for; `fold` is ORed into both bytes of the text before comparing
// (0x20 makes an ASCII letter match in either case).
struct BytePair {
    unsigned char first;
    unsigned char second;
    unsigned char fold = 0;
    bool at(const char* p) const {
        return (static_cast<unsigned char>(p[0]) | fold) == first
            && (static_cast<unsigned char>(p[1]) | fold) == second;
    }
};

// Offset of the first place from `from` on where `a` or `b` begins, or npos. One pass, 32 or
// sixteen bytes at a time where the processor can: the searches run over whole megabytes of tool
// output, and the library's memmem compares two-byte needles one byte at a time.
std::size_t find_pairs(std::string_view text, std::size_t from, BytePair a, BytePair b);

// The last line feed of the n bytes at p, or nullptr: memrchr where the C library has it, else
// sixteen bytes at a time (Windows' library has no memrchr).
const char* last_line_feed(const char* p, std::size_t n);
// The search without memrchr, built and tested on every system.
const char* last_line_feed_by_blocks(const char* p, std::size_t n);

// Offset of the first "workdir" from `from` on as case-insensitive matching finds it: ASCII
// letters in either case, and the Kelvin sign U+212A for the k (the only other letter that folds
// to one of these). npos when there is none.
std::size_t find_workdir(std::string_view text, std::size_t from);

} // namespace tarnwell::scanner
