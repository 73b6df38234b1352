// The update policy in the window: the stored status at start, the "TarnwellUpdate" worker, the
// notice and the refusal of scans once the deadline has passed.

#include "gui/tarnwell_app.hpp"
#include "platform/platform.hpp"
#include "presentation/update_notice.hpp"
#include "runtime/app_paths.hpp"
#include "updates/updates.hpp"

#include <QTimer>
#include <thread>

namespace tarnwell::gui {

namespace {

std::string version_text() {
    return std::string(runtime::PROGRAM_VERSION);
}

} // namespace

void TarnwellApp::start_update_policy(bool refresh_first) {
    const auto status = updates::cached_update_status(version_text());
    updates_mandatory_ = status.mandatory;
    if (updates_mandatory_) {
        // Through the mailbox, so a window closed within the delay is not reached.
        QTimer::singleShot(150, main_window_, [box = mailbox_, this, status] {
            box->post([this, status] { show_update_status(status); });
        });
    } else {
        refresh(refresh_first);
    }

    auto done = std::make_shared<std::atomic<bool>>(false);
    update_check_done_ = done;
    std::thread([box = mailbox_, this_app = this, done] {
        platform::set_current_thread_name("TarnwellUpdate");
        check_updates(box, this_app);
        done->store(true);
    }).detach();
}

void TarnwellApp::check_updates(const std::shared_ptr<Mailbox>& box, TarnwellApp* app) {
    try {
        const auto status = updates::check_for_updates(version_text());
        if (status.mandatory || status.needs_notification)
            box->post([app, status] { app->show_update_status(status); });
    } catch (...) {
        // The state file cannot be written: the check ends without a notice.
    }
}

void TarnwellApp::show_cached_update_status() {
    show_update_status(updates::cached_update_status(version_text()));
}

void TarnwellApp::show_update_status(const updates::UpdateStatus& status) {
    if (!status.newer_available)
        return;
    updates_mandatory_ = status.mandatory;
    const auto notice = presentation::update_notice(status, language_);
    try {
        updates::mark_update_notified();
    } catch (...) {
        // A notice that cannot be recorded is still shown; it may come again today.
    }
    if (!dialogs_->ask_yes_no(main_window_, qs(notice.title), qs(notice.text)))
        return;
    const std::string address = updates::address_to_open(
        status.setup_url.empty() ? updates::PRODUCT_URL() : status.setup_url);
    if (!address.empty())
        dialogs_->open_url(qs(address));
}

} // namespace tarnwell::gui
