// What the protocol client hands its records to. The session document and its conversations
// implement these; the client knows nothing else of them.
#pragma once

#include "irc/TlsSession.h"
#include "platform/UserAlerts.h"

#include <string>

class CIrcMessage;

// A failure on our side of the connection: the socket, TLS, or the client giving up on a silent
// server. Never made from a server's line, so no numeric can pass for one.
struct ConnectionError {
    enum class Kind {
        ConnectFailed, // no connection came about (refused, unreachable, TLS handshake)
        Certificate,   // the server's certificate did not verify: the user's to judge
        Lost,          // a connection there was ended: reset, aborted, silent, never registered
        Refused,       // we ended a connection we cannot go on with (SASL): not to be retried
    };
    Kind kind = Kind::ConnectFailed;
    int number = 0; // the program's error number (10061, 12003, 1001, ...), as the user reads it
    std::string text;
    // Certificate: what the server showed, for the user's question.
    PeerCertificate certificate = {};
};

// The session's entry points. Records are lent for the duration of the call.
class IIrcSession {
public:
    virtual void OnServerEvent(CIrcMessage* message) = 0;
    virtual void OnNumericReply(CIrcMessage* message) = 0;
    // A server's refusal numeric (4xx, 5xx, or any other number the server chose).
    virtual void OnErrorReply(CIrcMessage* message) = 0;
    // The connection failed or was given up on; the client is idle when this comes.
    virtual void OnConnectionError(const ConnectionError& error) = 0;
    // The raw-line output: text of records the session has no event for.
    virtual void PutServerConsoleLine(const std::string& text) = 0;
    // A word from the client itself to the user, such as that it stopped answering queries.
    virtual void PutClientNote(const std::string& text) = 0;
    // The round trip of our last PING, in milliseconds. A session that shows no lag ignores it.
    virtual void OnLagMeasured(long long /*milliseconds*/) {}
    // A received line has been dealt with, whatever it was; the client's state (our nick, the
    // network's name, registration) now includes it.
    virtual void OnLineHandled() {}

protected:
    ~IIrcSession() = default;
};

// One open conversation (a joined channel or a private chat), as the client routes records to it.
class IIrcConversation {
public:
    // The name as first given; the client keys it upper-cased.
    virtual const std::string& GetName() const = 0;
    virtual bool IsActive() const = 0;
    virtual bool HasUser(const std::string& nick) const = 0;
    // Registration makes the session the conversation's owner.
    virtual void SetSession(IIrcSession* session) = 0;
    virtual void ApplyEvent(CIrcMessage* message) = 0;
    virtual void ApplyReply(CIrcMessage* message) = 0;

protected:
    ~IIrcConversation() = default;
};
