// Rate limits in the window and the Live switch: after every result the usage cache is brought up
// to date on a worker (appended bytes only) and the limits line, the detail pane's consumption and
// the 80/90/100 % notices follow; with Live on, a watch of the Codex folder rescans quietly within
// a moment of Codex writing a line. At the earliest reset time ahead the limits are read again, so
// the line says "reset" without a new line from Codex.

#include "exporters/exports.hpp"
#include "exporters/snapshot.hpp"
#include "gui/tarnwell_app.hpp"
#include "gui/task_table_panel.hpp"
#include "platform/folder_watch.hpp"
#include "platform/platform.hpp"
#include "presentation/after_scan.hpp"
#include "presentation/preferences.hpp"
#include "presentation/progress.hpp"
#include "runtime/file_contents.hpp"
#include "runtime/json_text.hpp"
#include "runtime/text.hpp"
#include "scanner/scanner.hpp"
#include "usage/limits_report.hpp"
#include "usage/usage_cache.hpp"
#include "usage/usage_update.hpp"
#include "website/data_mirror.hpp"
#include "website/usage_data.hpp"
#include "website/website_server.hpp"

#include <QApplication>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <thread>

namespace tarnwell::gui {

struct LiveState {
    platform::FolderWatch watch;
    QPointer<QTimer> debounce;
    bool quiet_active = false;
    bool quiet_pending = false;
    std::shared_ptr<std::atomic<bool>> limits_reading = std::make_shared<std::atomic<bool>>(false);
    bool limits_pending = false;
    // The usage cache kept between readings, with the file it belongs to; one reading at a time.
    struct KeptUsage {
        std::filesystem::path cache;
        usage::UsageMemory memory;
    };
    std::shared_ptr<KeptUsage> kept_usage = std::make_shared<KeptUsage>();
    std::chrono::steady_clock::time_point last_exports {};
    bool exports_written = false;
    // A quiet rescan left the current exports unwritten within the interval: the timer writes the
    // result shown once it is over.
    bool exports_due = false;
    QPointer<QTimer> exports_timer;
    std::shared_ptr<std::atomic<bool>> exports_writing = std::make_shared<std::atomic<bool>>(false);
    // Fires at the earliest reset time ahead.
    QPointer<QTimer> reset_timer;
    // Per window: the highest threshold announced in its period; kept in gui-live.json so a restart
    // in the same period does not announce it again.
    struct Announced {
        std::int64_t period = 0; // the window's reset time; 1 when it has none
        int percent = 0;
    };
    std::map<std::pair<std::string, std::int64_t>, Announced> notified;
    // Set when Live goes on: the next report is taken as known, without a notice.
    bool seed_notified = false;
    QPointer<QSystemTrayIcon> tray;
};

namespace {

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
        runtime::now_utc().utc.time_since_epoch())
        .count();
}

// The Live switch lives beside the table preferences in a file of its own: that file's text is
// fixed.
std::filesystem::path live_preferences_path() {
    return presentation::table_preferences_path().parent_path() / "gui-live.json";
}

using Announced = decltype(LiveState::notified);

struct LivePreferences {
    bool live = false;
    Announced notified;
};

LivePreferences load_live_preferences() {
    LivePreferences out;
    const auto bytes = runtime::read_file(live_preferences_path());
    if (!bytes)
        return out;
    const auto doc = runtime::try_parse_json_document<nlohmann::json>(*bytes);
    if (!doc || !doc->is_object())
        return out;
    const auto live = doc->find("live");
    out.live = live != doc->end() && live->is_boolean() && live->get<bool>();
    const auto notified = doc->find("notified");
    if (notified == doc->end() || !notified->is_array())
        return out;
    for (const auto& entry : *notified) {
        if (!entry.is_object())
            continue;
        const auto id = entry.find("limit_id");
        const auto minutes = entry.find("window_minutes");
        const auto period = entry.find("resets_at");
        const auto percent = entry.find("percent");
        if (id == entry.end() || !id->is_string() || minutes == entry.end()
            || !minutes->is_number_integer() || period == entry.end()
            || !period->is_number_integer() || percent == entry.end()
            || !percent->is_number_integer())
            continue;
        out.notified[{ id->get<std::string>(), minutes->get<std::int64_t>() }]
            = { period->get<std::int64_t>(), percent->get<int>() };
    }
    return out;
}

