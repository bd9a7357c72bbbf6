// A bouncer's playback of what was said while we were away. Without message times, a line
// between its markers keeps the time put before it, and is compared with the end of the log by
// minute, nick and text, each logged line answering for one played-back line. With message
// times, a line said earlier is stamped with its own time on the page and in the log. A
// playback ends on its end marker, on the first line that is not played back, or after a while.
#include "session/SessionFixture.h"

#include "irc/IrcMessage.h"

#include <filesystem>

using Calls = std::vector<std::string>;

namespace {

const std::string kStart = ":***!znc@znc.in PRIVMSG #c :Buffer Playback...\r\n";
const std::string kEnd = ":***!znc@znc.in PRIVMSG #c :Playback Complete.\r\n";
const std::string kStartLine = "AddTargetLine(#c|サーバより >留守の間の発言を再生します。\\n|0)";
const std::string kEndLine = "AddTargetLine(#c|サーバより >再生が終わりました。\\n|0)";

std::string From(const std::string& nick, const std::string& text) {
    return ":" + nick + "!u@h PRIVMSG #c :" + text + "\r\n";
}
std::string Peer(const std::string& text) { return From("peer", text); }
std::string Shown(const std::string& pageLine) { return "AddTargetLine(#c|" + pageLine + "\\n|0)"; }

class Playback : public testsupport::SessionFixture {
protected:
    static std::size_t CountIn(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + part.size()))
            ++n;
        return n;
    }
    void At(int hour, int minute, int second = 0) {
        now = QDateTime(now.date(), QTime(hour, minute, second));
    }
    // A message to #c as the protocol client hands it over once it read the line's time.
    void ServeTimed(const std::string& nick, const std::string& text, const QDateTime& said,
                    int type = msgPrivmsg, bool inBatch = false) {
        CIrcMessage m;
        m.kind = kindCommand;
        m.type = type;
        m.nick = nick;
        m.channel = "#c";
        m.text = text;
        m.serverTime = said.toMSecsSinceEpoch();
        if (inBatch) {
            m.tags = {{"batch", "b1"}};
            m.batchType = "znc.in/playback";
        }
        doc->OnServerEvent(&m);
    }
    std::string LogOfDay(const QDate& day) const {
        QCoreApplication::processEvents();
        std::ifstream in(Path("logs") + "/#c/" + day.toString("yyyyMMdd").toStdString() + ".log",
                         std::ios::binary);
        const std::string sjis((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        return zephtal::SjisToUtf8(sjis);
    }
    // Starts each case of a table afresh: disconnected, with no log.
    void Restart() {
        doc->DisconnectAll("");
        std::filesystem::remove_all(Path("logs"));
        display.calls.clear();
        display.stamps.clear();
    }
};

TEST_F(Playback, LinesBetweenTheMarkersKeepTheirTimeAndAreComparedByMinute) {
    struct Case {
        const char* name;
        std::string line; // the PRIVMSG text after "#c :"
        bool inPlayback;
        Calls shown;             // the page lines
        std::size_t heardBefore; // how often the log holds "peer >前に聞いた" in the end
    };
    const Case cases[] = {
        {"time with seconds",
         "[09:31:02] 留守の間に",
         true,
         {Shown("peer >[09:31:02] 留守の間に")},
         1},
        {"time without seconds", "[09:31] 短い時刻", true, {Shown("peer >[09:31] 短い時刻")}, 1},
        {"in the log at that minute", "[12:34:56] 前に聞いた", true, {}, 1},
        {"in the log at another minute: said again",
         "[09:00:00] 前に聞いた",
         true,
         {Shown("peer >[09:00:00] 前に聞いた")},
         1},
        // A line without the bouncer's time is not played back: the playback is over.
        {"not a time",
         "[9:31:02] そのまま",
         true,
         {kEndLine, Shown("peer >[9:31:02] そのまま")},
         1},
        {"letters where digits go",
         "[ab:cd:ef] そのまま",
         true,
         {kEndLine, Shown("peer >[ab:cd:ef] そのまま")},
         1},
        {"outside a playback, kept whole",
         "[12:34:56] 前に聞いた",
         false,
         {Shown("peer >[12:34:56] 前に聞いた")},
         1},
        {"outside a playback, a logged text is shown again",
         "前に聞いた",
         false,
         {Shown("peer >前に聞いた")},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Connect());
        Join({"#c"});
        Serve({Peer("前に聞いた")});
        if (c.inPlayback)
            Serve({kStart});
        display.calls.clear();
        Serve({Peer(c.line)});
        EXPECT_EQ(display.Only("AddTargetLine"), c.shown);
        EXPECT_EQ(CountIn(LogOf("#c"), "peer >前に聞いた"), c.heardBefore) << LogOf("#c");
        for (std::string logged : c.shown) {
            logged = logged.substr(logged.find('|') + 1);
            logged = logged.substr(0, logged.find("\\n|"));
            EXPECT_NE(LogOf("#c").find(" " + logged + "\r\n"), std::string::npos) << LogOf("#c");
        }
        Restart();
    }
}

// Each logged line answers for one played-back line: what the peer said again while we were
// away, at another minute or in the same one, is shown and logged; what we heard is not.
TEST_F(Playback, EachLoggedLineAnswersForOnePlayedBackLine) {
    struct Said {
        int hour, minute;
        std::string nick, text;
    };
    struct Case {
        const char* name;
        std::vector<Said> heard;         // logged while we were there
        std::vector<std::string> played; // peer's texts, as the bouncer plays them back
        Calls shown;
    };
    const Case cases[] = {
        {"said again later",
         {{8, 10, "peer", "了解"}},
         {"[08:10:05] 了解", "[09:30:00] 了解"},
         {Shown("peer >[09:30:00] 了解")}},
        {"said again in the same minute",
         {{9, 30, "peer", "了解"}},
         {"[09:30:01] 了解", "[09:30:40] 了解"},
         {Shown("peer >[09:30:40] 了解")}},
        {"both heard",
         {{9, 30, "peer", "了解"}, {9, 30, "peer", "了解"}},
         {"[09:30:01] 了解", "[09:30:40] 了解"},
         {}},
        {"someone else said it",
         {{9, 30, "other", "了解"}},
         {"[09:30:01] 了解"},
         {Shown("peer >[09:30:01] 了解")}},
        {"heard at a minute without seconds", {{9, 30, "peer", "了解"}}, {"[09:30] 了解"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        At(8, 0);
        ASSERT_NO_FATAL_FAILURE(Connect());
        Join({"#c"});
        for (const Said& said : c.heard) {
            At(said.hour, said.minute, 30);
            Serve({From(said.nick, said.text)});
        }
        At(9, 40);
        std::vector<std::string> lines = {kStart};
        for (const std::string& text : c.played)
            lines.push_back(Peer(text));
        lines.push_back(kEnd);
        display.calls.clear();
        Serve(lines);
        Calls expected = {kStartLine};
        expected.insert(expected.end(), c.shown.begin(), c.shown.end());
        expected.push_back(kEndLine);
        EXPECT_EQ(display.Only("AddTargetLine"), expected);
        EXPECT_EQ(CountIn(LogOf("#c"), "了解\r\n"), c.heard.size() + c.shown.size()) << LogOf("#c");
        Restart();
    }
}

// Every attach plays the whole buffer again: a line the log holds from an earlier playback, time
// and all, is not shown or written a second time, while a new line with the same time is.
TEST_F(Playback, ALinePlayedBackEarlierIsNotLoggedAgain) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Join({"#c"});
    for (int attach = 0; attach < 2; ++attach) {
        std::vector<std::string> lines = {kStart, Peer("[09:31:02] 留守の間に")};
        if (attach == 1)
            lines.push_back(Peer("[09:31:02] 新しい"));
        lines.push_back(kEnd);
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
        ASSERT_TRUE(server.SendAndSync(kStart + Peer("[09:31:02] 絵文字😀") + kEnd));
    const std::string log = LogOf("#c");
    EXPECT_EQ(CountIn(log, "peer >[09:31:02] 絵文字〓\r\n"), 1u) << log;
}

// An action is played back with the time after its "ACTION ": compared like a message, it is
// written once, and one said while we were away is shown.
TEST_F(Playback, APlayedBackActionIsLoggedOnce) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Join({"#c"});
    Serve({Peer("\x01"
                "ACTION 手を振る\x01")});
    display.calls.clear();
    Serve({kStart,
           Peer("\x01"
                "ACTION [12:34:10] 手を振る\x01"),
           Peer("\x01"
                "ACTION [12:50:00] 手を振る\x01"),
           kEnd});
    EXPECT_EQ(display.Only("AddTargetLine"),
              (Calls{kStartLine, Shown("* peer [12:50:00] 手を振る"), kEndLine}));
    const std::string log = LogOf("#c");
    EXPECT_EQ(CountIn(log, "手を振る\r\n"), 2u) << log;
    EXPECT_EQ(CountIn(log, "12:34 * peer 手を振る\r\n"), 1u) << log;
}

// A start marker anyone can send must not hide what is said after it: the first line without
// the bouncer's time ends the playback, and is shown and logged even though the log holds it.
TEST_F(Playback, LiveLinesAfterAForgedStartMarkerAreShown) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Join({"#c"});
    Serve({Peer("前に聞いた")});
    display.calls.clear();
    Serve({kStart, Peer("前に聞いた"), Peer("[12:34:00] 前に聞いた"), Peer("前に聞いた")});
    EXPECT_EQ(display.Only("AddTargetLine"),
              (Calls{kStartLine, kEndLine, Shown("peer >前に聞いた"),
                     Shown("peer >[12:34:00] 前に聞いた"), Shown("peer >前に聞いた")}));
    EXPECT_EQ(CountIn(LogOf("#c"), "peer >前に聞いた\r\n"), 3u) << LogOf("#c");
}

// A playback whose end marker never comes stops comparing once its time is up.
TEST_F(Playback, APlaybackWithoutItsEndEndsOnItsOwn) {
    struct Case {
        int secondsLater;
        Calls shown;
    };
    const Case cases[] = {
        {CChatChannel::kPlaybackSeconds - 1, {}},
        {CChatChannel::kPlaybackSeconds + 1, {kEndLine, Shown("peer >[12:34:00] 前に聞いた")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsLater);
        At(12, 34);
        ASSERT_NO_FATAL_FAILURE(Connect());
        Join({"#c"});
        Serve({Peer("前に聞いた"), kStart});
        display.calls.clear();
        now = now.addSecs(c.secondsLater);
        Serve({Peer("[12:34:00] 前に聞いた")});
        EXPECT_EQ(display.Only("AddTargetLine"), c.shown);
        Restart();
    }
}

// A start marker while a playback runs starts nothing: the log is not read again, so a line it
// answered for already does not answer a second time.
TEST_F(Playback, AStartMarkerDuringAPlaybackIsIgnored) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Join({"#c"});
    Serve({Peer("前に聞いた")});
    display.calls.clear();
    Serve({kStart, Peer("[12:34:10] 前に聞いた"), kStart, Peer("[12:34:10] 前に聞いた"), kEnd});
    EXPECT_EQ(display.Only("AddTargetLine"),
              (Calls{kStartLine, Shown("peer >[12:34:10] 前に聞いた"), kEndLine}));
}

// The playback is compared with the end of the log only: a line logged further back than a
// playback can reach is written again rather than read for.
TEST_F(Playback, OnlyTheEndOfTheLogIsCompared) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Join({"#c"});
    At(9, 0);
    Serve({Peer("ずっと前")});
    const std::string filler(200, 'x');
    std::vector<std::string> lines;
    for (std::size_t n = 0; n * 200 < CChatChannel::kPlaybackLogTail + 1000; ++n)
        lines.push_back(From("other", filler));
    Serve(lines);
    Serve({Peer("最近")});
    display.calls.clear();
    At(9, 5);
    Serve({kStart, Peer("[09:00:01] ずっと前"), Peer("[09:00:02] 最近"), kEnd});
    EXPECT_EQ(display.Only("AddTargetLine"),
              (Calls{kStartLine, Shown("peer >[09:00:01] ずっと前"), kEndLine}));
}

