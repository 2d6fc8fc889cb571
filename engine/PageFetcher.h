#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

class ProxyLists;

// Fetches one web page with a GET request and hands back its body as text.
//
// Made for one request and then dropped. Each request presents one of four browser
// identities, drawn afresh, and goes out directly or through the proxy given to
// setProxy(). Nothing is raised to the caller: every failure is printed to the error
// stream and the result is the text "Error!".
//
// fetch() blocks the calling thread: one transfer of its own on libcurl's easy
// interface (WebTransfer), so it works on a plain worker thread that runs no event loop.
// The body it takes in is bounded (MaxBodyBytes), and so are the headers
// (MaxHeaderBytes) and the time (timeout()); the connection is closed when fetch returns.
class PageFetcher
{
public:
    PageFetcher();

    // Stores the proxy for the following fetch; checks nothing. type 1 is SOCKS5,
    // every other value an HTTP proxy. A port outside 0 to 65535 makes fetch fail.
    void setProxy(const QString &host, int port, int type);

    // Takes a proxy spec "host:port:type" as the proxy chooser hands it out. A spec
    // that does not give a host, a decimal port and a decimal type is not guessed at:
    // the following fetch then fails without any traffic (and says why), rather than
    // going out directly when the user asked for a proxy. Returns whether it was usable.
    bool setProxySpec(const QString &spec);

    // One GET of the URL as given; the body without one final line end, or "Error!".
    QString fetch(const QString &url);

    // The figure requests' common road: a fresh fetcher; when the figure's proxy
    // switch is on, one proxy drawn from the enabled list (direct when the list is
    // empty); then the fetch.
    static QString fetchWithDrawnProxy(const QString &url, bool proxySwitch, const ProxyLists &proxies);

    // The browser identities, in index order.
    static const QStringList &identities();

    // Upper bound for connecting, sending and reading one answer. A service that
    // accepts the connection and never answers would otherwise hold a row's check
    // forever; when the bound passes the request ends as a failure.
    static constexpr std::chrono::milliseconds DefaultTimeout {30000};
    // Upper bound for one answer's body, far above any real page. A service that sends
    // without end would otherwise fill the memory until the whole program dies; the
    // request is ended as soon as the body passes the bound, and fails.
    static constexpr qsizetype MaxBodyBytes = 4 * 1024 * 1024;
    // Upper bound for all header lines of one answer (redirects included), far above
    // any real answer; past it the request ends as a failure.
    static constexpr qsizetype MaxHeaderBytes = 64 * 1024;
    static std::chrono::milliseconds timeout();
    static void setTimeout(std::chrono::milliseconds timeout); // tests shorten it

    // Removes one line end (CR LF, LF, CR, U+0085, U+2028 or U+2029) at the very end.
    static QString withoutFinalLineEnd(const QString &text);

private:
    QString request(const QString &url);
    QString failure(const QString &url, const QString &what) const;
    static qsizetype drawIdentity();

    QStringList m_userAgents;
    QString m_proxyHost;
    int m_proxyPort = 0;
    int m_proxyType = 0;
    bool m_useProxy = false;
    QString m_unusableProxySpec; // set when setProxySpec could not read its spec
};
