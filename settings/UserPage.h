// The options page of the default identity: user name, nickname and password, used when a
// stored server profile leaves them out; and the messages sent on quitting and leaving a channel
// when the user gives none.
#pragma once

#include "settings/OptionsPage.h"

class QLineEdit;

class CUserPage : public COptionsPage {
public:
    explicit CUserPage(QWidget* parent = nullptr);

    void Load(const CSettingsStore& store) override;
    bool Save(CSettingsStore& store) override;

private:
    QLineEdit* m_userName = nullptr;
    QLineEdit* m_nickName = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_quitMessage = nullptr;
    QLineEdit* m_partMessage = nullptr;
};