// With message times: the page and the log stamp a played-back line with the time it was said,
// in the log of its day, and the log is compared by that minute.
TEST_F(Playback, ALineWithItsTimeIsStampedWithIt) {
    struct Case {
        const char* name;
        QDateTime said;
        bool inBatch;
        QDateTime arrives; // by the session's clock
        const char* stamp; // on the page and in the log; null: not shown
        QDate logDay;
    };
    const QDate today = QDate(2026, 12, 12);
    const QDateTime halfPast(today, QTime(12, 30));
    const Case cases[] = {
        {"said this morning", QDateTime(today, QTime(9, 30, 5)), false, halfPast, "09:30 ", today},
        {"heard already", QDateTime(today, QTime(12, 0, 40)), false, halfPast, nullptr, today},
        {"heard already, in a batch and only just said", QDateTime(today, QTime(12, 0, 40)), true,
         QDateTime(today, QTime(12, 0, 42)), nullptr, today},
        {"said yesterday", QDateTime(today.addDays(-1), QTime(23, 59, 1)), false, halfPast,
         "23:59 ", today.addDays(-1)},
        // Times a server must not make us believe: the line is shown as said now.
        {"from the future, in a batch", QDateTime(today, QTime(13, 30)), true, halfPast, "12:30 ",
         today},
        {"from long ago", QDateTime(today.addDays(-CChatChannel::kPlaybackDays), QTime(12, 0, 40)),
         false, halfPast, "12:30 ", today},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        At(12, 0);
        ASSERT_NO_FATAL_FAILURE(Connect());
        Join({"#c"});
        Serve({Peer("前に聞いた")});
        display.calls.clear();
        display.stamps.clear();
        now = c.arrives;
        ServeTimed("peer", "前に聞いた", c.said, msgPrivmsg, c.inBatch);
        if (!c.stamp) {
            EXPECT_EQ(display.Only("AddTargetLine"), Calls{});
        } else {
            EXPECT_EQ(display.Only("AddTargetLine"), Calls{Shown("peer >前に聞いた")});
            EXPECT_EQ(display.stamps, std::vector<std::string>{c.stamp});
            EXPECT_EQ(CountIn(LogOfDay(c.logDay), std::string(c.stamp) + "peer >前に聞いた\r\n"),
                      1u)
                << LogOfDay(c.logDay);
        }
        EXPECT_EQ(CountIn(LogOfDay(today), "12:00 peer >前に聞いた\r\n"), 1u) << LogOfDay(today);
        Restart();
    }
}

