// The connect dialog: host, port, nickname and user name for an immediate connection. It opens
// with the values used last time and, on OK, checks them and stores them as settings, from which
// the session connects. It opens with the host field focused and its text selected.
//
// Its input mistakes are reported in message boxes that do not block: the dialog stays open
// behind them. The fields are named after their settings ("HostName", "PortNum", "NickName",
// "UserName", "UseTls", and "Encoding" for the choice our lines go out in; the SASL fields as
// views/SaslFields.h names them) so they can be found by name. Switching TLS on or off moves the
// port between the usual ones.
#pragma once

#include "session/DisplayOperations.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

class CSettingsStore;
class QCheckBox;
class QComboBox;
class QLineEdit;
namespace zephtal {
class CSaslFields;
}

class CConnectDialog : public QDialog {
public:
    explicit CConnectDialog(CSettingsStore& settings, QWidget* parent = nullptr);

    // The values stored by the last OK (before that, the values the dialog opened with).
    ConnectValues Values() const { return m_values; }
    // The message box shown for the last input mistake, while it is open.
    QMessageBox* LastMessage() const { return m_message; }

    // OK: checks the fields, and stores them and closes only when they are all usable.
    void accept() override;

private:
    QLineEdit* AddField(const char* settingName);
    void Refuse(QLineEdit* field, const QString& text, QMessageBox::Icon icon);

    CSettingsStore& m_settings;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_nick = nullptr;
    QLineEdit* m_user = nullptr;
    QCheckBox* m_tls = nullptr;
    QComboBox* m_encoding = nullptr;
    zephtal::CSaslFields* m_sasl = nullptr;
    ConnectValues m_values;
    QPointer<QMessageBox> m_message;
};
