// Tests that leave a file in the temporary folder, one directly and one from a death test's child,
// which re-runs the program in a fresh process. They fail on purpose: expect_leftover.cmake runs
// each and requires that the test programs' main fails the run, names the file and removes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

void leaveAFile() { std::ofstream(std::filesystem::temp_directory_path() / "left-by-the-test") << "left"; }

TEST(LeftBehind, ByTheTest) { leaveAFile(); }

TEST(LeftBehind, ByADeathTestsChild)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            leaveAFile();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
