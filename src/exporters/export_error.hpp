#pragma once
// The error of an export asked for in a way that cannot be written. It says what was wrong as a
// kind and the name concerned; the interfaces choose their text from the kind, in their language.
// what() is the German text.

#include "localization/message.hpp"

#include <stdexcept>
#include <string>

namespace tarnwell::exporters {

enum class ExportErrorKind {
    unknown_format, // detail: the format's name as asked
};

// An invalid_argument: the request was wrong, not the disk (file-system failures stay
// std::filesystem errors).
class ExportError : public std::invalid_argument {
public:
    ExportError(ExportErrorKind kind, std::string detail);

    ExportErrorKind kind() const noexcept { return kind_; }
    const std::string& detail() const noexcept { return detail_; }
    // The catalogue key the kind stands for, with the detail as its value.
    localization::Message message() const;

private:
    ExportErrorKind kind_;
    std::string detail_;
};

} // namespace tarnwell::exporters
