#include "irc/IrcSocket.h"

#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::size_t kReadPiece = 1024;
constexpr std::size_t kDrainPiece = 256;
// Reads per readable event before the event loop gets a turn again.
constexpr int kReadsPerEvent = 64;
// Unsent bytes kept for a peer that stops reading; beyond this Send fails.
constexpr std::size_t kMaxQueue = std::size_t{1024} * 1024;

struct ErrnoNumber {
    int errnoValue;
    int number;
};
constexpr ErrnoNumber kErrnoNumbers[] = {
    {EACCES, 10013},       {EPERM, 10013},         {EFAULT, 10014},       {EINVAL, 10022},
    {EMFILE, 10024},       {ENFILE, 10024},        {EAGAIN, 10035},       {EINPROGRESS, 10036},
    {EALREADY, 10037},     {ENOTSOCK, 10038},      {EDESTADDRREQ, 10039}, {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},     {ENETUNREACH, 10051},
    {ENETRESET, 10052},    {ECONNABORTED, 10053},  {ECONNRESET, 10054},   {EPIPE, 10054},
    {ENOBUFS, 10055},      {ENOMEM, 10055},        {EISCONN, 10056},      {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},    {ETIMEDOUT, 10060},     {ECONNREFUSED, 10061}, {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};

} // namespace

int SocketErrorNumber(int errnoValue) {
    for (const ErrnoNumber& e : kErrnoNumbers)
        if (e.errnoValue == errnoValue)
            return e.number;
    return 10000 + errnoValue; // keeps it in the connection layer's range, and distinct
}

CIrcSocket::CIrcSocket(IIrcTransportEvents& events, IrcTlsOptions tls)
    : m_events(events), m_tlsOptions(std::move(tls)) {}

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
    QHostAddress literal;
    if (literal.setAddress(QString::fromStdString(host))) {
        m_addresses = {literal};
        const int error = ConnectNextAddress();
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
    m_addresses = info.addresses();
    if (info.error() != QHostInfo::NoError || m_addresses.isEmpty()) {
        ConnectFailed(kErrorHostNotFound);
        return;
    }
    if (const int error = ConnectNextAddress())
        ConnectFailed(error);
}

// Tries the addresses in turn; 0 while one is being connected, else the last error.
int CIrcSocket::ConnectNextAddress() {
    while (m_nextAddress < m_addresses.size()) {
        const QHostAddress address = m_addresses[m_nextAddress++];
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto* sa = reinterpret_cast<sockaddr_in6*>(&storage);
            sa->sin6_family = AF_INET6;
            sa->sin6_port = htons(m_port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&sa->sin6_addr, &bytes, sizeof bytes);
            length = sizeof *sa;
        } else {
            auto* sa = reinterpret_cast<sockaddr_in*>(&storage);
            sa->sin_family = AF_INET;
            sa->sin_port = htons(m_port);
            sa->sin_addr.s_addr = htonl(address.toIPv4Address());
            length = sizeof *sa;
        }
        CloseDescriptor();
        m_fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            m_lastConnectError = SocketErrorNumber(errno);
            continue;
        }
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&storage), length) == 0 ||
            errno == EINPROGRESS) {
            m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
            connect(m_writeNotifier, &QSocketNotifier::activated, this, &CIrcSocket::OnWritable);
            return 0;
        }
        m_lastConnectError = SocketErrorNumber(errno);
    }
    CloseDescriptor();
    return m_lastConnectError ? m_lastConnectError : SocketErrorNumber(EADDRNOTAVAIL);
}

void CIrcSocket::ConnectFailed(int error) {
    m_connecting = false;
    CloseDescriptor();
    m_events.OnConnect(error);
}

void CIrcSocket::OnWritable() {
    if (m_handshaking) {
        AdvanceHandshake();
        return;
    }
    if (!m_connecting) {
        if (m_readWantsWrite) {
            m_readWantsWrite = false;
            ReadTls();
            if (m_closed || !m_tls)
                return;
        }
        FlushQueue();
        return;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    if (error != 0) {
        m_lastConnectError = SocketErrorNumber(error);
        if (const int next = ConnectNextAddress())
            ConnectFailed(next);
        return;
    }
    m_connecting = false;
    m_writeNotifier->setEnabled(false);
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &CIrcSocket::OnReadable);
    if (m_tlsOptions.enabled) {
        StartTls();
        return;
    }
    m_events.OnConnect(0);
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
        ConnectFailed(error);
        return;
    }
}

