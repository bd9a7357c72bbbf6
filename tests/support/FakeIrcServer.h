// A scripted IRC server on 127.0.0.1: accepts one client, records every byte and line it
// receives (with the time it came), and sends, closes or resets on the test's word.
#pragma once

#include "support/ReceivedLine.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <string>
#include <vector>

namespace testsupport {

class FakeIrcServer {
public:
    using Line = ReceivedLine;

    FakeIrcServer();
    ~FakeIrcServer();

    quint16 Port() const { return m_server.serverPort(); }
    bool HasClient() const { return m_client != nullptr; }
    const std::vector<Line>& Lines() const { return m_lines; }
    const std::string& Received() const { return m_received; }

    // Waits for the client, or for n lines in all.
    bool WaitForClient(int timeoutMs = 5000);
    bool WaitForLines(std::size_t n, int timeoutMs = 5000);

    void Send(const std::string& bytes);
    // Sends the bytes and a PING after them, and waits for the client's answer: it comes back
    // only once the client has handled everything before it. False when it never came.
    bool SendAndSync(const std::string& bytes, int timeoutMs = 5000);
    void Close();
    // Closes with a reset (RST) instead of an orderly end.
    void Reset();

private:
    void OnReadable();

    QTcpServer m_server;
    QTcpSocket* m_client = nullptr;
    QElapsedTimer m_clock;
    std::string m_received;
    std::string m_partial;
    std::vector<Line> m_lines;
    int m_syncs = 0;
};

// A free loopback port number, for servers the test starts itself.
quint16 FreeLoopbackPort();

} // namespace testsupport
