#pragma once

// A main window whose scans run for real against a loopback whois registry, in a fresh
// home with the terms accepted and the start page on loopback.

#include "DomainCheckTask.h"
#include "FrameTestSupport.h"
#include "LoopbackRegistry.h"
#include "ScanTestSupport.h"
#include "ScanThread.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class ScanFrameTest : public ::testing::Test
{
protected:
    // The usual window: every registry on the loopback one, no web figure fetched, shown.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startRegistry());
        QList<QPair<QString, QString>> settings {{QStringLiteral("licenseagreementstatus"), QStringLiteral("true")}};
        for (const char *figure : {"scanalexarank", "scanalexabl", "scangooglepr", "scangooglebl", "scanyahoobl"})
            settings.append({QString::fromLatin1(figure), QStringLiteral("false")});
        ASSERT_NO_FATAL_FAILURE(startFrame(m_registry.endpointsFor(ServiceEndpoints::current()), settings, true));
    }

    void TearDown() override
    {
        m_registry.releaseAnswers();
        EXPECT_TRUE(ScanTestSupport::waitForAllScans());
        QApplication::processEvents();
    }

    void startRegistry() { ASSERT_TRUE(m_registry.start()) << m_registry.errorString().toStdString(); }

    // Installs the endpoints, writes the settings and builds the window.
    void startFrame(const ServiceEndpoints &endpoints, const QList<QPair<QString, QString>> &settings, bool shown)
    {
        m_endpoints = std::make_unique<InstalledEndpoints>(endpoints);
        m_home.writeSettings(settings);
        m_frame = std::make_unique<MainFrame>();
        if (shown) {
            m_frame->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
        }
    }

    LoopbackRegistry m_registry {&ScanTestSupport::registryAnswer};
    FreshHome m_home;
    LoopbackStartPage m_startPage;
    std::unique_ptr<InstalledEndpoints> m_endpoints;
    UserPrompts::Script m_prompts;
    std::unique_ptr<MainFrame> m_frame;
};
