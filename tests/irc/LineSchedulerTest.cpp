// The scheduler's rules on a clock the test moves, over a transport that records what it was
// handed and can stall like a socket whose peer stopped reading.
#include "irc/LineScheduler.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using testsupport::WaitUntil;

namespace {

class RecordingTransport final : public IIrcTransport {
public:
    int Connect(const std::string&, int) override { return 0; }
    long Send(const std::string& bytes) override {
        if (closed)
            return -1;
        // A stalled socket keeps what it is given; a line is only ever whole in the record.
        (stalled ? waiting : written).push_back(bytes);
        return long(bytes.size());
    }
    std::size_t QueuedBytes() const override {
        std::size_t size = 0;
        for (const std::string& line : waiting)
            size += line.size();
        return size;
    }
    void ShutdownAndClose() override { closed = true; }
    bool IsClosed() const override { return closed; }
    void Dispose() override {}

    // The peer reads again: what waited is written.
    void Drain() {
        stalled = false;
        written.insert(written.end(), waiting.begin(), waiting.end());
        waiting.clear();
    }

    bool stalled = false;
    bool closed = false;
    std::vector<std::string> written;
    std::vector<std::string> waiting;
};

std::string Line(int n) { return "privmsg #x :" + std::to_string(n) + "\r\n"; }

class LineSchedulerTest : public ::testing::Test {
protected:
    LineSchedulerTest() : scheduler([this] { return now; }) { scheduler.Attach(&transport); }

    void EnqueueLines(int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(scheduler.Enqueue(Line(next++), CLineScheduler::Priority::Normal));
    }

