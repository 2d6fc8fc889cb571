/*
 * Forks the test process, runs a function in the child and hands its result back to the parent
 * through a pipe, along with how the child ended. The parent reads until end of file or until the
 * time runs out, kills the child on time-out, then reaps it.
 */
#include "ForkedChild.h"

#include "ProcessSetup.h"

#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Set only in the forked child, to the pipe's write end.
int s_reportFd = -1;

void writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        // A pipe write may take only part of the bytes, so it loops; any error but EINTR ends it
        // silently.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            return;
    }
}
} // namespace

int ForkedChild::reportFd()
{
    return s_reportFd;
}

ForkedChild::Outcome ForkedChild::run(const std::function<QByteArray()> &work, int timeoutMs)
{
    Outcome outcome;
    int ends[2];
    if (::pipe(ends) != 0)
        return outcome;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return outcome;
    }
    if (child == 0) {
        ::close(ends[0]);
        s_reportFd = ends[1];
        writeAll(ends[1], work());
        ::_exit(0);
    }
    outcome.started = true;
    ::close(ends[1]);
    QElapsedTimer clock;
    clock.start();
    bool killed = false;
    for (;;) {
        pollfd readable {ends[0], POLLIN, 0};
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            ::kill(child, SIGKILL);
            killed = true;
            break;
        }
        const int ready = ::poll(&readable, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll time-out leads back to the check at the loop's top, which kills the child.
        if (ready <= 0)
            continue; // the time left is checked above
        char buffer[4096];
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n > 0)
            outcome.report.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // exited is false whenever the time ran out, whatever the status says.
    outcome.exited = !killed && WIFEXITED(status);
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

ForkedChild::Outcome ForkedChild::runAsTheProgramUnderFileSizeLimit(
    qint64 limitBytes, const std::function<QByteArray()> &work)
{
    return run([&] {
        std::signal(SIGXFSZ, SIG_DFL);
        setUpProcess();
        rlimit limit {};
        // Only the soft limit changes and the hard limit read here is kept, so a limitBytes above
        // it makes setrlimit fail.
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(limitBytes);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return QByteArray("no limit: ") + std::strerror(errno);
        return work();
    });
}
