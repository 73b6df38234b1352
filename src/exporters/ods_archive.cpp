// The ODS container: a ZIP archive built in memory with minizip, so the file is written in one go
// and minizip never has to open a path itself (Windows paths are UTF-16).

#include "exporters/exports.hpp"

#include <algorithm>
#include <cstring>
#include <minizip/zip.h>
#include <stdexcept>
#include <zlib.h>

namespace tarnwell::exporters {

namespace {

struct MemoryFile {
    std::string bytes;
    std::size_t position = 0;
};

voidpf ZCALLBACK memory_open(voidpf opaque, const void*, int) {
    return opaque;
}

uLong ZCALLBACK memory_read(voidpf, voidpf stream, void* buf, uLong size) {
    auto* file = static_cast<MemoryFile*>(stream);
    const std::size_t available
        = file->position < file->bytes.size() ? file->bytes.size() - file->position : 0;
    const std::size_t n = std::min<std::size_t>(available, size);
    std::memcpy(buf, file->bytes.data() + file->position, n);
    file->position += n;
    return static_cast<uLong>(n);
}

uLong ZCALLBACK memory_write(voidpf, voidpf stream, const void* buf, uLong size) {
    auto* file = static_cast<MemoryFile*>(stream);
    if (file->position + size > file->bytes.size())
        file->bytes.resize(file->position + size);
    std::memcpy(file->bytes.data() + file->position, buf, size);
    file->position += size;
    return size;
}

ZPOS64_T ZCALLBACK memory_tell(voidpf, voidpf stream) {
    return static_cast<MemoryFile*>(stream)->position;
}

long ZCALLBACK memory_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<MemoryFile*>(stream);
    std::size_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = file->position;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = file->bytes.size();
        break;
    default:
        return -1;
    }
    file->position = base + static_cast<std::size_t>(offset);
    return 0;
}

int ZCALLBACK memory_close(voidpf, voidpf) {
    return 0;
}

int ZCALLBACK memory_error(voidpf, voidpf) {
    return 0;
}

void check(int status, const char* what) {
    if (status != ZIP_OK)
        throw std::runtime_error(
            std::string("ODS archive: ") + what + " failed (" + std::to_string(status) + ")");
}

struct ZipCloser {
    zipFile zip;
    ~ZipCloser() {
        if (zip)
            zipClose(zip, nullptr);
    }
};

void add_member(zipFile zip, const char* name, std::string_view content, bool deflate,
    const zip_fileinfo& info) {
    // No extra field and no ZIP64 record: OpenDocument readers check the first member's header
    // byte for byte.
    check(zipOpenNewFileInZip4_64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr,
              deflate ? Z_DEFLATED : 0, deflate ? 6 : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
              Z_DEFAULT_STRATEGY, nullptr, 0, 20, 0, 0),
        "adding a member");
    if (!content.empty())
        check(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())),
            "writing a member");
    check(zipCloseFileInZip(zip), "closing a member");
}

} // namespace

std::string ods_archive(const scanner::ScanResult& result, const runtime::DateTime& stamp) {
    const std::string content = ods_content_xml(result);
    const std::string manifest = ods_manifest_xml();

    const runtime::CivilTime local = runtime::civil(runtime::to_local(stamp));
    zip_fileinfo info {};
    info.tmz_date.tm_year = static_cast<uInt>(local.year);
    info.tmz_date.tm_mon = static_cast<uInt>(local.month - 1);
    info.tmz_date.tm_mday = static_cast<uInt>(local.day);
    info.tmz_date.tm_hour = static_cast<uInt>(local.hour);
    info.tmz_date.tm_min = static_cast<uInt>(local.minute);
    info.tmz_date.tm_sec = static_cast<uInt>(local.second);

    MemoryFile file;
    zlib_filefunc64_def io {};
    io.zopen64_file = memory_open;
    io.zread_file = memory_read;
    io.zwrite_file = memory_write;
    io.ztell64_file = memory_tell;
    io.zseek64_file = memory_seek;
    io.zclose_file = memory_close;
    io.zerror_file = memory_error;
    io.opaque = &file;

    ZipCloser closer { zipOpen2_64("memory.ods", APPEND_STATUS_CREATE, nullptr, &io) };
    if (!closer.zip)
        throw std::runtime_error("ODS archive: cannot start the archive");
    add_member(closer.zip, "mimetype", ODS_MIMETYPE, false, info);
    add_member(closer.zip, "content.xml", content, true, info);
    add_member(closer.zip, "META-INF/manifest.xml", manifest, true, info);
    const int status = zipClose(closer.zip, nullptr);
    closer.zip = nullptr;
    check(status, "finishing the archive");
    return std::move(file.bytes);
}

} // namespace tarnwell::exporters
