#include "tools/clp/double_byte_text.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "host/toolkit/host_codes.h"
#include "host/toolkit/toolkit_error.h"

namespace clp {

using namespace toolkit;

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

iconv_t converterOf(void* converter) { return static_cast<iconv_t>(converter); }

}  // namespace

std::string iconvName(uint16_t codePage) { return "CP" + std::to_string(codePage); }

DoubleByteText::DoubleByteText(uint16_t codePage)
    : converter_(iconv_open("UTF-8", iconvName(codePage).c_str()))
{
    if (converter_ == reinterpret_cast<void*>(iconv_t(-1))) {
        throw ToolkitError(HOST_ERR_INPUT, "the system cannot convert code page " + std::to_string(codePage) +
                                               " (" + iconvName(codePage) + "): " + std::strerror(errno));
    }
}

DoubleByteText::~DoubleByteText() { iconv_close(converterOf(converter_)); }

std::string DoubleByteText::block(std::string_view bytes)
{
    std::string in = waiting_;
    in.append(bytes);
    waiting_.clear();
    std::string out;
    out.reserve(in.size() * 3 / 2 + 4);
    char* from = in.data();
    size_t left = in.size();
    std::array<char, 4096> buffer;
    while (left > 0) {
        char* to = buffer.data();
        size_t room = buffer.size();
        const size_t done = iconv(converterOf(converter_), &from, &left, &to, &room);
        out.append(buffer.data(), static_cast<size_t>(to - buffer.data()));
        if (done != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        if (errno == EINVAL) {
            // The block ends inside a character: its first bytes wait for the rest.
            waiting_.assign(from, left);
            break;
        }
        // A byte that starts no character here: it alone is replaced, and the next is read anew,
        // so that an ASCII byte after a stray lead byte is kept.
        out.append(REPLACEMENT);
        ++from;
        --left;
        iconv(converterOf(converter_), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

std::string DoubleByteText::end()
{
    if (waiting_.empty()) return {};
    waiting_.clear();
    iconv(converterOf(converter_), nullptr, nullptr, nullptr, nullptr);
    return std::string(REPLACEMENT);
}

}  // namespace clp
