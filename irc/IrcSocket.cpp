#include "irc/IrcSocket.h"

#include "irc/TcpConnector.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A batch of a flood (see kReadPauseMs) is taken in one read where it fits.
constexpr std::size_t kReadPiece = 16384;
constexpr std::size_t kDrainPiece = 4096;
// Reads per readable event before the event loop gets a turn again: 64 KiB.
constexpr int kReadsPerEvent = 4;
// Unsent bytes kept for a peer that stops reading; beyond this Send fails.
constexpr std::size_t kMaxQueue = std::size_t{1024} * 1024;
static_assert(CSendQueue::kMaxChunk <= CTlsSession::kMaxRecord,
              "a chunk is written as one TLS record");

} // namespace

CIrcSocket::CIrcSocket(IIrcTransportEvents& events, IrcTlsOptions tls)
    : m_events(events), m_queue(kMaxQueue), m_tlsOptions(std::move(tls)) {}

IrcTransportPtr CIrcSocket::Create(IIrcTransportEvents& events) {
    return IrcTransportPtr(new CIrcSocket(events));
}

IrcTransportPtr CIrcSocket::Create(IIrcTransportEvents& events, const IrcTlsOptions& tls) {
    return IrcTransportPtr(new CIrcSocket(events, tls));
}

void CIrcSocket::Dispose() { deleteLater(); }

CIrcSocket::~CIrcSocket() {
    if (m_lookupId != -1)
        QHostInfo::abortHostLookup(m_lookupId);
    CloseDescriptor();
}

int CIrcSocket::Connect(const std::string& host, int port) {
    if (port <= 0 || port > 65535)
        return SocketErrorNumber(EINVAL);
    m_port = quint16(port);
    m_host = host;
    m_connecting = true;
    if (!m_connector) {
        m_connector = new CTcpConnector([this](int fd, int error) { OnConnected(fd, error); });
        m_connector->setParent(this);
    }
    QHostAddress literal;
    if (literal.setAddress(QString::fromStdString(host))) {
        const int error = m_connector->Start({literal}, m_port);
        if (error)
            m_connecting = false;
        return error;
    }
    // The lookup runs in the background; its answer comes back on this thread.
    m_lookupId = QHostInfo::lookupHost(QString::fromStdString(host), this, &CIrcSocket::OnLookedUp);
    return 0;
}

void CIrcSocket::OnLookedUp(const QHostInfo& info) {
    m_lookupId = -1;
    if (m_closed)
        return;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        ConnectFailed(kErrorHostNotFound);
        return;
    }
    if (const int error = m_connector->Start(info.addresses(), m_port))
        ConnectFailed(error);
}

void CIrcSocket::OnConnected(int fd, int error) {
    if (error != 0) {
        ConnectFailed(error);
        return;
    }
    m_fd = fd;
    m_connecting = false;
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &CIrcSocket::OnReadable);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &CIrcSocket::OnWritable);
    if (m_tlsOptions.enabled) {
        StartTls();
        return;
    }
    m_events.OnConnect(0);
}

void CIrcSocket::ConnectFailed(int error) {
    m_connecting = false;
    CloseDescriptor();
    m_events.OnConnect(error);
}

void CIrcSocket::StartTls() {
    int error = 0;
    m_tls = CTlsSession::Create(m_fd, m_host, m_tlsOptions, &error);
    if (!m_tls) {
        ConnectFailed(error);
        return;
    }
    m_handshaking = true;
    AdvanceHandshake();
}

// Driven by both notifiers: OpenSSL says which way the socket has to be ready next.
void CIrcSocket::AdvanceHandshake() {
    int error = 0;
    switch (m_tls->Handshake(&error)) {
    case CTlsSession::Step::Done:
        m_handshaking = false;
        m_fingerprint = m_tls->Fingerprint();
        m_certificate = m_tls->Certificate();
        m_writeNotifier->setEnabled(false);
        m_events.OnConnect(0);
        return;
    case CTlsSession::Step::WantRead:
        m_writeNotifier->setEnabled(false);
        return;
    case CTlsSession::Step::WantWrite:
        m_writeNotifier->setEnabled(true);
        return;
    case CTlsSession::Step::Failed:
        m_fingerprint = m_tls->Fingerprint();
        m_certificate = m_tls->Certificate();
        ConnectFailed(error);
        return;
    }
}

