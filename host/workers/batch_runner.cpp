/*
 * Runs numbered work items on a pool of threads while the calling thread hands over the results
 * strictly by index. Workers claim indices from a shared counter and mark each one finished under
 * a mutex; the caller waits for the next index in turn, so an item that finishes early is held
 * until those before it are delivered.
 */
#include "host/workers/batch_runner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// An exception from work goes to deliver with its index and the batch continues; one from deliver
// or tick ends the batch and reaches the caller.
void runInOrder(size_t count, unsigned workers, const std::function<void(size_t)>& work,
                const std::function<void(size_t, std::exception_ptr)>& deliver,
                const std::function<void()>& tick, std::chrono::milliseconds tickEvery)
{
    if (count == 0) return;
    // With 8 workers and 3 items this gives 3 threads, and with 0 workers it gives 1. The return
    // above keeps the upper bound from falling below the lower.
    const size_t threads = std::clamp<size_t>(workers, 1, count);
    std::mutex mutex;
    std::condition_variable finishedOne;
    // Flags in a vector of bool share bytes, so even writes to different items need the mutex.
    std::vector<bool> finished(count, false);      // guarded by mutex
    std::vector<std::exception_ptr> failures(count);  // each written by its worker before finished
    std::atomic<size_t> next{0};
    std::atomic<bool> stopping{false};

    auto runItems = [&] {
        // Each increment claims a different index, so no item runs twice.
        for (size_t i = next++; i < count && !stopping; i = next++) {
            try {
                work(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            finished[i] = true;
            finishedOne.notify_one();
        }
    };
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    // One item at a time needs no thread: the calling thread does the work itself.
    if (threads == 1) {
        for (size_t i = 0; i < count; ++i) {
            std::exception_ptr failure;
            try {
                work(i);
            } catch (...) {
                failure = std::current_exception();
            }
            deliver(i, failure);
        }
        return;
    }
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(runItems);
    try {
        for (size_t i = 0; i < count; ++i) {
            {
                std::unique_lock lock(mutex);
                // The flag is tested again after each wake, since the notice may be for another
                // item or may have come while tick ran unlocked.
                while (!finished[i]) {
                    if (!tick) {
                        finishedOne.wait(lock);
                        continue;
                    }
                    if (finishedOne.wait_for(lock, tickEvery) == std::cv_status::timeout) {
                        // Unlocked so that workers can record finished items while tick runs.
                        lock.unlock();
                        tick();
                        lock.lock();
                    }
                }
            }
            deliver(i, failures[i]);
        }
    } catch (...) {
        // Set before joining, so that workers finish only the item in hand and start no more.
        stopping = true;
        pool.clear();  // joins: no worker outlives what it refers to
        throw;
    }
}
