#pragma once

// Helpers for the scan tests: buttons and status pane stand-ins that record what a scan
// did to them, the engine pointed at loopback services, and a wait for every scan and
// check thread to end.

#include "DomainCheckTask.h"
#include "FakeHttpServer.h"
#include "ScanControls.h"
#include "ScanThread.h"
#include "ServiceEndpoints.h"
#include "TestSupport.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

// "Start Update", "Stop Update" and the status pane as a scan sees them, recording every
// change as "start on", "start off", "stop on", "stop off" or "status <text>".
class RecordingScanControls : public ScanControls
{
public:
    explicit RecordingScanControls(bool startEnabled = true)
        : m_start(startEnabled)
    { }

    bool isStartEnabled() const override { return m_start.load(); }
    void setStartEnabled(bool enabled) override
    {
        m_start.store(enabled);
        record(enabled ? QStringLiteral("start on") : QStringLiteral("start off"));
    }
    void setStopEnabled(bool enabled) override
    {
        m_stop.store(enabled);
        record(enabled ? QStringLiteral("stop on") : QStringLiteral("stop off"));
    }
    void setStatusText(const QString &text) override { record(QStringLiteral("status ") + text); }

    bool isStopEnabled() const { return m_stop.load(); }
    QStringList events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // The status texts written, in order.
    QStringList statusTexts() const
    {
        QStringList texts;
        for (const QString &event : events()) {
            if (event.startsWith(QStringLiteral("status ")))
                texts.append(event.mid(7));
        }
        return texts;
    }

private:
    void record(const QString &event)
    {
        std::lock_guard lock(m_mutex);
        m_events.append(event);
    }

    std::atomic<bool> m_start;
    std::atomic<bool> m_stop {false};
    mutable std::mutex m_mutex;
    QStringList m_events;
};

// Installs endpoints for the helper's lifetime; the earlier ones come back after.
class InstalledEndpoints
{
public:
    explicit InstalledEndpoints(const ServiceEndpoints &endpoints)
        : m_old(ServiceEndpoints::current())
    {
        ServiceEndpoints::setCurrent(endpoints);
    }
    ~InstalledEndpoints() { ServiceEndpoints::setCurrent(m_old); }
    InstalledEndpoints(const InstalledEndpoints &) = delete;
    InstalledEndpoints &operator=(const InstalledEndpoints &) = delete;

private:
    ServiceEndpoints m_old;
};

namespace ScanTestSupport {

// The registry answer for one whois query line, as every scan test's registry gives it:
// a name whose name part starts with "free" is not registered; every other name of the
// eight top-level domains is registered, in its registry's layout, with the registrar
// "Registrar of " + the name and the name servers "NS1." + name and "NS2." + name.
QByteArray registryAnswer(const QByteArray &query);

// What a check writes into the columns Registrar, Availability, Creation, Expiration and
// Name Servers (in that order) for a name answered by registryAnswer.
QStringList expectedRegistryCells(const QString &domain);

// The web figures as every scan test's web service gives them, one server for all four
// services (the request path tells them apart).
FakeHttpServer::Reply figureReply(const FakeHttpServer::Request &request);
inline const QString PageRankValue = QStringLiteral("5");
inline const QString AlexaRankValue = QStringLiteral("1234");
inline const QString AlexaLinksValue = QStringLiteral("567");
inline const QString YahooLinksValue = QStringLiteral("12,345");
inline const QString GoogleLinksValue = QStringLiteral("1,020");

// Runs the event loop until no scan thread and no check-task thread is left.
inline bool waitForAllScans(int timeoutMs = 30000)
{
    return TestSupport::waitUntil(
        [] { return ScanThread::liveThreads() == 0 && DomainCheckTask::liveThreads() == 0; }, timeoutMs);
}

} // namespace ScanTestSupport
