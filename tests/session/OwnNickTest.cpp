// Our own nickname as the server has it: a change shows at once, a refused one goes back to the
// name the server confirmed, and an accepted one, however it was asked for, is known by the
// server's echo. Scripted in process, and against Debian's ngircd on loopback.
#include "SessionFixture.h"

#include "session/SessionOperations.h"
#include "support/Ngircd.h"

#include <algorithm>
#include <functional>

using testsupport::SessionFixture;
using testsupport::WaitUntil;

namespace {

// The three ways the user asks for a nick: the prompt, the menu with the input line, a typed
// raw line.
enum class Ask { Prompt, Menu, Typed };

class OwnNick : public SessionFixture {
protected:
    void AskFor(Ask how, const std::string& utf8Nick) {
        const std::string nick = std::string(utf8Nick);
        switch (how) {
        case Ask::Prompt:
            doc->EnterPrompt(PromptMode::NewNick);
            doc->ExecuteInput(nick);
            break;
        case Ask::Menu:
            display.inputText = nick;
            doc->ExecuteCommand(command::ChangeNick);
            break;
        case Ask::Typed:
            doc->ExecuteInput("/nick " + nick);
            break;
        }
    }

    bool Shown(const std::string& call) const {
        return std::find(display.calls.begin(), display.calls.end(), call) != display.calls.end();
    }
};

struct RefusalCase {
    const char* name;
    Ask refusedBy;
    const char* refusal; // the server's answer to "wanted"
    Ask acceptedBy;
    const char* channel;
};

TEST_F(OwnNick, ARefusedChangeGoesBackAndTheNextAcceptedOneIsOurs) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Serve({":irc.example 376 me :End of MOTD\r\n"});
    const RefusalCase cases[] = {
        {"PromptInUseThenPrompt", Ask::Prompt,
         ":irc.example 433 me wanted :Nickname is already in use\r\n", Ask::Prompt, "#a"},
        {"MenuErroneousThenTyped", Ask::Menu, ":irc.example 432 me wanted :Erroneous nickname\r\n",
         Ask::Typed, "#b"},
        {"TypedUnavailableThenMenu", Ask::Typed,
         ":irc.example 437 me wanted :Nick/channel is temporarily unavailable\r\n", Ask::Menu,
         "#c"},
        {"PromptCollisionThenTyped", Ask::Prompt,
         ":irc.example 436 me wanted :Nickname collision KILL\r\n", Ask::Typed, "#d"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Serve({":irc.example 001 me :Welcome\r\n"});
        AskFor(c.refusedBy, "wanted");
        Serve({c.refusal});
        EXPECT_EQ(doc->Client()->GetNick(), "me");
        // A 433 asks for another name; the answer may come from any of the three.
        doc->SetPromptMode(PromptMode::None);

        AskFor(c.acceptedBy, "good");
        Serve({":me!u@h NICK :good\r\n"});
        EXPECT_EQ(doc->Client()->GetNick(), "good");

        display.calls.clear();
        const std::string channel = c.channel;
        Serve({":good!u@h JOIN :" + channel + "\r\n"});
        EXPECT_TRUE(Shown("OpenTargetView(" + channel + "|0)")) << "our own join opens a page";
        EXPECT_TRUE(doc->ExecuteInput(std::string("こんにちは")));
        EXPECT_TRUE(Shown("AddTargetLine(" + channel + "|good >こんにちは\\n|0)"));
        EXPECT_NE(LogOf(channel).find("good >こんにちは"), std::string::npos) << LogOf(channel);
    }
}

// Until the server echoes a change, it still knows us by the confirmed name: a private
// conversation lists that one as ours, a kick naming it is our own, and the echo then renames us.
TEST_F(OwnNick, WhileAChangeIsPendingTheServerStillKnowsUsByTheConfirmedName) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Serve({":irc.example 001 me :Welcome\r\n", ":irc.example 376 me :End of MOTD\r\n"});
    Join({"#a", "#b"});
    AskFor(Ask::Menu, "wanted");
    ASSERT_EQ(doc->Client()->GetNick(), "wanted") << "shown at once";

    display.calls.clear();
    Serve({":carol!u@h PRIVMSG me :hi\r\n"});
    ASSERT_TRUE(Shown("OpenTargetViewBehind(carol||1)"));
    doc->SelectConversation("carol");
    doc->RefreshUserList();
    EXPECT_TRUE(Shown("AddMemberItem(me|0)")) << testing::PrintToString(display.calls);
    EXPECT_FALSE(Shown("AddMemberItem(wanted|0)"));

    display.calls.clear();
    Serve({":op!u@h KICK #a me :bye\r\n"});
    EXPECT_TRUE(Shown("CloseTargetView(#a)")) << testing::PrintToString(display.calls);

    doc->SelectConversation("carol");
    display.calls.clear();
    Serve({":me!u@h NICK :wanted\r\n"});
    EXPECT_TRUE(Shown("RenameMemberItem(me|wanted)")) << testing::PrintToString(display.calls);
    EXPECT_EQ(doc->Client()->GetNick(), "wanted");
}

// ngircd refuses a nick it cannot hold (a Japanese one, with JIS escapes) with 432; the typed
// "/nick" it accepts then names our lines, our join and the log.
TEST_F(OwnNick, AgainstNgircdARefusedJapaneseNickThenATypedOne) {
    testsupport::NgircdProcess ngircd;
    const std::string failure = ngircd.Start();
    ASSERT_TRUE(failure.empty()) << failure;
    server.UseLoopback();
    CIrcClient* client = doc->Client();
    client->SetServer("127.0.0.1", ngircd.Port());
    client->SetUser("zuser", "zephtal");
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(WaitUntil([&] { return client->IsConnected(); }, testsupport::kWaitMs))
        << ngircd.Log();

    AskFor(Ask::Menu, "太郎");
    EXPECT_EQ(client->GetNick(), std::string("太郎")) << "shown at once";
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto lines = display.Only("AddConsoleLine");
            return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                // The refusal, told in Japanese.
                return line.find("太郎はニックネームとして使えません。") != std::string::npos;
            });
        },
        testsupport::kWaitMs))
        << ngircd.Log();
    EXPECT_EQ(client->GetNick(), "zephtal");

    AskFor(Ask::Typed, "taro");
    ASSERT_TRUE(WaitUntil([&] { return client->GetNick() == "taro"; }, testsupport::kWaitMs))
        << ngircd.Log();

    ASSERT_TRUE(doc->ExecuteInput("/join #nicks"));
    ASSERT_TRUE(WaitUntil([&] { return Shown("AddMemberItem(taro|1)"); }, testsupport::kWaitMs))
        << ngircd.Log();
    EXPECT_TRUE(Shown("OpenTargetView(#nicks|0)"));
    EXPECT_TRUE(doc->ExecuteInput(std::string("こんにちは")));
    EXPECT_TRUE(Shown("AddTargetLine(#nicks|taro >こんにちは\\n|0)"));
    EXPECT_NE(LogOf("#nicks").find("taro >こんにちは"), std::string::npos) << LogOf("#nicks");
    EXPECT_EQ(LogOf("#nicks").find("太郎"), std::string::npos);
    doc->OnCloseDocument();
    doc.reset();
}

} // namespace
