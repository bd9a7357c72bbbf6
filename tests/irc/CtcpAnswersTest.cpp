// The client's answers to CTCP queries from a hostile server or sender: how many, to whom, with
// what, and never ahead of or in the way of its own lines. Over the in-process transport, with
// the client's clock in the test's hands.
#include "irc/IrcClient.h"

#include "platform/ComponentLoader.h"
#include "platform/Utf8.h"
#include "support/InProcessTransport.h"
#include "support/RecordingSession.h"

#include "ZephtalVersion.h"

#include <QDateTime>
#include <QLocale>

#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

using testsupport::Delivery;
using testsupport::InProcessServer;
using testsupport::RecordingSession;

namespace {

const std::string kVersionAnswer =
    "notice bob :\x01VERSION " + std::string(zephtal::version::kCtcpVersionReply) + "\x01\r\n";

const char* const kQueries[] = {
    ":bob!u@h PRIVMSG me :\x01VERSION\x01\r\n",
    ":bob!u@h PRIVMSG me :\x01PING 1700000000\x01\r\n",
    ":bob!u@h PRIVMSG #x :\x01USERINFO\x01\r\n",
};

class CtcpAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        client.SetServer(server.Host(), server.Port());
        client.SetUser("user", "me");
        client.SetClock([this] { return now; });
        // The pacing of our lines runs on the same clock, so the answers are paced as sent.
        client.SetPacing({}, [this] { return std::int64_t(now) * 1000; });
        ASSERT_TRUE(client.Connect());
        ASSERT_TRUE(server.Accept());
        server.Send(":irc.example 001 me :Welcome\r\n:irc.example 376 me :End of MOTD\r\n");
        ASSERT_TRUE(client.IsConnected());
        mark = server.Lines().size();
        session.deliveries.clear();
    }

    // The three kinds of query in turn, n in all, at the present second.
    void Queries(int n) {
        for (int i = 0; i < n; ++i)
            server.Send(kQueries[i % 3]);
    }

    // The lines the server read since the mark, and the mark moved past them.
    std::vector<std::string> Taken() {
        std::vector<std::string> lines;
        for (; mark < server.Lines().size(); ++mark)
            lines.push_back(server.Lines()[mark].bytes);
        return lines;
    }
    std::size_t Answers() { return Taken().size(); }

    std::size_t Count(int type) const {
        std::size_t n = 0;
        for (const Delivery& d : session.deliveries)
            n += d.where == Delivery::Event && d.record.type == type;
        return n;
    }
    std::size_t Shown() const {
        return Count(msgCtcpVersion) + Count(msgCtcpPing) + Count(msgCtcpUserinfo);
    }

    std::time_t now = 1000;
    InProcessServer server;
    RecordingSession session;
    CIrcClient client{&session, &session, CComponentLoader::Program(), server.Factory()};
    std::size_t mark = 0;
};

const std::string kNote = std::string("CTCPの問い合わせが多すぎるため、しばらくの間応答しません。");

