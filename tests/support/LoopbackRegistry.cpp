#include "LoopbackRegistry.h"

#include "ServiceEndpoints.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Slice = 20;          // ms between looks at the stop flag
constexpr int QueryLimitMs = 5000; // a query line must arrive within this

bool waitFor(int fd, short events, int ms)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, ms) > 0;
}

} // namespace

LoopbackRegistry::LoopbackRegistry(Handler handler)
    : m_handler(std::move(handler))
{
}

LoopbackRegistry::~LoopbackRegistry()
{
    m_stop = true;
    releaseAnswers();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    for (Worker &worker : m_workers)
        worker.thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool LoopbackRegistry::start(quint16 port, const QString &address)
{
    m_address = address;
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr);
    // A deep backlog: many checks connect at the same moment.
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(m_listenFd, 512) != 0) {
        m_error = QStringLiteral("cannot listen on ") + address + u':' + QString::number(port) + QStringLiteral(": ")
                  + QString::fromLocal8Bit(strerror(errno));
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    socklen_t length = sizeof sa;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&sa), &length);
    m_port = ntohs(sa.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void LoopbackRegistry::holdAnswers()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void LoopbackRegistry::releaseAnswers()
{
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_released.notify_all();
}

QList<QByteArray> LoopbackRegistry::queries() const
{
    std::lock_guard lock(m_mutex);
    return m_queries;
}

int LoopbackRegistry::queryCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_queries.size());
}

ServiceEndpoints LoopbackRegistry::endpointsFor(const ServiceEndpoints &endpoints) const
{
    ServiceEndpoints e = endpoints;
    for (QString *host : {&e.comNetServer, &e.ccServer, &e.infoServer, &e.orgServer, &e.mobiServer, &e.usServer,
                          &e.bizServer})
        *host = m_address;
    e.whoisPort = m_port;
    return e;
}

void LoopbackRegistry::acceptLoop()
{
    while (!m_stop) {
        reapFinished();
        if (!waitFor(m_listenFd, POLLIN, Slice))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_workers.push_back({std::thread([this, fd, done] {
                                 serve(fd);
                                 ::close(fd);
                                 done->store(true);
                             }),
                             done});
    }
}

void LoopbackRegistry::reapFinished()
{
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void LoopbackRegistry::serve(int fd)
{
    const int now = ++m_now;
    int seen = m_max.load();
    while (now > seen && !m_max.compare_exchange_weak(seen, now)) {
    }
    const QByteArray query = readQuery(fd);
    {
        std::lock_guard lock(m_mutex);
        m_queries.append(query);
    }
    const int delay = m_delayMs.load();
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    waitWhileHeld();
    const QByteArray answer = m_handler ? m_handler(query) : QByteArray();
    qsizetype sent = 0;
    while (sent < answer.size() && !m_stop) {
        if (!waitFor(fd, POLLOUT, Slice))
            continue;
        const ssize_t n =
            ::send(fd, answer.constData() + sent, static_cast<size_t>(answer.size() - sent), MSG_NOSIGNAL);
        if (n < 0)
            break;
        sent += n;
    }
    --m_now;
}

QByteArray LoopbackRegistry::readQuery(int fd)
{
    QByteArray query;
    QDeadlineTimer deadline(QueryLimitMs);
    char buffer[1024];
    while (!m_stop && !query.contains('\n') && !deadline.hasExpired()) {
        if (!waitFor(fd, POLLIN, Slice))
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        query.append(buffer, n);
    }
    return query;
}

void LoopbackRegistry::waitWhileHeld()
{
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [this] { return !m_held || m_stop.load(); });
}
