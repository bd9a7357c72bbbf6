// Reconnecting after a connection the user did not end: the waits, the attempts, and joining the
// channels again once the server has registered us.
#include "session/ChatDoc.h"

#include "platform/ShiftJis.h"
#include "session/TextFormat.h"
#include "settings/SettingsSchema.h"

#include <algorithm>
#include <iterator>

using zephtal::Fill;
using zephtal::Sjis;
using zephtal::SjisUpper;

namespace {

constexpr int kReconnectSteps = int(std::size(CChatDoc::kReconnectDelaySeconds));

int DelayOfAttempt(int attempt) {
    return CChatDoc::kReconnectDelaySeconds[std::clamp(attempt - 1, 0, kReconnectSteps - 1)];
}

// "5秒" or "1分": the wait as the user reads it.
std::string WaitText(int seconds) {
    return seconds < 60 ? Fill(Sjis("%s秒"), {std::to_string(seconds)})
                        : Fill(Sjis("%s分"), {std::to_string(seconds / 60)});
}

} // namespace

void CChatDoc::OnConnectionLost() {
    if (!m_client || settings::Get(m_settings, settings::AutoReconnect) == 0) {
        CancelReconnect(false);
        return;
    }
    // One loss may reach us by more than one path; it plans one attempt.
    if (m_reconnect.waiting)
        return;
    if (!m_reconnect.running) {
        // The channels of the connection that was lost; a loss later in the run (a failed
        // attempt) has none open and keeps these.
        m_reconnect = {};
        m_reconnect.running = true;
        for (const auto& [key, conversation] : m_conversations)
            if (conversation->IsActive() && !conversation->IsPrivate()) {
                const auto found = m_joinKeys.find(key);
                m_reconnect.channels.emplace_back(conversation->GetName(), found == m_joinKeys.end()
                                                                               ? std::string()
                                                                               : found->second);
            }
    }
    // Counted only as far as the longest wait; past it every wait is the same.
    m_reconnect.attempts = std::min(m_reconnect.attempts + 1, kReconnectSteps);
    const int delay = DelayOfAttempt(m_reconnect.attempts);
    m_reconnect.waiting = true;
    m_reconnect.due = m_options.clock().addSecs(delay);
    m_reconnectTimer.start(delay * 1000);
    PutAppLine(Fill(Sjis("%s後に再接続します。"), {WaitText(delay)}));
}

void CChatDoc::CheckReconnect() {
    if (!m_reconnect.waiting || !m_client)
        return;
    const int delay = DelayOfAttempt(m_reconnect.attempts);
    const QDateTime now = m_options.clock();
    qint64 left = now.msecsTo(m_reconnect.due);
    if (left > qint64(delay) * 1000) {
        // The clock went back: the wait is never longer than it was meant to be.
        m_reconnect.due = now.addSecs(delay);
        left = qint64(delay) * 1000;
    }
    if (left > 0) {
        m_reconnectTimer.start(int(left));
        return;
    }
    m_reconnect.waiting = false;
    m_reconnectTimer.stop();
    if (m_client->IsOpen() || m_client->IsClosing())
        return; // the user connected meanwhile
    PutAppLine(Sjis("再接続しています…"));
    m_ui.frame->PlayStatusAnimation(0);
    // A connect that fails at once is reported, and plans the next attempt, before this returns.
    m_client->Connect();
}

void CChatDoc::CancelReconnect(bool tell) {
    const bool wasRunning = m_reconnect.running;
    m_reconnectTimer.stop();
    m_reconnect = {};
    if (tell && wasRunning)
        PutAppLine(Sjis("自動再接続を取りやめました。"));
}

void CChatDoc::OnRegistered() {
    if (!m_reconnect.running || !m_client)
        return;
    const auto channels = std::move(m_reconnect.channels);
    m_reconnect = {};
    if (channels.empty()) {
        PutAppLine(Sjis("再接続しました。"));
        return;
    }
    PutAppLine(Sjis("再接続しました。チャンネルに入り直します。"));
    // A bouncer may have put us back in them already.
    for (const auto& [name, key] : channels)
        if (!IsActiveConversation(name))
            m_client->Join(name, key);
}

bool CChatDoc::TryOtherNickForReconnect() {
    if (!m_reconnect.running || !m_client || m_client->IsConnected() ||
        m_reconnect.otherNicks >= kReconnectOtherNicks)
        return false;
    ++m_reconnect.otherNicks;
    const std::string nick = m_client->GetNick() + "_";
    PutAppLine(Fill(Sjis("%sで接続し直します。"), {nick}));
    m_client->ChangeNick(nick);
    return true;
}

void CChatDoc::RememberJoinKey(const std::string& channel, const std::string& key) {
    const std::string upper = SjisUpper(channel);
    if (key.empty()) {
        m_joinKeys.erase(upper);
        return;
    }
    if (m_joinKeys.size() >= kMaxConversations && !m_joinKeys.count(upper)) {
        // Keys of channels no longer open make room; with none of those, the key is not kept.
        for (auto it = m_joinKeys.begin(); it != m_joinKeys.end();)
            it = FindConversation(it->first) ? std::next(it) : m_joinKeys.erase(it);
        if (m_joinKeys.size() >= kMaxConversations)
            return;
    }
    m_joinKeys[upper] = key;
}
