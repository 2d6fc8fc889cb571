/*
 * Runs a private Xvfb server for end-to-end tests and drives windows on it through xdotool child
 * processes. start launches Xvfb and reads the display number it prints. programEnvironment and
 * xdotool both point DISPLAY at that number, so start must succeed before either is used. Each
 * xdotool call is a separate blocking process bounded by the step time-out, and it reports
 * failures as gtest failures rather than return values.
 */
#include "XSession.h"

#include "TestSupport.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

XSession::XSession(int stepTimeoutMs)
    : m_stepTimeoutMs(stepTimeoutMs)
{ }

XSession::~XSession()
{
    // The program is killed outright. The X server is first asked to terminate and is killed only
    // if it has not exited within five seconds.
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

QString XSession::missingTool(const QStringList &tools)
{
    for (const QString &tool : tools) {
        // Searches PATH first, then only /usr/sbin and /sbin; the first tool found in neither is
        // the one reported.
        if (QStandardPaths::findExecutable(tool).isEmpty()
            && QStandardPaths::findExecutable(tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty())
            return tool + QStringLiteral(" is not installed");
    }
    return {};
}

bool XSession::start(const QStringList &extraArguments)
{
    // Xvfb picks a free display number itself and reports it on the given descriptor.
    QStringList arguments {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
        QStringLiteral("0"), QStringLiteral("1280x1024x24")};
    arguments += extraArguments;
    arguments += {QStringLiteral("-nolisten"), QStringLiteral("tcp")};
    // -displayfd 1 makes Xvfb write its display number to standard output, where the wait below
    // reads it.
    m_xserver.start(QStringLiteral("Xvfb"), arguments);
    if (!m_xserver.waitForStarted(m_stepTimeoutMs)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_xserver.errorString();
        return false;
    }
    QByteArray number;
    // Output is appended on every poll because the number may arrive in pieces; a newline marks it
    // complete.
    const bool reported = TestSupport::waitUntil(
        [&] {
            number += m_xserver.readAllStandardOutput();
            return number.contains('\n');
        },
        m_stepTimeoutMs);
    if (!reported) {
        m_error = QStringLiteral("Xvfb did not report its display");
        return false;
    }
    // Xvfb prints only the number, so for example "99\n" becomes ":99".
    m_display = u':' + QString::fromLatin1(number.trimmed());
    return true;
}

QProcessEnvironment XSession::programEnvironment(const QString &home) const
{
    // Starts from the test's own environment and overrides the display, the platform and the
    // home-related variables.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    // Port 1 on loopback is expected to refuse, so the start page never reaches the real site.
    env.insert(QStringLiteral("CORVANE_START_PAGE"), QStringLiteral("http://127.0.0.1:1/cvn/start.php"));
    // Both lower- and upper-case proxy variables are removed, so requests go direct.
    for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.remove(QString::fromLatin1(name));
    return env;
}

QString XSession::xdotool(const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    // On time-out the process is killed and reaped, the test is marked failed and an empty string
    // is returned.
    if (!tool.waitForFinished(m_stepTimeoutMs)) {
        tool.kill();
        tool.waitForFinished();
        ADD_FAILURE() << "xdotool timed out: " << arguments.join(u' ').toStdString();
        return {};
    }
    // A non-zero exit is a non-fatal expectation failure; the trimmed output is still returned.
    EXPECT_EQ(tool.exitCode(), 0) << arguments.join(u' ').toStdString() << ": "
                                  << tool.readAllStandardError().toStdString();
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

QString XSession::window(const QStringList &search)
{
    QStringList arguments {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible")};
    arguments += search;
    // xdotool search prints one window id per line, and only the first is kept. Empty output
    // splits into one empty part, so value(0) gives an empty string.
    return xdotool(arguments).split(u'\n').value(0);
}

void XSession::focus(const QString &windowId)
{
    // --sync makes xdotool wait until the window actually has focus before returning.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId});
}

void XSession::keys(const QString &windowId, const QStringList &keyNames)
{
    focus(windowId);
    // Each key is a separate xdotool call with a 100 ms delay, so the keys are sent strictly in
    // order.
    for (const QString &key : keyNames)
        xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), key});
}

void XSession::type(const QString &windowId, const QString &text)
{
    focus(windowId);
    // The 30 ms delay between typed characters is passed straight to xdotool.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}
