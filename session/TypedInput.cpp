/*
 * Turns what the user types or picks into actions. ExecuteInput sorts a line into a paste of
 * several messages, a slash command, the answer to a waiting prompt, or a message to the current
 * conversation, and ExecuteCommand does the same for menu identifiers. Slash words found in a
 * static table run the client's own commands; any other word goes to the server as a raw line,
 * except JOIN and PART, which are handled here. A send first passes ReadyToSend, and a send that
 * returns 0 is explained by TellLineRefused from the client's last refusal. Ignored nicks are
 * cached against the settings' generation, while joins and connects go through the connection
 * keeper.
 */
#include "session/TypedInput.h"

#include "irc/IrcMessage.h"
#include "platform/Utf8.h"
#include "session/SessionOperations.h"
#include "session/TextFormat.h"
#include "settings/SettingsSchema.h"

#include "ZephtalVersion.h"

#include <algorithm>
#include <utility>

using zephtal::Fill;
using zephtal::UpperAscii;

namespace {

// The escape byte. A typed line starting with it cancels a waiting prompt; with no prompt waiting,
// the line is refused with false.
constexpr char kEscape = 27;

struct PromptText {
    PromptMode mode;
    const char* text;
};
// One instruction line for each prompt mode. EnterPrompt shows the row whose mode matches, and
// PromptMode::None has no row, so entering it shows nothing.
const PromptText kPromptTexts[] = {
    {PromptMode::NewNick, "新しいニックネームを入力してEnterキーを押してください。"},
    {PromptMode::Channel, "入室したいチャンネル名を入力してEnterキーを押してください。"},
    {PromptMode::Topic, "トピックを入力してEnterキーを押してください。"},
    {PromptMode::PrivatePartner, "プライベートモードで話したい人の名前を入力してください。"},
    {PromptMode::KickReason, "退出させる理由を入力してください。"},
};

// A name without a channel prefix is taken to mean a "#" channel.
std::string NormaliseChannel(const std::string& name) {
    // Example: "foo" becomes "#foo", while a name that IsChannelName accepts is kept as it is.
    if (IsChannelName(name))
        return name;
    return "#" + name;
}

// Wraps the text in the IRC colour code: byte 0x03, the colour digit, the text, then 0x03 to close
// it. ColourLine('5', "x") gives "\x035x\x03".
std::string ColourLine(char colour, const std::string& text) {
    return std::string("\x03") + colour + text + "\x03";
}

} // namespace

// Keeps only references. m_client refers to the session's owning pointer, so it follows the client
// as it is made and dropped, which is why the code tests it before use in several places.
CTypedInput::CTypedInput(const SessionContext& context, ITypedInputHost& host,
                         CConversations& conversations, CServerEvents& events,
                         CConnectionKeeper& keeper)
    : m_settings(context.settings), m_ui(context.ui), m_options(context.options),
      m_client(context.client), m_display(context.display), m_host(host),
      m_conversations(conversations), m_events(events), m_keeper(keeper) {}

// Rebuilds both forms of the list from the settings. m_ignored keeps each nick as stored, for
// showing and saving, and m_ignoredKeys holds its ASCII upper-case form for lookups. The
// generation recorded here lets FollowIgnoredNicks tell when the settings have changed since.
void CTypedInput::LoadIgnoredNicks() const {
    m_ignored = settings::ReadIgnoredNicks(m_settings);
    m_ignoredKeys.clear();
    for (const std::string& nick : m_ignored)
        m_ignoredKeys.insert(UpperAscii(nick));
    m_ignoredGeneration = m_settings.Generation();
}

// Called before each read of the list, so a change made elsewhere, such as in the options dialog,
// is picked up without any notice to this class.
void CTypedInput::FollowIgnoredNicks() const {
    if (m_settings.Generation() != m_ignoredGeneration)
        LoadIgnoredNicks();
}

// True when a line may go to the current conversation. Otherwise it tells the user why and leaves
// in *answer what the caller returns: false for an offline page or no connection, true when only a
// conversation is missing.
bool CTypedInput::ReadyToSend(bool* answer) {
    // A page the reconnect keeps takes nothing until it is back: said, never queued.
    if (m_conversations.CurrentConversation() &&
        m_conversations.CurrentConversation()->IsOffline()) {
        // The offline case is tested first, so the user learns which wait stopped the line:
        // connected but not yet rejoined, or the whole connection being restored.
        m_display.PutAppLine(
            m_client && m_client->IsConnected()
                ? Fill(std::string("%sにはまだ入り直していないため、送信できませんでした。"),
                       {m_conversations.CurrentConversation()->GetName()})
                : std::string("サーバとの接続が切れているため、送信できませんでした。再接続を待って"
                              "います。"),
            true);
        *answer = false;
        return false;
    }
    if (!m_client || !m_client->IsConnected()) {
        m_display.PutAppLine(std::string("接続されていません。"), true);
        *answer = false;
        return false;
    }
    if (!m_conversations.CurrentConversation()) {
        m_display.PutAppLine(std::string("どこのチャンネルにも入室していません。"), true);
        *answer = true;
        return false;
    }
    // Reaching here means a connected client and a current conversation, which SendAction,
    // SendLines and SendToCurrent then dereference without testing again.
    return true;
}

// Explains a send that returned 0, using the client's last refusal. A full send queue gets its own
// line; every other refusal is reported as text holding a character that cannot be sent.
void CTypedInput::TellLineRefused() {
    if (m_client && m_client->LastSendRefusal() == SendRefusal::QueueFull)
        m_display.PutAppLine(
            std::string("送信待ちの行が多すぎるため、この行は送信されませんでした。"), true);
    else
        m_display.PutAppLine(
            std::string("送信できない文字を含むため、この行は送信されませんでした。"), true);
}

// Returns true once the action has been handed to the client, whether or not it was refused; only
// a ReadyToSend refusal returns that method's answer.
bool CTypedInput::SendAction(const std::string& text) {
    bool answer = true;
    if (!ReadyToSend(&answer))
        return answer;
    // As with a message, a text too long for one line goes out in pieces, each echoed as sent;
    // nothing is echoed of what the socket refused.
    if (m_client->SendAction(m_conversations.CurrentConversation()->GetName(), text) == 0)
        TellLineRefused();
    return true;
}

// The mode is stored first, so the next typed line that is neither a paste nor a slash command
// goes to AnswerPrompt.
void CTypedInput::EnterPrompt(PromptMode mode) {
    m_promptMode = mode;
    for (const PromptText& p : kPromptTexts)
        if (p.mode == mode)
            m_display.PutAppLine(std::string(p.text));
}

// ---- Typed input --------------------------------------------------------------------------

