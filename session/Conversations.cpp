/*
 * Keeps the session's open conversations in a map keyed by upper-cased name, each owning its
 * CChatChannel, plus a raw pointer to the current one that typed text goes to. OpenConversation
 * attaches and starts a conversation and gives it an order number from FreeOrder; OpenPage or the
 * private openers then show its page. Log problems and the conversation cap are told through the
 * display once per connection, using the m_told flags that ForgetTold resets. Suspend and
 * ResumePrivate carry pages through a reconnect run, and HeldChannels gives the rejoin list sorted
 * by order number.
 */
#include "session/Conversations.h"

#include "platform/Utf8.h"
#include "session/TextFormat.h"
#include "settings/SettingsSchema.h"

#include <algorithm>

using zephtal::Fill;
using zephtal::UpperAscii;

CConversations::CConversations(const SessionContext& context, COpenLogFiles& logFiles)
    : m_settings(context.settings), m_ui(context.ui), m_options(context.options),
      m_client(context.client), m_display(context.display), m_logFiles(logFiles) {}

// The list follows the map's key order (upper-cased names), not the order numbers.
std::vector<std::pair<std::string, int>> CConversations::ListConversations() const {
    std::vector<std::pair<std::string, int>> list;
    for (const auto& [key, conversation] : m_table)
        list.emplace_back(conversation->GetName(), conversation->order);
    return list;
}

std::vector<std::string> CConversations::CompletionCandidates() const {
    if (!m_current)
        return {};
    // Our own server nick, or an empty string when there is no client, is handed to the
    // conversation's candidate list.
    return m_current->CompletionCandidates(m_client ? m_client->ServerNick() : std::string());
}

void CConversations::RefreshUserList() {
    // The pointer is checked against the table by key as well, so a current conversation that has
    // left the table is not read; the call with two empty names empties the list instead.
    if (!m_current || !m_table.count(m_current->Key())) {
        m_ui.view->RemoveMemberItem("", "");
        return;
    }
    // Members with an empty nick are skipped.
    for (const CChatChannel::Member& member : m_current->Members())
        if (!member.nick.empty())
            ShowMember(member.nick, member.isOperator, member.isVoiced);
}

void CConversations::ShowMember(const std::string& nick, bool isOperator, bool isVoiced) {
    m_ui.view->AddMemberItem(nick, isOperator);
    if (isVoiced)
        m_ui.view->SetMemberItemVoice(nick, true);
}

