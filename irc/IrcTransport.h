// The byte stream under the protocol client. The client asks a transport to connect, write and
// close; the transport reports back through the events the client implements. The program uses
// the TCP socket; tests put a transport of their own in its place.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// What a transport reports, each with the program's error number (0 for success).
class IIrcTransportEvents {
public:
    // The outcome of a connect that did not fail at once.
    virtual void OnConnect(int error) = 0;
    // The peer ended the connection, or it broke (0 for an orderly end).
    virtual void OnClose(int error) = 0;
    // One received line, its LF included.
    virtual void ProcessLine(const std::string& line) = 0;

protected:
    ~IIrcTransportEvents() = default;
};

class IIrcTransport {
public:
    // Starts connecting: 0 when the outcome will arrive as OnConnect, or the error number of a
    // connect that failed at once.
    virtual int Connect(const std::string& host, int port) = 0;
    // Writes the bytes: the number taken, or -1 when there is no connection to write to.
    virtual long Send(const std::string& bytes) = 0;
    // Writes whole lines ahead of everything still waiting for the peer, after any urgent lines
    // already waiting, but never inside a line partly on the wire: that one finishes first.
    virtual long SendUrgent(const std::string& bytes) = 0;
    // Bytes written but not yet taken by the peer: not zero while the peer is not keeping up.
    virtual std::size_t QueuedBytes() const = 0;
    // Ends the connection from this side. No event follows.
    virtual void ShutdownAndClose() = 0;
    virtual bool IsClosed() const = 0;
    // The SHA-256 fingerprint of the server's certificate, once a TLS handshake saw one.
    virtual std::string PeerCertificateFingerprint() const { return {}; }
    // Lets the transport go. The owner may call it during one of the transport's own events, so
    // a transport that is still on the stack must put off its destruction until it returns.
    virtual void Dispose() = 0;

protected:
    virtual ~IIrcTransport() = default;
};

struct IrcTransportDisposer {
    void operator()(IIrcTransport* transport) const { transport->Dispose(); }
};
using IrcTransportPtr = std::unique_ptr<IIrcTransport, IrcTransportDisposer>;

// Makes a transport that reports to the given events; empty means the TCP socket.
using IrcTransportFactory = std::function<IrcTransportPtr(IIrcTransportEvents& events)>;
