#include "irc/SendQueue.h"

#include <algorithm>

bool CSendQueue::Append(std::string_view bytes) {
    if (bytes.size() > m_limit - std::min(Size(), m_limit))
        return false;
    if (m_head > 0 && m_head >= m_waiting.size() / 2) {
        m_waiting.erase(0, m_head);
        m_head = 0;
    }
    m_waiting.append(bytes);
    return true;
}

std::string_view CSendQueue::InFlight() {
    if (m_chunkSent == m_chunk.size() && m_head < m_waiting.size()) {
        // Up to the last line end that fits; a line longer than a chunk (never handed in by the
        // client, whose lines are at most 512 bytes) is cut where the chunk ends.
        const std::string_view rest = std::string_view(m_waiting).substr(m_head);
        std::size_t size = std::min(rest.size(), kMaxChunk);
        if (size < rest.size()) {
            const std::size_t lineEnd = rest.substr(0, size).rfind('\n');
            if (lineEnd != std::string_view::npos)
                size = lineEnd + 1;
        }
        m_chunk.assign(rest.substr(0, size));
        m_chunkSent = 0;
        m_head += size;
        if (m_head == m_waiting.size()) {
            m_waiting.clear();
            m_head = 0;
        }
    }
    return std::string_view(m_chunk).substr(m_chunkSent);
}

void CSendQueue::Consume(std::size_t n) {
    m_chunkSent = std::min(m_chunk.size(), m_chunkSent + n);
    if (m_chunkSent == m_chunk.size()) {
        m_chunk.clear();
        m_chunkSent = 0;
    }
}

void CSendQueue::Clear() {
    m_chunk.clear();
    m_chunkSent = 0;
    m_waiting.clear();
    m_head = 0;
}
