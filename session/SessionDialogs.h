// The dialogs the session opens. They answer through a callback, so the views can show them
// without a nested event loop; a test fake may answer at once.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct ConnectValues {
    std::string host;
    int port = 6667;
    std::string userName;
    std::string nickName;
};

class ISessionDialogs {
public:
    // The connect dialog: the values entered, or nothing when cancelled.
    virtual void RunConnectDialog(std::function<void(std::optional<ConnectValues>)> done) = 0;
    // The options dialog opened on the given page; true when closed with OK.
    virtual void RunOptionsDialog(int initialPage, std::function<void(bool accepted)> done) = 0;
    virtual void RunSetupWizard() = 0;
    // An information message box.
    virtual void ShowMessage(const std::string& text) = 0;

protected:
    ~ISessionDialogs() = default;
};
