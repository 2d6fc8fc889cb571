#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>

// One blocking HTTP GET on the calling thread, on libcurl's easy interface: the web
// figures' page fetches and the start page both go through here.
//
// Every transfer has a handle of its own, and every hop of it a connection of its own,
// closed when the hop ends, whatever ended it; nothing (connection, cookie, name lookup,
// handle) is shared between transfers. The URL's path goes out as given, dot segments
// and all. A transfer is bounded by construction: in time (the whole request), in body
// bytes (taking stops at once past the bound) and in header bytes (all header lines of
// the answer, redirects included; one header line is bounded by libcurl itself, at
// 100 KiB), so a hostile service can neither hold the thread nor fill the memory. The
// proxy and the environment: a direct request never uses the environment's proxy
// variables, and a proxy given here is never bypassed by them.
class WebTransfer
{
public:
    enum class Proxy {
        None,
        Http, // plain HTTP requests go to it with the absolute URL
        Socks5, // the service's host name is handed to the proxy to resolve
    };

    struct Request
    {
        QByteArray url; // http or https, sent as given: no byte in it that cannot stand in a request line
        Proxy proxy = Proxy::None;
        QString proxyHost; // a name is tried on every address it resolves to
        int proxyPort = 0; // 0 to 65535; anything else fails without traffic
        // Further request headers, "Name: value", sent as written. Nothing else goes out
        // beyond what HTTP/1.1 needs (the request line and Host).
        QList<QByteArray> headers {};
        std::chrono::milliseconds timeout {30000}; // connecting, sending and reading, in all
        qsizetype maxBodyBytes = 4 * 1024 * 1024; // a body past this ends the transfer
        qsizetype maxHeaderBytes = 64 * 1024; // all header lines together
        // When set, the transfer ends as Aborted soon after it turns true (within about a
        // second, also while the service is silent).
        const std::atomic<bool> *abort = nullptr;
    };

    enum class Outcome {
        Answered, // status below 400; body holds the whole body (possibly empty)
        Failed, // see error
        TimedOut,
        BodyTooLarge,
        HeadersTooLarge,
        Aborted,
    };

    struct Result
    {
        Outcome outcome = Outcome::Failed;
        long status = 0; // the last answer's status, 0 when none came
        QByteArray body; // only when Answered
        QString error; // what failed, in words, for the error stream; empty when Answered
    };

    // The library's process-wide start; call once at program start, before any thread
    // is started. Later calls do nothing, and get() makes sure it happened.
    static void initGlobal();

    // Redirects are followed, to http and https only, at most MaxRedirects times. Once
    // a hop of the chain is https, a redirect to plain http is refused and the request
    // fails; http to https is followed. Where an answer leads is libcurl's own reading of
    // it, the same one whatever decides; the bounds above hold for the whole chain, and
    // only the last answer's body is kept. Never throws: a failure of any kind, memory
    // included, comes back as a Result.
    static Result get(const Request &request) noexcept;

    // When not empty (PEM), these certificates replace the system's trusted authorities
    // for every following transfer; tests give the certificate of their own https
    // service. Empty again: the system's.
    static void setTrustedCertificates(const QByteArray &pem);

    static constexpr long MaxRedirects = 50; // as Qt's network manager allowed
};