void save_live_preferences(bool on, const Announced& notified, std::int64_t now) {
    nlohmann::ordered_json doc;
    doc["live"] = on;
    auto entries = nlohmann::ordered_json::array();
    for (const auto& [key, announced] : notified) {
        // A period whose reset has passed announces nothing any more.
        if (announced.period > 1 && announced.period + 120 < now)
            continue;
        entries.push_back({ { "limit_id", key.first }, { "window_minutes", key.second },
            { "resets_at", announced.period }, { "percent", announced.percent } });
    }
    doc["notified"] = std::move(entries);
    try {
        std::filesystem::create_directories(live_preferences_path().parent_path());
        runtime::write_file_atomic(live_preferences_path(), doc.dump(2) + "\n");
    } catch (const std::exception&) {
        // Not worth interrupting the user for: the switch works for this run.
    }
}

int threshold_reached(double used_percent) {
    for (const int threshold : { 100, 90, 80 })
        if (used_percent >= threshold)
            return threshold;
    return 0;
}

} // namespace

void TarnwellApp::connect_live() {
    live_ = std::make_shared<LiveState>();
    hooks_.open_limits = [this] { open_limits_view(); };
    live_->debounce = new QTimer(main_window_);
    live_->debounce->setSingleShot(true);
    // Codex writes a few lines per answer: one rescan for the burst.
    live_->debounce->setInterval(400);
    QObject::connect(live_->debounce, &QTimer::timeout, main_window_, [this] { refresh_quietly(); });
    live_->exports_timer = new QTimer(main_window_);
    live_->exports_timer->setSingleShot(true);
    // A coarse timer may fire early, which would only put the write off again.
    live_->exports_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(live_->exports_timer, &QTimer::timeout, main_window_, [this] { write_live_exports(); });
    live_->reset_timer = new QTimer(main_window_);
    live_->reset_timer->setSingleShot(true);
    live_->reset_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(live_->reset_timer, &QTimer::timeout, main_window_, [this] { read_limits(); });
    auto preferences = load_live_preferences();
    live_->notified = std::move(preferences.notified);
    if (preferences.live)
        QTimer::singleShot(0, main_window_, [this] { set_live(true); });
}

void TarnwellApp::stop_live() {
    if (!live_)
        return;
    live_->watch.stop();
    // The timers belong to the main window, which may outlive this object for a moment.
    for (QTimer* timer : { live_->debounce.data(), live_->exports_timer.data(), live_->reset_timer.data() })
        if (timer)
            timer->stop();
}

bool TarnwellApp::background_work() const {
    return live_ && (live_->quiet_active || live_->limits_reading->load() || live_->exports_writing->load());
}

bool TarnwellApp::live() const {
    return live_ && live_->watch.running();
}

void TarnwellApp::set_live(bool on) {
    if (!live_)
        return;
    if (on == live()) {
        if (live_action_ && live_action_->isChecked() != on)
            live_action_->setChecked(on);
        return;
    }
    if (on) {
        std::error_code ec;
        const auto root_folder = scanner::default_codex_root();
        // The watch thread only posts; the rescan runs on the window's thread, once per burst.
        const bool started = live_->watch.start(root_folder,
            [box = mailbox_, this_app = this] {
                box->post([this_app] {
                    if (this_app->live_ && this_app->live_->debounce)
                        this_app->live_->debounce->start();
                });
            },
            ec);
        if (!started) {
            if (live_action_)
                live_action_->setChecked(false);
            status_text_.set(text("live_failed", { { "folder", runtime::path_to_utf8(root_folder) }, { "reason", ec.message() } }));
            return;
        }
        status_text_.set(text("live_on"));
        // A window already above a threshold when Live goes on is no news.
        live_->seed_notified = true;
        // What changed while Live was off counts too.
        refresh_quietly();
    } else {
        live_->watch.stop();
        status_text_.set(text("live_off"));
    }
    if (live_action_ && live_action_->isChecked() != on)
        live_action_->setChecked(on);
    save_live_preferences(on, live_->notified, now_seconds());
}

