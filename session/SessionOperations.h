// What the views and the main window may ask of the session, and the identifiers of its commands:
// the other half of the contract whose first half is DisplayOperations.h. The session document
// implements it; only the application's start-up knows the concrete class. Texts are UTF-8.
#pragma once

#include <string>
#include <utility>
#include <vector>

// One typed command for the help: how it is written and what it does, in one line.
struct CommandHelp {
    std::string usage;
    std::string line;
};

class ISessionOperations {
public:
    // A typed line: a slash command, the answer to a pending prompt, or a message. False when
    // it was refused or cancelled.
    virtual bool ExecuteInput(const std::string& text) = 0;
    // The conversation picked in the channel box becomes the current one.
    virtual void SelectConversation(const std::string& name) = 0;
    // Fills the member list from the current conversation (or empties it when there is none).
    virtual void RefreshUserList() = 0;
    virtual void RequestChannelList() = 0;

    // Menu, toolbar and context-menu commands by identifier (below), and their rules.
    virtual void ExecuteCommand(int id) = 0;
    virtual bool IsCommandEnabled(int id) = 0;

    // What the drop-down lists show: (name, n) where n is the entry's offset in its command
    // range; open conversations in table order, stored channels in stored order.
    virtual std::vector<std::pair<std::string, int>> ListConversations() const = 0;
    virtual std::vector<std::pair<std::string, int>> ListStoredChannels() const = 0;
    // Nicks of the current conversation for completing a typed word: the latest speakers
    // first, then the other members in list order; our own nick is left out.
    virtual std::vector<std::string> CompletionCandidates() const = 0;
    // The typed commands the client knows, in the order /help lists them.
    virtual std::vector<CommandHelp> CommandHelpList() const = 0;

protected:
    ~ISessionOperations() = default;
};

// Identifiers of the session's menu, toolbar and context-menu commands.
namespace command {
inline constexpr int Connect = 32771;
inline constexpr int Disconnect = 32772;
inline constexpr int EditServers = 32773;
inline constexpr int Join = 32774;
inline constexpr int Part = 32775;
inline constexpr int EditChannels = 32777;
inline constexpr int Options = 32779;
inline constexpr int ChangeNick = 32783;
inline constexpr int CtcpVersion = 32784;
inline constexpr int CtcpPing = 32785;
inline constexpr int ChangeTopic = 32786;
inline constexpr int GiveOperator = 32791;
inline constexpr int OpenPrivate = 32792;
inline constexpr int Kick = 32793;
inline constexpr int SetupWizard = 32796;
inline constexpr int CtcpUserinfo = 32799;
inline constexpr int Whois = 32801;
inline constexpr int JoinSelected = 32804;
inline constexpr int PartSelected = 32805;
inline constexpr int About = 57664;

// Dynamic ranges: entry n of each list is base + n.
inline constexpr int ServerProfileBase = 3584; // up to 4095
inline constexpr int ConversationBase = 4096;  // up to 8191
inline constexpr int StoredChannelBase = 8192; // up to 12287
inline constexpr int StoredChannelLast = 12287;

// Pages of the options dialog the commands open.
inline constexpr int OptionsFirstPage = 0;
inline constexpr int OptionsServerPage = 5;
inline constexpr int OptionsChannelPage = 6;
} // namespace command
