// SPDX-License-Identifier: BSD-3-Clause
// The tools' careful output where it is the same on every OS (the Linux builds' command-line test
// holds the rest: links, descriptors, modes, signals, pipes): Windows' device names, and a file
// written whole, beside nothing left behind, or a device written in place. Also run under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "careful_output/careful_output.h"

namespace {

using crcpop::careful::is_windows_device_name;
using crcpop::careful::OutputError;
using crcpop::careful::OutputFile;
using crcpop::careful::Way;

TEST(CarefulOutput, WindowsDeviceNamesWhateverTheirCaseAndExtension) {
    for (const char* name : {"NUL", "nul", "Nul.txt", "NUL.tar.gz", "CON", "con.log", "PRN", "aux", "AUX.c", "COM1",
                             "com9.txt", "LPT1", "lpt9", "LPT5.out", "NUL ", "nul .txt", "CONIN$", "conout$"}) {
        EXPECT_TRUE(is_windows_device_name(name)) << name;
    }
    for (const char* name : {"", "NULL", "nul_", "anul", "CONSOLE", "COM0", "COM10", "LPT", "LPT0", "COMA", "x.NUL",
                             ".nul", "PRN1", "AUXX.txt", "out.csv"}) {
        EXPECT_FALSE(is_windows_device_name(name)) << name;
    }
}

class CarefulOutputFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() / ("careful-output-test-" + std::to_string(random()));
        std::filesystem::create_directory(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
    }

    std::filesystem::path dir_;
};

TEST_F(CarefulOutputFile, IsWrittenWholeAtCommitAndNeverWithoutIt) {
    const std::filesystem::path target = dir_ / "out.txt";
    { std::ofstream(target, std::ios::binary) << "old text\n"; }
    {
        OutputFile out(target.string(), "out");
        EXPECT_EQ(out.way(), Way::replaced);
        out.write("new ");
        out.write("text\n");
        EXPECT_EQ(read(target), "old text\n");  // nothing shows before commit
        EXPECT_EQ(entries(), 2u);               // the target and its temporary
    }
    // Without commit: the old file, and no temporary.
    EXPECT_EQ(read(target), "old text\n");
    EXPECT_EQ(entries(), 1u);
    {
        OutputFile out(target.string(), "out");
        out.write("new text\n");
        out.commit();
    }
    EXPECT_EQ(read(target), "new text\n");
    EXPECT_EQ(entries(), 1u);
    // The longest name a folder allows still has room for its temporary.
    const std::filesystem::path longest = dir_ / std::string(255, 'n');
    {
        OutputFile out(longest.string(), "out");
        out.write("x");
        out.commit();
    }
    EXPECT_EQ(read(longest), "x");
}

TEST_F(CarefulOutputFile, ADirectoryIsABadNameAndAMissingFolderTheSystems) {
    try {
        OutputFile out(dir_.string(), "--output 'd'");
        ADD_FAILURE() << "a directory was taken";
    } catch (const OutputError& e) {
        EXPECT_EQ(e.kind(), OutputError::Kind::bad_name);
        EXPECT_EQ(std::string(e.what()), "--output 'd': cannot be written: it is a directory");
    }
    try {
        OutputFile out((dir_ / "missing" / "out.txt").string(), "--output 'm'");
        ADD_FAILURE() << "a missing folder was taken";
    } catch (const OutputError& e) {
        EXPECT_EQ(e.kind(), OutputError::Kind::system);
        EXPECT_EQ(std::string(e.what()).rfind("--output 'm': cannot be written: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(entries(), 0u);
}

TEST_F(CarefulOutputFile, ADeviceIsWrittenInPlace) {
#ifdef _WIN32
    // In any folder, and with any extension: the device, never a file of that name.
    const std::string devices[] = {"NUL", "nul.txt", (dir_ / "NUL").string(), (dir_ / "Nul.csv").string()};
#else
    const std::string devices[] = {"/dev/null"};
#endif
    for (const std::string& device : devices) {
        OutputFile out(device, "out");
        EXPECT_EQ(out.way(), Way::in_place) << device;
        out.write("text\n");
        EXPECT_NO_THROW(out.commit()) << device;
    }
    EXPECT_EQ(entries(), 0u);
}

}  // namespace
