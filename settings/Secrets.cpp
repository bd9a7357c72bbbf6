/*
 * Keeps passwords in an ISecretStore in step with the settings, pairing each password setting with
 * a store key through Slots. Start sends every password still in the file to the store and reads
 * the rest back into empty settings, counting answers until all are in; then the calls queued by
 * WhenReady run. HeldElsewhere, installed on the settings, reports which settings the store
 * already holds unchanged, queues writes and removals for those that differ, and removes keys of
 * profiles that are gone. m_held mirrors what the store is known to hold, m_writing the value each
 * pending job sets, and m_jobs their count.
 */
#include "settings/Secrets.h"

#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"

namespace {

// The store's keys: the kind of password, then the profile's identity.
const char* const kDefaultPasswordKey = "default-password";
// Each profile's id makes its three keys, e.g. server-password/ followed by the id.
const char* const kServerPasswordPrefix = "server-password/";
const char* const kSaslPasswordPrefix = "sasl-password/";
const char* const kClientKeyPasswordPrefix = "client-key-password/";

// Calls back into the object only while it lives.
template <typename F> auto Guarded(const std::shared_ptr<CSecrets*>& self, F f) {
    // When the object and its m_self go, the lock fails and a late answer does nothing.
    return [weak = std::weak_ptr<CSecrets*>(self), f = std::move(f)](auto&&... args) {
        if (const auto alive = weak.lock())
            f(**alive, std::forward<decltype(args)>(args)...);
    };
}

} // namespace

const char* const CSecrets::kUnavailableText =
    "デスクトップのパスワード保管庫 (Secret Service) を利用できません。\n"
    "パスワードはこれまでどおり設定ファイルに保存します。";

CSecrets::CSecrets(CSettingsStore& values, ISecretStore& store, Tell tell)
    : m_settings(values), m_store(store), m_tell(std::move(tell)),
      m_self(std::make_shared<CSecrets*>(this)) {
    // The destructor clears this again, so the settings never call into a destroyed object.
    m_settings.SetHeldElsewhere([this] { return HeldElsewhere(); });
}

CSecrets::~CSecrets() { m_settings.SetHeldElsewhere({}); }

std::vector<CSecrets::Slot> CSecrets::Slots(CSettingsStore& values) {
    // One slot for the default password, then three per profile: two profiles make seven slots.
    std::vector<Slot> places{{settings::Password.name, kDefaultPasswordKey}};
    std::set<std::string> ids;
    // Profiles count from 1 up to the first empty set name.
    for (int n = 1; !values.GetString(settings::ServerSetNameKey(n), "").empty(); ++n) {
        std::string id = values.GetString(settings::ServerIdKey(n), "");
        // A profile stored without one (the wizard's, an older file's), or sharing another's,
        // would find another profile's passwords.
        if (id.empty() || ids.count(id) != 0) {
            id = settings::NewServerId();
            // The new id is written into the settings, so Slots can change them.
            values.SetString(settings::ServerIdKey(n), id);
        }
        ids.insert(id);
        places.push_back({settings::ServerPasswordKey(n), kServerPasswordPrefix + id});
        places.push_back({settings::ServerSaslPasswordKey(n), kSaslPasswordPrefix + id});
        places.push_back({settings::ServerClientCertPasswordKey(n), kClientKeyPasswordPrefix + id});
    }
    return places;
}

void CSecrets::Start() {
    if (m_started)
        return;
    m_started = true;
    const std::vector<Slot> places = Slots(m_settings);
    // The default slot always exists, so Answered always has at least one answer to wait for.
    m_startAnswers = static_cast<int>(places.size());
    for (const Slot& slot : places) {
        const std::string value = m_settings.GetString(slot.name, "");
        if (!value.empty()) {
            // An older version's file: the store takes it, the file keeps it until it has.
            m_writing[slot.key] = value;
            ++m_jobs;
            m_store.Write(slot.key, value,
                          Guarded(m_self, [key = slot.key, value](CSecrets& self,
                                                                  ISecretStore::Outcome outcome) {
                              self.WriteDone(key, value, outcome);
                              self.Answered();
                          }));
            continue;
        }
        m_store.Read(slot.key, Guarded(m_self, [slot](CSecrets& self, ISecretStore::Outcome outcome,
                                                      const std::string& secret) {
                         if (outcome == ISecretStore::Outcome::Done) {
                             // A value the file gained while the read was pending wins over the
                             // store's.
                             if (self.m_settings.GetString(slot.name, "").empty())
                                 self.m_settings.SetString(slot.name, secret);
                             self.m_held[slot.key] = secret;
                         } else if (outcome == ISecretStore::Outcome::NotFound) {
                             // NotFound is known to be empty, unlike Unavailable, which leaves the
                             // entry untouched.
                             self.m_held[slot.key].clear();
                         }
                         // Unavailable: unknown, so nothing is ever removed for it.
                         self.Answered();
                     }));
    }
}

