// SPDX-License-Identifier: BSD-3-Clause
// Where the output goes: standard output, or a file written whole or not at all (a temporary
// file beside it, checked at close, then renamed over the target); a device or a pipe is
// written in place. A symbolic link is followed to the file it names, which is the one
// replaced, and an existing file keeps its permissions.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace crcpop::sweep {

class Output {
public:
    // Opens the temporary file at once, so that an unwritable place is found before any work.
    // Throws UsageError for a directory, SystemError when the file cannot be opened. An empty path
    // is standard output.
    explicit Output(const std::string& path);
    ~Output();  // removes the temporary file unless commit() succeeded
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Writes the text, closes and renames. Throws SystemError when any step fails.
    void commit(const std::string& text);

private:
    std::string path_, target_, temp_;
    std::FILE* file_ = nullptr;
    bool keep_permissions_ = false;
    std::filesystem::perms permissions_ = std::filesystem::perms::none;
};

}  // namespace crcpop::sweep