    std::int64_t now = 1'000'000;
    int next = 0;
    RecordingTransport transport;
    CLineScheduler scheduler;
};

// A burst goes at once, then one line per interval; a quiet spell fills the bucket again, but
// never past the burst. Each step moves the clock and pumps as the timer would.
TEST_F(LineSchedulerTest, ABurstThenOneLinePerInterval) {
    const CLineScheduler::Pacing pacing = scheduler.GetPacing();
    EnqueueLines(20);
    struct Step {
        std::int64_t advanceMs;
        std::size_t written; // in all, after the step
    };
    const std::int64_t interval = pacing.intervalMs;
    const std::size_t burst = std::size_t(pacing.burst);
    const Step steps[] = {
        {0, burst},                   // the burst
        {interval - 1, burst},        // not a whole interval yet
        {1, burst + 1},               // one interval: one line
        {interval / 2, burst + 1},    // half an interval counts towards the next
        {interval / 2, burst + 2},    //
        {interval * 3, burst + 5},    // three intervals at once: three lines
        {interval * 100, burst + 10}, // a long wait fills the bucket, but only to the burst
        {interval * 100, 20},         //
    };
    for (const Step& step : steps) {
        now += step.advanceMs;
        scheduler.Pump();
        EXPECT_EQ(transport.written.size(), step.written) << "after " << step.advanceMs << " ms";
    }
    for (std::size_t i = 0; i < transport.written.size(); ++i)
        EXPECT_EQ(transport.written[i], Line(int(i)));
    EXPECT_EQ(scheduler.PendingLines(), 0u);
}

// While lines wait for the bucket, the timer is set for the next one.
TEST_F(LineSchedulerTest, TheTimerIsSetForTheNextLineOnly) {
    EXPECT_EQ(scheduler.NextPumpMs(), -1);
    EnqueueLines(scheduler.GetPacing().burst);
    EXPECT_EQ(scheduler.NextPumpMs(), -1) << "nothing waits";
    EnqueueLines(1);
    EXPECT_EQ(scheduler.NextPumpMs(), scheduler.GetPacing().intervalMs);
    now += 500;
    scheduler.Pump();
    EXPECT_EQ(scheduler.NextPumpMs(), scheduler.GetPacing().intervalMs - 500);
}

// The PONG and our PING pass the bucket and every waiting line, but a transport that has not
// written what it holds gets nothing more: the urgent line is next once it drains.
TEST_F(LineSchedulerTest, UrgentLinesGoFirstAndOnlyToADrainedTransport) {
    EnqueueLines(8); // the burst went, three wait for the bucket
    ASSERT_EQ(transport.written.size(), 5u);
    ASSERT_TRUE(scheduler.Enqueue("pong irc.example\r\n", CLineScheduler::Priority::Urgent));
    EXPECT_EQ(transport.written.back(), "pong irc.example\r\n") << "the bucket holds it back";

    transport.stalled = true;
    now += 10 * scheduler.GetPacing().intervalMs;
    scheduler.Pump();
    ASSERT_EQ(transport.waiting.size(), 1u) << "one line, then the transport must drain";
    ASSERT_TRUE(scheduler.Enqueue("ping :1120\r\n", CLineScheduler::Priority::Urgent));
    EXPECT_EQ(transport.waiting.size(), 1u);

    transport.Drain();
    scheduler.OnTransportDrained();
    const std::vector<std::string> expected = {
        Line(0), Line(1),          Line(2), Line(3), Line(4), "pong irc.example\r\n",
        Line(5), "ping :1120\r\n", Line(6), Line(7)};
    EXPECT_EQ(transport.written, expected);
}

// What cannot wait is refused, so the caller can tell the user; urgent lines have room of their
// own. Letting go of the transport hands it the urgent lines and counts the others as lost.
TEST_F(LineSchedulerTest, BoundsAndWhatALostConnectionTakes) {
    transport.stalled = true;
    EnqueueLines(1); // written into the stalled transport
    for (std::size_t i = 0; i < CLineScheduler::kMaxLines; ++i)
        ASSERT_TRUE(scheduler.Enqueue(Line(next++), CLineScheduler::Priority::Normal)) << i;
    EXPECT_FALSE(scheduler.Enqueue(Line(next), CLineScheduler::Priority::Normal));
    EXPECT_TRUE(scheduler.Enqueue("quit :bye\r\n", CLineScheduler::Priority::Urgent));

    CLineScheduler bytes([this] { return now; });
    RecordingTransport other;
    other.stalled = true;
    bytes.Attach(&other);
    EXPECT_TRUE(bytes.Enqueue(Line(0), CLineScheduler::Priority::Normal)); // into the transport
    const std::string big(CLineScheduler::kMaxBytes / 2 - 1, 'x');
    EXPECT_TRUE(bytes.Enqueue(big + "\n", CLineScheduler::Priority::Normal));
    EXPECT_TRUE(bytes.Enqueue(big + "\n", CLineScheduler::Priority::Normal));
    EXPECT_FALSE(bytes.Enqueue(big + "\n", CLineScheduler::Priority::Normal)) << "over the bytes";

    EXPECT_EQ(scheduler.Detach(), CLineScheduler::kMaxLines);
    EXPECT_EQ(transport.waiting.back(), "quit :bye\r\n");
    EXPECT_EQ(scheduler.PendingLines(), 0u);
    EXPECT_FALSE(scheduler.Enqueue(Line(0), CLineScheduler::Priority::Urgent)) << "detached";
}

// A clock set back never leaves lines stuck behind a refill that would take ages.
TEST_F(LineSchedulerTest, AClockSetBackFillsTheBucket) {
    EnqueueLines(7);
    ASSERT_EQ(transport.written.size(), 5u);
    now -= 3'600'000;
    scheduler.Pump();
    EXPECT_EQ(transport.written.size(), 7u);
}

// On the real clock and the event loop, the timer hands the waiting lines over by itself.
TEST(LineScheduler, TheTimerDrivesTheQueue) {
    RecordingTransport transport;
    CLineScheduler scheduler;
    scheduler.SetPacing({2, 10});
    scheduler.Attach(&transport);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(scheduler.Enqueue(Line(i), CLineScheduler::Priority::Normal));
    EXPECT_EQ(transport.written.size(), 2u);
    ASSERT_TRUE(WaitUntil([&] { return transport.written.size() == 6; }, 5000));
    EXPECT_EQ(transport.written.back(), Line(5));
}

} // namespace
