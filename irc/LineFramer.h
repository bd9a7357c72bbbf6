// Collects received bytes into lines, each ending in LF. A line that grows past the bound without
// an LF is dropped up to its LF, so a peer that never ends a line cannot exhaust memory.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

class CLineFramer {
public:
    static constexpr std::size_t kMaxLine = std::size_t{64} * 1024;

    // Calls onLine(line) for every line the bytes complete, LF included, in order. onLine returns
    // false to stop (the connection went away); the rest of the bytes are then dropped.
    template <class OnLine> void Append(const char* data, std::size_t size, OnLine&& onLine) {
        for (std::size_t i = 0; i < size;) {
            const void* found = std::memchr(data + i, '\n', size - i);
            const std::size_t end =
                found ? std::size_t(static_cast<const char*>(found) - data) + 1 : size;
            if (!m_discarding)
                m_buffer.append(data + i, end - i);
            i = end;
            if (!found) {
                if (m_buffer.size() > kMaxLine) {
                    m_buffer.clear();
                    m_discarding = true;
                }
                return;
            }
            if (m_discarding) {
                m_discarding = false;
                continue;
            }
            std::string line;
            line.swap(m_buffer);
            if (line.size() > kMaxLine)
                continue;
            if (!onLine(line))
                return;
        }
    }

    std::size_t Pending() const { return m_buffer.size(); }

private:
    std::string m_buffer;
    bool m_discarding = false;
};
