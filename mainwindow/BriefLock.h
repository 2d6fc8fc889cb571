#pragma once

#include <chrono>
#include <thread>

// A lock for critical sections of a microsecond or so, such as one table cell read or
// written, that many threads take at once: the scan thread, every check task and the
// GUI thread.
//
// A standard lock that finds itself taken puts the thread to sleep in the kernel, and
// the thread wakes tens to hundreds of microseconds after the holder let go (longest on
// virtual machines, where an idle processor has to be woken first). That is many times
// the work the lock guards, and for the scan thread it is longer than a new check
// thread takes to start and count itself in, so it changes how many rows a poll starts.
// This lock first tries again for a short while on the processor, where the holder's
// microsecond passes, and only then waits like the standard lock it wraps. On a single
// processor the holder cannot run while we try, so it waits at once.
//
// Mutex is a standard lock type; the shared members exist when it has them. The
// wrapped lock does all locking, so tools that watch the standard locks (the thread
// sanitizer) see every acquisition and release.
template<typename Mutex>
class BriefLock
{
public:
    void lock()
    {
        if (!retryBriefly([this] { return m_mutex.try_lock(); }))
            m_mutex.lock();
    }
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

    void lock_shared() requires requires(Mutex &m) { m.lock_shared(); }
    {
        if (!retryBriefly([this] { return m_mutex.try_lock_shared(); }))
            m_mutex.lock_shared();
    }
    bool try_lock_shared() requires requires(Mutex &m) { m.try_lock_shared(); }
    {
        return m_mutex.try_lock_shared();
    }
    void unlock_shared() requires requires(Mutex &m) { m.unlock_shared(); }
    {
        m_mutex.unlock_shared();
    }

private:
    // Long enough for a holder that is running to finish a cell; short enough that a
    // holder that is not running (preempted, or in a longer section) costs little
    // processor time before we sleep.
    static constexpr std::chrono::microseconds RetryFor {100};
    static constexpr int TriesPerClockLook = 16;

    static void relax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
        asm volatile("yield");
#endif
    }

    // True once tryLock succeeded; false when the time ran out (or retrying cannot help).
    template<typename TryLock>
    static bool retryBriefly(TryLock tryLock)
    {
        if (tryLock())
            return true;
        static const bool holderCanRun = std::thread::hardware_concurrency() > 1;
        if (!holderCanRun)
            return false;
        const auto giveUpAt = std::chrono::steady_clock::now() + RetryFor;
        for (;;) {
            for (int i = 0; i < TriesPerClockLook; ++i) {
                relax();
                if (tryLock())
                    return true;
            }
            if (std::chrono::steady_clock::now() >= giveUpAt)
                return false;
        }
    }

    Mutex m_mutex;
};
