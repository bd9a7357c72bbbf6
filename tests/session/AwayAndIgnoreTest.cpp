// Away, ignored nicknames, and the stored quit and part messages: what goes to the server, what
// the console and the status bar show, and what an ignored sender can no longer reach.
#include "SessionFixture.h"

#include "session/SessionOperations.h"
#include "settings/SettingsSchema.h"

#include <ostream>

using testsupport::App;
using testsupport::Err;
using testsupport::SessionFixture;
using Calls = std::vector<std::string>;
using Lines = std::vector<std::string>;

namespace {

std::string Reply(const std::string& text) {
    return "AddConsoleLine(サーバ応答より >" + text + "\\n|0)";
}

class Comforts : public SessionFixture {
protected:
    // Registered as "me", #a joined and current; display and sent lines empty.
    void JoinA() {
        Connect();
        Serve({":irc.example 376 me :End of MOTD\r\n"});
        Join({"#a"});
        m_mark = server.Lines().size();
    }

    // What the server received since JoinA, as UTF-8, after a PING round trip.
    Lines Sent() {
        if (doc->Client()->IsConnected())
            Serve({"PING :sync\r\n"});
        return ReceivedSince(m_mark);
    }

    void Type(const std::string& utf8) { doc->ExecuteInput(std::string(utf8)); }

    // The settings file closed and opened again, and a new session on it.
    void Restart() {
        doc->OnCloseDocument();
        doc.reset();
        settings.reset();
        SessionFixture::SetUp();
        display.calls.clear();
    }

