// A place for passwords safer than the settings file: the desktop's secret store. Every call
// answers later through its callback, on the UI thread, never before it returns.
#pragma once

#include <functional>
#include <string>

class ISecretStore {
public:
    enum class Outcome {
        Done,
        NotFound,    // a read of a key the store does not hold
        Unavailable, // no store runs, or it refused: the caller keeps the secret elsewhere
    };

    virtual ~ISecretStore() = default;

    virtual void Read(const std::string& key,
                      std::function<void(Outcome, const std::string& secret)> done) = 0;
    virtual void Write(const std::string& key, const std::string& secret,
                       std::function<void(Outcome)> done) = 0;
    // Removing a key the store does not hold is Done.
    virtual void Remove(const std::string& key, std::function<void(Outcome)> done) = 0;
};
