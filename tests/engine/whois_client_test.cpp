// The whois exchange against scripted loopback services: the bytes that go out, how the
// answer's lines come back, and every way the exchange can fail.
#include "FakeWhoisServer.h"
#include "TestSupport.h"
#include "WhoisClient.h"

#include <gtest/gtest.h>

namespace {

const QString Loopback = QStringLiteral("127.0.0.1");
const QString QueryLine = QStringLiteral("domain example.com\r\n");

// What the code under test writes to the error stream while this object lives.
class ErrorStreamCapture
{
public:
    // Starts gtest's capture of the error stream as soon as the object is built, so build it right
    // before the call whose output matters; in WhoisSetupFailure it comes after setProxy, so only
    // what query writes is caught.
    ErrorStreamCapture() { testing::internal::CaptureStderr(); }
    // Ends the capture if text() was never called, so an ASSERT that leaves the test early does
    // not keep the error stream redirected for the tests that follow.
    ~ErrorStreamCapture()
    {
        if (!m_taken)
            testing::internal::GetCapturedStderr();
    }
    // Ends the capture and returns everything written since construction; call it once per object,
    // because the capture is over afterwards.
    QString text()
    {
        m_taken = true;
        return QString::fromLocal8Bit(testing::internal::GetCapturedStderr());
    }

private:
    // Set by text() so that the destructor does not end a capture that has already ended.
    bool m_taken = false;
};

struct AnswerCase
{
    const char *name;
    QList<QByteArray> chunks; // sent one after another, a short pause between
    // The whole string query returns; an answer with no bytes at all gives an empty QString, not a
    // lone line feed.
    QString expected;
};

// Lets gtest name a failing case by its name field instead of dumping its byte lists.
void PrintTo(const AnswerCase &c, std::ostream *os)
{
    *os << c.name;
}

class WhoisAnswerLines : public testing::TestWithParam<AnswerCase>
{ };

TEST_P(WhoisAnswerLines, ComeBackEndedByLineFeeds)
{
    FakeWhoisServer server;
    // Each chunk is followed by a 30 ms pause so that separate chunks reach the client in separate
    // reads; in CrLfSplitAcrossPackets "a\r" then "\nb\r\n" must still give "a\nb\n", so a CR at
    // the end of one read is not a line end of its own when the next read starts with LF.
    for (const QByteArray &chunk : GetParam().chunks)
        server.send(chunk).pause(30);
    // The script must be complete before start(); if the service cannot listen, the test stops and
    // shows why.
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();

    WhoisClient client;
    EXPECT_EQ(client.query(Loopback, QueryLine, server.port()), GetParam().expected);
}

// The last argument names each instance after its name field, so a failure reads as
// Answers/WhoisAnswerLines.ComeBackEndedByLineFeeds/CrLfEnds.
INSTANTIATE_TEST_SUITE_P(Answers, WhoisAnswerLines,
    testing::Values(AnswerCase {"CrLfEnds", {"a\r\nb\r\n"}, QStringLiteral("a\nb\n")},
        AnswerCase {"NoEndAfterLastLine", {"x"}, QStringLiteral("x\n")},
        AnswerCase {"EmptyLineKept", {"a\r\n\r\nb\n"}, QStringLiteral("a\n\nb\n")},
        AnswerCase {"ClosedWithoutData", {}, QString()},
        AnswerCase {"BareCarriageReturns", {"a\rb\r"}, QStringLiteral("a\nb\n")},
        AnswerCase {"MixedEnds", {"a\r\nb\nc\rd"}, QStringLiteral("a\nb\nc\nd\n")},
        // A CR LF cut in two by the network is still one line end.
        AnswerCase {"CrLfSplitAcrossPackets", {"a\r", "\nb\r\n"}, QStringLiteral("a\nb\n")},
        AnswerCase {"Utf8Text", {"Registrant: Caf\xc3\xa9\n"}, QStringLiteral("Registrant: Caf\u00e9\n")}),
    [](const testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

struct WireCase
{
    const char *name;
    QString line;
    // Exactly the bytes the service received on its latest connection.
    QByteArray bytes;
};

void PrintTo(const WireCase &c, std::ostream *os)
{
    *os << c.name;
}

class WhoisQueryBytes : public testing::TestWithParam<WireCase>
{ };

// Each character goes out as a single byte: characters below 256 as their own value rather than
// UTF-8, and higher ones keep only their low byte, as HighBitsDropped's one character becoming one
// byte shows.
TEST_P(WhoisQueryBytes, GoOutOneBytePerCharacter)
{
    FakeWhoisServer server;
    server.send("ok\n");
    ASSERT_TRUE(server.start());

    WhoisClient client;
    EXPECT_EQ(client.query(Loopback, GetParam().line, server.port()), QStringLiteral("ok\n"));
    // NothingAppended shows that the client adds no line end, so callers must end the query line
    // themselves, as QueryLine does.
    EXPECT_EQ(server.lastReceived(), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Lines, WhoisQueryBytes,
    testing::Values(
        WireCase {"LowEightBitsNotUtf8", QStringLiteral("caf\u00e9\r\n"), QByteArray("\x63\x61\x66\xE9\x0D\x0A")},
        WireCase {"HighBitsDropped", QStringLiteral("\u010D"), QByteArray("\x0D")},
        WireCase {"NothingAppended", QStringLiteral("domain Example.COM"), QByteArray("domain Example.COM")},
        WireCase {"CaseAndBlanksKept", QStringLiteral(" Example.Org \r\n"), QByteArray(" Example.Org \r\n")}),
    [](const testing::TestParamInfo<WireCase> &info) { return std::string(info.param.name); });

// Two queries on one client give two connections and the same answer twice, so the client keeps no
// connection open between exchanges.
TEST(WhoisClient, OpensAConnectionPerExchange)
{
    FakeWhoisServer server;
    server.send("answer\r\n");
    ASSERT_TRUE(server.start());

    WhoisClient client;
    EXPECT_EQ(client.query(Loopback, QueryLine, server.port()), QStringLiteral("answer\n"));
    EXPECT_EQ(client.query(Loopback, QueryLine, server.port()), QStringLiteral("answer\n"));
    EXPECT_EQ(server.connectionCount(), 2);
}

// Set-up failures: nothing is sent, the result is "Error!" and one line names the server.
struct SetupCase
{
    const char *name;
    QString server;
    // When false, proxyHost and proxyPort are not used.
    bool useProxy;
    QString proxyHost;
    int proxyPort; // -2: a port where nothing listens
    int serverPort; // -1: the fake service's port; -2: a port where nothing listens
    QString line;
};

void PrintTo(const SetupCase &c, std::ostream *os)
{
    *os << c.name;
}

class WhoisSetupFailure : public testing::TestWithParam<SetupCase>
{ };

TEST_P(WhoisSetupFailure, GivesErrorAndNamesTheServer)
{
    const SetupCase &c = GetParam();
    FakeWhoisServer service;
    // The scripted answer is never read: the connection count of zero checked at the end shows
    // that no set-up failure reaches the service.
    service.send("never read\n");
    ASSERT_TRUE(service.start());
    // Turns the sentinels into real ports: -1 becomes the fake service's own port, -2 a refusing
    // port, and anything else, such as 70000, is passed on as it stands.
    const int serverPort = c.serverPort == -1 ? service.port()
        : c.serverPort == -2                  ? FakeWhoisServer::refusingPort()
                                              : c.serverPort;

    WhoisClient client;
    if (c.useProxy)
        client.setProxy(c.proxyHost, c.proxyPort == -2 ? FakeWhoisServer::refusingPort() : c.proxyPort);
    // Capture starts only after the proxy has been set, so the single line counted below comes
    // from query alone.
    ErrorStreamCapture errors;
    // A set-up failure returns the bare "Error!" with no failure text, unlike a read failure, and
    // writes exactly one line that contains c.line.
    EXPECT_EQ(client.query(c.server, QueryLine, serverPort), QStringLiteral("Error!"));
    const QString written = errors.text();
    EXPECT_TRUE(written.contains(c.line)) << written.toStdString();
    EXPECT_EQ(written.count(u'\n'), 1) << written.toStdString();
    EXPECT_EQ(service.connectionCount(), 0);
}

// "bad..host" is not a valid host name, so it fails without asking any resolver.
INSTANTIATE_TEST_SUITE_P(Setup, WhoisSetupFailure,
    testing::Values(SetupCase {"ServerNameDoesNotResolve", QStringLiteral("bad..host"), false, {}, 0, -1,
                        QStringLiteral("Don't know about host: bad..host")},
        SetupCase {"ServiceRefuses", Loopback, false, {}, 0, -2,
            QStringLiteral("Couldn't get I/O for the connection to: 127.0.0.1")},
        SetupCase {
            "ServerPortOutOfRange", Loopback, false, {}, 0, 70000, QStringLiteral("Error connecting to 127.0.0.1")},
        SetupCase {"ProxyPortAboveRange", Loopback, true, Loopback, 70000, -1,
            QStringLiteral("Error connecting to 127.0.0.1")},
        SetupCase {
            "ProxyPortNegative", Loopback, true, Loopback, -1, -1, QStringLiteral("Error connecting to 127.0.0.1")},
        SetupCase {
            "ProxyHostMissing", Loopback, true, QString(), 1080, -1, QStringLiteral("Error connecting to 127.0.0.1")},
        // The line names the whois service even when the proxy is at fault.
        SetupCase {"ProxyNameDoesNotResolve", Loopback, true, QStringLiteral("bad..host"), 1080, -1,
            QStringLiteral("Don't know about host: 127.0.0.1")},
        SetupCase {"ProxyRefuses", Loopback, true, Loopback, -2, -1,
            QStringLiteral("Couldn't get I/O for the connection to: 127.0.0.1")}),
    [](const testing::TestParamInfo<SetupCase> &info) { return std::string(info.param.name); });

// Read failures: "Error! " and the failure's text form; what was read is dropped.
TEST(WhoisClientRead, SilenceLongerThanOneWaitFails)
{
    FakeWhoisServer server;
    // The silence lasts 1500 ms longer than a single read wait, so the first wait runs out before
    // any byte arrives.
    server.pause(WhoisClient::ReadTimeoutMs + 1500);
    ASSERT_TRUE(server.start());

    WhoisClient client;
    ErrorStreamCapture errors;
    const QString result = client.query(Loopback, QueryLine, server.port());
    // A read failure gives "Error! " followed by the failure's name; the error-stream line is
    // "Error reading socket " with its trailing blank before the line feed.
    EXPECT_TRUE(result.startsWith(QStringLiteral("Error! SocketTimeoutError"))) << result.toStdString();
    EXPECT_TRUE(errors.text().contains(QStringLiteral("Error reading socket \n")));
}

TEST(WhoisClientRead, LineBeforeSilenceIsDropped)
{
    FakeWhoisServer server;
    server.send("Domain Name: EXAMPLE.COM\r\n").pause(WhoisClient::ReadTimeoutMs + 1500);
    ASSERT_TRUE(server.start());

    WhoisClient client;
    ErrorStreamCapture errors;
    const QString result = client.query(Loopback, QueryLine, server.port());
    EXPECT_TRUE(result.startsWith(QStringLiteral("Error! "))) << result.toStdString();
    // Rules out the bare set-up failure text: a read failure must carry the failure's name after
    // "Error! ".
    EXPECT_NE(result, QStringLiteral("Error!"));
    EXPECT_FALSE(result.contains(QStringLiteral("EXAMPLE"))) << result.toStdString();
    EXPECT_TRUE(errors.text().contains(QStringLiteral("Error reading socket ")));
}

// The limit is per wait, not for the whole answer.
TEST(WhoisClientRead, SlowTrickleWithinEachWaitIsReadWhole)
{
    FakeWhoisServer server;
    // Each gap is 2000 ms shorter than one wait, but together the two gaps exceed a single wait
    // whenever ReadTimeoutMs is above 4000 ms, so success shows that the time-out restarts with
    // every read.
    const int gap = WhoisClient::ReadTimeoutMs - 2000;
    server.send("a").pause(gap).send("b").pause(gap).send("c\r\n");
    ASSERT_TRUE(server.start());

    WhoisClient client;
    EXPECT_EQ(client.query(Loopback, QueryLine, server.port()), QStringLiteral("abc\n"));
}

TEST(WhoisClientRead, EndlessAnswerFailsInsteadOfFillingMemory)
{
    FakeWhoisServer server;
    // Lines of 64 KiB each, line feed included, sent without end; the client has to stop at
    // MaxAnswerBytes and report AnswerTooLargeError instead of buffering without limit.
    server.sendForever(QByteArray(64 * 1024 - 1, 'x') + '\n');
    ASSERT_TRUE(server.start());

    WhoisClient client;
    ErrorStreamCapture errors;
    const QString result = client.query(Loopback, QueryLine, server.port());
    // Only the first 200 characters are printed on failure, so a huge result does not flood the
    // log.
    EXPECT_TRUE(result.startsWith(QStringLiteral("Error! AnswerTooLargeError: "))) << result.left(200).toStdString();
    EXPECT_TRUE(errors.text().contains(QStringLiteral("Error reading socket ")));
}

TEST(WhoisClientRead, AnswerJustBelowTheLimitIsKept)
{
    FakeWhoisServer server;
    // Each line is 1024 bytes, line feed included, and has no CR, so no byte is lost in
    // conversion; the size check holds only when MaxAnswerBytes is a multiple of 1024, and it
    // shows that an answer of exactly MaxAnswerBytes is still accepted.
    const QByteArray line = QByteArray(1023, 'y') + '\n';
    server.send(line.repeated(WhoisClient::MaxAnswerBytes / line.size()));
    ASSERT_TRUE(server.start());

    WhoisClient client;
    const QString result = client.query(Loopback, QueryLine, server.port());
    EXPECT_EQ(result.size(), WhoisClient::MaxAnswerBytes);
}

} // namespace
