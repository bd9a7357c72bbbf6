// A TLS server of the test's own on loopback, on OpenSSL, for what a real server will not do on
// cue: stop reading with a small receive buffer and read again in bursts, or reset the
// connection. It accepts one client and is driven from the test's thread between turns of the
// event loop, so the client under test runs meanwhile.
#pragma once

#include "support/EventLoop.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {

class TlsPeer {
public:
    struct Options {
        std::string certFile;
        std::string keyFile;
        int tlsVersion = TLS1_3_VERSION; // the only version offered
        int receiveBuffer = 0;           // bytes; 0 leaves the system's
        // Not empty: the client must show a certificate this authority signed, or the
        // handshake fails on our side.
        std::string clientCaFile;
    };

    explicit TlsPeer(const Options& options) {
        m_context = SSL_CTX_new(TLS_server_method());
        if (!m_context ||
            SSL_CTX_use_certificate_chain_file(m_context, options.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_context, options.keyFile.c_str(), SSL_FILETYPE_PEM) !=
                1 ||
            SSL_CTX_set_min_proto_version(m_context, options.tlsVersion) != 1 ||
            SSL_CTX_set_max_proto_version(m_context, options.tlsVersion) != 1)
            return;
        if (!options.clientCaFile.empty()) {
            if (SSL_CTX_load_verify_locations(m_context, options.clientCaFile.c_str(), nullptr) !=
                1)
                return;
            SSL_CTX_set_client_CA_list(m_context,
                                       SSL_load_client_CA_file(options.clientCaFile.c_str()));
            SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                               nullptr);
        }
        SSL_CTX_set_mode(m_context,
                         SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (options.receiveBuffer > 0)
            ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer,
                         sizeof options.receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~TlsPeer() {
        SSL_free(m_ssl);
        SSL_CTX_free(m_context);
        for (int fd : {m_peer, m_listener})
            if (fd >= 0)
                ::close(fd);
    }
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    int Port() const { return m_port; }

    // Accepts the client and completes the handshake.
    bool Accept() {
        if (!m_context || m_listener < 0)
            return false;
        const bool accepted = WaitUntil([this] {
            m_peer = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            return m_peer >= 0;
        });
        if (!accepted)
            return false;
        m_ssl = SSL_new(m_context);
        SSL_set_fd(m_ssl, m_peer);
        SSL_set_accept_state(m_ssl);
        return WaitUntil([this] {
                   ERR_clear_error();
                   const int result = SSL_do_handshake(m_ssl);
                   return result == 1 || !Retry(result);
               }) &&
               SSL_is_init_finished(m_ssl);
    }

    // The SHA-256 fingerprint ("AB:CD:...") of the certificate the client showed; empty for none.
    std::string ClientFingerprint() const {
        X509* certificate = m_ssl ? SSL_get0_peer_certificate(m_ssl) : nullptr;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &size) != 1)
            return {};
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string text;
        for (unsigned int i = 0; i < size; ++i) {
            if (i)
                text += ':';
            text += kDigits[digest[i] >> 4];
            text += kDigits[digest[i] & 0x0f];
        }
        return text;
    }

    // Writes to the client, reading or not.
    bool Send(const std::string& bytes) {
        std::size_t done = 0;
        return WaitUntil([&] {
                   std::size_t written = 0;
                   ERR_clear_error();
                   const int result =
                       SSL_write_ex(m_ssl, bytes.data() + done, bytes.size() - done, &written);
                   if (result == 1)
                       done += written;
                   return done == bytes.size() || (result != 1 && !Retry(result));
               }) &&
               done == bytes.size();
    }

    // Reads until the given number of bytes came, at most `burst` bytes per turn of the event
    // loop, so the client's socket finds room in bursts.
    bool ReadAll(std::size_t total, std::size_t burst = 65536) {
        return WaitUntil([&] {
            ReadUpTo(burst);
            return received.size() >= total;
        });
    }
    // Reads what has come, up to `most` bytes; false once the connection has ended.
    bool ReadUpTo(std::size_t most) {
        char piece[4096];
        for (std::size_t taken = 0; taken < most;) {
            std::size_t got = 0;
            ERR_clear_error();
            const int result =
                SSL_read_ex(m_ssl, piece, std::min(sizeof piece, most - taken), &got);
            if (result != 1)
                return Retry(result);
            received.append(piece, got);
            taken += got;
        }
        return true;
    }

    // Ends the connection with a reset (SO_LINGER 0) instead of an orderly close.
    void Reset() {
        const linger hard{1, 0};
        ::setsockopt(m_peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(m_peer);
        m_peer = -1;
    }

    // What was read, cut into lines at LF.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < received.size();) {
            std::size_t end = received.find('\n', start);
            end = end == std::string::npos ? received.size() : end + 1;
            lines.push_back(received.substr(start, end - start));
            start = end;
        }
        return lines;
    }

    std::string received;

private:
    bool Retry(int result) const {
        const int reason = SSL_get_error(m_ssl, result);
        return reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE;
    }

    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    int m_listener = -1;
    int m_peer = -1;
    int m_port = 0;
};

} // namespace testsupport