bool CTypedInput::ExecuteInput(const std::string& text) {
    // Several lines, as from a paste: each is a message of its own; none is read as a command.
    if (text.find_first_of("\r\n") != std::string::npos)
        return SendLines(text);
    // Slash commands are tested before the prompt, so a command typed while a prompt waits still
    // runs and leaves the prompt waiting.
    if (!text.empty() && text[0] == '/')
        return ExecuteSlashCommand(text);
    // The prompt comes before the escape test so that Escape cancels it inside AnswerPrompt; an
    // Escape with no prompt waiting only returns false.
    if (m_promptMode != PromptMode::None)
        return AnswerPrompt(text);
    if (!text.empty() && text[0] == kEscape)
        return false;
    bool answer = true;
    if (!ReadyToSend(&answer))
        return answer;
    // The send's result is not passed on: a refused line has already been reported, and the typed
    // line counts as taken.
    SendToCurrent(text);
    return true;
}

// Each non-empty piece between CR or LF bytes is sent as a message of its own. Sending stops at a
// negative result or at a full queue; in the second case the lines still left are counted for the
// user.
bool CTypedInput::SendLines(const std::string& text) {
    bool answer = true;
    if (!ReadyToSend(&answer))
        return answer;
    // Example "a\r\nb": "a" (0..1) is sent, the empty piece between CR and LF is skipped, "b" is
    // sent, and start reaches 5, past size 4, ending the loop. The <= lets a last line without a
    // newline be read.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start) {
            // Sending may close the conversation (the connection fails): stop there.
            if (!m_conversations.CurrentConversation())
                break;
            const std::string line = text.substr(start, end - start);
            const int result = m_conversations.CurrentConversation()->SendMessage(line);
            if (result < 0)
                break;
            // After a full queue, the lines still left are not tried and the user gets one count
            // for all of them. Any other refusal affects only this line, and the loop goes on.
            if (result == 0 && m_client->LastSendRefusal() == SendRefusal::QueueFull) {
                TellPasteCut(text, start);
                break;
            }
            if (result == 0)
                TellLineRefused();
        }
        start = end + 1;
    }
    return true;
}

// Counts the non-empty lines from the refused one to the end, split exactly as SendLines splits
// them, so the refused line is included: a refusal at "b" in "a\nb\nc" reports 2.
void CTypedInput::TellPasteCut(const std::string& text, std::size_t from) {
    std::size_t lines = 0;
    for (std::size_t start = from; start <= text.size();) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            ++lines;
        start = end + 1;
    }
    m_display.PutAppLine(
        Fill(std::string("送信待ちの行が多すぎるため、残りの%s行は送信されませんでした。"),
             {std::to_string(lines)}),
        true);
}

// The caller must already have made sure there is a current conversation (ReadyToSend does); its
// result goes back unchanged.
int CTypedInput::SendToCurrent(const std::string& line) {
    const int result = m_conversations.CurrentConversation()->SendMessage(line);
    // Nothing went out and nothing was shown: say so rather than lose the line silently.
    if (result == 0)
        TellLineRefused();
    return result;
}

namespace {

// A typed slash command: the whole line, the line after the slash, and its first word in upper
// case.
// The line from its n-th word on (words split at spaces), without the spaces before it.
std::string WordsAfter(const std::string& line, int n) {
    // Skips leading spaces, then n times jumps over a word and the spaces after it; runs of spaces
    // inside the kept part stay as typed. WordsAfter("msg bob hi", 1) finds the space at 3 and the
    // word at 4, giving "bob hi"; with too few words the result is empty.
    std::size_t pos = line.find_first_not_of(' ');
    for (int i = 0; i < n && pos != std::string::npos; ++i) {
        pos = line.find(' ', pos);
        if (pos != std::string::npos)
            pos = line.find_first_not_of(' ', pos);
    }
    return pos == std::string::npos ? std::string() : line.substr(pos);
}

// The first word of a line (words split at spaces).
std::string FirstWord(const std::string& line) {
    // The first word after any leading spaces: FirstWord("  bob hi") is "bob", and an empty or
    // all-space line gives an empty word.
    const std::string words = WordsAfter(line, 0);
    return words.substr(0, words.find(' '));
}

// Longer than any nick a server allows, and than the 200 bytes of a channel name.
constexpr std::size_t kMaxNickBytes = 64;
constexpr std::size_t kMaxChannelBytes = 200;

// What a typed message can be addressed to: a channel, or a name that could be a nick (no digit
// or "-" first, none of the marks of a prefix, a mask or a list). Nicks beyond ASCII pass, for
// the servers that allow them.
bool IsMessageTarget(const std::string& name) {
    // The length cap depends on the kind of name, 200 bytes for a channel and 64 for a nick; an
    // empty name fails at once.
    const bool channel = IsChannelName(name);
    if (name.empty() || name.size() > (channel ? kMaxChannelBytes : kMaxNickBytes))
        return false;
    if (!channel &&
        ((name[0] >= '0' && name[0] <= '9') || name[0] == '-' || name[0] == '$' || name[0] == ':'))
        return false;
    // Control bytes, space, DEL and comma are refused in any name, since they would split an IRC
    // parameter or a target list. ":" and "!", "@", "*", "?", "." are refused only in nicks, so
    // "bob!x" fails while "#a:b" passes, and bytes from 0x80 up pass.
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 0x7f || c == ',' || (c == ':' && !channel))
            return false;
        if (!channel && (c == '!' || c == '@' || c == '*' || c == '?' || c == '.'))
            return false;
    }
    return true;
}

// Views of strings that ExecuteSlashCommand holds, valid only while one command runs: the whole
// typed line, the line after the slash, and its first word in upper case.
struct SlashLine {
    const std::string& text;
    const std::string& rest;
    const std::string& word;
};

// A row of the command table: the upper-case word that must equal the typed word exactly, and a
// captureless function run with it, whose result ExecuteInput returns.
struct SlashCommand {
    const char* word;
    bool (*run)(CTypedInput& input, const SlashLine& line);
};

} // namespace

// Copies the static table into a new vector on each call; HELP prints it one row per line, and the
// interface's CommandHelpList is served from it.
std::vector<CommandHelp> CTypedInput::CommandHelpList() const {
    // What the user types, in the order the help shows it; any other word goes to the server.
    static const CommandHelp kHelp[] = {
        {"/msg 宛先 本文", "ニックネームかチャンネルに発言します。表示中の画面は切り替えません。"},
        {"/query ニックネーム [本文]",
         "その人との会話を開いて表示します。本文があれば発言します。"},
        {"/notice 宛先 本文", "ニックネームかチャンネルに通知(NOTICE)を送ります。"},
        {"/ctcp 宛先 種類 [引数]", "CTCPで問い合わせます(VERSION、PING、TIME、USERINFOなど)"
                                   "。PINGの応答でタイムラグが分かります。"},
        {"/me 動作", "動作を発言します。"},
        {"/away [理由]", "離席します。理由を省くと離席から戻ります。"},
        {"/ignore [ニックネーム]", "その人の発言を無視します。省くと無視している人を一覧します。"},
        {"/unignore ニックネーム", "無視をやめます。"},
        {"/connect", "サーバに接続します。"},
        {"/disconnect [メッセージ]", "サーバから切断します。"},
        {"/userlist, /unuserlist", "参加者の一覧を表示します / 隠します。"},
        {"/channellist, /unchannellist", "チャンネルの一覧を表示します / 隠します。"},
        {"/toolbar, /untoolbar", "ツールバーを表示します / 隠します。"},
        {"/about, /cversion, /copyright", "このプログラムの版と著作権を表示します。"},
        {"/clear", "表示中の画面を消去します。ログは消えません。"},
        {"/help", "コマンドの一覧を表示します。"},
    };
    return {std::begin(kHelp), std::end(kHelp)};
}

