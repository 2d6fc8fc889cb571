#pragma once

#include "ProxyLists.h"

#include <atomic>

// The values that the main window keeps for the whole run and that worker threads read.
// Each is read and written as one whole value; no order between them is relied on.
// The main window owns the one instance; tests make their own.
struct ProgramState
{
    std::atomic<int> maxThreads {4};
    std::atomic<int> activeTasks {0};
    std::atomic<int> taskPause {100}; // milliseconds a check task waits before releasing its slot
    std::atomic<int> resumeRow {0};

    // Which web figures a scan fetches.
    std::atomic<bool> scanAlexaRank {false};
    std::atomic<bool> scanAlexaBl {false};
    std::atomic<bool> scanGooglePr {false};
    std::atomic<bool> scanGoogleBl {false};
    std::atomic<bool> scanYahooBl {false};

    // Which requests go through a proxy drawn from the lists.
    std::atomic<bool> useProxyAlexaRank {false};
    std::atomic<bool> useProxyAlexaBl {false};
    std::atomic<bool> useProxyGooglePr {false};
    std::atomic<bool> useProxyGoogleBl {false};
    std::atomic<bool> useProxyYahooBl {false};
    std::atomic<bool> useProxyWhois {false};

    ProxyLists proxies;
};
