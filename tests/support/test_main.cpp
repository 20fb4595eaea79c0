// The main of every test program: googletest's, run with a temporary folder of the program's own
// that must be empty again when the tests are done. Each ctest run of a program has its own folder,
// so the check holds whatever runs beside it, under ctest -j or not, and names the test that left
// the file.
#include <gtest/gtest.h>

#include "tests/support/program_temp_folder.h"

int main(int argc, char** argv)
{
    const fixture::ProgramTempFolder folder(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return folder.finish(RUN_ALL_TESTS());
}
