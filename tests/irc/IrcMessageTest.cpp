// Command lines rendered from records, and records parsed from received lines.
#include "irc/IrcMessage.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

// One rendering case: a test name, a function that fills a fresh CIrcMessage, and the exact line
// Render must return, CR LF included.
struct RenderCase {
    const char* name;
    // Runs on a default-constructed record, so any field it leaves alone keeps its default;
    // several cases rely on that to show how Render treats empty fields.
    std::function<void(CIrcMessage&)> fill;
    std::string line;
};

// gtest finds this PrintTo by argument-dependent lookup and prints a failing parameter by its name
// instead of dumping the struct as raw bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

// Parameterized fixture; the TEST_P below runs once per RenderCase.
class Render : public ::testing::TestWithParam<RenderCase> {};

// Each parameter gets its own record, so fields set by one case never leak into the next.
TEST_P(Render, Line) {
    CIrcMessage m;
    GetParam().fill(m);
    EXPECT_EQ(m.Render(), GetParam().line);
}

// Pins the wire form: lowercase command words, CR LF at the end, and a colon only before free
// text. Several cases fix fallbacks that are easy to break. Nick uses targetNick when newNick is
// empty. Quit without text still ends in a space. The user line repeats the user name. An action
// without text writes the bare keyword. msgAction sends to channel even when it holds a nick.
// Bytes above 0x7f pass through unchanged. The last argument names each generated test after its
// case.
INSTANTIATE_TEST_SUITE_P(
    Irc, Render,
    ::testing::Values(
        RenderCase{"Pong", [](CIrcMessage& m) { m.type = msgPong, m.text = "srv1"; },
                   "pong srv1\r\n"},
        RenderCase{"NickNew",
                   [](CIrcMessage& m) { m.type = msgNick, m.newNick = "a", m.targetNick = "b"; },
                   "nick a\r\n"},
        RenderCase{"NickFallsBackToTarget",
                   [](CIrcMessage& m) { m.type = msgNick, m.targetNick = "b"; }, "nick b\r\n"},
        RenderCase{"User", [](CIrcMessage& m) { m.type = msgUser, m.userName = "u"; },
                   "user u * * :u u\r\n"},
        RenderCase{"Join", [](CIrcMessage& m) { m.type = msgJoin, m.channel = "#x"; },
                   "join #x\r\n"},
        RenderCase{"Part", [](CIrcMessage& m) { m.type = msgPart, m.channel = "#x"; },
                   "part #x\r\n"},
        RenderCase{
            "Privmsg",
            [](CIrcMessage& m) { m.type = msgPrivmsg, m.channel = "#x", m.text = "\x82\xa0 hi"; },
            "privmsg #x :\x82\xa0 hi\r\n"},
        RenderCase{"QuitWithoutReasonKeepsSpace", [](CIrcMessage& m) { m.type = msgQuit; },
                   "quit \r\n"},
        RenderCase{"Quit", [](CIrcMessage& m) { m.type = msgQuit, m.text = "bye"; },
                   "quit :bye\r\n"},
        RenderCase{"NoticePingReply",
                   [](CIrcMessage& m) {
                       // text becomes the argument after the keyword inside the CTCP delimiters,
                       // giving PING 123.
                       m.type = msgNotice, m.targetNick = "a", m.text = "123";
                       // Two params are given, but only the second, PING, shows up in the line;
                       // the first, x, is not written anywhere.
                       m.params = {"x", "PING"};
                   },
                   "notice a :\x01PING 123\x01\r\n"},
        RenderCase{"NoticeVersionReply",
                   [](CIrcMessage& m) {
                       // text is the version string sent back to targetNick inside the delimiters.
                       m.type = msgNotice, m.targetNick = "a", m.text = "Zephtal";
                       // The keyword is given in lower case and comes out as VERSION, so Render
                       // upper-cases the keyword it takes from params.
                       m.params = {"version"};
                   },
                   "notice a :\x01VERSION Zephtal\x01\r\n"},
        RenderCase{"Version", [](CIrcMessage& m) { m.type = msgVersion, m.text = "srv"; },
                   "version srv\r\n"},
        RenderCase{"TopicQuery", [](CIrcMessage& m) { m.type = msgTopic, m.channel = "#x"; },
                   "topic #x\r\n"},
        RenderCase{"TopicSet",
                   [](CIrcMessage& m) { m.type = msgTopic, m.channel = "#x", m.text = "t t"; },
                   "topic #x :t t\r\n"},
        RenderCase{"Kick",
                   [](CIrcMessage& m) { m.type = msgKick, m.channel = "#x", m.targetNick = "bob"; },
                   "kick #x bob\r\n"},
        RenderCase{"KickWithReason",
                   [](CIrcMessage& m) {
                       // With text set, the kick gains a colon-led reason after the nick; without
                       // it the line ends right after bob.
                       m.type = msgKick, m.channel = "#x", m.targetNick = "bob", m.text = "go";
                   },
                   "kick #x bob :go\r\n"},
        RenderCase{"ModeEndsInSpace",
                   [](CIrcMessage& m) {
                       // text is written as the mode argument after the mode string, and the line
                       // keeps the space that follows it.
                       m.type = msgMode, m.channel = "#x", m.text = "alice";
                       // Only the first entry is used as the mode string; the second never reaches
                       // the line.
                       m.params = {"+o", "ignored"};
                   },
                   "mode #x +o alice \r\n"},
        RenderCase{"CtcpVersion",
                   [](CIrcMessage& m) { m.type = msgCtcpVersion, m.targetNick = "bob"; },
                   "privmsg bob :\x01VERSION\x01\r\n"},
        RenderCase{
            "CtcpPing",
            [](CIrcMessage& m) { m.type = msgCtcpPing, m.targetNick = "bob", m.text = "12345"; },
            "privmsg bob :\x01PING 12345\x01\r\n"},
        RenderCase{"CtcpUserinfo",
                   [](CIrcMessage& m) { m.type = msgCtcpUserinfo, m.targetNick = "bob"; },
                   "privmsg bob :\x01USERINFO\x01\r\n"},
        RenderCase{"Whois", [](CIrcMessage& m) { m.type = msgWhois, m.targetNick = "bob"; },
                   "whois bob\r\n"},
        RenderCase{"ActionToChannel",
                   [](CIrcMessage& m) { m.type = msgAction, m.channel = "#x", m.text = "waves"; },
                   "privmsg #x :\x01"
                   "ACTION waves\x01\r\n"},
        RenderCase{"ActionWithoutText",
                   [](CIrcMessage& m) { m.type = msgAction, m.channel = "bob"; },
                   "privmsg bob :\x01"
                   "ACTION\x01\r\n"}),
    [](const auto& info) { return info.param.name; });

