// A typed message or action too long for one line: each line that goes out is whole (an action
// keeps its CTCP framing in every piece), and the page and the log show each as it went out.
#include "SessionFixture.h"

using testsupport::SessionFixture;

namespace {

class LongMessage : public SessionFixture {};

TEST_F(LongMessage, EachLineSentIsShownAndLoggedAsOurs) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Serve({":irc.example 376 me :End of MOTD\r\n"});
    Join({"#a"});
    std::string utf8;
    for (int i = 0; i < 40; ++i)
        utf8 += "長いメッセージ long message ";
    struct Case {
        const char* name;
        std::string typed; // before the text
        std::string head;  // of each line on the wire, before the text
        std::string tail;  // after the text, before CR LF
        std::string shownHead;
    };
    const Case cases[] = {
        {"Message", "", "privmsg #a :", "", "me >"},
        {"Action", "/me ",
         "privmsg #a :\x01"
         "ACTION ",
         "\x01", "* me "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display.calls.clear();
        const std::string logBefore = LogOf("#a");
        const std::size_t before = server.Lines().size();
        ASSERT_TRUE(doc->ExecuteInput(c.typed + std::string(utf8)));
        Serve({"PING :sync\r\n"}); // everything sent has arrived once the answer has

        std::vector<std::string> sent;
        for (std::size_t i = before; i < server.Lines().size(); ++i) {
            const std::string& wire = server.Lines()[i].bytes;
            if (wire.rfind("PONG", 0) == 0 || wire.rfind("pong", 0) == 0)
                continue;
            // What the server can relay with our prefix (me!u@h, from our JOIN) before it.
            EXPECT_LE(wire.size(), 512 - std::string(":me!u@h ").size());
            const std::size_t end = wire.size() - c.tail.size() - 2;
            ASSERT_GE(wire.size(), c.head.size() + c.tail.size() + 2);
            ASSERT_EQ(wire.substr(0, c.head.size()), c.head);
            ASSERT_EQ(wire.substr(end), c.tail + "\r\n");
            sent.push_back(testsupport::Iconv("UTF-8", "ISO-2022-JP",
                                              wire.substr(c.head.size(), end - c.head.size()))
                               .value_or("<not JIS>"));
        }
        ASSERT_GT(sent.size(), 1u);
        std::vector<std::string> shown;
        std::string whole, log;
        for (const std::string& piece : sent) {
            shown.push_back("AddTargetLine(#a|" + c.shownHead + piece + "\\n|0)");
            whole += piece;
            log += now.toString("hh:mm").toStdString() + " " + c.shownHead + piece + "\r\n";
        }
        EXPECT_EQ(whole, utf8);
        EXPECT_EQ(display.Only("AddTargetLine"), shown);
        EXPECT_EQ(LogOf("#a"), logBefore + log);
    }
}

} // namespace
