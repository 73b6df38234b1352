// The real file system on Windows: std::filesystem, whose folder listing already carries sizes and
// times, plus the reparse-point attribute from the platform layer.

#include "scanner/file_system.hpp"

namespace tarnwell::scanner {

const FileSystem& real_file_system() {
    return portable_file_system();
}

} // namespace tarnwell::scanner
