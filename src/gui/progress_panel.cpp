#include "gui/progress_panel.hpp"

#include "localization/catalogue.hpp"
#include "presentation/progress.hpp"
#include "runtime/time.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnwell::gui {

ProgressPanel::ProgressPanel(std::string language)
    : language_(std::move(language))
    , started_(std::chrono::steady_clock::now()) {
    message_.set(text("first_load"));
    percent_.set("0 %");
    time_.set(text("eta_pending"));
}

QString ProgressPanel::text(const std::string& key) const {
    return qs(localization::tr(language_, key));
}

QWidget* ProgressPanel::build(QWidget* parent) {
    auto* area = new QFrame(parent);
    area->setObjectName("progressArea");
    area->setStyleSheet("#progressArea { background: #ffffff; border: 1px solid #dbe3ef; "
                        "border-radius: 4px; }");
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(10, 7, 10, 7);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(0);
    auto* message = styled_label({}, subtitle_font(), "#475569", area);
    message_.bind(message);
    auto* percent = styled_label({}, metric_font(), "#1d4ed8", area);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    percent->setMinimumWidth(percent->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8);
    percent_.bind(percent);
    bar_ = new QProgressBar(area);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(14);
    set_value(value_);
    auto* time = new QLabel(area);
    time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    time_.bind(time);
    grid->addWidget(message, 0, 0);
    grid->addWidget(percent, 0, 1);
    auto* bar_box = new QVBoxLayout;
    bar_box->setContentsMargins(0, 5, 0, 2);
    bar_box->addWidget(bar_);
    grid->addLayout(bar_box, 1, 0);
    grid->addWidget(time, 1, 1);
    grid->setColumnStretch(0, 1);
    new Tooltip(area, text("progress_tip"));
    return area;
}

void ProgressPanel::switch_language(const std::string& language, bool after_result) {
    language_ = language;
    message_.set(text(after_result ? "scan_complete" : "first_load"));
    if (after_result) {
        // The duration last shown, not the time since that operation began.
        show_duration_end(last_duration_ ? *last_duration_ : seconds_running());
    } else {
        time_.set(text("eta_pending"));
    }
}

void ProgressPanel::restart_clock() {
    started_ = std::chrono::steady_clock::now();
}

double ProgressPanel::seconds_running() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void ProgressPanel::show_step(double percent, const QString& message) {
    const double clamped = presentation::clamp_percent(percent);
    set_value(clamped);
    message_.set(message);
    percent_.set(qs(presentation::percent_text(clamped)));
    time_.set(
        qs(presentation::eta_text(clamped, seconds_running(), runtime::now_local(), language_)));
}

void ProgressPanel::show_start(double value, const QString& message) {
    show(value, QStringLiteral("%1 %").arg(static_cast<int>(value)), message, text("eta_pending"));
}

void ProgressPanel::show(
    double value, const QString& percent, const QString& message, const QString& time) {
    set_value(value);
    percent_.set(percent);
    message_.set(message);
    time_.set(time);
}

void ProgressPanel::show_finished(const QString& message, double seconds) {
    set_value(100.0);
    message_.set(message);
    percent_.set("100 %");
    show_duration_end(seconds);
}

void ProgressPanel::show_failed(const QString& message) {
    message_.set(message);
    percent_.set(QStringLiteral("—"));
    time_.set(qs(presentation::ended_text(runtime::now_local(), language_)));
}

void ProgressPanel::show_duration_end(double seconds) {
    last_duration_ = seconds;
    time_.set(qs(presentation::duration_end_text(seconds, runtime::now_local(), language_)));
}

void ProgressPanel::set_value(double value) {
    value_ = value;
    if (bar_)
        bar_->setValue(static_cast<int>(value * 10.0 + 0.5));
}

} // namespace tarnwell::gui