// With message times, lines said again are told apart as without them, actions too; a line
// said just now ends the playback and is stamped by our own clock.
TEST_F(Playback, LinesWithTheirTimeAreComparedAsAMultiset) {
    At(8, 10, 30);
    ASSERT_NO_FATAL_FAILURE(Connect());
    Join({"#c"});
    Serve({Peer("了解"), Peer("\x01"
                              "ACTION 頷く\x01")});
    At(9, 40);
    display.calls.clear();
    display.stamps.clear();
    const QDate today = now.date();
    ServeTimed("peer", "了解", QDateTime(today, QTime(8, 10, 5)));
    ServeTimed("peer", "頷く", QDateTime(today, QTime(8, 10, 6)), msgAction);
    ServeTimed("peer", "了解", QDateTime(today, QTime(9, 30)));
    ServeTimed("peer", "頷く", QDateTime(today, QTime(9, 30, 1)), msgAction);
    ServeTimed("peer", "了解", now);
    EXPECT_EQ(display.Only("AddTargetLine"),
              (Calls{Shown("peer >了解"), Shown("* peer 頷く"), Shown("peer >了解")}));
    EXPECT_EQ(display.stamps, (std::vector<std::string>{"09:30 ", "09:30 ", "09:40 "}));
    const std::string log = LogOf("#c");
    EXPECT_EQ(CountIn(log, "peer >了解\r\n"), 3u) << log;
    EXPECT_EQ(CountIn(log, "* peer 頷く\r\n"), 2u) << log;
}

} // namespace
