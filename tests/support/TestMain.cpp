// The main of every test program: a private HOME, the offscreen platform, a QApplication.
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
QString s_home;

// Threads of this process whose name starts with prefix (Linux names them in /proc).
int threadsNamed(const QByteArray &prefix)
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task) + QStringLiteral("/comm"));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith(prefix))
            ++count;
    }
    return count;
}

// A network manager waits five seconds for its network-access thread to end and then
// leaves it to end by itself; on a loaded machine (the sanitizer builds) that thread
// can still be winding down when the tests are over, and it reads the application
// object as it ends. The application waits for it, for half a minute at most.
void waitForLeftNetworkThreads()
{
    QElapsedTimer clock;
    clock.start();
    while (threadsNamed("QNetworkAccessM") > 0 && clock.elapsed() < 30000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}
} // namespace

QString TestSupport::testHome()
{
    return s_home;
}

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/corvane-test-home-XXXXXX"));
    if (!home.isValid())
        return 2;
    s_home = home.path();
    const QByteArray homePath = QFile::encodeName(s_home);
    QDir(s_home).mkpath(QStringLiteral(".config"));
    setenv("HOME", homePath.constData(), 1);
    setenv("XDG_CONFIG_HOME", (homePath + "/.config").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    unsetenv("HTTP_PROXY");
    unsetenv("all_proxy");

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    waitForLeftNetworkThreads();
    return result;
}
