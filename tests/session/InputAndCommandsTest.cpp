// Typed lines, prompts, the menu commands with their enable rules, connecting through the dialog
// or a stored server, disconnecting and opening private conversations: what is shown, what the
// server receives and what the command answers.
#include "SessionFixture.h"
#include "platform/ShiftJis.h"

#include "session/SessionOperations.h"
#include "settings/SettingsSchema.h"

#include "ZephtalVersion.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>

using testsupport::App;
using testsupport::Err;
using testsupport::SessionFixture;
using testsupport::WaitUntil;
using Calls = std::vector<std::string>;
using Lines = std::vector<std::string>;

namespace {

const std::string kVersionLine = "Zephtal Version 0.2.0 build(100)";
const std::string kAlreadyIn = "そのチャンネルにはすでに入室しています。";
const std::string kEsc = "\x1b";

// The prompt texts, as the prompt modes show them.
const std::string kChannelPrompt = "入室したいチャンネル名を入力してEnterキーを押してください。";
const std::string kNickPrompt = "新しいニックネームを入力してEnterキーを押してください。";
const std::string kTopicPrompt = "トピックを入力してEnterキーを押してください。";
const std::string kPartnerPrompt = "プライベートモードで話したい人の名前を入力してください。";
const std::string kKickPrompt = "退出させる理由を入力してください。";

Calls AboutLines() {
    return {App("\x03"
                "5" +
                kVersionLine + "\x03"),
            App("\x03"
                "3" +
                std::string(zephtal::version::kCopyright) + "\x03"),
            App("\x03"
                "2" +
                std::string(zephtal::version::kComment) + "\x03")};
}

// Where the session stands before the line or command.
enum class State {
    Idle,          // never connected
    Connecting,    // socket open, nick and user sent, nothing heard from the server yet
    Registering,   // the server has spoken, the welcome has not ended yet
    Connected,     // end of MOTD received, no conversation
    Operator,      // connected; #a current, listed "@me bob @carol"
    NotOperator,   // connected; #a current, listed "me bob @carol"
    PrivateCurrent // as Operator, then bob's private conversation (order 2) current
};

class InputAndCommands : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        // Channel1 is the open #a under another case, Channel2 is not open.
        settings::WriteStoredChannels(*settings, {"#A", "#b"});
    }

    void Enter(State state) {
        switch (state) {
        case State::Idle:
            break;
        case State::Connecting:
            ASSERT_NO_FATAL_FAILURE(StartConnecting());
            ASSERT_TRUE(doc->Client()->IsConnecting());
            break;
        case State::Registering:
            ASSERT_NO_FATAL_FAILURE(StartConnecting());
            // Any first line from the server is enough to leave the connecting state. A NOTICE
            // does that without ending the welcome, so the client stays in Registering.
            Serve({":irc.example NOTICE AUTH :*** Looking up your hostname\r\n"});
            ASSERT_EQ(doc->Client()->GetState(), ClientState::Registering);
            break;
        case State::Connected:
        case State::Operator:
        case State::NotOperator:
        case State::PrivateCurrent:
            Connect();
            // 376 is the end of the MOTD. The client counts as connected from here, and
            // State::Connected stops at this point with no conversation open.
            Serve({":irc.example 376 me :End of MOTD\r\n"});
            ASSERT_TRUE(doc->Client()->IsConnected());
            if (state == State::Connected)
                break;
            // The NAMES reply decides operator status: "@me" makes the user an operator of #a, a
            // plain "me" does not. bob is always a plain member and carol always an operator, and
            // the enable and kick cases depend on that difference.
            Join({"#a"});
            Serve({":irc.example 353 me = #a :" +
                       std::string(state == State::NotOperator ? "me" : "@me") + " bob @carol\r\n",
                   ":irc.example 366 me #a :End of /NAMES list.\r\n"});
            if (state == State::PrivateCurrent) {
                // A received message opens the conversation behind; the user brings it forward.
                Serve({":bob!u@h PRIVMSG me :hi\r\n"});
                doc->SelectConversation("bob");
            }
            break;
        }
        // Setup produces its own display calls and server lines. Clearing the calls and moving the
        // sent mark here means each case sees only what its own input or command caused.
        display.calls.clear();
        MarkSent();
    }

    // From here on Sent() reports what the server receives.
    void MarkSent() { m_mark = server.Lines().size(); }

    // The lines the server received since Enter, as UTF-8; while the client still has its
    // connection, a PING round trip makes sure everything sent before it has arrived.
    Lines Sent() {
        // Once the client has disconnected, no PING round trip is possible, so Sent() reads only
        // what has already arrived. The disconnect tests poll with WaitUntil instead.
        CIrcClient* client = doc->Client();
        if (client->IsConnected() || client->IsConnecting())
            Serve({});
        return ReceivedSince(m_mark);
    }

    // Compares raw bytes, not UTF-8, so callers pass the encoded line. It also scans every line
    // the server ever received, ignoring the mark that MarkSent sets.
    bool ServerGot(const std::string& raw) const {
        for (const auto& l : server.Lines())
            if (l.bytes == raw)
                return true;
        return false;
    }

    // Names of the open conversations, sorted, space-separated.
    std::string ConversationNames() const {
        // Sorting makes the result independent of the order in which pages were opened. For
        // example, #a and bob give "#a bob", because '#' sorts before letters in byte order.
        std::vector<std::string> names;
        for (const auto& [name, order] : doc->ListConversations())
            names.push_back(std::string(name));
        std::sort(names.begin(), names.end());
        std::string out;
        for (const auto& n : names)
            out += (out.empty() ? "" : " ") + n;
        return out;
    }

private:
    // Starts at zero, so Sent() before any MarkSent returns every line the server received.
    std::size_t m_mark = 0;
};

// Test names from the cases' own names.
constexpr auto ByName = [](const auto& info) { return std::string(info.param.name); };

// ---- Typed lines ---------------------------------------------------------------------------

struct TypedCase {
    // One typed-line case: the state and prompt mode set beforehand, the selected member, the line
    // typed, and the expected return value, display calls, server lines and prompt mode
    // afterwards.
    const char* name;
    State state;
    PromptMode prompt;
    std::string member; // selected in the member list
    std::string line;
    // What ExecuteInput returns. Some lines return true even though they only show an error, such
    // as /whois while idle or text with no current conversation. Refusals like /connect while
    // connected, and lines starting with ESC, return false.
    bool result;
    Calls calls;
    Lines sent;
    PromptMode promptAfter;
    // Left null, the current conversation is not checked. Set, it names the page that must be
    // current afterwards.
    const char* current = nullptr; // checked when given
};
// Lets gtest print a case by its name instead of dumping every field when an expectation fails.
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class TypedLines : public InputAndCommands, public ::testing::WithParamInterface<TypedCase> {};

