#include "TlsFront.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Deleter for unique_ptr that calls the given OpenSSL free function, so each handle alias below is
// released when it leaves scope.
template<auto Free>
struct Freer
{
    template<typename T>
    void operator()(T *p) const
    {
        Free(p);
    }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO_free>>;
using Ssl = std::unique_ptr<SSL, Freer<SSL_free>>;
using SslContext = std::unique_ptr<SSL_CTX, Freer<SSL_CTX_free>>;

// Builds an X509v3 extension from its text form and appends it, with the certificate as both
// subject and issuer because it signs itself. Returns false when the text cannot be parsed or the
// extension cannot be added. X509_add_ext stores its own copy, so the parsed extension is freed on
// return.
bool addExtension(X509 *certificate, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// A self-signed certificate for 127.0.0.1, valid from an hour ago for a day.
Certificate makeCertificate(EVP_PKEY *key)
{
    Certificate certificate(X509_new());
    // The serial is eight random bytes read as a big-endian number; clearing the top bit keeps it
    // below 2^63.
    unsigned char serial[8];
    if (!certificate || RAND_bytes(serial, sizeof serial) != 1)
        return {};
    serial[0] &= 0x7F; // positive
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    // BN_to_ASN1_INTEGER writes into the certificate's own serial field, so the temporary BIGNUM
    // can be freed right after, whether or not the write succeeded.
    const bool serialSet = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    X509_NAME *name = X509_get_subject_name(certificate.get());
    const auto *commonName = reinterpret_cast<const unsigned char *>("127.0.0.1");
    // Version value 2 means X509v3, which the extensions below need. The issuer name is the
    // subject name itself. Signing comes last because it covers every field set before it.
    const bool made = serialSet && X509_set_version(certificate.get(), 2) == 1
        && X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600)
        && X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600)
        && X509_set_pubkey(certificate.get(), key) == 1
        && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, commonName, -1, -1, 0) == 1
        && X509_set_issuer_name(certificate.get(), name) == 1
        && addExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE")
        && addExtension(certificate.get(), NID_subject_alt_name, "IP:127.0.0.1")
        && X509_sign(certificate.get(), key, EVP_sha256()) > 0;
    // Any failed step yields an empty pointer, which start reports as no certificate.
    return made ? std::move(certificate) : Certificate();
}

// false when the peer went away.
bool sendAll(int fd, const char *data, int size)
{
    // Loops because send may take only part of the buffer; MSG_NOSIGNAL turns a closed peer into
    // an error return instead of SIGPIPE.
    for (int sent = 0; sent < size;) {
        const ssize_t s = ::send(fd, data + sent, size_t(size - sent), MSG_NOSIGNAL);
        // A zero or negative result, including an interrupted call, ends the relay.
        if (s <= 0)
            return false;
        sent += int(s);
    }
    return true;
}

// Sends everything TLS has written so far; false when the client went away.
bool flush(BIO *out, int fd)
{
    char buffer[16 * 1024];
    int n;
    // Drains the output BIO in 16 KiB pieces; a non-positive read means nothing is left to send.
    while ((n = BIO_read(out, buffer, sizeof buffer)) > 0) {
        if (!sendAll(fd, buffer, n))
            return false;
    }
    return true;
}

int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Holds the server SSL_CTX with the certificate and key; serve makes each connection's SSL object
// from it.
struct TlsFront::Context
{
    SslContext ssl;
};

TlsFront::TlsFront() = default;

// Stopping first makes the relay threads end before m_context, which they read, is destroyed.
TlsFront::~TlsFront()
{
    stop();
}

QString TlsFront::base() const
{
    return QStringLiteral("https://127.0.0.1:") + QString::number(port());
}

