// A server inside the test, reached through the client's transport seam instead of a socket:
// what the test sends goes through the client's ProcessLine before Send returns, and what the
// client writes is recorded as lines at once. Connects stay pending until the test accepts or
// refuses them; nothing here waits for the event loop.
#pragma once

#include "irc/IrcTransport.h"
#include "irc/LineFramer.h"
#include "support/ReceivedLine.h"

#include <QElapsedTimer>

#include <string>
#include <vector>

namespace testsupport {

class InProcessTransport;

class InProcessServer {
public:
    using Line = ReceivedLine;

    // Connects to any other host or port are refused at once, as by a machine with nothing
    // listening there.
    explicit InProcessServer(std::string host = "127.0.0.1", quint16 port = 6667);
    ~InProcessServer();
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    // The client's transport factory.
    IrcTransportFactory Factory();

    const std::string& Host() const { return m_host; }
    quint16 Port() const { return m_port; }

    // Connect attempts that reached this server, refused ones included.
    int ConnectAttempts() const { return m_attempts; }
    // The next connect to this server fails at once with the error; 0 takes it back.
    void FailNextConnect(int error) { m_failNext = error; }
    bool IsConnectPending() const;
    // Completes or fails the pending connect; false when none is pending.
    bool Accept();
    bool Refuse(int error);

    // A connection is up and neither side has closed it.
    bool HasClient() const;
    // The client closed its side (ShutdownAndClose) since it last connected.
    bool ClosedByClient() const { return m_closedByClient; }

    // Framed into lines like the socket does, each handed to the client before this returns; a
    // line that ends the connection drops the rest.
    void Send(const std::string& bytes);
    // Send, then true when the client was there to take the bytes.
    bool SendAndSync(const std::string& bytes);
    // Ends the connection from the server's side; the client gets OnClose(error).
    void Close(int error = 0);
    // Closes as a reset does (10054).
    void Reset() { Close(10054); }

    // A server that stops reading: what the client writes from now on waits, as in a full socket
    // buffer, until the server reads again; then the client hears that it may write more.
    void StopReading() { m_reading = false; }
    void ResumeReading();

    const std::vector<Line>& Lines() const { return m_lines; }
    const std::string& Received() const { return m_received; }
    // Lets the event loop run until the client wrote n lines in all: its registration pause is a
    // timer. False when they did not come in time.
    bool WaitForLines(std::size_t n, int timeoutMs = 5000);

private:
    friend class InProcessTransport;

    int OnConnect(InProcessTransport* transport, const std::string& host, int port);
    long OnSend(const InProcessTransport* transport, const std::string& bytes);
    std::size_t Waiting(const InProcessTransport* transport) const;
    void Read(const std::string& bytes);
    void OnClosedByClient(const InProcessTransport* transport);
    void OnDisposed(const InProcessTransport* transport);

    std::string m_host;
    quint16 m_port;
    // The one transport the server talks to: the newest that connected here.
    InProcessTransport* m_transport = nullptr;
    // Every transport made and not yet disposed of, to be cut off when the server goes first.
    std::vector<InProcessTransport*> m_live;
    bool m_pending = false;
    bool m_open = false;
    bool m_closedByClient = false;
    int m_attempts = 0;
    int m_failNext = 0;
    CLineFramer m_framer;
    QElapsedTimer m_clock;
    std::string m_received;
    std::string m_partial;
    std::vector<Line> m_lines;
    bool m_reading = true;
    std::string m_waiting; // written while the server did not read
};

} // namespace testsupport
