// A window's session: it owns the protocol client, the reconnect keeper and the keywords, and
// composes its parts: the conversations (CConversations), a bouncer's playback (CPlayback), what
// the client hands over (CServerEvents) and what the user types and chooses (CTypedInput). It
// answers the client (IIrcSession) and the views (ISessionOperations), handles the connection's
// own events, and writes every line its parts show (ISessionDisplay).
#pragma once

#include "irc/IrcClient.h"
#include "irc/IrcInterfaces.h"
#include "logs/Keywords.h"
#include "logs/LogFile.h"
#include "session/ChatChannel.h"
#include "session/ConnectionKeeper.h"
#include "session/Conversations.h"
#include "session/DisplayOperations.h"
#include "session/Playback.h"
#include "session/ServerEvents.h"
#include "session/SessionContext.h"
#include "session/SessionOperations.h"
#include "session/TypedInput.h"
#include "settings/Secrets.h"
#include "settings/SettingsSchema.h"

#include <QDateTime>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CComponentLoader;
class CSettingsStore;

class CChatDoc final : public IIrcSession,
                       public ISessionOperations,
                       private ISessionDisplay,
                       private ITypedInputHost,
                       private IConnectionKeeperHost {
public:
    static constexpr std::size_t kMaxConversations = CConversations::kMaxConversations;
    static constexpr int kLastOrder = CConversations::kLastOrder;
    static constexpr int kMaxListedChannels = CServerEvents::kMaxListedChannels;
    static constexpr std::size_t kMaxListedTopicBytes = CServerEvents::kMaxListedTopicBytes;
    static constexpr std::size_t kMaxListedNameBytes = CServerEvents::kMaxListedNameBytes;

    using Options = SessionOptions;

    CChatDoc(CSettingsStore& settings, SessionUi ui);
    CChatDoc(CSettingsStore& settings, SessionUi ui, Options options);
    ~CChatDoc();
    CChatDoc(const CChatDoc&) = delete;
    CChatDoc& operator=(const CChatDoc&) = delete;

    // The new-document step: the client, then the keywords.
    bool OnNewDocument();
    // The close step: conversations released, the client disconnected with the stored quit
    // message and destroyed.
    void OnCloseDocument();

    CIrcClient* Client() const { return m_client.get(); }
    CSettingsStore& Settings() const { return m_settings; }

    bool LoadKeywords();
    // What the options dialog may have changed: the display's font, the window's settings and
    // the keywords. The application calls it for every window when one window's dialog closed.
    void TakeChangedSettings() override;
    // Whether a line from `sender` calls for the user: a keyword, or the user's nickname while
    // the switch is on. Our own lines never do.
    bool MatchKeyword(const std::string& sender, const std::string& text) override;

    // ---- Display helpers: each shows one finished line
    // "HH:MM " by the session's clock, for a line that goes to no log.
    std::string StampNow() override;
    void PutAppLine(const std::string& text, bool error = false) override;
    void PutConsoleLine(const std::string& source, const std::string& text,
                        bool highlight = false) override;
    void PutServerConsoleLine(const std::string& text) override;
    void PutClientNote(const std::string& text) override { PutAppLine(text); }
    void PutReplyLine(const std::string& text) override;
    void OnChannelListItem(const std::string& channel, int userCount, const std::string& topic) {
        m_events.OnChannelListItem(channel, userCount, topic);
    }
    void EndChannelListing() { m_events.EndChannelListing(); }
    // `highlight`: a keyword hit; `toUser`: a message or action sent to the user alone. Either
    // calls for the user: a stronger unread mark, and a desktop notification. `said`: when the
    // line was said, for a line the server sent with its time; else the session's clock.
    void PutPageLine(const std::string& target, const std::string& line, bool highlight = false,
                     bool toUser = false, const QDateTime& said = QDateTime()) override;
    void PutChannelServerLine(const std::string& target, const std::string& text) override;

    // ---- Conversations
    // (name, order number) of every conversation, in table order.
    std::vector<std::pair<std::string, int>> ListConversations() const override {
        return m_conversations.ListConversations();
    }
    // (name, n) of the stored channels "Channel1", "Channel2", ...
    std::vector<std::pair<std::string, int>> ListStoredChannels() const override;
    void RefreshUserList() override { m_conversations.RefreshUserList(); }
    void SelectConversation(const std::string& name) override {
        m_conversations.SelectConversation(name);
    }
    std::vector<std::string> CompletionCandidates() const override {
        return m_conversations.CompletionCandidates();
    }
    std::vector<CommandHelp> CommandHelpList() const override { return m_input.CommandHelpList(); }
    CChatChannel* FindConversation(const std::string& name) const {
        return m_conversations.FindConversation(name);
    }
    CChatChannel* CurrentConversation() const { return m_conversations.CurrentConversation(); }
    // The conversation the typed text goes to from now on; its unread mark goes.
    void MakeCurrent(CChatChannel* conversation) { m_conversations.MakeCurrent(conversation); }
    std::size_t ConversationCount() const { return m_conversations.ConversationCount(); }

    void EnterPrompt(PromptMode mode) { m_input.EnterPrompt(mode); }
    PromptMode GetPromptMode() const { return m_input.GetPromptMode(); }
    void SetPromptMode(PromptMode mode) { m_input.SetPromptMode(mode); }

    // ---- Typed input and connecting (CTypedInput)
    bool ExecuteInput(const std::string& text) override { return m_input.ExecuteInput(text); }
    void RequestChannelList() override { m_input.RequestChannelList(); }
    void ConnectWithDialog() { m_input.ConnectWithDialog(); }
    void DisconnectAll(const std::string& quitMessage) { m_input.DisconnectAll(quitMessage); }
    bool OpenPrivateConversation(const std::string& nick) {
        return m_conversations.OpenPrivateConversation(nick);
    }
    bool IsIgnored(const std::string& nick) const { return m_input.IsIgnored(nick); }

    // ---- Menu commands, by identifier
    void ExecuteCommand(int id) override { m_input.ExecuteCommand(id); }
    bool IsCommandEnabled(int id) override { return m_input.IsCommandEnabled(id); }

    // ---- Reconnecting after a lost connection (CConnectionKeeper)
    // What the reconnect timer calls: the next attempt once its wait is over by the session's
    // clock, the run's end once the link stayed up. Tests move the clock and call it themselves.
    void CheckReconnect() { m_keeper.Check(); }
    // A run of reconnect attempts is under way: waiting, connecting, registering again, or
    // back but not yet steady.
    bool IsReconnecting() const { return m_keeper.IsRunning(); }
    // Waiting for the next attempt.
    bool IsReconnectWaiting() const { return m_keeper.IsWaiting(); }
    // The key kept for joining a channel again; empty for none.
    std::string JoinKeyOf(const std::string& channel) const { return m_keeper.KeyOf(channel); }

    // ---- What the client hands over
    void OnServerEvent(CIrcMessage* message) override;
    void OnNumericReply(CIrcMessage* message) override;
    void OnErrorReply(CIrcMessage* message) override;
    void OnConnectionError(const ConnectionError& error) override;
    void OnLagMeasured(long long milliseconds) override;
    void OnLineHandled() override { UpdateConnectionStatus(); }
    // The link as the status bar was last told of it.
    const ConnectionStatus& ShownConnectionStatus() const { return m_shownStatus; }

private:
    // Every conversation closed after the connection ended: the channel button and the
    // animation reset too.
    void TearDownConversations();
    using ConnectTarget = CTypedInput::ConnectTarget;
    // After a refused certificate: asks whether to trust it; on yes the profile keeps its
    // fingerprint and the connect is tried again.
    void AskToTrustCertificate(const ConnectionError& error);
    // A connection ended that the user did not end: while a reconnect run goes on the pages
    // stay, each told of the loss; otherwise they close.
    void OnConnectionLost();
    // Pages kept through a run, marked offline and emptied of members; the away mark goes.
    void SuspendConversations();
    // A run ended without the link: the pages it kept close. `tell` says so when one was on.
    void CancelReconnect(bool tell) override;
    // Registration ended: a run's channels are joined again, its private pages work again.
    void OnRegistered();
    SessionContext Context();
    // ---- IConnectionKeeperHost
    void PutKeeperLine(const std::string& text, bool error) override { PutAppLine(text, error); }
    void OnAttemptStarting() override;
    std::vector<std::string> HeldChannels() const override;
    // Tells the frame of the link when what it shows changed since it was last told.
    void UpdateConnectionStatus();

    CSettingsStore& m_settings;
    SessionUi m_ui;
    Options m_options;
    CKeywordList m_keywords;
    std::unique_ptr<CIrcClient> m_client;
    // Before the conversations, whose logs share it, so it outlives them; none when the options
    // give one.
    std::unique_ptr<COpenLogFiles> m_ownLogFiles;
    CConversations m_conversations;
    CPlayback m_playback;
    CConnectionKeeper m_keeper;
    CServerEvents m_events;
    CTypedInput m_input;
    long long m_lagMs = -1;
    ConnectionStatus m_shownStatus;
};
