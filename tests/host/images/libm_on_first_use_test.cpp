// libpng's maths calls, which the programs linking libpng's archive answer with forwarders that
// load libm on first use: each gives bit for bit what libm's own function gives.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gnu/lib-names.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

std::uint64_t bits(double value)
{
    std::uint64_t out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

template <typename Call> Call* libmOwn(const char* name)
{
    void* libm = dlopen(LIBM_SO, RTLD_NOW | RTLD_LOCAL);
    return libm ? reinterpret_cast<Call*>(dlsym(libm, name)) : nullptr;
}

TEST(LibmOnFirstUse, EachForwarderGivesLibmsOwnResult)
{
    using Pow = double(double, double);
    using Floor = double(double);
    using Frexp = double(double, int*);
    using Modf = double(double, double*);
    Pow* ownPow = libmOwn<Pow>("pow");
    Floor* ownFloor = libmOwn<Floor>("floor");
    Frexp* ownFrexp = libmOwn<Frexp>("frexp");
    Modf* ownModf = libmOwn<Modf>("modf");
    ASSERT_TRUE(ownPow && ownFloor && ownFrexp && ownModf);
    // Through pointers, so that the compiler folds none of the calls; where libpng is linked as a
    // shared library there are no forwarders and these are libm's own.
    Pow* volatile forwardedPow = &::pow;
    Floor* volatile forwardedFloor = &::floor;
    Frexp* volatile forwardedFrexp = &::frexp;
    Modf* volatile forwardedModf = &::modf;
    if (forwardedPow == ownPow) GTEST_SKIP() << "libpng is linked as a shared library";

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0,   -0.0,  0.5,       -0.5, 1.0 / 2.2, 255.49999999999997,
                             -3.75, 1e300, 0x1p-1074, inf,  -inf,      nan};
    for (double x : values) {
        SCOPED_TRACE(x);
        EXPECT_EQ(bits(forwardedFloor(x)), bits(ownFloor(x)));
        int forwardedExponent = 0, ownExponent = 0;
        EXPECT_EQ(bits(forwardedFrexp(x, &forwardedExponent)), bits(ownFrexp(x, &ownExponent)));
        EXPECT_EQ(forwardedExponent, ownExponent);
        double forwardedWhole = 0, ownWhole = 0;
        EXPECT_EQ(bits(forwardedModf(x, &forwardedWhole)), bits(ownModf(x, &ownWhole)));
        EXPECT_EQ(bits(forwardedWhole), bits(ownWhole));
        for (double y : {0.45455, 2.2, -1.0, 0.5, 3.0, inf, nan}) {
            SCOPED_TRACE(y);
            EXPECT_EQ(bits(forwardedPow(x, y)), bits(ownPow(x, y)));
        }
    }
}

}  // namespace
