// The commands that address a name (/msg, /query, /notice, /ctcp), /clear and /help, and the
// server's answers about a person (WHOIS, away): what is shown where, what is logged, what the
// server receives. In process, and /msg and /query against Debian's ngircd with a second client.
#include "SessionFixture.h"

#include "support/Ngircd.h"

#include <algorithm>

using testsupport::App;
using testsupport::Err;
using testsupport::Iconv;
using testsupport::SessionFixture;
using testsupport::WaitUntil;
using Calls = std::vector<std::string>;
using Lines = std::vector<std::string>;

namespace {

std::string Reply(const std::string& text) {
    return "AddConsoleLine(サーバ応答より >" + text + "\\n|0)";
}

class MessageCommands : public SessionFixture {
protected:
    // Registered as "me", in #a (current) and #b; the display and the server's lines start empty.
    void Ready() {
        ASSERT_NO_FATAL_FAILURE(Connect());
        Serve({":irc.example 376 me :End of MOTD\r\n"});
        Join({"#b", "#a"});
        mark = server.Lines().size();
    }

    // What the server received since Ready, as UTF-8 read from ISO-2022-JP.
    Lines Sent() {
        Serve({});
        Lines lines = ReceivedSince(mark);
        mark = server.Lines().size();
        return lines;
    }

