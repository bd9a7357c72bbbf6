// A paste through the session with the pacing servers ask for: every line is shown and logged as
// it is handed over, the server gets them a few at a time, and what cannot go is told, never
// dropped in silence.
#include "SessionFixture.h"

using testsupport::SessionFixture;
using Lines = std::vector<std::string>;

namespace {

class PacedSend : public SessionFixture {
protected:
    // In #a with the program's own pacing, on a clock the test moves.
    void InChannel() {
        doc->Client()->SetPacing({}, [this] { return sendClockMs; });
        Connect();
        Serve({":irc.example 376 me :End of MOTD\r\n"});
        Join({"#a"});
        sendClockMs += 60'000; // registration's lines are long forgotten by the bucket
        mark = server.Lines().size();
    }

    // Moves the pacing clock on and lets the scheduler hand over what it allows.
    void Wait(std::int64_t ms) {
        sendClockMs += ms;
        doc->Client()->Scheduler().Pump();
    }

    std::size_t SentCount() const { return server.Lines().size() - mark; }

    static std::string Paste(int from, int count) {
        std::string text;
        for (int i = from; i < from + count; ++i)
            text += std::string("行") + std::to_string(i) + "\r\n";
        return text;
    }

    std::int64_t sendClockMs = 0;
    std::size_t mark = 0;
};

TEST_F(PacedSend, APasteIsShownAtOnceAndSentAFewLinesAtATime) {
    InChannel();
    ASSERT_TRUE(doc->ExecuteInput(Paste(0, 12)));
    const CLineScheduler::Pacing pacing = doc->Client()->Scheduler().GetPacing();
    EXPECT_EQ(SentCount(), std::size_t(pacing.burst));
    EXPECT_EQ(display.Only("AddTargetLine").size(), 12u) << "every line is shown as handed over";
    EXPECT_EQ(doc->Client()->PendingLines(), 12u - std::size_t(pacing.burst));

    Wait(pacing.intervalMs);
    EXPECT_EQ(SentCount(), std::size_t(pacing.burst) + 1);
    // However long the wait, the bucket holds no more than a burst.
    Wait(std::int64_t(pacing.intervalMs) * 100);
    EXPECT_EQ(SentCount(), 2 * std::size_t(pacing.burst) + 1);
    Wait(std::int64_t(pacing.intervalMs) * 100);
    ASSERT_EQ(SentCount(), 12u);
    Lines sent;
    for (std::size_t i = mark; i < server.Lines().size(); ++i)
        sent.push_back(server.Lines()[i].bytes);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(sent[std::size_t(i)],
                  testsupport::Iconv("ISO-2022-JP", "UTF-8",
                                     "privmsg #a :行" + std::to_string(i) + "\r\n")
                      .value_or("?"));

    // The PONG does not wait for the paste.
    ASSERT_TRUE(doc->ExecuteInput(Paste(12, 8)));
    const std::size_t before = SentCount();
    server.Send("PING :irc.example\r\n");
    EXPECT_EQ(server.Lines().back().bytes, "pong irc.example\r\n");
    EXPECT_EQ(SentCount(), before + 1);
}

// The queue holds a large paste but not an endless one: the lines it cannot take are counted for
// the user in one line, and none of them is shown as said.
TEST_F(PacedSend, WhatTheQueueCannotTakeIsToldInOneLine) {
    InChannel();
    const int burst = doc->Client()->Scheduler().GetPacing().burst;
    const int refused = 7;
    const int total = burst + int(CLineScheduler::kMaxLines) + refused;
    ASSERT_TRUE(doc->ExecuteInput(Paste(0, total)));
    EXPECT_EQ(display.Only("AddTargetLine").size(), std::size_t(total - refused));
    const Lines shown = display.Only("AddConsoleLine");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("送信待ちの行が多すぎるため、残りの7行は送信されませんでした。"),
              std::string::npos)
        << shown[0];

    // A single typed line against the full queue is refused aloud too.
    display.calls.clear();
    ASSERT_TRUE(doc->ExecuteInput(std::string("もう一行")));
    EXPECT_EQ(display.Only("AddTargetLine"), Lines{});
    EXPECT_EQ(display.Only("AddConsoleLine").size(), 1u);
}

// Lines still waiting when the connection ends never go; the user hears how many.
TEST_F(PacedSend, LinesLeftWaitingByALostConnectionAreCounted) {
    InChannel();
    ASSERT_TRUE(doc->ExecuteInput(Paste(0, 9)));
    display.calls.clear();
    server.Reset();
    bool told = false;
    for (const std::string& line : display.Only("AddConsoleLine"))
        told = told || line.find("送信待ちの4行は送信されませんでした。") != std::string::npos;
    EXPECT_TRUE(told);
}

} // namespace
