#include "session/ChatDoc.h"

#include "irc/IrcMessage.h"
#include "platform/ComponentLoader.h"
#include "platform/Utf8.h"
#include "session/TextFormat.h"
#include "settings/SettingsSchema.h"

#include <algorithm>

using zephtal::Fill;
using zephtal::UpperAscii;

namespace {

struct PromptText {
    PromptMode mode;
    const char* text;
};
const PromptText kPromptTexts[] = {
    {PromptMode::NewNick, "新しいニックネームを入力してEnterキーを押してください。"},
    {PromptMode::Channel, "入室したいチャンネル名を入力してEnterキーを押してください。"},
    {PromptMode::Topic, "トピックを入力してEnterキーを押してください。"},
    {PromptMode::PrivatePartner, "プライベートモードで話したい人の名前を入力してください。"},
    {PromptMode::KickReason, "退出させる理由を入力してください。"},
};

} // namespace

CChatDoc::CChatDoc(CSettingsStore& settings, SessionUi ui) : CChatDoc(settings, ui, Options()) {}

CChatDoc::CChatDoc(CSettingsStore& settings, SessionUi ui, Options options)
    : m_settings(settings), m_ui(ui), m_options(std::move(options)),
      m_keywords(m_options.keywordFile),
      m_ownLogFiles(m_options.logFiles ? nullptr : std::make_unique<COpenLogFiles>()),
      m_conversations(Context(), m_options.logFiles ? *m_options.logFiles : *m_ownLogFiles),
      m_playback(Context(), m_conversations), m_keeper(*this, settings, m_options.clock) {}

SessionContext CChatDoc::Context() { return {m_settings, m_ui, m_options, m_client, *this}; }

CChatDoc::~CChatDoc() { OnCloseDocument(); }

bool CChatDoc::OnNewDocument() {
    CComponentLoader& loader = m_options.loader ? *m_options.loader : CComponentLoader::Program();
    m_client = std::make_unique<CIrcClient>(this, m_ui.alerts, loader, m_options.transports);
    m_client->SetIgnoreTest([this](const std::string& nick) { return IsIgnored(nick); });
    m_keeper.SetClient(m_client.get());
    m_ignored = settings::ReadIgnoredNicks(m_settings);
    for (const std::string& nick : m_ignored)
        m_ignoredKeys.insert(UpperAscii(nick));
    LoadKeywords();
    return true;
}

void CChatDoc::OnCloseDocument() {
    m_keeper.Cancel(false);
    m_conversations.Clear();
    if (!m_client)
        return;
    if (m_client->IsConnected()) {
        PutAppLine(std::string("切断中・・・・・"));
        m_client->Disconnect(settings::Get(m_settings, settings::QuitMessage));
    }
    m_keeper.SetClient(nullptr);
    m_client.reset();
}

bool CChatDoc::LoadKeywords() { return m_keywords.Load(); }

bool CChatDoc::MatchKeyword(const std::string& sender, const std::string& text) {
    std::string ownNick;
    if (m_client) {
        // Without echo-message our line names the nick as requested, with it as confirmed.
        if (sender == m_client->GetNick() || sender == m_client->ServerNick())
            return false;
        if (settings::Get(m_settings, settings::OwnNickKeyword) != 0)
            ownNick = m_client->ServerNick();
    }
    return m_keywords.Match(text, m_ui.beeper, ownNick);
}

// ---- Display helpers ----------------------------------------------------------------------

std::string CChatDoc::StampNow() { return zephtal::MinuteStamp(m_options.clock()); }

void CChatDoc::PutAppLine(const std::string& text, bool error) {
    m_ui.view->AddConsoleLine(std::string("Zephtalより >") +
                                  (error ? std::string("エラー = ") : std::string()) + text + "\n",
                              false, StampNow());
}

void CChatDoc::PutConsoleLine(const std::string& source, const std::string& text, bool highlight) {
    m_ui.view->AddConsoleLine(source + std::string("より >") + text + "\n", highlight, StampNow());
}

void CChatDoc::PutServerConsoleLine(const std::string& text) {
    PutConsoleLine(std::string("サーバ"), text, false);
}

void CChatDoc::PutReplyLine(const std::string& text) {
    m_ui.view->AddConsoleLine(std::string("サーバ応答より >") + text + "\n", false, StampNow());
}

