// Running one piece of work per file on several threads while the results are handed back in
// the files' order, as a batch reports them.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>

// Runs work(i) for every i below count, at most `workers` at once (at least one), and calls
// deliver(i, failure) on the calling thread for each i in order, as soon as item i and every
// item before it have finished; failure holds what work(i) threw, or is null. tick, when given,
// is called on the calling thread about every `tickEvery` while items are still running, for a
// progress line. Returns once every item was delivered; an exception from deliver or tick
// stops the handing back, waits for the running items and is rethrown.
void runInOrder(size_t count, unsigned workers, const std::function<void(size_t)>& work,
                const std::function<void(size_t, std::exception_ptr)>& deliver,
                const std::function<void()>& tick = {},
                std::chrono::milliseconds tickEvery = std::chrono::milliseconds(200));
