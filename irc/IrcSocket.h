// The client's TCP connection, driven by the UI thread's event loop: name lookup, a non-blocking
// connect, reads and writes through socket notifiers. Every outcome goes to the transport's events
// as the connect-complete, line and closed events, each with the program's error number.
// It is a raw socket rather than a QTcpSocket because the user is shown the classic socket error
// numbers (10054, 10061, ...) mapped from errno, which QTcpSocket's coarse error enumeration loses.
#pragma once

#include "irc/IrcTransport.h"
#include "irc/LineFramer.h"
#include "irc/TlsSession.h"

#include <QHostAddress>
#include <QList>
#include <QObject>

#include <memory>
#include <string>

class QHostInfo;
class QSocketNotifier;

// Error numbers of the connection layer (the classic socket error numbers), from errno.
int SocketErrorNumber(int errnoValue);
inline constexpr int kErrorHostNotFound = 11001;

class CIrcSocket final : public QObject, public IIrcTransport {
public:
    // With TLS enabled in the options the connection is encrypted once TCP is up, and reported
    // connected only after the handshake and the certificate check.
    explicit CIrcSocket(IIrcTransportEvents& events, IrcTlsOptions tls = {});
    ~CIrcSocket() override;

    // The client's transport factory for the real network.
    static IrcTransportPtr Create(IIrcTransportEvents& events);
    static IrcTransportPtr Create(IIrcTransportEvents& events, const IrcTlsOptions& tls);

    int Connect(const std::string& host, int port) override;

    // Keeps what the socket cannot take yet for when it can.
    long Send(const std::string& bytes) override;
    std::size_t QueuedBytes() const override { return m_queue.size(); }

    // Send side first, unread input drained, then both ways and closed.
    void ShutdownAndClose() override;

    bool IsClosed() const override { return m_closed; }

    // Deleted once the event loop is back: the socket may be inside one of its own events.
    void Dispose() override;

    std::string PeerCertificateFingerprint() const override { return m_fingerprint; }

private:
    void OnLookedUp(const QHostInfo& info);
    int ConnectNextAddress();
    void OnWritable();
    void OnReadable();
    // Hands bytes to the kernel: the bytes taken, or -1 when the connection failed.
    long Write(const char* data, std::size_t size);
    void FlushQueue();
    void CloseDescriptor();
    void ConnectFailed(int error);
    void StartTls();
    void AdvanceHandshake();
    void ReadTls();
    long WriteTls(const char* data, std::size_t size);

    IIrcTransportEvents& m_events;
    int m_fd = -1;
    // Children of the socket, let go with deleteLater: they may be the very sender of the
    // event during which the connection ends.
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QList<QHostAddress> m_addresses;
    int m_nextAddress = 0;
    quint16 m_port = 0;
    int m_lookupId = -1;
    int m_lastConnectError = 0;
    bool m_connecting = false;
    bool m_closed = false;
    CLineFramer m_framer;
    std::string m_queue; // written bytes the socket has not taken yet

    IrcTlsOptions m_tlsOptions;
    std::string m_host;
    std::unique_ptr<CTlsSession> m_tls;
    bool m_handshaking = false;
    // OpenSSL asked for the socket to be writable in the middle of a read.
    bool m_readWantsWrite = false;
    // The head of the queue a blocked TLS write has committed to: it must be offered again first
    // and unchanged, so urgent lines go after it.
    std::size_t m_tlsCommitted = 0;
    std::string m_fingerprint;
};
