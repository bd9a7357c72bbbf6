// The bytes a connection has taken but not yet written, as whole lines in the order given, and
// the one chunk being written now. The chunk is cut from the head of the queue at a line end and
// stays where it is until every byte of it has gone: a TLS write that has to wait must be offered
// exactly the same bytes again, and nothing handed in later can land inside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CSendQueue {
public:
    // One TLS record's worth of plain bytes: the most one chunk holds.
    static constexpr std::size_t kMaxChunk = 16384;

    explicit CSendQueue(std::size_t limit) : m_limit(limit) {}

    // Takes the bytes after everything before; false (and nothing taken) beyond the limit.
    bool Append(std::string_view bytes);
    // What to write next: the unwritten rest of the chunk, a new chunk when there is none. Its
    // address does not change until it has been consumed to the end.
    std::string_view InFlight();
    // The first n bytes of InFlight() have been written.
    void Consume(std::size_t n);
    std::size_t Size() const { return m_chunk.size() - m_chunkSent + m_waiting.size() - m_head; }
    bool Empty() const { return Size() == 0; }
    void Clear();

private:
    std::size_t m_limit;
    std::string m_chunk;
    std::size_t m_chunkSent = 0;
    // Behind the chunk; m_head bytes of it are already in earlier chunks.
    std::string m_waiting;
    std::size_t m_head = 0;
};
