#include "exporters/export_error.hpp"

namespace tarnwell::exporters {

namespace {

localization::Message message_of(ExportErrorKind kind, const std::string& detail) {
    switch (kind) {
    case ExportErrorKind::unknown_format:
        return { "export_unknown_format", { { "format", detail } } };
    }
    return { "export_unknown_format", { { "format", detail } } }; // a kind out of range
}

} // namespace

ExportError::ExportError(ExportErrorKind kind, std::string detail)
    : std::invalid_argument(localization::render(message_of(kind, detail), "de"))
    , kind_(kind)
    , detail_(std::move(detail)) { }

localization::Message ExportError::message() const {
    return message_of(kind_, detail_);
}

} // namespace tarnwell::exporters
