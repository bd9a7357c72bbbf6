// Names are what the server knows: their bytes. Names that read alike in different encodings,
// or differ only in characters code page 932 has no place for, are different conversations,
// pages and logs; what we type goes back to exactly the bytes the server sent.
#include "SessionFixture.h"

#include "platform/WireText.h"
#include "session/ConnectionKeeper.h"

#include <QDir>

#include <algorithm>

using testsupport::Iconv;
using testsupport::SessionFixture;

namespace {

struct ProfileCase {
    const char* name;
    zephtal::WireEncoding encoding;
    // How each name reads inside: the connection's own encoding bare, another one marked.
    const char* emojiNick;
    const char* utf8Channel;
    const char* jisChannel;
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class NameBytes : public SessionFixture {
protected:
    void ConnectIn(zephtal::WireEncoding encoding) {
        doc->Client()->SetSendEncoding(encoding);
        Connect();
        Serve({":irc.example 376 me :End of MOTD\r\n"});
    }
    // Bytes exactly as a hostile or mixed server sends them.
    void ServeRaw(const std::string& bytes) {
        ASSERT_TRUE(server.SendAndSync(bytes)) << "the session did not get through the lines";
    }
    std::string Jis(const std::string& utf8) const {
        return Iconv("ISO-2022-JP", "UTF-8", utf8).value_or("<iconv>");
    }
    // Our lines from the mark on, as their bytes.
    std::vector<std::string> SentSince(std::size_t mark) const {
        std::vector<std::string> out;
        for (std::size_t i = mark; i < server.Lines().size(); ++i)
            if (server.Lines()[i].bytes.rfind("pong sync", 0) != 0)
                out.push_back(server.Lines()[i].bytes);
        return out;
    }
    // Types into a conversation and returns what went out for it.
    std::vector<std::string> TypeIn(const std::string& conversation, const std::string& text) {
        doc->SelectConversation(conversation);
        const std::size_t mark = server.Lines().size();
        EXPECT_TRUE(doc->ExecuteInput(text));
        EXPECT_TRUE(server.SendAndSync("PING :sync\r\n"));
        return SentSince(mark);
    }
    std::vector<std::string> LogFolders() const {
        std::vector<std::string> out;
        for (const QString& folder : QDir(QString::fromStdString(Path("logs")))
                                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            out.push_back(folder.toStdString());
        return out;
    }
};

class WireNames : public NameBytes, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(WireNames, NamesThatReadAlikeOrLoseCharactersStayApartAndAreAnsweredInTheirBytes) {
    const ProfileCase& c = GetParam();
    ConnectIn(c.encoding);

    // Two nicks that code page 932 would both make "a〓": two conversations, two logs.
    ServeRaw(":a😀!u@h PRIVMSG me :one\r\n:a😁!u@h PRIVMSG me :two\r\n");
    std::string otherNick = c.emojiNick;
    otherNick.replace(otherNick.find("😀"), std::string("😀").size(), "😁");
    ASSERT_NE(doc->FindConversation(c.emojiNick), nullptr);
    ASSERT_NE(doc->FindConversation(otherNick), nullptr);
    EXPECT_NE(doc->FindConversation(c.emojiNick), doc->FindConversation(otherNick));
    EXPECT_NE(LogOf(c.emojiNick).find("one"), std::string::npos);
    EXPECT_EQ(LogOf(c.emojiNick).find("two"), std::string::npos);
    EXPECT_NE(LogOf(otherNick).find("two"), std::string::npos);
    // The answer goes to the nick's own bytes.
    EXPECT_EQ(TypeIn(c.emojiNick, "hi"), std::vector<std::string>{"privmsg a😀 :hi\r\n"});

    // The same name in UTF-8 and in JIS is two channels on the server: two pages, two member
    // lists, two logs; a JIS client's line to the UTF-8 one lands there, not on the other.
    ServeRaw(":me!u@h JOIN :#日本語\r\n:me!u@h JOIN :" + Jis("#日本語") + "\r\n");
    CChatChannel* utf8 = doc->FindConversation(c.utf8Channel);
    CChatChannel* jis = doc->FindConversation(c.jisChannel);
    ASSERT_NE(utf8, nullptr);
    ASSERT_NE(jis, nullptr);
    ASSERT_NE(utf8, jis);
    ServeRaw(":irc.example 353 me = #日本語 :me utf\r\n:irc.example 366 me #日本語 :End\r\n" +
             Jis(":irc.example 353 me = #日本語 :me jis\r\n:irc.example 366 me #日本語 :End\r\n"));
    EXPECT_TRUE(utf8->HasUser("utf") && !utf8->HasUser("jis"));
    EXPECT_TRUE(jis->HasUser("jis") && !jis->HasUser("utf"));
    ServeRaw(":jis!u@h PRIVMSG #日本語 :" + Jis("こんにちは") + "\r\n" +
             Jis(":utf!u@h PRIVMSG #日本語 :") + "こんばんは\r\n");
    EXPECT_NE(LogOf(c.utf8Channel).find("jis >こんにちは"), std::string::npos);
    EXPECT_EQ(LogOf(c.utf8Channel).find("こんばんは"), std::string::npos);
    EXPECT_NE(LogOf(c.jisChannel).find("utf >こんばんは"), std::string::npos);
    EXPECT_EQ(LogOf(c.jisChannel).find("こんにちは"), std::string::npos);
    // Each page's typed line goes to its own channel's bytes.
    const std::string jisText = c.encoding == zephtal::WireEncoding::Jis ? Jis("やあ") : "やあ";
    EXPECT_EQ(TypeIn(c.utf8Channel, "やあ"),
              std::vector<std::string>{"privmsg #日本語 :" + jisText + "\r\n"});
    EXPECT_EQ(TypeIn(c.jisChannel, "やあ"),
              std::vector<std::string>{"privmsg " + Jis("#日本語") + " :" + jisText + "\r\n"});

    // A rejoin names both in one comma list, each in its own bytes.
    const std::vector<std::string> rejoin =
        CConnectionKeeper::JoinLines({{c.utf8Channel, ""}, {c.jisChannel, ""}, {"#b", ""}});
    ASSERT_EQ(rejoin.size(), 1u);
    std::size_t mark = server.Lines().size();
    EXPECT_GT(doc->Client()->SendRaw(rejoin[0]), 0);
    ASSERT_TRUE(server.SendAndSync("PING :sync\r\n"));
    EXPECT_EQ(SentSince(mark),
              std::vector<std::string>{"join #日本語," + Jis("#日本語") + ",#b\r\n"});

    // A channel whose name JIS cannot write is still answered in its bytes, never as the
    // geta's channel (#caf〓, which anyone could make).
    ServeRaw(":me!u@h JOIN :#café\r\n");
    const std::string cafe = c.encoding == zephtal::WireEncoding::Jis ? "#café (UTF-8)" : "#café";
    ASSERT_NE(doc->FindConversation(cafe), nullptr);
    EXPECT_EQ(TypeIn(cafe, "bonjour"), std::vector<std::string>{"privmsg #café :bonjour\r\n"});

    // Every conversation has a folder of its own.
    const std::vector<std::string> folders = LogFolders();
    for (const std::string& name : {std::string(c.emojiNick), otherNick, std::string(c.utf8Channel),
                                    std::string(c.jisChannel), cafe})
        EXPECT_EQ(std::count(folders.begin(), folders.end(), name), 1) << name;
}

INSTANTIATE_TEST_SUITE_P(Profiles, WireNames,
                         ::testing::Values(ProfileCase{"Jis", zephtal::WireEncoding::Jis,
                                                       "a😀 (UTF-8)", "#日本語 (UTF-8)", "#日本語"},
                                           ProfileCase{"Utf8", zephtal::WireEncoding::Utf8, "a😀",
                                                       "#日本語", "#日本語 (JIS)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One JIS escape in the text decides nothing about the prefix and the target: each field is
// read alone, so a UTF-8 nick and channel stay whole beside JIS text.
TEST_F(NameBytes, EachFieldOfALineIsReadAlone) {
    ConnectIn(zephtal::WireEncoding::Utf8);
    ServeRaw(":me!u@h JOIN :#日本語\r\n");
    ServeRaw(":ユーザー!u@h PRIVMSG #日本語 :" +
             Iconv("ISO-2022-JP", "UTF-8", "漢字です").value_or("") + "\r\n");
    EXPECT_NE(LogOf("#日本語").find("ユーザー >漢字です"), std::string::npos) << LogOf("#日本語");
}

} // namespace
