#include "ThreadHandoff.h"

#include "Guarded.h"

#include <QThread>

#include <future>

ThreadHandoff::ThreadHandoff(QObject *parent)
    : QObject(parent)
{
    connect(this, &ThreadHandoff::pending, this, &ThreadHandoff::drain, Qt::QueuedConnection);
}

void ThreadHandoff::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(fn));
    }
    emit pending();
}

void ThreadHandoff::run(const std::function<void()> &fn)
{
    if (QThread::currentThread() == thread()) {
        Guarded::run("ThreadHandoff", fn);
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    // The wait ends however fn ends; a failure stays on the owning thread (printed there).
    // It has no time bound of its own, and must not: the queued call refers to fn and done
    // on this stack, so returning before it ran would leave it pointing at nothing. The
    // owning thread serves its queue for the whole run (its modal dialogs run the event
    // loop too), and quitting ends the process without waiting for anyone.
    post([&fn, &done] {
        Guarded::run("ThreadHandoff", fn);
        done.set_value();
    });
    finished.wait();
}

void ThreadHandoff::drain()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_queue);
    }
    // Each function on its own: one that fails is printed and the others still run.
    for (auto &fn : batch)
        Guarded::run("ThreadHandoff", fn);
}
