// Connects a non-blocking TCP socket to the first of a host's addresses that answers, Happy
// Eyeballs style (RFC 8305): the addresses are started one after another, the next one when the
// one before has failed or has had 250 ms without an answer, while the earlier attempts go on;
// the first to connect wins and the others are closed. An address that drops SYNs (a broken IPv6
// route) costs a quarter of a second instead of keeping the others from ever being tried.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

class QSocketNotifier;

class CTcpConnector final : public QObject {
public:
    // The connected descriptor, now the receiver's, or -1 and the error number of the last
    // address that failed. Called from the event loop, never from Start; the connector must
    // outlive the call (let it go with deleteLater there).
    using Done = std::function<void(int fd, int error)>;

    static constexpr int kAttemptDelayMs = 250;
    // A lookup's answer is the network's word: only this many of its addresses are tried.
    static constexpr int kMaxAddresses = 16;

    explicit CTcpConnector(Done done);
    ~CTcpConnector() override;
    CTcpConnector(const CTcpConnector&) = delete;
    CTcpConnector& operator=(const CTcpConnector&) = delete;

    // 0 while attempts are under way (Done follows), else the error number when every address
    // failed at once.
    int Start(const QList<QHostAddress>& addresses, quint16 port);
    // Closes every attempt; Done is not called.
    void Abort();

private:
    struct Attempt {
        int fd;
        QSocketNotifier* notifier;
    };
    // Starts addresses until one is under way; false when none is left.
    bool StartNext();
    void OnWritable(int fd);
    void Drop(std::size_t index);
    void Finish(int fd, int error);

    Done m_done;
    QList<QHostAddress> m_addresses;
    int m_next = 0;
    quint16 m_port = 0;
    int m_lastError = 0;
    std::vector<Attempt> m_attempts;
    QTimer m_delay;
};
