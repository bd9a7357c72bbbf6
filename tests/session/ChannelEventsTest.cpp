// Channel events: what the session shows where, what it changes in its conversations, and what
// reaches each conversation's log.
#include "SessionFixture.h"

#include <cctype>
#include <ostream>

using testsupport::SessionFixture;
using Calls = std::vector<std::string>;

namespace {

// A server line on a conversation's page, as recorded.
std::string Page(const std::string& target, const std::string& text) {
    // The recorded form of a server line on a target's page: the text is followed by an escaped
    // "\n", and the trailing field is 0, which the keyword test below shows as 1 for an emphasised
    // line; e.g. Page("#b", "x") gives "AddTargetLine(#b|サーバより >x\\n|0)".
    return "AddTargetLine(" + target + "|サーバより >" + text + "\\n|0)";
}

// A line in the console from a source, as recorded.
std::string Console(const std::string& source, const std::string& text) {
    // Same shape for the console, with the source glued to "より", so Console("#a", "t") reads
    // "AddConsoleLine(#aより >t\\n|0)"; PersonChanges passes "bobさん" as the source.
    return "AddConsoleLine(" + source + "より >" + text + "\\n|0)";
}

// Used only to compare target names regardless of case; multibyte UTF-8 names pass through byte by
// byte.
std::string AsciiUpper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Each helper reads the session's conversations by their UTF-8 name and returns a sentinel string
// when the conversation is gone, so a closed channel fails a comparison instead of crashing the
// test.
class ChannelEvents : public SessionFixture {
protected:
    CChatChannel* Conversation(const std::string& utf8Name) const {
        // Returns null when no conversation has that name; the tests assert on that null after a
        // kick or a part.
        return doc->FindConversation(std::string(utf8Name));
    }

    // The members in list order, operators marked "@" and voice "+".
    std::string Members(const std::string& channel) const {
        const CChatChannel* conversation = Conversation(channel);
        if (!conversation)
            return "<not open>";
        std::string out;
        // Operator is written before voice, so a member with both reads "@+bob", which is how the
        // PlusVWithO case expects it.
        for (const CChatChannel::Member& m : conversation->Members())
            out += (out.empty() ? "" : " ") + std::string(m.isOperator ? "@" : "") +
                   (m.isVoiced ? "+" : "") + std::string(m.nick);
        return out;
    }

    // The channel-mode flags that are set, as letters in the order i n m s t p.
    std::string Flags(const std::string& channel) const {
        const CChatChannel* conversation = Conversation(channel);
        if (!conversation)
            return "<not open>";
        // The letters follow this table's order, not the order of the MODE line, so "+inmstp"
        // followed by "-t" reads "inmsp".
        const std::pair<CChatChannel::ModeFlag, char> flags[] = {
            {CChatChannel::ModeInvite, 'i'},    {CChatChannel::ModeNoOutside, 'n'},
            {CChatChannel::ModeModerated, 'm'}, {CChatChannel::ModeSecret, 's'},
            {CChatChannel::ModeTopic, 't'},     {CChatChannel::ModePrivate, 'p'},
        };
        std::string out;
        for (const auto& [flag, letter] : flags)
            if (conversation->Mode(flag))
                out += letter;
        return out;
    }

    std::string Topic(const std::string& channel) const {
        const CChatChannel* conversation = Conversation(channel);
        // "<not open>" stays apart from "", which is what a joined channel with no topic returns.
        return conversation ? std::string(conversation->Topic()) : "<not open>";
    }

    // A names list from the server, after which the display starts empty again.
    void Names(const std::string& channel, const std::string& names) {
        // The 366 line ends the list, and clearing afterwards leaves the log's names lines in
        // place; that is why the tests take LogOf snapshots after calling this helper.
        Serve({":irc.example 353 me = " + channel + " :" + names + "\r\n",
               ":irc.example 366 me " + channel + " :End of /NAMES list.\r\n"});
        display.calls.clear();
    }