void CConversations::SelectConversation(const std::string& name) {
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

CChatChannel* CConversations::FindConversation(const std::string& name) const {
    if (name.empty())
        return nullptr;
    // Case folding covers ASCII letters only: "#Chan" and "#CHAN" both find the key "#CHAN".
    const auto found = m_table.find(UpperAscii(name));
    return found == m_table.end() ? nullptr : found->second.get();
}

void CConversations::MakeCurrent(CChatChannel* conversation) {
    m_current = conversation;
    // The view is told only when a mark was set, so selecting an already-read conversation makes
    // no view call.
    if (conversation && conversation->unread != UnreadMark::None) {
        conversation->unread = UnreadMark::None;
        m_ui.view->SetUnreadMark(conversation->GetName(), UnreadMark::None);
    }
}

bool CConversations::IsCurrent(const std::string& channel) const {
    return m_current && m_current->Matches(channel);
}

std::unique_ptr<CChatChannel> CConversations::NewConversation() {
    auto conversation = std::make_unique<CChatChannel>(m_settings, &m_logFiles, m_options.clock);
    conversation->SetLogNetworkFolder(m_logNetworkFolder);
    // The log is the conversation's own and goes with it, before this table does.
    CChatChannel* named = conversation.get();
    conversation->SetLogWriteReporter(
        [this, named](const LogWriteReport& report) { ReportLogWrite(named->GetName(), report); });
    return conversation;
}

int CConversations::FreeOrder() const {
    // Above every number in use, so no two conversations share one after a part, and a
    // drop-down entry always reaches the conversation it names.
    int highest = 0;
    // Example: orders 1, 4 and 7 in use give 8; gaps below the highest are reused only once the
    // highest reaches kLastOrder.
    for (const auto& [key, open] : m_table)
        highest = std::max(highest, open->order);
    if (highest < kLastOrder)
        return highest + 1;
    // The numbers climbed to the end of the range (conversations opening and closing under
    // one that stays): the lowest free one. The cap leaves one free.
    std::vector<bool> used(std::size_t(kLastOrder) + 1);
    // Example: with orders {1, kLastOrder} in use the scan returns 2; 0 comes back only if every
    // number is taken, which the cap of kMaxConversations below kLastOrder rules out.
    for (const auto& [key, open] : m_table)
        if (open->order > 0 && open->order <= kLastOrder)
            used[std::size_t(open->order)] = true;
    for (int n = 1; n <= kLastOrder; ++n)
        if (!used[std::size_t(n)])
            return n;
    return 0;
}

bool CConversations::HasRoomForConversation(const std::string& name, bool askedByUser) {
    if (m_table.size() < kMaxConversations)
        return true;
    // std::exchange returns the old flag: the first refusal caused by a server sets it and is
    // told, later ones stay silent until ForgetTold, and a user's own request is told every time.
    if (askedByUser || !std::exchange(m_told.conversationCap, true))
        m_display.PutAppLine(
            Fill(std::string("開いている会話が上限の%d個に達したため、%sは開きません。"
                             "会話を閉じてからもう一度試してください。"),
                 {std::to_string(kMaxConversations), name}),
            true);
    return false;
}

void CConversations::ReportLogFailure(const std::string& target, const LogOpenResult& result) {
    switch (result.outcome) {
    case LogOpenResult::RootFailed:
        // With no alerts object the short-circuit leaves the flag unset, so a later failure with
        // alerts present is still shown.
        if (m_ui.alerts && !std::exchange(m_told.logRoot, true))
            m_ui.alerts->ShowAlert(std::string("ログのフォルダに記録できません: ") + result.folder +
                                   "\n" + result.reason);
        return;
    case LogOpenResult::TargetFailed:
        if (!std::exchange(m_told.logTarget, true))
            m_display.PutAppLine(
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

void CConversations::ReportLogWrite(const std::string& target, const LogWriteReport& report) {
    if (report.kind == LogWriteReport::Failed) {
        if (!std::exchange(m_told.logWrite, true))
            m_display.PutAppLine(
                Fill(std::string("ログを書き込めません: %s（%s）。書き込めるようになるまで行を"
                                 "覚えておき、あとで順に書き込みます。この接続の間、同じことが"
                                 "起きても表示しません。"),
                     {target, report.reason}),
                true);
        return;
    }
    // Only after a failure that was told, and once.
    if (!m_told.logWrite || std::exchange(m_told.logWriteResumed, true))
        return;
    std::string text = Fill(std::string("ログの書き込みを再開しました: %s。"), {target});
    if (report.lostLines > 0)
        text += Fill(std::string("覚えきれなかった%s行は記録されていません。"),
                     {std::to_string(report.lostLines)});
    // The line is marked as an error only when lines were lost.
    m_display.PutAppLine(text, report.lostLines > 0);
}

CChatChannel* CConversations::OpenConversation(const std::string& name, bool isPrivate,
                                               const char* attachError, const char* startError) {
    const std::string key = UpperAscii(name);
    auto found = m_table.find(key);
    // An existing entry is reused without a new Attach or order number; only Start runs again for
    // it.
    if (found == m_table.end()) {
        auto created = NewConversation();
        if (!created->Attach(m_client.get(), name)) {
            m_display.PutAppLine(std::string(attachError), true);
            return nullptr;
        }
        // The number is given only after Attach succeeds, so a failed attach uses none.
        created->order = FreeOrder();
        found = m_table.emplace(key, std::move(created)).first;
    }
    CChatChannel* conversation = found->second.get();
    if (!conversation->Start(isPrivate)) {
        // On a failed Start the entry is removed even when it was already in the table before this
        // call.
        RemoveConversation(key);
        m_display.PutAppLine(std::string(startError), true);
        return nullptr;
    }
    // The conversation goes on unlogged.
    ReportLogFailure(conversation->GetName(), conversation->LogResult());
    return conversation;
}

void CConversations::OpenPage(CChatChannel* conversation, bool isPrivate) {
    const std::string history = conversation->ReadLog();
    // A non-empty log history chooses the view call that shows it on the new page.
    if (!history.empty())
        m_ui.view->OpenTargetViewWithHistory(conversation->GetName(), history, isPrivate);
    else
        m_ui.view->OpenTargetView(conversation->GetName(), isPrivate);
}

void CConversations::RemoveConversation(const std::string& key) {
    auto found = m_table.find(key);
    if (found == m_table.end())
        return;
    if (m_current == found->second.get())
        m_current = nullptr;
    // Out of the table first, so nothing reaches it while it is released.
    std::unique_ptr<CChatChannel> released = std::move(found->second);
    // The object stays alive in `released` until the function returns, after the erase, so its
    // destructor runs with the entry already gone.
    m_table.erase(found);
}

void CConversations::CloseAllConversations() {
    m_current = nullptr;
    // Each pass removes begin(), so no iterator is held across an erase; inactive conversations
    // are released without Leave or a page close.
    while (!m_table.empty()) {
        auto first = m_table.begin();
        if (first->second->IsActive()) {
            first->second->Leave();
            m_ui.view->CloseTargetView(first->second->GetName());
        }
        RemoveConversation(first->first);
    }
    // After the loop, one call with an empty name goes to the view.
    m_ui.view->CloseTargetView("");
}

void CConversations::AfterConversationClosed() {
    // Only the last close triggers the animation; closes that leave conversations behind do
    // nothing here.
    if (m_table.empty())
        m_ui.frame->PlayStatusAnimation(1);
}

void CConversations::ChooseNewCurrent() {
    m_current = nullptr;
    // The first active conversation in key order becomes current and its page is shown; with none
    // active, m_current stays null.
    for (const auto& [key, conversation] : m_table)
        if (conversation->IsActive()) {
            MakeCurrent(conversation.get());
            m_ui.view->ShowTargetView(conversation->GetName());
            return;
        }
}

std::vector<std::string> CConversations::HeldChannels() const {
    // Private and inactive conversations are left out, so only channels are rejoined.
    std::vector<std::pair<int, std::string>> held;
    for (const auto& [key, conversation] : m_table)
        if (conversation->IsActive() && !conversation->IsPrivate())
            held.emplace_back(conversation->order, conversation->GetName());
    // Pairs sort by order number first; the numbers in the table are distinct, so the name never
    // decides. Example: "#b" at 3 and "#a" at 1 give "#a", "#b".
    std::sort(held.begin(), held.end());
    std::vector<std::string> names;
    names.reserve(held.size());
    for (auto& [order, name] : held)
        names.push_back(std::move(name));
    return names;
}

bool CConversations::IsActiveConversation(const std::string& name) const {
    const CChatChannel* conversation = FindConversation(name);
    // An offline conversation counts as not active here, unlike the plain IsActive check.
    return conversation && conversation->IsActive() && !conversation->IsOffline();
}

bool CConversations::OpenPrivateConversation(const std::string& nick) {
    CChatChannel* conversation = FindConversation(nick);
    // An active one is only selected; one found but inactive skips the cap check, since it already
    // holds a place in the table, and is started again.
    if (conversation && conversation->IsActive()) {
        SelectConversation(nick);
        return true;
    }
    if (!conversation && !HasRoomForConversation(nick, true))
        return false;
    conversation = OpenConversation(nick, true, "プライベートモードの作成に失敗しました。",
                                    "プライベートモードを開くのに失敗しました。");
    if (!conversation)
        return false;
    // Current before the page opens, so the member pane is filled from this conversation.
    MakeCurrent(conversation);
    OpenPage(conversation, true);
    return true;
}

bool CConversations::OpenIncomingPrivateConversation(const std::string& nick) {
    CChatChannel* conversation =
        OpenConversation(nick, true, "プライベートモードの作成に失敗しました。",
                         "プライベートモードを開くのに失敗しました。");
    if (!conversation)
        return false;
    // Behind the page the user is on: a stranger's message must not decide where the next typed
    // line goes.
    m_ui.view->OpenTargetViewBehind(nick, conversation->ReadLog(), true);
    return true;
}

CChatChannel* CConversations::ConversationByOrder(int order) const {
    for (const auto& [key, conversation] : m_table)
        if (conversation->order == order)
            return conversation.get();
    return nullptr;
}

void CConversations::Clear() {
    m_current = nullptr;
    // Entries are released without Leave or any view call, and the current pointer is dropped
    // first.
    m_table.clear();
}

void CConversations::Suspend() {
    const std::string line =
        std::string("サーバとの接続が切れました。再接続を待っています。") + "\n";
    // Offline conversations are skipped, so a second Suspend does not write the line twice.
    for (const auto& [key, conversation] : m_table)
        if (conversation->IsActive() && !conversation->IsOffline()) {
            // On the page and in its log, before the conversation goes offline.
            m_display.PutPageLine(conversation->GetName(), line);
            conversation->Suspend();
        }
    // The member list is emptied only when a conversation was current.
    if (m_current)
        m_ui.view->RemoveMemberItem("", "");
}

void CConversations::ResumePrivate() {
    const std::string line = std::string("再接続しました。") + "\n";
    for (const auto& [key, conversation] : m_table)
        if (conversation->IsOffline() && conversation->IsPrivate()) {
            conversation->Resume();
            m_display.PutPageLine(conversation->GetName(), line);
        }
}
