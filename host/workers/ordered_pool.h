// Work spread over threads and handed back in order: the files of a batch, the stripes of a PNG.
// A pool lives for one call; any number of calls may run at once, each on its own threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

namespace workers {

struct OrderedPool {
    unsigned workers = 1;  // threads at most (at least one); one runs the work on the calling thread
    // Items begun but not yet delivered, at most (at least one): what bounds the memory held by
    // results that wait for an earlier one. A batch keeps every report until its turn anyway.
    size_t ahead = SIZE_MAX;
    std::function<void()> tick = {};  // when given, called on the calling thread while items run
    std::chrono::milliseconds tickEvery{200};
};

// Runs work(i) for every i below count on the pool's threads, and calls deliver(i, failure) on
// the calling thread for each i in order, as soon as item i and every item before it have
// finished; failure holds what work(i) threw, or is null. An exception from deliver or tick
// stops the handing out and the handing back, waits for the running items and is rethrown.
void runInOrder(size_t count, const OrderedPool& pool, const std::function<void(size_t)>& work,
                const std::function<void(size_t, std::exception_ptr)>& deliver);

}  // namespace workers
