// The cost of the web figures' own work: the toolbar checksum of one domain, cutting a
// figure out of a large answer, and one whole page fetch against an in-process loopback
// service (a fresh network manager per request, as every figure makes). The fetch's own
// overhead should stay well below the services' answer times: under 5 ms per request.
#include "PageFetcher.h"
#include "PageRankQuery.h"
#include "RegexUtil.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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
        page += QStringLiteral("<div class=\"g\"><a href=\"http://example.com/page\">Some result</a> text text</div>\n");
    page += QStringLiteral("Results <b>1</b> - <b>10</b> of about <b>1,020</b> linking to <b>example.com</b>");
    const QString pattern = QStringLiteral(" of about <b>([0-9,]+){1,}</b> linking to");
    for (auto _ : state)
        benchmark::DoNotOptimize(RegexUtil::firstMatchGroup(pattern, page, 1));
}
BENCHMARK(BM_GoogleLinksPattern);

// Answers every connection with one small page, then closes it.
class LoopbackService
{
public:
    LoopbackService()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_fd, 64);
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackService()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    void serve()
    {
        const QByteArray body = "<LINKSIN NUM=\"12345\"/>\r\n";
        const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                                  + "\r\nConnection: close\r\n\r\n" + body;
        while (!m_stop) {
            pollfd waiting{m_fd, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                continue;
            char buffer[4096];
            QByteArray head;
            while (!head.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                head.append(buffer, n);
            }
            ::send(client, answer.constData(), static_cast<size_t>(answer.size()), MSG_NOSIGNAL);
            ::shutdown(client, SHUT_WR);
            ::close(client);
        }
    }

    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void BM_PageFetchLoopback(benchmark::State &state)
{
    LoopbackService service;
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
