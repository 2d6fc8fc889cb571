// Failures stopped at the edge of our own work: hand-offs to the GUI thread and the
// full-whois lookup thread. What throws is printed and ends there; the functions queued
// after it still run, a caller waiting for a hand-off is not left waiting, and the
// process goes on.
#include "../mainwindow/FrameTestSupport.h"
#include "ProgramState.h"
#include "ThreadHandoff.h"
#include "WhoisLookupTask.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <future>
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

TEST(ContainedFailures, WaitedHandOffThatThrowsComesBackToTheWaitingThread)
{
    ThreadHandoff handoff;
    std::promise<QString> caught;
    std::future<QString> result = caught.get_future();
    std::thread worker([&] {
        try {
            handoff.run([] { throw std::runtime_error("no such row"); });
            caught.set_value(QStringLiteral("nothing thrown"));
        } catch (const std::runtime_error &e) {
            caught.set_value(QString::fromLatin1(e.what()));
        }
    });
    // The GUI thread keeps its loop going until the worker has its answer.
    const bool answered
        = TestSupport::waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    worker.join();
    ASSERT_TRUE(answered) << "the waiting thread was left waiting";
    EXPECT_EQ(result.get(), QStringLiteral("no such row"));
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

} // namespace
