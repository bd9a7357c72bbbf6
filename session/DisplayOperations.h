// What the session asks of the views: everything it shows, the user's selection it needs, and
// the dialogs it opens. The chat view implements the view operations, the main frame the frame
// operations, the dialog host the dialogs; the session holds no other reference into the views.
// With SessionOperations.h, the other direction, this is the whole contract between the two.
// Texts are UTF-8 display lines; each comes with its time stamp ("HH:MM "), read once by the
// session for the page and the log alike.
#pragma once

#include <functional>
#include <optional>
#include <string>

// What a conversation that is not the current one has waiting: nothing, new lines, or lines
// that call for the user (a keyword hit, a private message).
enum class UnreadMark { None, Lines, Attention };

class IViewOperations {
public:
    // Appends to the console; keyboard focus goes back to the input line afterwards.
    virtual void AddConsoleLine(const std::string& text, bool emphasis,
                                const std::string& stamp) = 0;
    // Appends to the page of that name (compared upper-cased); "Console" means the console, an
    // empty name the page now shown; a line for a name without a page is dropped.
    virtual void AddTargetLine(const std::string& target, const std::string& text, bool emphasis,
                               const std::string& stamp) = 0;
    virtual void OpenTargetView(const std::string& name, bool isPrivate) = 0;
    virtual void OpenTargetViewWithHistory(const std::string& name, const std::string& history,
                                           bool isPrivate) = 0;
    // Opens a page (with its history, if any) and its channel-box entry behind the page shown:
    // what is on screen, the caption, the member pane and the channel box's selection stay.
    virtual void OpenTargetViewBehind(const std::string& name, const std::string& history,
                                      bool isPrivate) = 0;
    virtual void ShowTargetView(const std::string& name) = 0;
    // Empties the page of that name ("Console": the console) on screen; its log is not touched.
    virtual void ClearPage(const std::string& name) = 0;
    // The mark of a conversation's channel-box entry; the session sets it as lines come and
    // clears it when the conversation is shown.
    virtual void SetUnreadMark(const std::string& name, UnreadMark mark) = 0;
    // An empty name closes every page.
    virtual void CloseTargetView(const std::string& name) = 0;
    virtual void ShowMemberList(bool show) = 0;
    virtual void ShowChannelList(bool show) = 0;
    virtual void AddMemberItem(const std::string& nick, bool isOperator) = 0;
    // An empty nick removes every member.
    virtual void RemoveMemberItem(const std::string& channel, const std::string& nick) = 0;
    virtual void RenameMemberItem(const std::string& oldNick, const std::string& newNick) = 0;
    virtual void SetMemberItemOperator(const std::string& nick, bool isOperator) = 0;
    // Voice has its own mark; an operator's mark is shown over it.
    virtual void SetMemberItemVoice(const std::string& nick, bool isVoiced) = 0;
    // The server's channel list: Begin replaces the list shown (a new LIST), each item is one
    // row (userCount negative when unknown), End says how many rows came and how many past the
    // session's bound were left out.
    virtual void BeginChannelList() = 0;
    virtual void AddChannelItem(const std::string& channel, int userCount,
                                const std::string& topic) = 0;
    virtual void EndChannelList(int listed, int dropped) = 0;
    virtual void SetCaption(const std::string& text) = 0;
    // style: 0 regular, 1 bold, 2 italic, 3 bold italic.
    virtual void SetDisplayFont(const std::string& face, int style, int pointSize) = 0;
    virtual std::string SelectedMember() = 0;
    virtual std::string SelectedChannel() = 0;
    virtual std::string TakeInputText() = 0;

protected:
    ~IViewOperations() = default;
};

// What the status bar and the title say of the link.
struct ConnectionStatus {
    bool connected = false; // registered at the server
    std::string nick = {};
    std::string server = {};  // the host connected to
    std::string network = {}; // the server's network name, empty when it gave none
    bool tls = false;
    long long lagMs = -1; // our last PING's round trip; -1 before one was answered
    bool operator==(const ConnectionStatus&) const = default;
};

class IFrameOperations {
public:
    // With enable set: given 32777 the channel button becomes the join command 32774, given
    // 32774 it becomes the channel-information command 32777.
    virtual void SwapChannelButton(int command, bool enable) = 0;
    virtual void SetToolbarVisible(bool show) = 0;
    virtual void PlayStatusAnimation(int phase) = 0;
    virtual void ShowStatusFrame(int phase) = 0;
    virtual void ApplyWindowSettings() = 0;
    // Whether the server has us marked away: shown while it does, gone when back or disconnected.
    virtual void ShowAwayState(bool away) = 0;
    // A line that calls for the user (a keyword hit, a private message) on that conversation;
    // the frame decides whether it becomes a desktop notification.
    virtual void NotifyAttention(const std::string& conversation, const std::string& line) = 0;
    // The link as it now is; called when any part of it changes.
    virtual void ShowConnectionStatus(const ConnectionStatus& status) = 0;

protected:
    ~IFrameOperations() = default;
};

// Command identifiers the session hands to the frame.
inline constexpr int kCommandJoin = 32774;
inline constexpr int kCommandChannelInfo = 32777;

// Logging in with SASL, as a profile or the connect dialog has it.
struct SaslValues {
    // Initialized, so values listed only as far as they matter stay complete.
    std::string mechanism = {}; // "" (none), "PLAIN" or "EXTERNAL"
    std::string account = {};   // PLAIN's account and password
    std::string password = {};
    bool plainWithoutTls = false; // PLAIN may go over a link without TLS
    std::string clientCert = {};  // EXTERNAL's PEM file with certificate and key
    std::string clientCertPassword = {};
    bool operator==(const SaslValues&) const = default;
};

// The dialogs the session opens. They answer through a callback, so the views can show them
// without a nested event loop; a test fake may answer at once.
struct ConnectValues {
    std::string host;
    int port = 6667;
    std::string userName;
    std::string nickName;
    bool tls = false;
    std::string encoding = "JIS"; // what our lines go out in: "JIS" or "UTF-8"
    SaslValues sasl = {};
};

class ISessionDialogs {
public:
    // The connect dialog: the values entered, or nothing when cancelled.
    virtual void RunConnectDialog(std::function<void(std::optional<ConnectValues>)> done) = 0;
    // The options dialog opened on the given page; true when closed with OK.
    virtual void RunOptionsDialog(int initialPage, std::function<void(bool accepted)> done) = 0;
    // The setup wizard. `connect` is called with the number of the profile it stored when its
    // last step asked to connect now; not at all when cancelled or not asked.
    virtual void RunSetupWizard(std::function<void(int profile)> connect) = 0;
    // An information message box.
    virtual void ShowMessage(const std::string& text) = 0;
    // A yes/no question; done(true) for yes. The answer comes once the user gives it.
    virtual void AskQuestion(const std::string& text, std::function<void(bool yes)> done) = 0;

protected:
    ~ISessionDialogs() = default;
};
