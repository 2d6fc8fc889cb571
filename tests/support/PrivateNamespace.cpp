/*
 * Lets a test that needs root rerun itself, filtered to just that test, as a child of the same
 * program inside the namespace that ns-run.sh builds, then turns the child's output into this
 * test's outcome. The child is recognised by a marker variable in its environment, which inside()
 * checks.
 */
#include "PrivateNamespace.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Only the presence of this variable counts, not its value.
const char *const InsideMarker = "CORVANE_TEST_IN_PRIVATE_NAMESPACE";

} // namespace

bool PrivateNamespace::inside()
{
    return qEnvironmentVariableIsSet(InsideMarker);
}

void PrivateNamespace::runCurrentTestInside(const QStringList &hostNames, int timeoutMs)
{
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    ASSERT_NE(test, nullptr);
    // "Suite.Name" serves both as the --gtest_filter value and as the text searched for in the
    // child's output.
    const QString name = QString::fromUtf8(test->test_suite_name()) + u'.' + QString::fromUtf8(test->name());
    if (geteuid() != 0)
        GTEST_SKIP() << "a private namespace needs root; " << name.toStdString() << " is skipped";
    // Each tool is looked up on PATH first and then in the sbin directories, which a root PATH may
    // lack.
    for (const char *tool : {"unshare", "ip", "mount"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
            && QStandardPaths::findExecutable(
                QString::fromLatin1(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                   .isEmpty())
            GTEST_SKIP() << tool << " is missing; " << name.toStdString() << " is skipped";
    }

    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child inherits this whole environment plus the marker, so its inside() is true.
    env.insert(QString::fromLatin1(InsideMarker), QStringLiteral("1"));
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments {QStringLiteral(CORVANE_TEST_SUPPORT_DIR "/ns-run.sh")};
    arguments += hostNames;
    arguments
        += {QStringLiteral("--"), QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + name};
    inner.start(QStringLiteral("bash"), arguments);
    ASSERT_TRUE(inner.waitForStarted(timeoutMs));
    // After a timeout the child is killed and reaped before its output is read.
    const bool finished = inner.waitForFinished(timeoutMs);
    if (!finished) {
        inner.kill();
        inner.waitForFinished();
    }
    const std::string output = QString::fromLocal8Bit(inner.readAll()).toStdString();
    ASSERT_TRUE(finished) << "the run inside the namespace did not end:\n" << output;
    // The test program prints its first test's start only once it runs inside.
    if (output.find("[ RUN      ] " + name.toStdString()) == std::string::npos)
        GTEST_SKIP() << "a private namespace could not be made; " << name.toStdString() << " is skipped:\n" << output;
    // A child that started the test but skipped it skips it here too, rather than counting as a
    // failure.
    if (output.find("[  SKIPPED ] " + name.toStdString()) != std::string::npos)
        GTEST_SKIP() << "skipped inside the namespace:\n" << output;
    EXPECT_EQ(inner.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(inner.exitCode(), 0) << output;
    EXPECT_NE(output.find("[       OK ] " + name.toStdString()), std::string::npos) << output;
}
