// The host's one limit on a picture's pixel bytes, applied alike wherever a size is decided: a
// blank picture, a load's target bitmap, and clp encode, whose output must load again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/picture.h"
#include "host/toolkit/target_bitmap.h"
#include "host/toolkit/toolkit_error.h"
#include "tests/host/picture_fixture.h"
#include "tests/support/clip_builder.h"

using namespace toolkit;

extern char** environ;

namespace {

// Sizes on either side of TARGET_MAX_BYTES (1 GiB), and ones whose row length wraps 32 bits.
TEST(SizeLimit, WhatExceedsTheLimitIsRefusedBeforeAnythingIsAllocated)
{
    const struct {
        int32_t width, height, bits;
        bool fits;
    } cases[] = {
        {32768, 32768, 8, true},    {32768, 32769, 8, false},  {16384, 16384, 32, true},
        {65536, 65536, 1, true},    {357913941, 1, 24, true},  {357913942, 1, 24, false},
        {1431655766, 1, 24, false}, {INT32_MAX, 1, 32, false}, {INT32_MAX, 0, 32, false},
    };
    for (const auto& c : cases) {
        const std::string size = pictureSizeText(c.width, c.height, c.bits);
        SCOPED_TRACE(size);
        EXPECT_EQ(withinTargetLimit(c.width, c.height, c.bits), c.fits);
        if (c.fits) continue;  // making one would take a gigabyte
        try {
            blankPicture(c.width, c.height, c.bits);
            ADD_FAILURE() << "a blank picture was made";
        } catch (const ToolkitError& error) {
            EXPECT_EQ(error.code(), HOST_ERR_TOO_LARGE);
            EXPECT_EQ(std::string(error.what()), "the picture is too large (" + size + ")");
        }
        if (c.bits == 32 || c.height == 0) continue;  // a target refuses those for another reason
        try {
            TargetBitmap target(c.width, c.height, c.bits);
            ADD_FAILURE() << "a target was made";
        } catch (const ToolkitError& error) {
            EXPECT_EQ(error.code(), HOST_ERR_TOO_LARGE);
        }
    }
}

// A 1-bit BMP 1 431 655 766 pixels wide, 179 MB of zeros that the file system stores sparsely:
// its 24-bit rows are 4 GiB and 2 bytes long, which 32 bits would wrap to 4.
TEST(SizeLimit, EncodeRefusesAPictureTooLargeAtTheDepthItWouldWrite)
{
    constexpr int32_t WIDTH = 1431655766;
    const fixture::TempDir dir;
    const fixture::Bytes header =
        fixture::bmpFile({.width = WIDTH, .bits = 1, .palette = {{0, 0, 0}, {255, 255, 255}}, .pixels = {}});
    const auto in = dir.write("wide.bmp", header);
    std::filesystem::resize_file(in, header.size() + (WIDTH + 31) / 32 * 4);

    const fixture::TempDir capture;
    const std::string errPath = capture.path() / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Its pixels allowed, so that the bytes at the depth asked for are what refuses it.
    std::vector<std::string> args{
        CLP_PATH,       "encode",     "--bpp",     "24",
        "--max-pixels", "2000000000", in.string(), (dir.path() / "out.clp").string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, CLP_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);

    ASSERT_TRUE(WIFEXITED(status)) << "clp ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const fixture::Bytes err = fixture::readFile(errPath);
    EXPECT_NE(
        std::string(err.begin(), err.end()).find("too large to save (1431655766 x 1, 24 bits per pixel)"),
        std::string::npos)
        << std::string(err.begin(), err.end());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"wide.bmp"});
}

}  // namespace
