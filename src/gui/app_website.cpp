// The website command of the window: the toolbar button, the File and Help entries and the About
// link all come here.

#include "gui/tarnwell_app.hpp"
#include "website/usage_data.hpp"
#include "website/website_server.hpp"

namespace tarnwell::gui {

void TarnwellApp::connect_website() {
    hooks_.open_website = [this] { open_website(); };
    hooks_.stop_website = [] { website::stop_local_server(); };
    hooks_.open_usage = [this] { open_usage_view(); };
}

void TarnwellApp::open_website() {
    try {
        auto box = dialogs_;
        // A running scan mirrors a newer result than the one held here (possibly already, with
        // its result still on the way to this thread): mirroring ours would put the data back.
        const scanner::ScanResult* mirrored = scan_active_ ? nullptr : result_.get();
        const std::string url = website::open_website(
            mirrored, [box](const std::string& address) { box->open_url(qs(address)); });
        // The browser gets the address with the secret; the status line shows it without.
        status_text_.set(
            text("local_site_open", { { "url", website::address_without_secret(url) } }));
    } catch (const std::exception& e) {
        // The website's failures are German in both languages, and so is their box's title
        // (website/website_server.hpp).
        dialogs_->error(main_window_, QStringLiteral("Produktwebseite"), qs(e.what()));
    }
}

// The website's usage view; the usage is read on a worker while the page already shows.
void TarnwellApp::open_usage_view() {
    try {
        auto box = dialogs_;
        const std::string url = website::open_usage_view(
            result_.get(), [box](const std::string& address) { box->open_url(qs(address)); });
        status_text_.set(
            text("local_site_open", { { "url", website::address_without_secret(url) } }));
    } catch (const std::exception& e) {
        dialogs_->error(main_window_, QStringLiteral("Produktwebseite"), qs(e.what()));
    }
}

} // namespace tarnwell::gui
