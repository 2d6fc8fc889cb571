// Fetches and web figures on many plain worker threads at once, the way check tasks run
// them: threads that run no event loop of their own, each with its own fetchers, while
// the GUI thread changes the switches and rebuilds the proxy lists.
#include "AlexaLinksFetcher.h"
#include "AlexaRankFetcher.h"
#include "FakeHttpServer.h"
#include "GoogleLinksFetcher.h"
#include "PageFetcher.h"
#include "PageRankQuery.h"
#include "ProgramState.h"
#include "ServiceEndpoints.h"
#include "TestSupport.h"
#include "YahooLinksFetcher.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(WebConcurrency, PlainThreadsFetchAtOnceAndEachGetsItsOwnAnswer)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.start());
    server.setHandler([](const FakeHttpServer::Request &request) {
        return FakeHttpServer::Reply {.status = 200, .body = "answer for " + request.target() + '\n', .delayMs = 5};
    });

    constexpr int Threads = 8;
    constexpr int PerThread = 10;
    std::mutex resultsMutex; // a lock the sanitizer sees, handing the results over
    std::vector<QStringList> results(Threads);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back(QThread::create([&results, &resultsMutex, &server, t] {
            for (int i = 0; i < PerThread; ++i) {
                const QString body = PageFetcher().fetch(server.base() + QStringLiteral("/t%1/%2").arg(t).arg(i));
                std::lock_guard lock(resultsMutex);
                results[t].append(body);
            }
        }));
        threads.back()->start();
    }
    // A thread that Qt did not start works as well.
    QString fromStdThread;
    std::thread plain([&] { fromStdThread = PageFetcher().fetch(server.base() + QStringLiteral("/std")); });

    for (const auto &thread : threads)
        ASSERT_TRUE(thread->wait(60000));
    plain.join();

    std::lock_guard lock(resultsMutex);
    for (int t = 0; t < Threads; ++t) {
        ASSERT_EQ(results[t].size(), PerThread);
        for (int i = 0; i < PerThread; ++i)
            EXPECT_EQ(results[t].at(i), QStringLiteral("answer for /t%1/%2").arg(t).arg(i));
    }
    EXPECT_EQ(fromStdThread, QStringLiteral("answer for /std"));
    EXPECT_EQ(server.requestCount(), Threads * PerThread + 1);
}

TEST(WebConcurrency, FiguresStayRightWhileSwitchesAndProxyListsChange)
{
    // One service for all figures, and a stand-in HTTP proxy that answers the same way,
    // so every figure has one right value whichever road its request takes.
    const QByteArray page = "<POPULARITY URL=\"x\" TEXT=\"77\"/><LINKSIN NUM=\"8\"/>"
                            "Inlinks (1,2) of about <b>9,9</b> linking to\nRank_1:1:3\n";
    FakeHttpServer service;
    FakeHttpServer proxy;
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(proxy.start());
    service.setReply({.status = 200, .body = page});
    proxy.setReply({.status = 200, .body = page});

    const ServiceEndpoints saved = ServiceEndpoints::current();
    ServiceEndpoints endpoints = saved;
    endpoints.pageRankBase = endpoints.alexaBase = endpoints.yahooBase = endpoints.googleBase = service.base();
    ServiceEndpoints::setCurrent(endpoints);

    ProgramState state;
    const QString proxyLine = QStringLiteral("127.0.0.1,") + QString::number(proxy.port()) + QStringLiteral(",0,true");
    state.proxies.setEntries({proxyLine});
    state.proxies.buildActiveProxyLists();

    constexpr int Threads = 6;
    constexpr int Rows = 4;
    std::mutex resultsMutex;
    std::vector<QStringList> results(Threads);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back(QThread::create([&results, &resultsMutex, &state, t] {
            const QString domain = QStringLiteral("row%1.com").arg(t);
            for (int r = 0; r < Rows; ++r) {
                const QStringList row {PageRankQuery(state).getPageRank(domain),
                    AlexaRankFetcher(state).getRank(domain), AlexaLinksFetcher(state).getLinks(domain),
                    YahooLinksFetcher(state).getLinks(domain), GoogleLinksFetcher(state).getLinks(domain)};
                std::lock_guard lock(resultsMutex);
                results[t] << row;
            }
        }));
        threads.back()->start();
    }

    // Meanwhile the GUI thread flips every proxy switch and rebuilds the lists.
    std::atomic<bool> ProgramState::*const switches[]
        = {&ProgramState::useProxyGooglePr, &ProgramState::useProxyAlexaRank, &ProgramState::useProxyAlexaBl,
            &ProgramState::useProxyYahooBl, &ProgramState::useProxyGoogleBl};
    for (int round = 0; !std::all_of(threads.begin(), threads.end(), [](const auto &th) { return th->isFinished(); });
         ++round) {
        for (auto s : switches)
            state.*s = (round % 2) == 0;
        state.proxies.setEntries(round % 3 == 0 ? QStringList {} : QStringList {proxyLine});
        state.proxies.buildActiveProxyLists();
        QThread::msleep(2);
    }
    for (const auto &thread : threads)
        ASSERT_TRUE(thread->wait(60000));
    ServiceEndpoints::setCurrent(saved);

    std::lock_guard lock(resultsMutex);
    const QStringList oneRow {
        QStringLiteral("3"), QStringLiteral("77"), QStringLiteral("8"), QStringLiteral("1,2"), QStringLiteral("9,9")};
    for (int t = 0; t < Threads; ++t) {
        ASSERT_EQ(results[t].size(), Rows * 5);
        for (int r = 0; r < Rows; ++r)
            EXPECT_EQ(results[t].mid(r * 5, 5), oneRow) << "thread " << t << " row " << r;
    }
    EXPECT_EQ(service.requestCount() + proxy.requestCount(), Threads * Rows * 5);
}

} // namespace
