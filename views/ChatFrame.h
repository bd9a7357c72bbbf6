// What the chat view needs of the main window around it: the channel box, the keyboard focus,
// and a way for the panes' context-menu commands to reach the session.
#pragma once

#include "session/DisplayOperations.h"

#include <string>

class IChatFrame {
public:
    // Appends an entry (user icon when marked, channel icon otherwise), selects it if asked to,
    // and returns its index.
    virtual int AddChannelEntry(const std::string& name, bool marked, bool select) = 0;
    // Selects the first entry of exactly this text.
    virtual void SelectChannelEntry(const std::string& name) = 0;
    // Removes the first entry of exactly this text; an empty name removes every entry.
    virtual void RemoveChannelEntry(const std::string& name) = 0;
    // Marks the first entry of exactly this text as having unread lines (or clears the mark).
    virtual void SetChannelEntryMark(const std::string& name, UnreadMark mark) = 0;
    // Focus to the main window, which hands it to the input line.
    virtual void FocusMainWindow() = 0;
    // A menu or button command, routed as the main window routes its own.
    virtual void RouteCommand(int id) = 0;
    // The command's enable rule, as the main window applies it to its own menus.
    virtual bool IsCommandEnabled(int id) const = 0;

protected:
    ~IChatFrame() = default;
};
