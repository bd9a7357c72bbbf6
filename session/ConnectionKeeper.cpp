#include "session/ConnectionKeeper.h"

#include "irc/WireNames.h"

#include "irc/IrcClient.h"
#include "irc/IrcMessage.h"
#include "platform/Utf8.h"
#include "session/TextFormat.h"
#include "settings/SettingsStore.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

using zephtal::Fill;
using zephtal::UpperAscii;

namespace {

constexpr int kSteps = int(std::size(CConnectionKeeper::kDelaySeconds));
// Servers allow keys of 23 to 50 bytes; a longer one from a MODE line is not believed.
constexpr std::size_t kMaxKeyBytes = 100;

// "5秒" or "1分": the wait as the user reads it.
std::string WaitText(int seconds) {
    return seconds < 60 ? Fill(std::string("%s秒"), {std::to_string(seconds)})
                        : Fill(std::string("%s分"), {std::to_string(seconds / 60)});
}

// A word that can stand in a comma list on a JOIN line.
bool IsListWord(const std::string& word) {
    if (word.empty())
        return false;
    for (char c : word)
        if (static_cast<unsigned char>(c) <= ' ' || c == ',')
            return false;
    return true;
}

// The most bytes the text can take on the wire: each non-ASCII character counted as a JIS
// character between two escapes, which no encoding of ours exceeds.
std::size_t WireBound(const std::string& text) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++bytes;
            continue;
        }
        bytes += 8;
        i += zephtal::Utf8CharLength(text, i) - 1;
    }
    return bytes;
}

// The channel modes that take an argument whichever the sign, beside the member marks the
// server announced; and those that take one only when set.
constexpr std::string_view kListAndKeyModes = "beIkq";
constexpr std::string_view kModesWithArgumentWhenSet = "lfjLH";

// The refusals of a JOIN that name the channel first.
constexpr int kJoinRefusals[] = {403, 405, 437, 470, 471, 473, 474,
                                 475, 476, 477, 479, 480, 489, 520};

// Refusals that no retry mends, with what the user is to change. A wrong password is such only
// while registering: later it answers an OPER.
struct FatalRefusal {
    int code;
    bool onlyRegistering;
    const char* text;
};
constexpr FatalRefusal kFatalRefusals[] = {
    {463, true,
     "このホストからの接続はサーバに許可されていません。別のサーバを選ぶか、サーバの管理者に"
     "問い合わせてください。"},
    {464, true,
     "サーバにパスワードを拒否されました。サーバの設定でパスワードを確かめてから、接続し直して"
     "ください。"},
    {465, false,
     "このサーバへの接続を禁止されています(BAN)。別のサーバを選ぶか、サーバの管理者に問い合わ"
     "せてください。"},
};

const FatalRefusal* FindFatalRefusal(int code) {
    for (const FatalRefusal& f : kFatalRefusals)
        if (f.code == code)
            return &f;
    return nullptr;
}

IrcSaslOptions SaslOptionsOf(const SaslValues& sasl) {
    IrcSaslOptions options;
    options.mechanism = sasl.mechanism == settings::kSaslPlain ? IrcSaslOptions::Mechanism::Plain
                        : sasl.mechanism == settings::kSaslExternal
                            ? IrcSaslOptions::Mechanism::External
                            : IrcSaslOptions::Mechanism::None;
    if (options.mechanism == IrcSaslOptions::Mechanism::Plain) {
        options.account = sasl.account;
        options.password = sasl.password;
        options.plainWithoutTls = sasl.plainWithoutTls;
    }
    return options;
}

} // namespace

CConnectionKeeper::CConnectionKeeper(IConnectionKeeperHost& host, CSettingsStore& settings,
                                     CLogFile::Clock clock)
    : m_host(host), m_settings(settings), m_clock(std::move(clock)) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Check(); });
}

// ---- Connecting and joining ---------------------------------------------------------------

