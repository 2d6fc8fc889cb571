// Starts the real program on a private X server, accepts the terms, quits through
// File > Exit > Yes and checks what it left in a fresh home directory. With a start page
// on loopback: a click on its link reaches the user's browser, and the quit road ends
// the program at once while the page is still being painted, its painter with it.

#include "FakeHttpServer.h"
#include "TestSupport.h"
#include "XSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kStepTimeoutMs = 30000;

class StartupEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString missing = XSession::missingTool({QStringLiteral("Xvfb"), QStringLiteral("xdotool")});
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(m_home.isValid());
        QDir(m_home.path()).mkpath(QStringLiteral(".config"));
        ASSERT_TRUE(m_x.start()) << m_x.errorString().toStdString();
    }

    // Waits for a visible window of the program matching the search and types keys into it.
    void typeInto(const QStringList &search, const QStringList &keys)
    {
        const QString window = m_x.window(search);
        ASSERT_FALSE(window.isEmpty()) << search.join(u' ').toStdString();
        m_x.keys(window, keys);
    }

    // Starts the program with its start page at the server, and accepts the terms.
    void startWithPage(const FakeHttpServer &server, const QString &browser = {})
    {
        QProcess &program = m_x.program();
        QProcessEnvironment environment = m_x.programEnvironment(m_home.path());
        environment.insert(QStringLiteral("CORVANE_START_PAGE"), server.base() + QStringLiteral("/cvn/start.php"));
        if (!browser.isEmpty())
            environment.insert(QStringLiteral("BROWSER"), browser);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QString::fromUtf8(CORVANE_EXECUTABLE), {});
        ASSERT_TRUE(program.waitForStarted(kStepTimeoutMs));
        typeInto({QStringLiteral("--pid"), QString::number(program.processId())}, {QStringLiteral("alt+y")});
    }

    // The program's page painters now running (by process id).
    QList<QByteArray> painters()
    {
        QList<QByteArray> found;
        const QByteArray parent = QByteArray::number(m_x.program().processId());
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(entry));
            const qsizetype close = stat.lastIndexOf(')');
            if (close > 0 && stat.contains("(corvane-page-pa") && stat.mid(close + 2).split(' ').value(1) == parent)
                found.append(entry.toLatin1());
        }
        return found;
    }

    QTemporaryDir m_home;
    XSession m_x {kStepTimeoutMs};
};

TEST_F(StartupEndToEnd, AcceptTermsThenExitWritesTheSettings)
{
    QProcess &program = m_x.program();
    program.setProcessEnvironment(m_x.programEnvironment(m_home.path()));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Arguments of any kind are ignored.
    program.start(QString::fromUtf8(CORVANE_EXECUTABLE),
        {QStringLiteral("--no-such-option"), QStringLiteral("-style"), QStringLiteral("windows")});
    ASSERT_TRUE(program.waitForStarted(kStepTimeoutMs));
    const QString pid = QString::number(program.processId());

    // The terms dialog comes first, alone (it has no title).
    typeInto({QStringLiteral("--pid"), pid}, {QStringLiteral("alt+y")});
    // Then the main window: File > Exit, and Yes to the quit question.
    typeInto({QStringLiteral("--name"), QStringLiteral("^Corvane$")}, {QStringLiteral("alt+f"), QStringLiteral("x")});
    typeInto({QStringLiteral("--name"), QStringLiteral("^Quit Corvane$")}, {QStringLiteral("alt+y")});

    ASSERT_TRUE(program.waitForFinished(kStepTimeoutMs)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const QString file = m_home.path() + QStringLiteral("/.config/net/velmora/corvane.conf");
    ASSERT_TRUE(QFileInfo::exists(file));
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("licenseagreementstatus")).toString(), QStringLiteral("true"));
    EXPECT_EQ(settings.value(QStringLiteral("mfwidth")).toString(), QStringLiteral("878"));
    EXPECT_EQ(settings.value(QStringLiteral("mfheight")).toString(), QStringLiteral("500"));
    EXPECT_TRUE(settings.contains(QStringLiteral("mfposx")));
    EXPECT_TRUE(settings.contains(QStringLiteral("mfposy")));
    EXPECT_EQ(settings.value(QStringLiteral("maxthread")).toString(), QStringLiteral("4"));
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(settings.value(QStringLiteral("mftblanalyzerwidth%1").arg(i)).toString(), QStringLiteral("120")) << i;
    EXPECT_TRUE(QFileInfo(m_home.path() + QStringLiteral("/.cvnconfig")).isDir());
    // No proxies: no proxy file.
    EXPECT_FALSE(QFileInfo::exists(m_home.path() + QStringLiteral("/.cvnconfig/cvnproxy.txt")));
}

