// TLS over the client's own non-blocking socket, on OpenSSL. The socket stays the caller's: this
// only turns its bytes into records and back, and says when it needs the socket readable or
// writable. OpenSSL reaches the socket through a BIO of our own that sends with MSG_NOSIGNAL, so
// a peer's reset can never raise SIGPIPE. No Qt here, so the certificate checks can be followed
// without the event loop.
// The OpenSSL side lives in a module of its own (libzephtal-tls.so, irc/OpenSslSession.cpp),
// loaded by the component loader at the first TLS connect: a start that connects in plain text,
// or not at all, neither loads nor relocates libssl and libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the user is shown of a server's certificate beside its fingerprint. The names are the
// certificate's, i.e. the server's words: at most kMaxCertificateText bytes of UTF-8, control
// and direction-changing characters taken out.
struct PeerCertificate {
    std::string subject; // "CN=..., O=..."
    std::string issuer;
    std::int64_t notBefore = 0; // seconds since the epoch, UTC
    std::int64_t notAfter = 0;
    bool operator==(const PeerCertificate&) const = default;
};
inline constexpr std::size_t kMaxCertificateText = 256;

// What a connection over TLS is told beyond the host name.
struct IrcTlsOptions {
    bool enabled = false;
    // The SHA-256 fingerprint (colon-separated hex) of a certificate the user chose to trust for
    // this server although it does not verify; empty when there is none.
    std::string trustedFingerprint;
    // Certificate authorities trusted beside the system store (tests bring their own).
    std::vector<std::string> extraCaFiles;
    // A client certificate to show the server (SASL EXTERNAL): a PEM file holding the
    // certificate chain and its private key, and the password of an encrypted key. Empty: none.
    std::string clientCertificate = {};
    std::string clientKeyPassword = {};
};

// Error numbers of a TLS connection, beside the socket layer's: a handshake that failed, and a
// certificate that did not verify, by the reason the user is told.
inline constexpr int kErrorTlsHandshake = 12000;
inline constexpr int kErrorCertificateExpired = 12001;
inline constexpr int kErrorCertificateHostName = 12002;
inline constexpr int kErrorCertificateUntrusted = 12003; // unknown issuer or self-signed
inline constexpr int kErrorCertificateOther = 12004;
// Our own certificate (or its key) could not be read: a missing file, a wrong password.
inline constexpr int kErrorClientCertificate = 12005;
// The TLS module could not be loaded.
inline constexpr int kErrorTlsUnavailable = 12006;
inline constexpr bool IsCertificateError(int error) {
    return error >= kErrorCertificateExpired && error <= kErrorCertificateOther;
}

class CTlsSession {
public:
    enum class Step { Done, WantRead, WantWrite, Failed };

    // A session for the given server on the connected socket; empty when OpenSSL cannot set one
    // up, or the TLS module cannot be loaded (the error number in *error).
    static std::unique_ptr<CTlsSession> Create(int fd, const std::string& host,
                                               const IrcTlsOptions& options, int* error);
    virtual ~CTlsSession() = default;
    CTlsSession(const CTlsSession&) = delete;
    CTlsSession& operator=(const CTlsSession&) = delete;

    // Takes the handshake as far as the socket allows. Done only once the certificate verified,
    // or is the very one the user trusts; Failed with the error number in *error.
    virtual Step Handshake(int* error) = 0;
    // Decrypted bytes: the number read, 0 at the peer's end, -1 when the socket has to become
    // readable (or writable, *wantWrite) first, -2 for a broken connection (*error).
    virtual long Read(char* data, std::size_t size, int* error, bool* wantWrite) = 0;
    // Plain bytes in, all or none: the size, 0 when the socket has to become writable (or
    // readable, *wantRead) first, -1 for a broken connection (*error). After a 0 the very same
    // bytes, at the same address, must come again before anything else.
    virtual long Write(const char* data, std::size_t size, int* error, bool* wantRead) = 0;
    // Decrypted bytes already inside OpenSSL, which the socket notifier will not announce.
    virtual bool HasPending() const = 0;
    // Tells the peer we are ending (close_notify), as far as the socket takes it now; nothing
    // once a read or write has failed.
    virtual void Shutdown() = 0;
    virtual bool HasFailed() const = 0;
    // The server certificate's SHA-256 fingerprint, once the handshake got as far as it.
    virtual const std::string& Fingerprint() const = 0;
    virtual const PeerCertificate& Certificate() const = 0;

    // The most plain bytes one record carries.
    static constexpr std::size_t kMaxRecord = 16384;

protected:
    CTlsSession() = default;
};

// The TLS module and its one entry point, which makes a session as CTlsSession::Create
// describes. The name carries the version of this interface, raised whenever CTlsSession or
// IrcTlsOptions changes, so that a module of another version is refused rather than called.
inline constexpr char kTlsModuleName[] = "libzephtal-tls.so";
inline constexpr char kTlsSessionEntry[] = "ZephtalCreateTlsSession1";
using TlsSessionEntry = CTlsSession* (*)(int fd, const std::string& host,
                                         const IrcTlsOptions& options, int* error);
