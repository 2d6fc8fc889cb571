// The whole road of a scan in the real program, unchanged: names typed into the Add
// Domain Names dialog, a scan started with the tool-bar button, the table saved to a data
// file. The program runs on a private X server inside a private network namespace where
// every registry and web-service host name resolves to 127.0.0.1, and this test's fake
// services listen on the standard ports 43 and 80, so nothing can leave the machine.
//
// The test re-runs itself inside the namespace (creating one needs root); where that is
// not possible it skips and says why.

#include "../mainwindow/FrameTestSupport.h"
#include "FakeHttpServer.h"
#include "LoopbackRegistry.h"
#include "MainFrame.h"
#include "ScanTestSupport.h"
#include "ServiceEndpoints.h"
#include "UserPrompts.h"
#include "WhoisChecker.h"
#include "XSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr int kStepTimeoutMs = 30000;
const char *const kInsideMarker = "CORVANE_SCAN_E2E_INSIDE";
const char *const kInsideBanner = "scan end-to-end: inside the private network namespace";

// Names of all eight top-level domains, registered and free, a top-level domain the
// program does not handle, and a name without a dot.
const QStringList kNames {QStringLiteral("example.com"), QStringLiteral("free-one.net"), QStringLiteral("third.cc"),
    QStringLiteral("fourth.info"), QStringLiteral("free5.org"), QStringLiteral("sixth.mobi"),
    QStringLiteral("seventh.us"), QStringLiteral("free8.biz"), QStringLiteral("name.xyz"), QStringLiteral("nodot")};
constexpr int kRegistryQueries = 8; // the last two names ask no registry
constexpr int kFiguresPerName = 5;

// Every host name the program can ask for.
QStringList serviceHosts()
{
    const ServiceEndpoints e = ServiceEndpoints::defaults();
    QStringList hosts {e.comNetServer, e.ccServer, e.infoServer, e.orgServer, e.mobiServer, e.usServer, e.bizServer};
    for (const QString &base : {e.pageRankBase, e.alexaBase, e.yahooBase, e.googleBase, e.startPageAddress})
        hosts.append(QUrl(base).host());
    hosts.removeDuplicates();
    return hosts;
}

// The thirteen cells that the saved line of a name holds after its check.
QStringList expectedLine(const QString &name)
{
    const QStringList registry = ScanTestSupport::expectedRegistryCells(name);
    QStringList cells {name, registry[1], registry[0], registry[3], registry[2], registry[4],
        ScanTestSupport::PageRankValue, WhoisChecker::getNamePattern(name), WhoisChecker::getNameLength(name),
        ScanTestSupport::AlexaRankValue, ScanTestSupport::AlexaLinksValue, ScanTestSupport::YahooLinksValue,
        ScanTestSupport::GoogleLinksValue};
    for (QString &cell : cells)
        cell.replace(u',', u' '); // how the data file keeps commas out of its cells
    return cells;
}

bool isInside()
{
    return qEnvironmentVariableIsSet(kInsideMarker);
}

