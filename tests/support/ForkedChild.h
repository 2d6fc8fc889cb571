#pragma once

#include <QByteArray>

#include <functional>

// Runs work in a forked copy of this process and returns what it reported: for what a
// test must not do to its own process (a file-size limit, a dropped user, a signal
// that would end it), or to see how a process set up in a given way behaves.
//
// work runs on the child's only thread; its return value goes back to the parent
// through a pipe. The child then ends by _exit(0), or by work's own _exit with another
// status. A child still running after timeoutMs is killed.
namespace ForkedChild {

struct Outcome
{
    bool started = false; // false when no child could be made
    bool exited = false; // ended by _exit rather than by a signal
    int exitStatus = -1;
    int signal = 0; // the signal that ended it, when !exited
    QByteArray report; // what work returned (or wrote to reportFd() before its _exit)
};

Outcome run(const std::function<QByteArray()> &work, int timeoutMs = 120000);

// Runs work in a child that starts as a process started from a plain shell does (the
// signal of a file-size limit at its default), sets itself up as the program's entry
// does, and then has a file-size limit of limitBytes. Whether a write past the limit
// ends the process or fails is then the program's own doing. A child that cannot set
// the limit reports "no limit: " and the reason.
Outcome runAsTheProgramUnderFileSizeLimit(qint64 limitBytes, const std::function<QByteArray()> &work);

// In the child: the pipe's end, for a work that leaves by its own _exit after writing.
int reportFd();

} // namespace ForkedChild
