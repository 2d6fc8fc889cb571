#pragma once

// Helpers for the main window's tests: a fresh home and settings location per test,
// start-page addresses on loopback only, a capture of the error stream, and a fixture
// with a main window ready for use.

#include "MainFrame.h"
#include "ServiceEndpoints.h"
#include "SettingsStore.h"
#include "TestSupport.h"
#include "UserPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

// HOME and XDG_CONFIG_HOME point into a new empty directory for the helper's lifetime.
class FreshHome
{
public:
    FreshHome()
        : m_dir(QDir::tempPath() + QStringLiteral("/corvane-home-XXXXXX"))
        , m_oldHome(qgetenv("HOME"))
        , m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    {
        QDir(m_dir.path()).mkpath(QStringLiteral(".config"));
        qputenv("HOME", QFile::encodeName(home()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    }
    ~FreshHome()
    {
        qputenv("HOME", m_oldHome);
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    FreshHome(const FreshHome &) = delete;
    FreshHome &operator=(const FreshHome &) = delete;

    QString home() const { return m_dir.path(); }
    QString configHome() const { return m_dir.path() + QStringLiteral("/.config"); }
    QString settingsFile() const { return configHome() + QStringLiteral("/net/velmora/corvane.conf"); }
    QString settingsDir() const { return home() + QStringLiteral("/.cvnconfig"); }
    QString proxyFile() const { return settingsDir() + QStringLiteral("/cvnproxy.txt"); }

    // Writes the settings file by hand, values exactly as given (no quoting).
    void writeSettings(const QList<QPair<QString, QString>> &keys) const
    {
        QDir().mkpath(QFileInfo(settingsFile()).path());
        QByteArray text = "[General]\n";
        for (const auto &[key, value] : keys)
            text += key.toUtf8() + '=' + value.toUtf8() + '\n';
        writeFile(settingsFile(), text);
    }

    void writeProxyFile(const QByteArray &content) const
    {
        QDir().mkpath(settingsDir());
        writeFile(proxyFile(), content);
    }

    static void writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(content);
    }

    // One key as stored in the settings file, or an invalid value when absent.
    QVariant storedValue(const QString &key) const
    {
        QSettings node(settingsFile(), QSettings::IniFormat);
        return node.value(key);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
};

// The start page (and every other service) points at loopback while the helper lives.
class LoopbackStartPage
{
public:
    // Port 1 on loopback refuses connections: a start page that fails at once.
    explicit LoopbackStartPage(const QString &address = QStringLiteral("http://127.0.0.1:1/cvn/start.php"))
        : m_old(ServiceEndpoints::current())
    {
        ServiceEndpoints endpoints = m_old;
        endpoints.startPageAddress = address;
        ServiceEndpoints::setCurrent(endpoints);
    }
    ~LoopbackStartPage() { ServiceEndpoints::setCurrent(m_old); }

private:
    ServiceEndpoints m_old;
};

// Everything written to the error stream (stderr) while the helper lives.
class CapturedErrors
{
public:
    CapturedErrors()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(m_file.handle(), STDERR_FILENO);
    }
    ~CapturedErrors() { restore(); }
    CapturedErrors(const CapturedErrors &) = delete;
    CapturedErrors &operator=(const CapturedErrors &) = delete;

    QString text()
    {
        std::fflush(stderr);
        return QString::fromLocal8Bit(TestSupport::readFile(m_file.fileName()));
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

// A main window in a fresh home with the terms already accepted, the start page on
// loopback and the prompts scripted; shown (and exposed) if the test asks for that.
class MainFrameTest : public ::testing::Test
{
protected:
    explicit MainFrameTest(bool shown)
        : m_shown(shown)
    { }

    void SetUp() override
    {
        m_home.writeSettings({{QStringLiteral("licenseagreementstatus"), QStringLiteral("true")}});
        m_frame = std::make_unique<MainFrame>();
        if (m_shown) {
            m_frame->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
        }
    }

    FreshHome m_home;
    LoopbackStartPage m_startPage;
    UserPrompts::Script m_prompts;
    std::unique_ptr<MainFrame> m_frame;

private:
    bool m_shown;
};
