#include "WebTransfer.h"

#include <QUrl>

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

namespace {

struct EasyDeleter
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// What the callbacks share with get(), for the whole chain of hops; they run on get()'s
// thread, inside curl_easy_perform, and never let an exception out into libcurl's C
// frames.
struct TransferState
{
    CURL *handle = nullptr;
    const WebTransfer::Request *request = nullptr;
    QByteArray body; // the body of the answer coming in
    qsizetype headerBytes = 0; // over the whole chain
    bool bodyTooLarge = false;
    bool headersTooLarge = false;
    bool errorStatus = false;
    bool aborted = false;
    bool callbackFailed = false; // memory, say
};

long responseStatus(CURL *handle)
{
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

size_t takeBody(char *data, size_t size, size_t count, void *userdata) noexcept
{
    auto *state = static_cast<TransferState *>(userdata);
    const size_t bytes = size * count;
    try {
        // A failed answer has no readable body: nothing of it is taken in.
        if (responseStatus(state->handle) >= 400) {
            state->errorStatus = true;
            return 0;
        }
        const qsizetype bound = state->request->maxBodyBytes;
        if (state->body.size() + qsizetype(bytes) > bound) {
            state->bodyTooLarge = true;
            return 0; // a short count ends the transfer at once
        }
        if (state->body.capacity() == 0) {
            // Room for the whole body at once (the length given, else the bound): a body
            // that grows is never copied to a larger block, so it never takes twice its
            // size. Only what is written of the room becomes resident.
            curl_off_t length = -1;
            curl_easy_getinfo(state->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            state->body.reserve(length >= qsizetype(bytes) && length <= bound ? qsizetype(length) : bound);
        }
        state->body.append(data, qsizetype(bytes));
        return bytes;
    } catch (...) {
        state->callbackFailed = true;
        return 0;
    }
}

struct UrlDeleter
{
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

struct TextDeleter
{
    void operator()(char *text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, TextDeleter>;

// Only counts: all header lines of all answers of the chain share one budget. What an
// answer says (its status, where it leads) is read by libcurl alone.
size_t countHeader(char *, size_t size, size_t count, void *userdata) noexcept
{
    auto *state = static_cast<TransferState *>(userdata);
    const size_t bytes = size * count;
    state->headerBytes += qsizetype(bytes);
    if (state->headerBytes > state->request->maxHeaderBytes) {
        state->headersTooLarge = true;
        return 0;
    }
    return bytes;
}

// libcurl calls it often while data moves and about once a second while the service is
// silent, so an abort flag is seen soon whatever the service does.
int checkAbort(void *userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    auto *state = static_cast<TransferState *>(userdata);
    if (state->request->abort && state->request->abort->load()) {
        state->aborted = true;
        return 1;
    }
    return 0;
}

QString bytesText(qsizetype bytes)
{
    return QString::number(bytes) + QStringLiteral(" bytes");
}

WebTransfer::Result failure(WebTransfer::Outcome outcome, const QString &error, long status = 0)
{
    WebTransfer::Result result;
    result.outcome = outcome;
    result.status = status;
    result.error = error;
    return result;
}

// The proxy as libcurl takes it: a URL whose scheme names the kind, so that nothing in
// the host text (a scheme of its own, a user part) can change the kind or the address.
QByteArray proxyUrl(const WebTransfer::Request &request, QString &error)
{
    if (request.proxyPort < 0 || request.proxyPort > 65535) {
        error = QStringLiteral("proxy port ") + QString::number(request.proxyPort)
            + QStringLiteral(" is outside 0 to 65535; nothing was sent");
        return {};
    }
    QUrl url;
    // socks5h: the service's name is resolved by the proxy, not here.
    url.setScheme(request.proxy == WebTransfer::Proxy::Socks5 ? QStringLiteral("socks5h") : QStringLiteral("http"));
    url.setHost(request.proxyHost, QUrl::StrictMode);
    url.setPort(request.proxyPort);
    if (request.proxyHost.isEmpty() || !url.isValid() || url.host().isEmpty()) {
        error = QStringLiteral("proxy host \"") + request.proxyHost
            + QStringLiteral("\" is no host name or address; nothing was sent");
        return {};
    }
    return url.toEncoded();
}

std::mutex s_trustedMutex;
QByteArray s_trusted; // guarded by s_trustedMutex

QByteArray trustedCertificates()
{
    const std::lock_guard lock(s_trustedMutex);
    return s_trusted;
}

QString timedOut(const WebTransfer::Request &request)
{
    return QStringLiteral("no complete answer within ") + QString::number(request.timeout.count())
        + QStringLiteral(" ms");
}

// How a hop that gave no answer to go on with ended; nothing when it answered.
std::optional<WebTransfer::Result> hopFailure(const WebTransfer::Request &request, const TransferState &state,
    CURLcode code, long status, const char *errorBuffer)
{
    if (state.callbackFailed)
        throw std::bad_alloc(); // the body could not be kept; reported by the caller's guard
    if (state.aborted)
        return failure(WebTransfer::Outcome::Aborted, QStringLiteral("abandoned"), status);
    if (state.bodyTooLarge) {
        return failure(WebTransfer::Outcome::BodyTooLarge,
            QStringLiteral("the answer passed ") + bytesText(request.maxBodyBytes)
                + QStringLiteral("; the request was ended there"),
            status);
    }
    if (state.headersTooLarge) {
        return failure(WebTransfer::Outcome::HeadersTooLarge,
            QStringLiteral("the answer's headers passed ") + bytesText(request.maxHeaderBytes)
                + QStringLiteral("; the request was ended there"),
            status);
    }
    if (code == CURLE_OPERATION_TIMEDOUT)
        return failure(WebTransfer::Outcome::TimedOut, timedOut(request), status);
    if (state.errorStatus || (code == CURLE_OK && status >= 400))
        return failure(
            WebTransfer::Outcome::Failed, QStringLiteral("answer status ") + QString::number(status), status);
    if (code != CURLE_OK) {
        QString what = QString::fromUtf8(curl_easy_strerror(code));
        if (errorBuffer[0] != '\0')
            what += QStringLiteral(": ") + QString::fromUtf8(errorBuffer);
        // libcurl ends a single header line past its own 100 KiB bound this way.
        if (code == CURLE_OUT_OF_MEMORY && status > 0)
            what += QStringLiteral(" (a header line longer than libcurl takes in)");
        return failure(WebTransfer::Outcome::Failed, what, status);
    }
    return std::nullopt;
}

// Where the answer of the hop just done leads: the target libcurl made of the answer's
// Location (the first one of an answer in the 300s, resolved against the hop's URL).
// Empty when the answer is no redirect.
QByteArray redirectTarget(CURL *handle)
{
    char *target = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target)
        return {};
    return QByteArray(target);
}

// The scheme of a URL libcurl made, in lower case; empty when libcurl reads none in it.
QByteArray schemeOf(const QByteArray &url)
{
    const Url parsed(curl_url());
    char *scheme = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.constData(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK
        || curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return {};
    const CurlText owned(scheme);
    return QByteArray(owned.get()).toLower();
}

// Whether the hop just done went over https, by the scheme libcurl used for it.
bool hopWasSecure(CURL *handle)
{
    char *scheme = nullptr;
    return curl_easy_getinfo(handle, CURLINFO_SCHEME, &scheme) == CURLE_OK && scheme && curl_strequal(scheme, "https");
}

// Why the redirect to target is not followed; empty when it is. Only http and https are
// followed, and once a hop of the chain was https, only https.
QString refusalOf(const QByteArray &target, bool secure)
{
    const QByteArray scheme = schemeOf(target);
    if (scheme.isEmpty()) // libcurl could not make an address of the Location either
        return QStringLiteral("a redirect to \"") + QString::fromLatin1(target)
            + QStringLiteral("\" cannot be followed");
    if (scheme != "http" && scheme != "https") {
        return QStringLiteral("a redirect to \"") + QString::fromLatin1(target)
            + QStringLiteral("\" was refused: only http and https are followed");
    }
    if (secure && scheme != "https")
        return QStringLiteral("a redirect from https to another protocol was refused");
    return {};
}

WebTransfer::Result perform(const WebTransfer::Request &request)
{
    QString error;
    QByteArray proxy; // empty: direct, and the environment's proxy variables are not read
    if (request.proxy != WebTransfer::Proxy::None) {
        proxy = proxyUrl(request, error);
        if (proxy.isEmpty())
            return failure(WebTransfer::Outcome::Failed, error);
    }

    const Easy handle(curl_easy_init());
    if (!handle)
        return failure(WebTransfer::Outcome::Failed, QStringLiteral("no transfer handle could be made"));
    CURL *const h = handle.get();

    // Only Host and the caller's headers go out: libcurl's own "Accept: */*" and, through
    // an HTTP proxy, "Proxy-Connection: Keep-Alive" are taken out by naming them empty.
    HeaderList headers;
    const auto append = [&headers](const QByteArray &line) {
        curl_slist *const head = curl_slist_append(headers.get(), line.constData());
        if (!head)
            throw std::bad_alloc(); // the list so far stays whole and is freed
        if (!headers)
            headers.reset(head);
    };
    append(QByteArrayLiteral("Accept:"));
    append(QByteArrayLiteral("Proxy-Connection:"));
    for (const QByteArray &line : request.headers)
        append(line);
    // The CONNECT request that opens an https tunnel through an HTTP proxy takes its
    // headers from a list of its own (the caller's stay with the service).
    const HeaderList proxyHeaders(curl_slist_append(nullptr, "Proxy-Connection:"));
    if (!proxyHeaders)
        throw std::bad_alloc();

    TransferState state;
    state.handle = h;
    state.request = &request;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    bool configured = true;
    const auto set = [h, &configured](CURLoption option, auto value) {
        configured = configured && curl_easy_setopt(h, option, value) == CURLE_OK;
    };
    set(CURLOPT_NOSIGNAL, 1L); // other threads run beside this one
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE));
    set(CURLOPT_PROXYHEADER, proxyHeaders.get());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // The path goes out as given: "/a/../b" is not made "/b".
    set(CURLOPT_PATH_AS_IS, 1L);
    // Redirects are followed below, one hop at a time.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    // Set in every case, so the environment's proxy variables (and its no_proxy) are
    // never consulted: empty means direct.
    set(CURLOPT_PROXY, proxy.constData());
    set(CURLOPT_NOPROXY, "");
    // Every hop has a connection of its own, closed when the hop ends.
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    // A name lookup still running when the transfer ends is left to end by itself
    // rather than waited for, so the time bound holds for the lookup too.
    set(CURLOPT_QUICK_EXIT, 1L);
    set(CURLOPT_WRITEFUNCTION, &takeBody);
    set(CURLOPT_WRITEDATA, static_cast<void *>(&state));
    set(CURLOPT_HEADERFUNCTION, &countHeader);
    set(CURLOPT_HEADERDATA, static_cast<void *>(&state));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &checkAbort);
    set(CURLOPT_XFERINFODATA, static_cast<void *>(&state));
    const QByteArray trusted = trustedCertificates();
    if (!trusted.isEmpty()) {
        curl_blob blob {const_cast<char *>(trusted.constData()), size_t(trusted.size()), CURL_BLOB_COPY};
        set(CURLOPT_CAINFO_BLOB, &blob);
    }
    if (!configured)
        return failure(WebTransfer::Outcome::Failed, QStringLiteral("the transfer could not be set up"));

    // Each hop is one transfer without redirects; where its answer leads is libcurl's own
    // reading of the answer (its status and the target it made of the Location), and
    // that target is weighed here before anything of the next hop is sent or connected.
    // One deadline, one header budget and one hop limit hold for the whole chain.
    const auto deadline = std::chrono::steady_clock::now() + request.timeout;
    QByteArray url = request.url;
    bool secure = false; // a hop of the chain went over https
    long status = 0;
    for (long redirects = 0;; ++redirects) {
        if (request.abort && request.abort->load())
            return failure(WebTransfer::Outcome::Aborted, QStringLiteral("abandoned"), status);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return failure(WebTransfer::Outcome::TimedOut, timedOut(request), status);
        set(CURLOPT_URL, url.constData());
        set(CURLOPT_TIMEOUT_MS, long(left.count()));
        if (!configured)
            return failure(WebTransfer::Outcome::Failed, QStringLiteral("the transfer could not be set up"));
        state.body.clear(); // what a redirect carried is not the page
        errorBuffer[0] = '\0';

        const CURLcode code = curl_easy_perform(h);
        status = responseStatus(h);
        if (std::optional<WebTransfer::Result> ended = hopFailure(request, state, code, status, errorBuffer))
            return std::move(*ended);
        const QByteArray target = redirectTarget(h);
        if (target.isEmpty())
            break;
        secure = secure || hopWasSecure(h);
        if (redirects == WebTransfer::MaxRedirects) {
            return failure(WebTransfer::Outcome::Failed,
                QStringLiteral("more than ") + QString::number(WebTransfer::MaxRedirects)
                    + QStringLiteral(" redirects; the last one was not followed"),
                status);
        }
        const QString refusal = refusalOf(target, secure);
        if (!refusal.isEmpty())
            return failure(WebTransfer::Outcome::Failed, refusal, status);
        url = target;
    }
    WebTransfer::Result result;
    result.outcome = WebTransfer::Outcome::Answered;
    result.status = status;
    result.body = std::move(state.body);
    return result;
}

} // namespace

void WebTransfer::initGlobal()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void WebTransfer::setTrustedCertificates(const QByteArray &pem)
{
    const std::lock_guard lock(s_trustedMutex);
    s_trusted = pem;
}

WebTransfer::Result WebTransfer::get(const Request &request) noexcept
{
    try {
        initGlobal();
        return perform(request);
    } catch (...) {
        // Memory ran out: nothing more can be done with this request.
        try {
            return failure(Outcome::Failed, QStringLiteral("out of memory while taking the answer in"));
        } catch (...) {
            return Result {};
        }
    }
}