void CIrcSocket::OnWritable() {
    if (m_handshaking) {
        AdvanceHandshake();
        return;
    }
    if (m_readWantsWrite) {
        m_readWantsWrite = false;
        ReadTls();
        if (m_closed || m_fd < 0)
            return;
    }
    Flush();
}

void CIrcSocket::OnReadable() {
    if (m_handshaking) {
        AdvanceHandshake();
        return;
    }
    if (m_writeWantsRead) {
        m_writeWantsRead = false;
        Flush();
        if (m_closed || m_fd < 0)
            return;
    }
    ReadRound(false);
}

void CIrcSocket::ReadRound(bool afterPause) {
    const std::size_t before = m_inputBytes;
    const ReadEnd end = m_tls ? ReadTls() : ReadPlain();
    PaceReading(end, m_inputBytes != before, afterPause);
}

bool CIrcSocket::IsReadingPaused() const { return m_readPause && m_readPause->isActive(); }

void CIrcSocket::PaceReading(ReadEnd end, bool tookInput, bool afterPause) {
    if (end == ReadEnd::Over || m_closed || !m_readNotifier)
        return;
    // Lines still coming, and the last were read a moment ago: the next come as one batch.
    const bool flood =
        end == ReadEnd::Dry && tookInput &&
        (afterPause || (m_lastInput.isValid() && m_lastInput.elapsed() < kReadPauseMs));
    if (tookInput)
        m_lastInput.start();
    if (!flood) {
        m_readNotifier->setEnabled(true);
        return;
    }
    if (!m_readPause) {
        m_readPause = new QTimer(this);
        m_readPause->setSingleShot(true);
        m_readPause->setInterval(kReadPauseMs);
        connect(m_readPause, &QTimer::timeout, this, [this] {
            if (!m_closed && m_fd >= 0 && m_readNotifier)
                ReadRound(true);
        });
    }
    m_readNotifier->setEnabled(false);
    m_readPause->start();
    ++m_readPauses;
}

void CIrcSocket::Framed(const char* data, std::size_t size) {
    m_inputBytes += size;
    // A line can end the connection (an ERROR line, or the session disconnecting).
    m_framer.Append(data, size, [this](const std::string& line) {
        m_events.ProcessLine(line);
        return !m_closed;
    });
}

void CIrcSocket::ReportClose(int error) {
    // A write that failed took the reset's error with it; reading then finds only the end.
    if (error == 0)
        error = m_writeError;
    if (error != 0)
        m_failed = true;
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    if (m_readPause)
        m_readPause->stop();
    m_events.OnClose(error);
}

