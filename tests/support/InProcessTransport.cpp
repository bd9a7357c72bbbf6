/*
 * Implements the in-process server and the handle its transport factory gives the client. The
 * client calls the handle's Connect, Send, QueuedBytes, ShutdownAndClose and Dispose, which
 * forward to the server's private On* methods. The server in turn drives the client through
 * IIrcTransportEvents when the test calls Accept, Refuse, Send or Close. Only the newest transport
 * that connected here is m_transport; every handle stays in m_live until disposed, so the
 * destructor can cut them all off.
 */
#include "support/InProcessTransport.h"

#include "support/EventLoop.h"

#include <algorithm>
#include <utility>

namespace testsupport {

namespace {
// The error returned for a connect to a wrong host or port, or from a handle whose server is gone.
constexpr int kConnectionRefused = 10061;
} // namespace

// Only a handle: the server delivers every event, so the client may dispose of the transport
// during any of them and it can go at once.
class InProcessTransport final : public IIrcTransport {
public:
    InProcessTransport(InProcessServer* server, IIrcTransportEvents& events)
        : m_server(server), m_events(events) {}

    int Connect(const std::string& host, int port) override {
        return m_server ? m_server->OnConnect(this, host, port) : kConnectionRefused;
    }
    long Send(const std::string& bytes) override {
        return m_server && !m_closed ? m_server->OnSend(this, bytes) : -1;
    }
    std::size_t QueuedBytes() const override { return m_server ? m_server->Waiting(this) : 0; }
    void ShutdownAndClose() override {
        m_closed = true;
        if (m_server)
            m_server->OnClosedByClient(this);
    }
    bool IsClosed() const override { return m_closed; }
    void Dispose() override {
        if (m_server)
            m_server->OnDisposed(this);
        // The destructor is private, so this is the only way a handle is freed; OnDisposed has
        // already dropped it from m_live, so the server never touches freed memory.
        delete this;
    }

    IIrcTransportEvents& Events() const { return m_events; }
    // After this, Connect is refused, Send gives -1, QueuedBytes gives 0, and Dispose only deletes
    // the handle.
    void Detach() { m_server = nullptr; }

private:
    ~InProcessTransport() override = default;

    InProcessServer* m_server;
    IIrcTransportEvents& m_events;
    bool m_closed = false;
};

InProcessServer::InProcessServer(std::string host, quint16 port)
    : m_host(std::move(host)), m_port(port) {
    m_clock.start();
}

InProcessServer::~InProcessServer() {
    for (InProcessTransport* transport : m_live)
        transport->Detach();
}

IrcTransportFactory InProcessServer::Factory() {
    return [this](IIrcTransportEvents& events) {
        auto* transport = new InProcessTransport(this, events);
        m_live.push_back(transport);
        return IrcTransportPtr(transport);
    };
}

int InProcessServer::OnConnect(InProcessTransport* transport, const std::string& host, int port) {
    // Counted before the host check, so refused attempts count too.
    ++m_attempts;
    if (host != m_host || port != m_port)
        return kConnectionRefused;
    // The exchange clears the armed error, so it fails only one connect; 0 means none is armed.
    if (const int error = std::exchange(m_failNext, 0))
        return error;
    // A new connect replaces any earlier transport and starts fresh framing, partial line and held
    // bytes, while m_lines and m_received keep growing across connections.
    m_transport = transport;
    m_pending = true;
    m_open = false;
    m_closedByClient = false;
    m_framer = CLineFramer();
    m_partial.clear();
    m_waiting.clear();
    return 0;
}

bool InProcessServer::IsConnectPending() const { return m_transport && m_pending; }

bool InProcessServer::HasClient() const { return m_transport && m_open; }

bool InProcessServer::Accept() {
    if (!IsConnectPending())
        return false;
    m_pending = false;
    m_open = true;
    m_transport->Events().OnConnect(0);
    return true;
}

bool InProcessServer::Refuse(int error) {
    if (!IsConnectPending())
        return false;
    m_pending = false;
    m_transport->Events().OnConnect(error);
    return true;
}

void InProcessServer::Send(const std::string& bytes) {
    if (!HasClient())
        return;
    m_framer.Append(bytes.data(), bytes.size(), [this](const std::string& line) {
        m_transport->Events().ProcessLine(line);
        // False stops the framer once handling a line ended or closed the connection, so the
        // remaining lines are dropped.
        return HasClient();
    });
}

bool InProcessServer::SendAndSync(const std::string& bytes) {
    if (!HasClient())
        return false;
    Send(bytes);
    return true;
}

void InProcessServer::Close(int error) {
    if (!HasClient())
        return;
    m_open = false;
    m_transport->Events().OnClose(error);
}

bool InProcessServer::WaitForLines(std::size_t n, int timeoutMs) {
    return WaitUntil([this, n] { return m_lines.size() >= n; }, timeoutMs);
}

long InProcessServer::OnSend(const InProcessTransport* transport, const std::string& bytes) {
    // A stale handle or a closed connection gets -1, as a failed write would.
    if (transport != m_transport || !m_open)
        return -1;
    if (!m_reading) {
        // The bytes are reported as written though only held; Waiting reports them to the client
        // as queued.
        m_waiting += bytes;
        return long(bytes.size());
    }
    Read(bytes);
    return long(bytes.size());
}

std::size_t InProcessServer::Waiting(const InProcessTransport* transport) const {
    return transport == m_transport && m_open ? m_waiting.size() : 0;
}

void InProcessServer::ResumeReading() {
    m_reading = true;
    if (m_waiting.empty())
        return;
    Read(std::exchange(m_waiting, {}));
    // As a socket's write notifier would: the client may hand over what it kept back.
    if (HasClient())
        m_transport->Events().OnSendDrained();
}

void InProcessServer::Read(const std::string& bytes) {
    m_received += bytes;
    m_partial += bytes;
    std::size_t end;
    // For example, "A\r\nB" yields the line "A\r\n" stamped with the current time and keeps "B"
    // until a later '\n' arrives.
    while ((end = m_partial.find('\n')) != std::string::npos) {
        m_lines.push_back({m_partial.substr(0, end + 1), m_clock.elapsed()});
        m_partial.erase(0, end + 1);
    }
}

void InProcessServer::OnClosedByClient(const InProcessTransport* transport) {
    if (transport != m_transport)
        return;
    // Only set when something was up or pending; it stays true until the next OnConnect resets it.
    if (m_open || m_pending)
        m_closedByClient = true;
    m_open = m_pending = false;
}

void InProcessServer::OnDisposed(const InProcessTransport* transport) {
    m_live.erase(std::remove(m_live.begin(), m_live.end(), transport), m_live.end());
    if (transport == m_transport) {
        m_transport = nullptr;
        m_open = m_pending = false;
    }
}

} // namespace testsupport