// Types that are not commands, plus the out-of-range values kIrcMessageTypeCount and -1, must all
// render to an empty string.
TEST(Render, EventTypesRenderNothing) {
    // Raw numbers are used, so they follow the order of the type enum; if that order changes, this
    // list must be checked again.
    for (int type : {0, 1, 2, 3, 4, 5, 12, 17, 19, 25, kIrcMessageTypeCount, -1}) {
        CIrcMessage m;
        m.type = type;
        // Fields are filled so that a type falling through to a command's layout would produce a
        // non-empty line and fail.
        m.channel = "#x";
        m.text = "t";
        m.targetNick = "n";
        // The type is streamed into the failure message, because every failure in this loop is
        // reported from the same line.
        EXPECT_EQ(m.Render(), "") << "type " << type;
    }
}

// ---- Parsing ------------------------------------------------------------------------------

struct ParseCase {
    // Case name, used both for the generated test name and by PrintTo.
    const char* name;
    // Received line as the client stores it, usually with its CR LF.
    std::string line;
    std::function<void(CIrcMessage&)> expect; // fills what Parse should have set
};

// Plays the same role as the PrintTo for RenderCase, here for parse cases.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// Parameterized fixture shared by the Irc and Action parse suites.
class Parse : public ::testing::TestWithParam<ParseCase> {};