// The start page is shown as a picture; a click on its link goes to the browser named by
// the user's environment, with the link's address.
TEST_F(StartupEndToEnd, ClickOnTheStartPagesLinkOpensItInTheBrowser)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.start());
    // One link over the whole first lines of the pane.
    server.setReply({.body = "<html><body><p><a href=\"http://127.0.0.1:9/news.html\">"
            + QByteArray("Read the news of the week. ").repeated(60) + "</a></p></body></html>"});
    const QString clicked = m_home.filePath(QStringLiteral("clicked"));
    const QString browser = m_home.filePath(QStringLiteral("browser"));
    {
        QFile script(browser);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$1\" > '" + QFile::encodeName(clicked) + "'\n");
    }
    QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    startWithPage(server, browser);
    const QString window = m_x.window({QStringLiteral("--name"), QStringLiteral("^Corvane$")});
    ASSERT_FALSE(window.isEmpty());
    // Clicked until the page is in view (the pane below the menu bar): only then does a
    // click there reach the browser.
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(clicked) && clock.elapsed() < kStepTimeoutMs) {
        m_x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("300"),
            QStringLiteral("50"), QStringLiteral("click"), QStringLiteral("1")});
        TestSupport::waitUntil([&] { return QFileInfo::exists(clicked); }, 500);
    }
    ASSERT_TRUE(QFileInfo::exists(clicked)) << "the browser was not started";
    TestSupport::waitUntil([&] { return !TestSupport::readFile(clicked).isEmpty(); }, 2000);
    EXPECT_EQ(TestSupport::readFile(clicked).trimmed(), "http://127.0.0.1:9/news.html");
}

// File > Exit while a costly start page is still being painted: the program ends at once
// and its painter with it.
TEST_F(StartupEndToEnd, ExitWhileTheStartPageIsPaintedEndsAtOnce)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.start());
    QByteArray sheet = "<style>";
    for (int rule = 0; rule < 40000; ++rule)
        sheet += "[title=\"t" + QByteArray::number(rule) + "\"] { color: #102030 }\n";
    server.setReply({.body
        = "<html><head>" + sheet + "</style></head><body>" + QByteArray("<br>").repeated(300000) + "</body></html>"});
    startWithPage(server);
    QList<QByteArray> running;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(running = painters()).isEmpty(); }, kStepTimeoutMs));

    typeInto({QStringLiteral("--name"), QStringLiteral("^Corvane$")}, {QStringLiteral("alt+f"), QStringLiteral("x")});
    typeInto({QStringLiteral("--name"), QStringLiteral("^Quit Corvane$")}, {QStringLiteral("alt+y")});
    QElapsedTimer clock;
    clock.start();
    QProcess &program = m_x.program();
    ASSERT_TRUE(program.waitForFinished(kStepTimeoutMs)) << "the program did not end";
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(program.exitCode(), 0);
    // Gone, or ended and waiting for whoever took it over to reap it.
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            const QByteArray stat
                = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(running.constFirst())));
            const qsizetype close = stat.lastIndexOf(')');
            return stat.isEmpty() || (close > 0 && stat.mid(close + 2, 1) == "Z");
        },
        3000));
}

} // namespace
