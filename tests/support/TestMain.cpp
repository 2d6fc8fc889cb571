// The main of every test program: a private HOME, the offscreen platform, a QApplication.
#include "TestSupport.h"
#include "WebTransfer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
// Set once in main before any test runs; read through testHome().
QString s_home;
} // namespace

QString TestSupport::testHome()
{
    return s_home;
}

int main(int argc, char **argv)
{
    // Removed with its contents when main returns.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/corvane-test-home-XXXXXX"));
    if (!home.isValid())
        return 2;
    s_home = home.path();
    const QByteArray homePath = QFile::encodeName(s_home);
    QDir(s_home).mkpath(QStringLiteral(".config"));
    // HOME and XDG_CONFIG_HOME are overwritten; the platform is set only when the caller has not
    // chosen one.
    setenv("HOME", homePath.constData(), 1);
    setenv("XDG_CONFIG_HOME", (homePath + "/.config").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Proxy variables are dropped so no test's traffic goes through a proxy it did not set up.
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    unsetenv("HTTP_PROXY");
    unsetenv("all_proxy");
    WebTransfer::initGlobal(); // before any thread

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
