// A countdown that makes the nth call of one operation fail, for tests: the kernel and the
// Win32 stand-in each keep one per operation they can fail. Safe to call from several threads
// at once.
#pragma once

#include <atomic>
#include <cstdint>

namespace base {

class FaultCountdown {
public:
    // 1 fails the next call; 0 disarms.
    void arm(uint32_t nth) { remaining_.store(nth); }

    // True for exactly the call that was armed; atomic, so concurrent callers see one failure.
    bool fires()
    {
        uint32_t left = remaining_.load();
        while (left != 0 && !remaining_.compare_exchange_weak(left, left - 1)) {}
        return left == 1;
    }

private:
    std::atomic<uint32_t> remaining_{0};
};

}  // namespace base
