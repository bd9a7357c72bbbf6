// A loopback peer for tests of a server that stops reading: it accepts one client and reads
// nothing until told to.
#pragma once

#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {

// Its receive buffer is small, so that the client's socket soon has to keep what it writes.
class StalledPeer {
public:
    StalledPeer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~StalledPeer() {
        for (int fd : {m_peer, m_listener})
            if (fd >= 0)
                ::close(fd);
    }
    StalledPeer(const StalledPeer&) = delete;
    StalledPeer& operator=(const StalledPeer&) = delete;

    int Port() const { return m_port; }
    bool Accept() {
        return WaitUntil([this] {
            m_peer = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            return m_peer >= 0;
        });
    }
    // Reads until the given number of bytes came, letting the client's socket write meanwhile.
    bool ReadAll(std::size_t total) {
        return WaitUntil([&] {
            char piece[65536];
            ssize_t n;
            while ((n = ::read(m_peer, piece, sizeof piece)) > 0)
                received.append(piece, std::size_t(n));
            return received.size() >= total;
        });
    }
    // Writes to the client, reading or not.
    void Send(const std::string& bytes) {
        ASSERT_EQ(::write(m_peer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // What was read, cut into lines at LF.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < received.size();) {
            std::size_t end = received.find('\n', start);
            end = end == std::string::npos ? received.size() : end + 1;
            lines.push_back(received.substr(start, end - start));
            start = end;
        }
        return lines;
    }

    std::string received;

private:
    int m_listener = -1;
    int m_peer = -1;
    int m_port = 0;
};

} // namespace testsupport
