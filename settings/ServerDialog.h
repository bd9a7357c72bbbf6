// The dialog for one stored server profile, used by the server page to add and to edit a row.
// It is opened with open() and reports through accepted(); its input mistakes are shown in
// message boxes that do not block, with the dialog kept open behind them.
//
// The fields are named "SetName", "Host", "Port", "UserName", "NickName", "Password", "Tls",
// "Encoding" (the choice our lines go out in), "ConnectAtStart" and "Channels" (the channels
// joined on connecting, typed as a list separated by ","; OK takes them as settings::ChannelList
// reads them), and the SASL fields as views/SaslFields.h names them, so they can be found by
// name. Switching TLS on or off moves the port between the usual ones.
#pragma once

#include "settings/SettingsSchema.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLineEdit;
namespace zephtal {
class CSaslFields;
}

class CServerDialog : public QDialog {
public:
    CServerDialog(const QString& tabText, const settings::ServerProfile& values,
                  QWidget* parent = nullptr);

    // The values taken by the last OK (before that, the values the dialog opened with).
    const settings::ServerProfile& Values() const { return m_values; }
    // The message box shown for the last input mistake, while it is open.
    QMessageBox* LastMessage() const { return m_message; }

    void accept() override;

private:
    QLineEdit* AddField(const char* name, bool plainLetters);
    void Refuse(QLineEdit* field, const QString& text);

    QLineEdit* m_setName = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_userName = nullptr;
    QLineEdit* m_nickName = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_tls = nullptr;
    QComboBox* m_encoding = nullptr;
    QCheckBox* m_connectAtStart = nullptr;
    QLineEdit* m_channels = nullptr;
    zephtal::CSaslFields* m_sasl = nullptr;
    settings::ServerProfile m_values;
    QPointer<QMessageBox> m_message;
};
