/*
 * Runs a real danted, microsocks or tinyproxy for a test. start() writes the proxy's config and
 * any filter into a fresh temporary directory, launches the program on a free loopback port and
 * polls the kernel's socket table until that port listens. stop() ends the process but keeps the
 * directory, so log() can still read what the proxy wrote.
 */
#include "ProxyProcess.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

namespace {

const char DantedConfig[] = R"(logoutput: @RUNDIR@/danted.log
internal: 127.0.0.1 port = @PORT@
external: @EGRESS@
clientmethod: none
socksmethod: none
user.unprivileged: nobody
client pass { from: 127.0.0.1/32 to: 0.0.0.0/0
              log: error connect }
client block { from: 0.0.0.0/0 to: 0.0.0.0/0
              log: error connect }
socks pass { from: 127.0.0.1/32 to: 127.0.0.0/8
             command: connect
             log: error connect disconnect }
socks block { from: 0.0.0.0/0 to: 0.0.0.0/0
             log: error connect }
)";

// Template for tinyproxy; with FilterDefaultDeny every host must match a line of the filter file
// that start() writes.
const char TinyproxyConfig[] = R"(Port @PORT@
Listen 127.0.0.1
Bind @EGRESS@
Timeout 30
LogFile "@RUNDIR@/tinyproxy.log"
LogLevel Info
PidFile "@RUNDIR@/tinyproxy.pid"
MaxClients 50
Allow 127.0.0.1
ViaProxyName "corvane-test"
Filter "@RUNDIR@/tinyproxy.filter"
FilterType ere
FilterDefaultDeny Yes
)";

// PATH first, then the two system directories, where root-only daemons are often installed.
QString findProgram(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    return path;
}

bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.toUtf8()) >= 0;
}

} // namespace

// Ends the proxy; the temporary directory goes away with m_dir.
ProxyProcess::~ProxyProcess()
{
    stop();
}

// The name is also the stem of the .stderr file that start() reads for its error message.
QString ProxyProcess::programName(Kind kind)
{
    switch (kind) {
    case Danted: return QStringLiteral("danted");
    case Microsocks: return QStringLiteral("microsocks");
    case Tinyproxy: return QStringLiteral("tinyproxy");
    }
    return {};
}

bool ProxyProcess::available(Kind kind)
{
    return !findProgram(programName(kind)).isEmpty();
}

// The listening server closes when it leaves scope, so the port is free but could be taken again
// before the proxy binds it; 0 when listening fails.
quint16 ProxyProcess::freeLoopbackPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

bool ProxyProcess::isListening(quint16 port)
{
    // Looks at the kernel's socket table rather than connecting, so the proxy's log
    // holds only the test's own connections.
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> f = line.simplified().split(' ');
            // Fields are slot, local address, remote address and state; state 0A is LISTEN. The
            // local address looks like "0100007F:1F90", and the port after the last colon is hex,
            // so 1F90 matches port 8080.
            if (f.size() < 4 || f.at(3) != "0A")
                continue;
            const int colon = f.at(1).lastIndexOf(':');
            if (colon > 0 && f.at(1).mid(colon + 1).toUInt(nullptr, 16) == port)
                return true;
        }
    }
    return false;
}

bool ProxyProcess::start(Kind kind, const QString &egress, const QStringList &allowNames)
{
    // A second start replaces any proxy still running from an earlier one.
    stop();
    const QString program = findProgram(programName(kind));
    if (program.isEmpty()) {
        m_error = programName(kind) + QStringLiteral(" is not installed");
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/corvane-proxy-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    // danted drops to nobody after opening its log; let it still write there.
    QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777));

    m_port = freeLoopbackPort();
    const QString run = m_dir->path();
    // Replaces each placeholder wherever it appears in the template.
    auto render = [&](const char *templ) {
        QString text = QString::fromLatin1(templ);
        text.replace(QStringLiteral("@PORT@"), QString::number(m_port));
        text.replace(QStringLiteral("@RUNDIR@"), run);
        text.replace(QStringLiteral("@EGRESS@"), egress);
        return text;
    };

    m_process = std::make_unique<QProcess>();
    // No proxy can block on reading the test's standard input.
    m_process->setStandardInputFile(QProcess::nullDevice());
    QStringList args;
    switch (kind) {
    case Danted:
        m_logPath = run + QStringLiteral("/danted.log");
        writeText(run + QStringLiteral("/danted.conf"), render(DantedConfig));
        args << QStringLiteral("-f") << run + QStringLiteral("/danted.conf") << QStringLiteral("-p")
             << run + QStringLiteral("/danted.pid");
        m_process->setStandardOutputFile(run + QStringLiteral("/danted.stderr"));
        // Both streams go to the same file, and stderr appends so it does not cut off stdout.
        m_process->setStandardErrorFile(run + QStringLiteral("/danted.stderr"), QIODevice::Append);
        break;
    case Microsocks:
        m_logPath = run + QStringLiteral("/microsocks.log");
        args << QStringLiteral("-i") << QStringLiteral("127.0.0.1") << QStringLiteral("-p") << QString::number(m_port)
             << QStringLiteral("-b") << egress;
        m_process->setStandardOutputFile(m_logPath);
        m_process->setStandardErrorFile(m_logPath, QIODevice::Append);
        break;
    case Tinyproxy: {
        m_logPath = run + QStringLiteral("/tinyproxy.log");
        QString filter = QStringLiteral("^127\\.0\\.0\\.1$\n^localhost$\n");
        for (const QString &name : allowNames)
            filter += u'^' + QRegularExpression::escape(name) + QStringLiteral("$\n");
        writeText(run + QStringLiteral("/tinyproxy.filter"), filter);
        writeText(run + QStringLiteral("/tinyproxy.conf"), render(TinyproxyConfig));
        // -d keeps tinyproxy in the foreground, so QProcess tracks the real server process.
        args << QStringLiteral("-d") << QStringLiteral("-c") << run + QStringLiteral("/tinyproxy.conf");
        m_process->setStandardOutputFile(run + QStringLiteral("/tinyproxy.stderr"));
        m_process->setStandardErrorFile(run + QStringLiteral("/tinyproxy.stderr"), QIODevice::Append);
        break;
    }
    }
    m_process->start(program, args);
    if (!m_process->waitForStarted(5000)) {
        m_error = programName(kind) + QStringLiteral(" did not start: ") + m_process->errorString();
        return false;
    }
    // Up to 200 polls 25 ms apart, about five seconds; the loop stops early once the process has
    // exited.
    for (int i = 0; i < 200; ++i) {
        if (isListening(m_port))
            return true;
        if (m_process->state() == QProcess::NotRunning)
            break;
        QThread::msleep(25);
    }
    m_error = programName(kind) + QStringLiteral(" did not listen on port ") + QString::number(m_port) + u' '
        + QString::fromUtf8(TestSupport::readFile(run + u'/' + programName(kind) + QStringLiteral(".stderr")));
    stop();
    return false;
}

// Asks politely first and kills only if the process has not ended within three seconds; m_dir is
// left alone, so the log survives.
void ProxyProcess::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    m_process.reset();
}

// Reads the whole file afresh on each call; empty before any start, because m_logPath is then
// empty.
QString ProxyProcess::log() const
{
    return QString::fromUtf8(TestSupport::readFile(m_logPath));
}
