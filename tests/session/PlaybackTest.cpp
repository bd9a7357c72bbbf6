// A bouncer's playback of what was said while we were away: between its markers a line keeps the
// time put before it (when it was said), and a line the log already holds, with or without such
// a time, is neither shown nor written again.
#include "session/SessionFixture.h"

#include <filesystem>

using Calls = std::vector<std::string>;

namespace {

class Playback : public testsupport::SessionFixture {
protected:
    std::size_t CountIn(const std::string& text, const std::string& part) const {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + part.size()))
            ++n;
        return n;
    }
};

TEST_F(Playback, LinesBetweenTheMarkersKeepTheirTimeAndAreNotLoggedTwice) {
    struct Case {
        const char* name;
        std::string line; // the PRIVMSG text after "#c :"
        bool inPlayback;
        const char* shown;       // the page line; null: not shown
        std::size_t heardBefore; // how often the log holds "peer >前に聞いた" in the end
    };
    const Case cases[] = {
        {"time with seconds", "[09:31:02] 留守の間に", true, "peer >[09:31:02] 留守の間に\\n", 1},
        {"time without seconds", "[09:31] 短い時刻", true, "peer >[09:31] 短い時刻\\n", 1},
        {"already in the log", "[09:00:00] 前に聞いた", true, nullptr, 1},
        {"not a time", "[9:31:02] そのまま", true, "peer >[9:31:02] そのまま\\n", 1},
        {"letters where digits go", "[ab:cd:ef] そのまま", true, "peer >[ab:cd:ef] そのまま\\n", 1},
        {"outside a playback, kept whole", "[09:31:02] 今の発言", false,
         "peer >[09:31:02] 今の発言\\n", 1},
        {"outside a playback, a logged text is shown again", "前に聞いた", false,
         "peer >前に聞いた\\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Connect());
        Join({"#c"});
        Serve({":peer!u@h PRIVMSG #c :前に聞いた\r\n"});
        if (c.inPlayback)
            Serve({":***!znc@znc.in PRIVMSG #c :Buffer Playback...\r\n"});
        display.calls.clear();
        Serve({":peer!u@h PRIVMSG #c :" + c.line + "\r\n"});
        const Calls page = display.Only("AddTargetLine");
        EXPECT_EQ(page,
                  c.shown ? Calls{std::string("AddTargetLine(#c|") + c.shown + "|0)"} : Calls{});
        if (c.inPlayback)
            Serve({":***!znc@znc.in PRIVMSG #c :Playback Complete.\r\n"});
        EXPECT_EQ(CountIn(LogOf("#c"), "peer >前に聞いた"), c.heardBefore) << LogOf("#c");
        if (c.shown) {
            std::string logged = c.shown;
            logged.replace(logged.size() - 2, 2, "\r\n");
            EXPECT_NE(LogOf("#c").find(" " + logged), std::string::npos) << LogOf("#c");
        }
        doc->DisconnectAll("");
        // Each case starts with an empty log.
        std::filesystem::remove_all(Path("logs"));
    }
}

TEST_F(Playback, TheMarkersShowAsServerLinesAndEndThePlayback) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Join({"#c"});
    Serve({":***!znc@znc.in PRIVMSG #c :Buffer Playback...\r\n",
           ":peer!u@h PRIVMSG #c :[10:00:00] 一\r\n",
           ":***!znc@znc.in PRIVMSG #c :Playback Complete.\r\n",
           ":peer!u@h PRIVMSG #c :[10:00:00] 二\r\n"});
    EXPECT_EQ(display.Only("AddTargetLine"),
              (Calls{"AddTargetLine(#c|サーバより >留守の間の発言を再生します。\\n|0)",
                     "AddTargetLine(#c|peer >[10:00:00] 一\\n|0)",
                     "AddTargetLine(#c|サーバより >再生が終わりました。\\n|0)",
                     "AddTargetLine(#c|peer >[10:00:00] 二\\n|0)"}));
}

// Every attach plays the whole buffer again: a line the log holds from an earlier playback, time
// and all, is not shown or written a second time, while a new line with the same time is.
TEST_F(Playback, ALinePlayedBackEarlierIsNotLoggedAgain) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Join({"#c"});
    for (int attach = 0; attach < 2; ++attach) {
        std::vector<std::string> lines = {":***!znc@znc.in PRIVMSG #c :Buffer Playback...\r\n",
                                          ":peer!u@h PRIVMSG #c :[09:31:02] 留守の間に\r\n"};
        if (attach == 1)
            lines.push_back(":peer!u@h PRIVMSG #c :[09:31:02] 新しい\r\n");
        lines.push_back(":***!znc@znc.in PRIVMSG #c :Playback Complete.\r\n");
        Serve(lines);
    }
    const std::string log = LogOf("#c");
    EXPECT_EQ(CountIn(log, "peer >[09:31:02] 留守の間に\r\n"), 1u) << log;
    EXPECT_EQ(CountIn(log, "peer >[09:31:02] 新しい\r\n"), 1u) << log;
}

// A played-back line that the Shift_JIS log holds with the geta (an emoji) is known there too.
TEST_F(Playback, ALineTheLogHoldsWithTheGetaIsNotLoggedAgain) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Join({"#c"});
    for (int attach = 0; attach < 2; ++attach)
        ASSERT_TRUE(server.SendAndSync(":***!znc@znc.in PRIVMSG #c :Buffer Playback...\r\n"
                                       ":peer!u@h PRIVMSG #c :[09:31:02] 絵文字😀\r\n"
                                       ":***!znc@znc.in PRIVMSG #c :Playback Complete.\r\n"));
    const std::string log = LogOf("#c");
    EXPECT_EQ(CountIn(log, "peer >[09:31:02] 絵文字〓\r\n"), 1u) << log;
}

} // namespace
