// What the user types and chooses: typed lines and slash commands, the pending prompt, the
// menu commands with their enable rules, the ignore list, /away, /msg, /query, /notice, /ctcp,
// and connecting and disconnecting on the user's word.
#pragma once

#include "session/ConnectionKeeper.h"
#include "session/Conversations.h"
#include "session/ServerEvents.h"
#include "session/SessionContext.h"
#include "session/SessionOperations.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// What the next plain typed line means.
enum class PromptMode { None = 0, NewNick, Channel, Topic, PrivatePartner, KickReason };

// What typed input asks of the session as a whole.
class ITypedInputHost {
public:
    // A run of reconnect attempts ends; the pages it kept close. `tell` says so when one was on.
    virtual void CancelReconnect(bool tell) = 0;
    // The options dialog closed: the display, the window and the keywords take the settings.
    virtual void TakeChangedSettings() = 0;

protected:
    ~ITypedInputHost() = default;
};

class CTypedInput {
public:
    using ConnectTarget = CConnectionKeeper::Target;

    CTypedInput(const SessionContext& context, ITypedInputHost& host, CConversations& conversations,
                CServerEvents& events, CConnectionKeeper& keeper);
    CTypedInput(const CTypedInput&) = delete;
    CTypedInput& operator=(const CTypedInput&) = delete;

    // A typed line: a slash command, the answer to a pending prompt, or a message. False when
    // it was refused or cancelled.
    bool ExecuteInput(const std::string& text);
    std::vector<CommandHelp> CommandHelpList() const;
    void RequestChannelList();
    void ConnectWithDialog();
    void ConnectTo(const ConnectTarget& target);
    void DisconnectAll(const std::string& quitMessage);

    void EnterPrompt(PromptMode mode);
    PromptMode GetPromptMode() const { return m_promptMode; }
    void SetPromptMode(PromptMode mode) { m_promptMode = mode; }

    // ---- Ignored nicknames, kept in the settings; compared as conversations are keyed
    void LoadIgnoredNicks() const;
    bool IsIgnored(const std::string& nick) const;

    // ---- Menu commands, by identifier
    void ExecuteCommand(int id);
    bool IsCommandEnabled(int id);

private:
    // A menu command's row: what it does and when it is enabled.
    struct MenuCommand;
    static const MenuCommand* FindMenuCommand(int id);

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
    bool ExecuteSlashCommand(const std::string& text);
    bool AnswerPrompt(const std::string& text);
    // "/me": an action to the current conversation, refused as a typed line would be.
    bool SendAction(const std::string& text);
    // Joins unless the channel is already an open conversation (then it is shown); false then.
    bool JoinChannel(const std::string& channel, const std::string& key = {});
    // A typed JOIN, which may name several channels and their keys ("#a,#b k1,k2").
    bool JoinChannels(const std::string& channels, const std::string& keys);
    void PartChannel(const std::string& channel, const std::string& reason = {});
    // Leaves a channel at the server; a private conversation is only local and closes here.
    void LeaveConversation(CChatChannel* conversation, const std::string& reason = {});
    void ConnectWithProfile(int n);
    // Opens the options dialog; once it closes, whatever the answer, the display takes the font
    // and window settings and the keywords are read again, then `closed` gets the answer.
    void RunOptions(int initialPage, std::function<void(bool accepted)> closed);
    // A typed command's target: named, a channel or a possible nick, and a connection to send
    // it on; false when not, the user told why.
    bool CheckTypedTarget(const std::string& target, const char* usage);
    // A line to someone whose answers the ignore list drops: the user hears so.
    void NoteIgnoredPartner(const std::string& nick);
    // "/ignore", "/unignore": the list changes in the settings at once; a bare "/ignore" lists it.
    void IgnoreNick(const std::string& nick);
    void UnignoreNick(const std::string& nick);
    void ListIgnoredNicks();
    void SaveIgnoredNicks();
    // "/away": with a text we ask to be marked away, without one to be back. The state shown
    // follows the server's answer, not the request.
    void SendAway(const std::string& text);

    CSettingsStore& m_settings;
    const SessionUi& m_ui;
    const SessionOptions& m_options;
    const std::unique_ptr<CIrcClient>& m_client;
    ISessionDisplay& m_display;
    ITypedInputHost& m_host;
    CConversations& m_conversations;
    CServerEvents& m_events;
    CConnectionKeeper& m_keeper;
    PromptMode m_promptMode = PromptMode::None;
    // The profile asked for before the passwords were read (the last one asked), or 0.
    int m_profileAfterSecrets = 0;
    // Held only here: what waits for the passwords keeps a weak reference, and does nothing once
    // this session (its window closed) is gone.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    // As the settings hold them, read again whenever the settings changed (another window's
    // /ignore): so every window filters alike, and none writes back a list it read earlier.
    void FollowIgnoredNicks() const;
    mutable std::vector<std::string> m_ignored;  // as the user typed them
    mutable std::set<std::string> m_ignoredKeys; // the same, upper-cased
    mutable std::uint64_t m_ignoredGeneration = 0;
};
