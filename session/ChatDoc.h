// The one session document: it owns the protocol client and the open conversations, knows the
// current one and the pending prompt, turns every server event into display lines, and shows
// them only through the display operations.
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

// What the next plain typed line means.
enum class PromptMode { None = 0, NewNick, Channel, Topic, PrivatePartner, KickReason };

class CChatDoc final : public IIrcSession,
                       public ISessionOperations,
                       private ISessionDisplay,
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
    std::vector<CommandHelp> CommandHelpList() const override;
    CChatChannel* FindConversation(const std::string& name) const {
        return m_conversations.FindConversation(name);
    }
    CChatChannel* CurrentConversation() const { return m_conversations.CurrentConversation(); }
    // The conversation the typed text goes to from now on; its unread mark goes.
    void MakeCurrent(CChatChannel* conversation) { m_conversations.MakeCurrent(conversation); }
    std::size_t ConversationCount() const { return m_conversations.ConversationCount(); }

    void EnterPrompt(PromptMode mode);
    PromptMode GetPromptMode() const { return m_promptMode; }
    void SetPromptMode(PromptMode mode) { m_promptMode = mode; }

    // ---- Typed input and connecting
    // A typed line: a slash command, the answer to a pending prompt, or a message. False when
    // it was refused or cancelled.
    bool ExecuteInput(const std::string& text) override;
    void RequestChannelList() override;
    void ConnectWithDialog();
    void DisconnectAll(const std::string& quitMessage);
    bool OpenPrivateConversation(const std::string& nick) {
        return m_conversations.OpenPrivateConversation(nick);
    }
    // Whether a line can go to the current conversation; when not, the user is told why and
    // `answer` holds what the input handler returns.
    bool ReadyToSend(bool* answer);
    // A line that could not be sent: neither shown nor logged, so the user hears of it here.
    void TellLineRefused();
    // Each non-empty line of a text of several lines, as a message to the current conversation.
    bool SendLines(const std::string& text);
    // A paste the queue could take no more of: the lines from `from` on, counted for the user.
    void TellPasteCut(const std::string& text, std::size_t from);
    // One line to the current conversation; the client's result (0: refused, -1: socket failed).
    int SendToCurrent(const std::string& line);
    // "/msg target text": to a joined channel's or a nick's page (opened behind the one on
    // screen), else sent and shown in the console; the current conversation stays.
    bool MessageTo(const std::string& words);
    // "/query nick [text]": the private page opens, or comes forward, as the current one.
    bool QueryNick(const std::string& words);
    // "/notice target text" and "/ctcp target WORD [argument]".
    bool NoticeTo(const std::string& words);
    bool CtcpTo(const std::string& words);

    // ---- Ignored nicknames, kept in the settings; compared as conversations are keyed
    bool IsIgnored(const std::string& nick) const;

    // ---- Menu commands, by identifier
    void ExecuteCommand(int id) override;
    bool IsCommandEnabled(int id) override;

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
    // A menu command's row: what it does and when it is enabled.
    struct MenuCommand;
    static const MenuCommand* FindMenuCommand(int id);

    // Every conversation closed after the connection ended: the channel button and the
    // animation reset too.
    void TearDownConversations();
    // Leaves a channel at the server; a private conversation is only local and closes here.
    void LeaveConversation(CChatChannel* conversation, const std::string& reason = {});

    bool ExecuteSlashCommand(const std::string& text);
    bool AnswerPrompt(const std::string& text);
    // "/me": an action to the current conversation, refused as a typed line would be.
    bool SendAction(const std::string& text);
    // Joins unless the channel is already an open conversation (then it is shown); false then.
    bool JoinChannel(const std::string& channel, const std::string& key = {});
    // A typed JOIN, which may name several channels and their keys ("#a,#b k1,k2").
    bool JoinChannels(const std::string& channels, const std::string& keys);
    void PartChannel(const std::string& channel, const std::string& reason = {});
    void ConnectWithProfile(int n);
    // Opens the options dialog; once it closes, whatever the answer, the display takes the font
    // and window settings and the keywords are read again, then `closed` gets the answer.
    void RunOptions(int initialPage, std::function<void(bool accepted)> closed);
    using ConnectTarget = CConnectionKeeper::Target;
    void ConnectTo(const ConnectTarget& target);
    // After a refused certificate: asks whether to trust it; on yes the profile keeps its
    // fingerprint and the connect is tried again.
    void AskToTrustCertificate(const ConnectionError& error);
    // A connection ended that the user did not end: while a reconnect run goes on the pages
    // stay, each told of the loss; otherwise they close.
    void OnConnectionLost();
    // Pages kept through a run, marked offline and emptied of members; the away mark goes.
    void SuspendConversations();
    // A run ended without the link: the pages it kept close. `tell` says so when one was on.
    void CancelReconnect(bool tell);
    // Registration ended: a run's channels are joined again, its private pages work again.
    void OnRegistered();
    // A typed command's target: named, a channel or a possible nick, and a connection to send
    // it on; false when not, the user told why.
    bool CheckTypedTarget(const std::string& target, const char* usage);
    // A line to someone whose answers the ignore list drops: the user hears so.
    void NoteIgnoredPartner(const std::string& nick);
    SessionContext Context();
    // ---- IConnectionKeeperHost
    void PutKeeperLine(const std::string& text, bool error) override { PutAppLine(text, error); }
    void OnAttemptStarting() override;
    std::vector<std::string> HeldChannels() const override;
    // "/ignore", "/unignore": the list changes in the settings at once; a bare "/ignore" lists it.
    void IgnoreNick(const std::string& nick);
    void UnignoreNick(const std::string& nick);
    void ListIgnoredNicks();
    void SaveIgnoredNicks();
    // "/away": with a text we ask to be marked away, without one to be back. The state shown
    // follows the server's answer, not the request.
    void SendAway(const std::string& text);
    // Tells the frame of the link when what it shows changed since it was last told.
    void UpdateConnectionStatus();

    CSettingsStore& m_settings;
    SessionUi m_ui;
    Options m_options;
    CKeywordList m_keywords;
    PromptMode m_promptMode = PromptMode::None;
    std::unique_ptr<CIrcClient> m_client;
    // Before the conversations, whose logs share it, so it outlives them; none when the options
    // give one.
    std::unique_ptr<COpenLogFiles> m_ownLogFiles;
    CConversations m_conversations;
    CPlayback m_playback;
    CConnectionKeeper m_keeper;
    CServerEvents m_events;
    // The profile asked for before the passwords were read (the last one asked), or 0.
    int m_profileAfterSecrets = 0;
    std::vector<std::string> m_ignored;  // as the user typed them
    std::set<std::string> m_ignoredKeys; // the same, upper-cased
    long long m_lagMs = -1;
    ConnectionStatus m_shownStatus;
};
