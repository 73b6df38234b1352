#include "presentation/update_notice.hpp"

#include "localization/catalogue.hpp"
#include "runtime/text.hpp"

namespace tarnwell::presentation {

UpdateNotice update_notice(const updates::UpdateStatus& status, std::string_view language) {
    const std::string none = "—";
    const localization::Values values = {
        { "version", status.latest_version.value_or(none) },
        { "days", status.days_remaining ? std::to_string(*status.days_remaining) : none },
        { "deadline", status.deadline ? updates::format_date(*status.deadline) : none },
    };
    const bool required = status.mandatory;
    return { localization::tr(
                 language, required ? "update_required_title" : "update_available_title"),
        localization::tr(language, required ? "update_required" : "update_available", values) };
}

std::string update_notice_for_terminal(
    const updates::UpdateStatus& status, std::string_view language) {
    const UpdateNotice notice = update_notice(status, language);
    // The question after the last empty line needs a window to answer it.
    const auto question = notice.text.rfind("\n\n");
    const std::string statement
        = question == std::string::npos ? notice.text : notice.text.substr(0, question);
    // The version and the address come from the update server: nothing in them may act on the
    // terminal.
    std::string text
        = runtime::terminal_text(notice.title) + "\n" + runtime::terminal_text(statement) + "\n";
    const std::string address = updates::address_to_open(
        status.setup_url.empty() ? updates::PRODUCT_URL() : status.setup_url);
    if (!address.empty())
        text += runtime::terminal_text(address) + "\n";
    return text;
}

} // namespace tarnwell::presentation
