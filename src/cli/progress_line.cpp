#include "cli/progress_line.hpp"

#include "localization/duration_text.hpp"
#include "platform/platform.hpp"
#include "runtime/numbers.hpp"
#include "runtime/text.hpp"

#include <algorithm>
#include <cstdio>

namespace tarnwell::cli {

ProgressLine::ProgressLine(std::string language, LogLines log_lines)
    : language_(std::move(language))
    , log_lines_(log_lines)
    , started_(std::chrono::steady_clock::now())
    , terminal_(platform::stderr_is_terminal()) { }

ProgressLine::~ProgressLine() {
    finish();
}

void ProgressLine::update(double percent, const localization::Message& message,
    std::optional<double> eta_seconds) {
    update(percent, localization::render(message, language_), eta_seconds);
}

void ProgressLine::update(
    double percent, const std::string& message, std::optional<double> eta_seconds) {
    percent = std::clamp(percent, 0.0, 100.0);
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    const int whole = static_cast<int>(runtime::round_half_even(percent));
    // Not on a terminal: a scan reports every session file, which would be hundreds of lines in
    // a log; a line per tenth still shows that it moves and how far it got.
    if (!terminal_) {
        if (log_lines_ == LogLines::tenths ? whole / 10 == last_tenth_ : message == last_message_)
            return;
        last_tenth_ = whole / 10;
        last_message_ = message;
    }
    // On a terminal: redraw at most 20 times a second unless the percentage moved.
    if (terminal_ && whole == last_whole_percent_
        && now - last_draw_ < std::chrono::milliseconds(50))
        return;
    last_whole_percent_ = whole;
    last_draw_ = now;
    std::string eta;
    if (eta_seconds)
        eta = "ETA " + localization::duration_text(*eta_seconds);
    else if (percent >= 1 && elapsed >= 0.2)
        eta = "ETA " + localization::duration_text(elapsed * (100 - percent) / percent);
    else
        eta = "ETA --:--:--";
    std::string text = runtime::terminal_text(message);
    if (terminal_ && text.size() > 90)
        text = text.substr(0, 87) + "...";
    if (terminal_) {
        std::fprintf(stderr, "\r\033[K%3d %% %s · %s", whole, eta.c_str(), text.c_str());
        open_ = true;
    } else {
        std::fprintf(stderr, "%3d %% %s · %s\n", whole, eta.c_str(), text.c_str());
    }
    std::fflush(stderr);
}

void ProgressLine::finish() {
    if (open_) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
        open_ = false;
    }
}

} // namespace tarnwell::cli
