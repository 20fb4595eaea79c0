// Writing an output file: all of it or nothing, and no temporary file left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "host/toolkit/atomic_output.h"
#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"
#include "tests/support/clip_builder.h"

namespace {

using fixture::Bytes;

// Lists the folder itself and not its subfolders. As a set, the result compares equal whatever
// order the directory is read in, and a leftover temporary file shows up as an extra name.
std::set<std::string> filesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

TEST(AtomicOutput, WritesANewFileAndReplacesAnOldOne)
{
    fixture::TempDir dir;
    const auto out = dir.path() / "picture.png";
    writeFileAtomically(out, {Bytes{1, 2, 3}});
    EXPECT_EQ(fixture::readFile(out), (Bytes{1, 2, 3}));
    writeFileAtomically(out, {Bytes{9}});
    EXPECT_EQ(fixture::readFile(out), (Bytes{9}));
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"picture.png"}));
}

TEST(AtomicOutput, AReplacedFileKeepsItsPermissionsAndALinkStaysALink)
{
    namespace fs = std::filesystem;
    fixture::TempDir dir;
    const auto out = dir.write("private.png", Bytes{1});
    // Owner read and write alone, 0600, differs from the 0644 a new file gets under the usual
    // umask of 022, so a replacement with default permissions would fail the check.
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write);
    writeFileAtomically(out, {Bytes{2}});
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    fs::create_directory(dir.path() / "real");
    const auto target = dir.write("real/target.png", Bytes{3});
    const auto link = dir.path() / "link.png";
    fs::create_symlink(target, link);
    // A rename onto the link's own path would turn it into a regular file and leave the target's
    // old byte, so both are checked, and then the target's folder for leftovers.
    writeFileAtomically(link, {Bytes{4, 5}});
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fixture::readFile(target), (Bytes{4, 5}));
    EXPECT_EQ(filesIn(dir.path() / "real"), (std::set<std::string>{"target.png"}));

    // The temporary file's name does not grow with the output's, so the longest name works.
    const auto longest = dir.path() / (std::string(251, 'a') + ".png");
    // 251 letters and the 4 of ".png" make 255 bytes, the longest name Linux file systems usually
    // take.
    writeFileAtomically(longest, {Bytes{6}});
    EXPECT_EQ(fixture::readFile(longest), (Bytes{6}));
}

TEST(AtomicOutput, FailureLeavesNothingBehindAndTheTargetUntouched)
{
    fixture::TempDir dir;
    const auto folderInTheWay = dir.path() / "taken.png";
    std::filesystem::create_directory(folderInTheWay);
    dir.write("taken.png/keep", Bytes{7});
    // The first case has no parent folder to write in; the second has a non-empty folder where the
    // file should go.
    const std::filesystem::path cases[] = {dir.path() / "missing" / "picture.png", folderInTheWay};
    for (const auto& out : cases) {
        try {
            writeFileAtomically(out, {Bytes{1, 2, 3}});
            // ADD_FAILURE does not throw, so the remaining case still runs.
            ADD_FAILURE() << out << " was written";
        } catch (const ToolkitError& error) {
            EXPECT_EQ(error.code(), HOST_ERR_OUTPUT);
            EXPECT_NE(std::string(error.what()).find("cannot"), std::string::npos) << error.what();
        }
    }
    // This also shows that the absent parent folder was not created.
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"taken.png"}));
    EXPECT_EQ(fixture::readFile(folderInTheWay / "keep"), (Bytes{7}));
}

}  // namespace
