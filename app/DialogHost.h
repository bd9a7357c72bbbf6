// The dialogs and message boxes the session asks for, shown over the main window without
// blocking: each answers through its callback once the user has closed it.
#pragma once

#include "session/SessionDialogs.h"

class CSettingsStore;
class QWidget;

class CDialogHost final : public ISessionDialogs {
public:
    CDialogHost(CSettingsStore& settings, QWidget* parentWindow);

    void RunConnectDialog(std::function<void(std::optional<ConnectValues>)> done) override;
    void RunOptionsDialog(int initialPage, std::function<void(bool accepted)> done) override;
    void RunSetupWizard() override;
    void ShowMessage(const std::string& text) override;

private:
    CSettingsStore& m_settings;
    QWidget* m_parent;
};