void CSecrets::WhenReady(std::function<void()> then) {
    if (m_ready)
        then();
    else
        m_waiting.push_back(std::move(then));
}

void CSecrets::Answered() {
    // Counts the start's answers down; with seven slots, only the seventh gets past this to set
    // m_ready.
    if (m_startAnswers > 0 && --m_startAnswers > 0)
        return;
    if (m_ready)
        return;
    m_ready = true;
    std::vector<std::function<void()>> waiting;
    // Swapped out first so the list is empty before any waiting call runs.
    waiting.swap(m_waiting);
    for (const auto& then : waiting)
        then();
}

void CSecrets::WriteDone(const std::string& key, const std::string& value,
                         ISecretStore::Outcome outcome) {
    const auto writing = m_writing.find(key);
    // A newer value queued meanwhile stays pending; only this value's record is cleared.
    if (writing != m_writing.end() && writing->second == value)
        m_writing.erase(writing);
    if (outcome == ISecretStore::Outcome::Done) {
        m_held[key] = value;
        // Flags that JobEnded should save the settings once no job is left.
        m_fileHoldsHeld = m_fileHoldsHeld || !value.empty();
    } else {
        // Any other outcome tells the user, at most once.
        Unavailable();
    }
    JobEnded();
}

void CSecrets::RemoveDone(const std::string& key, ISecretStore::Outcome outcome) {
    const auto writing = m_writing.find(key);
    // A pending removal is recorded as an empty value.
    if (writing != m_writing.end() && writing->second.empty())
        m_writing.erase(writing);
    // After Unavailable the store's holding is unknown, so m_held is left alone.
    if (outcome != ISecretStore::Outcome::Unavailable)
        m_held[key].clear();
    JobEnded();
}

void CSecrets::JobEnded() {
    --m_jobs;
    // The file written now leaves out what the store has just confirmed.
    if (m_jobs == 0 && m_fileHoldsHeld)
        m_settings.Save();
}

void CSecrets::Unavailable() {
    if (m_told)
        return;
    m_told = true;
    if (m_tell)
        m_tell(kUnavailableText);
}

std::set<std::string> CSecrets::HeldElsewhere() {
    // Cleared on each call; the next confirmed non-empty write sets it again.
    m_fileHoldsHeld = false;
    std::set<std::string> leftOut;
    // Before Start, nothing is left out and nothing is sent.
    if (!m_started)
        return leftOut;
    std::set<std::string> current;
    for (const Slot& slot : Slots(m_settings)) {
        current.insert(slot.key);
        const std::string value = m_settings.GetString(slot.name, "");
        const auto held = m_held.find(slot.key);
        // The store already holds exactly this value; only non-empty ones are reported.
        if (held != m_held.end() && held->second == value) {
            if (!value.empty())
                leftOut.insert(slot.name);
            continue;
        }
        // Until the start's answers are in, what memory holds may not be the user's word yet.
        if (!m_ready)
            continue;
        // Nothing to remove where the store's holding is unknown or nothing.
        if (value.empty() && (held == m_held.end() || held->second.empty()))
            continue;
        const auto writing = m_writing.find(slot.key);
        // The same value is already on its way, so a repeated call sends nothing.
        if (writing != m_writing.end() && writing->second == value)
            continue;
        m_writing[slot.key] = value;
        ++m_jobs;
        // An emptied setting whose key the store holds is removed there.
        if (value.empty())
            m_store.Remove(slot.key, Guarded(m_self, [key = slot.key](CSecrets& self,
                                                                      ISecretStore::Outcome o) {
                               self.RemoveDone(key, o);
                           }));
        else
            m_store.Write(
                slot.key, value,
                Guarded(m_self, [key = slot.key, value](CSecrets& self, ISecretStore::Outcome o) {
                    self.WriteDone(key, value, o);
                }));
    }
    if (!m_ready)
        return leftOut;
    // The passwords of profiles that are gone.
    for (const auto& entry : m_held) {
        const std::string& key = entry.first;
        if (entry.second.empty() || current.count(key) != 0 || m_writing.count(key) != 0)
            continue;
        // The empty record marks the removal as pending.
        m_writing[key].clear();
        ++m_jobs;
        m_store.Remove(key, Guarded(m_self, [key](CSecrets& self, ISecretStore::Outcome o) {
                           self.RemoveDone(key, o);
                       }));
    }
    return leftOut;
}
