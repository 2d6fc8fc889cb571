// The cost of the web figures' own work: the toolbar checksum of one domain, cutting a
// figure out of a large answer, and one whole page fetch against an in-process loopback
// service (a fresh network manager per request, as every figure makes). The fetch's own
// overhead should stay well below the services' answer times: under 5 ms per request.
#include "BenchSupport.h"
#include "PageFetcher.h"
#include "PageRankQuery.h"
#include "RegexUtil.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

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
    // Answers every connection with one small page, then closes it.
    const QByteArray body = "<LINKSIN NUM=\"12345\"/>\r\n";
    const BenchService service("\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
            + body);
    const QString url = QStringLiteral("http://127.0.0.1:") + QString::number(service.port()) + QStringLiteral("/data");
    for (auto _ : state) {
        const QString body = PageFetcher().fetch(url);
        if (body.isEmpty() || body == QStringLiteral("Error!")) {
            state.SkipWithError("fetch failed");
            break;
        }
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_PageFetchLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the fetcher's local event loop needs one
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
