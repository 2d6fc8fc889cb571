/*
 * Starts the helper with posix_spawn on one end of a socket pair, writes it the encoded request
 * and reads back a header, the image's pixels and then the link bytes. run drives all of it from
 * one loop on the calling thread. Each pass checks stop and the wall-clock deadline. Every
 * WatchInterval it also reads the helper's processor time and resident memory from /proc, then
 * polls the socket to send the rest of the request and to read. Child kills and reaps the helper
 * on each way out of run. Once the socket has ended, the loop only waits for the helper to exit,
 * and then endOf and the decoded links decide whether the picture is kept.
 */
#include "PagePainter.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace PagePainter {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Both the period between /proc reads and the longest wait of one poll, so each check in the loop
// comes round about this often.
constexpr auto WatchInterval = 20ms;
const char *const HelperName = "corvane-page-painter";

class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    { }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    // Closes at most once: the descriptor is set to -1, so a later reset or the destructor does
    // nothing.
    void reset()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// The helper while it runs: killed and reaped on every way out, so none is left behind.
class Child
{
public:
    explicit Child(pid_t pid)
        : m_pid(pid)
    { }
    ~Child() { kill(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return m_pid; }
    bool reaped() const { return m_reaped; }
    int status() const { return m_status; }
    const rusage &use() const { return m_use; }
    bool killed() const { return m_killed; }

    // True once the helper has ended (and is reaped).
    bool poll()
    {
        if (m_reaped)
            return true;
        // EINTR retries the wait. Any other failure (such as ECHILD) counts as reaped, so the loop
        // that waits for the end cannot spin on a child it can no longer wait for.
        pid_t done = 0;
        do
            done = wait4(m_pid, &m_status, WNOHANG, &m_use);
        while (done < 0 && errno == EINTR);
        m_reaped = done == m_pid || done < 0;
        return m_reaped;
    }
    // SIGKILL cannot be held off: the wait that follows is short.
    void kill()
    {
        if (m_reaped)
            return;
        ::kill(m_pid, SIGKILL);
        m_killed = true;
        pid_t done = 0;
        // A blocking wait: after SIGKILL the child ends promptly, and the wait fills m_status and
        // m_use for the outcome.
        do
            done = wait4(m_pid, &m_status, 0, &m_use);
        while (done < 0 && errno == EINTR);
        // Set even if the wait failed, so the destructor never signals the pid a second time.
        m_reaped = true;
    }

private:
    pid_t m_pid;
    bool m_reaped = false;
    bool m_killed = false;
    int m_status = 0;
    rusage m_use {};
};

struct Use
{
    std::chrono::milliseconds processorTime {0};
    qint64 residentBytes = 0;
};

// The helper's processor time (all its threads) and resident memory now, from
// /proc/<pid>/stat.
Use useOf(pid_t pid)
{
    Use use;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const Descriptor file(open(path, O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return use;
    char text[1024];
    // One byte is kept back for the terminator that strrchr and strchr rely on.
    const ssize_t got = read(file.get(), text, sizeof text - 1);
    if (got <= 0)
        return use;
    text[got] = '\0';
    // The name in parentheses may hold anything; the fields follow its last ')'.
    const char *at = std::strrchr(text, ')');
    if (!at)
        return use;
    // Fields from the state (3rd) on: utime is the 14th, stime the 15th, rss the 24th.
    unsigned long long field[22] {};
    int index = 0;
    // at + 2 skips the ')' and the space after it. Index 0 is the state letter, not a number, so
    // its slot stays zero.
    for (const char *p = at + 2; *p && index < 22; ++index) {
        const char *end = std::strchr(p, ' ');
        if (index > 0)
            field[index] = std::strtoull(p, nullptr, 10);
        if (!end)
            break;
        p = end + 1;
    }
    static const long ticks = sysconf(_SC_CLK_TCK);
    static const long page = sysconf(_SC_PAGESIZE);
    if (ticks > 0)
        use.processorTime = std::chrono::milliseconds((field[11] + field[12]) * 1000 / (unsigned long long)ticks);
    // rss counts pages. For example, 1000 pages of 4096 bytes give 4096000 bytes.
    use.residentBytes = qint64(field[21]) * page;
    return use;
}

std::chrono::milliseconds processorTimeOf(const rusage &use)
{
    const auto micro = [](const timeval &t) { return qint64(t.tv_sec) * 1000000 + t.tv_usec; };
    // User plus system time in microseconds, cut to whole milliseconds. 1 s 500000 µs and 0 s
    // 250000 µs give 1750 ms.
    return std::chrono::milliseconds((micro(use.ru_utime) + micro(use.ru_stime)) / 1000);
}

QString notShown(const QString &why)
{
    return why + QStringLiteral("; it is not shown");
}

QString tooMuchTime(std::chrono::milliseconds bound)
{
    return notShown(
        QStringLiteral("the page took more than %1 s of processor time to lay out").arg(double(bound.count()) / 1000));
}

// The picture as it comes in: the header, the rows of pixels straight into the image,
// then the links, each within its bound.
class Intake
{
public:
    // Takes what the socket has; false (with why) when the helper sends what no
    // well-formed picture holds.
    bool take(int fd, bool &ended, QString &why)
    {
        char *into = nullptr;
        qint64 room = 0;
        char chunk[65536];
        // The phase is chosen by how much has arrived. Header bytes gather in chunk, pixels go
        // straight into the image, and everything after them is links.
        if (m_header.size() < StartPageLayout::HeaderBytes) {
            into = chunk;
            // The read is held to the header's remainder, so no pixel byte lands in chunk and the
            // header never overshoots its size.
            room = StartPageLayout::HeaderBytes - m_header.size();
        } else if (m_pixelsDone < m_pixelBytes) {
            const qint64 rowBytes = qint64(m_image.width()) * 4;
            // The position inside the row being filled. With a width of 100 (400 bytes a row) and
            // 1000 bytes done, it is row 2 at byte 200.
            into = reinterpret_cast<char *>(m_image.scanLine(int(m_pixelsDone / rowBytes))) + m_pixelsDone % rowBytes;
            // A read never crosses a row's end, because each row is addressed through its own
            // scanLine.
            room = rowBytes - m_pixelsDone % rowBytes;
        } else {
            into = chunk;
            room = qint64(sizeof chunk);
        }
        const ssize_t got = recv(fd, into, std::size_t(room), MSG_DONTWAIT);
        if (got < 0) {
            // Nothing more can come from a socket that failed; how the helper ended
            // tells why.
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                ended = true;
            return true;
        }
        // A read of zero means the helper closed its end, which happens at the latest when it
        // exits.
        if (got == 0) {
            ended = true;
            return true;
        }
        if (m_header.size() < StartPageLayout::HeaderBytes) {
            m_header.append(chunk, qsizetype(got));
            if (m_header.size() == StartPageLayout::HeaderBytes)
                return startPicture(why);
        } else if (m_pixelsDone < m_pixelBytes) {
            m_pixelsDone += got;
        } else {
            m_links.append(chunk, qsizetype(got));
            // Checked after each append, so the links grow at most one chunk past the bound before
            // the picture is refused.
            if (m_links.size() > StartPageLayout::MaxLinksBytes) {
                why = notShown(QStringLiteral("the page painter sent more than the links' bound"));
                return false;
            }
        }
        return true;
    }

    // Needs a started image and every pixel byte. The links are checked later by decodeLinks.
    bool complete() const { return !m_image.isNull() && m_pixelsDone == m_pixelBytes; }
    QImage &image() { return m_image; }
    QSize size() const { return m_image.size(); }
    const QByteArray &links() const { return m_links; }

private:
    bool startPicture(QString &why)
    {
        const std::optional<QSize> size = StartPageLayout::decodeHeader(m_header);
        if (!size) {
            why = notShown(QStringLiteral("the page painter sent a picture out of bounds"));
            return false;
        }
        // RGB32 has four bytes a pixel, which matches the row size used in take.
        m_image = QImage(*size, QImage::Format_RGB32);
        // A null image here means the pixels could not be allocated.
        if (m_image.isNull()) {
            why = notShown(QStringLiteral("no memory for the page's picture"));
            return false;
        }
        m_pixelBytes = qint64(size->width()) * size->height() * 4;
        return true;
    }

    QByteArray m_header;
    QImage m_image;
    qint64 m_pixelBytes = 0;
    qint64 m_pixelsDone = 0;
    QByteArray m_links;
};

struct Spawned
{
    pid_t pid = -1;
    int error = 0;
};

Spawned spawn(const Program &program, int socket)
{
    const QByteArray path = QFile::encodeName(program.path);
    const QByteArray parent = QByteArray::number(qint64(getpid()));
    // argv[1] is this process's id as decimal text. Every argv and envp entry points into data
    // that outlives the posix_spawn call.
    std::vector<char *> argv {const_cast<char *>(HelperName), const_cast<char *>(parent.constData()), nullptr};
    std::vector<char *> envp;
    for (const QByteArray &entry : program.environment)
        envp.push_back(const_cast<char *>(entry.constData()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The socket is its input and output; what it would say on the error stream is of no
    // use to the user (the refusal says what went wrong).
    posix_spawn_file_actions_adddup2(&actions, socket, STDIN_FILENO);
    // Input and output share the one socket, so the helper reads the request and writes the
    // picture on the same connection. dup2 leaves the copies without close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, socket, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Every signal at its default and none blocked: signals this process ignores (a
    // file-size limit's) must end the helper when its own limits are reached.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // With POSIX_SPAWN_SETSIGDEF, the full set puts every signal back to its default in the
    // helper.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    Spawned spawned;
    // posix_spawn returns an error number instead of setting errno. The pid is meaningful only
    // when that number is zero.
    spawned.error = posix_spawn(&spawned.pid, path.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

// How the helper ended, as a refusal; empty when it ended well.
QString endOf(const Child &child)
{
    // The helper's own bound on processor time ends it by SIGXCPU, or by SIGKILL a
    // second later.
    const std::chrono::milliseconds ownBound {StartPageLayout::MaxProcessorSeconds * 1000};
    const int status = child.status();
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // endOf is reached only after the helper ended by itself, so a SIGKILL here did not come
        // from Child::kill. It counts as too much time only when the rusage shows the helper's own
        // processor bound reached.
        if (signal == SIGXCPU || (signal == SIGKILL && processorTimeOf(child.use()) >= ownBound))
            return tooMuchTime(ownBound);
        return notShown(QStringLiteral("the page painter ended by signal %1").arg(signal));
    }
    // A helper that exited with code 0, and was not signalled, ended well and yields an empty
    // refusal.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return notShown(QStringLiteral("the page painter failed with exit code %1").arg(WEXITSTATUS(status)));
    return {};
}

} // namespace

Program locate(const QString &applicationDir)
{
    Program program;
    // The copy beside the application is tried first. The first executable candidate wins, and the
    // path stays empty when neither is executable, which run refuses.
    const QString beside = applicationDir + u'/' + QLatin1String(HelperName);
    const QString built = QString::fromUtf8(CORVANE_PAGE_PAINTER_BUILT);
    for (const QString &candidate : {beside, built}) {
        if (QFileInfo(candidate).isExecutable()) {
            program.path = candidate;
            break;
        }
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The helper draws into a picture: it needs no display, and should not hold one.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Each "NAME=value" entry is converted to the local 8-bit encoding for envp.
    for (const QString &entry : environment.toStringList())
        program.environment.append(QFile::encodeName(entry));
    return program;
}

Outcome run(const Program &program, const StartPageLayout::Request &request, const std::function<bool()> &stop,
    const Limits &limits)
{
    Outcome outcome;
    if (program.path.isEmpty()) {
        outcome.refusal = notShown(QStringLiteral("the page painter %1 is not found").arg(QLatin1String(HelperName)));
        return outcome;
    }
    const QByteArray input = StartPageLayout::encodeRequest(request);
    int sockets[2] = {-1, -1};
    // SOCK_CLOEXEC keeps both ends out of any other child. The helper gets its copies only through
    // the dup2 in spawn.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        outcome.refusal = notShown(QStringLiteral("no socket for the page painter: ") + qt_error_string(errno));
        return outcome;
    }
    const Descriptor ours(sockets[0]);
    Descriptor theirs(sockets[1]);
    const Spawned spawned = spawn(program, theirs.get());
    // Closing this process's copy of the helper's end is what lets recv return zero when the
    // helper exits. Kept open, the socket would never report its end.
    theirs.reset();
    if (spawned.error != 0) {
        outcome.refusal
            = notShown(QStringLiteral("the page painter cannot be started: ") + qt_error_string(spawned.error));
        return outcome;
    }
    // From here, Child's destructor kills and reaps the helper on any return.
    Child child(spawned.pid);

    const Clock::time_point deadline = Clock::now() + limits.wallTime;
    Clock::time_point nextWatch = Clock::now();
    qint64 sent = 0;
    bool ended = false;
    Intake intake;
    QString refusal;
    // finish kills and reaps first, so the rusage it reports is the helper's final one.
    const auto finish = [&](Outcome::Kind kind, const QString &why) {
        child.kill();
        outcome.kind = kind;
        outcome.refusal = why;
        outcome.processorTime = processorTimeOf(child.use());
        outcome.peakMemoryBytes = qint64(child.use().ru_maxrss) * 1024;
        return outcome;
    };
    for (;;) {
        // Checked first on each pass, so a stop takes effect within about one WatchInterval.
        if (stop())
            return finish(Outcome::Kind::Stopped, {});
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return finish(Outcome::Kind::Refused,
                notShown(QStringLiteral("the page was not painted within %1 s").arg(limits.wallTime.count() / 1000)));
        if (now >= nextWatch) {
            nextWatch = now + WatchInterval;
            const Use use = useOf(child.pid());
            // The bounds are strict: use equal to a bound is still allowed.
            if (use.processorTime > limits.processorTime)
                return finish(Outcome::Kind::Refused, tooMuchTime(limits.processorTime));
            if (use.residentBytes > limits.memoryBytes)
                return finish(Outcome::Kind::Refused,
                    notShown(QStringLiteral("the page took more than %1 MB to lay out")
                                 .arg(limits.memoryBytes / (1024 * 1024))));
        }
        // After the socket has ended nothing more is polled. The helper's exit is checked every 5
        // ms, while stop, the deadline and the /proc checks keep running.
        if (ended) {
            if (child.poll())
                break;
            std::this_thread::sleep_for(5ms);
            continue;
        }
        // POLLOUT is asked for only while request bytes remain, since a writable socket would
        // otherwise end every poll at once.
        pollfd watched {ours.get(), short(POLLIN | (sent < input.size() ? POLLOUT : 0)), 0};
        // An EINTR just repeats the pass with fresh checks.
        if (::poll(&watched, 1, int(WatchInterval.count())) < 0 && errno != EINTR)
            return finish(Outcome::Kind::Refused, notShown(QStringLiteral("the page painter cannot be watched")));
        // On POLLERR the send is still tried, so its failure marks the request as done instead of
        // waiting on it.
        if (sent < input.size() && (watched.revents & (POLLOUT | POLLERR))) {
            const ssize_t done = send(
                ours.get(), input.constData() + sent, std::size_t(input.size() - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (done > 0)
                sent += done;
            else if (done < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                sent = input.size(); // the helper is gone; how it ended tells why
            if (sent == input.size())
                shutdown(ours.get(), SHUT_WR);
        }
        // POLLHUP and POLLERR also call take, so its recv sees the end or the error and sets
        // ended.
        if ((watched.revents & (POLLIN | POLLHUP | POLLERR)) && !intake.take(ours.get(), ended, refusal))
            return finish(Outcome::Kind::Refused, refusal);
    }

    // The loop leaves only after poll has reaped the helper, so these come from its final rusage.
    outcome.processorTime = processorTimeOf(child.use());
    outcome.peakMemoryBytes = qint64(child.use().ru_maxrss) * 1024;
    // How the helper ended is checked first: a helper that failed is refused even if it sent a
    // whole picture.
    outcome.refusal = endOf(child);
    if (!outcome.refusal.isEmpty())
        return outcome;
    std::optional<QList<StartPageLayout::LinkArea>> links;
    if (intake.complete())
        links = StartPageLayout::decodeLinks(intake.links(), intake.size());
    if (!links) {
        outcome.refusal = notShown(QStringLiteral("the page painter sent an incomplete or malformed picture"));
        return outcome;
    }
    outcome.kind = Outcome::Kind::Painted;
    outcome.picture.image = std::move(intake.image());
    outcome.picture.links = std::move(*links);
    return outcome;
}

} // namespace PagePainter
