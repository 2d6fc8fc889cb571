#pragma once

// The hostile web services that every web request must survive, as one table for the
// fetch, scan and start-page tests: answers that never end (in the head or the body)
// and services that answer a byte a second or never. Each must end as a failure within
// its bound, leave its connection closed, and keep the memory small.

#include "FakeHttpServer.h"
#include "PageFetcher.h"

#include <QString>

#include <chrono>
#include <ostream>
#include <vector>

namespace HostileWeb {

using namespace std::chrono_literals;

// What ends such a request: the bound on its size (it ends soon after it starts, long
// before the time-out) or the time-out itself.
enum class EndedBy { Size, Time };

struct Case
{
    const char *name;
    FakeHttpServer::Reply reply;
    EndedBy endedBy;
    QString report; // a part of the failure's line on the error stream

    friend void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }
};

// The time-out the tests give requests that only the time-out can end, and the one that
// only a broken size bound lets a size-bounded request reach.
constexpr std::chrono::milliseconds ShortTimeout = 1500ms;
constexpr std::chrono::milliseconds LongTimeout = 20s;
// How much later than its bound a request may end, and how long after it its service
// may still see the connection open.
constexpr std::chrono::milliseconds Slack = 1s;

inline std::chrono::milliseconds timeoutFor(const Case &c)
{
    return c.endedBy == EndedBy::Time ? ShortTimeout : LongTimeout;
}

// Growth of the peak resident memory allowed for each request running at once: twice
// the body's bound (the body kept, and room around it).
constexpr qint64 PeakGrowthPerRequest = 2 * PageFetcher::MaxBodyBytes;

inline const std::vector<Case> &cases()
{
    using Endless = FakeHttpServer::Endless;
    static const std::vector<Case> table {
        {"EndlessHeaderLine", {.endless = Endless::HeaderLine}, EndedBy::Size, QStringLiteral("header line")},
        {"EndlessHeaderLines", {.endless = Endless::HeaderLines}, EndedBy::Size,
            QStringLiteral("headers passed ") + QString::number(PageFetcher::MaxHeaderBytes)
                + QStringLiteral(" bytes")},
        {"EndlessPlainBody", {.endless = Endless::Plain}, EndedBy::Size,
            QString::number(PageFetcher::MaxBodyBytes) + QStringLiteral(" bytes")},
        {"EndlessChunkedBody", {.endless = Endless::Chunked}, EndedBy::Size,
            QString::number(PageFetcher::MaxBodyBytes) + QStringLiteral(" bytes")},
        {"ByteASecond", {.endless = Endless::Trickle}, EndedBy::Time,
            QStringLiteral("no complete answer within ") + QString::number(ShortTimeout.count())
                + QStringLiteral(" ms")},
        {"NeverAnswers", {.silent = true}, EndedBy::Time,
            QStringLiteral("no complete answer within ") + QString::number(ShortTimeout.count())
                + QStringLiteral(" ms")},
    };
    return table;
}

} // namespace HostileWeb