bool CTypedInput::ExecuteSlashCommand(const std::string& text) {
    // rest is the line after the slash, and word is its text up to the first space. A space right
    // after the slash, as in "/ msg", gives an empty word, which matches no row and goes to the
    // server.
    const std::string rest = text.substr(1);
    std::string word = rest.substr(0, rest.find(' '));
    // Only ASCII letters are raised to upper case, matching the table's ASCII words, so a word
    // holding other bytes never matches a row.
    for (char& c : word)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    namespace v = zephtal::version;

    // The client's own commands; any other word is an IRC command line.
    static constexpr SlashCommand kSlashCommands[] = {
        {"CVERSION",
         [](CTypedInput& input, const SlashLine&) {
             input.m_display.PutAppLine(v::kVersionLine);
             return true;
         }},
        {"COPYRIGHT",
         [](CTypedInput& input, const SlashLine&) {
             input.m_display.PutAppLine(std::string(v::kCopyright));
             return true;
         }},
        {"ABOUT",
         [](CTypedInput& input, const SlashLine&) {
             // The three lines are coloured 5, 3 and 2 in turn through ColourLine.
             input.m_display.PutAppLine(ColourLine('5', v::kVersionLine));
             input.m_display.PutAppLine(ColourLine('3', std::string(v::kCopyright)));
             input.m_display.PutAppLine(ColourLine('2', std::string(v::kComment)));
             return true;
         }},
        {"EGG",
         [](CTypedInput& input, const SlashLine&) {
             input.m_display.PutAppLine(std::string(v::kCredits));
             return true;
         }},
        {"USERLIST",
         [](CTypedInput& input, const SlashLine&) {
             input.m_ui.view->ShowMemberList(true);
             return true;
         }},
        {"UNUSERLIST",
         [](CTypedInput& input, const SlashLine&) {
             input.m_ui.view->ShowMemberList(false);
             return true;
         }},
        {"CHANNELLIST",
         [](CTypedInput& input, const SlashLine&) {
             input.m_ui.view->ShowChannelList(true);
             return true;
         }},
        {"UNCHANNELLIST",
         [](CTypedInput& input, const SlashLine&) {
             input.m_ui.view->ShowChannelList(false);
             return true;
         }},
        {"TOOLBAR",
         [](CTypedInput& input, const SlashLine&) {
             input.m_ui.frame->SetToolbarVisible(true);
             return true;
         }},
        {"UNTOOLBAR",
         [](CTypedInput& input, const SlashLine&) {
             input.m_ui.frame->SetToolbarVisible(false);
             return true;
         }},
        {"ME",
         [](CTypedInput& input, const SlashLine& line) {
             // The action is the rest after the word and one space, with any further spaces kept:
             // "/me  waves" gives " waves", and "/me" alone gives an empty text.
             return input.SendAction(line.rest.size() > line.word.size()
                                         ? line.rest.substr(line.word.size() + 1)
                                         : std::string());
         }},
        {"AWAY",
         [](CTypedInput& input, const SlashLine& line) {
             // The reason is every word after the first. With none, a bare AWAY is sent, which the
             // server reads as a return.
             input.SendAway(WordsAfter(line.rest, 1));
             return true;
         }},
        {"IGNORE",
         [](CTypedInput& input, const SlashLine& line) {
             // Only the first word after IGNORE is used; with none, the ignored nicks are listed
             // instead.
             const std::string nick = WordsAfter(line.rest, 1);
             if (nick.empty())
                 input.ListIgnoredNicks();
             else
                 input.IgnoreNick(nick.substr(0, nick.find(' ')));
             return true;
         }},
        {"UNIGNORE",
         [](CTypedInput& input, const SlashLine& line) {
             const std::string nick = WordsAfter(line.rest, 1);
             // A nick is required here: without one the command is refused, and ExecuteInput
             // returns false.
             if (nick.empty()) {
                 input.m_display.PutAppLine(std::string("ニックネームを指定してください。"), true);
                 return false;
             }
             input.UnignoreNick(nick.substr(0, nick.find(' ')));
             return true;
         }},
        {"MSG", [](CTypedInput& input,
                   const SlashLine& line) { return input.MessageTo(WordsAfter(line.rest, 1)); }},
        {"QUERY", [](CTypedInput& input,
                     const SlashLine& line) { return input.QueryNick(WordsAfter(line.rest, 1)); }},
        {"NOTICE", [](CTypedInput& input,
                      const SlashLine& line) { return input.NoticeTo(WordsAfter(line.rest, 1)); }},
        {"CTCP", [](CTypedInput& input,
                    const SlashLine& line) { return input.CtcpTo(WordsAfter(line.rest, 1)); }},
        {"CLEAR",
         [](CTypedInput& input, const SlashLine&) {
             // The page on screen is the current conversation's; without one, the console.
             input.m_ui.view->ClearPage(input.m_conversations.CurrentConversation()
                                            ? input.m_conversations.CurrentConversation()->GetName()
                                            : std::string("Console"));
             return true;
         }},
        {"HELP",
         [](CTypedInput& input, const SlashLine&) {
             // Each help row is shown as its usage, two spaces, then its one-line description.
             for (const CommandHelp& row : input.CommandHelpList())
                 input.m_display.PutAppLine(row.usage + "  " + row.line);
             return true;
         }},
        // Recognised; there is no separate status bar to switch.
        {"STATUSBAR", [](CTypedInput&, const SlashLine&) { return true; }},
        {"UNSTATUSBAR", [](CTypedInput&, const SlashLine&) { return true; }},
        {"CONNECT",
         [](CTypedInput& input, const SlashLine&) {
             // Connecting is tested before connected, so a connect already under way gets its own
             // refusal; both cases return false and open no dialog.
             if (input.m_client->IsConnecting()) {
                 input.m_display.PutAppLine(std::string("すでに接続中です。"), true);
                 return false;
             }
             if (input.m_client->IsConnected()) {
                 input.m_display.PutAppLine(std::string("すでに接続しています。"), true);
                 return false;
             }
             input.ConnectWithDialog();
             return true;
         }},
        {"DISCONNECT",
         [](CTypedInput& input, const SlashLine& line) {
             // With no socket open but the keeper waiting to reconnect, the command only ends that
             // wait.
             if (!input.m_client->IsOpen() && input.m_keeper.IsRunning()) {
                 input.m_host.CancelReconnect(true);
                 return true;
             }
             if (!input.m_client->IsOpen()) {
                 input.m_display.PutAppLine(std::string("すでに切断されています。"), true);
                 return false;
             }
             // The input line's text, as the view gives it; when it is not this command itself, it
             // is used as the quit message.
             std::string quitMessage = input.m_ui.view->TakeInputText();
             // Typed into the input line, the line taken is this command itself: the words
             // after it are the message, not the command.
             if (quitMessage == line.text) {
                 // Example "/disconnect bye": rest is "disconnect bye", the first non-space from
                 // offset 10 is at 11, so the message is "bye". With no words after it the message
                 // is empty, and DisconnectAll falls back to the stored one.
                 const std::size_t start = line.rest.find_first_not_of(' ', line.word.size());
                 quitMessage = start == std::string::npos ? std::string() : line.rest.substr(start);
             }
             input.DisconnectAll(quitMessage);
             return true;
         }},
    };

    for (const SlashCommand& command : kSlashCommands)
        if (word == command.word)
            return command.run(*this, {text, rest, word});

    // Returns true though nothing went out: the line was taken and answered with the not-connected
    // notice.
    if (!m_client->IsConnected()) {
        m_display.PutAppLine(std::string("接続されていません。"), true);
        return true;
    }
    // An IRC command line of the user's own; a stand-in prefix lets it parse like one from the
    // server.
    CIrcMessage m;
    // Example: with the nick "me", "/JOIN #a key" becomes ":me JOIN #a key", so Parse fills type
    // and channel as it would for a server line.
    m.rawLine = ":" + m_client->GetNick() + " " + rest;
    m.Parse();
    // JOIN is handled here so its channels pass the room check and go to the keeper. The keys are
    // the words from the third on, of which JoinChannels keeps the first.
    if (m.type == msgJoin)
        return JoinChannels(m.channel, WordsAfter(rest, 2));
    if (m.type != msgPart) {
        // Every other command goes out exactly as typed after the slash, with CRLF added.
        m_client->SendRaw(rest + "\r\n");
        return true;
    }
    // A named channel is normalised ("foo" becomes "#foo") and parted; with no channel named, the
    // current conversation is left, whether private or a channel.
    if (!m.channel.empty())
        PartChannel(NormaliseChannel(m.channel), WordsAfter(rest, 2));
    else if (m_conversations.CurrentConversation())
        LeaveConversation(m_conversations.CurrentConversation());
    else
        m_display.PutAppLine(std::string("どこのチャンネルにも入室していません。"), true);
    return true;
}

