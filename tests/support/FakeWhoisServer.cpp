/*
 * Serves a scripted whois exchange through a LoopbackListener that handles one connection at a
 * time on its accept thread. Each connection gets a record slot before anything is read. Then its
 * query is read, the script steps set by the builder calls run in order, and the server
 * half-closes and drains what the client still sends. The mutex guards only the records; the
 * script is read without it, so it must be complete before start().
 */
#include "FakeWhoisServer.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Slice = LoopbackListener::Slice;
constexpr int QuietAfterQuery = 300; // ms of silence that ends a query without a line feed
constexpr int DrainLimit = 2000; // ms to wait for the client to close after our close

// When address is not dotted IPv4 text, inet_pton leaves sin_addr zeroed.
sockaddr_in socketAddress(const QString &address, quint16 port)
{
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr);
    return sa;
}

} // namespace

FakeWhoisServer::FakeWhoisServer(const QString &address, quint16 port)
    : m_address(address)
    , m_port(port)
{ }

FakeWhoisServer::~FakeWhoisServer()
{
    // m_listener is declared before the mutex and records, so it would be destroyed after them;
    // stopping here joins the handler while they still exist.
    m_listener.stop(); // before the records the handler writes go
}

FakeWhoisServer &FakeWhoisServer::send(const QByteArray &bytes)
{
    m_script.append({Step::Send, bytes, 0});
    return *this;
}

FakeWhoisServer &FakeWhoisServer::pause(int ms)
{
    m_script.append({Step::Pause, {}, ms});
    return *this;
}

FakeWhoisServer &FakeWhoisServer::sendForever(const QByteArray &chunk)
{
    m_script.append({Step::SendForever, chunk, 0});
    return *this;
}

FakeWhoisServer &FakeWhoisServer::reset()
{
    m_script.append({Step::Reset, {}, 0});
    return *this;
}

bool FakeWhoisServer::start()
{
    const bool listening = m_listener.start(m_address, m_port, 16, LoopbackListener::Threads::One,
        [this](int fd, const QString &peer) { handle(fd, peer); });
    if (!listening) {
        m_error = m_listener.errorString();
        return false;
    }
    // With port 0 the listener picked a free port, and port() reports it from here on.
    m_port = m_listener.port();
    return true;
}

void FakeWhoisServer::handle(int fd, const QString &peer)
{
    // The peer and an empty slot are added before the query is read, so connectionCount() counts a
    // client that never sends anything. Slots are only appended, so index stays valid.
    qsizetype index;
    {
        std::lock_guard lock(m_mutex);
        m_peers.append(peer);
        m_received.append(QByteArray());
        index = m_received.size() - 1;
    }
    record(index, readQuery(fd));
    for (const Step &step : std::as_const(m_script)) {
        // A false step ends the handler at once and skips the drain; the listener then closes the
        // socket, and for Reset that close sends the RST.
        if (!runStep(fd, step))
            return;
    }
    // Close our side, then read whatever else comes until the client closes too, so the
    // close is an orderly one and nothing the client sent goes unrecorded.
    ::shutdown(fd, SHUT_WR);
    QDeadlineTimer deadline(DrainLimit);
    char buffer[4096];
    while (!m_listener.stopping() && !deadline.hasExpired()) {
        if (!LoopbackListener::waitFor(fd, POLLIN, Slice))
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 means the client closed its end and a negative value is an error; either ends the
        // drain.
        if (n <= 0)
            return;
        record(index, QByteArray(buffer, n));
    }
}

QByteArray FakeWhoisServer::readQuery(int fd)
{
    QByteArray query;
    // The timer restarts after each chunk, so a query sent without a line feed ends 300 ms after
    // its last byte, not 300 ms after the connection opened.
    QDeadlineTimer quiet(QuietAfterQuery);
    char buffer[4096];
    while (!m_listener.stopping() && !query.contains('\n') && !quiet.hasExpired()) {
        if (!LoopbackListener::waitFor(fd, POLLIN, Slice))
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        query.append(buffer, n);
        quiet.setRemainingTime(QuietAfterQuery);
    }
    return query;
}

bool FakeWhoisServer::runStep(int fd, const Step &step)
{
    switch (step.kind) {
    case Step::Send: return m_listener.sendAll(fd, step.bytes);
    case Step::Pause: {
        QDeadlineTimer deadline(step.ms);
        // Sleeps in Slice steps, so a pause can overrun by up to one slice: a 50 ms pause ends
        // after three 20 ms sleeps, at 60 ms.
        while (!m_listener.stopping() && !deadline.hasExpired())
            ::usleep(Slice * 1000);
        return !m_listener.stopping();
    }
    case Step::SendForever:
        // Ends only when sendAll fails, when the client is gone or the listener stops.
        while (m_listener.sendAll(fd, step.bytes)) { }
        return false;
    case Step::Reset: {
        // A zero linger time makes the close that follows the handler send RST, not FIN.
        const linger abortive {1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        return false;
    }
    }
    return false;
}

void FakeWhoisServer::record(qsizetype index, const QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    m_received[index].append(bytes);
}

int FakeWhoisServer::connectionCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_peers.size());
}

QList<QByteArray> FakeWhoisServer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

QByteArray FakeWhoisServer::lastReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_received.isEmpty() ? QByteArray() : m_received.constLast();
}

QStringList FakeWhoisServer::peers() const
{
    std::lock_guard lock(m_mutex);
    return m_peers;
}

quint16 FakeWhoisServer::refusingPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = socketAddress(QStringLiteral("127.0.0.1"), 0);
    ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    socklen_t length = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &length);
    ::close(fd); // bound, never listening, now closed: connects are refused
    return ntohs(sa.sin_port);
}
