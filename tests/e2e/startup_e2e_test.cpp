// Starts the real program on a private X server, accepts the terms, quits through
// File > Exit > Yes and checks what it left in a fresh home directory.

#include "XSession.h"

#include <QDir>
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

} // namespace
