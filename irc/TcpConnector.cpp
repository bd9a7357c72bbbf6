/*
 * Races non-blocking connects across a host's addresses. Start interleaves the families. Each
 * StartNext call opens one socket, arms a write notifier, and arms the delay timer for the next
 * address. OnWritable reads each outcome through SO_ERROR. m_attempts holds every socket still in
 * flight; Drop closes one and Abort closes all. The first success clears its own fd before Abort
 * so that socket survives for Done. Failure is reported only once no attempt is pending and no
 * address is left.
 */
#include "irc/TcpConnector.h"

#include "irc/IrcSocket.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The lookup's order, with the families taking turns from the first one's, as RFC 8305 asks: a
// host whose IPv6 addresses all fail still gets its IPv4 tried second.
QList<QHostAddress> Interleaved(const QList<QHostAddress>& addresses) {
    // The first address's family leads: v6a, v6b, v4a becomes v6a, v4a, v6b. An empty list never
    // reaches front().
    QList<QHostAddress> first;
    QList<QHostAddress> other;
    for (const QHostAddress& address : addresses)
        (address.protocol() == addresses.front().protocol() ? first : other).append(address);
    QList<QHostAddress> result;
    for (qsizetype i = 0; i < first.size() || i < other.size(); ++i) {
        if (i < first.size())
            result.append(first[i]);
        if (i < other.size())
            result.append(other[i]);
    }
    return result;
}

} // namespace

CTcpConnector::CTcpConnector(Done done) : m_done(std::move(done)) {
    m_delay.setSingleShot(true);
    // The timer only fires when the newest attempt went unanswered. If nothing more can start and
    // every attempt has already failed, Done reports the last error.
    connect(&m_delay, &QTimer::timeout, this, [this] {
        if (!StartNext() && m_attempts.empty())
            Finish(-1, m_lastError);
    });
}

CTcpConnector::~CTcpConnector() { Abort(); }

int CTcpConnector::Start(const QList<QHostAddress>& addresses, quint16 port) {
    Abort();
    // The cap is taken before interleaving, so it counts the lookup's own first addresses.
    m_addresses = Interleaved(addresses.mid(0, kMaxAddresses));
    m_next = 0;
    m_port = port;
    m_lastError = 0;
    if (StartNext())
        return 0;
    // No attempt began: the last socket or connect error, or address-not-available when the list
    // was empty.
    return m_lastError ? m_lastError : SocketErrorNumber(EADDRNOTAVAIL);
}

void CTcpConnector::Abort() {
    m_delay.stop();
    while (!m_attempts.empty())
        Drop(m_attempts.size() - 1);
    m_addresses.clear();
    m_next = 0;
}

bool CTcpConnector::StartNext() {
    while (m_next < m_addresses.size()) {
        const QHostAddress address = m_addresses[m_next++];
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto* sa = reinterpret_cast<sockaddr_in6*>(&storage);
            sa->sin6_family = AF_INET6;
            sa->sin6_port = htons(m_port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&sa->sin6_addr, &bytes, sizeof bytes);
            // A scope given by name rather than number converts to 0.
            sa->sin6_scope_id = address.scopeId().toUInt();
            length = sizeof *sa;
        } else {
            auto* sa = reinterpret_cast<sockaddr_in*>(&storage);
            sa->sin_family = AF_INET;
            sa->sin_port = htons(m_port);
            sa->sin_addr.s_addr = htonl(address.toIPv4Address());
            length = sizeof *sa;
        }
        const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            m_lastError = SocketErrorNumber(errno);
            continue;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 &&
            errno != EINPROGRESS) {
            m_lastError = SocketErrorNumber(errno);
            ::close(fd);
            continue;
        }
        // Even a connect that succeeded at once is reported from the event loop.
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, fd] { OnWritable(fd); });
        m_attempts.push_back({fd, notifier});
        // The timer is armed only while another address waits, so the last attempt has no
        // deadline.
        if (m_next < m_addresses.size())
            m_delay.start(kAttemptDelayMs);
        return true;
    }
    return false;
}

void CTcpConnector::OnWritable(int fd) {
    std::size_t index = 0;
    while (index < m_attempts.size() && m_attempts[index].fd != fd)
        ++index;
    if (index == m_attempts.size())
        return;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    if (error == 0) {
        // The winner's descriptor is handed over, the others closed.
        m_attempts[index].fd = -1;
        Abort();
        Finish(fd, 0);
        return;
    }
    m_lastError = SocketErrorNumber(error);
    Drop(index);
    // A failure needs no waiting: the next address starts now.
    if (StartNext())
        return;
    // Attempts still pending keep running. The connector ends only when none is left.
    if (m_attempts.empty()) {
        m_delay.stop();
        Finish(-1, m_lastError);
    }
}

void CTcpConnector::Drop(std::size_t index) {
    Attempt attempt = m_attempts[index];
    m_attempts.erase(m_attempts.begin() + std::ptrdiff_t(index));
    // It may be the very notifier whose event is running.
    attempt.notifier->setEnabled(false);
    attempt.notifier->deleteLater();
    if (attempt.fd >= 0)
        ::close(attempt.fd);
}

void CTcpConnector::Finish(int fd, int error) {
    // Calling a local copy keeps the callback alive for its whole run, even if m_done is
    // reassigned during it.
    const Done done = m_done;
    done(fd, error);
}
