#pragma once
// JSON text written by hand where the byte form is fixed (exports, the summary cache).

#include <string>
#include <string_view>

namespace tarnwell::runtime {

// Appends text as a JSON string: quotes, backslashes and control characters escaped (\n, \t, …,
// else \u00xx in lower case), everything else as it is; invalid UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);

} // namespace tarnwell::runtime
