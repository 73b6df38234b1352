// Rate limits in the window and the Live switch: after every result the usage cache is brought up
// to date on a worker (appended bytes only) and the limits line, the detail pane's consumption and
// the 80/90/100 % notices follow; with Live on, a watch of the Codex folder rescans quietly within
// a moment of Codex writing a line.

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
#include <chrono>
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
    // Per window: the reset time of the period announced in, and the highest threshold announced.
    std::map<std::pair<std::string, std::int64_t>, std::pair<std::int64_t, int>> notified;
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

bool load_live_preference() {
    const auto bytes = runtime::read_file(live_preferences_path());
    if (!bytes)
        return false;
    const auto doc = runtime::try_parse_json_document<nlohmann::json>(*bytes);
    return doc && doc->is_object() && doc->value("live", false);
}

void save_live_preference(bool on) {
    try {
        std::filesystem::create_directories(live_preferences_path().parent_path());
        runtime::write_file_atomic(live_preferences_path(), on ? "{\"live\": true}\n" : "{\"live\": false}\n");
    } catch (const std::exception&) {
        // Not worth interrupting the user for: the switch works for this run.
    }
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
    if (load_live_preference())
        QTimer::singleShot(0, main_window_, [this] { set_live(true); });
}

void TarnwellApp::stop_live() {
    if (live_)
        live_->watch.stop();
}

bool TarnwellApp::background_work() const {
    return live_ && (live_->quiet_active || live_->limits_reading->load());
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
        // What changed while Live was off counts too.
        refresh_quietly();
    } else {
        live_->watch.stop();
        status_text_.set(text("live_off"));
    }
    if (live_action_ && live_action_->isChecked() != on)
        live_action_->setChecked(on);
    save_live_preference(on);
}

void TarnwellApp::refresh_quietly() {
    if (!live_ || updates_mandatory_)
        return;
    if (busy() || live_->quiet_active) {
        live_->quiet_pending = true;
        return;
    }
    live_->quiet_active = true;
    live_->quiet_pending = false;
    // The current exports are rewritten at most once a minute by live rescans.
    const auto now = std::chrono::steady_clock::now();
    const bool write_exports = !live_->exports_written || now - live_->last_exports >= std::chrono::minutes(1);
    if (write_exports) {
        live_->last_exports = now;
        live_->exports_written = true;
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
                website::sync_snapshot(exporters::snapshot(*fresh));
                if (write_exports)
                    exporters::write_exports(*fresh, exports_folder, { "json", "csv" },
                        presentation::CURRENT_EXPORT_BASENAME);
            } catch (const std::exception& e) {
                publish_error = e.what();
            }
        } catch (const std::exception& e) {
            publish_error = e.what();
        }
        box->post([this_app, fresh, publish_error] { this_app->receive_quiet_result(fresh, publish_error); });
    }).detach();
}

void TarnwellApp::receive_quiet_result(
    std::shared_ptr<const scanner::ScanResult> fresh, const std::optional<std::string>& error) {
    live_->quiet_active = false;
    // A full scan started meanwhile brings a newer result of its own.
    if (fresh && !scan_active_) {
        result_ = std::move(fresh);
        table_->replace_tasks(result_->tasks, true);
        stats_text_.set(qs(presentation::stats_text(*result_, language_)));
        if (error)
            status_text_.set(qs(presentation::result_with_publish_error_text(*result_, *error, language_)));
        read_limits();
    } else if (!fresh && error) {
        status_text_.set(qs(presentation::error_status_text(*error)));
    }
    if (live_->quiet_pending)
        refresh_quietly();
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
    if (!live())
        return;
    // 80, 90 and 100 % once per window period each.
    for (const auto& family : limits_->families) {
        for (const auto& w : family.windows) {
            if (w.reset_since)
                continue;
            int reached = 0;
            for (const int threshold : { 100, 90, 80 })
                if (w.used_percent >= threshold) {
                    reached = threshold;
                    break;
                }
            if (!reached)
                continue;
            // A reset time that moves by a second or two is the same period.
            auto& [period, announced] = live_->notified[{ family.limit_id, w.window_minutes }];
            if (period == 0 || std::llabs(w.resets_at - period) > 120) {
                period = w.resets_at ? w.resets_at : 1;
                announced = 0;
            }
            if (reached <= announced)
                continue;
            announced = reached;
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
            char percent[32];
            std::snprintf(percent, sizeof percent, "%.0f %%", c.percent);
            consumed += (c.limit_id == "codex" ? "" : c.limit_id + " ") + window + " " + percent;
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