void CConnectionKeeper::Connect(const Target& target) {
    // The user's own connect replaces whatever the last connection would have come back to.
    Cancel(true);
    m_target = target;
    m_nick = target.nickName;
    m_fatalRefusal = 0;
    if (!m_client)
        return;
    m_client->SetServer(target.host, target.port, target.password);
    m_client->SetTls(target.tls, target.trustedFingerprint);
    m_client->SetSasl(SaslOptionsOf(target.sasl));
    // A certificate of ours goes only where the user chose to log in with it.
    const bool external = target.sasl.mechanism == settings::kSaslExternal;
    m_client->SetClientCertificate(external ? target.sasl.clientCert : std::string(),
                                   external ? target.sasl.clientCertPassword : std::string());
    m_client->SetSendEncoding(settings::WireEncodingOf(target.encoding));
    m_client->SetUser(target.userName, target.nickName);
    // A connect that fails at once has already been reported with its own error text.
    m_client->Connect();
}

std::string CConnectionKeeper::LogNetworkFolder(CSettingsStore& settings, const Target& target) {
    const std::string where = target.host + ":" + std::to_string(target.port);
    const std::string network = target.profileId.empty() ? where : "profile:" + target.profileId;
    const std::string owner = settings::Get(settings, settings::LogRootNetwork);
    if (owner.empty())
        settings::Set(settings, settings::LogRootNetwork, network);
    if (owner.empty() || owner == network)
        return {};
    return "@" + (target.setName.empty() ? target.host + "_" + std::to_string(target.port)
                                         : target.setName);
}

void CConnectionKeeper::Join(const std::vector<ChannelKey>& channels) {
    if (!m_client)
        return;
    for (const ChannelKey& c : channels)
        RememberKey(c.channel, c.key);
    for (const std::string& line : JoinLines(channels))
        m_client->SendRaw(line);
}

std::vector<std::string> CConnectionKeeper::JoinLines(std::vector<ChannelKey> channels) {
    // A key that cannot stand in the list goes; the channel is tried without it.
    for (ChannelKey& c : channels)
        if (!IsListWord(c.key))
            c.key.clear();
    // Keys pair with channels by position: a channel without one may only follow those with one.
    std::stable_partition(channels.begin(), channels.end(),
                          [](const ChannelKey& c) { return !c.key.empty(); });
    std::vector<std::string> lines;
    std::string names;
    std::string keys;
    const auto flush = [&] {
        if (!names.empty())
            lines.push_back("join " + names + (keys.empty() ? "" : " " + keys) + "\r\n");
        names.clear();
        keys.clear();
    };
    for (const ChannelKey& c : channels) {
        // A name marked with the encoding it came in goes out in that encoding's bytes.
        const std::string_view mark = CWireNames::MarkOf(c.channel);
        if (!IsListWord(c.channel.substr(0, c.channel.size() - mark.size())))
            continue;
        const bool keyed = !c.key.empty();
        const std::size_t head = WireBound("join ");
        const std::size_t grown = head + WireBound(names) + 1 + WireBound(c.channel) +
                                  WireBound(keys) + (keyed ? 1 + WireBound(c.key) : 0);
        if (!names.empty() && grown > kMaxLineBytes)
            flush();
        names += (names.empty() ? "" : ",") + c.channel;
        if (keyed)
            keys += (keys.empty() ? "" : ",") + c.key;
    }
    flush();
    return lines;
}

std::string CConnectionKeeper::KeyOf(const std::string& channel) const {
    const auto found = m_keys.find(UpperAscii(channel));
    return found == m_keys.end() ? std::string() : found->second;
}

