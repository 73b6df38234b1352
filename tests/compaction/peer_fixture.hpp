#pragma once
// A program folder in a temporary directory and a script for the fake app-server peer.

#include "runtime/app_paths.hpp"
#include "support/test_support.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwell::testing {

using Json = nlohmann::ordered_json;

class PeerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        runtime::set_app_root_override(program_dir.path());
        codex_exe = std::make_unique<ScopedEnv>("TARNWELL_CODEX_EXE", FAKE_CODEX_PATH);
    }
    void TearDown() override {
        script_env.reset();
        codex_exe.reset();
        runtime::set_app_root_override(std::nullopt);
    }

    // Writes the peer's script (with the log of received lines added) and points the peer at it.
    void script(Json value) {
        value["log"] = log_path().string();
        write_bytes(work.path() / "script.json", value.dump());
        script_env.reset();
        script_env = std::make_unique<ScopedEnv>(
            "FAKE_CODEX_SCRIPT", (work.path() / "script.json").string());
    }

    std::filesystem::path log_path() const { return work.path() / "received.jsonl"; }

    // The lines the peer received, each checked to end in the platform's line end (CR LF on
    // Windows, LF elsewhere) and returned without it.
    std::vector<std::string> received() const {
        const bool cr_lf = native_line_ends("\n") == "\r\n";
        std::vector<std::string> lines;
        std::ifstream in(log_path(), std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            const bool ends_in_cr = !line.empty() && line.back() == '\r';
            EXPECT_EQ(ends_in_cr, cr_lf) << "line end of: " << line;
            if (ends_in_cr)
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    std::vector<std::string> received_methods() const {
        std::vector<std::string> methods;
        for (const auto& line : received())
            methods.push_back(Json::parse(line).value("method", std::string()));
        return methods;
    }

    TempDir program_dir;
    TempDir work;
    std::unique_ptr<ScopedEnv> codex_exe;
    std::unique_ptr<ScopedEnv> script_env;
};

} // namespace tarnwell::testing
