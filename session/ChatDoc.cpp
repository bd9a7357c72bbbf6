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
      m_keywords(m_options.keywordFile), m_keeper(*this, settings, m_options.clock) {}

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
    m_current = nullptr;
    m_conversations.clear();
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
    CChatChannel* conversation = FindConversation(target);
    if (!conversation)
        return;
    // Every line a conversation's page shows goes to its log while it is active.
    if (conversation->IsActive())
        conversation->WriteLog(line, now);
    const bool attention = highlight || toUser;
    if (conversation != m_current) {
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

std::vector<std::pair<std::string, int>> CChatDoc::ListConversations() const {
    std::vector<std::pair<std::string, int>> list;
    for (const auto& [key, conversation] : m_conversations)
        list.emplace_back(conversation->GetName(), conversation->order);
    return list;
}

std::vector<std::string> CChatDoc::CompletionCandidates() const {
    if (!m_current)
        return {};
    return m_current->CompletionCandidates(m_client ? m_client->ServerNick() : std::string());
}

std::vector<std::pair<std::string, int>> CChatDoc::ListStoredChannels() const {
    std::vector<std::pair<std::string, int>> list;
    int n = 1;
    for (const std::string& channel : settings::ReadStoredChannels(m_settings))
        list.emplace_back(channel, n++);
    return list;
}

void CChatDoc::RefreshUserList() {
    if (!m_current || !m_conversations.count(m_current->Key())) {
        m_ui.view->RemoveMemberItem("", "");
        return;
    }
    for (const CChatChannel::Member& member : m_current->Members())
        if (!member.nick.empty())
            ShowMember(member.nick, member.isOperator, member.isVoiced);
}

void CChatDoc::ShowMember(const std::string& nick, bool isOperator, bool isVoiced) {
    m_ui.view->AddMemberItem(nick, isOperator);
    if (isVoiced)
        m_ui.view->SetMemberItemVoice(nick, true);
}

bool CChatDoc::ReadyToSend(bool* answer) {
    // A page the reconnect keeps takes nothing until it is back: said, never queued.
    if (m_current && m_current->IsOffline()) {
        PutAppLine(
            m_client && m_client->IsConnected()
                ? Fill(std::string("%sにはまだ入り直していないため、送信できませんでした。"),
                       {m_current->GetName()})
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
    if (!m_current) {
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
    if (m_client->SendAction(m_current->GetName(), text) == 0)
        TellLineRefused();
    return true;
}

void CChatDoc::SelectConversation(const std::string& name) {
    CChatChannel* conversation = FindConversation(name);
    if (!conversation)
        return;
    MakeCurrent(conversation);
    m_ui.view->ShowTargetView(conversation->GetName());
    std::string caption = conversation->GetName();
    if (!conversation->Topic().empty())
        caption += " - " + conversation->Topic();
    m_ui.view->SetCaption(caption);
}

CChatChannel* CChatDoc::FindConversation(const std::string& name) const {
    if (name.empty())
        return nullptr;
    const auto found = m_conversations.find(UpperAscii(name));
    return found == m_conversations.end() ? nullptr : found->second.get();
}

void CChatDoc::EnterPrompt(PromptMode mode) {
    m_promptMode = mode;
    for (const PromptText& p : kPromptTexts)
        if (p.mode == mode)
            PutAppLine(std::string(p.text));
}

void CChatDoc::MakeCurrent(CChatChannel* conversation) {
    m_current = conversation;
    if (conversation && conversation->unread != UnreadMark::None) {
        conversation->unread = UnreadMark::None;
        m_ui.view->SetUnreadMark(conversation->GetName(), UnreadMark::None);
    }
}

bool CChatDoc::IsCurrent(const std::string& channel) const {
    return m_current && m_current->Matches(channel);
}

std::unique_ptr<CChatChannel> CChatDoc::NewConversation() {
    auto conversation = std::make_unique<CChatChannel>(m_settings, &m_logFiles, m_options.clock);
    conversation->SetLogNetworkFolder(m_logNetworkFolder);
    return conversation;
}

int CChatDoc::FreeOrder() const {
    // Above every number in use, so no two conversations share one after a part, and a
    // drop-down entry always reaches the conversation it names.
    int highest = 0;
    for (const auto& [key, open] : m_conversations)
        highest = std::max(highest, open->order);
    if (highest < kLastOrder)
        return highest + 1;
    // The numbers climbed to the end of the range (conversations opening and closing under
    // one that stays): the lowest free one. The cap leaves one free.
    std::vector<bool> used(std::size_t(kLastOrder) + 1);
    for (const auto& [key, open] : m_conversations)
        if (open->order > 0 && open->order <= kLastOrder)
            used[std::size_t(open->order)] = true;
    for (int n = 1; n <= kLastOrder; ++n)
        if (!used[std::size_t(n)])
            return n;
    return 0;
}

bool CChatDoc::HasRoomForConversation(const std::string& name, bool askedByUser) {
    if (m_conversations.size() < kMaxConversations)
        return true;
    if (askedByUser || !std::exchange(m_told.conversationCap, true))
        PutAppLine(Fill(std::string("開いている会話が上限の%d個に達したため、%sは開きません。"
                                    "会話を閉じてからもう一度試してください。"),
                        {std::to_string(kMaxConversations), name}),
                   true);
    return false;
}

void CChatDoc::ReportLogFailure(const std::string& target, const LogOpenResult& result) {
    switch (result.outcome) {
    case LogOpenResult::RootFailed:
        if (m_ui.alerts && !std::exchange(m_told.logRoot, true))
            m_ui.alerts->ShowAlert(std::string("ログのフォルダに記録できません: ") + result.folder +
                                   "\n" + result.reason);
        return;
    case LogOpenResult::TargetFailed:
        if (!std::exchange(m_told.logTarget, true))
            PutAppLine(
                Fill(std::string("ログを記録できません: %s（%s）。この接続の間、ほかの会話で同じ"
                                 "ことが起きても表示しません。"),
                     {target, result.reason}),
                true);
        return;
    case LogOpenResult::Opened:
    case LogOpenResult::Off:
        return;
    }
}

CChatChannel* CChatDoc::OpenConversation(const std::string& name, bool isPrivate,
                                         const char* attachError, const char* startError) {
    const std::string key = UpperAscii(name);
    auto found = m_conversations.find(key);
    if (found == m_conversations.end()) {
        auto created = NewConversation();
        if (!created->Attach(m_client.get(), name)) {
            PutAppLine(std::string(attachError), true);
            return nullptr;
        }
        created->order = FreeOrder();
        found = m_conversations.emplace(key, std::move(created)).first;
    }
    CChatChannel* conversation = found->second.get();
    if (!conversation->Start(isPrivate)) {
        RemoveConversation(key);
        PutAppLine(std::string(startError), true);
        return nullptr;
    }
    // The conversation goes on unlogged.
    ReportLogFailure(conversation->GetName(), conversation->LogResult());
    return conversation;
}

void CChatDoc::OpenPage(CChatChannel* conversation, bool isPrivate) {
    const std::string history = conversation->ReadLog();
    if (!history.empty())
        m_ui.view->OpenTargetViewWithHistory(conversation->GetName(), history, isPrivate);
    else
        m_ui.view->OpenTargetView(conversation->GetName(), isPrivate);
}

void CChatDoc::RemoveConversation(const std::string& key) {
    auto found = m_conversations.find(key);
    if (found == m_conversations.end())
        return;
    if (m_current == found->second.get())
        m_current = nullptr;
    // Out of the table first, so nothing reaches it while it is released.
    std::unique_ptr<CChatChannel> released = std::move(found->second);
    m_conversations.erase(found);
}

void CChatDoc::CloseAllConversations() {
    m_current = nullptr;
    while (!m_conversations.empty()) {
        auto first = m_conversations.begin();
        if (first->second->IsActive()) {
            first->second->Leave();
            m_ui.view->CloseTargetView(first->second->GetName());
        }
        RemoveConversation(first->first);
    }
    m_ui.view->CloseTargetView("");
}

void CChatDoc::TearDownConversations() {
    CloseAllConversations();
    m_ui.frame->SwapChannelButton(kCommandJoin, true);
    m_ui.frame->ShowStatusFrame(0);
    // Away is the server's mark on this connection; it ends with it.
    SetAwayState(false);
}

void CChatDoc::AfterConversationClosed() {
    if (m_conversations.empty())
        m_ui.frame->PlayStatusAnimation(1);
}

void CChatDoc::ChooseNewCurrent() {
    m_current = nullptr;
    for (const auto& [key, conversation] : m_conversations)
        if (conversation->IsActive()) {
            MakeCurrent(conversation.get());
            m_ui.view->ShowTargetView(conversation->GetName());
            return;
        }
}

// ---- A lost connection and the reconnect run ------------------------------------------------

void CChatDoc::OnConnectionLost() {
    if (m_keeper.OnLoss())
        SuspendConversations();
    else
        TearDownConversations();
}

void CChatDoc::SuspendConversations() {
    const std::string line =
        std::string("サーバとの接続が切れました。再接続を待っています。") + "\n";
    for (const auto& [key, conversation] : m_conversations)
        if (conversation->IsActive() && !conversation->IsOffline()) {
            // On the page and in its log, before the conversation goes offline.
            PutPageLine(conversation->GetName(), line);
            conversation->Suspend();
        }
    if (m_current)
        m_ui.view->RemoveMemberItem("", "");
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
    const std::string line = std::string("再接続しました。") + "\n";
    for (const auto& [key, conversation] : m_conversations)
        if (conversation->IsOffline() && conversation->IsPrivate()) {
            conversation->Resume();
            PutPageLine(conversation->GetName(), line);
        }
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

std::vector<std::string> CChatDoc::HeldChannels() const {
    std::vector<std::pair<int, std::string>> held;
    for (const auto& [key, conversation] : m_conversations)
        if (conversation->IsActive() && !conversation->IsPrivate())
            held.emplace_back(conversation->order, conversation->GetName());
    std::sort(held.begin(), held.end());
    std::vector<std::string> names;
    names.reserve(held.size());
    for (auto& [order, name] : held)
        names.push_back(std::move(name));
    return names;
}
