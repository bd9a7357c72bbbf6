// Logging in with SASL, as the connect dialog, a server profile's dialog and the setup wizard
// show it: the mechanism, PLAIN's account and password and whether it may go without TLS, and
// EXTERNAL's client certificate file (chosen in a file dialog or typed) and its key's password.
// Only the fields of the chosen mechanism can be edited.
//
// The fields are named "Sasl" (the choice; its items carry "", "PLAIN" and "EXTERNAL"),
// "SaslAccount", "SaslPassword", "SaslPlainWithoutTls", "ClientCert", "ClientCertBrowse" (the
// button opening the file dialog) and "ClientCertPassword", so they can be found by name.
#pragma once

#include "session/DisplayOperations.h"
#include "settings/SettingsSchema.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zephtal {

class CSaslFields : public QWidget {
public:
    explicit CSaslFields(const SaslValues& values, QWidget* parent = nullptr);

    SaslValues Values() const;

    // What keeps these values from being used on a link with or without TLS: the field to point
    // at and the message; no field when nothing does.
    struct Mistake {
        QLineEdit* field = nullptr;
        QString text;
    };
    Mistake Check(bool tls) const;

private:
    void Follow();
    void ChooseCertificate();

    QComboBox* m_mechanism = nullptr;
    QLineEdit* m_account = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_plainWithoutTls = nullptr;
    QLabel* m_plainWarning = nullptr;
    QLineEdit* m_clientCert = nullptr;
    QPushButton* m_browse = nullptr;
    QLineEdit* m_clientCertPassword = nullptr;
};

// A stored profile's SASL values, and the profile with the values taken from the fields.
SaslValues SaslOf(const settings::ServerProfile& profile);
void TakeSasl(settings::ServerProfile& profile, const SaslValues& values);

} // namespace zephtal
