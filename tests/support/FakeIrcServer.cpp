/*
 * A loopback TCP server for tests: it holds one client, records every byte that client sends, and
 * splits those bytes into newline-ended lines stamped with the milliseconds since construction.
 * Tests wait for the client or for a number of lines by running the event loop through WaitUntil.
 * SendAndSync follows the given bytes with a PING carrying a fresh token and waits for the
 * matching reply line. Close ends the connection gracefully, while Reset makes it end with a
 * reset.
 */
#include "support/FakeIrcServer.h"

#include "support/EventLoop.h"

#include <sys/socket.h>

namespace testsupport {

FakeIrcServer::FakeIrcServer() {
    m_clock.start();
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        QTcpSocket* next = m_server.nextPendingConnection();
        // A connection arriving while a client is held is aborted and deleted later, so lines from
        // two clients never mix.
        if (m_client) { // one client at a time
            next->abort();
            next->deleteLater();
            return;
        }
        m_client = next;
        QObject::connect(m_client, &QTcpSocket::readyRead, [this] { OnReadable(); });
    });
}

FakeIrcServer::~FakeIrcServer() {
    if (m_client)
        m_client->abort();
}

bool FakeIrcServer::WaitForClient(int timeoutMs) {
    return WaitUntil([this] { return m_client != nullptr; }, timeoutMs);
}

bool FakeIrcServer::WaitForLines(std::size_t n, int timeoutMs) {
    return WaitUntil([this, n] { return m_lines.size() >= n; }, timeoutMs);
}

bool FakeIrcServer::SendAndSync(const std::string& bytes, int timeoutMs) {
    const std::string token = "sync" + std::to_string(++m_syncs);
    Send(bytes + "PING :" + token + "\r\n");
    // The reply must match byte for byte: lowercase, carrying the same token, and ending in CRLF.
    const std::string answer = "pong " + token + "\r\n";
    return WaitUntil(
        [&] {
            for (const Line& line : m_lines)
                if (line.bytes == answer)
                    return true;
            return false;
        },
        timeoutMs);
}

void FakeIrcServer::OnReadable() {
    const QByteArray bytes = m_client->readAll();
    m_received.append(bytes.constData(), std::size_t(bytes.size()));
    m_partial.append(bytes.constData(), std::size_t(bytes.size()));
    std::size_t end;
    // Only complete lines, each kept with its '\n', move to m_lines. A tail without '\n' stays in
    // m_partial for the next read.
    while ((end = m_partial.find('\n')) != std::string::npos) {
        m_lines.push_back({m_partial.substr(0, end + 1), m_clock.elapsed()});
        m_partial.erase(0, end + 1);
    }
}

void FakeIrcServer::Send(const std::string& bytes) {
    if (!m_client)
        return;
    m_client->write(bytes.data(), qint64(bytes.size()));
    m_client->flush();
}

void FakeIrcServer::Close() {
    if (m_client) {
        m_client->flush();
        m_client->disconnectFromHost();
    }
}

void FakeIrcServer::Reset() {
    if (!m_client)
        return;
    // Linger on with a zero timeout makes the abort send a reset rather than a normal shutdown,
    // unlike Close.
    const linger hard{1, 0};
    ::setsockopt(int(m_client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    m_client->abort();
}

quint16 FreeLoopbackPort() {
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The probe closes when it leaves scope, so the port
    // is free for a caller to use.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace testsupport
