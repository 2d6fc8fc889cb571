#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A private X server for the end-to-end tests: Xvfb on a display number it picks itself,
// the program under test started on it, and xdotool to find its windows and type into
// them. Everything it started ends with it (the program first, then the X server).
class XSession
{
public:
    explicit XSession(int stepTimeoutMs = 30000);
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    // Empty when every tool is on the PATH (or in /usr/sbin or /sbin); otherwise why a
    // test needing them cannot run, e.g. "Xvfb is not installed".
    static QString missingTool(const QStringList &tools);

    // Starts Xvfb with a 1280x1024x24 screen and any further arguments; false (see
    // errorString) when it does not come up within the step time-out.
    bool start(const QStringList &extraArguments = {});
    QString errorString() const { return m_error; }
    QString display() const { return m_display; }

    // The environment the program runs in on this display: Qt on xcb, HOME and the
    // configuration directories inside home, no proxy, and the start page on a loopback
    // port that refuses, never the real site.
    QProcessEnvironment programEnvironment(const QString &home) const;
    // The program under test; the session kills it if it is still running at the end.
    QProcess &program() { return m_program; }

    // Runs xdotool with the given arguments; its output, or a failed expectation.
    QString xdotool(const QStringList &arguments);
    // The first visible window matching the xdotool search (waits for it); empty if none.
    QString window(const QStringList &search);
    QString windowNamed(const QString &namePattern) { return window({QStringLiteral("--name"), namePattern}); }
    void focus(const QString &windowId);
    // Focuses the window, then presses the keys one after another.
    void keys(const QString &windowId, const QStringList &keyNames);
    // Focuses the window, then types the text.
    void type(const QString &windowId, const QString &text);

private:
    int m_stepTimeoutMs;
    QProcess m_xserver;
    QProcess m_program;
    QString m_display;
    QString m_error;
};
