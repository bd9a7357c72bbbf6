// The TLS module (libzephtal-tls.so): CTlsSession on OpenSSL, made through the one exported entry
// point. Everything else here stays inside the module.
#include "irc/SocketErrors.h"
#include "irc/TlsSession.h"
#include "platform/Utf8.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <optional>
#include <string_view>
#include <strings.h>
#include <sys/socket.h>
#include <type_traits>
#include <utility>

namespace {

// Pairs one OpenSSL verification result with the program's error number reported for it.
struct VerifyReason {
    long result;
    int error;
};
// How OpenSSL's verification results reach the user: the common reasons by name, the rest as one.
constexpr VerifyReason kVerifyReasons[] = {
    {X509_V_ERR_CERT_HAS_EXPIRED, kErrorCertificateExpired},
    {X509_V_ERR_CERT_NOT_YET_VALID, kErrorCertificateExpired},
    {X509_V_ERR_HOSTNAME_MISMATCH, kErrorCertificateHostName},
    {X509_V_ERR_IP_ADDRESS_MISMATCH, kErrorCertificateHostName},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, kErrorCertificateUntrusted},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, kErrorCertificateUntrusted},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, kErrorCertificateUntrusted},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, kErrorCertificateUntrusted},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, kErrorCertificateUntrusted},
};

// A linear scan of kVerifyReasons; any code not in the table maps to kErrorCertificateOther. It is
// called only after a result other than X509_V_OK.
int CertificateError(long result) {
    for (const VerifyReason& r : kVerifyReasons)
        if (r.result == result)
            return r.error;
    return kErrorCertificateOther;
}

