#include "WhoisLookupTask.h"

#include "WhoisChecker.h"

#include <thread>
#include <utility>

WhoisLookupTask::WhoisLookupTask(ProgramState &state, const QString &domain, Deliver deliver)
    : m_state(&state)
    , m_domain(domain)
    , m_deliver(std::move(deliver))
{ }

void WhoisLookupTask::run()
{
    WhoisChecker checker(*m_state);
    const QString text = checker.getFullWhois(m_domain);
    if (m_deliver)
        m_deliver(text);
}

void WhoisLookupTask::start(WhoisLookupTask task)
{
    std::thread([task = std::move(task)]() mutable { task.run(); }).detach();
}