void TarnwellApp::refresh_quietly() {
    if (!live_ || updates_mandatory_ || !live())
        return;
    if (busy() || live_->quiet_active) {
        live_->quiet_pending = true;
        // A rescan's end asks again; a scan or operation may have read the file before it changed,
        // so try again after it.
        if (!live_->quiet_active)
            live_->debounce->start();
        return;
    }
    live_->quiet_active = true;
    live_->quiet_pending = false;
    // The current exports are rewritten at most once a minute by live rescans.
    const auto now = std::chrono::steady_clock::now();
    const bool write_exports = !live_->exports_written || now - live_->last_exports >= live_exports_interval_;
    if (write_exports) {
        live_->last_exports = now;
        live_->exports_written = true;
        live_->exports_due = false;
        live_->exports_timer->stop();
    }
    const auto exports_folder = presentation::current_exports_folder();
    std::thread([box = mailbox_, this_app = this, write_exports, exports_folder,
                    root_folder = scanner::default_codex_root(), cache = scanner::default_cache_path()] {
        platform::set_current_thread_name("TarnwellLive");
        std::shared_ptr<const scanner::ScanResult> fresh;
        std::optional<std::string> publish_error;
        try {
            fresh = std::make_shared<const scanner::ScanResult>(scanner::scan_tasks(root_folder, cache, false, {}));
            try {
                if (write_exports)
                    presentation::publish_result(*fresh, {}, exports_folder);
                else
                    presentation::publish_website_data(*fresh);
            } catch (const std::exception& e) {
                publish_error = e.what();
            }
        } catch (const std::exception& e) {
            publish_error = e.what();
        }
        box->post([this_app, fresh, publish_error, write_exports] {
            this_app->receive_quiet_result(fresh, publish_error, write_exports);
        });
    }).detach();
}

void TarnwellApp::receive_quiet_result(std::shared_ptr<const scanner::ScanResult> fresh,
    const std::optional<std::string>& error, bool exports_written) {
    live_->quiet_active = false;
    // A full scan started meanwhile brings a newer result of its own.
    if (fresh && !scan_active_) {
        result_ = std::move(fresh);
        table_->replace_tasks(result_->tasks, true);
        stats_text_.set(qs(presentation::stats_text(*result_, language_)));
        if (error)
            status_text_.set(qs(presentation::result_with_publish_error_text(*result_, *error, language_)));
        // The last change of a burst must reach the exports too, once the interval is over.
        if (!exports_written)
            live_->exports_due = true;
        read_limits();
    } else if (!fresh && error) {
        status_text_.set(qs(presentation::error_status_text(*error)));
    }
    schedule_live_exports();
    if (live_->quiet_pending)
        refresh_quietly();
}

void TarnwellApp::schedule_live_exports() {
    if (!live_->exports_due || live_->exports_timer->isActive())
        return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        live_->last_exports + live_exports_interval_ - std::chrono::steady_clock::now());
    live_->exports_timer->start(static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, INT_MAX)));
}

void TarnwellApp::write_live_exports() {
    // A rescan under way reports whether it wrote them, and schedules again if not.
    if (!live_->exports_due || live_->quiet_active)
        return;
    if (!result_ || busy() || live_->exports_writing->load()) {
        live_->exports_timer->start(1000);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - live_->last_exports < live_exports_interval_) {
        schedule_live_exports();
        return;
    }
    live_->last_exports = now;
    live_->exports_due = false;
    live_->exports_writing->store(true);
    std::thread([box = mailbox_, this_app = this, result = result_, writing = live_->exports_writing,
                    exports_folder = presentation::current_exports_folder()] {
        platform::set_current_thread_name("TarnwellLive");
        std::optional<std::string> error;
        try {
            presentation::write_current_exports(*result, exports_folder);
        } catch (const std::exception& e) {
            error = e.what();
        }
        writing->store(false);
        if (error)
            box->post([this_app, result, error] {
                this_app->status_text_.set(
                    qs(presentation::result_with_publish_error_text(*result, *error, this_app->language_)));
            });
    }).detach();
}

void TarnwellApp::read_limits() {
    if (!live_ || !result_)
        return;
    if (live_->limits_reading->exchange(true)) {
        live_->limits_pending = true;
        return;
    }
    live_->limits_pending = false;
    // The folders are fixed here, on the window's thread, as the scan that gave the result saw them.
    const auto root_folder = scanner::default_codex_root();
    const auto cache = usage::usage_cache_path(scanner::default_cache_path());
    std::thread([box = mailbox_, this_app = this, tasks = result_->tasks, reading = live_->limits_reading,
                    kept = live_->kept_usage, root_folder, cache] {
        platform::set_current_thread_name("TarnwellLimits");
        std::shared_ptr<const usage::LimitsReport> report;
        try {
            if (kept->cache != cache) {
                kept->cache = cache;
                kept->memory = {};
                // The line is shown before the cache goes to the disk.
                kept->memory.save_later = true;
            }
            const auto data = usage::update_usage(root_folder, cache, {}, {}, false, 0, &kept->memory);
            report = std::make_shared<const usage::LimitsReport>(usage::build_limits(data.files, tasks, now_seconds()));
            box->post([this_app, report] { this_app->show_limits(report); });
            usage::save_usage_memory(cache, kept->memory);
            // The website's views follow too, when it is open.
            if (website::local_server_port())
                website::refresh_usage_data(tasks, root_folder, cache);
        } catch (const std::exception&) {
            // The limits line keeps what it showed; the next result tries again.
        }
        reading->store(false);
        box->post([this_app] {
            if (this_app->live_->limits_pending)
                this_app->read_limits();
        });
    }).detach();
}

