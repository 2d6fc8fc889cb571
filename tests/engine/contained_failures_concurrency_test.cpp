// Failures stopped at the edge of our own work: hand-offs to the GUI thread and the
// full-whois lookup thread. What throws is printed and ends there; the functions queued
// after it still run, a caller waiting for a hand-off goes on, and so does the process.
#include "../mainwindow/FrameTestSupport.h"
#include "Guarded.h"
#include "ProgramState.h"
#include "ThreadHandoff.h"
#include "WhoisLookupTask.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

TEST(ContainedFailures, PostedFunctionThatThrowsLeavesTheOthersOfItsBatchRunning)
{
    ThreadHandoff handoff;
    std::atomic<int> ran {0};
    CapturedErrors errors;

    // Posted from another thread, so all three wait in one batch.
    std::thread poster([&] {
        handoff.post([&] { ++ran; });
        handoff.post([] { throw std::runtime_error("hand-off broke"); });
        handoff.post([&] { ++ran; });
    });
    poster.join();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ran.load() == 2; }));
    EXPECT_TRUE(errors.text().contains(QStringLiteral("ThreadHandoff: stopped by an exception (hand-off broke)")))
        << errors.text().toStdString();
}

TEST(ContainedFailures, WaitedHandOffThatThrowsLetsTheWaitingThreadGoOn)
{
    ThreadHandoff handoff;
    CapturedErrors errors;
    std::atomic<bool> returned {false};
    const bool rowGone = true;
    bool removed = false;
    std::thread worker([&] {
        // As the model hands a removal over: the result is set only when it went through.
        handoff.run([&] {
            if (rowGone)
                throw std::runtime_error("no such row");
            removed = true;
        });
        returned = true;
    });
    // The GUI thread keeps its loop going until the worker is on its way again.
    const bool answered = TestSupport::waitUntil([&] { return returned.load(); });
    worker.join();
    ASSERT_TRUE(answered) << "the waiting thread was left waiting";
    EXPECT_FALSE(removed) << "what the failed function was to do stays undone";
    EXPECT_TRUE(errors.text().contains(QStringLiteral("ThreadHandoff: stopped by an exception (no such row)")))
        << errors.text().toStdString();
}

TEST(ContainedFailures, LookupThreadWhoseHandOverThrowsEndsWithoutEndingTheProcess)
{
    ProgramState state;
    std::atomic<bool> delivered {false};
    CapturedErrors errors;
    // A name without a dot needs no network: the lookup answers at once.
    WhoisLookupTask::start(WhoisLookupTask(state, QStringLiteral("nodot"), [&](const QString &) {
        delivered = true;
        throw std::bad_alloc();
    }));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return delivered.load() && errors.text().contains(QStringLiteral("WhoisLookupTask: stopped by an exception"));
    })) << errors.text().toStdString();
}

// Work split over helper threads: a share that throws must not end the process from
// its thread; every share still runs to its end, and the failure comes out on the
// calling thread once they all have.
TEST(ContainedFailures, ParallelShareThatThrowsIsRethrownOnTheCallingThreadAfterAllShares)
{
    for (const size_t throwing : {size_t(0), size_t(3)}) {
        std::atomic<int> ended {0};
        std::atomic<bool> helperRan {false};
        const std::thread::id caller = std::this_thread::get_id();
        const auto share = [&](size_t index) {
            if (std::this_thread::get_id() != caller)
                helperRan = true;
            if (index == throwing)
                throw std::runtime_error("share failed");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++ended;
        };
        EXPECT_THROW(Guarded::inParallel(5, share), std::runtime_error) << "throwing share " << throwing;
        EXPECT_EQ(ended.load(), 4) << "throwing share " << throwing;
        EXPECT_TRUE(helperRan.load());
    }
    std::atomic<int> ran {0};
    Guarded::inParallel(1, [&](size_t) { ++ran; });
    EXPECT_EQ(ran.load(), 1);
}

} // namespace
