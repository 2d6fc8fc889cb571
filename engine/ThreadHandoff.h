#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

// Runs functions on the thread this object lives in (normally the GUI thread), handed
// over from any thread.
//
// The functions travel through a queue guarded by a standard mutex, and the wake-up is
// a signal without arguments, so everything a function captures is handed over under a
// lock that the thread sanitizer can see (Qt's own event queue is invisible to it).
class ThreadHandoff : public QObject
{
    Q_OBJECT

public:
    explicit ThreadHandoff(QObject *parent = nullptr);

    // Queues fn and returns at once; on the owning thread fn still runs later, from the
    // event loop, like any queued call. What fn throws stops there and is printed.
    void post(std::function<void()> fn);
    // Runs fn on the owning thread and waits for it; on the owning thread it runs at once.
    // What fn throws is printed and stops there: run() returns as usual, and the caller
    // finds what fn should have done not done (results it was to set left as they were).
    void run(const std::function<void()> &fn);

signals:
    void pending();

private:
    void drain();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
};
