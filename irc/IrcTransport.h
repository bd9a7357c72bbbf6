// The byte stream under the protocol client. The client asks a transport to connect, write and
// close; the transport reports back through the events the client implements. The program uses
// the TCP socket; tests put a transport of their own in its place.
#pragma once

#include "irc/TlsSession.h"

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
    // Everything handed to Send has gone to the kernel after some of it had to wait: more may
    // be handed now. Not called from within Send.
    virtual void OnSendDrained() = 0;

protected:
    ~IIrcTransportEvents() = default;
};

class IIrcTransport {
public:
    // Starts connecting: 0 when the outcome will arrive as OnConnect, or the error number of a
    // connect that failed at once.
    virtual int Connect(const std::string& host, int port) = 0;
    // Takes whole lines: writes what the socket takes now and keeps the rest, in order, for when
    // it can (OnSendDrained once all of it is written). The number of bytes taken, or -1 when
    // there is no connection to write to or too much is waiting already. Which line goes first
    // is the caller's choice: the transport never reorders what it was given.
    virtual long Send(const std::string& bytes) = 0;
    // Bytes taken but not yet written to the kernel: not zero while the peer is not keeping up.
    virtual std::size_t QueuedBytes() const = 0;
    // Ends the connection from this side. No event follows.
    virtual void ShutdownAndClose() = 0;
    virtual bool IsClosed() const = 0;
    // The SHA-256 fingerprint of the server's certificate, once a TLS handshake saw one.
    virtual std::string PeerCertificateFingerprint() const { return {}; }
    // What the user is shown of that certificate.
    virtual PeerCertificate PeerCertificateDetails() const { return {}; }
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