// Every field compared, so that a field set by mistake shows too.
TEST_P(Parse, Record) {
    // Parse reads rawLine in place, so the line is stored first and the call fills the other
    // fields of the same record.
    CIrcMessage parsed;
    parsed.rawLine = GetParam().line;
    parsed.Parse();
    CIrcMessage expected;
    // The expected record gets the same rawLine, so rawLine itself is never compared and cases
    // need not set it.
    expected.rawLine = GetParam().line;
    // Fields a case does not set keep their defaults, so each comparison below also demands that
    // Parse left that field at its default.
    GetParam().expect(expected);
    EXPECT_EQ(parsed.kind, expected.kind);
    EXPECT_EQ(parsed.type, expected.type);
    EXPECT_EQ(parsed.replyCode, expected.replyCode);
    EXPECT_EQ(parsed.errorCode, expected.errorCode);
    EXPECT_EQ(parsed.host, expected.host);
    EXPECT_EQ(parsed.nick, expected.nick);
    EXPECT_EQ(parsed.user, expected.user);
    EXPECT_EQ(parsed.server, expected.server);
    EXPECT_EQ(parsed.text, expected.text);
    EXPECT_EQ(parsed.targetNick, expected.targetNick);
    EXPECT_EQ(parsed.userName, expected.userName);
    EXPECT_EQ(parsed.channel, expected.channel);
    EXPECT_EQ(parsed.userCount, expected.userCount);
    EXPECT_EQ(parsed.params, expected.params);
    EXPECT_EQ(parsed.channelModes, expected.channelModes);
    EXPECT_EQ(parsed.userModes, expected.userModes);
}

void From(CIrcMessage& m, int type) {
    m.kind = kindCommand;
    m.type = type;
    m.nick = "a";
    m.user = "b";
    m.host = "c.example";
}