CIrcSocket::ReadEnd CIrcSocket::ReadPlain() {
    char piece[kReadPiece];
    for (int reads = 0; reads < kReadsPerEvent; ++reads) {
        if (m_closed || m_fd < 0)
            return ReadEnd::Over;
        const ssize_t n = ::read(m_fd, piece, sizeof piece);
        if (n > 0) {
            Framed(piece, std::size_t(n));
            // Less than asked for: the socket held no more just now, and a read to be told so
            // would be one more system call per batch.
            if (std::size_t(n) < sizeof piece)
                return m_closed || m_fd < 0 ? ReadEnd::Over : ReadEnd::Dry;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ReadEnd::Dry;
        ReportClose(n == 0 ? 0 : SocketErrorNumber(errno));
        return ReadEnd::Over;
    }
    return ReadEnd::Capped;
}

CIrcSocket::ReadEnd CIrcSocket::ReadTls() {
    char piece[kReadPiece];
    for (int reads = 0; reads < kReadsPerEvent; ++reads) {
        if (m_closed || !m_tls)
            return ReadEnd::Over;
        int error = 0;
        bool wantWrite = false;
        const long n = m_tls->Read(piece, sizeof piece, &error, &wantWrite);
        if (n > 0) {
            Framed(piece, std::size_t(n));
            continue;
        }
        if (n == -1) {
            if (wantWrite) {
                m_readWantsWrite = true;
                m_writeNotifier->setEnabled(true);
            }
            return ReadEnd::Dry;
        }
        ReportClose(n == 0 ? 0 : error);
        return ReadEnd::Over;
    }
    // Records OpenSSL has already taken off the socket do not wake the notifier again.
    if (!m_closed && m_tls && m_tls->HasPending())
        QTimer::singleShot(0, this, [this] { ReadRound(false); });
    return ReadEnd::Capped;
}

long CIrcSocket::Write(std::string_view chunk) {
    if (m_tls) {
        bool wantRead = false;
        const long n = m_tls->Write(chunk.data(), chunk.size(), &m_writeError, &wantRead);
        m_writeWantsRead = n == 0 && wantRead;
        return n;
    }
    ssize_t n;
    do {
        n = ::send(m_fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n >= 0)
        return long(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return 0;
    m_writeError = SocketErrorNumber(errno);
    return -1;
}

long CIrcSocket::Send(const std::string& bytes) {
    if (m_fd < 0 || m_connecting || m_handshaking || m_closed || m_failed)
        return -1;
    const bool idle = m_queue.Empty();
    if (!m_queue.Append(bytes))
        return -1;
    // What we send is often answered at once (an echo of the line, a reply): that is read as it
    // comes, not with the next batch of a flood, and so before a disconnect that may follow.
    m_lastInput.invalidate();
    if (IsReadingPaused()) {
        m_readPause->stop();
        m_readNotifier->setEnabled(true);
    }
    // Behind bytes that wait, the notifier takes it; otherwise as much as the socket takes now.
    if (idle) {
        Flush();
        if (m_failed)
            return -1;
    }
    return long(bytes.size());
}

// Writes chunk after chunk: over TLS each is offered again, unchanged, until it has gone whole.
void CIrcSocket::Flush() {
    while (!m_queue.Empty()) {
        const long n = Write(m_queue.InFlight());
        if (n == 0) {
            m_waited = true;
            if (m_writeNotifier)
                m_writeNotifier->setEnabled(!m_writeWantsRead || m_readWantsWrite);
            return;
        }
        if (n < 0) {
            // The connection is gone; reading will report it.
            m_failed = true;
            m_queue.Clear();
            m_waited = false;
            if (m_writeNotifier)
                m_writeNotifier->setEnabled(false);
            return;
        }
        m_queue.Consume(std::size_t(n));
    }
    if (m_writeNotifier && !m_readWantsWrite)
        m_writeNotifier->setEnabled(false);
    if (m_waited) {
        m_waited = false;
        if (!m_closed)
            m_events.OnSendDrained();
    }
}

void CIrcSocket::ShutdownAndClose() {
    m_closed = true;
    if (m_lookupId != -1) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    if (m_fd >= 0 && !m_connecting && !m_handshaking && !m_failed) {
        Flush();
        if (m_tls && !m_failed)
            m_tls->Shutdown();
        ::shutdown(m_fd, SHUT_WR);
        // Unread input is read first, so the close does not become a reset that could cost the
        // server our last lines; but only so much, a flood must not hold the UI thread.
        char piece[kDrainPiece];
        for (std::size_t drained = 0; drained < kMaxDrain;) {
            const ssize_t n = ::read(m_fd, piece, std::min(sizeof piece, kMaxDrain - drained));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            drained += std::size_t(n);
        }
        ::shutdown(m_fd, SHUT_RDWR);
    }
    CloseDescriptor();
}

namespace {
void DisposeNotifier(QSocketNotifier*& notifier) {
    if (notifier) {
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }
}
} // namespace

void CIrcSocket::CloseDescriptor() {
    if (m_connector)
        m_connector->Abort();
    DisposeNotifier(m_readNotifier);
    DisposeNotifier(m_writeNotifier);
    if (m_readPause)
        m_readPause->stop();
    m_lastInput.invalidate();
    m_tls.reset();
    m_handshaking = false;
    m_readWantsWrite = false;
    m_writeWantsRead = false;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_queue.Clear();
    m_waited = false;
}
