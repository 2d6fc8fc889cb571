#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// The edge of work of ours that a thread or Qt's event loop calls: a thread's body, a
// slot, an event handler, a queued hand-off. An exception let out there ends the whole
// process (out of a thread body) or passes through Qt's own frames, which are not made
// for it (out of a slot). Guarded runs such work and stops whatever it throws right at
// that edge: the failure is printed to the error stream with the place, and the caller
// learns that the work did not end normally, so it can end its row or dialog as a
// failure while the process goes on.
namespace Guarded {

// Prints the exception now being handled, with the place; call it only inside a catch
// block. Never throws, also when memory is exhausted.
void reportCurrentException(const char *where) noexcept;

// Runs work; true when it returned, false when it threw (the failure is printed).
template<typename Work>
bool run(const char *where, Work &&work) noexcept
{
    try {
        std::invoke(std::forward<Work>(work));
        return true;
    } catch (...) {
        reportCurrentException(where);
        return false;
    }
}

// For work that gives a value: its value, or fallback when it threw (printed).
template<typename T, typename Work>
T value(const char *where, T fallback, Work &&work) noexcept
{
    try {
        return std::invoke(std::forward<Work>(work));
    } catch (...) {
        reportCurrentException(where);
        return fallback;
    }
}

// Runs body under run() on a new thread that nobody keeps or joins. False when no
// thread could be made (printed like any failure); body has then not run, and what it
// captured is dropped, so a caller that must still end the work keeps its own share.
template<typename Body>
bool startThread(const char *where, Body body) noexcept
{
    try {
        std::thread([where, body = std::move(body)]() mutable { run(where, body); }).detach();
        return true;
    } catch (...) {
        reportCurrentException(where);
        return false;
    }
}

// Runs share(0) .. share(count - 1) at once: share 0 on the calling thread, each other
// on a helper thread that is joined before this returns. A helper that cannot be started
// has its share run on the calling thread instead. Whatever a share throws stays off the
// helper's edge (it would end the process there): the first such exception is thrown
// again here, on the calling thread, once every helper has ended.
template<typename Share>
void inParallel(size_t count, const Share &share)
{
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto guardedShare = [&](size_t index) noexcept {
        try {
            share(index);
        } catch (...) {
            const std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    size_t started = 1; // shares from here on have no thread of their own
    try {
        helpers.reserve(count - 1);
        for (; started < count; ++started)
            helpers.emplace_back(guardedShare, started);
    } catch (...) {
        // No thread (or no room for one): the shares left run below.
    }
    guardedShare(0);
    for (size_t index = started; index < count; ++index)
        guardedShare(index);
    for (std::thread &helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

// A callable for connect() and for hand-offs: calls fn with the arguments it takes under
// run(), so nothing it throws reaches the caller. It takes the same leading arguments as
// fn does, so it connects to any signal that fn connects to.
template<typename Fn>
class Slot
{
public:
    Slot(const char *where, Fn fn)
        : m_where(where)
        , m_fn(std::move(fn))
    { }

    template<typename... Args>
    requires std::invocable<const Fn &, Args...>
    void operator()(Args &&...args) const
    {
        run(m_where, [&] { std::invoke(m_fn, std::forward<Args>(args)...); });
    }

private:
    const char *m_where;
    Fn m_fn;
};

template<typename Fn>
Slot<std::decay_t<Fn>> slot(const char *where, Fn &&fn)
{
    return Slot<std::decay_t<Fn>>(where, std::forward<Fn>(fn));
}

} // namespace Guarded