bool CTypedInput::AnswerPrompt(const std::string& text) {
    // Escape clears the prompt and returns false, as for a cancelled line.
    if (!text.empty() && text[0] == kEscape) {
        m_promptMode = PromptMode::None;
        m_display.PutAppLine(std::string("操作がキャンセルされました。"));
        return false;
    }
    const PromptMode mode = m_promptMode;
    // The mode is cleared before acting, so an answer that fails does not leave the prompt
    // waiting; only the channel prompt sets it again below.
    m_promptMode = PromptMode::None;
    switch (mode) {
    case PromptMode::NewNick:
        m_client->ChangeNick(text);
        return true;
    case PromptMode::Channel:
        // JoinChannel returns false only for a channel already joined, which it also selects; the
        // prompt then stays for another name.
        if (!JoinChannel(NormaliseChannel(text))) {
            m_promptMode = PromptMode::Channel; // still waiting for a channel to join
            return false;
        }
        return true;
    case PromptMode::Topic:
        if (m_conversations.CurrentConversation())
            m_conversations.CurrentConversation()->SetTopic(text);
        return true;
    case PromptMode::PrivatePartner:
        // Whether the private page opened is what ExecuteInput returns.
        return m_conversations.OpenPrivateConversation(text);
    case PromptMode::KickReason: {
        // The nick is whichever member is selected now, when the reason is typed, not when Kick
        // was chosen.
        const std::string nick = m_ui.view->SelectedMember();
        if (!nick.empty() && m_conversations.CurrentConversation())
            m_conversations.CurrentConversation()->Kick(nick, text);
        return true;
    }
    case PromptMode::None:
        break;
    }
    return true;
}

bool CTypedInput::JoinChannel(const std::string& channel, const std::string& key) {
    // Returns false only for a channel already joined. A join refused for lack of room, or one
    // handed to the keeper, returns true.
    if (m_conversations.IsActiveConversation(channel)) {
        m_display.PutAppLine(std::string("そのチャンネルにはすでに入室しています。"), true);
        // The page shown is where typed lines go, so it becomes the current conversation.
        m_conversations.SelectConversation(channel);
        return false;
    }
    // Told here rather than parted again once the server confirms it.
    if (!m_conversations.FindConversation(channel) &&
        !m_conversations.HasRoomForConversation(channel, true))
        return true;
    // The join goes to the keeper as a list of one channel and its key, which is empty unless
    // given.
    m_keeper.Join({{channel, key}});
    return true;
}

bool CTypedInput::JoinChannels(const std::string& channels, const std::string& keys) {
    // "#a,#b k1,k2": each key belongs to the channel in its place.
    const auto split = [](const std::string& list) {
        std::vector<std::string> words;
        // Splits at commas and keeps empty pieces: "#a,,#b" gives "#a", "", "#b", and an empty
        // list gives one empty word, so keyList[0] below always exists.
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t end = std::min(list.find(',', start), list.size());
            words.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        return words;
    };
    const std::vector<std::string> names = split(channels);
    // Only the first word of keys counts; keys are matched to channels by position in the list.
    const std::vector<std::string> keyList = split(keys.substr(0, keys.find(' ')));
    // A single channel takes JoinChannel's path, with its already-joined notice and selection.
    if (names.size() == 1)
        return JoinChannel(NormaliseChannel(names[0]), keyList[0]);
    std::vector<CConnectionKeeper::ChannelKey> joins;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Empty pieces from doubled commas are skipped, but their position still counts, so the
        // keys stay aligned with their channels.
        if (names[i].empty())
            continue;
        const std::string channel = NormaliseChannel(names[i]);
        // Channels already joined, or with no room for a new page, are left out without
        // JoinChannel's notice, and the rest go to the keeper in one call. Example "#a,#b k1": #a
        // with k1, #b with no key.
        if (m_conversations.IsActiveConversation(channel) ||
            (!m_conversations.FindConversation(channel) &&
             !m_conversations.HasRoomForConversation(channel, true)))
            continue;
        joins.push_back({channel, i < keyList.size() ? keyList[i] : std::string()});
    }
    m_keeper.Join(joins);
    return true;
}