// True when the host parses as an IPv4 or IPv6 address; the 16-byte buffer fits either, and only
// inet_pton's success is used. Create uses this to choose between an IP check and SNI with a name
// check.
bool IsAddressLiteral(const std::string& host) {
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE on a connection the peer
// has reset: this one sends with MSG_NOSIGNAL. The descriptor stays the caller's.
struct SocketBio {
    // Set by Create right after BIO_new; the BIO never closes it.
    int fd = -1;
    // Set when recv returned 0, the peer's orderly end, and reported through BIO_CTRL_EOF.
    bool eof = false;
};

SocketBio* State(BIO* bio) { return static_cast<SocketBio*>(BIO_get_data(bio)); }

// Retries on EINTR. A would-block error sets the retry flag so OpenSSL reports
// SSL_ERROR_WANT_WRITE. Any other error returns 0 with no retry flag and errno left for
// ErrorNumber.
int SocketBioWrite(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
    BIO_clear_retry_flags(bio);
    ssize_t n;
    do {
        n = ::send(State(bio)->fd, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) {
        *written = std::size_t(n);
        return 1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        BIO_set_retry_write(bio);
    return 0;
}

// Both an end of stream (n 0) and would-block return 0; only the eof field and the retry flag tell
// them apart.
int SocketBioRead(BIO* bio, char* data, std::size_t size, std::size_t* read) {
    BIO_clear_retry_flags(bio);
    ssize_t n;
    do {
        n = ::recv(State(bio)->fd, data, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        *read = std::size_t(n);
        return 1;
    }
    *read = 0;
    if (n == 0)
        State(bio)->eof = true;
    else if (errno == EAGAIN || errno == EWOULDBLOCK)
        BIO_set_retry_read(bio);
    return 0;
}

// Only the controls OpenSSL needs from a socket source are answered. A flush always succeeds
// because send writes directly; every other command returns 0.
long SocketBioControl(BIO* bio, int command, long, void* pointer) {
    switch (command) {
    case BIO_C_GET_FD:
        if (pointer)
            *static_cast<int*>(pointer) = State(bio)->fd;
        return State(bio)->fd;
    case BIO_CTRL_EOF:
        // How OpenSSL tells a peer's plain end from a read error.
        return State(bio)->eof ? 1 : 0;
    case BIO_CTRL_FLUSH:
        return 1;
    default:
        return 0;
    }
}

// fd stays -1 until Create sets it; init is set at once so the BIO can be used.
int SocketBioCreate(BIO* bio) {
    BIO_set_data(bio, new SocketBio);
    BIO_set_init(bio, 1);
    return 1;
}

// Runs when the SSL that owns the BIO frees it; the descriptor is left open.
int SocketBioDestroy(BIO* bio) {
    delete State(bio);
    BIO_set_data(bio, nullptr);
    return 1;
}

// Made once: every method takes a type index of its own, of which there are few.
const BIO_METHOD* SocketBioMethod() {
    // A function-local static is initialized once, even with concurrent callers, so one type index
    // is allocated. If any setter fails, null is kept for good and every Create then fails.
    static BIO_METHOD* const method = [] {
        // The descriptor type flag lets OpenSSL's descriptor lookups find this BIO and ask it
        // through BIO_C_GET_FD.
        BIO_METHOD* m = BIO_meth_new(
            BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "zephtal socket");
        if (m && (BIO_meth_set_write_ex(m, SocketBioWrite) != 1 ||
                  BIO_meth_set_read_ex(m, SocketBioRead) != 1 ||
                  BIO_meth_set_ctrl(m, SocketBioControl) != 1 ||
                  BIO_meth_set_create(m, SocketBioCreate) != 1 ||
                  BIO_meth_set_destroy(m, SocketBioDestroy) != 1)) {
            BIO_meth_free(m);
            m = nullptr;
        }
        return m;
    }();
    return method;
}

// OpenSSL's own callback would ask for the password on the terminal: this one answers with the
// profile's, and with nothing when there is none.
int KeyPassword(char* buffer, int size, int, void* data) {
    // The userdata is the profile's password. It is copied without a terminator and its length
    // returned. 0 tells OpenSSL there is no password, also when it is empty or longer than the
    // buffer.
    const std::string& password = *static_cast<const std::string*>(data);
    if (password.empty() || size <= 0 || password.size() > std::size_t(size))
        return 0;
    password.copy(buffer, password.size());
    return int(password.size());
}

// The certificate chain and its key from the one PEM file, checked to belong together.
bool UseClientCertificate(SSL_CTX* context, const IrcTlsOptions& options) {
    // Set only around the loads below, since the key is decrypted inside
    // SSL_CTX_use_PrivateKey_file.
    SSL_CTX_set_default_passwd_cb(context, KeyPassword);
    SSL_CTX_set_default_passwd_cb_userdata(context,
                                           const_cast<std::string*>(&options.clientKeyPassword));
    const char* file = options.clientCertificate.c_str();
    // Chain and key come from the same file; the chain stops at the first failure, and the last
    // check confirms the key matches the leaf certificate.
    const bool loaded = SSL_CTX_use_certificate_chain_file(context, file) == 1 &&
                        SSL_CTX_use_PrivateKey_file(context, file, SSL_FILETYPE_PEM) == 1 &&
                        SSL_CTX_check_private_key(context) == 1;
    // The password is the caller's: nothing may reach for it once this returns.
    SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
    SSL_CTX_set_default_passwd_cb(context, nullptr);
    return loaded;
}

// OpenSSL session over a connected socket. Create sets it up, Handshake is repeated until Done or
// Failed, then Read and Write move application data. Each operation clears the OpenSSL error queue
// and errno first, so ErrorNumber sees only that call's failure.
class COpenSslSession final : public CTlsSession {
public:
    static std::unique_ptr<COpenSslSession> Create(int fd, const std::string& host,
                                                   const IrcTlsOptions& options, int* error);
    ~COpenSslSession() override;

    Step Handshake(int* error) override;
    long Read(char* data, std::size_t size, int* error, bool* wantWrite) override;
    long Write(const char* data, std::size_t size, int* error, bool* wantRead) override;
    bool HasPending() const override;
    void Shutdown() override;
    bool HasFailed() const override { return m_failed; }
    const std::string& Fingerprint() const override { return m_fingerprint; }
    const PeerCertificate& Certificate() const override { return m_certificate; }

private:
    COpenSslSession() = default;
    int ErrorNumber(int result) const;
    Step CheckCertificate(int* error);

    SSL_CTX* m_context = nullptr;
    // Both owned and freed in the destructor, the SSL before its context.
    SSL* m_ssl = nullptr;
    // The fingerprint the user accepted for this server, compared after a failed verification.
    std::string m_trustedFingerprint;
    std::string m_fingerprint;
    PeerCertificate m_certificate;
    // Set by a fatal error in any operation; Shutdown then sends nothing.
    bool m_failed = false;
};

// The colon-separated upper-case hex of the bytes ("AB:01:...").
std::string ColonHex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (i)
            text += ':';
        // High nibble first: byte 0xAB becomes "AB", and a 32-byte SHA-256 digest gives 32 pairs
        // joined by 31 colons.
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text;
}

// *error starts at kErrorTlsHandshake so each early return reports it, except the
// client-certificate failure; only success clears it. On a null return, the unique_ptr's
// destructor frees whatever was made.
std::unique_ptr<COpenSslSession> COpenSslSession::Create(int fd, const std::string& host,
                                                         const IrcTlsOptions& options, int* error) {
    *error = kErrorTlsHandshake;
    std::unique_ptr<COpenSslSession> session(new COpenSslSession);
    session->m_trustedFingerprint = options.trustedFingerprint;
    ERR_clear_error();
    session->m_context = SSL_CTX_new(TLS_client_method());
    SSL_CTX* context = session->m_context;
    // TLS 1.2 is the lowest version accepted, and the system's trust store is loaded before the
    // extra CA files.
    if (!context || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_default_verify_paths(context) != 1)
        return nullptr;
    for (const std::string& file : options.extraCaFiles)
        if (SSL_CTX_load_verify_locations(context, file.c_str(), nullptr) != 1)
            return nullptr;
    if (!options.clientCertificate.empty() && !UseClientCertificate(context, options)) {
        *error = kErrorClientCertificate;
        return nullptr;
    }
    // The handshake runs to its end whatever the verification says; the result is judged
    // afterwards, where a certificate the user trusts can still be let through.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    // A peer that closes without close_notify ends the connection as a plain one would.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    session->m_ssl = SSL_new(context);
    SSL* ssl = session->m_ssl;
    const BIO_METHOD* method = SocketBioMethod();
    // BIO_new is tried only with both a method and an SSL, so one null check covers all three.
    BIO* bio = method && ssl ? BIO_new(method) : nullptr;
    if (!bio)
        return nullptr;
    // SocketBioCreate already ran inside BIO_new, so the state exists here.
    State(bio)->fd = fd;
    // Reading and writing share the one BIO, and the session owns it from here.
    SSL_set_bio(ssl, bio, bio);
    // An address literal is matched against the certificate's IP entries and sends no SNI; a name
    // goes out as SNI and is checked as the host. Either outcome shows only in the verify result.
    if (IsAddressLiteral(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1)
            return nullptr;
    } else if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1 ||
               SSL_set1_host(ssl, host.c_str()) != 1) {
        return nullptr;
    }
    // Client mode, so the first SSL_do_handshake sends the opening message.
    SSL_set_connect_state(ssl);
    *error = 0;
    return session;
}

COpenSslSession::~COpenSslSession() {
    SSL_free(m_ssl);
    SSL_CTX_free(m_context);
}

// SSL_ERROR_SYSCALL with errno set is a socket error. Without errno, or on a zero return, it
// counts as a reset connection. Anything else fails inside OpenSSL and is kErrorTlsHandshake. The
// caller must have zeroed errno before the call.
int COpenSslSession::ErrorNumber(int result) const {
    const int reason = SSL_get_error(m_ssl, result);
    if (reason == SSL_ERROR_SYSCALL && errno != 0)
        return SocketErrorNumber(errno);
    if (reason == SSL_ERROR_SYSCALL || reason == SSL_ERROR_ZERO_RETURN)
        return SocketErrorNumber(ECONNRESET);
    return kErrorTlsHandshake;
}

COpenSslSession::Step COpenSslSession::Handshake(int* error) {
    ERR_clear_error();
    // Zeroed so ErrorNumber can tell a socket error from an end with no errno.
    errno = 0;
    // Repeated after each WantRead or WantWrite once the socket is ready; a result of 1 means the
    // handshake is finished, and the certificate is judged before any data flows.
    const int result = SSL_do_handshake(m_ssl);
    if (result == 1)
        return CheckCertificate(error);
    switch (SSL_get_error(m_ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return Step::WantRead;
    case SSL_ERROR_WANT_WRITE:
        return Step::WantWrite;
    default:
        *error = ErrorNumber(result);
        m_failed = true;
        return Step::Failed;
    }
}

// A character the user must not be shown from a certificate: controls, and the marks that
// change the direction of the text around them.
bool IsHiddenCharacter(char32_t c) {
    // C0 controls, DEL and C1 controls, the two directional marks, and the embedding, override and
    // isolate controls.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// One entry of a name as shown text: UTF-8, no hidden characters.
std::string EntryText(const X509_NAME* name, int nid) {
    // Only the first entry with this NID is used; a name without one gives empty text, which
    // NameText skips.
    const int at = X509_NAME_get_index_by_NID(name, nid, -1);
    if (at < 0)
        return {};
    unsigned char* utf8 = nullptr;
    const int length =
        ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    if (length < 0)
        return {};
    const std::string_view raw(reinterpret_cast<const char*>(utf8), std::size_t(length));
    std::string text;
    for (std::size_t i = 0; i < raw.size();) {
        std::size_t size = 1;
        // A character that does not decode, or that is hidden, is left out, and the scan moves on
        // by size.
        const std::optional<char32_t> c = zephtal::DecodeUtf8(raw, i, &size);
        if (c && !IsHiddenCharacter(*c))
            text.append(raw.substr(i, size));
        i += size;
    }
    // The buffer was allocated by ASN1_STRING_to_UTF8 and must be freed by OpenSSL.
    OPENSSL_free(utf8);
    return text;
}

// "CN=..., O=...", the parts the name has, cut between characters.
std::string NameText(const X509_NAME* name) {
    std::string text;
    for (const auto& [nid, label] :
         {std::pair{NID_commonName, "CN="}, std::pair{NID_organizationName, "O="}}) {
        const std::string entry = EntryText(name, nid);
        if (entry.empty())
            continue;
        // Entries are joined with ", " only between present parts, so a missing CN leaves "O=..."
        // with no stray separator.
        text += (text.empty() ? "" : ", ") + std::string(label) + entry;
    }
    // Capped at kMaxCertificateText bytes and moved back to a character boundary, so no UTF-8
    // sequence is split.
    return text.substr(0, zephtal::Utf8CutBefore(text, std::min(text.size(), kMaxCertificateText)));
}

std::int64_t EpochSeconds(const ASN1_TIME* time) {
    std::tm parts{};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return 0;
    // timegm reads the fields as UTC, so the local time zone does not shift the result; a missing
    // or unparsable time gives 0.
    return std::int64_t(timegm(&parts));
}

PeerCertificate Describe(X509* certificate) {
    return {NameText(X509_get_subject_name(certificate)),
            NameText(X509_get_issuer_name(certificate)),
            EpochSeconds(X509_get0_notBefore(certificate)),
            EpochSeconds(X509_get0_notAfter(certificate))};
}

// The fingerprint and description are recorded before the verdict, so Fingerprint and Certificate
// have them even when verification fails. A verified chain or a matching accepted fingerprint lets
// the handshake finish.
COpenSslSession::Step COpenSslSession::CheckCertificate(int* error) {
    X509* certificate = SSL_get0_peer_certificate(m_ssl);
    if (!certificate) {
        *error = kErrorCertificateOther;
        return Step::Failed;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &size) != 1) {
        *error = kErrorCertificateOther;
        return Step::Failed;
    }
    m_fingerprint = ColonHex(digest, size);
    m_certificate = Describe(certificate);
    const long result = SSL_get_verify_result(m_ssl);
    if (result == X509_V_OK)
        return Step::Done;
    // The one certificate the user accepted for this server, whatever its chain.
    if (!m_trustedFingerprint.empty() &&
        ::strcasecmp(m_trustedFingerprint.c_str(), m_fingerprint.c_str()) == 0)
        return Step::Done;
    *error = CertificateError(result);
    return Step::Failed;
}

// Returns bytes read. It returns 0 for the peer's end, which includes a close without close_notify
// under SSL_OP_IGNORE_UNEXPECTED_EOF. It returns -1 to retry once the socket is readable, or
// writable when *wantWrite is set, and -2 on a fatal error with *error filled.
long COpenSslSession::Read(char* data, std::size_t size, int* error, bool* wantWrite) {
    ERR_clear_error();
    errno = 0;
    std::size_t got = 0;
    const int result = SSL_read_ex(m_ssl, data, size, &got);
    if (result == 1)
        return long(got);
    *wantWrite = false;
    switch (SSL_get_error(m_ssl, result)) {
    case SSL_ERROR_ZERO_RETURN:
        return 0;
    case SSL_ERROR_WANT_READ:
        return -1;
    case SSL_ERROR_WANT_WRITE:
        *wantWrite = true;
        return -1;
    default:
        *error = ErrorNumber(result);
        m_failed = true;
        return -2;
    }
}

// Returns bytes taken. It returns 0 when the same data must be written again once the socket is
// writable, or readable when *wantRead is set, and -1 on a fatal error with *error filled.
long COpenSslSession::Write(const char* data, std::size_t size, int* error, bool* wantRead) {
    ERR_clear_error();
    errno = 0;
    std::size_t taken = 0;
    const int result = SSL_write_ex(m_ssl, data, size, &taken);
    if (result == 1)
        return long(taken);
    switch (SSL_get_error(m_ssl, result)) {
    case SSL_ERROR_WANT_WRITE:
        *wantRead = false;
        return 0;
    case SSL_ERROR_WANT_READ:
        *wantRead = true;
        return 0;
    default:
        *error = ErrorNumber(result);
        m_failed = true;
        return -1;
    }
}

// Bytes already inside OpenSSL do not make the socket readable, so a reader waiting only on the
// socket would not see them.
bool COpenSslSession::HasPending() const { return SSL_has_pending(m_ssl) == 1; }

// Sends close_notify without waiting for the peer's. The error queue is cleared on both sides so a
// failed shutdown leaves nothing for a later OpenSSL call.
void COpenSslSession::Shutdown() {
    if (m_failed)
        return;
    ERR_clear_error();
    SSL_shutdown(m_ssl);
    ERR_clear_error();
}

} // namespace

extern "C" __attribute__((visibility("default"))) CTlsSession*
ZephtalCreateTlsSession1(int fd, const std::string& host, const IrcTlsOptions& options,
                         int* error) {
    // Ownership passes to the caller as a raw pointer; null means failure, with *error set.
    return COpenSslSession::Create(fd, host, options, error).release();
}
// Ties this definition to the loader's expected signature and symbol name, so a mismatch fails to
// compile.
static_assert(std::is_same_v<decltype(&ZephtalCreateTlsSession1), TlsSessionEntry>);
static_assert(std::string_view(kTlsSessionEntry) == "ZephtalCreateTlsSession1");
