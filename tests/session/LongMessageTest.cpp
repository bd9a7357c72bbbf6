// A typed message too long for one line: the page and the log show each line as it went out.
#include "SessionFixture.h"

using testsupport::SessionFixture;
using zephtal::Sjis;

namespace {

class LongMessage : public SessionFixture {};

TEST_F(LongMessage, EachLineSentIsShownAndLoggedAsOurs) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Serve({":irc.example 376 me :End of MOTD\r\n"});
    Join({"#a"});
    std::string utf8;
    for (int i = 0; i < 40; ++i)
        utf8 += "長いメッセージ long message ";
    const std::size_t before = server.Lines().size();
    ASSERT_TRUE(doc->ExecuteInput(Sjis(utf8)));

    const std::string head = "privmsg #a :";
    std::vector<std::string> sent;
    for (std::size_t i = before; i < server.Lines().size(); ++i) {
        const std::string& wire = server.Lines()[i].bytes;
        ASSERT_EQ(wire.substr(0, head.size()), head);
        sent.push_back(testsupport::Iconv("UTF-8", "ISO-2022-JP",
                                          wire.substr(head.size(), wire.size() - head.size() - 2))
                           .value_or("<not JIS>"));
    }
    ASSERT_GT(sent.size(), 1u);
    std::vector<std::string> shown;
    std::string whole, log;
    for (const std::string& piece : sent) {
        shown.push_back("AddTargetLine(#a|me >" + piece + "\\n|0)");
        whole += piece;
        log += now.toString("hh:mm").toStdString() + " me >" + piece + "\r\n";
    }
    EXPECT_EQ(whole, utf8);
    EXPECT_EQ(display.Only("AddTargetLine"), shown);
    EXPECT_EQ(LogOf("#a"), log);
}

} // namespace
