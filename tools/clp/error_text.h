// The system's text for an errno value. Safe to call from several threads at once, which
// std::strerror is not promised to be.
#pragma once

#include <cstring>
#include <string>

namespace clp {

inline std::string errorText(int error)
{
    char buffer[256];
    // The GNU form, which glibc gives C++: it returns the text, in buffer or in a constant.
    return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace clp
