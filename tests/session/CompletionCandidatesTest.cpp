// The nicks the input line completes from: the current conversation's members, latest speakers
// first, followed through renames and departures, never our own nick.
#include "SessionFixture.h"

#include "platform/Utf8.h"

using testsupport::SessionFixture;
using Nicks = std::vector<std::string>;

namespace {

class CompletionCandidates : public SessionFixture {
protected:
    Nicks Candidates() const {
        Nicks utf8;
        for (const std::string& nick : doc->CompletionCandidates())
            utf8.push_back(std::string(nick));
        return utf8;
    }
};

TEST_F(CompletionCandidates, NothingWithoutAConversation) {
    Connect();
    EXPECT_TRUE(doc->CompletionCandidates().empty());
}

TEST_F(CompletionCandidates, LatestSpeakersComeFirstThenMemberOrderWithoutOurOwnNick) {
    Connect();
    Join({"#a"});
    Serve({":irc.example 353 me = #a :me @alice bob 太郎 carol\r\n",
           ":irc.example 366 me #a :End of /NAMES list.\r\n"});
    ASSERT_EQ(CurrentName(), "#a");
    EXPECT_EQ(Candidates(), (Nicks{"alice", "bob", "太郎", "carol"}));

    Serve({":carol!u@h PRIVMSG #a :hi\r\n", ":太郎!u@h PRIVMSG #a :やあ\r\n",
           ":me!u@h PRIVMSG #a :from another client of ours\r\n"});
    EXPECT_EQ(Candidates(), (Nicks{"太郎", "carol", "alice", "bob"}));

    // An action counts as speaking; speaking again moves a member to the front.
    Serve({":bob!u@h PRIVMSG #a :again\r\n", ":carol!u@h PRIVMSG #a :\x01"
                                             "ACTION waves\x01\r\n"});
    EXPECT_EQ(Candidates(), (Nicks{"carol", "bob", "太郎", "alice"}));
}

TEST_F(CompletionCandidates, RenamesAndDeparturesAreFollowed) {
    Connect();
    Join({"#a"});
    Serve({":irc.example 353 me = #a :me alice bob carol dave\r\n",
           ":irc.example 366 me #a :End of /NAMES list.\r\n", ":alice!u@h PRIVMSG #a :1\r\n",
           ":bob!u@h PRIVMSG #a :2\r\n", ":carol!u@h PRIVMSG #a :3\r\n"});
    ASSERT_EQ(Candidates(), (Nicks{"carol", "bob", "alice", "dave"}));

    // bob keeps his place under his new name; carol leaves, dave quits.
    Serve({":bob!u@h NICK :花子\r\n", ":carol!u@h PART #a :bye\r\n", ":dave!u@h QUIT :gone\r\n"});
    EXPECT_EQ(Candidates(), (Nicks{"花子", "alice"}));

    // One who comes back starts among those who have not spoken.
    Serve({":carol!u@h JOIN :#a\r\n", ":eve!u@h JOIN :#a\r\n", ":eve!u@h PRIVMSG #a :x\r\n"});
    EXPECT_EQ(Candidates(), (Nicks{"eve", "花子", "alice", "carol"}));
}

TEST_F(CompletionCandidates, OnlyTheCurrentConversationCounts) {
    Connect();
    Join({"#a", "#b"}); // #b is current
    Serve({":irc.example 353 me = #a :me alice\r\n", ":irc.example 366 me #a :End\r\n",
           ":irc.example 353 me = #b :me bob\r\n", ":irc.example 366 me #b :End\r\n",
           ":alice!u@h PRIVMSG #a :only here\r\n"});
    EXPECT_EQ(Candidates(), (Nicks{"bob"}));
    doc->SelectConversation("#a");
    EXPECT_EQ(Candidates(), (Nicks{"alice"}));
}

} // namespace
