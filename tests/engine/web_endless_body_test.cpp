// A web service that never ends its answer's body, at full speed, with or without
// chunks: the fetch ends as soon as the body passes its bound, fails with "Error!", and
// memory stays small; every web figure then shows its failure text. A body just at the
// bound is still an answer.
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

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace {

const QString ErrorText = QStringLiteral("Error!");

// Far below what the fault took (memory grew by about 0.7 GB each second until the
// process died), far above what one bounded body needs.
constexpr qint64 PeakGrowthLimit = 96 * 1024 * 1024;

// Long enough that only the bound, not the time-out, can end an endless body in time.
constexpr auto TestTimeout = 10s;

struct EndlessCase
{
    const char *name;
    FakeHttpServer::Endless endless;

    friend void PrintTo(const EndlessCase &c, std::ostream *os) { *os << c.name; }
};

const EndlessCase EndlessCases[] = {
    {"Plain", FakeHttpServer::Endless::Plain},
    {"Chunked", FakeHttpServer::Endless::Chunked},
};

class EndlessBody : public ::testing::TestWithParam<EndlessCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        m_server.setReply({.endless = GetParam().endless});
        PageFetcher::setTimeout(TestTimeout);
    }
    void TearDown() override { PageFetcher::setTimeout(PageFetcher::DefaultTimeout); }

    FakeHttpServer m_server;
};

TEST_P(EndlessBody, EndsAsFailureAtTheBoundWithSmallMemory)
{
    ASSERT_TRUE(TestSupport::resetPeakResident());
    const qint64 before = TestSupport::peakResidentBytes();
    QElapsedTimer clock;
    clock.start();

    ::testing::internal::CaptureStderr();
    const QString result = PageFetcher().fetch(m_server.base() + QStringLiteral("/endless"));
    const QString report = QString::fromStdString(::testing::internal::GetCapturedStderr());

    EXPECT_EQ(result, ErrorText);
    EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(TestTimeout).count()) << "ended by the time-out";
    EXPECT_TRUE(report.contains(QString::number(PageFetcher::MaxBodyBytes) + QStringLiteral(" bytes")))
        << report.toStdString();
    EXPECT_GE(m_server.endlessBytesSent(), PageFetcher::MaxBodyBytes - 64 * 1024);
    EXPECT_LT(TestSupport::peakResidentBytes() - before,
        PeakGrowthLimit + TestSupport::sanitizerOverheadBytes(PeakGrowthLimit));
}

INSTANTIATE_TEST_SUITE_P(Bodies, EndlessBody, ::testing::ValuesIn(EndlessCases),
    [](const auto &info) { return std::string(info.param.name); });

// ---- every web figure on such a service: its own failure text ----

struct FigureCase
{
    const char *name;
    std::function<QString(ProgramState &, const QString &)> fetch;
    QString failureText;

    friend void PrintTo(const FigureCase &c, std::ostream *os) { *os << c.name; }
};

const FigureCase FigureCases[] = {
    {"PageRank", [](ProgramState &s, const QString &d) { return PageRankQuery(s).getPageRank(d); },
        QStringLiteral("-")},
    {"AlexaRank", [](ProgramState &s, const QString &d) { return AlexaRankFetcher(s).getRank(d); },
        QStringLiteral("-")},
    {"AlexaLinks", [](ProgramState &s, const QString &d) { return AlexaLinksFetcher(s).getLinks(d); },
        QStringLiteral("-")},
    {"YahooLinks", [](ProgramState &s, const QString &d) { return YahooLinksFetcher(s).getLinks(d); },
        QStringLiteral("-")},
    {"GoogleLinks", [](ProgramState &s, const QString &d) { return GoogleLinksFetcher(s).getLinks(d); },
        QStringLiteral("?")},
};

class EndlessFigure : public ::testing::TestWithParam<std::tuple<FigureCase, EndlessCase>>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        m_server.setReply({.endless = std::get<1>(GetParam()).endless});
        ServiceEndpoints endpoints = m_saved;
        for (QString *base :
            {&endpoints.pageRankBase, &endpoints.alexaBase, &endpoints.yahooBase, &endpoints.googleBase})
            *base = m_server.base();
        ServiceEndpoints::setCurrent(endpoints);
        PageFetcher::setTimeout(TestTimeout);
    }
    void TearDown() override
    {
        ServiceEndpoints::setCurrent(m_saved);
        PageFetcher::setTimeout(PageFetcher::DefaultTimeout);
    }

    const ServiceEndpoints m_saved = ServiceEndpoints::current();
    FakeHttpServer m_server;
    ProgramState m_state;
};

TEST_P(EndlessFigure, ShowsItsFailureText)
{
    const FigureCase &figure = std::get<0>(GetParam());
    ::testing::internal::CaptureStderr();
    const QString result = figure.fetch(m_state, QStringLiteral("endless.com"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, figure.failureText);
    EXPECT_EQ(m_server.requestCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Figures, EndlessFigure,
    ::testing::Combine(::testing::ValuesIn(FigureCases), ::testing::ValuesIn(EndlessCases)),
    [](const auto &info) { return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name; });

// ---- the bound itself: a body just at it is an answer, one byte more is not ----

struct SizeCase
{
    const char *name;
    qsizetype size;
    bool answered;

    friend void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.name; }
};

class BodyAtTheBound : public ::testing::TestWithParam<SizeCase>
{ };

TEST_P(BodyAtTheBound, DecidesBetweenAnswerAndFailure)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.start());
    // A page of letters: no line end at its end to drop.
    const QByteArray body(GetParam().size, 'x');
    server.setReply({.body = body});

    ::testing::internal::CaptureStderr();
    const QString result = PageFetcher().fetch(server.base() + QStringLiteral("/big"));
    ::testing::internal::GetCapturedStderr();

    if (GetParam().answered) {
        EXPECT_EQ(result.size(), body.size());
        EXPECT_EQ(result, QString::fromLatin1(body));
    } else {
        EXPECT_EQ(result, ErrorText);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BodyAtTheBound,
    ::testing::Values(SizeCase {"OneMebibyte", 1024 * 1024, true},
        SizeCase {"JustAtTheBound", PageFetcher::MaxBodyBytes, true},
        SizeCase {"OneByteOver", PageFetcher::MaxBodyBytes + 1, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
