// The ordered pool under the batches and the PNG stripes: results come back in order whatever
// order the threads finish in, each with its own failure, and no item begins further ahead of
// the one being delivered than the pool allows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/workers/ordered_pool.h"

using namespace workers;

namespace {

struct PoolCase {
    unsigned workers;
    size_t ahead;
};

class OrderedPoolRuns : public ::testing::TestWithParam<PoolCase> {};

TEST_P(OrderedPoolRuns, DeliversInOrderWithEachFailureAndStaysWithinTheLookAhead)
{
    const PoolCase param = GetParam();
    constexpr size_t count = 40;
    std::atomic<size_t> delivered{0};
    std::atomic<bool> tooFarAhead{false};
    std::vector<size_t> order;
    std::vector<std::string> failures;
    runInOrder(
        count, OrderedPool{.workers = param.workers, .ahead = param.ahead},
        [&](size_t i) {
            if (i - delivered.load() >= param.ahead) tooFarAhead = true;
            // The first item of every eight is slow, so that the ones after it finish first.
            if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (i % 7 == 3) throw std::runtime_error("item " + std::to_string(i));
        },
        [&](size_t i, std::exception_ptr failure) {
            order.push_back(i);
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::runtime_error& error) {
                    failures.emplace_back(error.what());
                }
            }
            ++delivered;
        });
    std::vector<size_t> expected(count);
    for (size_t i = 0; i < count; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    std::vector<std::string> expectedFailures;
    for (size_t i = 3; i < count; i += 7) expectedFailures.push_back("item " + std::to_string(i));
    EXPECT_EQ(failures, expectedFailures);
    EXPECT_FALSE(tooFarAhead) << "an item began more than " << param.ahead << " past the one being delivered";
}

INSTANTIATE_TEST_SUITE_P(Pools, OrderedPoolRuns,
                         ::testing::Values(PoolCase{1, SIZE_MAX}, PoolCase{4, SIZE_MAX}, PoolCase{4, 6},
                                           PoolCase{6, 2}, PoolCase{3, 1}),
                         [](const auto& testInfo) {
                             const PoolCase& c = testInfo.param;
                             return std::to_string(c.workers) + "_workers_" +
                                    (c.ahead == SIZE_MAX ? std::string("unbounded")
                                                         : std::to_string(c.ahead) + "_ahead");
                         });

// A failure while handing back (a full disk, a write refused) ends the run there: it comes out
// of the pool, nothing more is delivered, and no item is still running once it has.
TEST(OrderedPool, AFailedDeliveryStopsTheRunAndWaitsForTheRunningItems)
{
    for (const unsigned workers : {1u, 4u}) {
        std::atomic<int> running{0};
        std::atomic<size_t> begun{0};
        std::vector<size_t> order;
        const auto run = [&] {
            runInOrder(
                1000, OrderedPool{.workers = workers, .ahead = 8},
                [&](size_t) {
                    ++begun;
                    ++running;
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    --running;
                },
                [&](size_t i, std::exception_ptr) {
                    order.push_back(i);
                    if (i == 5) throw std::runtime_error("the disk is full");
                });
        };
        EXPECT_THROW(run(), std::runtime_error) << workers;
        EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4, 5})) << workers;
        EXPECT_EQ(running, 0) << workers;
        EXPECT_LE(begun, 6u + 8u) << workers;
    }
}

// A progress tick comes on the calling thread while a slow item runs.
TEST(OrderedPool, TicksOnTheCallingThreadWhileItemsRun)
{
    const auto caller = std::this_thread::get_id();
    std::atomic<int> ticks{0};
    std::atomic<bool> elsewhere{false};
    const OrderedPool pool{.workers = 2,
                           .tick =
                               [&] {
                                   if (std::this_thread::get_id() != caller) elsewhere = true;
                                   ++ticks;
                               },
                           .tickEvery = std::chrono::milliseconds(2)};
    runInOrder(
        2, pool, [](size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(40)); },
        [](size_t, std::exception_ptr) {});
    EXPECT_GT(ticks, 0);
    EXPECT_FALSE(elsewhere);
}

}  // namespace
