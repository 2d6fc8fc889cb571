// Draws on worker threads while the GUI thread rebuilds the lists: a draw sees the old
// lists or the new ones, never a list half built, and never fails.
#include "ProxyLists.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(ProxyListsConcurrency, DrawsStayWholeDuringRebuilds)
{
    const QStringList first
        = {QStringLiteral("a1,11,1,true"), QStringLiteral("a2,12,0,true"), QStringLiteral("a3,13,1,true")};
    const QStringList second = {QStringLiteral("b1,21,1,true"), QStringLiteral("b2,22,1,false"),
        QStringLiteral("b3,23,0,true"), QStringLiteral("b4,24,1,true")};
    // Everything a draw of each kind may return from either list.
    const std::set<QString> socks
        = {QStringLiteral("a1:11:1"), QStringLiteral("a3:13:1"), QStringLiteral("b1:21:1"), QStringLiteral("b4:24:1")};
    const std::set<QString> enabled = {QStringLiteral("a1:11:1"), QStringLiteral("a2:12:0"), QStringLiteral("a3:13:1"),
        QStringLiteral("b1:21:1"), QStringLiteral("b3:23:0"), QStringLiteral("b4:24:1")};
    const std::set<QString> http = {QStringLiteral("a2:12:0"), QStringLiteral("b3:23:0")};

    ProxyLists lists;
    lists.setEntries(first);
    lists.buildActiveProxyLists();

    std::atomic<bool> stop {false};
    std::atomic<int> wrong {0};
    std::atomic<long> draws {0};
    std::vector<std::thread> drawers;
    for (int t = 0; t < 4; ++t) {
        drawers.emplace_back([&, t] {
            while (!stop) {
                const int kind = (t + static_cast<int>(draws.load())) % 3;
                const std::optional<QString> spec = lists.pickRandomProxy(kind);
                const std::set<QString> &allowed = kind == ProxyLists::Socks ? socks
                    : kind == ProxyLists::Http                               ? http
                                                                             : enabled;
                if (spec && !allowed.count(*spec))
                    ++wrong;
                ++draws;
            }
        });
    }
    // On a loaded machine the rebuilds could all be over before any drawer runs; the
    // rebuilds start once the drawers draw (bounded: the check below still fails if never).
    for (int waited = 0; draws.load() == 0 && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The rebuilding thread: replace the user's list and rebuild, as after the dialog,
    // sometimes with an empty list in between.
    for (int round = 0; round < 2000; ++round) {
        lists.setEntries(round % 3 == 0 ? QStringList() : round % 2 ? second : first);
        lists.buildActiveProxyLists();
    }
    stop = true;
    for (std::thread &drawer : drawers)
        drawer.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(draws.load(), 0);
}

} // namespace
