// The server setup wizard: leads a new user through one server profile (the server, the user's
// names, a name for the profile) and on Finish stores it as the first free numbered profile and
// writes the settings file at once, so a crash later cannot lose it. Nothing reaches the settings
// before Finish. The last step asks whether to connect with the profile now.
//
// It is opened with open(). Input mistakes are shown in message boxes that do not block; when one
// Next finds two mistakes, the second message opens once the first is closed.
//
// The fields are named "Host", "Port", "UserName", "NickName", "Password" and "SetName", the
// TLS switch "Tls", the last step's switch "ConnectNow", and the SASL fields of the server step as
// views/SaslFields.h names them, so they can be found by name.
#pragma once

#include "settings/SettingsSchema.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWizard>
#include <QWizardPage>

#include <string>

class CSettingsStore;
class QCheckBox;
class QLineEdit;
namespace zephtal {
class CSaslFields;
}
struct SaslValues;

class CSettingWizard : public QWizard {
public:
    enum PageId { IntroPageId, ServerPageId, UserPageId, SetNamePageId, EndPageId };

    explicit CSettingWizard(CSettingsStore& store, QWidget* parent = nullptr);

    // The values the pages' Next buttons have taken so far, in Shift_JIS.
    const settings::ServerProfile& Values() const { return m_values; }
    // The message box now open, and the messages waiting for it to close.
    QMessageBox* LastMessage() const { return m_message; }
    const QStringList& QueuedMessages() const { return m_queued; }

    // Puts the picture up for a display of this many bits per pixel, or takes it down where so
    // few colours would turn it into blotches. The wizard starts with its screen's depth.
    void ShowPicturesFor(int bitsPerPixel);

    // What the pages hand over when their Next is accepted.
    void TakeServer(const std::string& host, int port, bool tls, const SaslValues& sasl);
    void TakeUser(const std::string& nickName, const std::string& userName,
                  const std::string& password);
    void TakeSetName(const std::string& setName);
    // Shows the messages one after the other, in place of any still open or waiting.
    void Tell(const QStringList& messages);
    // Writes the collected values as the first profile without a set name, and the settings
    // file with them.
    void StoreProfile();
    // The number the profile was stored under; 0 before Finish.
    int StoredProfile() const { return m_stored; }
    // Whether the last step asks to connect with the profile once the wizard closes.
    bool ConnectNow() const;

private:
    void ShowNextMessage();

    CSettingsStore& m_store;
    settings::ServerProfile m_values;
    int m_stored = 0;
    QPointer<QMessageBox> m_message;
    QStringList m_queued;
};

// Step 1: what the wizard is for and how to move through it.
class CIntro1Page : public QWizardPage {
public:
    explicit CIntro1Page(QWidget* parent = nullptr);
};

// Step 2: the server's host and port, whether to speak TLS to it, and how to log in with SASL.
class CNext1Page : public QWizardPage {
public:
    explicit CNext1Page(CSettingWizard& wizard);

    bool validatePage() override;

private:
    CSettingWizard& m_wizard;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QCheckBox* m_tls = nullptr;
    zephtal::CSaslFields* m_sasl = nullptr;
};

// Step 3: the user name, nickname and server password.
class CNext2Page : public QWizardPage {
public:
    explicit CNext2Page(CSettingWizard& wizard);

    bool validatePage() override;

private:
    CSettingWizard& m_wizard;
    QLineEdit* m_userName = nullptr;
    QLineEdit* m_nickName = nullptr;
    QLineEdit* m_password = nullptr;
};

// Step 4: the name the profile is stored under.
class CNext3Page : public QWizardPage {
public:
    explicit CNext3Page(CSettingWizard& wizard);

    bool validatePage() override;

private:
    CSettingWizard& m_wizard;
    QLineEdit* m_setName = nullptr;
};

// Step 5: Finish stores the profile; the switch says whether to connect with it now.
class CEndPage : public QWizardPage {
public:
    explicit CEndPage(CSettingWizard& wizard);

    bool validatePage() override;
    bool ConnectNow() const;

private:
    CSettingWizard& m_wizard;
    QCheckBox* m_connectNow = nullptr;
};
