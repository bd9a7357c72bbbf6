// What the views and the main window may ask of the session: the other half of the contract
// whose first half is DisplayOperations.h. The session document implements it; only the
// application's start-up knows the concrete class. Texts are Shift_JIS.
#pragma once

#include <string>
#include <utility>
#include <vector>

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

    // Menu, toolbar and context-menu commands by identifier (CommandIds.h), and their rules.
    virtual void ExecuteCommand(int id) = 0;
    virtual bool IsCommandEnabled(int id) = 0;

    // What the drop-down lists show: (name, n) where n is the entry's offset in its command
    // range; open conversations in table order, stored channels in stored order.
    virtual std::vector<std::pair<std::string, int>> ListConversations() const = 0;
    virtual std::vector<std::pair<std::string, int>> ListStoredChannels() const = 0;

protected:
    ~ISessionOperations() = default;
};