void CConnectionKeeper::RememberKey(const std::string& channel, const std::string& key) {
    const std::string upper = UpperAscii(channel);
    if (key.empty()) {
        m_keys.erase(upper);
        return;
    }
    if (!IsListWord(key) || key.size() > kMaxKeyBytes)
        return;
    if (m_keys.size() >= kMaxKeys && !m_keys.count(upper)) {
        // Keys of channels no longer held make room; with none of those, the key is not kept.
        std::set<std::string> isHeld;
        for (const std::string& name : m_host.HeldChannels())
            isHeld.insert(UpperAscii(name));
        for (auto it = m_keys.begin(); it != m_keys.end();)
            it = isHeld.count(it->first) ? std::next(it) : m_keys.erase(it);
        if (m_keys.size() >= kMaxKeys)
            return;
    }
    m_keys[upper] = key;
}

void CConnectionKeeper::OnChannelModes(const std::string& channel,
                                       const std::vector<std::string>& modes) {
    if (modes.empty())
        return;
    const std::string prefixModes = m_client ? m_client->MemberPrefixes().Modes() : "ov";
    char sign = '+';
    std::size_t next = 1; // the next argument
    for (char letter : modes[0]) {
        if (letter == '+' || letter == '-') {
            sign = letter;
            continue;
        }
        const bool takesArgument =
            kListAndKeyModes.find(letter) != std::string_view::npos ||
            prefixModes.find(letter) != std::string::npos ||
            (sign == '+' && kModesWithArgumentWhenSet.find(letter) != std::string_view::npos);
        const std::string argument =
            takesArgument && next < modes.size() ? modes[next] : std::string();
        if (takesArgument)
            ++next;
        if (letter != 'k')
            continue;
        // Some servers answer "-k" with "*" for the key: the key is gone either way.
        RememberKey(channel, sign == '+' ? argument : std::string());
    }
}

void CConnectionKeeper::OnOwnNickChanged(const std::string& nick) {
    if (!nick.empty())
        m_nick = nick;
}

// ---- The run ------------------------------------------------------------------------------

int CConnectionKeeper::Delay() const {
    return kDelaySeconds[std::clamp(m_run.attempts - 1, 0, kSteps - 1)];
}

bool CConnectionKeeper::OnLoss() {
    if (const FatalRefusal* fatal = FindFatalRefusal(std::exchange(m_fatalRefusal, 0))) {
        Cancel(false);
        m_host.PutKeeperLine(std::string(fatal->text), true);
        return false;
    }
    if (!m_client || settings::Get(m_settings, settings::AutoReconnect) == 0) {
        Cancel(false);
        return false;
    }
    // One loss may reach us by more than one path; it plans one attempt.
    if (m_run.waiting)
        return true;
    if (!m_run.running) {
        m_run = {};
        m_run.running = true;
        if (m_nick.empty())
            m_nick = m_client->ServerNick();
    }
    // Every page still held is joined again, those not yet rejoined in this run included.
    m_run.pending.clear();
    m_run.order.clear();
    for (const std::string& name : m_host.HeldChannels()) {
        const std::string upper = UpperAscii(name);
        if (m_run.pending.emplace(upper, name).second)
            m_run.order.push_back(upper);
    }
    m_run.up = false;
    // Registration does not start the waits over: only a link that stayed up ends the run.
    m_run.attempts = std::min(m_run.attempts + 1, kSteps);
    const int delay = Delay();
    m_run.waiting = true;
    m_run.due = m_clock().addSecs(delay);
    m_timer.start(delay * 1000);
    m_host.PutKeeperLine(Fill(std::string("%s後に再接続します。"), {WaitText(delay)}), false);
    return true;
}

bool CConnectionKeeper::OnConnectFailed() { return m_run.running && OnLoss(); }

void CConnectionKeeper::Check() {
    if (!m_run.running || !m_client)
        return;
    if (m_run.up) {
        EndIfSteady();
        return;
    }
    if (!m_run.waiting)
        return;
    const int delay = Delay();
    const QDateTime now = m_clock();
    qint64 left = now.msecsTo(m_run.due);
    if (left > qint64(delay) * 1000) {
        // The clock went back: the wait is never longer than it was meant to be.
        m_run.due = now.addSecs(delay);
        left = qint64(delay) * 1000;
    }
    if (left > 0) {
        m_timer.start(int(left));
        return;
    }
    m_run.waiting = false;
    m_timer.stop();
    if (m_client->IsOpen() || m_client->IsClosing())
        return; // the user connected meanwhile
    StartAttempt();
}