// Cases cover commands with and without a prefix, CTCP inside messages and notices, numeric
// replies and numeric errors. Numeric replies are expected to keep the prefix in host with its
// leading colon, and to put the first parameter (the client's own nick) in nick. Numeric errors
// leave host and nick empty.
INSTANTIATE_TEST_SUITE_P(
    Irc, Parse,
    ::testing::Values(
        ParseCase{"PingWithoutPrefix", "PING :srv1\r\n",
                  [](CIrcMessage& m) {
                      // With no prefix, the first word (the command itself) ends up in host, and
                      // the trailing text loses its colon.
                      m.kind = kindCommand, m.type = msgPing, m.host = "PING", m.text = "srv1";
                  }},
        ParseCase{"CutAtFirstCr", "PING :a\rjunk\n",
                  [](CIrcMessage& m) {
                      // Parsing stops at the first CR even when no LF follows it, so the bytes
                      // after it are dropped.
                      m.kind = kindCommand, m.type = msgPing, m.host = "PING", m.text = "a";
                  }},
        ParseCase{"SingleTokenStaysUnset", "lonely\r\n", [](CIrcMessage&) {}},
        ParseCase{
            "ChannelMessage", ":a!b@c.example PRIVMSG #x :hello  world\r\n",
            [](CIrcMessage& m) { From(m, msgPrivmsg), m.channel = "#x", m.text = "hello  world"; }},
        ParseCase{"JapaneseChannel", ":a!b@c.example PRIVMSG #\x93\xfa\x96\x7b :\x82\xa0\r\n",
                  [](CIrcMessage& m) {
                      // Channel and text bytes above 0x7f are copied as sent; Parse must not treat
                      // any of them as separators.
                      From(m, msgPrivmsg), m.channel = "#\x93\xfa\x96\x7b", m.text = "\x82\xa0";
                  }},
        ParseCase{"PrivateMessage", ":a!b@c.example privmsg me :hi\r\n",
                  [](CIrcMessage& m) { From(m, msgPrivate), m.targetNick = "me", m.text = "hi"; }},
        ParseCase{"CtcpVersionQuery", ":a!b@c.example PRIVMSG me :\x01VERSION\x01\r\n",
                  [](CIrcMessage& m) {
                      // For a PRIVMSG CTCP with no argument, the keyword fills both text and
                      // params, and the type is chosen from it.
                      From(m, msgCtcpVersion), m.targetNick = "me", m.text = "VERSION";
                      m.params = {"VERSION"};
                  }},
        ParseCase{"CtcpPingQueryInChannel",
                  ":a!b@c.example PRIVMSG #x :\x01PING 1700000000\x01\r\n",
                  [](CIrcMessage& m) {
                      // With an argument, the keyword moves to params and text holds only what
                      // follows the first space; a channel target goes to channel rather than
                      // targetNick.
                      From(m, msgCtcpPing), m.channel = "#x", m.text = "1700000000";
                      m.params = {"PING"};
                  }},
        ParseCase{"CtcpOtherKeyword",
                  ":a!b@c.example PRIVMSG #x :\x01"
                  "FINGER waves\x01\r\n",
                  [](CIrcMessage& m) {
                      // A keyword with no type of its own still splits the same way and gives
                      // msgCtcpUnknown, keeping its spelling in params.
                      From(m, msgCtcpUnknown), m.channel = "#x", m.text = "waves";
                      m.params = {"FINGER"};
                  }},
        ParseCase{
            "CtcpOnlyDelimiters", ":a!b@c.example PRIVMSG #x :\x01\x01\r\n",
            [](CIrcMessage& m) { From(m, msgCtcpUnknown), m.channel = "#x", m.params = {""}; }},
        ParseCase{"NoticePingAnswer", ":a!b@c.example NOTICE me :\x01PING 5\x01\r\n",
                  [](CIrcMessage& m) {
                      // A NOTICE keeps type msgNotice whatever CTCP it carries, yet PING 5 is
                      // still split into keyword and argument. In the next case, with no space
                      // inside the delimiters, the notice keeps the whole inner text and sets no
                      // params.
                      From(m, msgNotice), m.targetNick = "me", m.text = "5", m.params = {"PING"};
                  }},
        ParseCase{
            "NoticeCtcpWithoutSpaceHasNoKeyword", ":a!b@c.example NOTICE me :\x01VERSION\x01\r\n",
            [](CIrcMessage& m) { From(m, msgNotice), m.targetNick = "me", m.text = "VERSION"; }},
        ParseCase{"ServerNotice", ":irc.example NOTICE * :*** Looking up your hostname\r\n",
                  [](CIrcMessage& m) {
                      // A prefix with no '!' or '@' is taken as host alone, leaving nick and user
                      // empty.
                      m.kind = kindCommand, m.type = msgNotice, m.host = "irc.example";
                      // The * target of a notice is kept verbatim in targetNick.
                      m.targetNick = "*", m.text = "*** Looking up your hostname";
                  }},
        ParseCase{"ChannelModes", ":a!b@c.example MODE #x +o-v a\r\n",
                  [](CIrcMessage& m) {
                      // Each letter of +o-v gives one channelModes entry in the order met; the
                      // argument after the mode string goes to text.
                      From(m, msgMode), m.channel = "#x", m.text = "a", m.channelModes = {1, 16};
                  }},
        ParseCase{"ChannelModesUnknownSkipped", ":a!b@c.example MODE #x +ntk-ps key\r\n",
                  [](CIrcMessage& m) {
                      // Only the argument after the mode string is kept in text.
                      From(m, msgMode), m.channel = "#x", m.text = "key";
                      // Five mode letters give four entries here, so one letter adds nothing; the
                      // rest keep the order of their letters.
                      m.channelModes = {11, 5, 4, 8};
                  }},
        ParseCase{"UserMode", ":me MODE me :+ir-r\r\n",
                  [](CIrcMessage& m) {
                      // A mode target that is not a channel is stored in targetNick, and a colon
                      // before the mode string does not stop it being read.
                      m.kind = kindCommand, m.type = msgMode, m.host = "me", m.targetNick = "me";
                      // Three letters give two userModes entries, and channelModes stays empty.
                      m.userModes = {1, 2};
                  }},
        ParseCase{"Nick", ":a!b@c.example NICK :new\r\n",
                  [](CIrcMessage& m) { From(m, msgNick), m.targetNick = "new"; }},
        ParseCase{"Join", ":a!b@c.example JOIN :#x\r\n",
                  [](CIrcMessage& m) { From(m, msgJoin), m.channel = "#x"; }},
        ParseCase{"Part", ":a!b@c.example PART #x :bye\r\n",
                  [](CIrcMessage& m) { From(m, msgPart), m.channel = "#x"; }},
        ParseCase{"Quit", ":a!b@c.example QUIT :Quit: bye bye\r\n",
                  [](CIrcMessage& m) { From(m, msgQuit), m.text = "Quit: bye bye"; }},
        ParseCase{
            "Topic", ":a!b@c.example TOPIC #x :new topic\r\n",
            [](CIrcMessage& m) { From(m, msgTopic), m.channel = "#x", m.text = "new topic"; }},
        ParseCase{"Kick", ":a!b@c.example KICK #x bob :go away\r\n",
                  [](CIrcMessage& m) {
                      // KICK fills channel, the kicked nick and the reason, each from its own
                      // position.
                      From(m, msgKick), m.channel = "#x", m.targetNick = "bob", m.text = "go away";
                  }},
        ParseCase{"KickMissingTokensAreEmpty", ":a!b@c.example KICK #x\r\n",
                  [](CIrcMessage& m) { From(m, msgKick), m.channel = "#x"; }},
        ParseCase{"Error", "ERROR :Closing Link: me (Quit)\r\n",
                  [](CIrcMessage& m) {
                      // Like PING, an unprefixed ERROR puts its command word in host.
                      m.kind = kindCommand, m.type = msgError, m.host = "ERROR",
                      m.text = "Closing Link: me (Quit)";
                  }},
        ParseCase{"UnknownCommandKeepsWholeLine", ":a!b@c.example WALLOPS :#x\r\n",
                  [](CIrcMessage& m) { From(m, msgNone), m.text = ":a!b@c.example WALLOPS :#x"; }},
        ParseCase{
            "Invite", ":a!b@c.example INVITE me :#x\r\n",
            [](CIrcMessage& m) { From(m, msgInvite), m.targetNick = "me", m.channel = "#x"; }},
        ParseCase{"Chghost", ":a!b@c.example CHGHOST u2 new.example\r\n",
                  [](CIrcMessage& m) {
                      // Both CHGHOST arguments are kept in params, in order.
                      From(m, msgChghost), m.params = {"u2", "new.example"};
                      // text joins the two arguments with an '@' between them.
                      m.text = "u2@new.example";
                  }},
        ParseCase{"PrefixNickAtHost", ":a@c.example PRIVMSG #x :t\r\n",
                  [](CIrcMessage& m) {
                      // Without '!', the part before '@' is the nick and user stays empty.
                      m.kind = kindCommand, m.type = msgPrivmsg, m.nick = "a", m.host = "c.example";
                      m.channel = "#x", m.text = "t";
                  }},
        ParseCase{"Welcome", ":irc.example 001 me :Welcome to the net\r\n",
                  [](CIrcMessage& m) {
                      // The numeric becomes replyCode with kind kindReply; the first parameter
                      // after it is taken as nick.
                      m.kind = kindReply, m.replyCode = 1, m.host = ":irc.example", m.nick = "me";
                      m.text = "Welcome to the net";
                  }},
        ParseCase{"Names", ":irc.example 353 me = #x :@op voiced  plain\r\n",
                  [](CIrcMessage& m) {
                      // channel comes after the = token. text keeps the list with its double
                      // space. params splits the list on spaces, with no empty entry and with the
                      // @ kept.
                      m.kind = kindReply, m.replyCode = 353, m.host = ":irc.example", m.nick = "me";
                      m.channel = "#x", m.text = "@op voiced  plain",
                      m.params = {"@op", "voiced", "plain"};
                  }},
        ParseCase{"Features",
                  ":irc.example 005 me CHANTYPES=# PREFIX=(ov)@+ :are supported by this server\r\n",
                  [](CIrcMessage& m) {
                      // Every token before the trailing text goes to params and the first is
                      // copied into text; the trailing words themselves are dropped.
                      m.kind = kindReply, m.replyCode = 5, m.host = ":irc.example", m.nick = "me";
                      m.text = "CHANTYPES=#", m.params = {"CHANTYPES=#", "PREFIX=(ov)@+"};
                  }},
        ParseCase{"FeaturesWithoutTrailingWords", ":irc.example 005 me PREFIX=(v)+\r\n",
                  [](CIrcMessage& m) {
                      // Without trailing text, the last token still counts as a feature and is not
                      // taken as the closing text.
                      m.kind = kindReply, m.replyCode = 5, m.host = ":irc.example", m.nick = "me";
                      m.text = "PREFIX=(v)+", m.params = {"PREFIX=(v)+"};
                  }},
        ParseCase{"ListEntry", ":irc.example 322 me #x 12 :a topic\r\n",
                  [](CIrcMessage& m) {
                      // The count token becomes userCount and the trailing text becomes text.
                      m.kind = kindReply, m.replyCode = 322, m.host = ":irc.example", m.nick = "me";
                      m.channel = "#x", m.userCount = 12, m.text = "a topic";
                  }},
        ParseCase{"ListEntryTooShort", ":irc.example 322 me #x 12\r\n",
                  [](CIrcMessage& m) {
                      // With the trailing part missing, userCount is -1 and text stays empty, even
                      // though the count token 12 is present.
                      m.kind = kindReply, m.replyCode = 322, m.host = ":irc.example", m.nick = "me";
                      m.channel = "#x", m.userCount = -1;
                  }},
        ParseCase{"WhoisUser", ":irc.example 311 me bob bobu host.example * :Bob Real\r\n",
                  [](CIrcMessage& m) {
                      // The four positions map onto targetNick, userName, server and text; the *
                      // between host and real name is dropped.
                      m.kind = kindReply, m.replyCode = 311, m.host = ":irc.example", m.nick = "me";
                      m.targetNick = "bob", m.userName = "bobu", m.server = "host.example",
                      m.text = "Bob Real";
                  }},
        ParseCase{"WhoisServer", ":irc.example 312 me bob irc.example :The server\r\n",
                  [](CIrcMessage& m) {
                      // This reply shares targetNick and text with 311 but sets only server
                      // between them.
                      m.kind = kindReply, m.replyCode = 312, m.host = ":irc.example", m.nick = "me";
                      m.targetNick = "bob", m.server = "irc.example", m.text = "The server";
                  }},
        ParseCase{"WhoisIdle",
                  ":irc.example 317 me bob 12 1700000000 :seconds idle, signon time\r\n",
                  [](CIrcMessage& m) {
                      // The two numbers stay as strings in params, unconverted.
                      m.kind = kindReply, m.replyCode = 317, m.host = ":irc.example", m.nick = "me";
                      m.targetNick = "bob", m.params = {"12", "1700000000"},
                      m.text = "seconds idle, signon time";
                  }},
        ParseCase{"EndOfWhois", ":irc.example 318 me bob :End of WHOIS list\r\n",
                  [](CIrcMessage& m) {
                      // End of whois keeps the nick it closes and its trailing text.
                      m.kind = kindReply, m.replyCode = 318, m.host = ":irc.example", m.nick = "me";
                      m.targetNick = "bob", m.text = "End of WHOIS list";
                  }},
        ParseCase{"Topic332", ":irc.example 332 me #x :the topic\r\n",
                  [](CIrcMessage& m) {
                      // Channel and text are filled just as for the TOPIC command.
                      m.kind = kindReply, m.replyCode = 332, m.host = ":irc.example", m.nick = "me";
                      m.channel = "#x", m.text = "the topic";
                  }},
        ParseCase{"Motd", ":irc.example 372 me :- hello\r\n",
                  [](CIrcMessage& m) {
                      // MOTD lines keep their leading dash in text.
                      m.kind = kindReply, m.replyCode = 372, m.host = ":irc.example", m.nick = "me";
                      m.text = "- hello";
                  }},
        ParseCase{"NickInUse", ":irc.example 433 * taken :Nickname already in use\r\n",
                  [](CIrcMessage& m) {
                      // Here the token after the code lands in targetNick and the rejected nick in
                      // text; the trailing explanation is not kept.
                      m.kind = kindError, m.errorCode = 433, m.targetNick = "*", m.text = "taken";
                  }},
        ParseCase{"OversizedNumericHeldToIntRange", ":irc.example 4294967729 me x :y\r\n",
                  [](CIrcMessage& m) {
                      // A numeric beyond int range is held at INT_MAX rather than wrapping, and
                      // like the 4xx codes it is filed as an error.
                      m.kind = kindError, m.errorCode = INT_MAX;
                      // The subject goes to params and the trailing text to text, as in the error
                      // cases that follow.
                      m.params = {"x"}, m.text = "y";
                  }},
        // What a refusal is about, and the server's words.
        ParseCase{
            "OtherErrorCarriesItsSubjectAndText", ":irc.example 403 me #nope :No such channel\r\n",
            [](CIrcMessage& m) {
                // The code is kept in errorCode while replyCode stays at its default.
                m.kind = kindError, m.errorCode = 403;
                m.params = {"#nope"}, m.text = "No such channel";
            }},
        ParseCase{"ErrorWithTwoSubjects",
                  ":irc.example 441 me bob #a :They aren't on that channel\r\n",
                  [](CIrcMessage& m) {
                      // Every token between our nick and the trailing text becomes a subject, in
                      // order.
                      m.kind = kindError, m.errorCode = 441;
                      m.params = {"bob", "#a"}, m.text = "They aren't on that channel";
                  }},
        ParseCase{"ErrorWithoutSubject", ":irc.example 451 me :You have not registered\r\n",
                  [](CIrcMessage& m) {
                      // With no subject, params stays empty.
                      m.kind = kindError, m.errorCode = 451;
                      m.text = "You have not registered";
                  }}),
    [](const auto& info) { return info.param.name; });

