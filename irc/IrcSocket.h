// The client's TCP connection, driven by the UI thread's event loop: name lookup, a non-blocking
// connect, reads and writes through socket notifiers. Every outcome goes to the owning client as
// the connect-complete, readable and closed events, each with the program's error number.
#pragma once

#include "irc/LineFramer.h"

#include <QHostAddress>
#include <QList>
#include <QObject>

#include <string>

class CIrcClient;
class QHostInfo;
class QSocketNotifier;

// Error numbers of the connection layer (the classic socket error numbers), from errno.
int SocketErrorNumber(int errnoValue);
inline constexpr int kErrorHostNotFound = 11001;

class CIrcSocket : public QObject {
public:
    explicit CIrcSocket(CIrcClient* client);
    ~CIrcSocket() override;

    // Starts connecting. Returns 0 when the outcome will arrive as the client's OnConnect, or
    // the error number of a connect that failed at once.
    int Connect(const std::string& host, int port);

    // Writes the bytes, keeping what the socket cannot take yet for when it can. Returns the
    // number of bytes taken, or -1 when there is no connection to write to.
    long Send(const std::string& bytes);

    // Ends the connection from this side: send side first, unread input drained, then both
    // ways and closed. No event follows.
    void ShutdownAndClose();

    bool IsClosed() const { return m_closed; }

private:
    void OnLookedUp(const QHostInfo& info);
    int ConnectNextAddress();
    void OnWritable();
    void OnReadable();
    void FlushQueue();
    void CloseDescriptor();
    void ConnectFailed(int error);

    CIrcClient* m_client;
    int m_fd = -1;
    // Children of the socket, let go with deleteLater: they may be the very sender of the
    // event during which the connection ends.
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QList<QHostAddress> m_addresses;
    int m_nextAddress = 0;
    quint16 m_port = 0;
    int m_lookupId = -1;
    int m_lastConnectError = 0;
    bool m_connecting = false;
    bool m_closed = false;
    CLineFramer m_framer;
    std::string m_queue; // written bytes the socket has not taken yet
};
