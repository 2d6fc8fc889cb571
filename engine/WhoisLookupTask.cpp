#include "WhoisLookupTask.h"

#include "Guarded.h"
#include "ResultTexts.h"
#include "WhoisChecker.h"

#include <memory>
#include <utility>

WhoisLookupTask::WhoisLookupTask(ProgramState &state, const QString &domain, Deliver deliver)
    : m_state(&state)
    , m_domain(domain)
    , m_deliver(std::move(deliver))
{ }

void WhoisLookupTask::run()
{
    // A lookup stopped by a failure still ends: its dialog shows the failure text.
    deliver(Guarded::value("WhoisLookupTask", QString(ResultText::Error),
        [this] { return WhoisChecker(*m_state).getFullWhois(m_domain); }));
}

void WhoisLookupTask::deliver(const QString &text) const
{
    if (m_deliver)
        Guarded::run("WhoisLookupTask", [this, &text] { m_deliver(text); });
}

void WhoisLookupTask::start(WhoisLookupTask task)
{
    // Shared, so the task is still at hand when no thread can be made for it.
    const auto shared = std::make_shared<WhoisLookupTask>(std::move(task));
    if (!Guarded::startThread("WhoisLookupTask", [shared] { shared->run(); }))
        shared->deliver(QString(ResultText::Error));
}
