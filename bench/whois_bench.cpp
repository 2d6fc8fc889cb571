// The cost of one whois exchange through WhoisClient next to the same exchange over a
// plain blocking POSIX socket, both against an in-process loopback service; and the parse
// of a 4 KiB registered answer as WhoisChecker::lookup does it. The client's exchange
// should cost no more than 1.5 times the plain socket's.
#include "BenchSupport.h"
#include "ProgramState.h"
#include "ServiceEndpoints.h"
#include "WhoisChecker.h"
#include "WhoisClient.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// A registered com answer of 4 KiB in the com layout, CR LF line ends.
QByteArray registeredAnswer()
{
    // The head of a registered com answer; its Creation Date of 15-sep-1997 is what the full
    // lookup below expects back as 1997-09-15, and its Registrar, dates and Name Server lines are
    // what the parse benchmark extracts.
    QByteArray answer = "Whois Server Version 2.0\r\n\r\n"
                        "Domain names in the .com and .net domains can now be registered\r\n"
                        "with many different competing registrars. Go to http://www.internic.net\r\n"
                        "for detailed information.\r\n\r\n"
                        "   Domain Name: EXAMPLE.COM\r\n"
                        "   Registrar: EXAMPLE REGISTRAR, INC.\r\n"
                        "   Whois Server: whois.example-registrar.com\r\n"
                        "   Referral URL: http://www.example-registrar.com\r\n"
                        "   Name Server: NS1.EXAMPLE.COM\r\n"
                        "   Name Server: NS2.EXAMPLE.COM\r\n"
                        "   Name Server: NS3.EXAMPLE.COM\r\n"
                        "   Status: clientTransferProhibited\r\n"
                        "   Updated Date: 20-jul-2011\r\n"
                        "   Creation Date: 15-sep-1997\r\n"
                        "   Expiration Date: 14-sep-2020\r\n\r\n"
                        ">>> Last update of whois database: Tue, 26 Nov 2013 17:41:54 UTC <<<\r\n\r\n";
    const QByteArray notice = "NOTICE: The expiration date displayed in this record is the date the\r\n"
                              "registrar's sponsorship of the domain name registration in the registry is\r\n";
    // Adds whole notices while one more still fits within 4096 bytes, so the text stops short of
    // 4096 by less than one notice.
    while (answer.size() + notice.size() <= 4096)
        answer += notice;
    // Dots fill up to two bytes short of 4096 and CR LF closes the last line, giving a 4096-byte
    // answer; the 4000-character checks in the exchanges rest on that length.
    return answer + QByteArray(4096 - answer.size() - 2, '.') + "\r\n";
}

// Answers every connection with the same bytes: reads the query line, sends, closes.
BenchService &service()
{
    // Built on the first call and kept for the run, so every benchmark reaches the same port; the
    // newline marks the end of the query line the service reads before it sends.
    static BenchService instance("\n", registeredAnswer());
    return instance;
}

void BM_WhoisClientExchange(benchmark::State &state)
{
    const quint16 port = service().port();
    const QString server = QStringLiteral("127.0.0.1");
    const QString line = QStringLiteral("domain example.com\r\n");
    for (auto _ : state) {
        // A fresh client each pass, so its construction is timed with every exchange.
        WhoisClient client;
        const QString answer = client.query(server, line, port);
        benchmark::DoNotOptimize(answer);
        // Fewer than 4000 characters means the 4096-byte answer came back cut short.
        if (answer.size() < 4000)
            state.SkipWithError("short answer");
    }
}
// Real time, since the exchange mostly waits on the socket; main reads the best of the five
// repetitions.
BENCHMARK(BM_WhoisClientExchange)->UseRealTime()->Repetitions(5);

void BM_PlainSocketExchange(benchmark::State &state)
{
    // The same bytes the client sends, so both sides of the ratio ask the same thing.
    const std::string_view line = "domain example.com\r\n";
    for (auto _ : state) {
        const std::string answer = plainLoopbackExchange(service().port(), line);
        benchmark::DoNotOptimize(answer);
        if (answer.size() < 4000)
            state.SkipWithError("short answer");
    }
}
BENCHMARK(BM_PlainSocketExchange)->UseRealTime()->Repetitions(5);

// What lookup does with the answer once it has it.
void BM_ParseRegisteredAnswer(benchmark::State &state)
{
    // Converted once outside the loop, as the client hands it over, so only the parse steps are
    // timed; the top-level domain is likewise found once.
    const QString answer = WhoisClient::answerText(registeredAnswer());
    const QString domain = QStringLiteral("example.com");
    const QString tld = WhoisChecker::getTld(domain);
    for (auto _ : state) {
        benchmark::DoNotOptimize(WhoisChecker::isAvailable(answer, domain));
        benchmark::DoNotOptimize(WhoisChecker::extractField(answer, QStringLiteral("Registrar: "), false));
        benchmark::DoNotOptimize(WhoisChecker::convertDate(
            WhoisChecker::extractField(answer, QStringLiteral("Creation Date: "), false), tld));
        benchmark::DoNotOptimize(WhoisChecker::convertDate(
            WhoisChecker::extractField(answer, QStringLiteral("Expiration Date: "), false), tld));
        // The answer has three Name Server lines, the only field here read with the flag set.
        benchmark::DoNotOptimize(WhoisChecker::extractField(answer, QStringLiteral("Name Server: "), true));
    }
    // answer.size() counts characters, about 4096 per pass here, so the report shows a throughput.
    state.SetBytesProcessed(state.iterations() * answer.size());
}
BENCHMARK(BM_ParseRegisteredAnswer);

// The whole lookup of a registered name: the exchange and the parse.
void BM_LookupRegisteredAnswer(benchmark::State &state)
{
    // Points the com/net whois server and port at the loopback service; setCurrent makes this the
    // endpoint set for the rest of the process.
    ServiceEndpoints endpoints = ServiceEndpoints::current();
    endpoints.comNetServer = QStringLiteral("127.0.0.1");
    endpoints.whoisPort = service().port();
    ServiceEndpoints::setCurrent(endpoints);
    ProgramState program;
    for (auto _ : state) {
        // A new checker per pass, all sharing one ProgramState.
        WhoisChecker checker(program);
        const WhoisResult result = checker.lookup(QStringLiteral("example.com"));
        // A wrong creation date means the exchange or the parse went astray.
        if (result.creationDate != QStringLiteral("1997-09-15"))
            state.SkipWithError("unexpected parse");
        benchmark::DoNotOptimize(result);
    }
}
// No repetitions: main does not read this one.
BENCHMARK(BM_LookupRegisteredAnswer)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // best gives the time of the best repetition; if either benchmark gave no time, the summary
    // line is left out.
    const double ours = reporter.best("BM_WhoisClientExchange").seconds;
    const double plain = reporter.best("BM_PlainSocketExchange").seconds;
    if (ours > 0 && plain > 0) {
        const double ratio = ours / plain;
        // For example 60 us against 50 us gives 1.20x, which meets the 1.5x target.
        std::printf("\nWhoisClient exchange: %.1f us, plain socket: %.1f us, ratio %.2fx (target at most 1.50x): %s\n",
            ours * 1e6, plain * 1e6, ratio, ratio <= 1.5 ? "met" : "NOT MET");
    }
    benchmark::Shutdown();
    return 0;
}