void CTypedInput::PartChannel(const std::string& channel, const std::string& reason) {
    // A reason typed with the command wins over the stored one.
    const std::string sent =
        reason.empty() ? settings::Get(m_settings, settings::PartMessage) : reason;
    // When the client refuses the PART, the client's own error text is shown.
    if (!m_client->Part(channel, sent))
        m_display.PutAppLine(m_client->GetLastErrorText(), true);
}

void CTypedInput::LeaveConversation(CChatChannel* conversation, const std::string& reason) {
    // A joined channel is only parted on the server here; its page is not closed by this call.
    if (!conversation->IsPrivate() && !conversation->IsOffline()) {
        PartChannel(conversation->GetName(), reason);
        return;
    }
    // Nothing goes to the server: a PART to a nickname would only be refused, and a channel
    // kept through a reconnect is not joined there; it is not joined again either.
    m_keeper.Forget(conversation->GetName());
    // The name and whether it was current are read before Leave and RemoveConversation, since the
    // view is closed by name after them and a new current conversation is chosen only when needed.
    const bool wasCurrent = conversation == m_conversations.CurrentConversation();
    const std::string name = conversation->GetName();
    conversation->Leave();
    m_conversations.RemoveConversation(conversation->Key());
    m_ui.view->CloseTargetView(name);
    if (wasCurrent)
        m_conversations.ChooseNewCurrent();
    m_conversations.AfterConversationClosed();
}

void CTypedInput::RequestChannelList() {
    // Goes through ExecuteInput, where "/list" matches no client command and so is sent to the
    // server as LIST.
    if (m_client && m_client->IsConnected())
        ExecuteInput("/list");
    else
        m_display.PutAppLine(std::string("サーバに接続されていません。"), true);
}

// ---- Connecting, disconnecting, private conversations -------------------------------------

void CTypedInput::ConnectWithDialog() {
    // Without a dialog service nothing happens.
    if (!m_ui.dialogs)
        return;
    // The answer may come after this method has returned, so the client is tested again then,
    // since it may be gone by the time the dialog closes.
    m_ui.dialogs->RunConnectDialog([this](std::optional<ConnectValues> values) {
        if (!values || !m_client)
            return;
        ConnectTo({values->host, values->port, "", values->userName, values->nickName, values->tls,
                   "", "", values->encoding, values->sasl});
    });
}

void CTypedInput::ConnectTo(const ConnectTarget& target) {
    // The user's own connect replaces whatever the last connection would have come back to.
    m_host.CancelReconnect(true);
    m_ui.frame->PlayStatusAnimation(0);
    m_display.PutAppLine(std::string("接続中・・・・・"));
    // The log folder is set before the keeper connects, so the new connection's logs go under its
    // network.
    m_conversations.SetLogNetworkFolder(CConnectionKeeper::LogNetworkFolder(m_settings, target));
    m_keeper.Connect(target);
}

void CTypedInput::DisconnectAll(const std::string& quitMessage) {
    m_host.CancelReconnect(true);
    // Only a reconnect wait was there to end.
    if (!m_client->IsOpen())
        return;
    m_display.PutAppLine(std::string("切断中・・・・・"));
    // Conversations are closed before the QUIT goes out; an empty quit message falls back to the
    // stored one.
    m_conversations.CloseAllConversations();
    m_client->Disconnect(quitMessage.empty() ? settings::Get(m_settings, settings::QuitMessage)
                                             : quitMessage);
}

// ---- Away and ignored nicknames ----------------------------------------------------------

void CTypedInput::SendAway(const std::string& text) {
    if (!m_client->IsConnected()) {
        m_display.PutAppLine(std::string("接続されていません。"), true);
        return;
    }
    // The text goes to the server events before AWAY is sent, so the server's confirmation can
    // show it; an empty text sends a bare AWAY.
    m_events.AskedAway(text);
    m_client->SendRaw(text.empty() ? std::string("AWAY\r\n") : "AWAY :" + text + "\r\n");
}

bool CTypedInput::IsIgnored(const std::string& nick) const {
    FollowIgnoredNicks();
    // The emptiness test avoids upper-casing the nick when nothing is ignored.
    return !m_ignoredKeys.empty() && m_ignoredKeys.count(UpperAscii(nick)) != 0;
}

void CTypedInput::IgnoreNick(const std::string& nick) {
    // Duplicates are refused regardless of ASCII case, so "bob" and "BOB" count as one; IsIgnored
    // reloads the list first.
    if (IsIgnored(nick)) {
        m_display.PutAppLine(Fill(std::string("%sさんはすでに無視しています。"), {nick}), true);
        return;
    }
    // The cap counts stored entries; once settings::kMaxIgnoredNicks is reached, adding is refused
    // with a line naming the cap.
    if (m_ignored.size() >= std::size_t(settings::kMaxIgnoredNicks)) {
        m_display.PutAppLine(Fill(std::string("無視できるのは%s人までです。"),
                                  {std::to_string(settings::kMaxIgnoredNicks)}),
                             true);
        return;
    }
    // Both forms are updated in memory before saving, so the saved list and the lookup set agree
    // without a reload.
    m_ignored.push_back(nick);
    m_ignoredKeys.insert(UpperAscii(nick));
    SaveIgnoredNicks();
    m_display.PutAppLine(Fill(std::string("%sさんの発言を無視します。"), {nick}));
}

void CTypedInput::UnignoreNick(const std::string& nick) {
    FollowIgnoredNicks();
    // Found by upper-case key but removed in its stored spelling: with "Bob" ignored, "/unignore
    // BOB" removes it and the line names "Bob".
    const std::string key = UpperAscii(nick);
    const auto found = std::find_if(m_ignored.begin(), m_ignored.end(),
                                    [&](const std::string& n) { return UpperAscii(n) == key; });
    if (found == m_ignored.end()) {
        m_display.PutAppLine(Fill(std::string("%sさんは無視していません。"), {nick}), true);
        return;
    }
    const std::string listed = *found;
    m_ignored.erase(found);
    m_ignoredKeys.erase(key);
    SaveIgnoredNicks();
    m_display.PutAppLine(Fill(std::string("%sさんの無視を解除しました。"), {listed}));
}

void CTypedInput::SaveIgnoredNicks() {
    settings::WriteIgnoredNicks(m_settings, m_ignored);
    // To the file at once, as the options dialog does: a typed change is as much the user's.
    m_settings.Save();
}

void CTypedInput::ListIgnoredNicks() {
    FollowIgnoredNicks();
    if (m_ignored.empty()) {
        m_display.PutAppLine(std::string("無視しているニックネームはありません。"));
        return;
    }
    // Joined with single spaces, in stored order.
    std::string names;
    for (const std::string& nick : m_ignored)
        names += (names.empty() ? "" : " ") + nick;
    m_display.PutAppLine(std::string("無視しているニックネーム: ") + names);
}

// ---- Messages to a name: /msg, /query, /notice, /ctcp ------------------------------------

