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

#include <cstdio>
#include <string>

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
    const std::string request
        = "GET /data HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service().port()) + "\r\n\r\n";
    for (auto _ : state) {
        const std::string answer = plainLoopbackExchange(service().port(), request);
        benchmark::DoNotOptimize(answer);
        if (answer.find(PageBody.constData()) == std::string::npos) {
            state.SkipWithError("short answer");
            break;
        }
    }
}
BENCHMARK(BM_PlainSocketGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

} // namespace

int main(int argc, char **argv)
{
    WebTransfer::initGlobal(); // before any thread
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const BestRunReporter::Best fetch = reporter.best("BM_PageFetchLoopback");
    const BestRunReporter::Best plain = reporter.best("BM_PlainSocketGet");
    if (fetch.iterations > 0 && plain.iterations > 0) {
        std::printf("web fetch requests=%lld ms/request=%.3f baseline-ms/request=%.3f ratio=%.2f\n", fetch.iterations,
            fetch.seconds * 1e3, plain.seconds * 1e3, fetch.seconds / plain.seconds);
    }
    benchmark::Shutdown();
    return 0;
}
