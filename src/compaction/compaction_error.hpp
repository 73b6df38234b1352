#pragma once
// The one error type of the Codex operations; its texts are German in every interface language.

#include <stdexcept>
#include <string>

namespace tarnwell::compaction {

class CompactionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tarnwell::compaction
