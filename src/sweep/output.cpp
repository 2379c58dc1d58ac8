// SPDX-License-Identifier: BSD-3-Clause
#include "sweep/output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "sweep/options.h"

#ifdef _WIN32
#include <process.h>
#define crcpop_getpid _getpid
#else
#include <unistd.h>
#define crcpop_getpid getpid
#endif

namespace crcpop::sweep {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw SystemError("--output '" + path + "': cannot be written: " + why);
}

// The file a path names once every symbolic link on its way is followed (the last component's,
// one after another; the folders' the OS follows itself). A link to a file that does not exist
// yet names the file to make.
std::filesystem::path followed(const std::string& path) {
    std::filesystem::path at(path);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        const std::filesystem::file_status link = std::filesystem::symlink_status(at, error);
        if (error || !std::filesystem::is_symlink(link)) return at;
        const std::filesystem::path to = std::filesystem::read_symlink(at, error);
        if (error) fail(path, error.message());
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    fail(path, "too many levels of symbolic links");
}

}  // namespace

Output::Output(const std::string& path) : path_(path) {
    if (path.empty()) return;
    std::error_code error;
    // What the OS reaches through the path decides first: /dev/stdout is a link whose target
    // (a pipe's "pipe:[...]") names no file to follow to.
    const std::filesystem::file_status reached = std::filesystem::status(path, error);
    const bool in_place = std::filesystem::exists(reached) && !std::filesystem::is_regular_file(reached) &&
                          !std::filesystem::is_directory(reached);
    const std::filesystem::path target = in_place ? std::filesystem::path(path) : followed(path);
    target_ = target.string();
    const std::filesystem::file_status status = std::filesystem::status(target, error);
    if (std::filesystem::is_directory(status)) throw UsageError("--output '" + path + "': cannot be written: it is a directory");
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        // A device or a pipe (/dev/stdout, a FIFO) is written in place: renaming a file over it
        // would replace the device, not write to it.
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) fail(path, std::strerror(errno));
        return;
    }
    if (std::filesystem::is_regular_file(status)) {
        keep_permissions_ = true;
        permissions_ = status.permissions();
    }
    const std::filesystem::path temp = target.parent_path() /
        ("." + target.filename().string() + ".tmp" + std::to_string(crcpop_getpid()));
    temp_ = temp.string();
    file_ = std::fopen(temp_.c_str(), "wb");
    if (!file_) fail(path, std::strerror(errno));
}

Output::~Output() {
    if (file_) std::fclose(file_);
    if (!temp_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temp_, ignored);
    }
}

void Output::commit(const std::string& text) {
    if (path_.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size() && std::fflush(file_) == 0 &&
                         !std::ferror(file_);
    const int saved = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed) fail(path_, std::strerror(written ? errno : saved));
    if (temp_.empty()) return;  // written in place
    std::error_code error;
    if (keep_permissions_) {
        std::filesystem::permissions(temp_, permissions_, error);
        if (error) fail(path_, error.message());
    }
    // std::filesystem::rename replaces an existing target on Windows too, where rename() fails.
    std::filesystem::rename(temp_, target_, error);
    if (error) fail(path_, error.message());
    temp_.clear();
}

}  // namespace crcpop::sweep