TEST_F(CtcpAnswers, FloodsGetAFewAnswersAndOneNote) {
    struct Case {
        const char* name;
        int bursts;        // of queries
        int perBurst;      // in the same second
        std::time_t apart; // seconds between bursts
        std::size_t answers;
        std::size_t notes;
    };
    const Case cases[] = {
        {"one of each", 1, 3, 0, 3, 0},
        {"a burst of 2000", 1, 2000, 0, 3, 1},
        {"four at once", 1, 4, 0, 3, 1},
        // Three every ten seconds is just within the limit, for as long as it goes on.
        {"three every ten seconds", 20, 3, 10, 60, 0},
        {"one every four seconds", 30, 1, 4, 30, 0},
        // Five a second for a minute: three answers in each ten seconds, one note in all.
        {"five a second", 60, 5, 1, 18, 1},
        // Two every three seconds: three answers in each twelve, as the oldest leaves the window.
        {"two every three seconds", 20, 2, 3, 15, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        now += 1000; // the window and the note's quiet spell of the case before are over
        Taken();
        session.deliveries.clear();
        for (int b = 0; b < c.bursts; ++b) {
            Queries(c.perBurst);
            now += c.apart;
        }
        EXPECT_EQ(Answers(), c.answers);
        std::size_t notes = 0;
        for (const Delivery& d : session.deliveries)
            if (d.where == Delivery::Note) {
                ++notes;
                EXPECT_EQ(d.record.text, kNote);
            }
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(Shown(), std::size_t(c.bursts * c.perBurst)) << "every query is still shown";
        EXPECT_TRUE(client.IsConnected());
    }
}

// The limit opens again once the window has passed; the note comes back only after the dropped
// queries stopped for a while.
TEST_F(CtcpAnswers, TheLimitReopensAndTheNoteRearmsAfterQuiet) {
    struct Step {
        std::time_t at;
        int queries;
        std::size_t answers;
        bool note;
    };
    const Step steps[] = {
        {0, 10, 3, true},
        {5, 5, 0, false},                                        // still the same window
        {CIrcClient::kCtcpWindowSeconds - 1, 1, 0, false},       // its last second
        {CIrcClient::kCtcpWindowSeconds, 5, 3, false},           // a new window, the same flood
        {CIrcClient::kCtcpWindowSeconds + 50, 1, 1, false},      // answered: no drop
        {CIrcClient::kCtcpWindowSeconds + 55, 4, 2, false},      // dropped 55 s after the last drop
        {CIrcClient::kCtcpWindowSeconds + 55 + 61, 3, 3, false}, // within the limit again
        {CIrcClient::kCtcpWindowSeconds + 55 + 62, 1, 0, true},  // a drop after a quiet minute
    };
    const std::time_t start = now;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        now = start + s.at;
        session.deliveries.clear();
        Queries(s.queries);
        EXPECT_EQ(Answers(), s.answers);
        EXPECT_EQ(session.Count(Delivery::Note), s.note ? 1u : 0u);
    }
}