bool CTypedInput::CheckTypedTarget(const std::string& target, const char* usage) {
    // Checked in order: a missing target gets the usage, an unfit name gets the name, and only
    // then is the connection tested, so a bad name is reported even while offline.
    if (target.empty()) {
        m_display.PutAppLine(Fill(std::string("宛先を指定してください(%s)。"), {usage}), true);
        return false;
    }
    if (!IsMessageTarget(target)) {
        m_display.PutAppLine(
            Fill(std::string("%sはニックネームやチャンネル名として使えません。"), {target}), true);
        return false;
    }
    if (!m_client->IsConnected()) {
        m_display.PutAppLine(std::string("接続されていません。"), true);
        return false;
    }
    return true;
}

// Only a notice: the message still goes, but replies from an ignored nick will not be shown.
void CTypedInput::NoteIgnoredPartner(const std::string& nick) {
    if (IsIgnored(nick))
        m_display.PutAppLine(
            Fill(std::string("%sさんは無視しているため、返事は表示されません。"), {nick}));
}

bool CTypedInput::MessageTo(const std::string& words) {
    // The target is the first word, and the text is every word after it, with inner spacing kept.
    const std::string target = FirstWord(words);
    const std::string text = WordsAfter(words, 1);
    if (!CheckTypedTarget(target, "/msg 宛先 本文"))
        return false;
    if (text.empty()) {
        m_display.PutAppLine(std::string("本文を指定してください(/msg 宛先 本文)。"), true);
        return false;
    }
    CChatChannel* conversation = m_conversations.FindConversation(target);
    // A page that is no longer active counts as none, so the line goes out through the client
    // directly.
    if (conversation && !conversation->IsActive())
        conversation = nullptr;
    // A nick's page opens behind the one on screen, as when the partner starts; past the cap
    // the message still goes, shown in the console as to a channel not joined.
    if (!conversation && !IsChannelName(target) &&
        m_conversations.HasRoomForConversation(target, true) &&
        m_conversations.OpenIncomingPrivateConversation(target))
        conversation = m_conversations.FindConversation(target);
    // Only a nick gets the ignored-partner notice; channels are not checked.
    if (!IsChannelName(target))
        NoteIgnoredPartner(target);
    // An offline page takes nothing, as in ReadyToSend, and the message is not sent past it
    // through the client.
    if (conversation && conversation->IsOffline()) {
        m_display.PutAppLine(
            Fill(std::string("%sにはまだ入り直していないため、送信できませんでした。"),
                 {conversation->GetName()}),
            true);
        return false;
    }
    // The conversation's own path: split, paced, converted, shown and logged as a line typed
    // on its page.
    const int result =
        conversation ? conversation->SendMessage(text) : m_client->SendMessage(target, text);
    // Returns true even when refused: the refusal has been explained, and the typed line counts as
    // taken.
    if (result == 0)
        TellLineRefused();
    return true;
}

bool CTypedInput::QueryNick(const std::string& words) {
    const std::string nick = FirstWord(words);
    const std::string text = WordsAfter(words, 1);
    // Channel names are refused before the target check, with a line pointing to /join.
    if (IsChannelName(nick)) {
        m_display.PutAppLine(
            std::string("/queryにはニックネームを指定してください。チャンネルには/joinで入室"
                        "します。"),
            true);
        return false;
    }
    // Stops with false if the name is unfit, there is no connection, or the private page could not
    // be opened.
    if (!CheckTypedTarget(nick, "/query ニックネーム [本文]") ||
        !m_conversations.OpenPrivateConversation(nick))
        return false;
    NoteIgnoredPartner(nick);
    if (text.empty())
        return true;
    // The text goes through ReadyToSend and SendToCurrent, so it reaches whichever conversation is
    // current after the open.
    bool answer = true;
    if (!ReadyToSend(&answer))
        return answer;
    SendToCurrent(text);
    return true;
}

bool CTypedInput::NoticeTo(const std::string& words) {
    const std::string target = FirstWord(words);
    const std::string text = WordsAfter(words, 1);
    if (!CheckTypedTarget(target, "/notice 宛先 本文"))
        return false;
    if (text.empty()) {
        m_display.PutAppLine(std::string("本文を指定してください(/notice 宛先 本文)。"), true);
        return false;
    }
    // A notice opens no page and goes through the client directly.
    if (m_client->SendNotice(target, text) == 0)
        TellLineRefused();
    return true;
}

bool CTypedInput::CtcpTo(const std::string& words) {
    const std::string target = FirstWord(words);
    // The CTCP type is the second word, upper-cased, and the argument is everything from the third
    // word on: "/ctcp bob ping 123" sends PING with "123".
    const std::string keyword = UpperAscii(FirstWord(WordsAfter(words, 1)));
    const std::string argument = WordsAfter(words, 2);
    if (!CheckTypedTarget(target, "/ctcp 宛先 種類 [引数]"))
        return false;
    // A type must be 1 to 32 bytes of A-Z, 0-9, "_" or "-", checked after upper-casing, so "ping"
    // passes and "pi.ng" does not.
    const bool word =
        !keyword.empty() && keyword.size() <= 32 &&
        std::all_of(keyword.begin(), keyword.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        });
    if (!word) {
        m_display.PutAppLine(
            std::string("CTCPの種類を英数字で指定してください(/ctcp 宛先 種類 [引数])。"), true);
        return false;
    }
    const int result = m_client->CtcpQuery(target, keyword, argument);
    // A positive result is confirmed to the user and zero is explained as a refusal; a negative
    // result adds nothing here.
    if (result == 0)
        TellLineRefused();
    else if (result > 0)
        m_display.PutAppLine(Fill(std::string("%sにCTCP %sを送りました。"), {target, keyword}));
    return true;
}

// ---- Menu commands ------------------------------------------------------------------------

