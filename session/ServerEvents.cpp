/*
 * Turns the client's parsed server events, numeric replies and refusals into Japanese lines for
 * the console, the pages and the reply area, and keeps the current conversation's member pane and
 * caption in step. OnServerEvent dispatches by message type, OnNumericReply by reply code, and
 * ShowServerError looks refusals up in a table. Channel and private messages go to CPlayback
 * first, and only lines it declines are shown live. Conversations are opened and closed through
 * CConversations on join, part, kick, quit and private messages, and the keeper hears of answered
 * joins, our own nick change and channel modes. Three pieces of state persist across calls:
 * m_listing for a channel list under way, m_whoisOpen for WHOIS replies under way, and m_away.
 */
#include "session/ServerEvents.h"

#include "logs/LocalClock.h"
#include "platform/Utf8.h"
#include "session/TextFormat.h"
#include "settings/SettingsSchema.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <optional>

using zephtal::Fill;
using zephtal::UpperAscii;

namespace {

// The suffix put after a nick wherever a nick is the source of a console line. The string is built
// once and shared.
const std::string& San() {
    static const std::string text = std::string("さん");
    return text;
}

// The line of each channel-mode change (the sender first, then for +o/-o/+v/-v the nick).
const char* const kChannelModeTexts[] = {
    nullptr,
    "%sさんから%sさんにオペレータ権限が与えられました。",
    "%sさんが%sさんのオペレータ権限を剥奪しました。",
    "%sさんがこのチャンネルをプライベートモードにしました。",
    "%sさんがこのチャンネルのプライベートモードを外しました。",
    "%sさんがこのチャンネルのトピックをオペレータしか変更できないようにしました。",
    "%sさんがこのチャンネルのトピックを誰でも変更できるようにしました。",
    "%sさんがこのチャンネルをシークレットモードにしました。",
    "%sさんがこのチャンネルのシークレットモードを外しました。",
    "%sさんがこのチャンネルの発言を発言権があるもの限定にしました。",
    "%sさんがこのチャンネルの発言をすべての人に許可しました。",
    "%sさんがこのチャンネルの発言をチャンネルに参加していない人からできないようにしました。",
    "%sさんがこのチャンネルの発言をチャンネルに参加していない人からでもできるようにしました。",
    "%sさんがこのチャンネルへ参加を招待した人だけができるようにしました。",
    "%sさんがこのチャンネルへ参加をすべての招待した人ができるようにしました。",
    "%sさんから%sさんに発言権が与えられました。",
    "%sさんが%sさんの発言権を剥奪しました。",
};

// Indexed directly by the user-mode code. Entry 0 is null, and OnMode reads the table only for the
// two restricted-mode codes.
const char* const kUserModeTexts[] = {
    nullptr,
    "あなたのホストが不明なため、制限がかけられています。制限を解除するためには再接続してください"
    "。",
    "制限が解除されました。",
};

// The refusals the user should read in Japanese: %s are what the refusal is about, in the
// server's order; the server's own words follow the sentence.
struct ServerErrorText {
    // The error numeric, as the client puts it in errorCode.
    int code;
    // A Fill pattern: the first %s takes params[0] and the second takes params[1].
    const char* text;
};
// Searched in order by ShowServerError. For example, 441 with params bob and #c names both the
// nick and the channel, while 451 uses no parameter.
const ServerErrorText kServerErrorTexts[] = {
    {401, "%sというニックネームまたはチャンネルは見つかりません。"},
    {402, "%sというサーバは見つかりません。"},
    {403, "%sというチャンネルは見つかりません。"},
    {404, "%sには発言できません。"},
    {405, "入室しているチャンネルが多すぎるため、%sには入室できません。"},
    {406, "%sというニックネームの記録はありません。"},
    {421, "%sというコマンドはありません。"},
    {431, "ニックネームが指定されていません。"},
    {432, "%sはニックネームとして使えません。"},
    {436, "%sはほかのサーバで使われているため、ニックネームにできませんでした。"},
    {437, "%sは今は使えません。しばらくしてからもう一度試してください。"},
    {441, "%sさんは%sに入室していません。"},
    {442, "%sには入室していません。"},
    {443, "%sさんはすでに%sに入室しています。"},
    {451, "まだサーバへの登録が済んでいません。"},
    {461, "%sのパラメータが足りません。"},
    {471, "%sは満員のため入室できません。"},
    {473, "%sは招待された人しか入室できません。"},
    {474, "%sへの入室は禁止されています。"},
    {475, "%sのキーが違います。"},
    {476, "%sはチャンネル名として正しくありません。"},
    {477, "%sではこの操作はできません。"},
    {481, "サーバオペレータの権限がありません。"},
    {482, "%sのオペレータ権限がありません。"},
};

// Replies whose text does not depend on the message, or only prefixes the server's own text.
struct ReplyText {
    int code;
    // With prefix unset this text replaces the server's text; with it set, the server's text is
    // appended.
    const char* text; // a line of its own, or a prefix to the reply's text
    // Only 372 sets this, and its text is empty, so each line of the server's message comes out
    // exactly as it was sent.
    bool prefix;
};
// Consulted only after ShowWhoisReply and ShowCountReply have declined the reply. Codes in no
// table fall through to the server's own text.
const ReplyText kReplyTexts[] = {
    {901, "アカウントからログアウトしました。", false},
    {902, "このアカウントは別のニックネームに結び付いているため、ログインできません。", false},
    {903, "SASL認証に成功しました。", false},
    {904, "SASL認証に失敗しました。", false},
    {905, "SASL認証のメッセージが長すぎるため、失敗しました。", false},
    {906, "SASL認証が中止されました。", false},
    {907, "SASL認証は既に済んでいます。", false},
    {372, "", true},
    {375, " - 今日のサーバからのメッセージ -", false},
    {376, " - サーバからのメッセージ終わり -", false},
};

// The user-count replies: the sentence with the server's numbers where it gives them as tokens of
// their own (how many, or now and at most), else the server's own sentence.
struct CountText {
    // The reply code that IsUserCountReply admits.
    int code;
    // How many leading params must be plain digit tokens before the sentence is used: 1 fills one
    // %s, 2 fills both.
    std::size_t numbers;
    // For example, 265 with params 12 and 40 fills the pattern to 12 users with at most 40.
    const char* text;
};
// When a code's params fail the check, ShowCountReply prints the server's sentence instead.
const CountText kCountTexts[] = {
    {252, 1, "サーバオペレータは%s人です。"},
    {253, 1, "登録を終えていない接続が%s件あります。"},
    {254, 1, "チャンネルは%s個あります。"},
    {265, 2, "このサーバの利用者は%s人です(最大%s人)。"},
    {266, 2, "ネットワーク全体の利用者は%s人です(最大%s人)。"},
};

// Only ASCII digits count: no sign, no space, and not empty. The 20-character bound keeps a server
// from handing over an arbitrarily long token.
bool IsCount(const std::string& word) {
    return !word.empty() && word.size() <= 20 &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A count of seconds as a server writes them (an idle time, a time since the epoch); nothing for
// garbage, or for more than reaches the year 9999.
std::optional<std::int64_t> SecondsOf(const std::string& word) {
    // The last second of the year 9999.
    constexpr std::int64_t kLast = 253402300799; // 9999-12-31 23:59:59 UTC
    // Twelve digits stay below 10^12, so the stoll below can never overflow. "999999999999" passes
    // this check but is refused by the comparison with kLast.
    if (!IsCount(word) || word.size() > 12)
        return std::nullopt;
    // The token is all digits here, so stoll cannot throw.
    const std::int64_t value = std::stoll(word);
    // A value below kLast times 1000 still fits in int64, so LocalDateTime's conversion to
    // milliseconds is in range.
    return value <= kLast ? std::optional<std::int64_t>(value) : std::nullopt;
}

// Seconds since the epoch to the local date and time. LocalAt takes milliseconds, hence the factor
// of 1000.
std::string LocalDateTime(std::int64_t seconds) {
    return zephtal::LocalAt(seconds * 1000).toString("yyyy/MM/dd HH:mm:ss").toStdString();
}

// "1日2時間3分4秒", the larger units left off while they are zero.
std::string SpanText(std::int64_t seconds) {
    // The seconds are split into days, hours, minutes and seconds. For example, 90061 gives 1, 1,
    // 1, 1 and 3725 gives 0, 1, 2, 5.
    const std::int64_t parts[] = {seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60,
                                  seconds % 60};
    // One unit for each entry of parts, in the same order.
    const char* const units[] = {"日", "時間", "分", "秒"};
    // Stays empty until the first nonzero part, which is how the leading zero units are left off.
    std::string text;
    for (std::size_t i = 0; i < std::size(parts); ++i)
        if (!text.empty() || parts[i] != 0 || i + 1 == std::size(parts))
            text += std::to_string(parts[i]) + units[i];
    return text;
}

// The nick of a "nick!user@host" (or of a bare nick).
std::string NickOf(const std::string& prefix) { return prefix.substr(0, prefix.find('!')); }

// The words of a MODE line after its target: the mode string, then its arguments.
std::vector<std::string> ModeWords(const std::string& rawLine) {
    // Only the first line counts; anything after a CR or LF is ignored.
    const std::string line = rawLine.substr(0, rawLine.find_first_of("\r\n"));
    // The number of leading words skipped before the mode string.
    constexpr int kBeforeModes = 3; // the prefix, MODE and the channel
    // A server cannot make us hold more than a line's worth of words.
    constexpr std::size_t kMaxWords = 64;
    std::vector<std::string> words;
    int seen = 0;
    // Runs of spaces are skipped, and collection stops at 64 words.
    for (std::size_t pos = 0; pos < line.size() && words.size() < kMaxWords;) {
        if (line[pos] == ' ') {
            ++pos;
            continue;
        }
        // A colon word is taken as the rest of the line only after the three skipped words, so a
        // prefix starting with a colon is skipped like any other word. For ":n!u@h MODE #c +o bob"
        // the result is +o and bob.
        if (seen >= kBeforeModes && line[pos] == ':') {
            words.push_back(line.substr(pos + 1));
            break;
        }
        // For the last word, find returns npos, and min clamps it to the end of the line.
        const std::size_t end = std::min(line.find(' ', pos), line.size());
        // The count is post-incremented, so the prefix, MODE and the channel are counted but never
        // kept.
        if (seen++ >= kBeforeModes)
            words.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

} // namespace

// On the current conversation the line goes to its page (and, as with the other channel lines, its
// log). For any other conversation it goes to the console under the channel's name.
void CServerEvents::PutChannelEventLine(const std::string& channel, const std::string& text) {
    if (m_conversations.IsCurrent(channel))
        m_display.PutChannelServerLine(channel, text);
    else
        m_display.PutConsoleLine(channel, text);
}

// Every collaborator is held by reference, so each of them must outlive this object.
CServerEvents::CServerEvents(const SessionContext& context, CConversations& conversations,
                             CPlayback& playback, CConnectionKeeper& keeper)
    : m_ui(context.ui), m_options(context.options), m_client(context.client),
      m_display(context.display), m_conversations(conversations), m_playback(playback),
      m_keeper(keeper) {}

// ---- Events -------------------------------------------------------------------------------

void CServerEvents::OnServerEvent(CIrcMessage* message) {
    // The message must not be null; it is dereferenced without a check.
    const CIrcMessage& m = *message;
    // Worked out once before the switch. Branches that open or close conversations ask
    // CConversations again instead of using it.
    const bool current = m_conversations.IsCurrent(m.channel);
    switch (m.type) {
    case msgOpenChannel:
        OnOpenChannel(m);
        break;
    case msgCloseChannel:
        OnCloseChannel(m);
        break;
    case msgNick:
        // Handed over before the client takes it in: ServerNick is still the old name.
        if (m.channel.empty() && m_client && m.nick == m_client->ServerNick() &&
            m_client->IsConnected())
            m_keeper.OnOwnNickChanged(m.targetNick);
        // A nick change with no channel is reported once in the console. One with a channel goes
        // to that channel's page.
        if (m.channel.empty()) {
            m_display.PutConsoleLine(
                m.nick + San(),
                Fill(std::string("ニックネームを%sに変更しました。"), {m.targetNick}));
        } else {
            m_display.PutChannelServerLine(
                m.channel, Fill(std::string("%sさんがニックネームを%sに変更しました。"),
                                {m.nick, m.targetNick}));
            // The member pane shows only the current conversation's list, so other channels' lists
            // are not touched.
            if (current)
                m_ui.view->RenameMemberItem(m.nick, m.targetNick);
        }
        break;
    case msgJoin:
        PutChannelEventLine(m.channel, Fill(std::string("%sさんが入室しました。"), {m.nick}));
        if (current)
            m_ui.view->AddMemberItem(m.nick, m.isOperator);
        break;
    case msgPart:
        PutChannelEventLine(m.channel, Fill(std::string("%sさんが退室しました。"), {m.nick}));
        if (current)
            m_ui.view->RemoveMemberItem(m.channel, m.nick);
        break;
    // Playback comes first, then our own echoed lines, and only then lines from others.
    case msgPrivmsg: {
        if (m_playback.ShowPlayedBack(m))
            break;
        // Our own lines are shown through ShowOwnLine, so they are neither highlighted nor copied
        // to the console as someone else's.
        if (IsOwnNick(m.nick)) {
            ShowOwnLine(m.channel, Fill("%s >%s\n", {m.nick, m.text}), m.text);
            break;
        }
        // Computed once, so the console copy and the page line carry the same highlight.
        const bool highlight = m_display.MatchKeyword(m.nick, m.text);
        // A line for a conversation not on screen is also copied to the console, prefixed with
        // channel:nick.
        if (!current)
            m_display.PutConsoleLine(m.channel + ":" + m.nick + San(), m.text, highlight);
        m_display.PutPageLine(m.channel, Fill("%s >%s\n", {m.nick, m.text}), highlight);
        break;
    }
    case msgPrivate:
        OnPrivateMessage(m);
        break;
    case msgAction:
        if (m_playback.ShowPlayedBack(m))
            break;
        OnAction(m);
        break;
    case msgQuit:
        OnQuit(m);
        break;
    case msgNotice:
        OnNotice(m);
        break;
    case msgTopic:
        // On the page and in its log, current or not: the topic is the channel's record.
        m_display.PutChannelServerLine(
            m.channel,
            m.text.empty()
                ? Fill(std::string("%sさんがトピックを消しました。"), {m.nick})
                : Fill(std::string("%sさんがトピックを「%s」に変更しました。"), {m.nick, m.text}));
        // Without a topic the caption is just the channel's name.
        if (current)
            m_ui.view->SetCaption(m.text.empty() ? m.channel : m.channel + " - " + m.text);
        break;
    case msgKick:
        OnKick(m);
        break;
    // An empty text means the user is back; otherwise the text is the away message.
    case msgAway:
        m_display.PutChannelServerLine(
            m.channel, m.text.empty()
                           ? Fill(std::string("%sさんが離席から戻りました。"), {m.nick})
                           : Fill(std::string("%sさんが離席しました: %s"), {m.nick, m.text}));
        break;
    // Both an asterisk and an empty account mean the user logged out.
    case msgAccount:
        m_display.PutChannelServerLine(
            m.channel,
            m.text == "*" || m.text.empty()
                ? Fill(std::string("%sさんがアカウントからログアウトしました。"), {m.nick})
                : Fill(std::string("%sさんがアカウント「%s」でログインしました。"),
                       {m.nick, m.text}));
        break;
    case msgChghost:
        m_display.PutChannelServerLine(
            m.channel,
            Fill(std::string("%sさんのユーザ名とホストが%sに変わりました。"), {m.nick, m.text}));
        break;
    case msgInvite:
        // An invitation for us goes to the console. One for someone else is a channel event line
        // naming both nicks.
        if (m_client && m.targetNick == m_client->ServerNick())
            m_display.PutConsoleLine(m.nick + San(),
                                     Fill(std::string("%sに招待されました。"), {m.channel}));
        else
            PutChannelEventLine(m.channel, Fill(std::string("%sさんが%sさんを招待しました。"),
                                                {m.nick, m.targetNick}));
        break;
    case msgMode:
        OnMode(m);
        break;
    // CTCP queries are only reported here; this code sends no answer.
    case msgCtcpVersion:
        m_display.PutConsoleLine(m.nick + San(),
                                 std::string("バージョン情報の問い合わせがありました。"));
        break;
    case msgCtcpPing:
        m_display.PutConsoleLine(m.nick + San(),
                                 std::string("タイムラグの問い合わせがありました。"));
        break;
    case msgCtcpUserinfo:
        m_display.PutConsoleLine(m.nick + San(),
                                 std::string("ユーザ情報の問い合わせがありました。"));
        break;
    case msgCtcpTime:
        m_display.PutConsoleLine(m.nick + San(), std::string("時刻の問い合わせがありました。"));
        break;
    default:
        break;
    }
}

void CServerEvents::OnOpenChannel(const CIrcMessage& m) {
    // The keeper hears the answer before anything else, so the join counts as answered even when
    // the channel is refused below.
    m_keeper.OnJoinAnswered(m.channel);
    // A page kept offline by a reconnect is resumed in place, without being made current or opened
    // again.
    if (CChatChannel* held = m_conversations.FindConversation(m.channel);
        held && held->IsOffline()) {
        // A page the reconnect kept: it works again where it stands, its names list to follow.
        held->Resume();
        m_display.PutPageLine(held->GetName(), std::string("チャンネルに入り直しました。") + "\n");
        m_ui.frame->PlayStatusAnimation(2);
        return;
    }
    // Past the cap, the channel gets no page. The server is told we left, and OnCloseChannel later
    // finds nothing to close.
    if (!m_conversations.FindConversation(m.channel) &&
        !m_conversations.HasRoomForConversation(m.channel, false)) {
        // No page for it, so no membership either: the server is told we left, and its PART
        // back finds nothing here to close.
        if (m_client)
            m_client->PartUnheld(m.channel);
        return;
    }
    // The two texts are OpenConversation's messages for its two kinds of failure; a null return
    // leaves nothing to show.
    CChatChannel* conversation = m_conversations.OpenConversation(
        m.channel, false, "チャンネルの作成に失敗しました。", "チャンネルへの入室に失敗しました。");
    if (!conversation)
        return;
    // The conversation is made current before its page opens, so the page opened is the current
    // one.
    m_conversations.MakeCurrent(conversation);
    m_conversations.OpenPage(conversation, false);
    // The status animation runs only for the first conversation open.
    if (m_conversations.ConversationCount() == 1)
        m_ui.frame->PlayStatusAnimation(2);
}

// The page is closed first. Current is then cleared before the conversation is removed, and a new
// one is chosen only while others remain.
void CServerEvents::OnCloseChannel(const CIrcMessage& m) {
    // A channel that never opened here (refused past the cap) leaves the pages as they are.
    if (!m_conversations.FindConversation(m.channel))
        return;
    m_ui.view->CloseTargetView(m.channel);
    if (m_conversations.IsCurrent(m.channel))
        m_conversations.ClearCurrent();
    // Looked up again because the earlier lookup kept no pointer.
    if (CChatChannel* conversation = m_conversations.FindConversation(m.channel)) {
        conversation->Leave();
        m_conversations.RemoveConversation(conversation->Key());
    }
    if (m_conversations.ConversationCount() != 0)
        m_conversations.ChooseNewCurrent();
    m_conversations.AfterConversationClosed();
}

// A private conversation is keyed by the sender's nick. With no room for one, the message goes
// only to the console.
void CServerEvents::OnPrivateMessage(const CIrcMessage& m) {
    if (!m_conversations.FindConversation(m.nick)) {
        if (!m_conversations.HasRoomForConversation(m.nick, false)) {
            // No page to show it on: the message still reaches the user, in the console.
            m_display.PutConsoleLine(m.nick + San(), m.text,
                                     m_display.MatchKeyword(m.nick, m.text));
            return;
        }
        if (!m_conversations.OpenIncomingPrivateConversation(m.nick))
            return;
    }
    const bool current = m_conversations.IsCurrent(m.nick);
    const bool highlight = m_display.MatchKeyword(m.nick, m.text);
    if (!current)
        m_display.PutConsoleLine(m.nick + San(), m.text, highlight);
    // The last argument is set, as OnAction sets it for a line sent to the user, marking this as a
    // private page line.
    m_display.PutPageLine(m.nick, Fill("%s >%s\r\n", {m.nick, m.text}), highlight, true);
}

void CServerEvents::OnAction(const CIrcMessage& m) {
    // A channel's or the user's own names its conversation; one sent to the user is the
    // sender's private conversation, opened as a message would open it.
    const bool toUser = m.channel.empty();
    const std::string& page = toUser ? m.nick : m.channel;
    // An action with neither a channel nor a sender has no page and is dropped.
    if (page.empty())
        return;
    // For example, bob with text "waves" gives "* bob waves"; with empty text it gives "* bob".
    const std::string line = "* " + m.nick + (m.text.empty() ? "" : " " + m.text);
    if (toUser && !m_conversations.FindConversation(page)) {
        if (!m_conversations.HasRoomForConversation(page, false)) {
            m_display.PutConsoleLine(m.nick + San(), line, m_display.MatchKeyword(m.nick, m.text));
            return;
        }
        if (!m_conversations.OpenIncomingPrivateConversation(page))
            return;
    }
    const bool current = m_conversations.IsCurrent(page);
    const bool highlight = m_display.MatchKeyword(m.nick, m.text);
    if (!current)
        m_display.PutConsoleLine((toUser ? "" : m.channel + ":") + m.nick + San(), line, highlight);
    m_display.PutPageLine(page, line + "\n", highlight, toUser);
}

// A QUIT arrives once without a channel and once for each channel the quitter shared, each handled
// by its own branch.
void CServerEvents::OnQuit(const CIrcMessage& m) {
    const std::string line =
        m.text.empty() ? Fill(std::string("%sさんが終了しました。"), {m.nick})
                       : Fill(std::string("%sさんが終了しました(%s)。"), {m.nick, m.text});
    if (m.channel.empty()) {
        // The quit itself, once, in the console.
        m_display.PutConsoleLine(
            m.nick + San(), m.text.empty() ? std::string("終了しました。")
                                           : Fill(std::string("終了しました(%s)。"), {m.text}));
        // A private conversation with someone who quit is closed.
        ClosePrivateConversationOf(m.nick);
        return;
    }
    // A conversation the user was in: its page and log tell it, and its member list follows.
    m_display.PutChannelServerLine(m.channel, line);
    if (m_conversations.IsCurrent(m.channel))
        m_ui.view->RemoveMemberItem(m.channel, m.nick);
}

void CServerEvents::ClosePrivateConversationOf(const std::string& nick) {
    CChatChannel* conversation = m_conversations.FindConversation(nick);
    if (!conversation)
        return;
    // Read before removal, because afterwards this conversation can no longer be compared with the
    // current one.
    const bool wasCurrent = conversation == m_conversations.CurrentConversation();
    m_ui.view->CloseTargetView(conversation->GetName());
    conversation->Leave();
    m_conversations.RemoveConversation(conversation->Key());
    if (wasCurrent)
        m_conversations.ChooseNewCurrent();
    m_conversations.AfterConversationClosed();
}

// The line and the member removal apply to anyone kicked. The conversation itself is closed only
// when the kicked nick is our own.
void CServerEvents::OnKick(const CIrcMessage& m) {
    PutChannelEventLine(m.channel,
                        Fill(std::string("%sさんが%sさんを強制退出させました(理由：%s)。"),
                             {m.nick, m.targetNick, m.text}));
    if (m_conversations.IsCurrent(m.channel))
        m_ui.view->RemoveMemberItem(m.channel, m.targetNick);
    if (!m_client || m.targetNick != m_client->ServerNick())
        return;
    CChatChannel* conversation = m_conversations.FindConversation(m.channel);
    if (!conversation)
        return;
    conversation->Leave();
    m_ui.view->CloseTargetView(conversation->GetName());
    // Current is cleared and chosen again whatever was current before the kick.
    m_conversations.ClearCurrent();
    m_conversations.RemoveConversation(conversation->Key());
    m_conversations.ChooseNewCurrent();
    m_conversations.AfterConversationClosed();
}

void CServerEvents::OnMode(const CIrcMessage& m) {
    // The keeper gets the raw mode words, while the loops below use the client's parsed codes.
    if (!m.channel.empty())
        m_keeper.OnChannelModes(m.channel, ModeWords(m.rawLine));
    const bool current = m_conversations.IsCurrent(m.channel);
    // A mode the server itself set has a server name for its sender.
    const std::string& sender = m.nick.empty() ? m.host : m.nick;
    for (int code : m.channelModes) {
        // Only codes in the range modeOpPlus to modeVoiceMinus index kChannelModeTexts; any other
        // code is skipped.
        if (code < modeOpPlus || code > modeVoiceMinus)
            continue;
        PutChannelEventLine(m.channel,
                            Fill(std::string(kChannelModeTexts[code]), {sender, m.text}));
        if (current && (code == modeOpPlus || code == modeOpMinus))
            m_ui.view->SetMemberItemOperator(m.text, code == modeOpPlus);
        if (current && (code == modeVoicePlus || code == modeVoiceMinus))
            m_ui.view->SetMemberItemVoice(m.text, code == modeVoicePlus);
    }
    // Only the two restricted-mode codes are shown; every other user mode is silent.
    for (int code : m.userModes)
        if (code == userModeRestrictedPlus || code == userModeRestrictedMinus)
            m_display.PutServerConsoleLine(std::string(kUserModeTexts[code]));
}

bool CServerEvents::IsOwnNick(const std::string& nick) const {
    // Both names count, because during our own nick change ServerNick still holds the old one. An
    // empty nick is never ours.
    return m_client && !nick.empty() &&
           (nick == m_client->ServerNick() || nick == m_client->GetNick());
}

void CServerEvents::ShowOwnLine(const std::string& target, const std::string& pageLine,
                                const std::string& text) {
    // A line with no target has nowhere to go and is dropped.
    if (target.empty())
        return;
    // Sent elsewhere than the page on screen (/msg, /notice): the console says where it went.
    if (!m_conversations.IsCurrent(target))
        m_ui.view->AddConsoleLine((IsChannelName(target) ? target : target + San()) + "へ >" +
                                      text + "\n",
                                  false, m_display.StampNow());
    const QDateTime now = m_options.clock();
    // The page line is stamped with the clock's minute. A target without a page drops it, and the
    // log is written only for an active conversation.
    m_ui.view->AddTargetLine(target, pageLine, false, zephtal::MinuteStamp(now));
    if (CChatChannel* conversation = m_conversations.FindConversation(target);
        conversation && conversation->IsActive())
        conversation->WriteLog(pageLine, now);
}

void CServerEvents::OnNotice(const CIrcMessage& m) {
    // Without params this is a plain notice. Our own echo goes to its target, and any other goes
    // to the server console.
    if (m.params.empty()) {
        if (IsOwnNick(m.nick)) {
            const std::string text = std::string("通知：") + m.text;
            ShowOwnLine(m.targetNick, m.nick + " >" + text + "\n", text);
            return;
        }
        m_display.PutServerConsoleLine(std::string("通知：") + m.text);
        return;
    }
    // A CTCP answer: the known keywords in words, any other as the keyword and what it said.
    struct Answer {
        const char* keyword;
        const char* pattern;
    };
    static const Answer kAnswers[] = {
        {"VERSION", "バージョン情報：%s"},
        {"PING", "タイムラグは%s秒です。"},
        {"USERINFO", "ユーザ情報：%s"},
        {"TIME", "相手の時刻：%s"},
    };
    // For a CTCP answer the keyword is the last param and m.text is what the answer said.
    const std::string& keyword = m.params.back();
    std::string line = keyword + "の応答：" + m.text;
    // Matched without regard to ASCII case: "ping" with 0.5 fills the PING pattern. An unknown
    // keyword keeps the fallback line that names the keyword.
    for (const Answer& a : kAnswers)
        if (zephtal::EqualsIgnoringAsciiCase(keyword, a.keyword))
            line = Fill(std::string(a.pattern), {m.text});
    m_display.PutConsoleLine(m.nick + San(), line);
}

// ---- Replies and errors -------------------------------------------------------------------

void CServerEvents::OnNumericReply(CIrcMessage* message) {
    const CIrcMessage& m = *message;
    switch (m.replyCode) {
    // A new LIST resets the count of listed and dropped rows and empties the view's list.
    case 321:
        m_listing = {true, 0, 0};
        m_ui.view->BeginChannelList();
        return;
    case 322:
        OnChannelListItem(m.channel, m.userCount, m.text);
        return;
    case 323:
        EndChannelListing();
        return;
    case 332:
        m_display.PutChannelServerLine(
            m.channel, Fill(std::string("このチャンネルのトピックは≪%s≫です。"), {m.text}));
        if (m_conversations.IsCurrent(m.channel))
            m_ui.view->SetCaption(m.channel + " - " + m.text);
        return;
    // The member list comes as a header (353), one line per member (354) and a closing line (366),
    // each a line of its own on the channel's page.
    case 353:
        m_display.PutChannelServerLine(
            m.channel, Fill(std::string("チャンネル｢%s｣の参加者は、"), {m.channel}));
        return;
    case 354:
        m_display.PutChannelServerLine(m.channel, m.targetNick + San());
        // Only the list on screen is the current conversation's.
        if (m_conversations.IsCurrent(m.channel))
            m_conversations.ShowMember(m.targetNick, m.isOperator, m.isVoiced);
        return;
    case 366:
        m_display.PutChannelServerLine(m.channel, std::string("です。"));
        return;
    case 301: {
        // In answer to a message to someone away: on that private page, if one is open.
        const std::string line =
            Fill(std::string("%sさんは離席中です: %s"), {m.targetNick, m.text});
        // While a WHOIS for that nick is under way, its away line stays in the reply area with the
        // other WHOIS lines rather than going to the private page.
        CChatChannel* page = m_whoisOpen.count(UpperAscii(m.targetNick))
                                 ? nullptr
                                 : m_conversations.FindConversation(m.targetNick);
        if (page && page->IsPrivate() && page->IsActive())
            m_display.PutChannelServerLine(page->GetName(), line);
        else
            m_display.PutReplyLine(line);
        return;
    }
    case 333:
        ShowTopicSetter(m);
        return;
    case 900:
        m_display.PutReplyLine(
            Fill(std::string("アカウント「%s」としてログインしました。"), {m.userName}));
        return;
    case 908:
        m_display.PutReplyLine(Fill(std::string("サーバが受け付けるSASLの方式: %s"), {m.text}));
        return;
    case 305:
        m_display.PutReplyLine(std::string("離席を解除しました。"));
        // The frame hears only of a change, so repeated 305 or 306 replies do not repeat it.
        SetAwayState(false);
        return;
    case 306:
        m_display.PutReplyLine(m_awayText.empty()
                                   ? std::string("離席中に設定しました。")
                                   : Fill(std::string("離席中に設定しました: %s"), {m_awayText}));
        SetAwayState(true);
        return;
    default:
        break;
    }
    // Whois replies are tried first, then counts, then the fixed texts, and last the server's text
    // as it came.
    if (ShowWhoisReply(m) || ShowCountReply(m))
        return;
    for (const ReplyText& r : kReplyTexts)
        if (r.code == m.replyCode) {
            m_display.PutReplyLine(r.prefix ? std::string(r.text) + m.text : std::string(r.text));
            return;
        }
    m_display.PutReplyLine(m.text);
}

// The list goes to its window alone: tens of thousands of lines would bury the console.
void CServerEvents::OnChannelListItem(const std::string& channel, int userCount,
                                      const std::string& topic) {
    // A server that sends no 321 still gets a list begun at its first row.
    if (!m_listing.open) { // a server that sends no 321
        m_listing = {true, 0, 0};
        m_ui.view->BeginChannelList();
    }
    // Rows past kMaxListedChannels are only counted, so the summary can say how many were left
    // out.
    if (m_listing.listed >= kMaxListedChannels) {
        ++m_listing.dropped;
        return;
    }
    ++m_listing.listed;
    // Each text is cut where Utf8CutBefore places it for the byte bound; shorter texts are passed
    // through min so the bound never exceeds their size.
    const auto cut = [](const std::string& text, std::size_t bytes) {
        return text.substr(0, zephtal::Utf8CutBefore(text, std::min(bytes, text.size())));
    };
    m_ui.view->AddChannelItem(cut(channel, kMaxListedNameBytes), userCount,
                              cut(topic, kMaxListedTopicBytes));
}

void CServerEvents::EndChannelListing() {
    // A 323 without any 321 or row still begins a list, so the view always gets a Begin before its
    // End.
    if (!m_listing.open)
        m_ui.view->BeginChannelList();
    m_ui.view->EndChannelList(m_listing.listed, m_listing.dropped);
    std::string summary =
        Fill(std::string("チャンネル一覧：%d 件"), {std::to_string(m_listing.listed)});
    if (m_listing.dropped > 0)
        summary += Fill(std::string("（上限を超えた %d 件は表示していません）"),
                        {std::to_string(m_listing.dropped)});
    m_display.PutReplyLine(summary);
    // Reset so that the next list starts closed and at zero.
    m_listing = {};
}

bool CServerEvents::ShowWhoisReply(const CIrcMessage& m) {
    const std::string& nick = m.targetNick;
    switch (m.replyCode) {
    case 311:
        // When the set reaches kMaxWhoisOpen it is emptied, so nicks whose 318 never came cannot
        // pile up.
        if (m_whoisOpen.size() >= kMaxWhoisOpen)
            m_whoisOpen.clear();
        // Stored upper-cased, so the 301 and 318 lookups match whatever case the server used.
        m_whoisOpen.insert(UpperAscii(nick));
        m_display.PutReplyLine(Fill(std::string("%sさん(%s@%s)の名前は「%s」です。"),
                                    {nick, m.userName, m.server, m.text}));
        return true;
    case 312:
        m_display.PutReplyLine(
            Fill(std::string("%sさんは%s(%s)に接続しています。"), {nick, m.server, m.text}));
        return true;
    case 313:
        m_display.PutReplyLine(Fill(std::string("%sさんはIRCオペレータです。"), {nick}));
        return true;
    case 317: {
        // params[0] is the idle time and params[1] the sign-on time. For example, an idle time of
        // 3725 becomes 1 hour 2 minutes 5 seconds.
        const std::optional<std::int64_t> idle =
            m.params.empty() ? std::nullopt : SecondsOf(m.params[0]);
        const std::optional<std::int64_t> signOn =
            m.params.size() < 2 ? std::nullopt : SecondsOf(m.params[1]);
        if (!idle) {
            // Not the numbers it should be: the server's own words.
            m_display.PutReplyLine(Fill(std::string("%sさん: %s"), {nick, m.text}));
            return true;
        }
        std::string line =
            Fill(std::string("%sさんの発言のない時間は%sです。"), {nick, SpanText(*idle)});
        // A sign-on time that is missing or unreadable just leaves that sentence off.
        if (signOn)
            line += Fill(std::string("接続したのは%sです。"), {LocalDateTime(*signOn)});
        m_display.PutReplyLine(line);
        return true;
    }
    case 318:
        m_whoisOpen.erase(UpperAscii(nick));
        m_display.PutReplyLine(Fill(std::string("%sさんの情報は以上です。"), {nick}));
        return true;
    case 319:
        m_display.PutReplyLine(
            Fill(std::string("%sさんが入室しているチャンネル: %s"), {nick, m.text}));
        return true;
    case 330:
        m_display.PutReplyLine(Fill(std::string("%sさんはアカウント「%s」でログインしています。"),
                                    {nick, m.userName}));
        return true;
    case 671:
        m_display.PutReplyLine(
            Fill(std::string("%sさんは暗号化された接続を使っています。"), {nick}));
        return true;
    default:
        return false;
    }
}

bool CServerEvents::ShowCountReply(const CIrcMessage& m) {
    // Once IsUserCountReply admits the code, this method handles the reply one way or another and
    // returns true.
    if (!IsUserCountReply(m.replyCode))
        return false;
    for (const CountText& c : kCountTexts) {
        // An entry is used only if its code matches and its leading params are all digit tokens.
        if (c.code != m.replyCode || m.params.size() < c.numbers ||
            !std::all_of(m.params.begin(), m.params.begin() + std::ptrdiff_t(c.numbers), IsCount))
            continue;
        m_display.PutReplyLine(c.numbers == 1
                                   ? Fill(std::string(c.text), {m.params[0]})
                                   : Fill(std::string(c.text), {m.params[0], m.params[1]}));
        return true;
    }
    // The server's sentence; a reply without one still says what its words were.
    std::string words = m.text;
    // With no trailing text, the params joined by single spaces stand in for it.
    if (words.empty())
        for (const std::string& p : m.params)
            words += (words.empty() ? "" : " ") + p;
    m_display.PutReplyLine(words);
    return true;
}

void CServerEvents::ShowTopicSetter(const CIrcMessage& m) {
    // The setter may come as nick!user@host; only the part before the exclamation mark is shown,
    // so bob!u@h becomes bob.
    const std::string setter = NickOf(m.targetNick);
    const std::optional<std::int64_t> at = m.params.empty() ? std::nullopt : SecondsOf(m.params[0]);
    const std::string line =
        at ? Fill(std::string("このトピックは%sさんが%sに設定しました。"),
                  {setter, LocalDateTime(*at)})
           : Fill(std::string("このトピックは%sさんが設定しました。"), {setter});
    // Shown on the channel's page only while that conversation is active; otherwise it goes to the
    // reply area.
    if (CChatChannel* channel = m_conversations.FindConversation(m.channel);
        channel && channel->IsActive())
        m_display.PutChannelServerLine(channel->GetName(), line);
    else
        m_display.PutReplyLine(line);
}

void CServerEvents::ShowServerError(const CIrcMessage& m) {
    for (const ServerErrorText& e : kServerErrorTexts)
        if (e.code == m.errorCode) {
            // Missing params become empty strings, so a pattern never reads past the params.
            const std::string first = m.params.empty() ? std::string() : m.params[0];
            const std::string second = m.params.size() < 2 ? std::string() : m.params[1];
            std::string line = Fill(std::string(e.text), {first, second});
            // For example, 475 with #c gives the wrong-key sentence for #c, followed by the
            // server's text in parentheses.
            if (!m.text.empty())
                line += "(" + m.text + ")";
            m_display.PutReplyLine(line);
            return;
        }
    // Any other refusal: the server's own line, as it came.
    m_display.PutServerConsoleLine(m.rawLine.substr(0, m.rawLine.find_first_of("\r\n")));
}

// ---- Away, as the server says

void CServerEvents::SetAwayState(bool away) {
    // A state the server repeats changes nothing and does not reach the frame again.
    if (away == m_away)
        return;
    m_away = away;
    m_ui.frame->ShowAwayState(away);
}
