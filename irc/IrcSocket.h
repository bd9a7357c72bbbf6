// The client's TCP connection, driven by the UI thread's event loop: name lookup, a non-blocking
// connect (irc/TcpConnector.h), then reads and writes through socket notifiers, in plain text or
// over TLS. It only moves bytes: what it cannot write yet waits in one queue (irc/SendQueue.h) in
// the order given. Every outcome goes to the transport's events as the connect-complete, line,
// closed and drained events, each with the program's error number.
// It is a raw socket rather than a QTcpSocket because the user is shown the classic socket error
// numbers (10054, 10061, ...) mapped from errno, which QTcpSocket's coarse error enumeration loses.
#pragma once

#include "irc/IrcTransport.h"
#include "irc/LineFramer.h"
#include "irc/SendQueue.h"
#include "irc/SocketErrors.h"
#include "irc/TlsSession.h"

#include <QElapsedTimer>
#include <QObject>

#include <memory>
#include <string>
#include <string_view>

class CTcpConnector;
class QHostInfo;
class QSocketNotifier;
class QTimer;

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
    std::size_t QueuedBytes() const override { return m_queue.Size(); }

    // What the socket takes now of what waits, close_notify over TLS, a bounded drain of unread
    // input, then closed. On a link that already failed, simply closed.
    void ShutdownAndClose() override;

    bool IsClosed() const override { return m_closed; }

    // Deleted once the event loop is back: the socket may be inside one of its own events.
    void Dispose() override;

    std::string PeerCertificateFingerprint() const override { return m_fingerprint; }
    PeerCertificate PeerCertificateDetails() const override { return m_certificate; }

    // Unread input read and dropped at most when closing, so a peer that floods cannot keep
    // the UI thread from closing.
    static constexpr std::size_t kMaxDrain = 16384;

    // A line after a quiet spell is read at once; while lines keep coming (the socket was read
    // dry less than this long ago), the socket is read once per this span instead of once per
    // line, so a busy channel costs a wake-up per batch and not per line. It is far below what
    // the eye sees: a page under a flood moves at most ten times a second. Sending ends a wait.
    static constexpr int kReadPauseMs = 20;
    // Whether reading now waits for the next batch, and how often it has waited so far.
    bool IsReadingPaused() const;
    int ReadPauses() const { return m_readPauses; }

private:
    void OnLookedUp(const QHostInfo& info);
    void OnConnected(int fd, int error);
    void OnWritable();
    void OnReadable();
    // What a read round ended on: the socket read dry, the round's share used up (more may
    // wait), or the connection over.
    enum class ReadEnd { Dry, Capped, Over };
    ReadEnd ReadPlain();
    ReadEnd ReadTls();
    // Reads what there is, then rests the notifier for a batch or wakes it again.
    void ReadRound(bool afterPause);
    void PaceReading(ReadEnd end, bool tookInput, bool afterPause);
    void Framed(const char* data, std::size_t size);
    void ReportClose(int error);
    // Hands the chunk to the kernel: the bytes taken, 0 when the socket has to be ready first,
    // -1 when the connection failed (its error number in m_writeError).
    long Write(std::string_view chunk);
    void Flush();
    void CloseDescriptor();
    void ConnectFailed(int error);
    void StartTls();
    void AdvanceHandshake();

    IIrcTransportEvents& m_events;
    int m_fd = -1;
    // Children of the socket, let go with deleteLater: they may be the very sender of the
    // event during which the connection ends.
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer* m_readPause = nullptr;
    QElapsedTimer m_lastInput;
    int m_readPauses = 0;
    // All bytes taken off the connection so far, to tell whether a round took any.
    std::size_t m_inputBytes = 0;
    CTcpConnector* m_connector = nullptr;
    quint16 m_port = 0;
    int m_lookupId = -1;
    bool m_connecting = false;
    bool m_closed = false;
    // A read or write failed: nothing more is written, not even close_notify.
    bool m_failed = false;
    // Why a write failed, told when reading then finds only the end.
    int m_writeError = 0;
    CLineFramer m_framer;
    CSendQueue m_queue;
    // Some of the queue had to wait: its drain is reported.
    bool m_waited = false;

    IrcTlsOptions m_tlsOptions;
    std::string m_host;
    std::unique_ptr<CTlsSession> m_tls;
    bool m_handshaking = false;
    // OpenSSL asked for the socket to be writable in the middle of a read, or readable in the
    // middle of a write.
    bool m_readWantsWrite = false;
    bool m_writeWantsRead = false;
    std::string m_fingerprint;
    PeerCertificate m_certificate;
};
