/*
 * Turns a result code into its symbolic name and a short phrase by searching one constant table
 * from the top, and builds the text from the number itself when no entry matches. The table holds
 * views of string literals, and a lookup copies them into strings that the caller owns.
 */
#include "host/toolkit/result_text.h"

#include <array>
#include <string_view>

#include "abi/host_records.h"
#include "host/toolkit/host_codes.h"
#include "kernel/kernel.h"

namespace toolkit {

namespace {

// The entries are filled by position, and name and words have the same type, so swapping the two
// in an entry would still compile and give callers the wrong text.
struct KnownResult {
    int32_t code;
    std::string_view name;
    std::string_view words;
};

// KRN_OK and KRN_ERR_NOMEM share their values with FILTER_OK and FILTER_ERR_NOMEM, and mean
// the same, so the module's names stand for both.
constexpr std::array knownResults{
    KnownResult{FILTER_OK, "FILTER_OK", "success"},
    KnownResult{FILTER_ERR_NOMEM, "FILTER_ERR_NOMEM", "out of memory"},
    KnownResult{FILTER_ERR_WRITE, "FILTER_ERR_WRITE", "a write to the file fell short"},
    KnownResult{FILTER_ERR_READ, "FILTER_ERR_READ", "the file ends before its data does"},
    KnownResult{FILTER_ERR_NONAME, "FILTER_ERR_NONAME", "no file name was given"},
    KnownResult{FILTER_ERR_FORMAT, "FILTER_ERR_FORMAT",
                "not a clipboard file, or nothing in it can be decoded"},
    KnownResult{FILTER_ERR_OPEN, "FILTER_ERR_OPEN", "the module could not open the file"},
    KnownResult{FILTER_ERR_CREATE, "FILTER_ERR_CREATE", "the file could not be created"},
    KnownResult{FILTER_ERR_COMPRESSION, "FILTER_ERR_COMPRESSION", "compressed pictures are not supported"},
    KnownResult{FILTER_ERR_BPP, "FILTER_ERR_BPP", "this number of bits per pixel is not supported"},
    KnownResult{KRN_ERR_ARGUMENT, "KRN_ERR_ARGUMENT", "the imaging kernel refused an argument"},
    KnownResult{KRN_ERR_IO, "KRN_ERR_IO", "the system refused a file operation"},
    KnownResult{HOST_ERR_OPEN, "HOST_ERR_OPEN", "cannot open the file"},
    KnownResult{HOST_ERR_MODULE, "HOST_ERR_MODULE", "cannot load the filter module"},
    KnownResult{HOST_ERR_ROW_RANGE, "HOST_ERR_ROW_RANGE", "the module delivered a row outside the picture"},
    KnownResult{HOST_ERR_CALLBACK, "HOST_ERR_CALLBACK",
                "the module called back with arguments the host did not give it"},
    KnownResult{HOST_ERR_DEPTH, "HOST_ERR_DEPTH", "pictures of this many bits per pixel cannot be loaded"},
    KnownResult{HOST_ERR_EMPTY, "HOST_ERR_EMPTY", "the picture has no rows to load"},
    KnownResult{HOST_ERR_TOO_LARGE, "HOST_ERR_TOO_LARGE", "the picture is too large to load"},
    KnownResult{HOST_ERR_INCOMPLETE, "HOST_ERR_INCOMPLETE",
                "the module did not deliver every row of the picture"},
    KnownResult{HOST_ERR_OUTPUT, "HOST_ERR_OUTPUT", "cannot write the output file"},
    KnownResult{HOST_ERR_INPUT, "HOST_ERR_INPUT", "not a picture file that can be read"},
};

}  // namespace

// ToolkitError takes its message from the words here when it is given no detail, so they must read
// as a complete message on their own.
ResultText describeResult(int32_t code)
{
    // The first match wins, so a second entry with the same value further down would never be
    // reached.
    for (const KnownResult& known : knownResults) {
        if (known.code == code) return {std::string(known.name), std::string(known.words)};
    }
    // A code absent from the table keeps its number in both texts: if 12345 is not listed, the
    // name is "code 12345" and the words are "the operation failed with code 12345".
    const std::string name = "code " + std::to_string(code);
    return {name, "the operation failed with " + name};
}

}  // namespace toolkit
