#include "PageFetcher.h"

#include "ErrorStream.h"
#include "Guarded.h"
#include "ProxyLists.h"
#include "ResultTexts.h"
#include "TextFields.h"
#include "WebTransfer.h"

#include <QUrl>

#include <atomic>
#include <random>

namespace {

std::atomic<qint64> s_timeoutMs {PageFetcher::DefaultTimeout.count()};

// Changes on every draw, so generators seeded in the same clock tick still differ.
std::atomic<quint64> s_seedCounter {0};

constexpr char16_t NextLine = 0x0085;
constexpr char16_t LineSeparator = 0x2028;
constexpr char16_t ParagraphSeparator = 0x2029;

// The URL's own bytes (UTF-8), with only those percent-encoded that cannot stand in a
// request line at all: controls, the blank, DEL and every non-ASCII byte. A "%" is never
// encoded, so escapes the caller wrote go out as written; a line end in a domain cell
// becomes %0D / %0A and can never split the request.
QByteArray requestLineBytes(const QString &url)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    const QByteArray bytes = url.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F) {
            out.append(c);
        } else {
            out.append('%');
            out.append(Hex[byte >> 4]);
            out.append(Hex[byte & 0x0F]);
        }
    }
    return out;
}

} // namespace

PageFetcher::PageFetcher()
    : m_userAgents(identities())
{ }

const QStringList &PageFetcher::identities()
{
    static const QStringList table {
        QStringLiteral("Mozilla/5.0 (X11; U; Linux i686; en-US; rv:1.9.1.2) Gecko/20090729 Firefox/3.5.2"),
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)"),
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; InfoPath.1; .NET CLR 2.0.50727; "
                       ".NET CLR 1.1.4322; MS-RTC LM 8; .NET CLR 3.0.4506.2152; .NET CLR 3.5.30729)"),
        QStringLiteral("Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9.0.3) Gecko/2008092417 Firefox/3.0.3"),
    };
    return table;
}

std::chrono::milliseconds PageFetcher::timeout()
{
    return std::chrono::milliseconds(s_timeoutMs.load());
}

void PageFetcher::setTimeout(std::chrono::milliseconds timeout)
{
    s_timeoutMs.store(timeout.count());
}

void PageFetcher::setProxy(const QString &host, int port, int type)
{
    m_proxyHost = host;
    m_proxyPort = port;
    m_proxyType = type;
    m_useProxy = true;
}

bool PageFetcher::setProxySpec(const QString &spec)
{
    const QStringList fields = TextFields::split(spec, u':');
    int port = 0;
    int type = 0;
    if (fields.size() < 3 || !TextFields::parseDecimal(fields.at(1), port)
        || !TextFields::parseDecimal(fields.at(2), type)) {
        m_useProxy = true;
        m_unusableProxySpec = spec.isEmpty() ? QStringLiteral("(empty)") : spec;
        return false;
    }
    setProxy(fields.at(0), port, type);
    return true;
}

QString PageFetcher::fetchWithDrawnProxy(const QString &url, bool proxySwitch, const ProxyLists &proxies)
{
    PageFetcher fetcher;
    if (proxySwitch) {
        // Drawn anew for every request; no enabled proxy means the request goes direct.
        if (const std::optional<QString> spec = proxies.pickRandomProxy(ProxyLists::Enabled))
            fetcher.setProxySpec(*spec);
    }
    return fetcher.fetch(url);
}

QString PageFetcher::withoutFinalLineEnd(const QString &text)
{
    if (text.endsWith(u"\r\n"))
        return text.chopped(2);
    if (text.isEmpty())
        return text;
    switch (text.back().unicode()) {
    case u'\n':
    case u'\r':
    case NextLine:
    case LineSeparator:
    case ParagraphSeparator: return text.chopped(1);
    default: return text;
    }
}

qsizetype PageFetcher::drawIdentity()
{
    // A fresh generator for every request: nothing carries over from one draw to the next.
    const auto now = static_cast<quint64>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const quint64 count = s_seedCounter.fetch_add(1);
    std::seed_seq seed {static_cast<quint32>(now), static_cast<quint32>(now >> 32), static_cast<quint32>(count),
        static_cast<quint32>(count >> 32)};
    std::mt19937 generator(seed);
    std::uniform_int_distribution<qsizetype> pick(0, identities().size() - 1);
    return pick(generator);
}

QString PageFetcher::failure(const QString &url, const QString &what) const
{
    ErrorStream::print(QStringLiteral("PageFetcher::fetch"), url + QStringLiteral(": ") + what);
    return QString(ResultText::Error);
}

QString PageFetcher::fetch(const QString &url)
{
    // Nothing is raised to the caller, whatever the failure: also one that an
    // allocation throws becomes "Error!".
    return Guarded::value("PageFetcher::fetch", QString(ResultText::Error), [&] { return request(url); });
}

QString PageFetcher::request(const QString &url)
{
    WebTransfer::Request transfer;
    if (m_useProxy) {
        if (!m_unusableProxySpec.isEmpty()) {
            return failure(url,
                QStringLiteral("proxy \"") + m_unusableProxySpec
                    + QStringLiteral("\" does not give a host, a decimal port and a decimal type; nothing was sent"));
        }
        // SOCKS5 hands the service's host name to the proxy to resolve, so the lookup
        // does not leave from this machine.
        transfer.proxy = m_proxyType == 1 ? WebTransfer::Proxy::Socks5 : WebTransfer::Proxy::Http;
        transfer.proxyHost = m_proxyHost;
        transfer.proxyPort = m_proxyPort;
    }

    transfer.url = requestLineBytes(url);
    // Only looked at, never used to rebuild the URL: a parser that re-encodes would turn
    // a "%" of a domain cell into "%25" and change escapes the caller wrote.
    const QUrl target = QUrl::fromEncoded(transfer.url, QUrl::TolerantMode);
    if (!target.isValid() || target.host().isEmpty())
        return failure(url, QStringLiteral("malformed URL: ") + target.errorString());
    transfer.headers = {QByteArrayLiteral("USER-AGENT: ") + m_userAgents.at(drawIdentity()).toLatin1()};
    transfer.timeout = timeout();
    transfer.maxBodyBytes = MaxBodyBytes;
    transfer.maxHeaderBytes = MaxHeaderBytes;

    const WebTransfer::Result answer = WebTransfer::get(transfer);
    if (answer.outcome != WebTransfer::Outcome::Answered)
        return failure(url, answer.error);
    // The platform's own text encoding; a character set named by the answer is not consulted.
    const QString text = QString::fromLocal8Bit(answer.body);
    return text.isEmpty() ? failure(url, QStringLiteral("empty answer")) : withoutFinalLineEnd(text);
}