// An action is a CTCP keyword inside a message, never a command of its own.
INSTANTIATE_TEST_SUITE_P(
    Action, Parse,
    ::testing::Values(ParseCase{"ActionInChannel",
                                ":a!b@c.example PRIVMSG #x :\x01"
                                "ACTION waves  twice\x01\r\n",
                                [](CIrcMessage& m) {
                                    // ACTION in a PRIVMSG becomes msgAction, and the double space
                                    // inside its text is kept.
                                    From(m, msgAction), m.channel = "#x", m.text = "waves  twice";
                                    m.params = {"ACTION"};
                                }},
                      ParseCase{"ActionPrivateInLowerCase",
                                ":a!b@c.example PRIVMSG me :\x01"
                                "action waves\x01\r\n",
                                [](CIrcMessage& m) {
                                    // The keyword is matched in any case, but params keeps it as
                                    // sent.
                                    From(m, msgAction), m.targetNick = "me", m.text = "waves";
                                    m.params = {"action"};
                                }},
                      ParseCase{"ActionWithoutText",
                                ":a!b@c.example PRIVMSG #x :\x01"
                                "ACTION\x01\r\n",
                                [](CIrcMessage& m) {
                                    // A bare ACTION leaves text empty, unlike a bare VERSION,
                                    // whose keyword fills text.
                                    From(m, msgAction), m.channel = "#x";
                                    m.params = {"ACTION"};
                                }},
                      ParseCase{"ActionAsACommandIsUnknown", ":a!b@c.example ACTION #x :waves\r\n",
                                [](CIrcMessage& m) {
                                    // ACTION as a command word is not recognised, so the type is
                                    // msgNone and text keeps the whole line without CR LF.
                                    From(m, msgNone);
                                    m.text = ":a!b@c.example ACTION #x :waves";
                                }},
                      ParseCase{"ActionInANoticeIsANotice",
                                ":a!b@c.example NOTICE #x :\x01"
                                "ACTION waves\x01\r\n",
                                [](CIrcMessage& m) {
                                    // Inside a NOTICE the action keeps the notice type, and the #x
                                    // target goes to targetNick, not channel.
                                    From(m, msgNotice), m.targetNick = "#x", m.text = "waves";
                                    m.params = {"ACTION"};
                                }}),
    [](const auto& info) { return info.param.name; });

// Each line is parsed in a fresh record; the test passes as long as Parse returns for all of them
// and leaves kind no higher than kindError.
TEST(Parse, AnyBytesNeverCrash) {
    // Odd shapes a hostile or broken server may send.
    for (const char* line :
         {"", "\r\n", " ", ":", ": :", "::: ::: :::", "\x01", " PRIVMSG", ":a PRIVMSG",
          ":a!b@c PRIVMSG #x", ":a MODE", ":a MODE #x", ":s 353", ":s 317 me", ":s 322", "PING",
          "ERROR", "\x01\x01 \x01", ":a NOTICE b :\x01"}) {
        CIrcMessage m;
        m.rawLine = line;
        m.Parse();
        // The input line is streamed so that a failure names which one it was.
        EXPECT_LE(m.kind, kindError) << line;
    }
}

} // namespace
