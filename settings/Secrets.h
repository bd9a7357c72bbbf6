// The passwords of the settings (each profile's server, SASL and client-key passwords, and the
// default password) kept in a secret store instead of the settings file.
//
// In memory they stay where they always were, in the settings store, so the dialogs and the
// session read and edit them as any other value. Start() fills them in from the secret store,
// and moves any the file still holds (an older version's file) into it; the file drops a
// password only once the store has confirmed holding that very value. Each later write of the
// settings hands the store what changed (keyed by the profile's identity, so renumbering the
// profiles moves nothing) and removes the passwords of profiles that are gone; the file keeps a
// password until its write is confirmed, and keeps it for good while no store takes it, which is
// told once.
#pragma once

#include "settings/SecretStore.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CSettingsStore;

class CSecrets {
public:
    using Tell = std::function<void(const std::string& text)>;

    // The settings and the store must outlive this object. Registers with the settings store
    // for its writes.
    CSecrets(CSettingsStore& values, ISecretStore& store, Tell tell);
    ~CSecrets();
    CSecrets(const CSecrets&) = delete;
    CSecrets& operator=(const CSecrets&) = delete;

    // Once, after the settings were loaded.
    void Start();
    // True once every password the start asked the store for has answered.
    bool IsReady() const { return m_ready; }
    // Runs `then` once ready: at once when ready now, else when the last answer comes.
    void WhenReady(std::function<void()> then);

    // The text told when a password has to stay in the settings file.
    static const char* const kUnavailableText;

    // One password's place: its setting's name and its key in the store.
    struct Slot {
        std::string name;
        std::string key;
    };
    // The slots of the settings as they stand; a profile without an identity is given one.
    static std::vector<Slot> Slots(CSettingsStore& values);

private:
    std::set<std::string> HeldElsewhere();
    void Answered();
    void WriteDone(const std::string& key, const std::string& value, ISecretStore::Outcome outcome);
    void RemoveDone(const std::string& key, ISecretStore::Outcome outcome);
    void JobEnded();
    void Unavailable();

    CSettingsStore& m_settings;
    ISecretStore& m_store;
    Tell m_tell;
    // Gone with this object, so answers that come later touch nothing.
    std::shared_ptr<CSecrets*> m_self;
    bool m_started = false;
    bool m_ready = false;
    int m_startAnswers = 0;
    std::vector<std::function<void()>> m_waiting;
    // What the store confirmed holding, by key ("" for nothing). A key not here is unknown.
    std::map<std::string, std::string> m_held;
    // The value being written for a key (a removal writes ""), so a write is not asked twice.
    std::map<std::string, std::string> m_writing;
    int m_jobs = 0;
    // A write was confirmed since the file was last written: it can leave the file.
    bool m_fileHoldsHeld = false;
    bool m_told = false;
};
