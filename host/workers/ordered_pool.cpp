#include "host/workers/ordered_pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace workers {

void runInOrder(size_t count, const OrderedPool& pool, const std::function<void(size_t)>& work,
                const std::function<void(size_t, std::exception_ptr)>& deliver)
{
    if (count == 0) return;
    const size_t threads = std::clamp<size_t>(pool.workers, 1, count);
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
    const size_t ahead = std::max<size_t>(pool.ahead, 1);
    std::mutex mutex;
    std::condition_variable finishedOne;              // the calling thread waits on it for the next item
    std::condition_variable roomAhead;                // the workers wait on it for an item they may begin
    std::vector<bool> finished(count, false);         // everything below is guarded by mutex
    std::vector<std::exception_ptr> failures(count);  // but each failure, written before finished
    size_t next = 0, delivered = 0;
    bool stopping = false;

    auto runItems = [&] {
        for (;;) {
            size_t i = 0;
            {
                std::unique_lock lock(mutex);
                roomAhead.wait(lock, [&] { return stopping || next >= count || next - delivered < ahead; });
                if (stopping || next >= count) return;
                i = next++;
            }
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
    std::vector<std::jthread> threadsRunning;
    threadsRunning.reserve(threads);
    const auto stop = [&] {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        roomAhead.notify_all();
        threadsRunning.clear();  // joins: no worker outlives what it refers to
    };
    try {
        for (size_t t = 0; t < threads; ++t) threadsRunning.emplace_back(runItems);
        for (size_t i = 0; i < count; ++i) {
            {
                std::unique_lock lock(mutex);
                while (!finished[i]) {
                    if (!pool.tick) {
                        finishedOne.wait(lock);
                        continue;
                    }
                    if (finishedOne.wait_for(lock, pool.tickEvery) == std::cv_status::timeout) {
                        lock.unlock();
                        pool.tick();
                        lock.lock();
                    }
                }
            }
            deliver(i, failures[i]);
            {
                const std::lock_guard lock(mutex);
                ++delivered;
            }
            if (ahead < count) roomAhead.notify_all();
        }
    } catch (...) {
        stop();
        throw;
    }
    stop();
}

}  // namespace workers
