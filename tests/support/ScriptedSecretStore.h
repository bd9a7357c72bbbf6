// A secret store in memory whose answers wait until the test lets them go, so a test sees what
// the settings file holds between a request and its answer. It can be taken away (every answer
// Unavailable, as a desktop without a secret service gives).
#pragma once

#include "settings/SecretStore.h"

#include <deque>
#include <functional>
#include <map>
#include <string>

namespace testsupport {

class ScriptedSecretStore final : public ISecretStore {
public:
    void Read(const std::string& key,
              std::function<void(Outcome, const std::string&)> done) override {
        ++reads;
        m_pending.push_back([this, key, done = std::move(done)] {
            if (!available)
                return done(Outcome::Unavailable, {});
            const auto found = held.find(key);
            found == held.end() ? done(Outcome::NotFound, {}) : done(Outcome::Done, found->second);
        });
    }
    void Write(const std::string& key, const std::string& secret,
               std::function<void(Outcome)> done) override {
        ++writes;
        m_pending.push_back([this, key, secret, done = std::move(done)] {
            if (!available)
                return done(Outcome::Unavailable);
            held[key] = secret;
            done(Outcome::Done);
        });
    }
    void Remove(const std::string& key, std::function<void(Outcome)> done) override {
        m_pending.push_back([this, key, done = std::move(done)] {
            if (!available)
                return done(Outcome::Unavailable);
            held.erase(key);
            done(Outcome::Done);
        });
    }

    // Answers every request, those the answers cause included.
    void AnswerAll() {
        while (!m_pending.empty()) {
            auto next = std::move(m_pending.front());
            m_pending.pop_front();
            next();
        }
    }
    bool HasPending() const { return !m_pending.empty(); }

    std::map<std::string, std::string> held;
    bool available = true;
    int reads = 0;
    int writes = 0;

private:
    std::deque<std::function<void()>> m_pending;
};

} // namespace testsupport
