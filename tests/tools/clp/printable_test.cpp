// File names made safe to print: what ls quotes is quoted, in the same $'...' escapes.
#include <gtest/gtest.h>

#include <string>

#include "tools/clp/printable.h"

using namespace clp;

namespace {

struct NameCase {
    std::string name;
    std::string shown;
};

TEST(PrintableFileName, QuotesControlsAndBytesThatAreNotUtf8AsLsDoes)
{
    const NameCase cases[] = {
        {"plain.clp", "plain.clp"},
        {"caf\xC3\xA9 \xE2\x82\xAC.clp", "caf\xC3\xA9 \xE2\x82\xAC.clp"},  // é and € stay as they are
        {"it's a\\b", "it's a\\b"},                                        // quotes only when needed
        {"a\tb", "$'a\\tb'"},
        {"a\x7F", "$'a\\177'"},
        {"x\xC2\x9By", "$'x\\302\\233y'"},  // U+009B, CSI, spelt in UTF-8
        // A lone byte: 0x9B is CSI itself to a terminal that reads bytes; the others are not UTF-8.
        {"a\x9B[2Jb.clp", "$'a\\233[2Jb.clp'"},
        {"q\x9B'", "$'q\\233\\''"},
        {"\xC3\xA9\x9B", "$'\xC3\xA9\\233'"},
        {"caf\xE9", "$'caf\\351'"},
        {"\xFF", "$'\\377'"},
        {"\xE2\x82", "$'\\342\\202'"},                    // a sequence cut short
        {"\xC0\xAF", "$'\\300\\257'"},                    // an overlong form
        {"\xED\xA0\x80", "$'\\355\\240\\200'"},           // a surrogate
        {"\xF4\x90\x80\x80", "$'\\364\\220\\200\\200'"},  // above U+10FFFF
    };
    for (const NameCase& c : cases) EXPECT_EQ(printableFileName(c.name), c.shown) << c.shown;
}

}  // namespace