    std::size_t mark = 0;
};

// "/msg": the line goes out as typed and is shown and logged on the target's page, which a nick
// gets behind the one on screen; the current conversation stays. Refusals say why, send nothing.
TEST_F(MessageCommands, MsgShowsTheLineWhereItWentAndKeepsTheCurrentPage) {
    ASSERT_NO_FATAL_FAILURE(Ready());
    struct Case {
        const char* line;
        Calls calls;
        Lines sent;
    };
    const Case cases[] = {
        {"/msg bob こんにちは",
         {"OpenTargetViewBehind(bob||1)", "AddConsoleLine(bobさんへ >こんにちは\\n|0)",
          "AddTargetLine(bob|me >こんにちは\\n|0)"},
         {"privmsg bob :こんにちは\r\n"}},
        // The page is open now: only the line.
        {"/MSG bob  また後で",
         {"AddConsoleLine(bobさんへ >また後で\\n|0)", "AddTargetLine(bob|me >また後で\\n|0)"},
         {"privmsg bob :また後で\r\n"}},
        {"/msg #a hi", {"AddTargetLine(#a|me >hi\\n|0)"}, {"privmsg #a :hi\r\n"}},
        {"/msg #b hi",
         {"AddConsoleLine(#bへ >hi\\n|0)", "AddTargetLine(#b|me >hi\\n|0)"},
         {"privmsg #b :hi\r\n"}},
        // Not joined: sent, and told in the console (the view has no page for it).
        {"/msg #elsewhere hi",
         {"AddConsoleLine(#elsewhereへ >hi\\n|0)", "AddTargetLine(#elsewhere|me >hi\\n|0)"},
         {"privmsg #elsewhere :hi\r\n"}},
        {"/msg", {Err("宛先を指定してください(/msg 宛先 本文)。")}, {}},
        {"/msg bob", {Err("本文を指定してください(/msg 宛先 本文)。")}, {}},
        {"/msg 9lives hi", {Err("9livesはニックネームやチャンネル名として使えません。")}, {}},
        {"/msg bob,carol hi", {Err("bob,carolはニックネームやチャンネル名として使えません。")}, {}},
        {"/msg *!*@host hi", {Err("*!*@hostはニックネームやチャンネル名として使えません。")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        display.calls.clear();
        doc->ExecuteInput(c.line);
        EXPECT_EQ(display.calls, c.calls);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(CurrentName(), "#a");
    }
    EXPECT_EQ(doc->FindConversation("#elsewhere"), nullptr);
    // Logged as the page shows them; no unread mark for the user's own lines.
    EXPECT_EQ(LogOf("bob"), "12:34 me >こんにちは\r\n12:34 me >また後で\r\n");
    EXPECT_NE(LogOf("#b").find("me >hi"), std::string::npos);
    EXPECT_TRUE(display.marks.empty()) << testing::PrintToString(display.marks);
}

// A text too long for one line goes out in pieces, as a typed line does; a line the server drops
// us for with no connection is refused before anything opens.
TEST_F(MessageCommands, MsgSplitsLongTextsAndNeedsTheConnection) {
    ASSERT_NO_FATAL_FAILURE(Ready());
    const std::string text(700, 'x');
    doc->ExecuteInput("/msg bob " + text);
    const Lines sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    std::string joined;
    for (const std::string& line : sent) {
        ASSERT_EQ(line.rfind("privmsg bob :", 0), 0u) << line;
        joined += line.substr(13, line.size() - 15);
    }
    EXPECT_EQ(joined, text);

    doc->DisconnectAll("");
    display.calls.clear();
    EXPECT_FALSE(doc->ExecuteInput("/msg carol hi"));
    EXPECT_EQ(display.calls, Calls{Err("接続されていません。")});
    EXPECT_EQ(doc->FindConversation("carol"), nullptr);
}

TEST_F(MessageCommands, MsgAndQueryToAnIgnoredNickSayTheAnswersWillNotShow) {
    ASSERT_NO_FATAL_FAILURE(Ready());
    doc->ExecuteInput("/ignore bob");
    for (const char* line : {"/msg bob hi", "/query bob"}) {
        SCOPED_TRACE(line);
        display.calls.clear();
        doc->ExecuteInput(line);
        const Calls shown = display.Only("AddConsoleLine");
        EXPECT_NE(std::find(shown.begin(), shown.end(),
                            App("bobさんは無視しているため、返事は表示されません。")),
                  shown.end())
            << testing::PrintToString(display.calls);
    }
}

// "/query": the private page opens, or comes forward, and becomes the current conversation; a
// text goes to it as a typed line.
TEST_F(MessageCommands, QueryOpensOrBringsForwardThePrivatePage) {
    ASSERT_NO_FATAL_FAILURE(Ready());
    struct Case {
        const char* line;
        Calls calls;
        Lines sent;
        const char* current;
    };
    const Case cases[] = {
        {"/query bob", {"OpenTargetView(bob|1)"}, {}, "bob"},
        {"/query #b",
         {Err("/queryにはニックネームを指定してください。チャンネルには/joinで入室します。")},
         {},
         "bob"},
        {"/query carol 元気?",
         {"OpenTargetView(carol|1)", "AddTargetLine(carol|me >元気?\\n|0)"},
         {"privmsg carol :元気?\r\n"},
         "carol"},
        {"/query BOB またね",
         {"ShowTargetView(bob)", "SetCaption(bob)", "AddTargetLine(bob|me >またね\\n|0)"},
         {"privmsg bob :またね\r\n"},
         "bob"},
        {"/query", {Err("宛先を指定してください(/query ニックネーム [本文])。")}, {}, "bob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        display.calls.clear();
        doc->ExecuteInput(c.line);
        EXPECT_EQ(display.calls, c.calls);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(CurrentName(), c.current);
    }
    EXPECT_EQ(LogOf("carol"), "12:34 me >元気?\r\n");
}

// "/notice" goes out as NOTICE and is shown on the target's page when one is open, else in the
// console; with echo-message only the server's echo shows it.
TEST_F(MessageCommands, NoticeIsSentAndShownWhereItWent) {
    ASSERT_NO_FATAL_FAILURE(Ready());
    doc->ExecuteInput("/notice #a 告知です");
    doc->ExecuteInput("/notice dave hi");
    EXPECT_EQ(display.calls, (Calls{"AddTargetLine(#a|me >通知：告知です\\n|0)",
                                    "AddConsoleLine(daveさんへ >通知：hi\\n|0)",
                                    "AddTargetLine(dave|me >通知：hi\\n|0)"}));
    EXPECT_EQ(Sent(), (Lines{"notice #a :告知です\r\n", "notice dave :hi\r\n"}));
    EXPECT_NE(LogOf("#a").find("me >通知：告知です"), std::string::npos);

    display.calls.clear();
    doc->ExecuteInput("/notice dave");
    EXPECT_EQ(display.calls, Calls{Err("本文を指定してください(/notice 宛先 本文)。")});
    EXPECT_TRUE(Sent().empty());
}

// "/ctcp": the keyword upper case; a PING without argument carries our time, and its answer
// shows the round trip.
TEST_F(MessageCommands, CtcpSendsTheQueryAndAPingAnswerShowsTheLag) {
    ASSERT_NO_FATAL_FAILURE(Ready());
    std::int64_t ms = 1700000000000;
    doc->Client()->SetMillisecondClock([&] { return ms; });
    struct Case {
        const char* line;
        Calls calls;
        Lines sent;
    };
    const Case cases[] = {
        {"/ctcp bob version",
         {App("bobにCTCP VERSIONを送りました。")},
         {"privmsg bob :\x01VERSION\x01\r\n"}},
        {"/ctcp bob Ping",
         {App("bobにCTCP PINGを送りました。")},
         {"privmsg bob :\x01PING 1700000000000\x01\r\n"}},
        {"/ctcp #a time", {App("#aにCTCP TIMEを送りました。")}, {"privmsg #a :\x01TIME\x01\r\n"}},
        {"/ctcp bob clientinfo PING",
         {App("bobにCTCP CLIENTINFOを送りました。")},
         {"privmsg bob :\x01"
          "CLIENTINFO PING\x01\r\n"}},
        {"/ctcp bob", {Err("CTCPの種類を英数字で指定してください(/ctcp 宛先 種類 [引数])。")}, {}},
        {"/ctcp bob バージョン",
         {Err("CTCPの種類を英数字で指定してください(/ctcp 宛先 種類 [引数])。")},
         {}},
        {"/ctcp a@b version", {Err("a@bはニックネームやチャンネル名として使えません。")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        display.calls.clear();
        doc->ExecuteInput(c.line);
        EXPECT_EQ(display.calls, c.calls);
        EXPECT_EQ(Sent(), c.sent);
    }
    ms += 1500;
    display.calls.clear();
    Serve({":bob!u@h NOTICE me :\x01PING 1700000000000\x01\r\n"});
    EXPECT_EQ(display.calls, Calls{"AddConsoleLine(bobさんより >タイムラグは1.500秒です。\\n|0)"});
}

// "/clear" empties the page on screen, or the console without one; the log stays.
TEST_F(MessageCommands, ClearEmptiesThePageOnScreenNotItsLog) {
    display.calls.clear();
    doc->ExecuteInput("/clear");
    EXPECT_EQ(display.calls, Calls{"ClearPage(Console)"});

    ASSERT_NO_FATAL_FAILURE(Ready());
    Serve({":bob!u@h PRIVMSG #a :hello\r\n"});
    const std::string log = LogOf("#a");
    ASSERT_NE(log.find("bob >hello"), std::string::npos);
    display.calls.clear();
    doc->ExecuteInput("/clear");
    EXPECT_EQ(display.calls, Calls{"ClearPage(#a)"});
    EXPECT_EQ(LogOf("#a"), log);
    EXPECT_TRUE(Sent().empty());
}

// "/help": every command of the list, one line each, in the console; nothing to the server.
TEST_F(MessageCommands, HelpListsTheCommandsInTheConsole) {
    ASSERT_NO_FATAL_FAILURE(Ready());
    display.calls.clear();
    EXPECT_TRUE(doc->ExecuteInput("/help"));
    Calls expected;
    for (const CommandHelp& row : doc->CommandHelpList())
        expected.push_back(App(row.usage + "  " + row.line));
    EXPECT_EQ(display.calls, expected);
    const auto listed = [&](const std::string& word) {
        return std::any_of(expected.begin(), expected.end(), [&](const std::string& line) {
            return line.find(word) != std::string::npos;
        });
    };
    for (const char* word : {"/msg ", "/query ", "/notice ", "/ctcp ", "/clear", "/help"})
        EXPECT_TRUE(listed(word)) << word;
    EXPECT_TRUE(Sent().empty());
}

// WHOIS answers in Japanese sentences; a server's garbage numbers are never read as numbers.
TEST_F(MessageCommands, WhoisRepliesKeepTheirContent) {
    ASSERT_NO_FATAL_FAILURE(Ready());
    const std::string signOn =
        QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy/MM/dd HH:mm:ss").toStdString();
    struct Case {
        const char* line;
        std::string shown;
    };
    const Case cases[] = {
        {":irc.example 311 me bob ~bob host.example * :Bob 山田\r\n",
         "bobさん(~bob@host.example)の名前は「Bob 山田」です。"},
        {":irc.example 319 me bob :@#a +#b #c\r\n", "bobさんが入室しているチャンネル: @#a +#b #c"},
        {":irc.example 312 me bob irc.example :Tokyo server\r\n",
         "bobさんはirc.example(Tokyo server)に接続しています。"},
        {":irc.example 313 me bob :is an IRC operator\r\n", "bobさんはIRCオペレータです。"},
        {":irc.example 301 me bob :昼食中\r\n", "bobさんは離席中です: 昼食中"},
        {":irc.example 330 me bob bobacct :is logged in as\r\n",
         "bobさんはアカウント「bobacct」でログインしています。"},
        {":irc.example 671 me bob :is using a secure connection\r\n",
         "bobさんは暗号化された接続を使っています。"},
        {":irc.example 317 me bob 3725 1700000000 :seconds idle, signon time\r\n",
         "bobさんの発言のない時間は1時間2分5秒です。接続したのは" + signOn + "です。"},
        {":irc.example 317 me bob 45 :seconds idle\r\n", "bobさんの発言のない時間は45秒です。"},
        {":irc.example 317 me bob 90061 x :seconds idle, signon time\r\n",
         "bobさんの発言のない時間は1日1時間1分1秒です。"},
        {":irc.example 317 me bob -5 1700000000 :seconds idle, signon time\r\n",
         "bobさん: seconds idle, signon time"},
        {":irc.example 317 me bob 99999999999999999999999 1 :seconds idle\r\n",
         "bobさん: seconds idle"},
        {":irc.example 318 me bob :End of /WHOIS list.\r\n", "bobさんの情報は以上です。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        display.calls.clear();
        Serve({c.line});
        EXPECT_EQ(display.calls, Calls{Reply(c.shown)});
    }
}

// An away reply to a message goes to that private page when one is open; inside a WHOIS answer,
// and without a page, it goes to the console.
TEST_F(MessageCommands, AwayReplyToAMessageGoesToThePrivatePage) {
    ASSERT_NO_FATAL_FAILURE(Ready());
    doc->ExecuteInput("/msg bob hi");
    display.calls.clear();
    Serve({":irc.example 301 me bob :昼食中\r\n", ":irc.example 301 me carol :会議中\r\n",
           ":irc.example 311 me bob ~b h * :Bob\r\n", ":irc.example 301 me bob :昼食中\r\n",
           ":irc.example 318 me bob :End of /WHOIS list.\r\n",
           ":irc.example 301 me bob :まだ昼食中\r\n"});
    EXPECT_EQ(
        display.calls,
        (Calls{"AddTargetLine(bob|サーバより >bobさんは離席中です: 昼食中\\n|0)",
               Reply("carolさんは離席中です: 会議中"), Reply("bobさん(~b@h)の名前は「Bob」です。"),
               Reply("bobさんは離席中です: 昼食中"), Reply("bobさんの情報は以上です。"),
               "AddTargetLine(bob|サーバより >bobさんは離席中です: まだ昼食中\\n|0)"}));
    EXPECT_NE(LogOf("bob").find("bobさんは離席中です: まだ昼食中"), std::string::npos);
}

// Against ngircd: what "/msg" and "/query" send arrives at another client as typed, in the
// profile's encoding, and our pages and logs show it.
TEST_F(MessageCommands, AgainstNgircdMsgAndQueryReachAnotherClientAsTyped) {
    testsupport::NgircdProcess ngircd;
    const std::string failure = ngircd.Start();
    ASSERT_TRUE(failure.empty()) << failure;
    testsupport::RawPeer peer;
    ASSERT_TRUE(peer.Connect(ngircd.Port()));
    peer.Send("NICK peer\r\nUSER peer 0 * :peer\r\n");
    ASSERT_TRUE(peer.TakeLine(testsupport::Containing(" 001 peer "))) << peer.Transcript();

    server.UseLoopback();
    realClock = true;
    CIrcClient* client = doc->Client();
    client->SetServer("127.0.0.1", ngircd.Port());
    client->SetUser("zuser", "zephtal");
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "JIS");
        client->SetSendEncoding(utf8 ? zephtal::WireEncoding::Utf8 : zephtal::WireEncoding::Jis);
        ASSERT_TRUE(client->Connect());
        ASSERT_TRUE(WaitUntil([&] { return client->IsConnected(); }, testsupport::kWaitMs))
            << ngircd.Log();

        const std::string first = utf8 ? "こんにちは、元気?😀" : "こんにちは、元気?";
        EXPECT_TRUE(doc->ExecuteInput("/msg peer " + first));
        const std::optional<std::string> got =
            peer.TakeLine(testsupport::Containing(" PRIVMSG peer "));
        ASSERT_TRUE(got) << peer.Transcript();
        const std::string wire = got->substr(got->find(" :") + 2);
        EXPECT_EQ(wire,
                  (utf8 ? first : Iconv("ISO-2022-JP", "UTF-8", first).value_or("?")) + "\r\n");
        EXPECT_EQ(CurrentName(), "");

        EXPECT_TRUE(doc->ExecuteInput("/query peer また後で"));
        const std::optional<std::string> second =
            peer.TakeLine(testsupport::Containing(" PRIVMSG peer "));
        ASSERT_TRUE(second) << peer.Transcript();
        EXPECT_EQ(second->substr(second->find(" :") + 2),
                  (utf8 ? std::string("また後で")
                        : Iconv("ISO-2022-JP", "UTF-8", "また後で").value_or("?")) +
                      "\r\n");
        EXPECT_EQ(CurrentName(), "peer");
        const std::string log = LogOf("peer");
        EXPECT_NE(log.find("zephtal >こんにちは、元気?"), std::string::npos) << log;
        EXPECT_NE(log.find("zephtal >また後で"), std::string::npos) << log;

        doc->DisconnectAll("");
        ASSERT_TRUE(WaitUntil([&] { return client->GetState() == ClientState::Idle; },
                              testsupport::kWaitMs));
    }
    doc->OnCloseDocument();
    doc.reset();
}

} // namespace
