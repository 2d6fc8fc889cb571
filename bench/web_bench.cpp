// The cost of the web figures' own work: the toolbar checksum of one domain, cutting a
// figure out of a large answer, and one whole page fetch against an in-process loopback
// service (a fresh fetcher, transfer and connection per request, as every figure makes),
// next to the same GET of the same page over a plain blocking POSIX socket (connect,
// send, read to the close). The last line on standard output compares the two:
//   web fetch requests=N ms/request=T baseline-ms/request=B ratio=Q
// (N: the fetches in the measured repetition; the best of five repetitions of each).
#include "BenchSupport.h"
#include "PageFetcher.h"
#include "PageRankQuery.h"
#include "RegexUtil.h"
#include "WebTransfer.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdio>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray PageBody = "<LINKSIN NUM=\"12345\"/>\r\n";

// Answers every connection with one small page, then closes it.
BenchService &service()
{
    static BenchService instance("\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(PageBody.size()) + "\r\nConnection: close\r\n\r\n"
            + PageBody);
    return instance;
}

void BM_PageRankChecksum(benchmark::State &state)
{
    const QString text = QStringLiteral("www.some-longer-domain-name-example.com");
    for (auto _ : state)
        benchmark::DoNotOptimize(PageRankQuery::checkHash(PageRankQuery::hashUrl(text)));
}
BENCHMARK(BM_PageRankChecksum);

// A search page of about 100 KiB with the count near its end, as the link searches answer.
void BM_GoogleLinksPattern(benchmark::State &state)
{
    QString page;
    while (page.size() < 100 * 1024)
        page
            += QStringLiteral("<div class=\"g\"><a href=\"http://example.com/page\">Some result</a> text text</div>\n");
    page += QStringLiteral("Results <b>1</b> - <b>10</b> of about <b>1,020</b> linking to <b>example.com</b>");
    const QString pattern = QStringLiteral(" of about <b>([0-9,]+){1,}</b> linking to");
    for (auto _ : state)
        benchmark::DoNotOptimize(RegexUtil::firstMatchGroup(pattern, page, 1));
}
BENCHMARK(BM_GoogleLinksPattern);

void BM_PageFetchLoopback(benchmark::State &state)
{
    const QString url
        = QStringLiteral("http://127.0.0.1:") + QString::number(service().port()) + QStringLiteral("/data");
    for (auto _ : state) {
        const QString body = PageFetcher().fetch(url);
        if (body.isEmpty() || body == QStringLiteral("Error!")) {
            state.SkipWithError("fetch failed");
            break;
        }
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_PageFetchLoopback)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// The baseline: the same GET by hand, a blocking socket and nothing else.
void BM_PlainSocketGet(benchmark::State &state)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(service().port());
    const std::string request
        = "GET /data HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service().port()) + "\r\n\r\n";
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, size_t(n));
        ::close(fd);
        benchmark::DoNotOptimize(answer);
        if (answer.find(PageBody.constData()) == std::string::npos) {
            state.SkipWithError("short answer");
            break;
        }
    }
}
BENCHMARK(BM_PlainSocketGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// Prints the runs as usual and remembers, per benchmark, the repetition with the best
// time per iteration: other work on the machine only ever adds time.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    struct Best
    {
        double seconds = 0;
        long long iterations = 0;
    };

    // Without colours: the comparison line after the table must start at its line's start.
    RatioReporter()
        : ConsoleReporter(OO_Tabular)
    { }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred)
                continue;
            const double time = run.real_accumulated_time / double(run.iterations);
            Best &best = m_best[run.run_name.function_name];
            if (best.iterations == 0 || time < best.seconds)
                best = {time, static_cast<long long>(run.iterations)};
        }
    }
    Best best(const std::string &name) const
    {
        const auto it = m_best.find(name);
        return it == m_best.end() ? Best {} : it->second;
    }

private:
    std::map<std::string, Best> m_best;
};

} // namespace

int main(int argc, char **argv)
{
    WebTransfer::initGlobal(); // before any thread
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const RatioReporter::Best fetch = reporter.best("BM_PageFetchLoopback");
    const RatioReporter::Best plain = reporter.best("BM_PlainSocketGet");
    if (fetch.iterations > 0 && plain.iterations > 0) {
        std::printf("web fetch requests=%lld ms/request=%.3f baseline-ms/request=%.3f ratio=%.2f\n", fetch.iterations,
            fetch.seconds * 1e3, plain.seconds * 1e3, fetch.seconds / plain.seconds);
    }
    benchmark::Shutdown();
    return 0;
}
