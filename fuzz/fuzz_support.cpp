#include "fuzz_support.hpp"

#include <cstdio>
#include <cstdlib>

namespace tarnwell::fuzz {

void fail(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "property failed: %.*s\n%.*s\n", static_cast<int>(what.size()),
        what.data(), static_cast<int>(detail.size()), detail.data());
    std::abort();
}

const scanner::test::FakeFileSystem& windows_folders() {
    static const scanner::test::FakeFileSystem fs = [] {
        scanner::test::FakeFileSystem f;
        f.add_folder("E:\\codex\\app\\web");
        f.add_file("E:\\codex\\app\\main.c", 10);
        f.add_folder("E:\\codex\\mein projekt");
        f.add_folder("E:\\codex-tools");
        f.add_folder("D:\\work\\x");
        f.add_folder("C:\\Users\\user\\Documents\\Codex\\2025-05-01-abc");
        f.add_junction("E:\\codex\\link", "D:\\work");
        return f;
    }();
    return fs;
}

} // namespace tarnwell::fuzz
