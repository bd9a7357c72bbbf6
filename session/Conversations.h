// The open conversations of a session: the table (by upper-cased name), the current one, their
// order numbers, their pages, and how they go through a reconnect run.
#pragma once

#include "logs/LogFile.h"
#include "session/ChatChannel.h"
#include "session/SessionContext.h"
#include "session/SessionOperations.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CConversations {
public:
    // A server can make us hold conversations by JOINs naming us and by private messages from
    // ever new nicknames. A thousand is far more than anyone follows (servers commonly let one
    // client into tens of channels), keeps pages and drop-downs within reason, and stays well
    // inside the order numbers, so a free number is always found.
    static constexpr std::size_t kMaxConversations = 1000;
    // Order numbers run from 1 to here: the drop-down's command range, up to the stored channels'.
    static constexpr int kLastOrder = command::StoredChannelBase - command::ConversationBase - 1;
    static_assert(kMaxConversations < std::size_t(kLastOrder));

    // `logFiles`: the budget every conversation's log shares; it outlives them.
    CConversations(const SessionContext& context, COpenLogFiles& logFiles);
    CConversations(const CConversations&) = delete;
    CConversations& operator=(const CConversations&) = delete;

    // (name, order number) of every conversation, in table order.
    std::vector<std::pair<std::string, int>> ListConversations() const;
    std::vector<std::string> CompletionCandidates() const;
    void RefreshUserList();
    // A member in the list on screen, with its operator and voice marks.
    void ShowMember(const std::string& nick, bool isOperator, bool isVoiced);
    void SelectConversation(const std::string& name);
    CChatChannel* FindConversation(const std::string& name) const;
    CChatChannel* CurrentConversation() const { return m_current; }
    // The conversation the typed text goes to from now on; its unread mark goes.
    void MakeCurrent(CChatChannel* conversation);
    void ClearCurrent() { m_current = nullptr; }
    std::size_t ConversationCount() const { return m_table.size(); }
    bool IsCurrent(const std::string& channel) const;
    CChatChannel* ConversationByOrder(int order) const;
    bool IsActiveConversation(const std::string& name) const;
    // The channels held, in order number: what a reconnect joins again.
    std::vector<std::string> HeldChannels() const;
    // Where the conversations opened from now on log, under the log folder (empty: in it); set
    // for each connect, as each network logs apart.
    void SetLogNetworkFolder(std::string folder) { m_logNetworkFolder = std::move(folder); }

    // Whether a new conversation may open; past the cap the user is told (a server's doing: once
    // per connection; the user's own request: every time).
    bool HasRoomForConversation(const std::string& name, bool askedByUser);
    // Puts a new or existing conversation into the table and starts it; null on failure (the
    // error line shown).
    CChatChannel* OpenConversation(const std::string& name, bool isPrivate, const char* attachError,
                                   const char* startError);
    void OpenPage(CChatChannel* conversation, bool isPrivate);
    bool OpenPrivateConversation(const std::string& nick);
    // A private conversation someone else started, or the user's /msg: its page opens without
    // becoming current.
    bool OpenIncomingPrivateConversation(const std::string& nick);
    void RemoveConversation(const std::string& key);
    // Leaves and releases every conversation, closing every page.
    void CloseAllConversations();
    // Every conversation released, no page touched: the session closes.
    void Clear();
    void ChooseNewCurrent();
    // However the last conversation closed, the status animation goes back to its connected
    // phase.
    void AfterConversationClosed();

    // A new connection: what was told once is told again.
    void ForgetTold() { m_told = {}; }
    // Pages kept through a reconnect run, each told of the loss, marked offline and emptied of
    // members.
    void Suspend();
    // Registration ended: private conversations need no JOIN and work again.
    void ResumePrivate();

private:
    using Table = std::map<std::string, std::unique_ptr<CChatChannel>>;

    std::unique_ptr<CChatChannel> NewConversation();
    // A number for a new conversation, in 1..kLastOrder and unused.
    int FreeOrder() const;
    // A log that did not open, told once per connection: the user's own folder in a message box,
    // a folder named by the server in one console line (the server may name hundreds).
    void ReportLogFailure(const std::string& target, const LogOpenResult& result);
    // A log's writes failed (the disk is full) or work again, told once per connection each.
    void ReportLogWrite(const std::string& target, const LogWriteReport& report);

    CSettingsStore& m_settings;
    const SessionUi& m_ui;
    const SessionOptions& m_options;
    const std::unique_ptr<CIrcClient>& m_client;
    ISessionDisplay& m_display;
    COpenLogFiles& m_logFiles;
    std::string m_logNetworkFolder;
    Table m_table; // by upper-cased name; its order is the table order
    // What has been told once in this connection; a new connection tells again.
    struct Told {
        bool logRoot = false;
        bool logTarget = false;
        bool logWrite = false;
        bool logWriteResumed = false;
        bool conversationCap = false;
    } m_told;
    CChatChannel* m_current = nullptr;
};