void CChatDoc::PutPageLine(const std::string& target, const std::string& line, bool highlight,
                           bool toUser, const QDateTime& said) {
    // One reading of the clock stamps the line on the page and in the log.
    const QDateTime now = said.isValid() ? said : m_options.clock();
    m_ui.view->AddTargetLine(target, line, highlight, zephtal::MinuteStamp(now));
    CChatChannel* conversation = m_conversations.FindConversation(target);
    if (!conversation)
        return;
    // Every line a conversation's page shows goes to its log while it is active.
    if (conversation->IsActive())
        conversation->WriteLog(line, now);
    const bool attention = highlight || toUser;
    if (conversation != m_conversations.CurrentConversation()) {
        // The view hears of a mark only when it grows, so a flood costs one call.
        const UnreadMark mark = attention ? UnreadMark::Attention : UnreadMark::Lines;
        if (mark > conversation->unread) {
            conversation->unread = mark;
            m_ui.view->SetUnreadMark(conversation->GetName(), mark);
        }
    }
    if (attention)
        m_ui.frame->NotifyAttention(conversation->GetName(), line);
}

void CChatDoc::PutChannelServerLine(const std::string& target, const std::string& text) {
    PutPageLine(target, std::string("サーバより >") + text + "\n", false);
}

// ---- Conversations ------------------------------------------------------------------------

std::vector<std::pair<std::string, int>> CChatDoc::ListStoredChannels() const {
    std::vector<std::pair<std::string, int>> list;
    int n = 1;
    for (const std::string& channel : settings::ReadStoredChannels(m_settings))
        list.emplace_back(channel, n++);
    return list;
}

bool CChatDoc::ReadyToSend(bool* answer) {
    // A page the reconnect keeps takes nothing until it is back: said, never queued.
    if (m_conversations.CurrentConversation() &&
        m_conversations.CurrentConversation()->IsOffline()) {
        PutAppLine(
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
        PutAppLine(std::string("接続されていません。"), true);
        *answer = false;
        return false;
    }
    if (!m_conversations.CurrentConversation()) {
        PutAppLine(std::string("どこのチャンネルにも入室していません。"), true);
        *answer = true;
        return false;
    }
    return true;
}

void CChatDoc::TellLineRefused() {
    if (m_client && m_client->LastSendRefusal() == SendRefusal::QueueFull)
        PutAppLine(std::string("送信待ちの行が多すぎるため、この行は送信されませんでした。"), true);
    else
        PutAppLine(std::string("送信できない文字を含むため、この行は送信されませんでした。"), true);
}

bool CChatDoc::SendAction(const std::string& text) {
    bool answer = true;
    if (!ReadyToSend(&answer))
        return answer;
    // As with a message, a text too long for one line goes out in pieces, each echoed as sent;
    // nothing is echoed of what the socket refused.
    if (m_client->SendAction(m_conversations.CurrentConversation()->GetName(), text) == 0)
        TellLineRefused();
    return true;
}

void CChatDoc::EnterPrompt(PromptMode mode) {
    m_promptMode = mode;
    for (const PromptText& p : kPromptTexts)
        if (p.mode == mode)
            PutAppLine(std::string(p.text));
}

void CChatDoc::TearDownConversations() {
    m_conversations.CloseAllConversations();
    m_ui.frame->SwapChannelButton(kCommandJoin, true);
    m_ui.frame->ShowStatusFrame(0);
    // Away is the server's mark on this connection; it ends with it.
    SetAwayState(false);
}

// ---- A lost connection and the reconnect run ------------------------------------------------

void CChatDoc::OnConnectionLost() {
    if (m_keeper.OnLoss())
        SuspendConversations();
    else
        TearDownConversations();
}

void CChatDoc::SuspendConversations() {
    m_conversations.Suspend();
    m_ui.frame->SwapChannelButton(kCommandJoin, true);
    m_ui.frame->ShowStatusFrame(0);
    SetAwayState(false);
}

void CChatDoc::CancelReconnect(bool tell) {
    const bool wasRunning = m_keeper.IsRunning();
    m_keeper.Cancel(tell);
    if (!wasRunning || (m_client && m_client->IsOpen()))
        return;
    // The pages were kept for the link to come back; it will not.
    TearDownConversations();
}

void CChatDoc::OnRegistered() {
    m_keeper.OnRegistered();
    // Private conversations need no JOIN: they work again as soon as we are registered.
    m_conversations.ResumePrivate();
}

void CChatDoc::OnLagMeasured(long long milliseconds) {
    m_lagMs = milliseconds;
    UpdateConnectionStatus();
}

void CChatDoc::UpdateConnectionStatus() {
    ConnectionStatus status;
    if (m_client && m_client->IsOpen()) {
        status.connected = m_client->IsConnected();
        status.nick = m_client->ServerNick();
        status.server = m_client->Host();
        status.network = m_client->NetworkName();
        status.tls = m_client->IsLinkTls();
        status.lagMs = m_lagMs;
    } else {
        m_lagMs = -1;
    }
    if (status == m_shownStatus)
        return;
    m_shownStatus = status;
    m_ui.frame->ShowConnectionStatus(status);
}

void CChatDoc::OnAttemptStarting() { m_ui.frame->PlayStatusAnimation(0); }

std::vector<std::string> CChatDoc::HeldChannels() const { return m_conversations.HeldChannels(); }