// A sender that is not a nickname gets no answer, nor a PING argument that could end the answer
// early or carry a payload; the query is shown all the same.
TEST_F(CtcpAnswers, OnlyANicknameGetsAnAnswerAndOnlyASafePingArgumentIsEchoed) {
    const std::string longest(CIrcClient::kMaxNickLength, 'n');
    const std::string ping64(CIrcClient::kMaxCtcpPingArgument, '7');
    struct Case {
        std::string line;
        std::string answer; // empty: none
    };
    const Case cases[] = {
        {":bob!u@h PRIVMSG me :\x01VERSION\x01\r\n", kVersionAnswer},
        {":[a]\\`_^{|}-9!u@h PRIVMSG me :\x01PING 1\x01\r\n",
         "notice [a]\\`_^{|}-9 :\x01PING 1\x01\r\n"},
        {":" + longest + "!u@h PRIVMSG me :\x01PING 2\x01\r\n",
         "notice " + longest + " :\x01PING 2\x01\r\n"},
        {":" + longest + "x!u@h PRIVMSG me :\x01PING 3\x01\r\n", ""},
        {":#x!u@h PRIVMSG me :\x01VERSION\x01\r\n", ""},
        {":a,#x!u@h PRIVMSG me :\x01VERSION\x01\r\n", ""},
        {":&x!u@h PRIVMSG me :\x01USERINFO\x01\r\n", ""},
        {":+x!u@h PRIVMSG me :\x01USERINFO\x01\r\n", ""},
        {":!x!u@h PRIVMSG me :\x01USERINFO\x01\r\n", ""},
        {":9lives!u@h PRIVMSG me :\x01VERSION\x01\r\n", ""},
        {":-dash!u@h PRIVMSG me :\x01VERSION\x01\r\n", ""},
        {":a\x01"
         "b!u@h PRIVMSG me :\x01VERSION\x01\r\n",
         ""},
        {":a.b!u@h PRIVMSG me :\x01VERSION\x01\r\n", ""},
        {":irc.example PRIVMSG me :\x01VERSION\x01\r\n", ""},
        {":bob!u@h PRIVMSG me :\x01PING " + ping64 + "\x01\r\n",
         "notice bob :\x01PING " + ping64 + "\x01\r\n"},
        {":bob!u@h PRIVMSG me :\x01PING " + ping64 + "7\x01\r\n", ""},
        {":bob!u@h PRIVMSG me :\x01PING 1\x01quit\x01\r\n", ""},
        {":bob!u@h PRIVMSG me :\x01PING 1\x01\x01\x01\r\n", "notice bob :\x01PING 1\x01\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        now += CIrcClient::kCtcpWindowSeconds; // each case has the limit to itself
        session.deliveries.clear();
        server.Send(c.line);
        const std::vector<std::string> taken = Taken();
        EXPECT_EQ(taken, c.answer.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{c.answer});
        EXPECT_EQ(Shown(), 1u);
    }
}

// Answers carry their keyword upper case however it was asked, as other clients match it; the
// version is this build's and names the machine it was built for (this one), the time is ours.
TEST_F(CtcpAnswers, AnswersNameTheirKeywordUpperCaseAndTellTheTruth) {
    utsname machine{};
    ASSERT_EQ(uname(&machine), 0);
    const std::string version = std::to_string(zephtal::version::kMajor) + "." +
                                std::to_string(zephtal::version::kMinor) + "." +
                                std::to_string(zephtal::version::kPatch);
    struct Case {
        std::string query;
        std::string answer; // empty: none
    };
    const Case cases[] = {
        {":bob!u@h PRIVMSG me :\x01version\x01\r\n", "notice bob :\x01VERSION Zephtal " + version +
                                                         " (" + machine.sysname + " " +
                                                         machine.machine + ")\x01\r\n"},
        {":bob!u@h PRIVMSG me :\x01Ping 17\x01\r\n", "notice bob :\x01PING 17\x01\r\n"},
        {":bob!u@h PRIVMSG me :\x01time\x01\r\n",
         "notice bob :\x01TIME " +
             QLocale::c()
                 // Asked third, when the clock has moved on three times.
                 .toString(QDateTime::fromSecsSinceEpoch(now + 3 * CIrcClient::kCtcpWindowSeconds),
                           "ddd MMM dd HH:mm:ss yyyy")
                 .toStdString() +
             "\x01\r\n"},
        {":bob!u@h PRIVMSG me :\x01USERINFO\x01\r\n",
         "notice bob :\x01USERINFO \x1b$B@_Dj$5$l$F$$$^$;$s!#\x1b(B\x01\r\n"},
        // The keywords as commands of their own are no queries.
        {":bob!u@h TIME me\r\n", ""},
        {":bob!u@h USERINFO me\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        now += CIrcClient::kCtcpWindowSeconds;
        server.Send(c.query);
        EXPECT_EQ(Taken(), c.answer.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.answer});
    }
}

// A server that stops reading while queries keep coming: at most one answer waits, the flood
// limit aside, and our PONG follows it, ahead of our own lines that wait for their turn.
TEST_F(CtcpAnswers, AnswersNeverPileUpBehindAServerThatStoppedReading) {
    server.StopReading();
    for (int i = 0; i < 1000; ++i) {
        now += CIrcClient::kCtcpWindowSeconds; // so only the backlog holds the answers back
        Queries(1);
    }
    EXPECT_GT(client.SendRaw("privmsg #x :queued\r\n"), 0);
    server.Send("PING :irc.example\r\n");
    server.ResumeReading();
    EXPECT_EQ(Taken(), (std::vector<std::string>{kVersionAnswer, "pong irc.example\r\n",
                                                 "privmsg #x :queued\r\n"}));
    EXPECT_EQ(Shown(), 1000u);
}

} // namespace
