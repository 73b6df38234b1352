#pragma once
// The progress area under the buttons: the bar with its message, percent and time texts, and the
// clock of the operation it shows (for the ETA and the duration). The texts live here, so a
// layout rebuilt for another language shows them again.

#include "gui/support.hpp"

#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>
#include <string>

namespace tarnwell::gui {

class WindowProbe;

class ProgressPanel {
public:
    // Starts with the first load's message, 0 % and the ETA still to be calculated.
    explicit ProgressPanel(std::string language);
    ProgressPanel(const ProgressPanel&) = delete;
    ProgressPanel& operator=(const ProgressPanel&) = delete;

    // The "progressArea" frame below parent, showing the current state.
    QWidget* build(QWidget* parent);
    // A language switch: the message says that the data were loaded (after_result) or are being
    // loaded, and the time text is the duration last shown, or the ETA still to be calculated.
    void switch_language(const std::string& language, bool after_result);

    // The clock of a new operation starts now.
    void restart_clock();
    double seconds_running() const;

    // A scan's report: the bar at percent (clamped), the message and the ETA from the clock.
    void show_step(double percent, const QString& message);
    // An operation that starts at value with its message; the ETA is still to be calculated.
    void show_start(double value, const QString& message);
    // Every part as given.
    void show(double value, const QString& percent, const QString& message, const QString& time);
    // 100 %, the message and "duration · end" of the finished operation.
    void show_finished(const QString& message, double seconds);
    // The failed operation: its message, "—" and the time it ended; the bar stays where it was.
    void show_failed(const QString& message);
    void set_value(double value);

private:
    friend class WindowProbe;

    QString text(const std::string& key) const;
    // "duration · end" with the end at this moment; the duration is kept for a language switch.
    void show_duration_end(double seconds);

    std::string language_;
    BoundText message_, percent_, time_;
    double value_ = 0.0;
    std::chrono::steady_clock::time_point started_;
    std::optional<double> last_duration_;
    QPointer<QProgressBar> bar_;
};

} // namespace tarnwell::gui
