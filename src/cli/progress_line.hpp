#pragma once
// A live progress line on stderr: percentage, message and remaining time.

#include <chrono>
#include <optional>
#include <string>

namespace tarnwell::cli {

class ProgressLine {
public:
    // language decides the rendering of German progress messages.
    explicit ProgressLine(std::string language);
    ~ProgressLine();

    // eta_seconds: a known estimate; otherwise it is extrapolated from the elapsed time.
    void update(double percent, const std::string& message,
        std::optional<double> eta_seconds = std::nullopt);
    // Ends the line (a line feed on a terminal).
    void finish();

private:
    std::string language_;
    std::chrono::steady_clock::time_point started_;
    bool terminal_;
    bool open_ = false;
    int last_whole_percent_ = -1;
    std::string last_message_;
    std::chrono::steady_clock::time_point last_draw_ {};
};

} // namespace tarnwell::cli