void CTypedInput::ConnectWithProfile(int n) {
    // The passwords are read from the secret store at start-up: a connect asked before it
    // answered goes on once it has.
    if (m_options.secrets && !m_options.secrets->IsReady()) {
        // std::exchange stores the newest profile and returns the earlier one. Only a request that
        // finds 0 registers a WhenReady callback; later ones just replace the number, so asking
        // for 2 and then 3 connects profile 3, once.
        if (std::exchange(m_profileAfterSecrets, n) == 0)
            m_options.secrets->WhenReady([this, alive = std::weak_ptr<int>(m_lifetime)] {
                // The weak pointer to m_lifetime has expired once this object is gone, so a late
                // answer does nothing.
                if (alive.expired())
                    return;
                // The number is read and reset together, so a request made after this point
                // registers a callback again.
                const int profile = std::exchange(m_profileAfterSecrets, 0);
                if (m_client)
                    ConnectWithProfile(profile);
            });
        return;
    }
    std::vector<settings::ServerProfile> profiles = settings::ReadServerProfiles(m_settings);
    // Profiles are numbered from 1, matching the menu offsets; any other number does nothing.
    if (n < 1 || n > int(profiles.size()))
        return;
    settings::ServerProfile& p = profiles[n - 1];
    // A profile from an older file gets its identity now: a certificate trusted for it is
    // written by it.
    if (p.id.empty()) {
        p.id = settings::NewServerId();
        // The new id is saved at once under this profile's key.
        m_settings.SetString(settings::ServerIdKey(n), p.id);
        m_settings.Save();
    }
    ConnectTarget target{p.host,
                         p.port,
                         p.password,
                         p.userName,
                         p.nickName,
                         p.tls,
                         settings::TrustedFingerprint(p),
                         p.id,
                         p.encoding,
                         {p.sasl, p.saslAccount, p.saslPassword, p.saslPlainWithoutTls,
                          p.clientCert, p.clientCertPassword},
                         p.setName,
                         p.channels};
    // With both names set the connection starts now; otherwise the user is told, and the options
    // dialog opens on its first page.
    if (!target.userName.empty() && !target.nickName.empty()) {
        ConnectTo(target);
        return;
    }
    if (!m_ui.dialogs)
        return;
    m_ui.dialogs->ShowMessage(
        std::string("ユーザ名、またはニックネームが設定されていません。\n設定してください。"));
    // The target is copied into the callback. After OK, the user and nick names come from the
    // general settings in place of the profile's, and the rest of the profile stays as read.
    RunOptions(command::OptionsFirstPage, [=, this](bool accepted) mutable {
        if (!accepted || !m_client)
            return;
        target.userName = settings::Get(m_settings, settings::UserName);
        target.nickName = settings::Get(m_settings, settings::NickName);
        ConnectTo(target);
    });
}

void CTypedInput::RunOptions(int initialPage, std::function<void(bool)> closed) {
    if (!m_ui.dialogs)
        return;
    m_ui.dialogs->RunOptionsDialog(initialPage, [this, closed = std::move(closed)](bool accepted) {
        // Every page is reachable whichever page the dialog opened on, and Apply may have
        // changed settings before a Cancel: so every closing brings the program up to date.
        m_host.TakeChangedSettings();
        // The caller's callback runs after the settings have been taken, so it reads the updated
        // values.
        closed(accepted);
    });
}

namespace {

// What the enable rules read, gathered once for each question.
struct CommandState {
    // Read once for each IsCommandEnabled call, so every rule sees the same client state.
    bool connecting;
    bool connected;
    bool open; // registering counts: there is a connection to end
    std::string ownNick;
};

} // namespace

// A menu command: its identifier, what it does, and when it is enabled. Both functions are
// captureless lambdas held as plain pointers.
struct CTypedInput::MenuCommand {
    int id;
    void (*run)(CTypedInput& input);
    bool (*enabled)(const CTypedInput& input, const CommandState& state);
};

