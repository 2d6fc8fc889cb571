#include "StallingSocksProxy.h"

#include <poll.h>
#include <sys/socket.h>

StallingSocksProxy::StallingSocksProxy(Stall stall)
    : m_stall(stall)
{ }

StallingSocksProxy::~StallingSocksProxy()
{
    m_listener.stop();
}

bool StallingSocksProxy::start()
{
    return m_listener.start(QStringLiteral("127.0.0.1"), 0, 16, LoopbackListener::Threads::PerConnection,
        [this](int fd, const QString &) { serve(fd); });
}

QString StallingSocksProxy::proxyLine() const
{
    return QStringLiteral("127.0.0.1,%1,1,true").arg(port());
}

void StallingSocksProxy::serve(int fd)
{
    bool greeted = false;
    char buffer[512];
    while (!m_listener.stopping()) {
        if (!LoopbackListener::waitFor(fd, POLLIN, LoopbackListener::Slice))
            continue;
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
            return; // the client went away
        // The first bytes are the greeting: version 5, no authentication wanted. The
        // reply "no authentication" lets the client send its CONNECT, which stays
        // unanswered.
        if (m_stall == Stall::BeforeConnectReply && !greeted) {
            greeted = m_listener.sendAll(fd, QByteArray("\x05\x00", 2));
        }
    }
}