bool TlsFront::start(quint16 backendPort)
{
    // Stored before the listener starts, because serve reads it from the connection threads.
    m_backendPort = backendPort;
    const Key key(EVP_EC_gen("P-256"));
    const Certificate certificate = key ? makeCertificate(key.get()) : Certificate();
    auto context = std::make_unique<Context>();
    context->ssl.reset(SSL_CTX_new(TLS_server_method()));
    const Bio pem(BIO_new(BIO_s_mem()));
    // Any failure here, including a null key from EVP_EC_gen that left the certificate empty,
    // reports the earliest queued OpenSSL error code as a number.
    if (!certificate || !context->ssl || !pem || SSL_CTX_use_certificate(context->ssl.get(), certificate.get()) != 1
        || SSL_CTX_use_PrivateKey(context->ssl.get(), key.get()) != 1
        || PEM_write_bio_X509(pem.get(), certificate.get()) != 1) {
        m_error = QStringLiteral("no certificate could be made: ") + QString::number(ERR_get_error());
        return false;
    }
    char *data = nullptr;
    // BIO_get_mem_data points into the BIO's buffer with no terminator, so the length is used and
    // the bytes are copied before pem is freed.
    const long size = BIO_get_mem_data(pem.get(), &data);
    m_certificatePem = QByteArray(data, qsizetype(size));
    // Installed before the listener starts, so no serve call can see a null context.
    m_context = std::move(context);
    // Port 0 lets the system choose a free port, which port() reads back later.
    if (!m_listener.start(QStringLiteral("127.0.0.1"), 0, 64, LoopbackListener::Threads::PerConnection,
            [this](int fd, const QString &) { serve(fd); })) {
        m_error = m_listener.errorString();
        return false;
    }
    return true;
}

void TlsFront::stop()
{
    m_listener.stop();
}

void TlsFront::serve(int fd)
{
    // TLS runs on memory buffers and this thread moves the bytes itself, so a client
    // that goes away can never raise a signal here, and the stop flag is seen within a
    // slice whatever the client does.
    const Ssl ssl(SSL_new(m_context->ssl.get()));
    if (!ssl)
        return;
    BIO *const in = BIO_new(BIO_s_mem());
    BIO *const out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl.get(), in, out); // owned by ssl from here
    // Accept state makes this side act as the server when the handshake runs.
    SSL_set_accept_state(ssl.get());

    int backend = -1;
    char buffer[16 * 1024];
    bool open = true;
    while (open && !m_listener.stopping()) {
        // Until the handshake is done the backend is -1, and only the client slot is passed to
        // poll.
        pollfd waiting[2] = {{fd, POLLIN, 0}, {backend, POLLIN, 0}};
        // Waits at most one listener slice, so the stop check in the loop condition runs even when
        // neither side sends anything.
        if (::poll(waiting, backend >= 0 ? 2 : 1, LoopbackListener::Slice) < 0)
            break;
        if (waiting[0].revents) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break; // the client went away
            // Raw TLS records go into the input BIO; nothing is decrypted until SSL_do_handshake
            // or SSL_read consumes them.
            BIO_write(in, buffer, int(n));
        }
        if (!SSL_is_init_finished(ssl.get())) {
            // Each call uses what is buffered and writes its replies to the output BIO, which must
            // reach the client even while the handshake is unfinished.
            const int done = SSL_do_handshake(ssl.get());
            if (!flush(out, fd))
                break;
            if (done != 1) {
                // WANT_READ only means more client bytes are needed, so the loop polls again.
                if (SSL_get_error(ssl.get(), done) != SSL_ERROR_WANT_READ)
                    break; // a client that does not trust the certificate, say
                continue;
            }
            // The request may already have come with the handshake's last bytes.
            if ((backend = connectLoopback(m_backendPort)) < 0)
                break;
        }
        // Passes every decrypted record buffered so far to the backend. When the loop ends, n
        // holds the last SSL_read result, whose error code tells an empty buffer apart from a
        // closed TLS session.
        int n = 0;
        while (open && (n = SSL_read(ssl.get(), buffer, sizeof buffer)) > 0)
            open = sendAll(backend, buffer, n);
        if (!open || SSL_get_error(ssl.get(), n) == SSL_ERROR_ZERO_RETURN)
            break; // the backend went away, or the client closed its side of the TLS
        // In the pass where the backend has just been connected, its slot was not polled and
        // revents is still 0, so no read is tried.
        if (backend >= 0 && waiting[1].revents) {
            const ssize_t got = ::recv(backend, buffer, sizeof buffer, 0);
            // The backend closing its socket marks the end of the answer.
            if (got <= 0) {
                // The answer is complete: close the TLS the proper way.
                SSL_shutdown(ssl.get());
                // Sends the close_notify alert that SSL_shutdown queued in the output BIO before
                // the relay ends.
                flush(out, fd);
                break;
            }
            // Encrypts into the output BIO; the flush carries the records to the client, and a
            // failed send ends the loop.
            SSL_write(ssl.get(), buffer, int(got));
            open = flush(out, fd);
        }
    }
    // Only the backend descriptor is closed here; fd is left to the caller.
    if (backend >= 0)
        ::close(backend);
}
