// The desktop's secret store through QtKeychain (the Secret Service: GNOME Keyring, KWallet,
// KeePassXC), under the service name "Zephtal". Its jobs run asynchronously and answer on the UI
// thread.
//
// Without a session bus (no address, no per-user bus socket) nothing is asked: libdbus would try
// to launch a bus of its own. Every call then answers Unavailable, as it does when the service
// refuses or is not there.
#pragma once

#include "settings/SecretStore.h"

#include <QObject>
#include <QString>

class CKeychainSecretStore final : public ISecretStore {
public:
    // Whether the environment names a session bus to reach the service on.
    static bool SessionBusAvailable();

    explicit CKeychainSecretStore(QString service = QStringLiteral("Zephtal"));

    void Read(const std::string& key,
              std::function<void(Outcome, const std::string& secret)> done) override;
    void Write(const std::string& key, const std::string& secret,
               std::function<void(Outcome)> done) override;
    void Remove(const std::string& key, std::function<void(Outcome)> done) override;

private:
    QString m_service;
    bool m_bus;
    // Answers that need no job still come later, from the event loop.
    QObject m_context;
};
