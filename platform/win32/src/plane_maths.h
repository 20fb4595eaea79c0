// Square roots and angles for regions, paths and world transforms, worked out here rather than by
// libm, which the library does not link (see drawing_state.h). Plain functions: any thread may
// call them.
#pragma once

#include <numbers>

namespace win32 {

// Newton's steps from above; exact to the last bit or two, 0 for what is not positive.
inline double squareRoot(double v)
{
    if (!(v > 0) || v > 1e300) {
        return v > 1e300 ? v : 0;
    }
    double r = v > 1 ? v : 1;
    for (int i = 0; i < 200; ++i) {
        double next = 0.5 * (r + v / r);
        if (next >= r) {
            break;
        }
        r = next;
    }
    return r;
}

// Sine and cosine of an angle in radians, by their series over an eighth of a turn.
inline void sineCosine(double angle, double* sine, double* cosine)
{
    constexpr double PI = std::numbers::pi;
    if (!(angle > -1e9 && angle < 1e9)) {
        angle = 0;
    }
    double turns = angle / (PI / 2);
    auto quarter = static_cast<long long>(turns < 0 ? turns - 0.5 : turns + 0.5);
    double x = angle - double(quarter) * (PI / 2);
    double x2 = x * x;
    double s = x, c = 1, term = x, cterm = 1;
    for (int n = 1; n < 12; ++n) {
        term *= -x2 / double((2 * n) * (2 * n + 1));
        cterm *= -x2 / double((2 * n - 1) * (2 * n));
        s += term;
        c += cterm;
    }
    switch (((quarter % 4) + 4) % 4) {
    case 0: *sine = s, *cosine = c; break;
    case 1: *sine = c, *cosine = -s; break;
    case 2: *sine = -s, *cosine = -c; break;
    default: *sine = -c, *cosine = s; break;
    }
}

// The angle of (x, y) from the x axis, in (-pi, pi].
inline double arcTangent2(double y, double x)
{
    constexpr double PI = std::numbers::pi;
    if (x == 0 && y == 0) {
        return 0;
    }
    double ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
    bool swapped = ay > ax;
    double t = swapped ? ax / ay : ay / ax;  // in [0, 1]
    // Two halvings, tan(a/2) = t / (1 + sqrt(1 + t^2)), bring t under 0.2 for the series.
    for (int i = 0; i < 2; ++i) t = t / (1 + squareRoot(1 + t * t));
    double t2 = t * t, term = t, a = t;
    for (int n = 1; n < 14; ++n) {
        term *= -t2;
        a += term / double(2 * n + 1);
    }
    a *= 4;
    if (swapped) a = PI / 2 - a;
    if (x < 0) a = PI - a;
    return y < 0 ? -a : a;
}

}  // namespace win32
