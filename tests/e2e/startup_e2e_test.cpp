// Starts the real program on a private X server, accepts the terms, quits through
// File > Exit > Yes and checks what it left in a fresh home directory.

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kStepTimeoutMs = 30000;

class StartupEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        }
        ASSERT_TRUE(m_home.isValid());
        QDir(m_home.path()).mkpath(QStringLiteral(".config"));
        startDisplay();
    }

    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
        if (m_xserver.state() != QProcess::NotRunning) {
            m_xserver.terminate();
            if (!m_xserver.waitForFinished(5000))
                m_xserver.kill();
            m_xserver.waitForFinished(5000);
        }
    }

    // Xvfb picks a free display number itself and reports it on the given descriptor.
    void startDisplay()
    {
        m_xserver.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                  QStringLiteral("-screen"), QStringLiteral("0"),
                                                  QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                                  QStringLiteral("tcp")});
        ASSERT_TRUE(m_xserver.waitForStarted(kStepTimeoutMs));
        QByteArray number;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                number += m_xserver.readAllStandardOutput();
                return number.contains('\n');
            },
            kStepTimeoutMs))
            << "Xvfb did not report its display";
        m_display = u':' + QString::fromLatin1(number.trimmed());
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        // The start page goes to a loopback port that refuses, never to the real site.
        env.insert(QStringLiteral("CORVANE_START_PAGE"), QStringLiteral("http://127.0.0.1:1/cvn/start.php"));
        for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "all_proxy"})
            env.remove(QString::fromLatin1(name));
        return env;
    }

    // Runs xdotool with the given arguments; its output, or a failed expectation.
    QString xdotool(const QStringList &arguments)
    {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(kStepTimeoutMs)) {
            tool.kill();
            tool.waitForFinished();
            ADD_FAILURE() << "xdotool timed out: " << arguments.join(u' ').toStdString();
            return {};
        }
        EXPECT_EQ(tool.exitCode(), 0) << arguments.join(u' ').toStdString() << ": "
                                      << tool.readAllStandardError().toStdString();
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }

    // Waits for a visible window of the program matching the search and types keys into it.
    void typeInto(const QStringList &search, const QStringList &keys)
    {
        QStringList arguments{QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible")};
        arguments += search;
        const QString window = xdotool(arguments).split(u'\n').value(0);
        ASSERT_FALSE(window.isEmpty()) << search.join(u' ').toStdString();
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        for (const QString &key : keys)
            xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), key});
    }

    QTemporaryDir m_home;
    QProcess m_xserver;
    QProcess m_program;
    QString m_display;
};

TEST_F(StartupEndToEnd, AcceptTermsThenExitWritesTheSettings)
{
    m_program.setProcessEnvironment(environment());
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Arguments of any kind are ignored.
    m_program.start(QString::fromUtf8(CORVANE_EXECUTABLE),
                    {QStringLiteral("--no-such-option"), QStringLiteral("-style"), QStringLiteral("windows")});
    ASSERT_TRUE(m_program.waitForStarted(kStepTimeoutMs));
    const QString pid = QString::number(m_program.processId());

    // The terms dialog comes first, alone (it has no title).
    typeInto({QStringLiteral("--pid"), pid}, {QStringLiteral("alt+y")});
    // Then the main window: File > Exit, and Yes to the quit question.
    typeInto({QStringLiteral("--name"), QStringLiteral("^Corvane$")}, {QStringLiteral("alt+f"), QStringLiteral("x")});
    typeInto({QStringLiteral("--name"), QStringLiteral("^Quit Corvane$")}, {QStringLiteral("alt+y")});

    ASSERT_TRUE(m_program.waitForFinished(kStepTimeoutMs)) << "the program did not end";
    EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_program.exitCode(), 0);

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

} // namespace
