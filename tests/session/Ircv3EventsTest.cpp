// What the IRCv3 additions show: a partner's away, login and host changes on the private page
// (never in channels), invitations, the SASL replies, and a SASL that cannot be had ending the
// attempt without a reconnect.
#include "SessionFixture.h"

using Calls = std::vector<std::string>;

namespace {

// Builds on the session fixture, whose fake display records each call as a string and whose fake
// server takes the lines the client sends.
class Ircv3Events : public testsupport::SessionFixture {
protected:
    // The expected display call for a server-originated line on one page; the doubled backslash
    // makes the recorded call contain a literal backslash-n, not a newline.
    std::string PageLine(const std::string& target, const std::string& text) const {
        return "AddTargetLine(" + target + "|サーバより >" + text + "\\n|0)";
    }
};

TEST_F(Ircv3Events, APartnersChangesShowOnTheirPrivatePageOnly) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Bob and carol both share #a, but the PRIVMSG from bob gives only bob a private page; that
    // difference is what the cases test.
    Join({"#a"});
    Serve({":irc.example 353 me = #a :me bob carol\r\n", ":irc.example 366 me #a :End\r\n",
           ":bob!u@h PRIVMSG me :hi\r\n"});
    display.calls.clear();
    const struct {
        const char* line;
        const char* shown; // on bob's page; nullptr: nothing anywhere
    } cases[] = {
        {":bob!u@h AWAY :昼食中\r\n", "bobさんが離席しました: 昼食中"},
        {":bob!u@h AWAY\r\n", "bobさんが離席から戻りました。"},
        {":bob!u@h ACCOUNT bobacct\r\n", "bobさんがアカウント「bobacct」でログインしました。"},
        {":bob!u@h ACCOUNT *\r\n", "bobさんがアカウントからログアウトしました。"},
        {":bob!u@h CHGHOST newu new.example\r\n",
         "bobさんのユーザ名とホストがnewu@new.exampleに変わりました。"},
        // carol shares only the channel: a channel of hundreds would be all such lines.
        {":carol!u@h AWAY :gone\r\n", nullptr},
        {":carol!u@h CHGHOST x y\r\n", nullptr},
        // Nobody we share anything with.
        {":dave!u@h AWAY :gone\r\n", nullptr},
    };
    for (const auto& c : cases) {
        display.calls.clear();
        Serve({c.line});
        // A null expectation means no page and no console got a line at all, not merely bob's
        // page.
        if (c.shown)
            EXPECT_EQ(display.Only("AddTargetLine"), (Calls{PageLine("bob", c.shown)})) << c.line;
        else
            EXPECT_TRUE(display.Only("AddTargetLine").empty() &&
                        display.Only("AddConsoleLine").empty())
                << c.line;
    }
    // The away line must also be written to bob's log, not just shown on his page.
    EXPECT_NE(LogOf("bob").find("bobさんが離席しました: 昼食中"), std::string::npos);
}

TEST_F(Ircv3Events, InvitationsAreToldWhereTheyBelong) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Join({"#a"});
    Serve({":irc.example 353 me = #a :me bob\r\n", ":irc.example 366 me #a :End\r\n"});
    display.calls.clear();
    // Someone else invited into our channel (invite-notify), and we invited elsewhere.
    Serve({":bob!u@h INVITE carol :#a\r\n", ":bob!u@h INVITE me :#秘密\r\n"});
    // Carol's invitation names #a, which we are in, so it goes to that channel's page.
    EXPECT_EQ(display.Only("AddTargetLine"),
              (Calls{PageLine("#a", "bobさんがcarolさんを招待しました。")}));
    const Calls console = display.Only("AddConsoleLine");
    // The invitation to #秘密 concerns us, but we have no page there, so it is the one console line.
    ASSERT_EQ(console.size(), 1u);
    EXPECT_NE(console[0].find("#秘密に招待されました。"), std::string::npos) << console[0];
    EXPECT_EQ(doc->ConversationCount(), 1u) << "an invitation joins nothing";
}

TEST_F(Ircv3Events, SaslRepliesAreJapaneseSentences) {
    doc->Client()->SetSasl({IrcSaslOptions::Mechanism::Plain, "acct", "pw", true});
    ASSERT_NO_FATAL_FAILURE(StartConnecting());
    display.calls.clear();
    // The server advertises PLAIN, acknowledges sasl and sends the empty challenge; 900 and 903
    // then report the login and its success.
    Serve({":irc.example CAP * LS :sasl=PLAIN\r\n", ":irc.example CAP * ACK :sasl\r\n",
           "AUTHENTICATE +\r\n",
           ":irc.example 900 me me!u@h acct :You are now logged in as acct\r\n",
           ":irc.example 903 me :SASL authentication successful\r\n"});
    EXPECT_EQ(
        display.Only("AddConsoleLine"),
        (Calls{"AddConsoleLine(サーバ応答より >アカウント「acct」としてログインしました。\\n|0)",
               "AddConsoleLine(サーバ応答より >SASL認証に成功しました。\\n|0)"}));
    // After success the last line the client sends is CAP END, which closes capability
    // negotiation.
    EXPECT_EQ(ReceivedSince(server.Lines().size() - 1), (Calls{"CAP END\r\n"}));
}

TEST_F(Ircv3Events, ARefusedLoginEndsTheAttemptAndNothingRetries) {
    doc->Client()->SetSasl({IrcSaslOptions::Mechanism::Plain, "acct", "wrong", true});
    ASSERT_NO_FATAL_FAILURE(StartConnecting());
    display.calls.clear();
    Serve({":irc.example CAP * LS :sasl\r\n", ":irc.example CAP * ACK :sasl\r\n",
           "AUTHENTICATE +\r\n", ":irc.example 904 me :SASL authentication failed\r\n"});
    const Calls console = display.Only("AddConsoleLine");
    ASSERT_EQ(console.size(), 2u);
    EXPECT_EQ(console[0], "AddConsoleLine(サーバ応答より >SASL認証に失敗しました。\\n|0)");
    // `rfind(prefix, 0) == 0` checks only that the line starts with the prefix; the reason text
    // after it is free.
    EXPECT_EQ(console[1].rfind("AddConsoleLine(Zephtalより >エラー = SASL認証に失敗したため、", 0),
              0u)
        << console[1];
    EXPECT_FALSE(doc->Client()->IsOpen());
    EXPECT_FALSE(doc->IsReconnecting());
    const std::size_t lines = server.Lines().size();
    // Moving the fake clock ten minutes ahead and then polling would trigger any pending
    // reconnect, so an unchanged attempt count and line count prove none was scheduled.
    now = now.addSecs(600);
    doc->CheckReconnect();
    EXPECT_EQ(server.ConnectAttempts(), 1) << "no new attempt";
    EXPECT_EQ(server.Lines().size(), lines);
}

} // namespace
