// Channel events: what the session shows where, and what it changes.
#include "SessionFixture.h"

using testsupport::SessionFixture;

namespace {

class ChannelEvents : public SessionFixture {};

TEST_F(ChannelEvents, OwnJoinOpensTheChannelAndMakesItCurrent) {
    Connect();
    Serve({":me!u@h JOIN :#chat\r\n"});
    EXPECT_EQ(display.calls, (std::vector<std::string>{
                                 "OpenTargetView(#chat|0)",
                                 "PlayStatusAnimation(2)",
                             }));
    EXPECT_EQ(CurrentName(), "#chat");
    ASSERT_NE(doc->FindConversation("#CHAT"), nullptr);
    EXPECT_TRUE(doc->FindConversation("#chat")->IsActive());
}

TEST_F(ChannelEvents, ReceivedMessageRoad) {
    Connect();
    WriteKeywords({"zephtal"});
    Join({"#a", "#b"}); // #b is current
    Serve({":bob!u@h PRIVMSG #a :こんにちは\r\n", ":bob!u@h PRIVMSG #b :hi Zephtal\r\n"});
    EXPECT_EQ(display.calls, (std::vector<std::string>{
                                 "AddConsoleLine(#a:bobさんより >こんにちは\\n|0)",
                                 "AddTargetLine(#a|bob >こんにちは\\n|0)",
                                 "AddTargetLine(#b|bob >hi Zephtal\\n|1)",
                             }));
    EXPECT_EQ(display.beeps, 1);
    EXPECT_EQ(LogOf("#a"), "12:34 bob >こんにちは\r\n");
    EXPECT_EQ(LogOf("#b"), "12:34 bob >hi Zephtal\r\n");
}

} // namespace