    std::size_t m_mark = 0;
};

// ---- Ignored nicknames ---------------------------------------------------------------------

struct IgnoreCase {
    const char* name;
    std::string ignoreAs; // what the user typed after "/ignore"
    std::string sender;   // the nickname the line comes from
    std::string rest;     // the line after the sender's prefix
};
void PrintTo(const IgnoreCase& c, std::ostream* os) { *os << c.name; }

class IgnoredLines : public Comforts, public ::testing::WithParamInterface<IgnoreCase> {};

// The same line from someone not ignored shows, so an empty display means the line was dropped.
TEST_P(IgnoredLines, NeverReachAPageALogOrAnAnswer) {
    const IgnoreCase& c = GetParam();
    JoinA();
    Type("/ignore " + c.ignoreAs);
    ASSERT_EQ(display.calls, Calls{App(c.ignoreAs + "さんの発言を無視します。")});
    display.calls.clear();

    Serve({":" + c.sender + "!u@h " + c.rest});
    EXPECT_EQ(display.calls, Calls{});
    EXPECT_EQ(Sent(), Lines{});
    EXPECT_EQ(doc->FindConversation(std::string(c.sender)), nullptr);
    EXPECT_EQ(doc->ConversationCount(), 1u);
    EXPECT_EQ(LogOf("#a"), "");
    EXPECT_EQ(LogOf(c.sender), "");

    Serve({":carol!u@h " + c.rest});
    EXPECT_NE(display.calls, Calls{}) << "the line itself shows when its sender is not ignored";
}

INSTANTIATE_TEST_SUITE_P(
    Table, IgnoredLines,
    ::testing::Values(IgnoreCase{"ChannelMessage", "bob", "bob", "PRIVMSG #a :hello\r\n"},
                      IgnoreCase{"ChannelMessageOtherCase", "BOB", "bob", "PRIVMSG #a :hello\r\n"},
                      IgnoreCase{"JapaneseNick", "ぼぶ", "ぼぶ", "PRIVMSG #a :こんにちは\r\n"},
                      IgnoreCase{"ChannelNotice", "bob", "bob", "NOTICE #a :notice\r\n"},
                      IgnoreCase{"NoticeToUs", "Bob", "bob", "NOTICE me :psst\r\n"},
                      IgnoreCase{"ChannelAction", "bob", "bob",
                                 "PRIVMSG #a :\x01"
                                 "ACTION waves\x01\r\n"},
                      IgnoreCase{"PrivateActionOpensNothing", "bob", "bob",
                                 "PRIVMSG me :\x01"
                                 "ACTION waves\x01\r\n"},
                      IgnoreCase{"PrivateMessageOpensNothing", "bob", "bob", "PRIVMSG me :hi\r\n"},
                      IgnoreCase{"VersionQueryUnanswered", "bob", "bob",
                                 "PRIVMSG me :\x01"
                                 "VERSION\x01\r\n"},
                      IgnoreCase{"PingQueryUnanswered", "bOB", "bob",
                                 "PRIVMSG me :\x01"
                                 "PING 123\x01\r\n"},
                      IgnoreCase{"UserinfoQueryUnanswered", "bob", "bob",
                                 "PRIVMSG me :\x01"
                                 "USERINFO\x01\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Comforts, NumericsAndOurOwnLinesAreNeverIgnored) {
    JoinA();
    Type("/ignore irc.example");
    Type("/ignore me");
    display.calls.clear();
    Serve({":irc.example 301 me bob :gone\r\n", ":me!u@h PRIVMSG #a :echoed\r\n"});
    Type("typed");
    EXPECT_EQ(display.calls,
              (Calls{Reply("bobさんは離席中です: gone"), "AddTargetLine(#a|me >echoed\\n|0)",
                     "AddTargetLine(#a|me >typed\\n|0)"}));
    EXPECT_EQ(LogOf("#a"), "12:34 me >echoed\r\n12:34 me >typed\r\n");
}

TEST_F(Comforts, IgnoreListsRefusesAndUnignoreLetsLinesBackIn) {
    JoinA();
    Type("/ignore");
    Type("/ignore bob");
    Type("/IGNORE Bob");
    Type("/ignore   carol  extra words");
    Type("/ignore");
    Type("/unignore BOB");
    Type("/unignore bob");
    Type("/unignore");
    Type("/ignore");
    EXPECT_EQ(
        display.calls,
        (Calls{App("無視しているニックネームはありません。"), App("bobさんの発言を無視します。"),
               Err("Bobさんはすでに無視しています。"), App("carolさんの発言を無視します。"),
               App("無視しているニックネーム: bob carol"), App("bobさんの無視を解除しました。"),
               Err("bobさんは無視していません。"), Err("ニックネームを指定してください。"),
               App("無視しているニックネーム: carol")}));
    display.calls.clear();
    Serve({":bob!u@h PRIVMSG #a :back\r\n", ":carol!u@h PRIVMSG #a :still\r\n"});
    EXPECT_EQ(display.calls, Calls{"AddTargetLine(#a|bob >back\\n|0)"});
}

TEST_F(Comforts, TheListIsStoredNumberedAndSurvivesARestart) {
    Type("/ignore alice");
    Type("/ignore ぼぶ");
    Type("/ignore carol");
    Type("/unignore ALICE");
    // The rest moved up; the entry after the last is empty so the list ends there.
    EXPECT_EQ(settings->GetString("Ignore1", "<none>"), std::string("ぼぶ"));
    EXPECT_EQ(settings->GetString("Ignore2", "<none>"), "carol");
    EXPECT_EQ(settings->GetString("Ignore3", "<none>"), "");

    Restart();
    Type("/ignore");
    EXPECT_EQ(display.calls, Calls{App("無視しているニックネーム: ぼぶ carol")});
    JoinA();
    Serve({":CAROL!u@h PRIVMSG #a :hi\r\n", ":alice!u@h PRIVMSG #a :hi\r\n"});
    EXPECT_EQ(display.calls, Calls{"AddTargetLine(#a|alice >hi\\n|0)"});
}

// Two windows' sessions share one settings store: a change made in one is what the other filters
// by at once, and neither writes back a list it read before the other's change.
TEST_F(Comforts, SessionsSharingTheSettingsShareTheIgnoreList) {
    testsupport::RecordingDisplay otherDisplay;
    CChatDoc::Options options;
    options.keywordFile = Path("Keyword.txt");
    CChatDoc other(
        *settings,
        SessionUi{&otherDisplay, &otherDisplay, &otherDisplay, &otherDisplay, &otherDisplay},
        options);
    ASSERT_TRUE(other.OnNewDocument());
    Type("/ignore alice");
    EXPECT_TRUE(other.IsIgnored("ALICE"));
    other.ExecuteInput("/ignore bob");
    EXPECT_TRUE(doc->IsIgnored("bob"));
    Type("/unignore alice");
    EXPECT_FALSE(other.IsIgnored("alice"));
    EXPECT_TRUE(other.IsIgnored("bob"));
    EXPECT_EQ(settings::ReadIgnoredNicks(*settings), std::vector<std::string>{"bob"});
    other.OnCloseDocument();
}

TEST_F(Comforts, AnOlderFileWithoutTheListIgnoresNoOne) {
    settings->SetString("Channel1", "#a");
    settings->Save();
    Restart();
    Type("/ignore");
    JoinA();
    Serve({":bob!u@h PRIVMSG #a :hi\r\n"});
    EXPECT_EQ(display.calls, Calls{"AddTargetLine(#a|bob >hi\\n|0)"});
}

TEST_F(Comforts, TheListIsBounded) {
    std::vector<std::string> full;
    for (int i = 0; i < settings::kMaxIgnoredNicks; ++i)
        full.push_back("n" + std::to_string(i));
    settings::WriteIgnoredNicks(*settings, full);
    // One past the bound, as a hand-edited file might hold: never read.
    settings->SetString(settings::IgnoreKey(settings::kMaxIgnoredNicks + 1), "extra");
    settings->Save();
    Restart();
    Type("/ignore bob");
    Type("/unignore extra");
    Type("/unignore n0");
    Type("/ignore bob");
    EXPECT_EQ(display.calls,
              (Calls{Err("無視できるのは200人までです。"), Err("extraさんは無視していません。"),
                     App("n0さんの無視を解除しました。"), App("bobさんの発言を無視します。")}));
    EXPECT_EQ(settings::ReadIgnoredNicks(*settings).back(), "bob");
}

// A file holding more than the bound (10,000 here, as a hand-edited one did): the first 200 are
// used and the user is told how many are not, once at start; a list within the bound says nothing.
TEST_F(Comforts, AListLongerThanTheBoundIsToldAtStart) {
    const struct {
        int stored;
        Calls told;
    } cases[] = {
        {settings::kMaxIgnoredNicks, {}},
        {10000,
         {Err("設定ファイルの無視リストのうち、使えるのは最初の200人だけです。残りの9800人の発言は"
              "無視さ"
              "れません。")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        std::vector<std::string> nicks;
        for (int i = 0; i < c.stored; ++i)
            nicks.push_back("n" + std::to_string(i));
        // Written past the bound, as the program itself never writes.
        for (int i = 0; i < c.stored; ++i)
            settings->SetString(settings::IgnoreKey(i + 1), nicks[std::size_t(i)]);
        settings->Save();
        doc->OnCloseDocument();
        doc.reset();
        settings.reset();
        display.calls.clear();
        SessionFixture::SetUp();
        EXPECT_EQ(display.Only("AddConsoleLine"), c.told);
        EXPECT_TRUE(doc->IsIgnored("n199"));
        EXPECT_FALSE(doc->IsIgnored("n200"));
    }
}

// ---- Away ----------------------------------------------------------------------------------

struct AwayCase {
    const char* name;
    Lines steps; // in order: a line from the server starts with ":", any other is typed
    Lines sent;
    Calls calls;
};
void PrintTo(const AwayCase& c, std::ostream* os) { *os << c.name; }

class Away : public Comforts, public ::testing::WithParamInterface<AwayCase> {};

TEST_P(Away, SendsTheRequestAndShowsTheServersAnswer) {
    const AwayCase& c = GetParam();
    JoinA();
    for (const std::string& step : c.steps) {
        if (step.rfind(":", 0) == 0)
            Serve({step});
        else
            Type(step);
    }
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(display.calls, c.calls);
}

const std::string kMarked = ":irc.example 306 me :You have been marked as being away\r\n";
const std::string kUnmarked = ":irc.example 305 me :You are no longer marked as being away\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, Away,
    ::testing::Values(
        AwayCase{"WithText",
                 {"/away 会議中です", kMarked},
                 {"AWAY :会議中です\r\n"},
                 {Reply("離席中に設定しました: 会議中です"), "ShowAwayState(1)"}},
        AwayCase{"MarkedWithoutOurRequest",
                 {kMarked},
                 {},
                 {Reply("離席中に設定しました。"), "ShowAwayState(1)"}},
        AwayCase{"AndBack",
                 {"/away lunch", kMarked, "/AWAY", kUnmarked},
                 {"AWAY :lunch\r\n", "AWAY\r\n"},
                 {Reply("離席中に設定しました: lunch"), "ShowAwayState(1)",
                  Reply("離席を解除しました。"), "ShowAwayState(0)"}},
        AwayCase{"BackWhenNotAwayLeavesTheStatusBar",
                 {"/away", kUnmarked},
                 {"AWAY\r\n"},
                 {Reply("離席を解除しました。")}},
        // The state follows the server: a request it has not answered changes nothing shown.
        AwayCase{"RequestAloneShowsNothing", {"/away brb"}, {"AWAY :brb\r\n"}, {}},
        AwayCase{"SomeoneElseIsAway",
                 {":irc.example 301 me bob :昼食中\r\n"},
                 {},
                 {Reply("bobさんは離席中です: 昼食中")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Comforts, AwayEndsWithTheConnection) {
    Type("/away gone");
    EXPECT_EQ(display.calls, Calls{Err("接続されていません。")});

    JoinA();
    Type("/away gone");
    Serve({kMarked});
    Type("/disconnect");
    EXPECT_EQ(display.Only("ShowAwayState"), (Calls{"ShowAwayState(1)", "ShowAwayState(0)"}));

    // A lost connection ends it as well, and a new one starts without it.
    display.calls.clear();
    JoinA();
    Serve({kMarked});
    server.Close();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !doc->Client()->IsOpen(); }));
    EXPECT_EQ(display.Only("ShowAwayState"), (Calls{"ShowAwayState(1)", "ShowAwayState(0)"}));
}

// ---- Quit and part messages ----------------------------------------------------------------

struct LeaveCase {
    const char* name;
    bool stored; // the messages set, or the file from before they existed
    std::string inputText;
    void (*run)(CChatDoc& doc);
    std::string sent;
};
void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class LeaveMessages : public Comforts, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveMessages, TheStoredOneUnlessAReasonIsGiven) {
    const LeaveCase& c = GetParam();
    if (c.stored) {
        settings::Set(*settings, settings::QuitMessage, std::string("また明日"));
        settings::Set(*settings, settings::PartMessage, std::string("失礼します"));
    }
    JoinA();
    display.inputText = std::string(c.inputText);
    c.run(*doc);
    EXPECT_EQ(ReceivedSince(m_mark), Lines{c.sent});
}

INSTANTIATE_TEST_SUITE_P(
    Table, LeaveMessages,
    ::testing::Values(
        LeaveCase{"DisconnectTyped", true, "/disconnect",
                  [](CChatDoc& d) { d.ExecuteInput("/disconnect"); }, "quit :また明日\r\n"},
        LeaveCase{"DisconnectTypedWithReason", true, "/disconnect 急用",
                  [](CChatDoc& d) { d.ExecuteInput(std::string("/disconnect 急用")); },
                  "quit :急用\r\n"},
        LeaveCase{"DisconnectMenu", true, "",
                  [](CChatDoc& d) { d.ExecuteCommand(command::Disconnect); }, "quit :また明日\r\n"},
        LeaveCase{"DisconnectMenuWithInput", true, "さようなら",
                  [](CChatDoc& d) { d.ExecuteCommand(command::Disconnect); },
                  "quit :さようなら\r\n"},
        LeaveCase{"ProgramClosing", true, "", [](CChatDoc& d) { d.OnCloseDocument(); },
                  "quit :また明日\r\n"},
        LeaveCase{"PartTyped", true, "", [](CChatDoc& d) { d.ExecuteInput("/part"); },
                  "part #a :失礼します\r\n"},
        LeaveCase{"PartTypedNamingTheChannel", true, "",
                  [](CChatDoc& d) { d.ExecuteInput("/part #a"); }, "part #a :失礼します\r\n"},
        LeaveCase{"PartTypedWithReason", true, "",
                  [](CChatDoc& d) { d.ExecuteInput(std::string("/part #a 用事")); },
                  "part #a :用事\r\n"},
        LeaveCase{"PartMenu", true, "", [](CChatDoc& d) { d.ExecuteCommand(command::Part); },
                  "part #a :失礼します\r\n"},
        LeaveCase{"OlderFileQuitsWithout", false, "/disconnect",
                  [](CChatDoc& d) { d.ExecuteInput("/disconnect"); }, "quit \r\n"},
        LeaveCase{"OlderFilePartsWithout", false, "", [](CChatDoc& d) { d.ExecuteInput("/part"); },
                  "part #a\r\n"},
        LeaveCase{"OlderFileClosesWithout", false, "", [](CChatDoc& d) { d.OnCloseDocument(); },
                  "quit \r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
