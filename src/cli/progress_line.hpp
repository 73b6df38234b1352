#pragma once
// A live progress line on stderr: percentage, message and remaining time.

#include "localization/message.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace tarnwell::cli {

class ProgressLine {
public:
    // Which steps get a line of their own where standard error is no terminal (a log file, cron
    // mail); a terminal always shows every step in the one live line.
    enum class LogLines {
        // The first step in each tenth of the way: at most 11 lines however many files a scan
        // reads.
        tenths,
        // Each new message: for operations of a few named stages whose percentage also moves with
        // the clock.
        stages,
    };

    // language: the one messages are rendered in.
    explicit ProgressLine(std::string language, LogLines log_lines = LogLines::tenths);
    ~ProgressLine();

    // eta_seconds: a known estimate; otherwise it is extrapolated from the elapsed time.
    void update(double percent, const localization::Message& message,
        std::optional<double> eta_seconds = std::nullopt);
    // The same with a text that is already in the language.
    void update(double percent, const std::string& text,
        std::optional<double> eta_seconds = std::nullopt);
    // Ends the line (a line feed on a terminal).
    void finish();

private:
    std::string language_;
    LogLines log_lines_;
    std::chrono::steady_clock::time_point started_;
    bool terminal_;
    bool open_ = false;
    int last_whole_percent_ = -1;
    int last_tenth_ = -1;
    std::optional<std::string> last_message_;
    std::chrono::steady_clock::time_point last_draw_ {};
};

} // namespace tarnwell::cli
