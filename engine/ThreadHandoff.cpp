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
        fn();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    post([&fn, &done] {
        // A failure goes back to the waiting caller, as if fn had run there; the wait
        // ends either way.
        try {
            fn();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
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
