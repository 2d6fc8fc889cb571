#include "BriefLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace {

template<typename Lock>
class BriefLockTest : public ::testing::Test
{ };

using LockTypes = ::testing::Types<BriefLock<std::mutex>, BriefLock<std::shared_mutex>>;
TYPED_TEST_SUITE(BriefLockTest, LockTypes);

// Plain counters under the lock: a lost update, or two holders at once, shows as a
// wrong total or as the two counters apart.
TYPED_TEST(BriefLockTest, HoldersExcludeEachOtherUnderContention)
{
    TypeParam lock;
    long first = 0;
    long second = 0;
    std::atomic<bool> apart {false};
    constexpr int Threads = 8;
    constexpr int Rounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < Rounds; ++i) {
                std::lock_guard guard(lock);
                if (first != second)
                    apart = true;
                ++first;
                ++second;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_FALSE(apart.load());
    EXPECT_EQ(first, long(Threads) * Rounds);
    EXPECT_EQ(second, first);
}

// A holder that keeps the lock far past the brief retry: the waiter goes on to wait
// like a standard lock and gets it once the holder lets go, not before.
TYPED_TEST(BriefLockTest, AWaiterOutlastsALongHolder)
{
    TypeParam lock;
    std::atomic<bool> released {false};
    std::atomic<bool> holding {false};
    std::thread holder([&] {
        std::lock_guard guard(lock);
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        released = true;
    });
    while (!holding.load())
        std::this_thread::yield();
    bool sawRelease = false;
    {
        std::lock_guard guard(lock);
        sawRelease = released.load();
    }
    holder.join();
    EXPECT_TRUE(sawRelease);
}

// Readers share the lock with each other and never see a writer's half-done change.
// Each reader reads a fixed number of times: the standard shared lock lets readers
// that overlap without a gap keep a writer out, so readers that ran until the writers
// were done might never let them finish.
TEST(BriefSharedLock, ReadersNeverSeeAHalfWrittenPair)
{
    BriefLock<std::shared_mutex> lock;
    long first = 0;
    long second = 0;
    std::atomic<bool> apart {false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::shared_lock guard(lock);
                if (first != second)
                    apart = true;
            }
        });
    }
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::unique_lock guard(lock);
                ++first;
                ++second;
            }
        });
    }
    for (std::thread &t : writers)
        t.join();
    for (std::thread &t : readers)
        t.join();
    EXPECT_FALSE(apart.load());
    EXPECT_EQ(first, 60000);

    // Two readers hold it at the same time.
    std::shared_lock one(lock);
    std::atomic<bool> secondReaderIn {false};
    std::thread other([&] {
        std::shared_lock two(lock);
        secondReaderIn = true;
    });
    other.join();
    EXPECT_TRUE(secondReaderIn.load());
}

} // namespace
