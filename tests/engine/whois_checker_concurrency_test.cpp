// Many checkers at once on their own threads, as the check tasks run them: each with its
// own client and connection, all reading the shared date patterns.
#include "FakeWhoisServer.h"
#include "ProgramState.h"
#include "ServiceEndpoints.h"
#include "TestSupport.h"
#include "WhoisChecker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(WhoisCheckerConcurrency, ParallelLookupsEachGetTheirOwnAnswer)
{
    FakeWhoisServer service;
    service.send("   Registrar: EXAMPLE REGISTRAR\r\n"
                 "   Name Server: NS1.EXAMPLE.COM\r\n"
                 "   Creation Date: 15-apr-1997\r\n"
                 "   Expiration Date: 14-apr-2030 (renewed)\r\n");
    ASSERT_TRUE(service.start());
    const ServiceEndpoints saved = ServiceEndpoints::current();
    ServiceEndpoints endpoints = saved;
    endpoints.comNetServer = QStringLiteral("127.0.0.1");
    endpoints.whoisPort = service.port();
    ServiceEndpoints::setCurrent(endpoints);
    const QString pattern = WhoisChecker::dateFormat(QStringLiteral("com"));

    ProgramState state;
    constexpr int Threads = 8;
    constexpr int LookupsEach = 10;
    std::atomic<int> wrong {0};
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < LookupsEach; ++i) {
                const QString domain = QStringLiteral("name%1-%2.com").arg(t).arg(i);
                WhoisChecker checker(state);
                const WhoisResult result = checker.lookup(domain);
                const WhoisResult expected {domain, QStringLiteral("EXAMPLE REGISTRAR"), QStringLiteral("Taken"),
                    QStringLiteral("1997-04-15"), QStringLiteral("2030-04-14"), QStringLiteral("NS1.EXAMPLE.COM ")};
                if (!(result == expected) || WhoisChecker::getNamePattern(domain) != QStringLiteral("LLLLN-N"))
                    ++wrong;
            }
        });
    }
    // The start-up hands the stored patterns in while nothing else runs; writing the same
    // value here only exercises the readers against a writer.
    for (int i = 0; i < 200; ++i)
        WhoisChecker::setComDateFormat(pattern);
    for (std::thread &worker : workers)
        worker.join();
    ServiceEndpoints::setCurrent(saved);

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(service.connectionCount(), Threads * LookupsEach);
}

} // namespace