// Outside: runs this very test again inside a private network namespace.
void runInsideNamespace()
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a private network namespace needs root; the scan end-to-end test is skipped";
    const QString missing = XSession::missingTool(
        {QStringLiteral("unshare"), QStringLiteral("ip"), QStringLiteral("Xvfb"), QStringLiteral("xdotool")});
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << "; the scan end-to-end test is skipped";
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInsideMarker), QStringLiteral("1"));
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments {QStringLiteral(CORVANE_TEST_SUPPORT_DIR "/ns-run.sh")};
    arguments += serviceHosts();
    arguments += {
        QStringLiteral("--"), QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=ScanEndToEnd.*")};
    inner.start(QStringLiteral("bash"), arguments);
    ASSERT_TRUE(inner.waitForStarted(kStepTimeoutMs));
    const bool finished = inner.waitForFinished(8 * kStepTimeoutMs); // within the test time-out
    if (!finished) {
        inner.kill();
        inner.waitForFinished();
    }
    const QString output = QString::fromLocal8Bit(inner.readAll());
    ASSERT_TRUE(finished) << "the run inside the namespace did not end:\n" << output.toStdString();
    if (!output.contains(QString::fromLatin1(kInsideBanner)))
        GTEST_SKIP() << "a private network namespace could not be made; the scan end-to-end test is skipped:\n"
                     << output.toStdString();
    if (output.contains(QStringLiteral("[  SKIPPED ]")))
        GTEST_SKIP() << "skipped inside the namespace:\n" << output.toStdString();
    EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

class ScanEndToEnd : public ::testing::Test
{
protected:
    void startServices()
    {
        ASSERT_TRUE(m_registry.start(43)) << m_registry.errorString().toStdString();
        m_web.setHandler(&ScanTestSupport::figureReply);
        ASSERT_TRUE(m_web.start(80)) << "cannot listen on port 80";
    }

    // Where the real program, at its default size, shows "Start Update": measured on the
    // same window built here, in the same look, off screen.
    void measureStartButton()
    {
        MainFrame::setLook(&MainFrame::makeStyle);
        FreshHome home;
        home.writeSettings({{QStringLiteral("licenseagreementstatus"), QStringLiteral("true")}});
        UserPrompts::Script prompts;
        const ServiceEndpoints saved = ServiceEndpoints::current();
        ServiceEndpoints endpoints = saved;
        endpoints.startPageAddress = QStringLiteral("http://127.0.0.1:1/cvn/start.php");
        ServiceEndpoints::setCurrent(endpoints);
        {
            MainFrame frame;
            frame.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
            QToolButton *start = frame.startButton();
            m_startButtonAt = start->mapTo(&frame, start->rect().center());
        }
        ServiceEndpoints::setCurrent(saved);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = m_x.programEnvironment(m_home.path());
        env.remove(QString::fromLatin1(kInsideMarker));
        return env;
    }

    // A settings file in which the terms are already accepted.
    void writeSettings()
    {
        const QString dir = m_home.path() + QStringLiteral("/.config/net/velmora");
        ASSERT_TRUE(QDir().mkpath(dir));
        FreshHome::writeFile(dir + QStringLiteral("/corvane.conf"), "[General]\nlicenseagreementstatus=true\n");
    }

    LoopbackRegistry m_registry {&ScanTestSupport::registryAnswer};
    FakeHttpServer m_web;
    QTemporaryDir m_home {QDir::tempPath() + QStringLiteral("/corvane-scan-e2e-XXXXXX")};
    XSession m_x {kStepTimeoutMs};
    QPoint m_startButtonAt;
};

TEST_F(ScanEndToEnd, NamesTypedScannedAndSavedHoldTheirResults)
{
    if (!isInside()) {
        runInsideNamespace();
        return;
    }
    std::printf("%s\n", kInsideBanner);
    std::fflush(stdout);
    ASSERT_TRUE(m_home.isValid());
    startServices();
    measureStartButton();
    ASSERT_TRUE(m_x.start({QStringLiteral("-dpi"), QStringLiteral("96")})) << m_x.errorString().toStdString();
    writeSettings();

    QProcess &program = m_x.program();
    program.setProcessEnvironment(environment());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QString::fromUtf8(CORVANE_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted(kStepTimeoutMs));
    const QString mainWindow = m_x.windowNamed(QStringLiteral("^Corvane$"));
    ASSERT_FALSE(mainWindow.isEmpty());

    // Edit > Add Domain (Ctrl+A): the names, one per line, then Ok.
    m_x.keys(mainWindow, {QStringLiteral("ctrl+a")});
    const QString addDialog = m_x.windowNamed(QStringLiteral("^Add Domain Names$"));
    ASSERT_FALSE(addDialog.isEmpty());
    for (const QString &name : kNames) {
        m_x.type(addDialog, name);
        m_x.keys(addDialog, {QStringLiteral("Return")});
    }
    m_x.keys(addDialog, {QStringLiteral("alt+o")});

    // The tool-bar button; with no row ticked it asks whether to scan them all.
    m_x.focus(mainWindow);
    m_x.xdotool(
        {QStringLiteral("mousemove"), QStringLiteral("--window"), mainWindow, QString::number(m_startButtonAt.x()),
            QString::number(m_startButtonAt.y()), QStringLiteral("click"), QStringLiteral("1")});
    const QString question = m_x.windowNamed(QStringLiteral("^Scan all domains\\?$"));
    ASSERT_FALSE(question.isEmpty()) << "the click at " << m_startButtonAt.x() << "," << m_startButtonAt.y()
                                     << " did not reach Start Update";
    m_x.keys(question, {QStringLiteral("alt+y")});

    // Every check has asked its last question once the last figure request has come in;
    // its last cell and its pause follow within moments.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            return m_registry.queryCount() >= kRegistryQueries
                && m_web.requestCount() >= kFiguresPerName * int(kNames.size());
        },
        4 * kStepTimeoutMs))
        << m_registry.queryCount() << " registry queries, " << m_web.requestCount() << " web requests";
    QTest::qWait(1500);

    // File > Save (Ctrl+S) into a new file.
    const QString dataFile = m_home.path() + QStringLiteral("/scanned.csv");
    m_x.keys(mainWindow, {QStringLiteral("ctrl+s")});
    const QString saveDialog = m_x.windowNamed(QStringLiteral("^Save As$"));
    ASSERT_FALSE(saveDialog.isEmpty());
    m_x.type(saveDialog, dataFile);
    m_x.keys(saveDialog, {QStringLiteral("Return")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFileInfo::exists(dataFile); }, kStepTimeoutMs))
        << "the data file was not written";

    m_x.keys(mainWindow, {QStringLiteral("alt+f"), QStringLiteral("x")});
    m_x.keys(m_x.windowNamed(QStringLiteral("^Quit Corvane$")), {QStringLiteral("alt+y")});
    ASSERT_TRUE(program.waitForFinished(kStepTimeoutMs)) << "the program did not end";
    EXPECT_EQ(program.exitCode(), 0);

    const QStringList lines = QString::fromUtf8(TestSupport::readFile(dataFile)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), kNames.size()) << TestSupport::readFile(dataFile).toStdString();
    for (qsizetype i = 0; i < kNames.size(); ++i)
        EXPECT_EQ(lines[i].split(u','), expectedLine(kNames[i])) << kNames[i].toStdString();

    QStringList asked;
    for (const QByteArray &query : m_registry.queries())
        asked.append(QString::fromLatin1(query));
    asked.sort();
    EXPECT_EQ(asked,
        (QStringList {QStringLiteral("domain example.com\r\n"), QStringLiteral("domain free-one.net\r\n"),
            QStringLiteral("fourth.info\r\n"), QStringLiteral("free5.org\r\n"), QStringLiteral("free8.biz\r\n"),
            QStringLiteral("seventh.us\r\n"), QStringLiteral("sixth.mobi\r\n"), QStringLiteral("third.cc\r\n")}));
}

} // namespace
