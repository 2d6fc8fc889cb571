#include "ThreadHandoff.h"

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
        fn();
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
    for (auto &fn : batch)
        fn();
}
