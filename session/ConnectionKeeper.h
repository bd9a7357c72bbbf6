// The one owner of connecting, reconnecting and rejoining: where the session connects to, the run
// of attempts after a connection the user did not end (its waits, the nickname of each attempt,
// when it ends), the channels to join again with one key per channel, and the JOIN lines that
// carry them.
#pragma once

#include "logs/LogFile.h"
#include "session/DisplayOperations.h"
#include "settings/SettingsSchema.h"

#include <QDateTime>
#include <QTimer>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class CIrcClient;
class CSettingsStore;

// What the keeper asks of the session around it.
class IConnectionKeeperHost {
public:
    // A line of the program's own in the console.
    virtual void PutKeeperLine(const std::string& text, bool error) = 0;
    // An attempt of a run is about to connect.
    virtual void OnAttemptStarting() = 0;
    // The channels whose pages are open, in the order they were opened: those to join again.
    virtual std::vector<std::string> HeldChannels() const = 0;

protected:
    ~IConnectionKeeperHost() = default;
};

class CConnectionKeeper {
public:
    // The values of a connect, kept for every attempt of a run and for connecting again once the
    // user trusts a certificate.
    struct Target {
        std::string host;
        int port = 0;
        std::string password;
        std::string userName;
        std::string nickName;
        bool tls = false;
        std::string trustedFingerprint;
        // The identity of the stored profile it came from, empty for the connect dialog.
        std::string profileId;
        std::string encoding = settings::kEncodingJis;
        SaslValues sasl = {};
        // The profile's name, empty for the connect dialog.
        std::string setName = {};
        // Joined once the user's own connect is registered (not again by a reconnect, which
        // joins what was held).
        std::vector<std::string> channels = {};
    };
    struct ChannelKey {
        std::string channel;
        std::string key;
    };

    // The waits before each attempt of a run: 5 s, 15 s, a minute, then every 5 minutes.
    static constexpr int kDelaySeconds[] = {5, 15, 60, 300};
    // Names with "_" added tried in one attempt when the nick is in use.
    static constexpr int kOtherNicks = 3;
    // A run ends once every rejoin is answered and the link has stayed up this long.
    static constexpr int kSteadySeconds = 60;
    // A JOIN line without its CR LF.
    static constexpr std::size_t kMaxLineBytes = 510;
    // Keys are kept for at most this many channels.
    static constexpr std::size_t kMaxKeys = 1000;

    CConnectionKeeper(IConnectionKeeperHost& host, CSettingsStore& settings, CLogFile::Clock clock);
    CConnectionKeeper(const CConnectionKeeper&) = delete;
    CConnectionKeeper& operator=(const CConnectionKeeper&) = delete;

    void SetClient(CIrcClient* client) { m_client = client; }

    // The folder a target's conversations log in, under the log folder: empty for the network
    // that owns the log folder itself (the first one connected to, kept in the settings), "@"
    // and the profile's name (or the host and port) for every other. No channel or nickname
    // starts with "@", so no conversation's folder is taken for a network's.
    static std::string LogNetworkFolder(CSettingsStore& settings, const Target& target);

    // The user's own connect: a run under way ends, and the target is the one attempts go to.
    void Connect(const Target& target);
    const Target& LastTarget() const { return m_target; }

    // Joins the user asked for: each key is kept for its own channel, and the lines go out in
    // batches, keyed channels first.
    void Join(const std::vector<ChannelKey>& channels);
    // The JOIN lines (CR LF included) for the channels: as few as fit the line limit, the keyed
    // channels of each line first so the keys line up.
    static std::vector<std::string> JoinLines(std::vector<ChannelKey> channels);
    std::string KeyOf(const std::string& channel) const;

    // ---- What the session hands on
    // A MODE on a channel we are in: +k and -k change the key kept for it. `modes` is the mode
    // string followed by its arguments.
    void OnChannelModes(const std::string& channel, const std::vector<std::string>& modes);
    // Our own nick changed at the user's wish (not a stand-in for one in use).
    void OnOwnNickChanged(const std::string& nick);
    // The server ended registration (376 or 422): a run's channels are joined again; after the
    // user's own connect, the target's channels are joined (names that could change the line,
    // with a blank, a comma or a control character, are left out).
    void OnRegistered();
    // Our own JOIN echo, or a refusal naming the channel: an answer to a rejoin. True when the
    // channel was waiting to be joined again in this run.
    bool OnJoinAnswered(const std::string& channel);
    // A refusal numeric; one that no retry can mend (a wrong password while registering, a ban)
    // ends the run at the loss that follows it.
    void OnRefusal(int code, bool registering);
    static bool IsJoinRefusal(int code);

    // A connection the user did not end is gone. False when no run goes on: the switch is off,
    // or the server refused us for good (told here); true when the next attempt is planned.
    bool OnLoss();
    // A connect that failed before there was a connection: within a run the next attempt is
    // planned (true); outside one nothing is.
    bool OnConnectFailed();
    // A nick in use while an attempt registers: the next name with "_" added goes out, a few
    // times per attempt; false when that is not the case or the tries are used up.
    bool TryOtherNick();
    // The run ends without another attempt; `tell` says so when the link was not back.
    void Cancel(bool tell);
    // A page closed during a run: its channel is not joined again.
    void Forget(const std::string& channel);

    // What the timer calls: the next attempt once its wait is over, the end of the run once the
    // link stayed up; decided by the session's clock, so tests move it and call this themselves.
    void Check();
    bool IsRunning() const { return m_run.running; }
    bool IsWaiting() const { return m_run.waiting; }

private:
    int Delay() const;
    void StartAttempt();
    // Ends the run when every rejoin is answered and the link has been up long enough.
    void EndIfSteady();
    void RememberKey(const std::string& channel, const std::string& key);

    IConnectionKeeperHost& m_host;
    CSettingsStore& m_settings;
    CLogFile::Clock m_clock;
    CIrcClient* m_client = nullptr;
    Target m_target;
    // The nickname every attempt starts from: the target's, or the one the user changed to.
    std::string m_nick;
    // By upper-cased channel name.
    std::map<std::string, std::string> m_keys;
    // A refusal no retry mends, noted until the connection ends.
    int m_fatalRefusal = 0;
    struct Run {
        bool running = false;
        bool waiting = false;
        int attempts = 0;   // counted only as far as the longest wait
        int otherNicks = 0; // in this attempt
        QDateTime due;      // of the next attempt
        bool up = false;    // registered in this attempt
        QDateTime upSince;
        // The channels still to be joined again, by upper-cased name, and that order as held.
        std::map<std::string, std::string> pending;
        std::vector<std::string> order;
    } m_run;
    QTimer m_timer;
};
