// The dialogs and message boxes the session asks for, shown over the main window without
// blocking: each answers through its callback once the user has closed it.
#pragma once

#include "session/DisplayOperations.h"
#include "settings/OptionsDialog.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>

class CSecrets;
class CSettingsStore;
class QWidget;

class CDialogHost final : public ISessionDialogs {
public:
    // With secrets, the dialogs that show or edit passwords open only once those were read
    // from the secret store, so no dialog starts from an empty password that is not.
    CDialogHost(CSettingsStore& settings, QWidget* parentWindow,
                COptionsDialog::Sources optionSources = {}, CSecrets* secrets = nullptr);

    void RunConnectDialog(std::function<void(std::optional<ConnectValues>)> done) override;
    void RunOptionsDialog(int initialPage, std::function<void(bool accepted)> done) override;
    void RunSetupWizard(std::function<void(int profile)> connect) override;
    void ShowMessage(const std::string& text) override;
    void AskQuestion(const std::string& text, std::function<void(bool yes)> done) override;

    // Runs after each options dialog closed, once the session took the settings: the other
    // windows take them too.
    void SetAfterOptions(std::function<void()> afterOptions) {
        m_afterOptions = std::move(afterOptions);
    }

    // The options dialog or information box now open, if any.
    COptionsDialog* OpenOptions() const { return m_options; }
    QMessageBox* OpenMessage() const { return m_message; }

private:
    // True when `then` has to wait for the secrets, and will run once they are read.
    bool WaitForSecrets(std::function<void()> then);

    CSettingsStore& m_settings;
    QWidget* m_parent;
    COptionsDialog::Sources m_optionSources;
    CSecrets* m_secrets;
    QPointer<QMessageBox> m_message;
    QPointer<COptionsDialog> m_options;
    std::function<void()> m_afterOptions;
    // Ends the connections that call back into this host when it goes.
    QObject m_lifetime;
};