void TarnwellApp::show_limits(std::shared_ptr<const usage::LimitsReport> report) {
    limits_ = std::move(report);
    if (limits_label_) {
        const std::string line = usage::limits_line(*limits_, now_seconds(), language_);
        limits_label_->setText(qs(line));
        limits_label_->setVisible(!line.empty());
    }
    update_detail();
    arm_limits_reset();
    if (!live())
        return;
    const bool announce = !live_->seed_notified;
    live_->seed_notified = false;
    follow_limit_alerts(announce);
}

void TarnwellApp::arm_limits_reset() {
    if (!live_ || !live_->reset_timer)
        return;
    live_->reset_timer->stop();
    const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        runtime::now_utc().utc.time_since_epoch())
                                    .count();
    std::int64_t next = 0;
    // A reset long past that the report still counts as ahead would only fire again and again.
    for (const auto& family : limits_->families)
        for (const auto& w : family.windows)
            if (!w.reset_since && w.resets_at > 0 && w.resets_at * 1000 + 5000 > now_ms
                && (next == 0 || w.resets_at < next))
                next = w.resets_at;
    if (next == 0)
        return;
    // A little after the second, so the report taken then counts it as passed. A time further
    // ahead than a timer reaches arms it again when it fires.
    const std::int64_t wait = std::clamp<std::int64_t>(next * 1000 - now_ms + 200, 0, INT_MAX);
    live_->reset_timer->start(static_cast<int>(wait));
}

void TarnwellApp::follow_limit_alerts(bool announce) {
    // 80, 90 and 100 % once per window period each.
    bool changed = false;
    for (const auto& family : limits_->families) {
        for (const auto& w : family.windows) {
            if (w.reset_since)
                continue;
            const int reached = threshold_reached(w.used_percent);
            if (!reached)
                continue;
            // A reset time that moves by a second or two is the same period.
            auto& announced = live_->notified[{ family.limit_id, w.window_minutes }];
            if (announced.period == 0 || std::llabs(w.resets_at - announced.period) > 120) {
                announced = { w.resets_at ? w.resets_at : 1, 0 };
                changed = true;
            }
            if (reached <= announced.percent)
                continue;
            announced.percent = reached;
            changed = true;
            if (!announce)
                continue;
            const std::string line = usage::limits_line(*limits_, now_seconds(), language_);
            const QString title = text(reached >= 100 ? "limit_reached_title" : "limit_warning_title",
                { { "percent", std::to_string(reached) } });
            if (notify_) {
                notify_(title, qs(line));
            } else if (QSystemTrayIcon::isSystemTrayAvailable()) {
                if (!live_->tray) {
                    live_->tray = new QSystemTrayIcon(QApplication::windowIcon(), main_window_);
                    live_->tray->show();
                }
                live_->tray->showMessage(title, qs(line),
                    reached >= 100 ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
            }
        }
    }
    if (changed)
        save_live_preferences(live(), live_->notified, now_seconds());
}

std::string TarnwellApp::limits_detail(const std::string& task_id) const {
    if (!limits_)
        return {};
    for (const auto& row : limits_->rows) {
        if (row.key != task_id)
            continue;
        std::string consumed;
        for (const auto& c : row.consumed) {
            if (!consumed.empty())
                consumed += " · ";
            const std::string window = usage::window_name(c.window_minutes, language_ == "de");
            consumed += (c.limit_id == "codex" ? "" : c.limit_id + " ") + window + " "
                + usage::percent_text(c.percent, language_);
        }
        return localization::tr(language_, "limits_detail", { { "consumed", consumed } });
    }
    return {};
}

void TarnwellApp::open_limits_view() {
    try {
        auto box = dialogs_;
        const std::string url = website::open_limits_view(
            result_.get(), [box](const std::string& address) { box->open_url(qs(address)); });
        status_text_.set(text("local_site_open", { { "url", website::address_without_secret(url) } }));
    } catch (const std::exception& e) {
        // The website's failures are German in both languages, and so is their box's title
        // (website/website_server.hpp).
        dialogs_->error(main_window_, QStringLiteral("Produktwebseite"), qs(e.what()));
    }
}

} // namespace tarnwell::gui
