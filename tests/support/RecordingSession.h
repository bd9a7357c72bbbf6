// Recording stand-ins for the session, its conversations and the alert box, so the protocol
// client can be tested on its own.
#pragma once

#include "irc/IrcInterfaces.h"
#include "irc/IrcMessage.h"

#include <set>
#include <string>
#include <vector>

namespace testsupport {

// Which entry point a record reached, and a copy of it.
struct Delivery {
    enum Where { Event, Reply, Error, Connection, RawLine, Note, ChannelEvent, ChannelReply } where;
    CIrcMessage record; // RawLine, Note: text holds the line
    std::string conversation;
    ConnectionError connection; // Connection only
};

// Every call is appended to one shared deliveries vector in arrival order, including those from
// RecordingConversation, so a test can check ordering across the session and its channels.
class RecordingSession : public IIrcSession, public IAlertDisplay {
public:
    void OnServerEvent(CIrcMessage* m) override {
        deliveries.push_back({Delivery::Event, *m, {}, {}});
    }
    void OnNumericReply(CIrcMessage* m) override {
        deliveries.push_back({Delivery::Reply, *m, {}, {}});
    }
    void OnErrorReply(CIrcMessage* m) override {
        deliveries.push_back({Delivery::Error, *m, {}, {}});
    }
    void OnConnectionError(const ConnectionError& error) override {
        // A connection error carries a default-constructed message; only its connection field is
        // filled.
        deliveries.push_back({Delivery::Connection, {}, {}, error});
    }
    void PutServerConsoleLine(const std::string& text) override {
        CIrcMessage m;
        m.text = text;
        // Plain text lines are wrapped in a message with only text set, so they share the one
        // ordered list.
        deliveries.push_back({Delivery::RawLine, m, {}, {}});
    }
    void PutClientNote(const std::string& text) override {
        CIrcMessage m;
        m.text = text;
        deliveries.push_back({Delivery::Note, m, {}, {}});
    }
    // Lags and alerts are kept apart from deliveries, so Count and Last never see them.
    void OnLagMeasured(long long milliseconds) override { lags.push_back(milliseconds); }
    void ShowAlert(const std::string& text) override { alerts.push_back(text); }

    // Example: deliveries Reply, Event, Reply give Count(Reply) == 2.
    std::size_t Count(Delivery::Where where) const {
        std::size_t n = 0;
        for (const Delivery& d : deliveries)
            n += d.where == where;
        return n;
    }
    // Searches from the end, so it returns the newest delivery of that kind, or nullptr if none;
    // the pointer dangles after the next push_back.
    const Delivery* Last(Delivery::Where where) const {
        for (auto it = deliveries.rbegin(); it != deliveries.rend(); ++it)
            if (it->where == where)
                return &*it;
        return nullptr;
    }

    std::vector<Delivery> deliveries;
    std::vector<std::string> alerts;
    std::vector<long long> lags;
};

class RecordingConversation : public IIrcConversation {
public:
    // The log must outlive this conversation, since each Apply call writes into its deliveries.
    RecordingConversation(RecordingSession* log, std::string name, bool active = true)
        : active(active), m_log(log), m_name(std::move(name)) {}

    const std::string& GetName() const override { return m_name; }
    bool IsActive() const override { return active; }
    // Matches the nick exactly against the users set, which the test fills directly.
    bool HasUser(const std::string& nick) const override { return users.count(nick) != 0; }
    // The session is only stored here, for the test to inspect.
    void SetSession(IIrcSession* s) override { session = s; }
    void ApplyEvent(CIrcMessage* m) override {
        m_log->deliveries.push_back({Delivery::ChannelEvent, *m, m_name, {}});
    }
    void ApplyReply(CIrcMessage* m) override {
        m_log->deliveries.push_back({Delivery::ChannelReply, *m, m_name, {}});
    }

    bool active;
    std::set<std::string> users;
    IIrcSession* session = nullptr;

private:
    RecordingSession* m_log;
    std::string m_name;
};

} // namespace testsupport
