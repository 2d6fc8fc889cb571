#pragma once

#include <concepts>
#include <functional>
#include <thread>
#include <type_traits>
#include <utility>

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