    // What a target's log must have gained from the recorded calls: every line shown on its
    // page (names compared upper-cased, as the view does), time-stamped, with CR LF.
    std::string PageLinesOf(const std::string& target) const {
        const std::string prefix = "AddTargetLine(";
        const std::string stamp = now.toString("hh:mm").toStdString() + " ";
        std::string out;
        // Only AddTargetLine calls can add to a log here; console-only calls add nothing, so a
        // channel whose events went only to the console should have an unchanged log.
        for (const std::string& call : display.Only("AddTargetLine")) {
            const std::size_t bar = call.find('|');
            const std::size_t lastBar = call.rfind('|');
            // The target sits between "AddTargetLine(" and the first '|'. Comparing it upper-cased
            // lets a page line recorded for "#zEPH" count toward the log of "#Zeph".
            if (AsciiUpper(call.substr(prefix.size(), bar - prefix.size())) != AsciiUpper(target))
                continue;
            // The text lies between the first and last '|', which drops the trailing "|0)"; e.g.
            // "AddTargetLine(#a|bob >hi\\n|0)" yields "bob >hi\\n", then "12:34 bob >hi\r\n".
            const std::string escaped = call.substr(bar + 1, lastBar - bar - 1);
            // One stamp per recorded call, taken from the fixture's clock, so a call carrying two
            // escaped newlines would stamp only its first line.
            out += stamp;
            for (std::size_t i = 0; i < escaped.size(); ++i) {
                // The check on i + 1 keeps a lone trailing backslash from reading past the end;
                // that backslash is copied as it stands.
                if (escaped[i] == '\\' && i + 1 < escaped.size() && escaped[i + 1] == 'n') {
                    out += "\r\n";
                    ++i;
                } else if (escaped[i] == '\\' && i + 1 < escaped.size() && escaped[i + 1] == 'r') {
                    out += "\r";
                    ++i;
                } else {
                    out += escaped[i];
                }
            }
        }
        return out;
    }
};

// ---- Own join ------------------------------------------------------------------------------

TEST_F(ChannelEvents, OwnJoinOpensTheChannelAndMakesItCurrent) {
    Connect();
    // The first own JOIN also starts the status animation in phase 2.
    Serve({":me!u@h JOIN :#chat\r\n"});
    EXPECT_EQ(display.calls, (Calls{
                                 "OpenTargetView(#chat|0)",
                                 "PlayStatusAnimation(2)",
                             }));
    EXPECT_EQ(CurrentName(), "#chat");
    // Looked up in upper case to show that finding a conversation ignores case.
    ASSERT_NE(doc->FindConversation("#CHAT"), nullptr);
    EXPECT_TRUE(doc->FindConversation("#chat")->IsActive());
    EXPECT_TRUE(doc->FindConversation("#chat")->IsLogOpen());

    // A second channel opens and becomes current; the animation only marks the first one.
    display.calls.clear();
    Serve({":me!u@h JOIN :#other\r\n"});
    EXPECT_EQ(display.calls, (Calls{"OpenTargetView(#other|0)"}));
    EXPECT_EQ(CurrentName(), "#other");
}

TEST_F(ChannelEvents, RejoiningTheSameDayShowsTheDaysLogAndANewDayStartsEmpty) {
    Connect();
    Join({"#chat"});
    // A line and a topic reply on the page go into the day's log before the part, and the rejoin
    // below replays them as history.
    Serve({":bob!u@h PRIVMSG #chat :おはよう\r\n", ":irc.example 332 me #chat :朝の話題\r\n",
           ":me!u@h PART #chat\r\n"});
    display.calls.clear();

    // Rejoining the same day opens the view with that day's log: each CR LF is recorded as an
    // escaped newline and the stamp is kept.
    Serve({":me!u@h JOIN :#chat\r\n"});
    EXPECT_EQ(display.calls,
              (Calls{
                  "OpenTargetViewWithHistory(#chat|12:34 bob >おはよう\\n12:34 サーバより "
                  ">このチャンネルのトピックは≪朝の話題≫です。\\n|0)",
                  "PlayStatusAnimation(2)",
              }));

    Serve({":me!u@h PART #chat\r\n"});
    // Moving the clock to 00:05 of the next day gives the rejoin an empty log for that day, so the
    // view opens without history.
    now = QDateTime(now.date().addDays(1), QTime(0, 5));
    display.calls.clear();
    Serve({":me!u@h JOIN :#chat\r\n"});
    EXPECT_EQ(display.calls, (Calls{"OpenTargetView(#chat|0)", "PlayStatusAnimation(2)"}));
    EXPECT_EQ(CurrentName(), "#chat");
}

// ---- Others joining, leaving, setting the topic, being removed -----------------------------

struct OthersCase {
    // Also used as the test's name by the generator lambda.
    std::string name;
    std::string line;
    Calls calls;
    std::string channel; // the one that changes
    std::string members; // its members afterwards
    std::string topic;   // its topic afterwards
};
void PrintTo(const OthersCase& c, std::ostream* os) { *os << c.name; }

class OthersInChannels : public ChannelEvents, public ::testing::WithParamInterface<OthersCase> {};

// #a and #b both list "@alice bob carol"; #b is current.
TEST_P(OthersInChannels, ShowTheLineWhereItBelongsAndUpdateTheConversation) {
    const OthersCase& c = GetParam();
    Connect();
    Join({"#a", "#b"});
    Names("#a", "@alice bob carol");
    Names("#b", "@alice bob carol");
    // Names already wrote the names lines to both logs, so only what this one event adds is
    // compared against these snapshots.
    const std::string logA = LogOf("#a"), logB = LogOf("#b");

    Serve({c.line});
    EXPECT_EQ(display.calls, c.calls);
    // Each name is copied into a std::string so it compares by value with c.channel.
    for (const std::string channel : {"#a", "#b"}) {
        SCOPED_TRACE(channel);
        const bool changed = channel == c.channel;
        EXPECT_EQ(Members(channel), changed ? c.members : "@alice bob carol");
        EXPECT_EQ(Topic(channel), changed ? c.topic : "");
    }
    // For JoinOther the only call is a console line, so PageLinesOf("#a") is empty and #a's log
    // must be unchanged; TopicOther, by contrast, adds a page line to #a's log.
    EXPECT_EQ(LogOf("#a"), logA + PageLinesOf("#a"));
    EXPECT_EQ(LogOf("#b"), logB + PageLinesOf("#b"));
    EXPECT_EQ(CurrentName(), "#b");
    EXPECT_EQ(doc->ConversationCount(), 2u);
}

// The current channel (#b) gets a page line plus a member-list call; the other one (#a) gets only
// a console line, except for topic changes, which are also shown on their page.
INSTANTIATE_TEST_SUITE_P(
    Table, OthersInChannels,
    ::testing::Values(
        OthersCase{"JoinCurrent",
                   ":dave!u@h JOIN :#b\r\n",
                   {Page("#b", "daveさんが入室しました。"), "AddMemberItem(dave|0)"},
                   "#b",
                   "@alice bob carol dave",
                   ""},
        OthersCase{"JoinOther",
                   ":dave!u@h JOIN :#a\r\n",
                   {Console("#a", "daveさんが入室しました。")},
                   "#a",
                   "@alice bob carol dave",
                   ""},
        OthersCase{"PartCurrent",
                   ":bob!u@h PART #b\r\n",
                   {Page("#b", "bobさんが退室しました。"), "RemoveMemberItem(#b|bob)"},
                   "#b",
                   "@alice carol",
                   ""},
        OthersCase{"PartOther",
                   ":bob!u@h PART #a\r\n",
                   {Console("#a", "bobさんが退室しました。")},
                   "#a",
                   "@alice carol",
                   ""},
        OthersCase{"TopicCurrent",
                   ":alice!u@h TOPIC #b :新しい話題\r\n",
                   {Page("#b", "aliceさんがトピックを「新しい話題」に変更しました。"),
                    "SetCaption(#b - 新しい話題)"},
                   "#b",
                   "@alice bob carol",
                   "新しい話題"},
        OthersCase{"TopicOther",
                   ":alice!u@h TOPIC #a :新しい話題\r\n",
                   // The channel's record: on its page and in its log, current or not.
                   {Page("#a", "aliceさんがトピックを「新しい話題」に変更しました。")},
                   "#a",
                   "@alice bob carol",
                   "新しい話題"},
        OthersCase{"KickCurrent",
                   ":alice!u@h KICK #b carol :荒らし\r\n",
                   {Page("#b", "aliceさんがcarolさんを強制退出させました(理由：荒らし)。"),
                    "RemoveMemberItem(#b|carol)"},
                   "#b",
                   "@alice bob",
                   ""},
        OthersCase{"KickOther",
                   ":alice!u@h KICK #a carol :荒らし\r\n",
                   {Console("#a", "aliceさんがcarolさんを強制退出させました(理由：荒らし)。")},
                   "#a",
                   "@alice bob",
                   ""}),
    [](const auto& info) { return info.param.name; });

// ---- The user leaving a channel ------------------------------------------------------------

struct LeaveCase {
    std::string name;
    // Join opens them in this order and the last one ends up current, which decides whether a kick
    // or a part shows on the page or in the console.
    std::vector<std::string> joins; // the last one is current
    std::string line;
    std::string left;
    Calls calls;
    std::string currentAfter;
};
void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class UserLeaves : public ChannelEvents, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(UserLeaves, TheChannelClosesAndTheTableWalkPicksTheNextCurrent) {
    const LeaveCase& c = GetParam();
    Connect();
    Join(c.joins);

    // The late message shows that the conversation is gone from the client too: it reaches
    // only the console.
    Serve({c.line, ":bob!u@h PRIVMSG " + c.left + " :まだいる？\r\n"});
    Calls expected = c.calls;
    // With no conversation left to take it, the message is shown as a server line in the console:
    // the channel name, then the sender, then the text.
    expected.push_back("AddConsoleLine(サーバより >" + c.left + " bob >まだいる？\\n|0)");
    EXPECT_EQ(display.calls, expected);
    EXPECT_EQ(CurrentName(), c.currentAfter);
    EXPECT_EQ(Conversation(c.left), nullptr);
    // Exactly one conversation is dropped; the others stay open.
    EXPECT_EQ(doc->ConversationCount(), c.joins.size() - 1);
    // The line about the kick still reached the log before the conversation was left.
    EXPECT_EQ(LogOf(c.left), PageLinesOf(c.left));
}

// "#c #a #B #x": the table (by upper-cased name) walks #a, #B, #c; neither the order of joining
// nor a case-sensitive order would pick #a.
INSTANTIATE_TEST_SUITE_P(
    Table, UserLeaves,
    ::testing::Values(
        LeaveCase{"KickedFromCurrent",
                  {"#c", "#a", "#B", "#x"},
                  ":op!u@h KICK #x me :さよなら\r\n",
                  "#x",
                  {Page("#x", "opさんがmeさんを強制退出させました(理由：さよなら)。"),
                   "RemoveMemberItem(#x|me)", "CloseTargetView(#x)", "ShowTargetView(#a)"},
                  "#a"},
        LeaveCase{"KickedFromOther",
                  {"#a", "#b"},
                  ":op!u@h KICK #a me :さよなら\r\n",
                  "#a",
                  {Console("#a", "opさんがmeさんを強制退出させました(理由：さよなら)。"),
                   "CloseTargetView(#a)", "ShowTargetView(#b)"},
                  "#b"},
        LeaveCase{"KickedFromTheOnlyOne",
                  {"#a"},
                  ":op!u@h KICK #a me :さよなら\r\n",
                  "#a",
                  // The last conversation gone, the animation is back to its connected phase.
                  {Page("#a", "opさんがmeさんを強制退出させました(理由：さよなら)。"),
                   "RemoveMemberItem(#a|me)", "CloseTargetView(#a)", "PlayStatusAnimation(1)"},
                  ""},
        LeaveCase{"PartCurrent",
                  {"#c", "#a", "#B", "#x"},
                  ":me!u@h PART #x\r\n",
                  "#x",
                  {"CloseTargetView(#x)", "ShowTargetView(#a)"},
                  "#a"},
        LeaveCase{"PartOther",
                  {"#a", "#b"},
                  ":me!u@h PART #a\r\n",
                  "#a",
                  {"CloseTargetView(#a)", "ShowTargetView(#b)"},
                  "#b"},
        LeaveCase{"PartTheOnlyOne",
                  {"#a"},
                  ":me!u@h PART #a\r\n",
                  "#a",
                  {"CloseTargetView(#a)", "PlayStatusAnimation(1)"},
                  ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(ChannelEvents, AModeTheServerSetNamesTheServer) {
    Connect();
    Join({"#a"});
    // The prefix is a server name, not a nick, and the message uses it as it would a nick
    // ("irc.exampleさん").
    Serve({":irc.example MODE #a +n\r\n"});
    EXPECT_EQ(
        display.calls,
        (Calls{Page("#a", "irc.exampleさんがこのチャンネルの発言をチャンネルに参加していない人"
                          "からできないようにしました。")}));
}

// ---- Names and topic replies ---------------------------------------------------------------

TEST_F(ChannelEvents, NamesListIsShownOnItsPageAndFillsTheMemberList) {
    Connect();
    Join({"#a", "#b"}); // #b is current
    // #a is not current, so bob's join goes only to the console, and he is listed in #a before the
    // names reply.
    Serve({":bob!u@h JOIN :#a\r\n"});
    display.calls.clear();

    // bob is already listed: only his operator flag changes. A lone "@" names nobody.
    Serve({":irc.example 353 me = #a :@alice @bob carol\r\n",
           ":irc.example 366 me #a :End of /NAMES list.\r\n",
           ":irc.example 353 me = #b :dave @ @erin\r\n",
           ":irc.example 366 me #b :End of /NAMES list.\r\n"});
    EXPECT_EQ(display.calls, (Calls{
                                 Page("#a", "チャンネル｢#a｣の参加者は、"),
                                 Page("#a", "aliceさん"),
                                 Page("#a", "bobさん"),
                                 Page("#a", "carolさん"),
                                 Page("#a", "です。"),
                                 Page("#b", "チャンネル｢#b｣の参加者は、"),
                                 Page("#b", "daveさん"),
                                 "AddMemberItem(dave|0)",
                                 Page("#b", "erinさん"),
                                 "AddMemberItem(erin|1)",
                                 Page("#b", "です。"),
                             }));
    // bob keeps his place from the JOIN and gains "@"; alice and carol are added after him. No
    // SetMemberItemOperator call appears because #a is not current.
    EXPECT_EQ(Members("#a"), "@bob @alice carol");
    // Only the current #b produces AddMemberItem calls; its second field is 1 for erin, the
    // operator.
    EXPECT_EQ(Members("#b"), "dave @erin");
    EXPECT_EQ(LogOf("#a"), PageLinesOf("#a"));
    EXPECT_EQ(LogOf("#b"), PageLinesOf("#b"));
}

// The marks in a names list are the ones the server announced in its 005 reply, "@" and "+"
// until it does.
struct NamesCase {
    std::string name;
    std::string features; // the 005 tokens, none when empty
    std::string names;
    Calls memberCalls; // for the current channel, in order
    std::string members;
};
void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

class NamesMarks : public ChannelEvents, public ::testing::WithParamInterface<NamesCase> {};

TEST_P(NamesMarks, AreTakenOffTheNicksAndShownAsMarks) {
    const NamesCase& c = GetParam();
    Connect();
    // Without a 005 line the defaults "@" and "+" apply.
    if (!c.features.empty())
        Serve({":irc.example 005 me " + c.features + " :are supported by this server\r\n"});
    Join({"#a"});
    Serve({":irc.example 353 me = #a :" + c.names + "\r\n"});
    Calls memberCalls;
    // Keeps everything except page lines, so only the member-list calls made from the 353 reply
    // are compared.
    for (const std::string& call : display.calls)
        if (call.rfind("AddTargetLine(", 0) != 0)
            memberCalls.push_back(call);
    EXPECT_EQ(memberCalls, c.memberCalls);
    EXPECT_EQ(Members("#a"), c.members);
}

// In AddMemberItem the second field is the operator flag; voice comes as a separate
// SetMemberItemVoice call after the add.
INSTANTIATE_TEST_SUITE_P(
    Table, NamesMarks,
    ::testing::Values(
        NamesCase{"OperatorAndVoice",
                  "",
                  "@alice +bob carol",
                  {"AddMemberItem(alice|1)", "AddMemberItem(bob|0)", "SetMemberItemVoice(bob|1)",
                   "AddMemberItem(carol|0)"},
                  "@alice +bob carol"},
        NamesCase{"BothMarksEitherOrder",
                  "",
                  "@+alice +@bob",
                  {"AddMemberItem(alice|1)", "SetMemberItemVoice(alice|1)", "AddMemberItem(bob|1)",
                   "SetMemberItemVoice(bob|1)"},
                  "@+alice @+bob"},
        NamesCase{"LoneMarksNameNobody", "", "+ @+ dave", {"AddMemberItem(dave|0)"}, "dave"},
        NamesCase{"AnnouncedMarks",
                  "CHANTYPES=# PREFIX=(qaohv)~&@%+ NETWORK=x",
                  "~owner &admin @op %half +voice",
                  {"AddMemberItem(owner|1)", "AddMemberItem(admin|1)", "AddMemberItem(op|1)",
                   "AddMemberItem(half|0)", "AddMemberItem(voice|0)",
                   "SetMemberItemVoice(voice|1)"},
                  "@owner @admin @op half +voice"},
        NamesCase{"AnnouncedWithoutVoice",
                  "PREFIX=(o)@",
                  "@op +plus",
                  {"AddMemberItem(op|1)", "AddMemberItem(+plus|0)"},
                  "@op +plus"},
        NamesCase{"AnnouncedAsNone",
                  "PREFIX=",
                  "@op +v",
                  {"AddMemberItem(@op|0)", "AddMemberItem(+v|0)"},
                  "@op +v"},
        NamesCase{"MalformedAnnouncementIsIgnored",
                  "PREFIX=(ov)@",
                  "@op +v",
                  {"AddMemberItem(op|1)", "AddMemberItem(v|0)", "SetMemberItemVoice(v|1)"},
                  "@op +v"},
        NamesCase{"TooManyModesAreNotBelieved",
                  "PREFIX=(abcdefghijklmnopq)!\"#$%&'*-./;<=>?^",
                  "!a @op",
                  {"AddMemberItem(!a|0)", "AddMemberItem(op|1)"},
                  "!a @op"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ChannelEvents, AnnouncedMarksLastOnlyForTheirConnection) {
    Connect();
    // Marks announced on this connection must not carry over: after the reconnect "!bob" keeps its
    // "!", and "@alice" still counts as an operator through the default marks.
    Serve({":irc.example 005 me PREFIX=(ov)!* :are supported by this server\r\n"});
    doc->DisconnectAll("");
    Connect();
    Join({"#a"});
    Serve({":irc.example 353 me = #a :@alice !bob\r\n"});
    EXPECT_EQ(Members("#a"), "@alice !bob");
}

// A voiced member is the same member to whatever comes later.
struct VoicedCase {
    std::string name;
    std::string line;
    Calls calls;
    std::string members;
};
void PrintTo(const VoicedCase& c, std::ostream* os) { *os << c.name; }

class VoicedMember : public ChannelEvents, public ::testing::WithParamInterface<VoicedCase> {};

TEST_P(VoicedMember, IsFollowedInTheList) {
    const VoicedCase& c = GetParam();
    Connect();
    Join({"#a"});
    // bob starts voiced. Each case checks that the later change finds him in spite of the "+" that
    // the names line carried.
    Names("#a", "+bob @carol dave");
    Serve({c.line});
    EXPECT_EQ(display.calls, c.calls);
    EXPECT_EQ(Members("#a"), c.members);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VoicedMember,
    ::testing::Values(
        VoicedCase{"Nick",
                   ":bob!u@h NICK :robert\r\n",
                   {Console("bobさん", "ニックネームをrobertに変更しました。"),
                    Page("#a", "bobさんがニックネームをrobertに変更しました。"),
                    "RenameMemberItem(bob|robert)"},
                   "+robert @carol dave"},
        VoicedCase{"Quit",
                   ":bob!u@h QUIT :じゃあね\r\n",
                   {Console("bobさん", "終了しました(じゃあね)。"),
                    Page("#a", "bobさんが終了しました(じゃあね)。"), "RemoveMemberItem(#a|bob)"},
                   "@carol dave"},
        VoicedCase{"Part",
                   ":bob!u@h PART #a\r\n",
                   {Page("#a", "bobさんが退室しました。"), "RemoveMemberItem(#a|bob)"},
                   "@carol dave"},
        VoicedCase{"Kicked",
                   ":carol!u@h KICK #a bob :静かに\r\n",
                   {Page("#a", "carolさんがbobさんを強制退出させました(理由：静かに)。"),
                    "RemoveMemberItem(#a|bob)"},
                   "@carol dave"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ChannelEvents, TopicReplyIsShownAndStoredAndCaptionedWhenCurrent) {
    Connect();
    Join({"#a", "#b"}); // #b is current
    // Both topics are shown and stored, but only the current #b changes the window caption.
    Serve({":irc.example 332 me #a :昔の話題\r\n", ":irc.example 332 me #b :今の話題\r\n"});
    EXPECT_EQ(display.calls, (Calls{
                                 Page("#a", "このチャンネルのトピックは≪昔の話題≫です。"),
                                 Page("#b", "このチャンネルのトピックは≪今の話題≫です。"),
                                 "SetCaption(#b - 今の話題)",
                             }));
    EXPECT_EQ(Topic("#a"), "昔の話題");
    EXPECT_EQ(Topic("#b"), "今の話題");
    EXPECT_EQ(LogOf("#a"), PageLinesOf("#a"));
    EXPECT_EQ(LogOf("#b"), PageLinesOf("#b"));
}

// A topic change and who set the topic (333, when the channel is joined) are the channel's
// record: on its page and in its log, with a time that is a time.
TEST_F(ChannelEvents, TopicChangesAndTheirSetterAreOnThePageAndInTheLog) {
    Connect();
    Join({"#a", "#b"}); // #b is current
    // Formatted in local time, as the session is expected to show the 333 timestamp.
    const QString at = QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy/MM/dd HH:mm:ss");
    // The second 333 has a timestamp too large to use and is shown without a time; the 333 for #z,
    // which is not joined, goes to the console as a server reply; an empty TOPIC reads as the
    // topic being cleared, and the caption for #b then drops its " - topic" part.
    Serve({":irc.example 332 me #a :昔の話題\r\n", ":irc.example 333 me #a bob!u@h 1700000000\r\n",
           ":irc.example 333 me #a carol 99999999999999999999\r\n",
           ":irc.example 333 me #z dave 1700000000\r\n", ":alice!u@h TOPIC #a :\r\n",
           ":alice!u@h TOPIC #b :\r\n"});
    EXPECT_EQ(display.calls,
              (Calls{
                  Page("#a", "このチャンネルのトピックは≪昔の話題≫です。"),
                  Page("#a", "このトピックはbobさんが" + at.toStdString() + "に設定しました。"),
                  Page("#a", "このトピックはcarolさんが設定しました。"),
                  "AddConsoleLine(サーバ応答より >このトピックはdaveさんが" + at.toStdString() +
                      "に設定しました。\\n|0)",
                  Page("#a", "aliceさんがトピックを消しました。"),
                  Page("#b", "aliceさんがトピックを消しました。"),
                  "SetCaption(#b)",
              }));
    EXPECT_EQ(LogOf("#a"), PageLinesOf("#a"));
    // The clear line is also looked for on its own, so the check above cannot pass with both sides
    // empty.
    EXPECT_NE(LogOf("#a").find("aliceさんがトピックを消しました。"), std::string::npos);
}

// ---- Nick changes and quits: once in the console, then on every page that lists the nick ----

struct PersonCase {
    std::string name;
    std::string line;
    Calls calls;
    std::string membersA, membersB;
};
void PrintTo(const PersonCase& c, std::ostream* os) { *os << c.name; }

class PersonChanges : public ChannelEvents, public ::testing::WithParamInterface<PersonCase> {};

// bob is in #a and #b (current, as operator), not in #c.
TEST_P(PersonChanges, ReachTheConsoleAndEachConversationListingTheNick) {
    const PersonCase& c = GetParam();
    Connect();
    // #b is joined last and so is current; #c never lists bob, so its log must not change.
    Join({"#a", "#c", "#b"});
    Names("#a", "alice bob");
    Names("#b", "@bob carol");
    Names("#c", "carol");
    const std::string logA = LogOf("#a"), logB = LogOf("#b"), logC = LogOf("#c");

    Serve({c.line});
    EXPECT_EQ(display.calls, c.calls);
    // The nick change or quit applies to the member lists of both #a and #b, but RenameMemberItem
    // or RemoveMemberItem is called only for the current #b.
    EXPECT_EQ(Members("#a"), c.membersA);
    EXPECT_EQ(Members("#b"), c.membersB);
    EXPECT_EQ(Members("#c"), "carol");
    EXPECT_EQ(LogOf("#a"), logA + PageLinesOf("#a"));
    EXPECT_EQ(LogOf("#b"), logB + PageLinesOf("#b"));
    EXPECT_EQ(LogOf("#c"), logC);
    EXPECT_EQ(CurrentName(), "#b");
}

INSTANTIATE_TEST_SUITE_P(
    Table, PersonChanges,
    ::testing::Values(
        PersonCase{"Nick",
                   ":bob!u@h NICK :robert\r\n",
                   {Console("bobさん", "ニックネームをrobertに変更しました。"),
                    Page("#a", "bobさんがニックネームをrobertに変更しました。"),
                    Page("#b", "bobさんがニックネームをrobertに変更しました。"),
                    "RenameMemberItem(bob|robert)"},
                   "alice robert",
                   "@robert carol"},
        PersonCase{"QuitWithMessage",
                   ":bob!u@h QUIT :また明日\r\n",
                   {Console("bobさん", "終了しました(また明日)。"),
                    Page("#a", "bobさんが終了しました(また明日)。"),
                    Page("#b", "bobさんが終了しました(また明日)。"), "RemoveMemberItem(#b|bob)"},
                   "alice",
                   "carol"},
        PersonCase{"QuitWithoutMessage",
                   ":bob!u@h QUIT\r\n",
                   {Console("bobさん", "終了しました。"), Page("#a", "bobさんが終了しました。"),
                    Page("#b", "bobさんが終了しました。"), "RemoveMemberItem(#b|bob)"},
                   "alice",
                   "carol"}),
    [](const auto& info) { return info.param.name; });

// ---- Channel modes -------------------------------------------------------------------------

struct ModeStep {
    std::string text;
    std::string setOperator; // "nick|flag" when the member list follows
    // Defaulted so that steps without a voice change can be written with two fields.
    std::string setVoice = {};
};
struct ModeCase {
    std::string name;
    std::string before; // modes set first, e.g. "+inmstp"
    std::string modes;  // the mode change with its parameter
    std::vector<ModeStep> steps;
    std::string flags;   // set afterwards, in the order i n m s t p
    std::string members; // afterwards
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ChannelModes : public ChannelEvents, public ::testing::WithParamInterface<ModeCase> {};

// The same change in the current #b and in #a, both listing only bob.
TEST_P(ChannelModes, ShowOneLinePerChangeAndSetTheFlags) {
    const ModeCase& c = GetParam();
    Connect();
    Join({"#a", "#b"});
    Names("#a", "bob");
    Names("#b", "bob");
    // The starting modes are set on both channels before the logs are snapshotted, so only the
    // change under test is compared.
    if (!c.before.empty()) {
        Serve(
            {":alice!u@h MODE #a " + c.before + "\r\n", ":alice!u@h MODE #b " + c.before + "\r\n"});
        display.calls.clear();
    }
    const std::string logB = LogOf("#b");

    Calls onPage, inConsole;
    // The current #b is expected to show the page line and any member-list call for each step; #a,
    // which is not current, gets the same text only as a console line.
    for (const ModeStep& step : c.steps) {
        onPage.push_back(Page("#b", step.text));
        if (!step.setOperator.empty())
            onPage.push_back("SetMemberItemOperator(" + step.setOperator + ")");
        if (!step.setVoice.empty())
            onPage.push_back("SetMemberItemVoice(" + step.setVoice + ")");
        inConsole.push_back(Console("#a", step.text));
    }

    // #b runs first, then #a after the display is cleared, so the two sets of expected calls never
    // mix.
    Serve({":alice!u@h MODE #b " + c.modes + "\r\n"});
    EXPECT_EQ(display.calls, onPage);
    EXPECT_EQ(Flags("#b"), c.flags);
    EXPECT_EQ(Members("#b"), c.members);
    EXPECT_EQ(LogOf("#b"), logB + PageLinesOf("#b"));

    display.calls.clear();
    Serve({":alice!u@h MODE #a " + c.modes + "\r\n"});
    EXPECT_EQ(display.calls, inConsole);
    EXPECT_EQ(Flags("#a"), c.flags);
    EXPECT_EQ(Members("#a"), c.members);
}

// A mode line for someone not listed shows nothing unless another change in the same line takes
// effect, and when a line carries one parameter for two "o" letters, both changes name it.
INSTANTIATE_TEST_SUITE_P(
    Table, ChannelModes,
    ::testing::Values(
        ModeCase{"PlusO",
                 "",
                 "+o bob",
                 {{"aliceさんからbobさんにオペレータ権限が与えられました。", "bob|1"}},
                 "",
                 "@bob"},
        ModeCase{"MinusO",
                 "+o bob",
                 "-o bob",
                 {{"aliceさんがbobさんのオペレータ権限を剥奪しました。", "bob|0"}},
                 "",
                 "bob"},
        ModeCase{"PlusP",
                 "",
                 "+p",
                 {{"aliceさんがこのチャンネルをプライベートモードにしました。", ""}},
                 "p",
                 "bob"},
        ModeCase{"MinusP",
                 "+inmstp",
                 "-p",
                 {{"aliceさんがこのチャンネルのプライベートモードを外しました。", ""}},
                 "inmst",
                 "bob"},
        ModeCase{
            "PlusT",
            "",
            "+t",
            {{"aliceさんがこのチャンネルのトピックをオペレータしか変更できないようにしました。",
              ""}},
            "t",
            "bob"},
        ModeCase{"MinusT",
                 "+inmstp",
                 "-t",
                 {{"aliceさんがこのチャンネルのトピックを誰でも変更できるようにしました。", ""}},
                 "inmsp",
                 "bob"},
        ModeCase{"PlusS",
                 "",
                 "+s",
                 {{"aliceさんがこのチャンネルをシークレットモードにしました。", ""}},
                 "s",
                 "bob"},
        ModeCase{"MinusS",
                 "+inmstp",
                 "-s",
                 {{"aliceさんがこのチャンネルのシークレットモードを外しました。", ""}},
                 "inmtp",
                 "bob"},
        ModeCase{"PlusM",
                 "",
                 "+m",
                 {{"aliceさんがこのチャンネルの発言を発言権があるもの限定にしました。", ""}},
                 "m",
                 "bob"},
        ModeCase{"MinusM",
                 "+inmstp",
                 "-m",
                 {{"aliceさんがこのチャンネルの発言をすべての人に許可しました。", ""}},
                 "instp",
                 "bob"},
        ModeCase{"PlusN",
                 "",
                 "+n",
                 {{"aliceさんがこのチャンネルの発言をチャンネルに参加していない人からできないよう"
                   "にしました。",
                   ""}},
                 "n",
                 "bob"},
        ModeCase{"MinusN",
                 "+inmstp",
                 "-n",
                 {{"aliceさんがこのチャンネルの発言をチャンネルに参加していない人からでもできるよ"
                   "うにしました。",
                   ""}},
                 "imstp",
                 "bob"},
        ModeCase{"PlusI",
                 "",
                 "+i",
                 {{"aliceさんがこのチャンネルへ参加を招待した人だけができるようにしました。", ""}},
                 "i",
                 "bob"},
        ModeCase{
            "MinusI",
            "+inmstp",
            "-i",
            {{"aliceさんがこのチャンネルへ参加をすべての招待した人ができるようにしました。", ""}},
            "nmstp",
            "bob"},
        // The sign carries over to the letters after it until the next sign.
        ModeCase{"PlusMMinusN",
                 "+n",
                 "+m-n",
                 {{"aliceさんがこのチャンネルの発言を発言権があるもの限定にしました。", ""},
                  {"aliceさんがこのチャンネルの発言をチャンネルに参加していない人からでもできる"
                   "ようにしました。",
                   ""}},
                 "m",
                 "bob"},
        ModeCase{"PlusVAlone",
                 "",
                 "+v bob",
                 {{"aliceさんからbobさんに発言権が与えられました。", "", "bob|1"}},
                 "",
                 "+bob"},
        ModeCase{"MinusVAlone",
                 "+v bob",
                 "-v bob",
                 {{"aliceさんがbobさんの発言権を剥奪しました。", "", "bob|0"}},
                 "",
                 "bob"},
        ModeCase{"PlusVUnlisted", "", "+v carol", {}, "", "bob"},
        ModeCase{"PlusVWithT",
                 "",
                 "+vt bob",
                 {{"aliceさんからbobさんに発言権が与えられました。", "", "bob|1"},
                  {"aliceさんがこのチャンネルのトピックをオペレータしか変更できないようにしました"
                   "。",
                   ""}},
                 "t",
                 "+bob"},
        ModeCase{"MinusVWithM",
                 "+mv bob",
                 "-vm bob",
                 {{"aliceさんがbobさんの発言権を剥奪しました。", "", "bob|0"},
                  {"aliceさんがこのチャンネルの発言をすべての人に許可しました。", ""}},
                 "",
                 "bob"},
        ModeCase{"PlusVWithO",
                 "",
                 "+vo bob",
                 {{"aliceさんからbobさんに発言権が与えられました。", "", "bob|1"},
                  {"aliceさんからbobさんにオペレータ権限が与えられました。", "bob|1"}},
                 "",
                 "@+bob"},
        ModeCase{"MinusOKeepsVoice",
                 "+ov bob",
                 "-o bob",
                 {{"aliceさんがbobさんのオペレータ権限を剥奪しました。", "bob|0"}},
                 "",
                 "+bob"},
        // An operator change for someone not listed counts for nothing on its own ...
        ModeCase{"PlusOUnlisted", "", "+o carol", {}, "", "bob"},
        // ... but is still shown when another change went through.
        ModeCase{"PlusOUnlistedWithT",
                 "",
                 "+ot carol",
                 {{"aliceさんからcarolさんにオペレータ権限が与えられました。", "carol|1"},
                  {"aliceさんがこのチャンネルのトピックをオペレータしか変更できないようにしました"
                   "。",
                   ""}},
                 "t",
                 "bob"},
        // One parameter per mode line: both changes name it.
        ModeCase{"TwoOpsOneParameter",
                 "",
                 "+oo bob carol",
                 {{"aliceさんからbobさんにオペレータ権限が与えられました。", "bob|1"},
                  {"aliceさんからbobさんにオペレータ権限が与えられました。", "bob|1"}},
                 "",
                 "@bob"}),
    [](const auto& info) { return info.param.name; });

// ---- One conversation per name, whatever the case ------------------------------------------

TEST_F(ChannelEvents, NamesDifferingInCaseAreOneConversationUnderTheFirstName) {
    Connect();
    Join({"#Zeph"});
    // bob's join and message are shown under the spelling each line used, but go to the one
    // conversation, listed and logged as "#Zeph".
    Serve({":bob!u@h JOIN :#ZEPH\r\n", ":bob!u@h PRIVMSG #zEPH :やあ\r\n"});
    EXPECT_EQ(display.calls, (Calls{
                                 Page("#ZEPH", "bobさんが入室しました。"),
                                 "AddMemberItem(bob|0)",
                                 "AddTargetLine(#zEPH|bob >やあ\\n|0)",
                             }));
    EXPECT_EQ(Members("#Zeph"), "bob");
    EXPECT_EQ(LogOf("#Zeph"), PageLinesOf("#Zeph"));
    // There is no separate log under the other spelling; everything is in the first name's log.
    EXPECT_EQ(LogOf("#ZEPH"), "");

    // The server confirming the join again under another spelling reuses the entry.
    display.calls.clear();
    Serve({":me!u@h JOIN :#zeph\r\n"});
    // The history replayed on the rejoin is the first spelling's log, and the conversation stays
    // named "#Zeph".
    EXPECT_EQ(display.calls, (Calls{
                                 "OpenTargetViewWithHistory(#Zeph|12:34 サーバより "
                                 ">bobさんが入室しました。\\n12:34 bob >やあ\\n|0)",
                                 "PlayStatusAnimation(2)",
                             }));
    ASSERT_EQ(doc->ConversationCount(), 1u);
    EXPECT_EQ(doc->ListConversations().front().first, "#Zeph");
    EXPECT_EQ(CurrentName(), "#Zeph");

    display.calls.clear();
    Serve({":me!u@h PART #ZEPH\r\n"});
    // The close uses the spelling of the PART line, and with no conversation left the animation
    // goes back to phase 1.
    EXPECT_EQ(display.calls, (Calls{"CloseTargetView(#ZEPH)", "PlayStatusAnimation(1)"}));
    EXPECT_EQ(doc->ConversationCount(), 0u);
}

// ---- Received messages ---------------------------------------------------------------------

TEST_F(ChannelEvents, ReceivedMessageRoad) {
    Connect();
    // The keywords are written after connecting and before any message arrives, and the match is
    // case-blind: "ZEPHTAL" matches "zephtal".
    WriteKeywords({"zephtal", "ぜふ"});
    Join({"#a", "#b"}); // #b is current

    // Not current: console and page, both emphasised, one beep for two keywords on two lines.
    Serve({":bob!u@h PRIVMSG #a :ぜふたる、つまりZEPHTAL\r\n"});
    EXPECT_EQ(display.calls, (Calls{
                                 "AddConsoleLine(#a:bobさんより >ぜふたる、つまりZEPHTAL\\n|1)",
                                 "AddTargetLine(#a|bob >ぜふたる、つまりZEPHTAL\\n|1)",
                             }));
    // Two keywords on the same incoming message still make a single beep.
    EXPECT_EQ(display.beeps, 1);

    display.calls.clear();
    Serve({":bob!u@h PRIVMSG #b :こんにちは\r\n"});
    // A message to the current channel appears only on its page: no console copy, and without a
    // keyword the count of beeps stays at 1.
    EXPECT_EQ(display.calls, (Calls{"AddTargetLine(#b|bob >こんにちは\\n|0)"}));
    EXPECT_EQ(display.beeps, 1);
    EXPECT_EQ(LogOf("#a"), "12:34 bob >ぜふたる、つまりZEPHTAL\r\n");
    EXPECT_EQ(LogOf("#b"), "12:34 bob >こんにちは\r\n");
}

} // namespace