// Each case runs on its own fixture: enter the state, set the prompt and selection, type the line,
// then compare the return value, display calls, prompt mode, server lines and, if given, the
// current page.
TEST_P(TypedLines, AnswerShowAndSendAsTheStateRequires) {
    const TypedCase& c = GetParam();
    Enter(c.state);
    // Enter leaves the prompt mode as it was, so the case's mode is set after the state is
    // reached. Otherwise a pending prompt could not be tested in a connected state.
    doc->SetPromptMode(c.prompt);
    // The kick-reason prompt reads this selection to choose whom to kick. With it empty, that
    // prompt sends nothing.
    display.selectedMember = c.member;

    EXPECT_EQ(doc->ExecuteInput(std::string(c.line)), c.result);
    EXPECT_EQ(display.calls, c.calls);
    EXPECT_EQ(doc->GetPromptMode(), c.promptAfter);
    EXPECT_EQ(Sent(), c.sent);
    if (c.current) {
        EXPECT_EQ(CurrentName(), c.current);
    }
}

// Short name for the usual prompt mode before and after a line.
constexpr PromptMode kNone = PromptMode::None;

INSTANTIATE_TEST_SUITE_P(
    Slash, TypedLines,
    ::testing::Values(
        TypedCase{"VersionInLowerCaseIgnoresMoreWords",
                  State::Idle,
                  kNone,
                  "",
                  "/cversion and more",
                  true,
                  {App(kVersionLine)},
                  {},
                  kNone},
        TypedCase{"Copyright",
                  State::Idle,
                  kNone,
                  "",
                  "/Copyright",
                  true,
                  {App(zephtal::version::kCopyright)},
                  {},
                  kNone},
        TypedCase{
            "AboutInColours", State::Idle, kNone, "", "/about", true, AboutLines(), {}, kNone},
        TypedCase{"Egg",
                  State::Idle,
                  kNone,
                  "",
                  "/egg",
                  true,
                  {App(zephtal::version::kCredits)},
                  {},
                  kNone},
        TypedCase{"UserList",
                  State::Idle,
                  kNone,
                  "",
                  "/UserList",
                  true,
                  {"ShowMemberList(1)"},
                  {},
                  kNone},
        TypedCase{"UnUserList",
                  State::Idle,
                  kNone,
                  "",
                  "/unuserlist",
                  true,
                  {"ShowMemberList(0)"},
                  {},
                  kNone},
        TypedCase{"ChannelList",
                  State::Idle,
                  kNone,
                  "",
                  "/channellist",
                  true,
                  {"ShowChannelList(1)"},
                  {},
                  kNone},
        TypedCase{"UnChannelList",
                  State::Idle,
                  kNone,
                  "",
                  "/unchannellist",
                  true,
                  {"ShowChannelList(0)"},
                  {},
                  kNone},
        TypedCase{"Toolbar",
                  State::Idle,
                  kNone,
                  "",
                  "/toolbar",
                  true,
                  {"SetToolbarVisible(1)"},
                  {},
                  kNone},
        TypedCase{"UnToolbar",
                  State::Idle,
                  kNone,
                  "",
                  "/untoolbar",
                  true,
                  {"SetToolbarVisible(0)"},
                  {},
                  kNone},
        // Recognised, so not refused as an unknown command while not connected.
        TypedCase{"StatusBar", State::Idle, kNone, "", "/statusbar", true, {}, {}, kNone},
        TypedCase{"UnStatusBar", State::Idle, kNone, "", "/unstatusbar", true, {}, {}, kNone},
        TypedCase{"ConnectWhileConnecting",
                  State::Connecting,
                  kNone,
                  "",
                  "/connect",
                  false,
                  {Err("すでに接続中です。")},
                  {},
                  kNone},
        TypedCase{"ConnectWhileConnected",
                  State::Connected,
                  kNone,
                  "",
                  "/connect",
                  false,
                  {Err("すでに接続しています。")},
                  {},
                  kNone},
        TypedCase{"ConnectDialogCancelled",
                  State::Idle,
                  kNone,
                  "",
                  "/connect",
                  true,
                  {"RunConnectDialog()"},
                  {},
                  kNone},
        TypedCase{"DisconnectWhileIdle",
                  State::Idle,
                  kNone,
                  "",
                  "/disconnect",
                  false,
                  {Err("すでに切断されています。")},
                  {},
                  kNone},
        TypedCase{"JoinPutsHashInFront",
                  State::Operator,
                  kNone,
                  "",
                  "/join chat",
                  true,
                  {},
                  {"join #chat\r\n"},
                  kNone},
        TypedCase{"JoinKeepsAmpersand",
                  State::Operator,
                  kNone,
                  "",
                  "/join &chan",
                  true,
                  {},
                  {"join &chan\r\n"},
                  kNone},
        TypedCase{"JoinOfActiveConversationRefused",
                  State::Operator,
                  kNone,
                  "",
                  "/JOIN A",
                  false,
                  {Err(kAlreadyIn), "ShowTargetView(#a)", "SetCaption(#a)"},
                  {},
                  kNone},
        TypedCase{"PartPutsHashInFront",
                  State::Operator,
                  kNone,
                  "",
                  "/part a",
                  true,
                  {},
                  {"part #a\r\n"},
                  kNone},
        TypedCase{"PartOfUnjoinedShowsClientsError",
                  State::Connected,
                  kNone,
                  "",
                  "/part x",
                  true,
                  {Err("そのチャンネルには入室していません。")},
                  {},
                  kNone},
        TypedCase{"WhoisSentRaw",
                  State::Connected,
                  kNone,
                  "",
                  "/whois x",
                  true,
                  {},
                  {"whois x\r\n"},
                  kNone},
        TypedCase{"OtherCommandSentRawInJis",
                  State::Operator,
                  kNone,
                  "",
                  "/topic #a :新しい話題",
                  true,
                  {},
                  {"topic #a :新しい話題\r\n"},
                  kNone},
        TypedCase{
            "ListSentRaw", State::Connected, kNone, "", "/list", true, {}, {"list\r\n"}, kNone},
        TypedCase{"UnknownWhileIdle",
                  State::Idle,
                  kNone,
                  "",
                  "/whois x",
                  true,
                  {Err("接続されていません。")},
                  {},
                  kNone},
        TypedCase{"JoinWhileConnecting",
                  State::Connecting,
                  kNone,
                  "",
                  "/join chat",
                  true,
                  {Err("接続されていません。")},
                  {},
                  kNone}),
    ByName);

