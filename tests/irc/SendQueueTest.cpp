// The socket's queue alone: chunks cut at line ends that stay put while a write waits.
#include "irc/SendQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Lines of every length from 1 to 512 bytes, numbered, LF-terminated.
std::string ManyLines(int count, int seed) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        std::string line = std::to_string(seed + i) + " ";
        line.resize(std::size_t((i * 37 + seed) % 510 + 1), 'x');
        bytes += line + "\n";
    }
    return bytes;
}

// Everything goes out once, in order, in chunks no bigger than a record that end at a line end;
// lines handed in while a chunk waits neither move it nor land inside it.
TEST(SendQueue, ChunksEndAtALineEndAndStayPutWhileTheyWait) {
    CSendQueue queue(std::size_t{1} << 20);
    const std::string first = ManyLines(400, 1);
    const std::string later = ManyLines(300, 5000);
    ASSERT_TRUE(queue.Append(first));
    std::string out;
    int chunks = 0;
    while (!queue.Empty()) {
        const std::string_view chunk = queue.InFlight();
        ASSERT_FALSE(chunk.empty());
        EXPECT_LE(chunk.size(), CSendQueue::kMaxChunk);
        EXPECT_EQ(chunk.back(), '\n');
        if (chunks++ == 2) {
            // The write of this chunk has to wait: more comes meanwhile.
            ASSERT_TRUE(queue.Append(later));
            const std::string_view again = queue.InFlight();
            EXPECT_EQ(again.data(), chunk.data());
            EXPECT_EQ(again.size(), chunk.size());
        }
        // A plain socket takes part of it: the rest is the same bytes, further on.
        const std::size_t part = chunk.size() / 3;
        queue.Consume(part);
        const std::string_view rest = queue.InFlight();
        EXPECT_EQ(rest.data(), chunk.data() + part);
        out.append(chunk.substr(0, part));
        out.append(rest);
        queue.Consume(rest.size());
    }
    EXPECT_GT(chunks, 10);
    EXPECT_EQ(out, first + later);
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(SendQueue, ALineLongerThanAChunkAndTheLimit) {
    CSendQueue queue(40000);
    const std::string longLine = std::string(CSendQueue::kMaxChunk + 100, 'y') + "\n";
    ASSERT_TRUE(queue.Append(longLine));
    EXPECT_EQ(queue.InFlight().size(), CSendQueue::kMaxChunk) << "cut where the chunk ends";
    EXPECT_EQ(queue.Size(), longLine.size());

    EXPECT_FALSE(queue.Append(std::string(40000 - longLine.size() + 1, 'z')));
    EXPECT_EQ(queue.Size(), longLine.size()) << "a refused append takes nothing";
    EXPECT_TRUE(queue.Append(std::string(40000 - longLine.size(), 'z')));
    queue.Clear();
    EXPECT_TRUE(queue.Empty());
    EXPECT_TRUE(queue.InFlight().empty());
}

} // namespace
