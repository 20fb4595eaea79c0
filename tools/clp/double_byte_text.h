// Text in a double-byte code page (932, 936, 949, 950) made UTF-8 through the system's iconv, a
// block at a time: the module reads only the single-byte code pages, so these conversions run in
// the host alone. A byte sequence the code page does not define becomes U+FFFD, one byte at a
// time, and a lead byte that ends the text without its trail byte becomes U+FFFD too: no input
// fails or reads past its end.
// One DoubleByteText serves one text on one thread; separate ones may be used on several at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace clp {

class DoubleByteText {
public:
    // Throws ToolkitError(HOST_ERR_INPUT) naming the code page when the system has no conversion
    // from it.
    explicit DoubleByteText(uint16_t codePage);
    ~DoubleByteText();
    DoubleByteText(const DoubleByteText&) = delete;
    DoubleByteText& operator=(const DoubleByteText&) = delete;

    // The block's characters as UTF-8; a lead byte that ends the block waits for the next one.
    std::string block(std::string_view bytes);
    // What a lead byte left waiting at the end of the text becomes.
    std::string end();

private:
    void* converter_;      // iconv_t
    std::string waiting_;  // the start of a character the block ended in
};

// The name glibc's iconv knows the code page by: "CP932", "CP936", "CP949", "CP950".
std::string iconvName(uint16_t codePage);

}  // namespace clp