// What follows the channel stays on the line: a channel key, a reason for leaving. Without a
// channel, /part leaves the current conversation; a private one closes here.
INSTANTIATE_TEST_SUITE_P(JoinAndPart, TypedLines,
                         ::testing::Values(TypedCase{"JoinKeepsTheKey",
                                                     State::Connected,
                                                     kNone,
                                                     "",
                                                     "/join #k secret",
                                                     true,
                                                     {},
                                                     {"join #k secret\r\n"},
                                                     kNone},
                                           TypedCase{"JoinWithoutPrefixKeepsTheKey",
                                                     State::Connected,
                                                     kNone,
                                                     "",
                                                     "/JOIN k secret",
                                                     true,
                                                     {},
                                                     {"join #k secret\r\n"},
                                                     kNone},
                                           TypedCase{"PartKeepsTheReason",
                                                     State::Operator,
                                                     kNone,
                                                     "",
                                                     "/part #a また明日ね",
                                                     true,
                                                     {},
                                                     {"part #a :また明日ね\r\n"},
                                                     kNone},
                                           TypedCase{"PartAloneLeavesTheCurrentChannel",
                                                     State::Operator,
                                                     kNone,
                                                     "",
                                                     "/part",
                                                     true,
                                                     {},
                                                     {"part #a\r\n"},
                                                     kNone},
                                           TypedCase{"PartAloneClosesTheCurrentPrivateConversation",
                                                     State::PrivateCurrent,
                                                     kNone,
                                                     "",
                                                     "/part",
                                                     true,
                                                     {"CloseTargetView(bob)", "ShowTargetView(#a)"},
                                                     {},
                                                     kNone,
                                                     "#a"},
                                           TypedCase{
                                               "PartAloneWithoutConversation",
                                               State::Connected,
                                               kNone,
                                               "",
                                               "/part",
                                               true,
                                               {Err("どこのチャンネルにも入室していません。")},
                                               {},
                                               kNone}),
                         ByName);

// Plain text goes to the current conversation as a privmsg and is echoed locally with a "me >"
// prefix. When not connected, text returns false with an error. Connected without a page, it
// returns true with a different error. A line starting with ESC returns false and does nothing,
// even while idle.
INSTANTIATE_TEST_SUITE_P(
    Text, TypedLines,
    ::testing::Values(
        TypedCase{"WhileIdle",
                  State::Idle,
                  kNone,
                  "",
                  "hello",
                  false,
                  {Err("接続されていません。")},
                  {},
                  kNone},
        TypedCase{"WhileConnecting",
                  State::Connecting,
                  kNone,
                  "",
                  "hello",
                  false,
                  {Err("接続されていません。")},
                  {},
                  kNone},
        TypedCase{"WithoutCurrentConversation",
                  State::Connected,
                  kNone,
                  "",
                  "hello",
                  true,
                  {Err("どこのチャンネルにも入室していません。")},
                  {},
                  kNone},
        TypedCase{"ToCurrentConversationEchoed",
                  State::Operator,
                  kNone,
                  "",
                  "こんにちは",
                  true,
                  {"AddTargetLine(#a|me >こんにちは\\n|0)"},
                  {"privmsg #a :こんにちは\r\n"},
                  kNone},
        TypedCase{
            "EscapeLineIgnored", State::Operator, kNone, "", kEsc + "hello", false, {}, {}, kNone},
        // The escape test comes before the connection test: no error line.
        TypedCase{"EscapeLineWhileIdle", State::Idle, kNone, "", kEsc, false, {}, {}, kNone}),
    ByName);

// With a prompt pending, the typed line answers it: a new nick, a channel (with '#' added), the
// topic of the current channel, a private partner, or a kick reason for the selected member. A
// join refused because the channel is open keeps the channel prompt. Topic without a page and kick
// without a selection send nothing but still clear the prompt. ESC cancels with a notice and
// returns false. A slash command runs and leaves the prompt pending.
INSTANTIATE_TEST_SUITE_P(Prompt, TypedLines,
                         ::testing::Values(TypedCase{"NewNick",
                                                     State::Operator,
                                                     PromptMode::NewNick,
                                                     "",
                                                     "newme",
                                                     true,
                                                     {},
                                                     {"nick newme\r\n"},
                                                     kNone},
                                           TypedCase{"ChannelJoined",
                                                     State::Operator,
                                                     PromptMode::Channel,
                                                     "",
                                                     "b",
                                                     true,
                                                     {},
                                                     {"join #b\r\n"},
                                                     kNone},
                                           TypedCase{"ActiveChannelKeepsPromptPending",
                                                     State::Operator,
                                                     PromptMode::Channel,
                                                     "",
                                                     "A",
                                                     false,
                                                     {Err(kAlreadyIn), "ShowTargetView(#a)",
                                                      "SetCaption(#a)"},
                                                     {},
                                                     PromptMode::Channel},
                                           TypedCase{"TopicOfCurrent",
                                                     State::Operator,
                                                     PromptMode::Topic,
                                                     "",
                                                     "新しい話題",
                                                     true,
                                                     {},
                                                     {"topic #a :新しい話題\r\n"},
                                                     kNone},
                                           TypedCase{"TopicWithoutCurrent",
                                                     State::Connected,
                                                     PromptMode::Topic,
                                                     "",
                                                     "x",
                                                     true,
                                                     {},
                                                     {},
                                                     kNone},
                                           TypedCase{"PrivatePartnerOpened",
                                                     State::Operator,
                                                     PromptMode::PrivatePartner,
                                                     "",
                                                     "carol",
                                                     true,
                                                     {"OpenTargetView(carol|1)"},
                                                     {},
                                                     kNone,
                                                     "carol"},
                                           TypedCase{"KickReasonKicksSelected",
                                                     State::Operator,
                                                     PromptMode::KickReason,
                                                     "bob",
                                                     "spam",
                                                     true,
                                                     {},
                                                     {"kick #a bob :spam\r\n"},
                                                     kNone,
                                                     "#a"},
                                           TypedCase{"KickReasonWithoutSelection",
                                                     State::Operator,
                                                     PromptMode::KickReason,
                                                     "",
                                                     "spam",
                                                     true,
                                                     {},
                                                     {},
                                                     kNone},
                                           TypedCase{"EscapeCancels",
                                                     State::Operator,
                                                     PromptMode::Topic,
                                                     "",
                                                     kEsc + "x",
                                                     false,
                                                     {App("操作がキャンセルされました。")},
                                                     {},
                                                     kNone},
                                           TypedCase{"EscapeCancelsChannelPrompt",
                                                     State::Operator,
                                                     PromptMode::Channel,
                                                     "",
                                                     kEsc,
                                                     false,
                                                     {App("操作がキャンセルされました。")},
                                                     {},
                                                     kNone},
                                           TypedCase{"SlashCommandLeavesPromptPending",
                                                     State::Operator,
                                                     PromptMode::NewNick,
                                                     "",
                                                     "/whois x",
                                                     true,
                                                     {},
                                                     {"whois x\r\n"},
                                                     PromptMode::NewNick}),
                         ByName);

// ---- Connecting through the dialog ----------------------------------------------------------

