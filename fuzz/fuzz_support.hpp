#pragma once
// Shared parts of the fuzz targets: a failed property ends the run with the reason, and a small
// in-memory Windows file system for the working-folder probes.

#include "fixtures.hpp"

#include <string_view>

namespace tarnwell::fuzz {

// Prints the message and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

inline void check(bool condition, std::string_view what, std::string_view detail = {}) {
    if (!condition)
        fail(what, detail);
}

// E:\codex with a few projects, a file, a folder with a blank, a junction, D:\work\x and the desktop
// placeholder folder below C:\Users\user.
const scanner::test::FakeFileSystem& windows_folders();

} // namespace tarnwell::fuzz