// Looks the identifier up linearly in a static table and returns null for an unknown one. The
// rules that take extra parameters are wrapped in per-row lambdas to fit the table's signature.
const CTypedInput::MenuCommand* CTypedInput::FindMenuCommand(int id) {
    static constexpr auto always = [](const CTypedInput&, const CommandState&) { return true; };
    static constexpr auto connected = [](const CTypedInput&, const CommandState& s) {
        return s.connected;
    };
    static constexpr auto disconnected = [](const CTypedInput&, const CommandState& s) {
        return !s.connecting && !s.connected;
    };
    static constexpr auto memberSelected = [](const CTypedInput& input, const CommandState& s) {
        return s.connected && !input.m_ui.view->SelectedMember().empty();
    };
    // Someone else in the current channel, with the user its operator.
    static constexpr auto canModerate = [](const CTypedInput& input, const CommandState& s,
                                           const std::string& nick) {
        // The user's own nick must be an operator of the current conversation, and the target must
        // be someone else.
        return s.connected && input.m_conversations.CurrentConversation() && !nick.empty() &&
               nick != s.ownNick &&
               input.m_conversations.CurrentConversation()->IsOperator(s.ownNick);
    };
    // Someone else, and not the partner of the private conversation shown.
    static constexpr auto otherMember = [](const CTypedInput& input, const CommandState& s) {
        const std::string nick = input.m_ui.view->SelectedMember();
        // In a private conversation the name is the partner's, so WHOIS and a new private page are
        // not offered for the partner shown.
        return s.connected && !nick.empty() && nick != s.ownNick &&
               !(input.m_conversations.CurrentConversation() &&
                 nick == input.m_conversations.CurrentConversation()->GetName());
    };
    // A channel chosen in the list, joined or not as the command needs.
    static constexpr auto selectedChannel = [](const CTypedInput& input, const CommandState& s,
                                               bool joined) {
        const std::string channel = input.m_ui.view->SelectedChannel();
        if (!s.connected || channel.empty())
            return false;
        // The list's channel must already be joined for PartSelected and must not be joined for
        // JoinSelected.
        return input.m_conversations.IsActiveConversation(channel) == joined;
    };

    static constexpr MenuCommand kMenuCommands[] = {
        {command::Connect, [](CTypedInput& input) { input.ConnectWithDialog(); }, disconnected},
        {command::Disconnect,
         [](CTypedInput& input) { input.DisconnectAll(input.m_ui.view->TakeInputText()); },
         // A reconnect wait is ended by it too.
         [](const CTypedInput& input, const CommandState& s) {
             // Enabled while a connection is open, registration included, or while the keeper
             // waits to reconnect.
             return s.open || input.m_keeper.IsRunning();
         }},
        {command::EditServers,
         [](CTypedInput& input) { input.RunOptions(command::OptionsServerPage, [](bool) {}); },
         always},
        {command::EditChannels,
         [](CTypedInput& input) { input.RunOptions(command::OptionsChannelPage, [](bool) {}); },
         always},
        {command::Options,
         [](CTypedInput& input) { input.RunOptions(command::OptionsFirstPage, [](bool) {}); },
         always},
        {command::SetupWizard,
         [](CTypedInput& input) {
             if (input.m_ui.dialogs)
                 input.m_ui.dialogs->RunSetupWizard([&input](int profile) {
                     // The profile chosen in the wizard connects only if the client exists and has
                     // no connection open.
                     if (input.m_client && !input.m_client->IsOpen())
                         input.ConnectWithProfile(profile);
                 });
         },
         always},
        {command::Join,
         [](CTypedInput& input) {
             // Text in the input line is taken as the channel; with none, the channel prompt waits
             // for the next line.
             const std::string text = input.m_ui.view->TakeInputText();
             if (text.empty())
                 input.EnterPrompt(PromptMode::Channel);
             else
                 input.JoinChannel(NormaliseChannel(text));
         },
         connected},
        {command::JoinSelected,
         [](CTypedInput& input) {
             const std::string channel = input.m_ui.view->SelectedChannel();
             if (!channel.empty())
                 input.JoinChannel(channel);
         },
         [](const CTypedInput& input, const CommandState& s) {
             return selectedChannel(input, s, false);
         }},
        {command::Part,
         [](CTypedInput& input) {
             if (input.m_conversations.CurrentConversation())
                 input.LeaveConversation(input.m_conversations.CurrentConversation());
         },
         [](const CTypedInput& input, const CommandState& s) {
             return s.connected && input.m_conversations.CurrentConversation();
         }},
        {command::PartSelected,
         [](CTypedInput& input) {
             const std::string channel = input.m_ui.view->SelectedChannel();
             if (!channel.empty() && input.m_conversations.IsActiveConversation(channel))
                 input.PartChannel(channel);
         },
         [](const CTypedInput& input, const CommandState& s) {
             return selectedChannel(input, s, true);
         }},
        {command::ChangeNick,
         [](CTypedInput& input) {
             const std::string text = input.m_ui.view->TakeInputText();
             if (text.empty())
                 input.EnterPrompt(PromptMode::NewNick);
             else
                 input.m_client->ChangeNick(text);
         },
         connected},
        {command::ChangeTopic,
         [](CTypedInput& input) {
             const std::string text = input.m_ui.view->TakeInputText();
             if (text.empty())
                 input.EnterPrompt(PromptMode::Topic);
             else if (input.m_conversations.CurrentConversation())
                 input.m_conversations.CurrentConversation()->SetTopic(text);
         },
         [](const CTypedInput& input, const CommandState& s) {
             // Needs at least one open conversation as well as a current one.
             return s.connected && input.m_conversations.CurrentConversation() &&
                    input.m_conversations.ConversationCount() != 0;
         }},
        {command::Kick,
         [](CTypedInput& input) {
             // The input line holds the reason; the nick is the member selected when the kick
             // runs.
             const std::string reason = input.m_ui.view->TakeInputText();
             if (reason.empty())
                 input.EnterPrompt(PromptMode::KickReason);
             else if (input.m_conversations.CurrentConversation())
                 input.m_conversations.CurrentConversation()->Kick(
                     input.m_ui.view->SelectedMember(), reason);
         },
         [](const CTypedInput& input, const CommandState& s) {
             return canModerate(input, s, input.m_ui.view->SelectedMember());
         }},
        {command::GiveOperator,
         [](CTypedInput& input) {
             const std::string nick = input.m_ui.view->SelectedMember();
             if (!nick.empty() && input.m_conversations.CurrentConversation())
                 input.m_conversations.CurrentConversation()->SetMode(nick, "+o");
         },
         [](const CTypedInput& input, const CommandState& s) {
             const std::string nick = input.m_ui.view->SelectedMember();
             // Operator status is offered only to a member who does not already have it.
             return canModerate(input, s, nick) &&
                    !input.m_conversations.CurrentConversation()->IsOperator(nick);
         }},
        {command::CtcpVersion,
         [](CTypedInput& input) {
             // These three CTCP queries accept any selected member, the user included, unlike
             // WHOIS and the private page.
             if (const std::string nick = input.m_ui.view->SelectedMember(); !nick.empty())
                 input.m_client->CtcpVersion(nick);
         },
         memberSelected},
        {command::CtcpPing,
         [](CTypedInput& input) {
             if (const std::string nick = input.m_ui.view->SelectedMember(); !nick.empty())
                 input.m_client->CtcpPing(nick);
         },
         memberSelected},
        {command::CtcpUserinfo,
         [](CTypedInput& input) {
             if (const std::string nick = input.m_ui.view->SelectedMember(); !nick.empty())
                 input.m_client->CtcpUserinfo(nick);
         },
         memberSelected},
        {command::Whois,
         [](CTypedInput& input) {
             if (const std::string nick = input.m_ui.view->SelectedMember(); !nick.empty())
                 input.m_client->Whois(nick);
         },
         otherMember},
        {command::OpenPrivate,
         [](CTypedInput& input) {
             const std::string nick = input.m_ui.view->SelectedMember();
             if (nick.empty())
                 input.EnterPrompt(PromptMode::PrivatePartner);
             else
                 input.m_conversations.OpenPrivateConversation(nick);
         },
         otherMember},
        {command::About, [](CTypedInput& input) { input.ExecuteInput("/about"); }, always},
    };

    for (const MenuCommand& row : kMenuCommands)
        if (row.id == id)
            return &row;
    return nullptr;
}

void CTypedInput::ExecuteCommand(int id) {
    // The strict comparisons leave out offset 0 of each range, so every entry starts at 1.
    // Example: 3586 connects profile 2.
    if (id > command::ServerProfileBase && id < command::ConversationBase) {
        ConnectWithProfile(id - command::ServerProfileBase);
        return;
    }
    if (id > command::ConversationBase && id < command::StoredChannelBase) {
        // A conversation entry leaves that conversation: a joined channel is parted, and a private
        // or offline page is closed.
        if (CChatChannel* conversation =
                m_conversations.ConversationByOrder(id - command::ConversationBase))
            LeaveConversation(conversation);
        return;
    }
    if (id > command::StoredChannelBase && id <= command::StoredChannelLast) {
        // A stored-channel entry reads its name from the settings; a channel already joined is
        // only selected.
        const std::string channel =
            m_settings.GetString(settings::ChannelKey(id - command::StoredChannelBase), "");
        if (channel.empty())
            return;
        if (m_conversations.IsActiveConversation(channel))
            m_conversations.SelectConversation(channel);
        else
            JoinChannel(channel);
        return;
    }
    // Any other identifier is looked up in the table; an unknown one is ignored.
    if (const MenuCommand* row = FindMenuCommand(id))
        row->run(*this);
}

bool CTypedInput::IsCommandEnabled(int id) {
    // Each client test guards against a null client, so the rules can be asked before a client
    // exists.
    const CommandState state{m_client && m_client->IsConnecting(),
                             m_client && m_client->IsConnected(), m_client && m_client->IsOpen(),
                             m_client ? m_client->GetNick() : std::string()};

    // Profile entries are enabled only when there is no connection, made or under way.
    if (id > command::ServerProfileBase && id < command::ConversationBase)
        return !state.connecting && !state.connected;
    // A conversation entry is enabled while a conversation exists at that offset.
    if (id > command::ConversationBase && id < command::StoredChannelBase)
        return m_conversations.ConversationByOrder(id - command::ConversationBase) != nullptr;
    if (id > command::StoredChannelBase && id <= command::StoredChannelLast) {
        const std::string channel =
            m_settings.GetString(settings::ChannelKey(id - command::StoredChannelBase), "");
        // A stored channel is offered only while connected and not already joined.
        return state.connected && !channel.empty() &&
               !m_conversations.IsActiveConversation(channel);
    }
    const MenuCommand* row = FindMenuCommand(id);
    // An identifier with no row is reported as disabled.
    return row && row->enabled(*this, state);
}