TEST_F(InputAndCommands, ConnectDialogAnswerConnectsAndRegisters) {
    server.UseLoopback();
    // The dialog is reached two ways, by typing /connect and by the menu command. Both must run it
    // and connect with its answer in the same way.
    struct Case {
        const char* name;
        std::function<void(CChatDoc&)> run;
    };
    const Case cases[] = {
        {"typed", [](CChatDoc& d) { EXPECT_TRUE(d.ExecuteInput("/connect")); }},
        {"command", [](CChatDoc& d) { d.ExecuteCommand(command::Connect); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Closing and recreating the document gives each case a fresh client. Without this, the
        // second case would find the first still connecting and be refused with the
        // already-connecting error.
        doc->OnCloseDocument();
        ASSERT_TRUE(doc->OnNewDocument());
        doc->Client()->SetRegistrationPause(0);
        // Each case gets its own server, whose port goes into the dialog answer. Its line list
        // therefore starts empty and indexes 0 to 2 are this connection's lines.
        testsupport::FakeIrcServer fresh;
        display.calls.clear();
        // The fake dialog's answer in the order host, port, user name, nick. The user name appears
        // twice in the expected user line below.
        display.connectAnswer = ConnectValues{"127.0.0.1", fresh.Port(), "usr", "nk"};
        c.run(*doc);
        EXPECT_EQ(display.calls,
                  (Calls{"RunConnectDialog()", "PlayStatusAnimation(0)", App("接続中・・・・・")}));
        EXPECT_TRUE(doc->Client()->IsConnecting());
        // Without a password the first three lines are CAP LS 302, nick, then user. With a stored
        // password, a pass line comes before them, as the stored-server cases show.
        ASSERT_TRUE(fresh.WaitForLines(3));
        EXPECT_EQ(fresh.Lines()[0].bytes, "CAP LS 302\r\n");
        EXPECT_EQ(fresh.Lines()[1].bytes, "nick nk\r\n");
        EXPECT_EQ(fresh.Lines()[2].bytes, "user usr * * :usr usr\r\n");
    }
}

// A connect the client refuses at once is reported by the client's own error line only.
TEST_F(InputAndCommands, ImmediateConnectFailureIsReportedOnce) {
    server.UseLoopback();
    struct Case {
        const char* name;
        std::function<void()> run;
        // The stored server gets no dialog, so its expected calls start at the status animation
        // instead of RunConnectDialog().
        Calls before; // the calls up to the connect attempt
    };
    const Case cases[] = {
        {"dialog",
         [&] {
             // Port 0 cannot be connected to, so the attempt fails straight away instead of
             // leaving the client connecting.
             display.connectAnswer = ConnectValues{"127.0.0.1", 0, "usr", "nk"};
             doc->ExecuteCommand(command::Connect);
         },
         {"RunConnectDialog()", "PlayStatusAnimation(0)", App("接続中・・・・・")}},
        {"stored server",
         [&] {
             // Entry 1 of the stored servers is addressed as ServerProfileBase + 1. Its empty
             // password means no pass line would be sent.
             settings::WriteServerProfiles(*settings, {{"bad", "127.0.0.1", 0, "usr", "nk", ""}});
             doc->ExecuteCommand(command::ServerProfileBase + 1);
         },
         {"PlayStatusAnimation(0)", App("接続中・・・・・")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display.calls.clear();
        c.run();
        // Only the calls up to the attempt are compared exactly. The error and whatever the
        // failure triggers follow them, so the rest is checked by counting instead.
        ASSERT_GE(display.calls.size(), c.before.size());
        EXPECT_EQ(Calls(display.calls.begin(), display.calls.begin() + c.before.size()), c.before);
        // Counts every call containing the client's error marker. Exactly one means the document
        // added no second report of its own to the client's error line.
        const auto errors =
            std::count_if(display.calls.begin(), display.calls.end(), [](const std::string& call) {
                return call.find("エラー = ") != std::string::npos;
            });
        EXPECT_EQ(errors, 1) << ::testing::PrintToString(display.calls);
        // After an immediate failure the client must not be left connecting, or a later connect
        // would be refused.
        EXPECT_FALSE(doc->Client()->IsConnecting());
    }
}

// ---- Disconnecting -------------------------------------------------------------------------

struct DisconnectCase {
    const char* name;
    State state;
    std::function<bool(CChatDoc&)> run; // false when the command was refused
    // What the display's input line holds before the action. Typed and menu disconnects take it as
    // the quit message.
    std::string inputText;
    std::string quitLine; // UTF-8; the server must get its ISO-2022-JP bytes
    Calls calls;
    // What the input line must hold afterwards. It is empty when TakeInputText consumed it and
    // unchanged when DisconnectAll was called directly.
    std::string inputLeft;
};
void PrintTo(const DisconnectCase& c, std::ostream* os) { *os << c.name; }

class Disconnects : public InputAndCommands,
                    public ::testing::WithParamInterface<DisconnectCase> {};

TEST_P(Disconnects, QuitWithTheMessageAndCloseEveryPage) {
    const DisconnectCase& c = GetParam();
    Enter(c.state);
    // Set after Enter so that setup cannot change it.
    display.inputText = std::string(c.inputText);
    EXPECT_TRUE(c.run(*doc));
    EXPECT_EQ(display.calls, c.calls);
    EXPECT_EQ(std::string(display.inputText), c.inputLeft);
    // Every page is closed, with none left current, whether it was a channel or a private
    // conversation.
    EXPECT_EQ(doc->ConversationCount(), 0u);
    EXPECT_EQ(doc->CurrentConversation(), nullptr);
    EXPECT_FALSE(doc->Client()->IsConnected() || doc->Client()->IsConnecting());
    // The server receives ISO-2022-JP bytes, so the expected UTF-8 line is converted first. If the
    // conversion fails, "?" makes the expectation fail instead of passing on an empty line.
    const std::string raw = testsupport::Iconv("ISO-2022-JP", "UTF-8", c.quitLine).value_or("?");
    // The client is gone, so Sent() cannot round-trip a PING. The test polls the server until the
    // quit line arrives.
    EXPECT_TRUE(WaitUntil([&] { return ServerGot(raw); }))
        << "server got: " << ::testing::PrintToString(server.Received());
}

// The client's disconnect event that follows: its line, then the (now empty) teardown.
const Calls kDisconnected = {App("切断しました。"),        "SwapChannelButton(32774|1)",
                             "ShowStatusFrame(0)",         "CloseTargetView()",
                             "SwapChannelButton(32774|1)", "ShowStatusFrame(0)"};

// Builds the expected display calls: optionally TakeInputText, the disconnecting notice, one
// CloseTargetView per page in opening order, a bare CloseTargetView, then the disconnect event.
// For example, (true, {"CloseTargetView(#a)"}) gives four calls followed by the six of
// kDisconnected, ten in all.
Calls DisconnectCalls(bool takesInput, const Calls& pages) {
    Calls calls;
    if (takesInput)
        calls.push_back("TakeInputText()");
    calls.push_back(App("切断中・・・・・"));
    calls.insert(calls.end(), pages.begin(), pages.end());
    calls.push_back("CloseTargetView()");
    calls.insert(calls.end(), kDisconnected.begin(), kDisconnected.end());
    return calls;
}

// Only the words after /disconnect become the message, with the extra space dropped. An input line
// holding just the command, or nothing, sends "quit " with no colon. Connecting and registering
// clients also send the quit. In PrivateCurrent, #a closes before bob because it was opened first.
INSTANTIATE_TEST_SUITE_P(
    Table, Disconnects,
    ::testing::Values(
        DisconnectCase{"TypedTakesInputAsQuitMessage", State::PrivateCurrent,
                       [](CChatDoc& d) { return d.ExecuteInput("/disconnect"); }, "bye",
                       "quit :bye\r\n",
                       DisconnectCalls(true, {"CloseTargetView(#a)", "CloseTargetView(bob)"}), ""},
        // Typed into the input line, the command itself is the input text: only the words
        // after it go out.
        DisconnectCase{
            "TypedWithItsOwnMessage", State::Operator,
            [](CChatDoc& d) { return d.ExecuteInput(std::string("/disconnect  また明日")); },
            "/disconnect  また明日", "quit :また明日\r\n",
            DisconnectCalls(true, {"CloseTargetView(#a)"}), ""},
        DisconnectCase{"TypedAloneQuitsWithoutMessage", State::Operator,
                       [](CChatDoc& d) { return d.ExecuteInput("/disconnect"); }, "/disconnect",
                       "quit \r\n", DisconnectCalls(true, {"CloseTargetView(#a)"}), ""},
        DisconnectCase{"TypedWithEmptyInput", State::Operator,
                       [](CChatDoc& d) { return d.ExecuteInput("/DISCONNECT"); }, "", "quit \r\n",
                       DisconnectCalls(true, {"CloseTargetView(#a)"}), ""},
        DisconnectCase{"TypedWhileConnecting", State::Connecting,
                       [](CChatDoc& d) { return d.ExecuteInput("/disconnect"); }, "bye",
                       "quit :bye\r\n", DisconnectCalls(true, {}), ""},
        // The socket is open while the server still registers us (a nick in use, say).
        DisconnectCase{"TypedWhileRegistering", State::Registering,
                       [](CChatDoc& d) { return d.ExecuteInput("/disconnect"); }, "bye",
                       "quit :bye\r\n", DisconnectCalls(true, {}), ""},
        DisconnectCase{"CommandInJapanese", State::Operator,
                       [](CChatDoc& d) {
                           // ExecuteCommand gives no result here, so the case reports acceptance
                           // itself. Only the display calls and the quit line are judged.
                           d.ExecuteCommand(command::Disconnect);
                           return true;
                       },
                       "さようなら", "quit :さようなら\r\n",
                       DisconnectCalls(true, {"CloseTargetView(#a)"}), ""},
        DisconnectCase{"DirectLeavesTheInputLine", State::Operator,
                       [](CChatDoc& d) {
                           // Called directly, the message is the argument, and the input line
                           // "typed" is neither read nor cleared.
                           d.DisconnectAll(std::string("また明日"));
                           return true;
                       },
                       "typed", "quit :また明日\r\n",
                       DisconnectCalls(false, {"CloseTargetView(#a)"}), "typed"},
        DisconnectCase{"DirectWithoutMessage", State::Operator,
                       [](CChatDoc& d) {
                           d.DisconnectAll("");
                           return true;
                       },
                       "", "quit \r\n", DisconnectCalls(false, {"CloseTargetView(#a)"}), ""}),
    ByName);

// ---- Channel list and private conversations --------------------------------------------------

TEST_F(InputAndCommands, RequestChannelListOnlyWhileConnected) {
    // The same refusal is expected both idle and while connecting, so a half-open connection does
    // not count as connected.
    const Calls notConnected{Err("サーバに接続されていません。")};
    doc->RequestChannelList();
    EXPECT_EQ(display.calls, notConnected);

    Enter(State::Connecting);
    doc->RequestChannelList();
    EXPECT_EQ(display.calls, notConnected);

    // End of MOTD on the connecting client makes it connected. The mark is then moved so that only
    // the list request is seen.
    Serve({":irc.example 376 me :End of MOTD\r\n"});
    display.calls.clear();
    MarkSent();
    doc->RequestChannelList();
    EXPECT_EQ(display.calls, Calls{});
    EXPECT_EQ(Sent(), Lines{"list\r\n"});
}

// Showing a conversation that is already open makes it current: typed lines go to the page
// the user sees, whichever way it was brought forward.
TEST_F(InputAndCommands, BringingAnOpenConversationForwardMakesItCurrent) {
    Enter(State::Operator);
    // bob's page becomes the second conversation, so each case below switches between two open
    // pages.
    ASSERT_TRUE(doc->OpenPrivateConversation("bob"));
    // Rewritten to "#a" alone so that StoredChannelBase + 1 names the channel that is already
    // open.
    settings::WriteStoredChannels(*settings, {"#a"});
    const struct {
        const char* name;
        const char* shownBefore;
        std::function<void()> bringForward;
        const char* expected;
    } cases[] = {
        {"typed join", "bob", [this] { doc->ExecuteInput("/join #a"); }, "#a"},
        {"stored channel", "bob", [this] { doc->ExecuteCommand(command::StoredChannelBase + 1); },
         "#a"},
        {"private", "#a", [this] { doc->OpenPrivateConversation("BOB"); }, "bob"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Selecting the other page first means each bringing-forward step has to change the
        // current page for the case to pass.
        doc->SelectConversation(c.shownBefore);
        c.bringForward();
        // Compared in upper case because the page keeps the spelling it was opened with, while the
        // case names it in its own spelling.
        EXPECT_EQ(zephtal::UpperAscii(CurrentName()), zephtal::UpperAscii(c.expected));
        MarkSent();
        // The typed line must go to the page just brought forward, which shows that the current
        // conversation moved and not only the view.
        doc->ExecuteInput("hello");
        EXPECT_EQ(Sent(), Lines{"privmsg " + std::string(c.expected) + " :hello\r\n"});
    }
}

// The first spelling names the page. Opening "BOB" later shows and captions the existing "Bob"
// page instead of opening a second one, and talks to no server.
TEST_F(InputAndCommands, PrivateConversationIsOnePerNickWhateverTheCase) {
    Enter(State::Operator);
    EXPECT_TRUE(doc->OpenPrivateConversation("Bob"));
    // A new private page is opened with flag 1, and no server line is sent for it.
    EXPECT_EQ(display.calls, Calls{"OpenTargetView(Bob|1)"});
    EXPECT_EQ(CurrentName(), "Bob");
    ASSERT_NE(doc->FindConversation("bob"), nullptr);
    EXPECT_TRUE(doc->FindConversation("bob")->IsPrivate());

    doc->SelectConversation("#a");
    display.calls.clear();
    EXPECT_TRUE(doc->OpenPrivateConversation("BOB"));
    // Reopening only shows and captions the existing page, still spelled "Bob". ConversationNames
    // then confirms that no second page exists.
    EXPECT_EQ(display.calls, (Calls{"ShowTargetView(Bob)", "SetCaption(Bob)"}));
    EXPECT_EQ(CurrentName(), "Bob");
    EXPECT_EQ(ConversationNames(), "#a Bob");
    EXPECT_EQ(Sent(), Lines{});
}

// ---- Enable rules ----------------------------------------------------------------------------

const int kCheckedCommands[] = {
    command::Connect,
    command::ServerProfileBase + 1,
    command::Disconnect,
    command::Join,
    command::ChangeNick,
    command::Part,
    command::ChangeTopic,
    command::CtcpVersion,
    command::CtcpPing,
    command::CtcpUserinfo,
    command::GiveOperator,
    command::Kick,
    command::OpenPrivate,
    command::Whois,
    command::JoinSelected,
    command::PartSelected,
    command::StoredChannelBase + 1,
    command::StoredChannelBase + 2,
    command::EditServers,
    command::EditChannels,
    command::Options,
    command::SetupWizard,
    command::About,
    32776, // no command has this identifier: never enabled
};

struct EnableCase {
    // One enable case: a state, the member and channel selected in the lists, and the exact set of
    // checked commands that must be enabled.
    const char* name;
    State state;
    std::string member;  // selected in the member list
    std::string channel; // selected in the channel list
    std::set<int> enabled;
};
void PrintTo(const EnableCase& c, std::ostream* os) { *os << c.name; }

class EnableRules : public InputAndCommands, public ::testing::WithParamInterface<EnableCase> {};

// Collects every checked command that reports enabled and compares the whole set. A command
// enabled when it should not be fails just as one that is missing.
TEST_P(EnableRules, FollowTheConnectionSelectionAndOperatorStatus) {
    const EnableCase& c = GetParam();
    Enter(c.state);
    display.selectedMember = c.member;
    display.selectedChannel = c.channel;
    std::set<int> enabled;
    for (int id : kCheckedCommands)
        if (doc->IsCommandEnabled(id))
            enabled.insert(id);
    EXPECT_EQ(enabled, c.enabled);
}

// Adds the five commands that every enable case expects to be enabled, whatever the connection
// state.
std::set<int> AlwaysAnd(std::set<int> ids) {
    ids.insert({command::EditServers, command::EditChannels, command::Options, command::SetupWizard,
                command::About});
    return ids;
}

using namespace command;
constexpr int kStored1 = StoredChannelBase + 1; // "#A": the open #a in the channel states
constexpr int kStored2 = StoredChannelBase + 2; // "#b": never open

// Idle allows connecting, Connecting only disconnecting, and Registering both. Whois, private and
// CTCP follow the selected member, and Part and topic follow the current page. Operator rights
// give Kick, and GiveOperator is enabled for bob but not for carol, who is already an operator.
// Selecting one's own nick disables every member command. An open selected channel allows
// PartSelected instead of JoinSelected, and the stored #A is disabled while #a is open. With bob's
// page current and bob selected, OpenPrivate, Whois, Kick and GiveOperator are all off.
INSTANTIATE_TEST_SUITE_P(
    Table, EnableRules,
    ::testing::Values(
        EnableCase{"Idle", State::Idle, "bob", "#b", AlwaysAnd({Connect, ServerProfileBase + 1})},
        EnableCase{"Connecting", State::Connecting, "bob", "#b", AlwaysAnd({Disconnect})},
        // A connect still drops a registration under way, so it stays available.
        EnableCase{"Registering", State::Registering, "bob", "#b",
                   AlwaysAnd({Connect, ServerProfileBase + 1, Disconnect})},
        EnableCase{"ConnectedWithoutConversation", State::Connected, "bob", "#b",
                   AlwaysAnd({Disconnect, Join, ChangeNick, CtcpVersion, CtcpPing, CtcpUserinfo,
                              OpenPrivate, Whois, JoinSelected, kStored1, kStored2})},
        EnableCase{"ConnectedNothingSelected", State::Connected, "", "",
                   AlwaysAnd({Disconnect, Join, ChangeNick, kStored1, kStored2})},
        EnableCase{"OperatorSelectsMember", State::Operator, "bob", "#A",
                   AlwaysAnd({Disconnect, Join, ChangeNick, Part, ChangeTopic, CtcpVersion,
                              CtcpPing, CtcpUserinfo, GiveOperator, Kick, OpenPrivate, Whois,
                              PartSelected, kStored2})},
        EnableCase{
            "OperatorSelectsOperator", State::Operator, "carol", "#b",
            AlwaysAnd({Disconnect, Join, ChangeNick, Part, ChangeTopic, CtcpVersion, CtcpPing,
                       CtcpUserinfo, Kick, OpenPrivate, Whois, JoinSelected, kStored2})},
        EnableCase{"OperatorSelectsOwnNick", State::Operator, "me", "",
                   AlwaysAnd({Disconnect, Join, ChangeNick, Part, ChangeTopic, CtcpVersion,
                              CtcpPing, CtcpUserinfo, kStored2})},
        EnableCase{"NotOperator", State::NotOperator, "bob", "",
                   AlwaysAnd({Disconnect, Join, ChangeNick, Part, ChangeTopic, CtcpVersion,
                              CtcpPing, CtcpUserinfo, OpenPrivate, Whois, kStored2})},
        EnableCase{"PartnerOfCurrentPrivateSelected", State::PrivateCurrent, "bob", "#a",
                   AlwaysAnd({Disconnect, Join, ChangeNick, Part, ChangeTopic, CtcpVersion,
                              CtcpPing, CtcpUserinfo, PartSelected, kStored2})}),
    ByName);

// ---- Command effects -------------------------------------------------------------------------

struct CommandCase {
    // One command case: a state, a command id, the input line and the two list selections, then
    // the expected display calls, server lines and prompt mode. The current page and the page list
    // are checked only when given.
    const char* name;
    State state;
    int id;
    std::string input;   // in the input line
    std::string member;  // selected in the member list
    std::string channel; // selected in the channel list
    Calls calls;
    Lines sent;
    // Most commands leave no prompt pending, so only the prompting cases set this.
    PromptMode promptAfter = PromptMode::None;
    const char* current = nullptr;       // checked when given
    const char* conversations = nullptr; // checked when given
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class Commands : public InputAndCommands, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(Commands, UseTheirArgumentOrPrompt) {
    const CommandCase& c = GetParam();
    Enter(c.state);
    // Fixed clocks make time-stamped lines predictable. The CTCP PING case expects the millisecond
    // value 1700000000123 exactly as its argument.
    doc->Client()->SetClock([] { return std::time_t(1700000000); });
    doc->Client()->SetMillisecondClock([] { return std::int64_t(1700000000123); });
    // Commands read these three display values. Setting all of them shows which one each command
    // uses and that the others are ignored.
    display.inputText = std::string(c.input);
    display.selectedMember = c.member;
    display.selectedChannel = c.channel;

    doc->ExecuteCommand(c.id);
    EXPECT_EQ(display.calls, c.calls);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(doc->GetPromptMode(), c.promptAfter);
    if (c.current) {
        EXPECT_EQ(CurrentName(), c.current);
    }
    if (c.conversations) {
        EXPECT_EQ(ConversationNames(), c.conversations);
    }
}

// Commands that use the input line call this first, even when it is empty and they go on to
// prompt.
const std::string kTake = "TakeInputText()";

// Join adds '#' and prompts when the input is empty. JoinSelected sends the listed name as
// written, so "b" stays "b". PartSelected and stored channels act only on a page that is open or
// closed, as fitting. ConversationBase + n addresses the nth page opened. A private page closes
// locally, while a channel only sends part and stays open until the server answers. An unknown
// order number does nothing.
INSTANTIATE_TEST_SUITE_P(
    Channels, Commands,
    ::testing::Values(
        CommandCase{
            "JoinInputAtOnce", State::Operator, Join, "chat", "", "", {kTake}, {"join #chat\r\n"}},
        CommandCase{"JoinEmptyInputPrompts",
                    State::Operator,
                    Join,
                    "",
                    "",
                    "",
                    {kTake, App(kChannelPrompt)},
                    {},
                    PromptMode::Channel},
        CommandCase{"JoinActiveOnlyShown",
                    State::Operator,
                    Join,
                    "A",
                    "",
                    "",
                    {kTake, Err(kAlreadyIn), "ShowTargetView(#a)", "SetCaption(#a)"},
                    {}},
        CommandCase{"JoinSelectedAsWritten",
                    State::Operator,
                    JoinSelected,
                    "",
                    "",
                    "b",
                    {},
                    {"join b\r\n"}},
        CommandCase{"JoinSelectedActiveOnlyShown",
                    State::Operator,
                    JoinSelected,
                    "",
                    "",
                    "#A",
                    {Err(kAlreadyIn), "ShowTargetView(#a)", "SetCaption(#a)"},
                    {}},
        CommandCase{
            "JoinSelectedNothingSelected", State::Operator, JoinSelected, "", "", "", {}, {}},
        CommandCase{
            "PartSelectedActive", State::Operator, PartSelected, "", "", "#a", {}, {"part #a\r\n"}},
        // Not open: not even the client's refusal is shown.
        CommandCase{"PartSelectedNotActive", State::Operator, PartSelected, "", "", "#b", {}, {}},
        CommandCase{
            "StoredChannelJoined", State::Operator, kStored2, "", "", "", {}, {"join #b\r\n"}},
        CommandCase{"StoredChannelOpenOnlyShown",
                    State::Operator,
                    kStored1,
                    "",
                    "",
                    "",
                    {"ShowTargetView(#a)", "SetCaption(#a)"},
                    {}},
        CommandCase{
            "StoredChannelMissing", State::Operator, StoredChannelBase + 3, "", "", "", {}, {}},
        CommandCase{"PartCurrent", State::Operator, Part, "", "", "", {}, {"part #a\r\n"}},
        CommandCase{"PartWithoutCurrent", State::Connected, Part, "", "", "", {}, {}},
        // The leave button on a private page closes it: a PART to a nickname would be refused.
        CommandCase{"PartOnAPrivatePageClosesIt",
                    State::PrivateCurrent,
                    Part,
                    "",
                    "",
                    "",
                    {"CloseTargetView(bob)", "ShowTargetView(#a)"},
                    {},
                    PromptMode::None,
                    "#a",
                    "#a"},
        CommandCase{"ClosePrivateLocally",
                    State::PrivateCurrent,
                    ConversationBase + 2,
                    "",
                    "",
                    "",
                    {"CloseTargetView(bob)", "ShowTargetView(#a)"},
                    {},
                    PromptMode::None,
                    "#a",
                    "#a"},
        CommandCase{"CloseChannelAsksServerToPart",
                    State::PrivateCurrent,
                    ConversationBase + 1,
                    "",
                    "",
                    "",
                    {},
                    {"part #a\r\n"},
                    PromptMode::None,
                    "bob",
                    "#a bob"},
        CommandCase{"CloseUnknownOrder",
                    State::PrivateCurrent,
                    ConversationBase + 9,
                    "",
                    "",
                    "",
                    {},
                    {},
                    PromptMode::None,
                    "bob",
                    "#a bob"}),
    ByName);

// Nick, topic and kick take the input line and prompt when it is empty. The kick reason goes after
// the member selected in #a. GiveOperator sends a mode line ending in a space. CTCP requests are
// privmsgs wrapped in \x01. OpenPrivate never takes the input line: with a member selected it
// opens the page at once, and without one it prompts and leaves #a current.
INSTANTIATE_TEST_SUITE_P(
    Members, Commands,
    ::testing::Values(
        CommandCase{"NickFromInput",
                    State::Operator,
                    ChangeNick,
                    "newme",
                    "",
                    "",
                    {kTake},
                    {"nick newme\r\n"}},
        CommandCase{"NickPrompts",
                    State::Operator,
                    ChangeNick,
                    "",
                    "",
                    "",
                    {kTake, App(kNickPrompt)},
                    {},
                    PromptMode::NewNick},
        CommandCase{"TopicFromInput",
                    State::Operator,
                    ChangeTopic,
                    "今日の話題",
                    "",
                    "",
                    {kTake},
                    {"topic #a :今日の話題\r\n"}},
        CommandCase{"TopicPrompts",
                    State::Operator,
                    ChangeTopic,
                    "",
                    "",
                    "",
                    {kTake, App(kTopicPrompt)},
                    {},
                    PromptMode::Topic},
        CommandCase{"KickWithReason",
                    State::Operator,
                    Kick,
                    "spam",
                    "bob",
                    "",
                    {kTake},
                    {"kick #a bob :spam\r\n"}},
        CommandCase{"KickPromptsForReason",
                    State::Operator,
                    Kick,
                    "",
                    "bob",
                    "",
                    {kTake, App(kKickPrompt)},
                    {},
                    PromptMode::KickReason},
        CommandCase{"GiveOperator",
                    State::Operator,
                    GiveOperator,
                    "",
                    "bob",
                    "",
                    {},
                    {"mode #a +o bob \r\n"}},
        CommandCase{
            "GiveOperatorNothingSelected", State::Operator, GiveOperator, "", "", "", {}, {}},
        CommandCase{"CtcpVersion",
                    State::Operator,
                    CtcpVersion,
                    "",
                    "bob",
                    "",
                    {},
                    {"privmsg bob :\x01VERSION\x01\r\n"}},
        CommandCase{"CtcpPing",
                    State::Operator,
                    CtcpPing,
                    "",
                    "bob",
                    "",
                    {},
                    {"privmsg bob :\x01PING 1700000000123\x01\r\n"}},
        CommandCase{"CtcpUserinfo",
                    State::Operator,
                    CtcpUserinfo,
                    "",
                    "bob",
                    "",
                    {},
                    {"privmsg bob :\x01USERINFO\x01\r\n"}},
        CommandCase{"Whois", State::Operator, Whois, "", "bob", "", {}, {"whois bob\r\n"}},
        CommandCase{"WhoisNothingSelected", State::Operator, Whois, "", "", "", {}, {}},
        CommandCase{"PrivateWithSelected",
                    State::Operator,
                    OpenPrivate,
                    "",
                    "carol",
                    "",
                    {"OpenTargetView(carol|1)"},
                    {},
                    PromptMode::None,
                    "carol",
                    "#a carol"},
        CommandCase{"PrivatePromptsForPartner",
                    State::Operator,
                    OpenPrivate,
                    "",
                    "",
                    "",
                    {App(kPartnerPrompt)},
                    {},
                    PromptMode::PrivatePartner,
                    "#a",
                    "#a"}),
    ByName);

// The About command prints the same coloured lines as /about. The server and channel editors open
// the options dialog at their own page and then apply font and window settings. An unknown id does
// nothing, even with input and both selections present.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, Commands,
    ::testing::Values(
        CommandCase{"About", State::Idle, About, "", "", "", AboutLines(), {}},
        // Any page can be reached from there, so the settings are applied as after the options
        // command.
        CommandCase{"EditServers",
                    State::Idle,
                    EditServers,
                    "",
                    "",
                    "",
                    {"RunOptionsDialog(5)", "SetDisplayFont(|0|0)", "ApplyWindowSettings()"},
                    {}},
        CommandCase{"EditChannels",
                    State::Idle,
                    EditChannels,
                    "",
                    "",
                    "",
                    {"RunOptionsDialog(6)", "SetDisplayFont(|0|0)", "ApplyWindowSettings()"},
                    {}},
        CommandCase{"SetupWizard", State::Idle, SetupWizard, "", "", "", {"RunSetupWizard()"}, {}},
        CommandCase{"UnknownId", State::Operator, 32776, "text", "bob", "#b", {}, {}}),
    ByName);

// ---- Options dialog ----------------------------------------------------------------------------

// Whatever the answer, the display takes the font and window settings and the keywords are read
// again.
TEST_F(InputAndCommands, OptionsDialogAppliesSettingsOnOkAndCancel) {
    // Each case runs the options command once with a given answer. It records whether a font is
    // stored first and which font call the display must receive.
    struct Case {
        const char* name;
        bool answer;
        bool fontStored;
        std::string font;
    };
    const Case cases[] = {
        {"ok with defaults", true, false, "SetDisplayFont(|0|0)"},
        {"ok", true, true, "SetDisplayFont(ＭＳ ゴシック|3|12)"},
        {"cancel", false, true, "SetDisplayFont(ＭＳ ゴシック|3|12)"},
    };
    // Numbers each keyword, so that every pass writes a different one and a keyword list not read
    // again would fail.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings persist across passes, so the font stored for "ok" is still present for
        // "cancel". The first pass, with nothing stored, shows the empty default font call.
        if (c.fontStored) {
            settings->SetString("FontName", std::string("ＭＳ ゴシック"));
            settings->SetInt("FontStyle", 3);
            settings->SetInt("FontSize", 12);
        }
        // A keyword written while the dialog was open is known afterwards.
        const std::string keyword = "合言葉" + std::to_string(++n);
        {
            // Truncating leaves only this pass's keyword in the file. It is stored as Shift JIS
            // with CRLF while the dialog is notionally open.
            std::ofstream file(Path("Keyword.txt"), std::ios::binary | std::ios::trunc);
            file << zephtal::Utf8ToSjis(keyword) << "\r\n";
        }
        display.optionsAnswer = c.answer;
        display.calls.clear();
        doc->ExecuteCommand(command::Options);
        EXPECT_EQ(display.calls, (Calls{"RunOptionsDialog(0)", c.font, "ApplyWindowSettings()"}));
        // The keyword is embedded inside a longer message, so a match shows that keywords are
        // found within text and were read again after the dialog.
        EXPECT_TRUE(doc->MatchKeyword("hanako", "今日の" + keyword));
    }
}

// ---- Stored servers ----------------------------------------------------------------------------

struct ProfileCase {
    const char* name;
    // All empty strings mean missing. An empty password sends no pass line, and an empty user or
    // nick name makes the command fall back to the global names.
    std::string userName, nickName, password; // of stored server 2
    bool optionsAnswer;
    Calls calls;
    // Also decides the connecting check: an empty list means the client must not be connecting
    // afterwards.
    Lines sent; // empty: no connection attempt
};
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class StoredServers : public InputAndCommands, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(StoredServers, ConnectWithTheEntryOrTheGlobalNames) {
    const ProfileCase& c = GetParam();
    // The global names used when the chosen entry lacks a user or nick name. They appear in the
    // expected lines as gu and gn.
    settings::Set(*settings, settings::UserName, "gu");
    settings::Set(*settings, settings::NickName, "gn");
    // Entry 1 points elsewhere: only entry 2 reaches this server.
    settings::WriteServerProfiles(
        *settings,
        {{"other", "127.0.0.1", int(testsupport::FreeLoopbackPort()), "u1", "n1", "pw1"},
         {"local", "127.0.0.1", int(server.Port()), c.userName, c.nickName, c.password}});
    display.optionsAnswer = c.optionsAnswer;

    // Entry 2 is ServerProfileBase + 2, the one pointing at this fixture's server.
    doc->ExecuteCommand(command::ServerProfileBase + 2);
    EXPECT_EQ(display.calls, c.calls);
    // The command either leaves a connection under way or none, depending on whether lines are
    // expected.
    EXPECT_EQ(doc->Client()->IsConnecting(), !c.sent.empty());
    if (c.sent.empty())
        return;
    // Lines are compared from the first received, since no earlier connection reached this server.
    ASSERT_TRUE(server.WaitForLines(c.sent.size()));
    Lines got;
    for (const auto& l : server.Lines())
        got.push_back(l.bytes);
    EXPECT_EQ(got, c.sent);
}

// Shown when the chosen entry lacks a user or nick name. The options dialog follows, and a
// connection is made only if it returns OK.
const std::string kNamesMissing =
    "ShowMessage(ユーザ名、またはニックネームが設定されていません。\\n設定してください。)";
const Calls kConnecting = {"PlayStatusAnimation(0)", App("接続中・・・・・")};
// The default font call appears because no font was stored in these cases.
const Calls kOptionsApplied = {"RunOptionsDialog(0)", "SetDisplayFont(|0|0)",
                               "ApplyWindowSettings()"};

// Takes the first list by value and appends the second, so the shared constants are left
// unchanged.
Calls Concat(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// With a password, pass goes out before CAP, nick and user. A missing user or nick name replaces
// both with the global names, so the entry's "nk" or "usr" is ignored. Cancelling the options
// dialog still applies settings but makes no connection.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredServers,
    ::testing::Values(ProfileCase{"PasswordGoesBeforeNick",
                                  "usr",
                                  "nk",
                                  "secret",
                                  true,
                                  kConnecting,
                                  {"pass secret\r\n", "CAP LS 302\r\n", "nick nk\r\n",
                                   "user usr * * :usr usr\r\n"}},
                      ProfileCase{"NoPassword",
                                  "usr",
                                  "nk",
                                  "",
                                  true,
                                  kConnecting,
                                  {"CAP LS 302\r\n", "nick nk\r\n", "user usr * * :usr usr\r\n"}},
                      ProfileCase{"NoUserNameTakesGlobalNamesAfterOk",
                                  "",
                                  "nk",
                                  "",
                                  true,
                                  Concat(Concat({kNamesMissing}, kOptionsApplied), kConnecting),
                                  {"CAP LS 302\r\n", "nick gn\r\n", "user gu * * :gu gu\r\n"}},
                      ProfileCase{"NoNickNameTakesGlobalNamesAfterOk",
                                  "usr",
                                  "",
                                  "",
                                  true,
                                  Concat(Concat({kNamesMissing}, kOptionsApplied), kConnecting),
                                  {"CAP LS 302\r\n", "nick gn\r\n", "user gu * * :gu gu\r\n"}},
                      ProfileCase{"NoUserNameCancelled",
                                  "",
                                  "nk",
                                  "",
                                  false,
                                  Concat({kNamesMissing}, kOptionsApplied),
                                  {}}),
    ByName);

} // namespace