void CConnectionKeeper::StartAttempt() {
    m_run.otherNicks = 0;
    m_fatalRefusal = 0;
    m_host.PutKeeperLine(std::string("再接続しています…"), false);
    m_host.OnAttemptStarting();
    // The user's nickname first on every attempt, whatever stood in for it last time.
    m_client->SetUser(m_client->GetUserName(), m_nick);
    // A connect that fails at once is reported, and plans the next attempt, before this returns.
    m_client->Connect();
}

void CConnectionKeeper::OnRegistered() {
    if (!m_client)
        return;
    if (!m_run.running) {
        std::vector<ChannelKey> channels;
        for (const std::string& channel : m_target.channels)
            if (IsChannelName(channel) && std::none_of(channel.begin(), channel.end(), [](char c) {
                    return c == ' ' || c == ',' || static_cast<unsigned char>(c) < 0x20;
                }))
                channels.push_back({channel, KeyOf(channel)});
        if (!channels.empty())
            Join(channels);
        return;
    }
    m_run.up = true;
    m_run.upSince = m_clock();
    if (m_run.pending.empty()) {
        m_host.PutKeeperLine(std::string("再接続しました。"), false);
    } else {
        m_host.PutKeeperLine(std::string("再接続しました。チャンネルに入り直します。"), false);
        std::vector<ChannelKey> channels;
        for (const std::string& upper : m_run.order)
            if (const auto found = m_run.pending.find(upper); found != m_run.pending.end())
                channels.push_back({found->second, KeyOf(found->second)});
        for (const std::string& line : JoinLines(channels))
            m_client->SendRaw(line);
    }
    EndIfSteady();
}

bool CConnectionKeeper::OnJoinAnswered(const std::string& channel) {
    if (!m_run.running || m_run.pending.erase(UpperAscii(channel)) == 0)
        return false;
    EndIfSteady();
    return true;
}

void CConnectionKeeper::EndIfSteady() {
    if (!m_run.up || !m_run.pending.empty())
        return; // each answer looks again
    const qint64 left = m_clock().msecsTo(m_run.upSince.addSecs(kSteadySeconds));
    if (left > 0) {
        m_timer.start(int(std::min<qint64>(left, qint64(kSteadySeconds) * 1000)));
        return;
    }
    m_timer.stop();
    m_run = {};
}

bool CConnectionKeeper::IsJoinRefusal(int code) {
    return std::find(std::begin(kJoinRefusals), std::end(kJoinRefusals), code) !=
           std::end(kJoinRefusals);
}

void CConnectionKeeper::OnRefusal(int code, bool registering) {
    const FatalRefusal* fatal = FindFatalRefusal(code);
    if (fatal && (registering || !fatal->onlyRegistering))
        m_fatalRefusal = code;
}

bool CConnectionKeeper::TryOtherNick() {
    if (!m_run.running || !m_client || m_client->IsConnected() || m_run.otherNicks >= kOtherNicks)
        return false;
    ++m_run.otherNicks;
    const std::string nick = m_nick + std::string(std::size_t(m_run.otherNicks), '_');
    m_host.PutKeeperLine(Fill(std::string("%sで接続し直します。"), {nick}), false);
    m_client->ChangeNick(nick);
    return true;
}

void CConnectionKeeper::Cancel(bool tell) {
    const bool wasRunning = m_run.running;
    const bool wasUp = m_run.up;
    m_timer.stop();
    m_run = {};
    if (tell && wasRunning && !wasUp)
        m_host.PutKeeperLine(std::string("自動再接続を取りやめました。"), false);
}

void CConnectionKeeper::Forget(const std::string& channel) {
    if (m_run.running && m_run.pending.erase(UpperAscii(channel)) != 0)
        EndIfSteady();
}