void CIrcSocket::ReadTls() {
    char piece[kReadPiece];
    for (int reads = 0; reads < kReadsPerEvent && !m_closed && m_tls; ++reads) {
        int error = 0;
        bool wantWrite = false;
        const long n = m_tls->Read(piece, sizeof piece, &error, &wantWrite);
        if (n > 0) {
            m_framer.Append(piece, std::size_t(n), [this](const std::string& line) {
                m_events.ProcessLine(line);
                return !m_closed;
            });
            continue;
        }
        if (n == -1) {
            if (wantWrite) {
                m_readWantsWrite = true;
                m_writeNotifier->setEnabled(true);
            }
            return;
        }
        if (m_readNotifier)
            m_readNotifier->setEnabled(false);
        m_events.OnClose(n == 0 ? 0 : error);
        return;
    }
    // Records OpenSSL has already taken off the socket do not wake the notifier again.
    if (!m_closed && m_tls && m_tls->HasPending())
        QTimer::singleShot(0, this, &CIrcSocket::ReadTls);
}

void CIrcSocket::OnReadable() {
    if (m_handshaking) {
        AdvanceHandshake();
        return;
    }
    if (m_tls) {
        ReadTls();
        return;
    }
    char piece[kReadPiece];
    for (int reads = 0; reads < kReadsPerEvent && !m_closed; ++reads) {
        const ssize_t n = ::read(m_fd, piece, sizeof piece);
        if (n > 0) {
            // A line can end the connection (an ERROR line, or the session disconnecting).
            m_framer.Append(piece, std::size_t(n), [this](const std::string& line) {
                m_events.ProcessLine(line);
                return !m_closed;
            });
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        const int error = n == 0 ? 0 : SocketErrorNumber(errno);
        if (m_readNotifier)
            m_readNotifier->setEnabled(false);
        m_events.OnClose(error);
        return;
    }
}

long CIrcSocket::WriteTls(const char* data, std::size_t size) {
    const long n = m_tls->Write(data, size);
    if (n == 0 && m_tlsCommitted == 0)
        m_tlsCommitted = std::min(size, CTlsSession::kMaxRecord);
    if (n > 0)
        m_tlsCommitted = 0;
    return n;
}

long CIrcSocket::Write(const char* data, std::size_t size) {
    if (m_tls)
        return WriteTls(data, size);
    ssize_t n;
    do {
        n = ::send(m_fd, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    return long(n);
}

long CIrcSocket::Send(const std::string& bytes) {
    if (m_fd < 0 || m_connecting || m_handshaking || m_closed)
        return -1;
    if (!m_queue.empty()) {
        if (m_queue.size() + bytes.size() > kMaxQueue)
            return -1;
        m_queue += bytes;
        return long(bytes.size());
    }
    const long written = Write(bytes.data(), bytes.size());
    if (written < 0)
        return -1;
    if (std::size_t(written) < bytes.size()) {
        // Half a line on the wire would garble the next one: the rest goes when it can.
        m_queue.assign(bytes, std::size_t(written));
        m_writeNotifier->setEnabled(true);
    }
    return long(bytes.size());
}

void CIrcSocket::FlushQueue() {
    const bool waited = !m_queue.empty();
    while (!m_queue.empty()) {
        const long n = Write(m_queue.data(), m_queue.size());
        if (n == 0)
            return; // the notifier calls again
        if (n < 0) {
            // The connection is gone; reading will report it.
            m_queue.clear();
            m_tlsCommitted = 0;
            if (m_writeNotifier)
                m_writeNotifier->setEnabled(false);
            return;
        }
        m_queue.erase(0, std::size_t(n));
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    if (waited && !m_closed)
        m_events.OnSendDrained();
}

void CIrcSocket::ShutdownAndClose() {
    m_closed = true;
    if (m_lookupId != -1) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    if (m_fd >= 0 && !m_connecting && !m_handshaking) {
        FlushQueue();
        if (m_tls)
            m_tls->Shutdown();
        ::shutdown(m_fd, SHUT_WR);
        char piece[kDrainPiece];
        while (::read(m_fd, piece, sizeof piece) > 0) {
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
    DisposeNotifier(m_readNotifier);
    DisposeNotifier(m_writeNotifier);
    m_tls.reset();
    m_handshaking = false;
    m_readWantsWrite = false;
    m_tlsCommitted = 0;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_queue.clear();
}
