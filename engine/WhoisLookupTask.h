#pragma once

#include <QString>

#include <functional>

struct ProgramState;

// One full whois lookup off the GUI thread: makes its own checker (with the whois proxy
// rule), runs the lookup and hands the text to deliver. deliver is called on the lookup
// thread; it must carry the text over to whatever thread shows it.
class WhoisLookupTask
{
public:
    using Deliver = std::function<void(const QString &text)>;

    // Only stores its arguments; state must outlive run().
    WhoisLookupTask(ProgramState &state, const QString &domain, Deliver deliver);

    // The body of the lookup thread. Never throws: a lookup stopped by a failure is
    // printed and delivers "Error!".
    void run();

    // Runs task on a new thread of its own, which nothing keeps or joins, and returns.
    // When no thread can be made, "Error!" is delivered at once.
    static void start(WhoisLookupTask task);

    QString domain() const { return m_domain; }

private:
    void deliver(const QString &text) const;

    ProgramState *m_state;
    QString m_domain;
    Deliver m_deliver;
};
