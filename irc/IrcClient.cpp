#include "irc/IrcClient.h"

#include "irc/IrcSocket.h"
#include "platform/ComponentLoader.h"
#include "platform/Utf8.h"
#include "platform/WireText.h"

#include "ZephtalVersion.h"

#include <QByteArray>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

using zephtal::UpperAscii;

namespace {

struct SocketErrorText {
    int number;
    const char* text;
};
// The Japanese text of every error number the connection layer reports.
const SocketErrorText kSocketErrorTexts[] = {
    {10013, "アクセスが拒否されました。"},
    {10014, "引数nSockAddrLenが不正です。"},
    {10022, "ホスト アドレスが無効です。"},
    {10024, "利用できるファイルディスクリプタがありません。"},
    {10035, "ソケットが非ブロッキングになっていて、接続が完了できません。"},
    {10036, "実行中のWindowsソケット操作がブロッキングされています。"},
    {10038, "ディスクリプタがソケットではありません。"},
    {10039, "宛先アドレスが必要です。"},
    {10047, "指定したアドレス ファミリは、このソケットではサポートしていません。"},
    {10048, "指定したアドレスは使用中です。"},
    {10049, "指定したアドレスは、ローカルマシンからは利用できません。"},
    {10050, "Windowsソケットのインプリメントが、ネットワーク サブシステムの異常を検出しました。"},
    {10051, "現時点で、ホストからネットワークに到達できません。"},
    {10053, "タイムアウトまたはその他の障害により接続がアボートしました。"},
    {10054, "接続がリモート側からリセットされました。"},
    {10055, "利用できるバッファ領域がありません。ソケットは接続できません。"},
    {10056, "ソケットは既に接続されています。"},
    {10060, "接続を試みましたが、タイムアウトで接続を確立できませんでした。"},
    {10061, "接続を試みましたが、リジェクト(拒否)されました。"},
    {10064, "接続先のホストが停止しています。"},
    {10065, "接続先のホストに到達できません。"},
    {10093, "このAPIを使う前にAfxSocketInitの呼び出しが正常終了していることが必要です。"},
    {kErrorHostNotFound, "ホストが見つかりません。ホスト名を確かめてください。"},
    {kErrorTlsHandshake, "SSL/TLS の接続を確立できませんでした。"},
    {kErrorTlsUnavailable, "SSL/TLS のモジュール (libzephtal-tls.so) "
                           "を読み込めませんでした。インストールを確かめてください。"},
    {kErrorClientCertificate,
     "クライアント証明書を読み込めませんでした。ファイルとパスワードを確かめてください。"},
};

// Why a server certificate was refused, in the user's words.
const SocketErrorText kCertificateReasons[] = {
    {kErrorCertificateExpired,
     "証明書の有効期限が切れています(または、まだ有効になっていません)。"},
    {kErrorCertificateHostName, "証明書のホスト名が接続先と一致しません。"},
    {kErrorCertificateUntrusted, "証明書の発行者が不明です(自己署名の証明書を含む)。"},
    {kErrorCertificateOther, "証明書を検証できませんでした。"},
};

std::string SocketErrorMessage(int number) {
    for (const SocketErrorText& e : kCertificateReasons)
        if (e.number == number)
            return std::string("サーバの証明書を確認できないため、接続を中止しました。") +
                   std::string(e.text);
    for (const SocketErrorText& e : kSocketErrorTexts)
        if (e.number == number)
            return std::string(e.text);
    char text[96];
    std::snprintf(text, sizeof text, "通信エラーが発生しました。(エラー番号 %d)", number);
    return std::string(text);
}

// A close with one of these errors ends the session with an error of its own.
struct CloseError {
    int socketError;
    int errorCode;
    const char* text;
};
const CloseError kCloseErrors[] = {
    {10050, 1000,
     "Windows ソケットのインプリメントが、ネットワーク サブシステムの異常を検出しました。"},
    {10054, 1001, "接続がリモート側からリセットされました。"},
    {10053, 1002, "タイムアウトまたはその他の障害により接続がアボートしました。"},
};

// Only the final CR LF may end a line: anything else would let text become a second command.
bool IsSingleLine(const std::string& line) {
    if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0)
        return false;
    for (std::size_t i = 0; i + 2 < line.size(); ++i)
        if (line[i] == '\r' || line[i] == '\n' || line[i] == '\0')
            return false;
    return true;
}

// "NICK ..." in any case, as a raw line typed by the user or one of our own.
bool IsNickCommand(const std::string& line) {
    return line.size() > 5 && zephtal::EqualsIgnoringAsciiCase(line.substr(0, 4), "nick") &&
           line[4] == ' ';
}

// "QUIT" alone or with a message, in any case.
bool IsQuitCommand(const std::string& line) {
    return line.size() >= 4 && zephtal::EqualsIgnoringAsciiCase(line.substr(0, 4), "quit") &&
           (line.size() == 4 || line[4] == ' ' || line[4] == '\r');
}

// A nick the server names us by is taken only when it could be one: a hostile or broken line
// must not leave us with an empty name or one that would split a command.
bool IsPlausibleNick(const std::string& nick) {
    if (nick.empty() || nick[0] == ':' || IsChannelName(nick))
        return false;
    for (char c : nick)
        if (static_cast<unsigned char>(c) <= ' ' || c == '!' || c == '@' || c == ',')
            return false;
    return true;
}

// RFC 2812's nickname: a letter or special first, then letters, digits, specials and '-'. Only
// such a sender gets a CTCP answer: a channel name or a list of targets would send it to many.
bool IsNickname(const std::string& nick) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // [ \ ] ^ _ ` { | }
    const auto special = [](char c) {
        return (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7D);
    };
    if (nick.empty() || nick.size() > CIrcClient::kMaxNickLength ||
        !(letter(nick[0]) || special(nick[0])))
        return false;
    for (char c : nick)
        if (!letter(c) && !special(c) && !(c >= '0' && c <= '9') && c != '-')
            return false;
    return true;
}

// A CTCP PING argument is echoed only when it cannot end the answer early or break its line.
bool IsEchoablePingArgument(const std::string& argument) {
    return argument.size() <= CIrcClient::kMaxCtcpPingArgument &&
           argument.find_first_of(std::string("\x01\r\n\0", 4)) == std::string::npos;
}

// A PING answer's argument as the milliseconds our query carried; nothing for anything else.
std::optional<std::int64_t> ParseMilliseconds(const std::string& text) {
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The local time as clients answer TIME: "Sat Dec 12 12:34:56 2026", in English whatever the
// locale, since the asker reads it.
std::string CtcpTimeText(std::time_t at) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    if (!localtime_r(&at, &local) || local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 ||
        local.tm_mon > 11)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %d", kDays[local.tm_wday],
                  kMonths[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
    return text;
}

// The refusals of a nick: erroneous, in use, collision, temporarily unavailable.
bool IsNickRefusal(int errorCode) {
    return errorCode == 432 || errorCode == 433 || errorCode == 436 || errorCode == 437;
}

CIrcMessage EventRecord(int kind, int type) {
    CIrcMessage m;
    m.kind = kind;
    m.type = type;
    return m;
}

// The capabilities the client uses, whenever a server offers them; sasl only when asked for.
constexpr const char* kWantedCapabilities[] = {
    "account-notify", "account-tag",  "away-notify",       "batch",         "cap-notify",
    "chghost",        "echo-message", "extended-join",     "invite-notify", "message-tags",
    "multi-prefix",   "server-time",  "userhost-in-names",
};
// Far above what servers offer (InspIRCd and Ergo offer 20 to 40); a list past them is a flood.
constexpr std::size_t kMaxOfferedCapabilities = 128;
constexpr std::size_t kMaxCapabilityName = 64;
constexpr std::size_t kMaxCapabilityValue = 256;
constexpr int kMaxCapabilityListLines = 32;
constexpr std::size_t kMaxOpenBatches = 32;
constexpr std::size_t kMaxBatchReference = 64;
// A REQ line's list, so that with "CAP REQ :" and CR LF it stays well inside 512 bytes.
constexpr std::size_t kMaxRequestList = 400;
// AUTHENTICATE carries its payload in pieces of this many characters of Base64.
constexpr std::size_t kSaslChunk = 400;

bool IsWanted(const std::string& name) {
    for (const char* wanted : kWantedCapabilities)
        if (name == wanted)
            return true;
    return false;
}

// The words of a list at spaces.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string::npos)
            end = text.size();
        if (end > pos)
            words.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return words;
}

// The SASL numerics that end an attempt: the account locked to another nick, the login refused,
// a message too long, the exchange aborted.
bool IsSaslFailure(int code) { return code == 902 || code == 904 || code == 905 || code == 906; }

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string SaslMechanismName(IrcSaslOptions::Mechanism mechanism) {
    return mechanism == IrcSaslOptions::Mechanism::External ? "EXTERNAL" : "PLAIN";
}

} // namespace

CIrcClient::CIrcClient(IIrcSession* session, IAlertDisplay* alerts)
    : CIrcClient(session, alerts, CComponentLoader::Program()) {}

CIrcClient::CIrcClient(IIrcSession* session, IAlertDisplay* alerts, CComponentLoader& loader,
                       IrcTransportFactory transports)
    : m_session(session), m_alerts(alerts), m_loader(loader), m_names(loader),
      m_transports(std::move(transports)), m_clock([] { return std::time(nullptr); }),
      m_millisecondClock([] { return QDateTime::currentMSecsSinceEpoch(); }), m_lagClock(SteadyMs) {
    m_registrationTimer.setSingleShot(true);
    // A coarse timer may fire early; the pause must last at least its full length.
    m_registrationTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_registrationTimer, &QTimer::timeout, [this] { SendUser(); });
    QObject::connect(&m_livenessTimer, &QTimer::timeout, [this] { CheckLiveness(); });
}

CIrcClient::~CIrcClient() {
    // The session may be going too: nothing is told of the lines that did not go.
    m_scheduler.Detach();
    SetState(ClientState::Idle);
}

void CIrcClient::SetLagClock(CLineScheduler::Clock clock) {
    m_lagClock = clock ? std::move(clock) : CLineScheduler::Clock(SteadyMs);
}

void CIrcClient::SetPacing(CLineScheduler::Pacing pacing, CLineScheduler::Clock clock) {
    m_scheduler.SetPacing(pacing);
    m_scheduler.SetClock(std::move(clock));
}

// ---- Values -------------------------------------------------------------------------------

bool CIrcClient::SetServer(const std::string& host, int port, const std::string& password) {
    m_host = host;
    m_port = port;
    m_password = password;
    return true;
}

void CIrcClient::SetTls(bool enabled, const std::string& trustedFingerprint) {
    m_tls.enabled = enabled;
    m_tls.trustedFingerprint = trustedFingerprint;
}

bool CIrcClient::SetUser(const std::string& userName, const std::string& nick) {
    m_userName = userName;
    m_nick = nick;
    return true;
}

// ---- Connection ---------------------------------------------------------------------------

bool CIrcClient::Connect() {
    // A close under way is not interrupted by a new connection.
    if (m_state == ClientState::Connecting || m_state == ClientState::Connected ||
        m_state == ClientState::Closing)
        return false;
    // A connection still registering is dropped, or its lines would go on arriving among the
    // new connection's.
    SetState(ClientState::Idle);
    m_memberPrefixes.Reset(); // each server announces its own
    m_lineBudget.Reset();
    m_lastFingerprint.clear();
    m_lastCertificate = {};
    m_endAskedFor = false;
    m_capPhase = CapPhase::Off;
    m_capsOffered.clear();
    m_capsEnabled.clear();
    m_capsRequested.clear();
    m_capRequestsOpen = 0;
    m_capListLines = 0;
    m_saslDone = false;
    m_batches.clear();
    m_network.clear();
    m_linkTls = m_tls.enabled;
    m_sendEncoding = m_nextSendEncoding;
    m_names.Reset(m_sendEncoding);
    m_transport = m_transports ? m_transports(*this) : CIrcSocket::Create(*this, m_tls);
    m_scheduler.Attach(m_transport.get());
    SetState(ClientState::Connecting);
    m_connectStarted = m_registrationStarted = m_clock();
    m_welcomed = false;
    m_ownPingSent.reset();
    m_ownPingToken.clear();
    ScheduleLivenessCheck(m_connectStarted);
    if (const int error = m_transport->Connect(m_host, m_port)) {
        // Nothing is left half-open: the user can connect again at once.
        SetState(ClientState::Idle);
        ReportSocketError(error);
        return false;
    }
    return true;
}

bool CIrcClient::Disconnect(const std::string& reason) {
    m_endAskedFor = true;
    SetState(ClientState::Closing);
    CIrcMessage quit = EventRecord(kindUnset, msgQuit);
    quit.text = reason;
    SendRecordCut(quit);
    SetState(ClientState::Idle);
    CIrcMessage event = EventRecord(kindUnset, msgDisconnect);
    m_session->OnServerEvent(&event);
    return true;
}

void CIrcClient::SetState(ClientState next) {
    if (next == ClientState::Idle) {
        m_state = ClientState::Closing;
        m_registrationTimer.stop();
        m_livenessTimer.stop();
        if (m_transport) {
            // A QUIT or PONG still waiting goes first; what else waited never goes.
            const std::size_t lost = m_scheduler.Detach();
            m_transport->ShutdownAndClose();
            m_transport.reset();
            if (lost > 0)
                m_session->PutClientNote(std::string("接続が終わったため、送信待ちの") +
                                         std::to_string(lost) +
                                         std::string("行は送信されませんでした。"));
        }
        m_confirmedNick.clear();
        m_nickRequests = 0;
    }
    // The first lag PING goes a while after the welcome, not among the lines that follow it.
    if (next == ClientState::Connected && m_state != ClientState::Connected)
        m_lastOwnPing = m_clock();
    m_state = next;
}

void CIrcClient::AlertConversionFailure(unsigned status) {
    char text[32];
    std::snprintf(text, sizeof text, "Error: 0x%x ", status);
    if (m_alerts)
        m_alerts->ShowAlert(text);
}

int CIrcClient::Send(const std::string& line) {
    // Quitting does not wait for a paste to finish: the rest is told as not sent.
    return Queue(line, IsQuitCommand(line) ? CLineScheduler::Priority::Urgent
                                           : CLineScheduler::Priority::Normal);
}

int CIrcClient::SendUrgent(const std::string& line) {
    return Queue(line, CLineScheduler::Priority::Urgent);
}

int CIrcClient::Queue(const std::string& line, CLineScheduler::Priority priority) {
    m_lastRefusal = SendRefusal::None;
    if (!IsSingleLine(line)) {
        m_lastRefusal = SendRefusal::Unsendable;
        return 0;
    }
    if (!m_transport)
        return -1;
    std::optional<std::string> wire = WireLine(line);
    if (!wire) {
        m_lastRefusal = SendRefusal::Unsendable;
        return 0;
    }
    const int size = int(wire->size());
    if (!m_scheduler.Enqueue(std::move(*wire), priority)) {
        m_lastRefusal = SendRefusal::QueueFull;
        return 0;
    }
    // Every NICK that goes out, however it was asked for, is answered by an echo or a refusal;
    // a refusal that answers none is the server's own doing.
    if (IsNickCommand(line))
        m_nickRequests = std::min(m_nickRequests + 1, kMaxNickRequests);
    // A QUIT the user typed ends the connection as the menu's disconnect does.
    if (IsQuitCommand(line))
        m_endAskedFor = true;
    return size;
}

std::optional<std::string> CIrcClient::EncodeLine(const std::string& line, std::string* lost,
                                                  unsigned* status) const {
    if (zephtal::IsAscii(line) && CWireNames::MarkOf(line).empty())
        return line;
    // The names before the last parameter go out in the bytes the server knows them by; the
    // last parameter, the text, in the connection's encoding.
    const std::size_t colon = line.find(" :");
    std::string head = line.substr(0, colon);
    std::string tail = colon == std::string::npos ? std::string() : line.substr(colon);
    if (colon == std::string::npos && head.size() >= 2 &&
        head.compare(head.size() - 2, 2, "\r\n") == 0) {
        head.resize(head.size() - 2);
        tail = "\r\n";
    }
    // Each name of the head (a word, or an item of a comma list) with the mark after it, if any:
    // a mark stands past a space no name holds.
    std::string wire;
    for (std::size_t pos = 0; pos <= head.size();) {
        std::size_t end = std::min(head.find_first_of(" ,", pos), head.size());
        std::string name = head.substr(pos, end - pos);
        while (end < head.size() && head[end] == ' ') {
            const std::size_t next = std::min(head.find_first_of(" ,", end + 1), head.size());
            if (!CWireNames::IsMarkWord(std::string_view(head).substr(end + 1, next - end - 1)))
                break;
            name += head.substr(end, next - end);
            end = next;
        }
        wire += m_names.Encode(name);
        if (end >= head.size())
            break;
        wire += head[end];
        pos = end + 1;
    }
    std::string lostHere;
    const std::string sendable =
        zephtal::SendableText(m_loader, tail, m_sendEncoding, lost ? lost : &lostHere);
    std::string text;
    if (!zephtal::ToWireText(m_loader, sendable, &text, status, m_sendEncoding))
        return std::nullopt;
    return wire + text;
}

std::optional<std::string> CIrcClient::WireLine(const std::string& line) {
    if (!IsSingleLine(line))
        return std::nullopt;
    std::string lost;
    unsigned status = 0;
    std::optional<std::string> wire = EncodeLine(line, &lost, &status);
    if (!wire) {
        AlertConversionFailure(status);
        return std::nullopt;
    }
    if (wire->size() > kMaxLineBytes)
        return std::nullopt;
    if (!lost.empty())
        TellUnsendable(lost);
    return wire;
}

std::string CIrcClient::Sendable(const std::string& text) {
    std::string lost;
    std::string sendable = zephtal::SendableText(m_loader, text, m_sendEncoding, &lost);
    if (!lost.empty())
        TellUnsendable(lost);
    return sendable;
}

void CIrcClient::TellUnsendable(const std::string& characters) {
    m_session->PutClientNote("「" + characters +
                             "」はJISでは送れない文字のため、〓に置き換えて送信しました。");
}

void CIrcClient::OnConnect(int error) {
    if (m_transport) {
        m_lastFingerprint = m_transport->PeerCertificateFingerprint();
        m_lastCertificate = m_transport->PeerCertificateDetails();
    }
    if (error != 0) {
        // The transport is of no further use; leaving the client "connecting" would refuse the
        // user's next connect.
        SetState(ClientState::Idle);
        ReportSocketError(error);
        return;
    }
    CIrcMessage event = EventRecord(kindCommand, msgConnect);
    m_session->OnServerEvent(&event);
    if (!m_password.empty())
        Send("pass " + m_password + "\r\n");
    // A server that knows CAP holds registration until CAP END; one that does not answers with
    // an unknown-command refusal, which is not shown, and registers us as it always did.
    if (Send("CAP LS 302\r\n") > 0)
        m_capPhase = CapPhase::Listing;
    CIrcMessage nick = EventRecord(kindUnset, msgNick);
    nick.targetNick = m_nick;
    SendRecord(nick);
    // Servers take a burst of registration lines as a flood: the user line follows after a pause.
    m_registrationTimer.start(m_registrationPauseMs);
}

void CIrcClient::SendUser() {
    CIrcMessage user = EventRecord(kindUnset, msgUser);
    user.userName = m_userName;
    SendRecord(user);
}

void CIrcClient::OnClose(int error) {
    for (const CloseError& e : kCloseErrors)
        if (e.socketError == error) {
            EndLostConnection(e.errorCode, std::string(e.text));
            return;
        }
    // The connection is gone before the session hears of it, so it sees the client idle.
    SetState(ClientState::Idle);
    CIrcMessage event = EventRecord(kindCommand, msgDisconnect);
    m_session->OnServerEvent(&event);
}

void CIrcClient::EndLostConnection(int errorNumber, const std::string& text) {
    SetState(ClientState::Idle);
    m_session->OnConnectionError({ConnectionError::Kind::Lost, errorNumber, text});
}

void CIrcClient::CheckLiveness() {
    const std::time_t now = m_clock();
    if (m_state == ClientState::Connecting) {
        if (now - m_connectStarted >= kFirstLineSeconds)
            EndLostConnection(kErrorNoFirstLine,
                              std::string("サーバから応答がないため、接続を中止しました。"));
        else
            ScheduleLivenessCheck(now);
        return;
    }
    if (m_state != ClientState::Registering && m_state != ClientState::Connected)
        return;
    if (AwaitsWelcome() && now - m_registrationStarted >= kRegistrationSeconds) {
        EndLostConnection(kErrorNoRegistration,
                          std::string("サーバへの登録が終わらないため、接続を中止しました。"));
        return;
    }
    if (m_ownPingSent) {
        if (now - *m_ownPingSent >= kPingDeadlineSeconds)
            EndLostConnection(kErrorServerSilent,
                              std::string("サーバからの応答がないため、接続を切断しました。"));
        else
            ScheduleLivenessCheck(now);
        return;
    }
    if (now - m_lastReceived >= kQuietSeconds) {
        // Any line that comes back will do; the deadline runs even when this could not be sent.
        // A PING still unanswered has asked already.
        m_ownPingSent = now;
        if (m_ownPingToken.empty())
            SendOwnPing(now);
    } else if (m_state == ClientState::Connected && m_ownPingToken.empty() &&
               now - m_lastOwnPing >= kLagSeconds) {
        SendOwnPing(now);
    }
    ScheduleLivenessCheck(now);
}

void CIrcClient::SendOwnPing(std::time_t now) {
    m_lastOwnPing = now;
    m_ownPingToken = std::to_string(long(now));
    m_ownPingSentMs = m_lagClock();
    SendUrgent("ping :" + m_ownPingToken + "\r\n");
}

bool CIrcClient::TakeOwnPong(const std::string& text) {
    // Servers answer with the token as the last parameter, some with more before it.
    if (m_ownPingToken.empty() || text.size() < m_ownPingToken.size() ||
        text.compare(text.size() - m_ownPingToken.size(), m_ownPingToken.size(), m_ownPingToken) !=
            0)
        return false;
    m_ownPingToken.clear();
    // A clock that went back reads as no lag at all rather than a negative one.
    m_session->OnLagMeasured(std::max<std::int64_t>(0, m_lagClock() - m_ownPingSentMs));
    return true;
}

void CIrcClient::ReadNetworkName(const std::vector<std::string>& tokens) {
    for (const std::string& token : tokens) {
        if (token.compare(0, 8, "NETWORK=") != 0)
            continue;
        // Shown in the title and the status bar: a short name of whole characters, no controls.
        const std::string_view name = std::string_view(token).substr(8);
        bool plain = name.size() <= kMaxNetworkNameBytes;
        for (std::size_t at = 0, length = 1; plain && at < name.size(); at += length) {
            const std::optional<char32_t> c = zephtal::DecodeUtf8(name, at, &length);
            plain = c && *c >= 0x20 && *c != 0x7f;
        }
        if (plain)
            m_network = std::string(name);
    }
}

void CIrcClient::ScheduleLivenessCheck(std::time_t now) {
    std::time_t due = m_lastReceived + kQuietSeconds;
    if (m_state == ClientState::Connecting)
        due = m_connectStarted + kFirstLineSeconds;
    else if (m_ownPingSent)
        due = *m_ownPingSent + kPingDeadlineSeconds;
    else if (m_state == ClientState::Connected && m_ownPingToken.empty())
        due = std::min(due, m_lastOwnPing + kLagSeconds);
    if (AwaitsWelcome())
        due = std::min(due, m_registrationStarted + kRegistrationSeconds);
    // At least a second on, so a clock set back or a deadline just passed never spins.
    const std::time_t wait = std::clamp<std::time_t>(due - now, 1, kQuietSeconds);
    m_livenessTimer.start(int(wait * 1000));
}

void CIrcClient::ReportSocketError(int error) {
    ConnectionError report{ConnectionError::Kind::ConnectFailed, error, SocketErrorMessage(error)};
    if (IsCertificateError(error)) {
        report.kind = ConnectionError::Kind::Certificate;
        report.text += std::string("(SHA-256 フィンガープリント: ") + m_lastFingerprint + ")";
        report.certificate = m_lastCertificate;
    }
    m_session->OnConnectionError(report);
}

namespace {

// Reads each field of a received line alone, names through the connection's names.
class CLineDecoder final : public IWireDecoder {
public:
    CLineDecoder(CComponentLoader& loader, CWireNames& names) : m_loader(loader), m_names(names) {}

    std::string Name(std::string_view wire) override {
        std::string name;
        if (!m_names.Decode(wire, &name, &m_status))
            m_failed = true;
        return name;
    }
    std::string Text(std::string_view wire) override {
        std::string text;
        if (zephtal::IsPlainAscii(wire))
            return std::string(wire);
        if (!zephtal::FromWireText(m_loader, wire, &text, &m_status))
            m_failed = true;
        return text;
    }

    bool Failed() const { return m_failed; }
    unsigned Status() const { return m_status; }

private:
    CComponentLoader& m_loader;
    CWireNames& m_names;
    bool m_failed = false;
    unsigned m_status = 0;
};

} // namespace

void CIrcClient::ProcessLine(const std::string& line) {
    CIrcMessage m;
    m.rawLine = line;
    if (zephtal::IsPlainAscii(line)) {
        m.Parse();
    } else {
        CLineDecoder decoder(m_loader, m_names);
        m.Parse(&decoder);
        if (decoder.Failed()) {
            AlertConversionFailure(decoder.Status());
            m = CIrcMessage();
        }
    }
    // Any line, even one that could not be read, shows the server is there.
    m_lastReceived = m_clock();
    m_ownPingSent.reset();
    if (m_state == ClientState::Connecting)
        SetState(ClientState::Registering);
    if (!m_batches.empty())
        if (const std::string* batch = m.Tag("batch")) {
            const auto open = m_batches.find(*batch);
            if (open != m_batches.end())
                m.batchType = open->second;
        }
    Dispatch(m);
    m_session->OnLineHandled();
}

// ---- Dispatch -----------------------------------------------------------------------------

void CIrcClient::Dispatch(CIrcMessage& m) {
    switch (m.kind) {
    case kindCommand:
        DispatchCommand(m);
        break;
    case kindReply:
        if (m.replyCode == 332 || m.replyCode == 353 || m.replyCode == 366) {
            RouteToChannel(m, true);
            break;
        }
        if (m.replyCode == 5) {
            m_memberPrefixes.ReadSupportTokens(m.params);
            m_lineBudget.ReadSupportTokens(m.params);
            ReadNetworkName(m.params);
        }
        if (m.replyCode == 352 || m.replyCode == 396)
            LearnOwnHost(m);
        if (m.replyCode >= 900 && m.replyCode <= 908 && OnSaslReply(m))
            break;
        if (m.replyCode == 1) {
            m_welcomed = true;
            // However the server went about it, registration is over, and so is negotiating.
            if (m_capPhase != CapPhase::Off)
                m_capPhase = CapPhase::Ended;
            if (m_sasl.mechanism != IrcSaslOptions::Mechanism::None && !m_saslDone) {
                EndRefused(kErrorSaslUnavailable,
                           "サーバがSASLに対応していないため、接続を中止しました。"
                           "SASLを使わない設定にするか、別のサーバを選んでください。");
                break;
            }
        }
        if (m.replyCode == 1 && IsPlausibleNick(m.nick)) {
            m_confirmedNick = m_nick = m.nick;
            m_nickRequests = 0;
        }
        if (m.replyCode == 376)
            SetState(ClientState::Connected);
        m_session->OnNumericReply(&m);
        break;
    case kindError: {
        // A refused change leaves the name the server last gave; before the welcome there is none.
        const bool refusal = IsNickRefusal(m.errorCode);
        if (refusal && !m_confirmedNick.empty())
            m_nick = m_confirmedNick;
        const bool answersRequest = refusal && m_nickRequests > 0;
        if (answersRequest)
            --m_nickRequests;
        // A server without CAP refuses the word (421, or 451 before registration): it says
        // nothing to the user, and registration goes on as it always did.
        // (451 may not name the command: before registration CAP is the only one it can mean.)
        if (m_capPhase == CapPhase::Listing &&
            (m.errorCode == 451 || (m.errorCode == 421 && !m.params.empty() &&
                                    zephtal::EqualsIgnoringAsciiCase(m.params[0], "CAP")))) {
            m_capPhase = CapPhase::Off;
            break;
        }
        if (m.errorCode == 410 && m_capPhase != CapPhase::Off)
            break; // an answer to a CAP subcommand it does not know: nothing to show
        if (m.errorCode == 422) {
            SetState(ClientState::Connected);
            m_session->OnErrorReply(&m);
        } else if (m.errorCode == 433) {
            // Only an answer to our own request asks the user for another name.
            m_nickInUse = answersRequest;
            m_session->OnErrorReply(&m);
        } else {
            // The other refusals (no such channel, banned, ...) never end the session; it
            // tells the user why.
            m_session->OnErrorReply(&m);
        }
        break;
    }
    default:
        break; // fewer than two tokens: nothing to say
    }
}

bool CIrcClient::IsFromIgnored(const CIrcMessage& m) const {
    switch (m.type) {
    case msgPrivmsg:
    case msgPrivate:
    case msgAction:
    case msgNotice:
    case msgCtcpVersion:
    case msgCtcpPing:
    case msgCtcpUserinfo:
    case msgCtcpTime:
    case msgCtcpUnknown:
        return m_ignoreTest && !m.nick.empty() && m.nick != ServerNick() && m_ignoreTest(m.nick);
    default:
        return false;
    }
}

void CIrcClient::DispatchCommand(CIrcMessage& m) {
    // Before anything is shown, logged or answered.
    if (IsFromIgnored(m))
        return;
    if (TakeEcho(m))
        return;
    switch (m.type) {
    case msgCap:
        OnCap(m);
        break;
    case msgAuthenticate:
        OnAuthenticate(m);
        break;
    case msgBatch:
        OnBatch(m);
        break;
    case msgAway:
    case msgAccount:
        RouteToConversationsOf(m.nick, m);
        break;
    case msgChghost:
        if (m.nick == ServerNick() && m.params.size() == 2)
            m_lineBudget.LearnUserHost(m.params[0], m.params[1]);
        RouteToConversationsOf(m.nick, m);
        break;
    case msgInvite:
        // To us it is ours to see; someone else invited (invite-notify) belongs to the channel.
        if (m.targetNick == ServerNick())
            m_session->OnServerEvent(&m);
        else
            RouteToChannel(m, false);
        break;
    case msgPing: {
        CIrcMessage pong = EventRecord(kindUnset, msgPong);
        pong.text = m.text;
        // Ahead of whatever the server has not taken yet, or it drops us for a late answer.
        SendUrgent(pong.Render());
        break;
    }
    case msgPong:
        // The answer to our own PING says nothing to the user; any other is shown.
        if (!TakeOwnPong(m.text))
            m_session->PutServerConsoleLine(m.text);
        break;
    case msgNick: {
        const std::string oldNick = m.nick;
        const std::string newNick = m.targetNick;
        // Our own change is known by its sender, whether it was asked for by the prompt, the
        // menu or a typed raw line.
        const bool own = oldNick == ServerNick() && IsPlausibleNick(newNick);
        m_session->OnServerEvent(&m);
        RouteToConversationsOf(oldNick, m);
        if (own) {
            if (!m_confirmedNick.empty())
                m_confirmedNick = newNick;
            m_nick = newNick;
            if (m_nickRequests > 0)
                --m_nickRequests;
        }
        break;
    }
    case msgJoin:
    case msgPart:
        if (m.nick == ServerNick()) {
            if (m.type == msgJoin)
                LearnOwnHost(m);
            m.type = m.type == msgJoin ? msgOpenChannel : msgCloseChannel;
            m_session->OnServerEvent(&m);
        } else {
            RouteToChannel(m, false);
        }
        break;
    case msgPrivmsg:
    case msgTopic:
    case msgKick:
        RouteToChannel(m, false);
        break;
    case msgPrivate:
        m_session->OnServerEvent(&m);
        break;
    case msgAction:
        // Never answered: an action is shown, like a message, where it was sent.
        if (m.channel.empty())
            m_session->OnServerEvent(&m);
        else
            RouteToChannel(m, false);
        break;
    case msgQuit: {
        const std::string quitter = m.nick;
        m_session->OnServerEvent(&m);
        RouteToConversationsOf(quitter, m);
        break;
    }
    case msgNotice:
        DispatchNotice(m);
        break;
    case msgError:
        m_session->OnServerEvent(&m);
        SetState(ClientState::Idle);
        break;
    case msgMode:
        if (!m.channel.empty()) {
            RouteToChannel(m, false);
            break;
        }
        for (int code : m.userModes)
            m_unrestricted = code == userModeRestrictedMinus;
        m_session->OnServerEvent(&m);
        break;
    case msgCtcpVersion:
        AnswerCtcp(m, "VERSION", zephtal::version::kCtcpVersionReply);
        m_session->OnServerEvent(&m);
        break;
    case msgCtcpPing:
        if (IsEchoablePingArgument(m.text))
            AnswerCtcp(m, "PING", m.text);
        m_session->OnServerEvent(&m);
        break;
    case msgCtcpUserinfo:
        AnswerCtcp(m, "USERINFO", std::string("設定されていません。"));
        m_session->OnServerEvent(&m);
        break;
    case msgCtcpTime:
        AnswerCtcp(m, "TIME", CtcpTimeText(m_clock()));
        m_session->OnServerEvent(&m);
        break;
    default:
        m_session->PutServerConsoleLine(m.text);
        break;
    }
}

void CIrcClient::DispatchNotice(CIrcMessage& m) {
    if (m.params.empty()) {
        m_session->OnServerEvent(&m);
        return;
    }
    // Our own answers, as echo-message sends them back, are no answers to us.
    if (m.nick == ServerNick())
        return;
    if (!zephtal::EqualsIgnoringAsciiCase(m.params.back(), "ping")) {
        m_session->OnServerEvent(&m);
        return;
    }
    // The round trip of one of our own queries, found by the time it carried; an answer to
    // none of them says nothing about the lag.
    const std::optional<std::int64_t> sent = ParseMilliseconds(m.text);
    const auto asked = sent ? std::find(m_ctcpPingsSent.begin(), m_ctcpPingsSent.end(), *sent)
                            : m_ctcpPingsSent.end();
    if (asked == m_ctcpPingsSent.end())
        return;
    m_ctcpPingsSent.erase(asked);
    const std::int64_t lag = std::max<std::int64_t>(m_millisecondClock() - *sent, 0);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%lld.%03lld", static_cast<long long>(lag / 1000),
                  static_cast<long long>(lag % 1000));
    m.text = seconds;
    m_session->OnServerEvent(&m);
}

void CIrcClient::AnswerCtcp(const CIrcMessage& query, const char* keyword,
                            const std::string& text) {
    // An answer never waits in the queue of a server that is not reading: a flood of queries
    // would bury our own lines behind the answers.
    if (!IsNickname(query.nick) || !m_transport || m_transport->QueuedBytes() != 0 ||
        m_scheduler.PendingLines() != 0 || !TakeCtcpAnswer())
        return;
    CIrcMessage answer = EventRecord(kindUnset, msgNotice);
    answer.targetNick = query.nick;
    answer.params.push_back(keyword);
    answer.text = text;
    SendRecordCut(answer);
}

bool CIrcClient::TakeCtcpAnswer() {
    const std::time_t now = m_clock();
    // A clock set back counts as the window having passed, so the answers cannot stay shut.
    while (!m_ctcpAnswerTimes.empty() && (now - m_ctcpAnswerTimes.front() >= kCtcpWindowSeconds ||
                                          now < m_ctcpAnswerTimes.front()))
        m_ctcpAnswerTimes.pop_front();
    if (!m_ctcpNoteArmed &&
        (now - m_lastCtcpDropped >= kCtcpNoteQuietSeconds || now < m_lastCtcpDropped))
        m_ctcpNoteArmed = true;
    if (m_ctcpAnswerTimes.size() < kCtcpAnswersPerWindow) {
        m_ctcpAnswerTimes.push_back(now);
        return true;
    }
    m_lastCtcpDropped = now;
    if (m_ctcpNoteArmed) {
        m_ctcpNoteArmed = false;
        m_session->PutClientNote(
            std::string("CTCPの問い合わせが多すぎるため、しばらくの間応答しません。"));
    }
    return false;
}

void CIrcClient::RouteToChannel(CIrcMessage& m, bool reply) {
    if (IIrcConversation* conversation = FindChannel(m.channel))
        reply ? conversation->ApplyReply(&m) : conversation->ApplyEvent(&m);
    // Something said where we hold no conversation (a channel we left, one of two names that
    // read alike) is still shown, never dropped, and never on another page.
    else if (!reply && m.type == msgPrivmsg)
        m_session->PutServerConsoleLine(m.channel + " " + m.nick + " >" + m.text);
    else if (!reply && m.type == msgAction)
        m_session->PutServerConsoleLine(m.channel + " * " + m.nick + " " + m.text);
}

void CIrcClient::RouteToConversationsOf(const std::string& nick, CIrcMessage& m) {
    // A handler may close conversations (a private partner's quit): walk a copy of the keys.
    std::vector<std::string> keys;
    for (const auto& entry : m_channels)
        keys.push_back(entry.first);
    for (const std::string& key : keys) {
        auto found = m_channels.find(key);
        if (found != m_channels.end() && found->second->IsActive() && found->second->HasUser(nick))
            found->second->ApplyEvent(&m);
    }
}

// ---- Commands -----------------------------------------------------------------------------

void CIrcClient::ChangeNick(const std::string& nick) {
    CIrcMessage m = EventRecord(kindUnset, msgNick);
    m.newNick = nick;
    SendRecord(m);
    m_nick = nick;
    m_nickInUse = false;
    // A new name tried while registering earns it the full wait again.
    if (AwaitsWelcome())
        m_registrationStarted = m_clock();
}

void CIrcClient::Whois(const std::string& nick) {
    CIrcMessage m = EventRecord(kindUnset, msgWhois);
    m.targetNick = nick;
    SendRecord(m);
}

namespace {
// The rendered command with more parameters before its CR LF.
std::string WithParameters(std::string line, const std::string& parameters) {
    if (!parameters.empty() && line.size() >= 2)
        line.insert(line.size() - 2, " " + parameters);
    return line;
}
} // namespace

bool CIrcClient::Join(const std::string& channel, const std::string& key) {
    if (IIrcConversation* open = FindChannel(channel); open && open->IsActive()) {
        m_lastErrorText = std::string("そのチャンネルにはすでに入室しています。");
        return false;
    }
    CIrcMessage m = EventRecord(kindUnset, msgJoin);
    m.channel = channel;
    SendRaw(WithParameters(m.Render(), key));
    return true;
}

bool CIrcClient::Part(const std::string& channel, const std::string& reason) {
    if (!FindChannel(channel)) {
        m_lastErrorText = std::string("そのチャンネルには入室していません。");
        return false;
    }
    SendPart(channel, reason);
    return true;
}

void CIrcClient::PartUnheld(const std::string& channel) { SendPart(channel, {}); }

void CIrcClient::SendPart(const std::string& channel, const std::string& reason) {
    CIrcMessage m = EventRecord(kindUnset, msgPart);
    m.channel = channel;
    const std::string line = m.Render();
    // The reason is the trailing parameter, so it may hold spaces.
    const std::string_view text =
        std::string_view(reason).substr(!reason.empty() && reason[0] == ':' ? 1 : 0);
    SendCut(
        [&line](std::string_view piece) {
            return WithParameters(line, piece.empty() ? std::string() : ":" + std::string(piece));
        },
        text, RelayLimits(msgPart), false);
}

void CIrcClient::CtcpVersion(const std::string& nick) { CtcpQuery(nick, "VERSION", {}); }

void CIrcClient::CtcpPing(const std::string& nick) { CtcpQuery(nick, "PING", {}); }

void CIrcClient::CtcpUserinfo(const std::string& nick) { CtcpQuery(nick, "USERINFO", {}); }

int CIrcClient::CtcpQuery(const std::string& target, const std::string& keyword,
                          const std::string& argument) {
    const std::string word = UpperAscii(keyword);
    std::string body = word;
    if (word == "PING" && argument.empty()) {
        // Our time goes out and comes back: the answer gives the round trip.
        const std::int64_t now = m_millisecondClock();
        if (m_ctcpPingsSent.size() >= kMaxCtcpPingsAwaited)
            m_ctcpPingsSent.pop_front();
        m_ctcpPingsSent.push_back(now);
        body += " " + std::to_string(now);
    } else if (!argument.empty()) {
        body += " " + Sendable(argument);
    }
    return Send(std::string(IrcCommandWord(msgPrivmsg)) + " " + target + " :\x01" + body +
                "\x01\r\n");
}

int CIrcClient::SendNotice(const std::string& target, const std::string& text) {
    CIrcMessage m = EventRecord(kindUnset, msgNotice);
    m.nick = m_nick;
    m.targetNick = target;
    m.text = Sendable(text);
    const int result =
        SendRaw(std::string(IrcCommandWord(msgNotice)) + " " + target + " :" + m.text + "\r\n");
    // With echo-message the notice is shown once the server sent it back.
    if (result > 0 && !HasCapability("echo-message"))
        m_session->OnServerEvent(&m);
    return result;
}

int CIrcClient::SendRaw(const std::string& line) {
    // The command word, and where its last parameter starts.
    const std::size_t space = line.find(' ');
    const std::size_t trailing = line.find(" :");
    if (space == std::string::npos || trailing == std::string::npos || !IsSingleLine(line))
        return Send(line);
    const std::string word = line.substr(0, space);
    struct Relayed {
        const char* word;
        int type;
        bool split;
    };
    static const Relayed kRelayed[] = {
        {"privmsg", msgPrivmsg, true}, {"notice", msgNotice, true}, {"topic", msgTopic, false},
        {"part", msgPart, false},      {"quit", msgQuit, false},    {"kick", msgKick, false},
    };
    const std::string head = line.substr(0, trailing + 2);
    const std::string_view text =
        std::string_view(line).substr(head.size(), line.size() - 2 - head.size());
    for (const Relayed& r : kRelayed) {
        if (!zephtal::EqualsIgnoringAsciiCase(word, r.word))
            continue;
        // A CTCP query keeps its framing only whole.
        if (r.split && (text.empty() || text[0] != '\x01'))
            return SendRawPieces(head, text);
        return SendCut(
            [&head](std::string_view piece) { return head + std::string(piece) + "\r\n"; }, text,
            RelayLimits(r.type), r.type == msgTopic);
    }
    return Send(line);
}

int CIrcClient::SendRawPieces(const std::string& head, std::string_view text) {
    const auto render = [&head](std::string_view piece) {
        return head + std::string(piece) + "\r\n";
    };
    const std::string whole = render(text);
    const CMessageSplitter splitter = Splitter();
    const CMessageSplitter::Limits limits = RelayLimits(msgPrivmsg);
    if (!m_transport || text.empty() || splitter.Fits(render, text, limits) ||
        !splitter.WireSize(whole))
        return Send(whole);
    const std::vector<std::string_view> pieces = splitter.Split(render, text, limits);
    if (pieces.empty()) {
        TellNoRoom();
        return kSendNoRoom;
    }
    int written = 0;
    for (std::string_view piece : pieces) {
        const int result = Send(render(piece));
        if (result <= 0)
            return result;
        written += result;
    }
    return written;
}

void CIrcClient::SetMode(const std::string& name, const std::string& nick,
                         const std::string& mode) {
    CIrcMessage m = EventRecord(kindUnset, msgMode);
    m.channel = name;
    m.params.push_back(mode);
    m.text = nick;
    SendRecord(m);
}

void CIrcClient::SetTopic(const std::string& name, const std::string& text) {
    CIrcMessage m = EventRecord(kindUnset, msgTopic);
    m.channel = name;
    m.text = text;
    SendRecordCut(m, true);
}

void CIrcClient::Kick(const std::string& name, const std::string& nick, const std::string& reason) {
    CIrcMessage m = EventRecord(kindUnset, msgKick);
    m.channel = name;
    m.targetNick = nick;
    m.text = reason;
    SendRecordCut(m);
}

int CIrcClient::SendMessage(const std::string& name, const std::string& text) {
    return SendText(msgPrivmsg, name, text);
}

int CIrcClient::SendAction(const std::string& name, const std::string& text) {
    return SendText(msgAction, name, text);
}

int CIrcClient::SendText(IrcMessageType type, const std::string& name, const std::string& text) {
    CIrcMessage m = EventRecord(kindUnset, type);
    m.channel = name;
    // What goes out is what is shown and logged.
    m.text = Sendable(text);
    m.nick = m.targetNick = m_nick;
    const std::string line = m.Render();
    // Only length is cured by splitting; a line refused for anything else stays whole.
    if (m_transport && IsSingleLine(line) && !text.empty()) {
        const CMessageSplitter splitter = Splitter();
        const CMessageSplitter::Limits limits = RelayLimits(type);
        const std::optional<std::size_t> size = splitter.WireSize(line);
        if (size && *size > limits.line) {
            CIrcMessage piece = m;
            const auto render = [&piece](std::string_view part) {
                piece.text.assign(part);
                return piece.Render();
            };
            return SendPieces(m, splitter.Split(render, text, limits));
        }
    }
    // Only what reached the outgoing queue is shown: a refused line (a control character, text
    // that cannot be converted) was never said.
    const int result = Send(line);
    // With echo-message the line is shown once the server sent it back, as it took it.
    if (result > 0 && !HasCapability("echo-message"))
        m_session->OnServerEvent(&m);
    return result;
}

int CIrcClient::SendPieces(const CIrcMessage& message,
                           const std::vector<std::string_view>& pieces) {
    int written = 0;
    std::size_t sent = 0;
    for (std::string_view text : pieces) {
        CIrcMessage piece = message;
        piece.text.assign(text);
        const int result = SendRecord(piece);
        if (result <= 0)
            return result;
        if (!HasCapability("echo-message"))
            m_session->OnServerEvent(&piece);
        written += result;
        sent += text.size();
    }
    // Not even one character fitted where the pieces stop: what is left cannot go out at all.
    if (sent < message.text.size())
        TellNoRoom();
    return written > 0 ? written : kSendNoRoom;
}

int CIrcClient::SendRecordCut(const CIrcMessage& m, bool textRequired) {
    CIrcMessage piece = m;
    return SendCut(
        [&piece](std::string_view text) {
            piece.text.assign(text);
            return piece.Render();
        },
        m.text, RelayLimits(m.type), textRequired);
}

int CIrcClient::SendCut(const CMessageSplitter::Render& render, std::string_view text,
                        CMessageSplitter::Limits limits, bool textRequired) {
    const std::string whole = render(text);
    const CMessageSplitter splitter = Splitter();
    // Only length is cured by cutting; a line refused for anything else stays whole, to be
    // refused by Send.
    if (!m_transport || text.empty() || !IsSingleLine(whole) ||
        splitter.Fits(render, text, limits) || !splitter.WireSize(whole))
        return Send(whole);
    const std::size_t length = splitter.FittingLength(render, text, limits);
    if (length == 0 && textRequired) {
        TellNoRoom();
        return kSendNoRoom;
    }
    return Send(render(text.substr(0, length)));
}

void CIrcClient::TellNoRoom() {
    m_session->PutClientNote(
        std::string("サーバが中継できる1行の長さに収まらないため、送信できませんでした。"));
}

CMessageSplitter CIrcClient::Splitter() const {
    CMessageSplitter splitter(m_loader);
    splitter.SetEncoding(m_sendEncoding);
    splitter.SetEncoder([this](const std::string& line) {
        unsigned status = 0;
        return EncodeLine(line, nullptr, &status);
    });
    return splitter;
}

CMessageSplitter::Limits CIrcClient::RelayLimits(int type) const {
    // A nick change under way may already be in force when the server relays the line.
    const std::size_t nick = std::max(m_nick.size(), ServerNick().size());
    CMessageSplitter::Limits limits{std::min(m_lineBudget.LineBytes(nick), kMaxLineBytes)};
    const auto textLimit = [&limits](std::optional<std::size_t> limit, std::size_t less = 0) {
        if (limit)
            limits.text = *limit > less ? *limit - less : 0;
    };
    switch (type) {
    case msgTopic:
        textLimit(m_lineBudget.TopicLength());
        break;
    // Servers of the hybrid family hold part and quit reasons to the kick reason's length.
    case msgKick:
    case msgPart:
        textLimit(m_lineBudget.KickLength());
        break;
    case msgQuit:
        limits.line -= kQuitDecorationBytes;
        textLimit(m_lineBudget.KickLength(), kQuitDecorationBytes);
        break;
    default:
        break;
    }
    return limits;
}

void CIrcClient::LearnOwnHost(const CIrcMessage& m) {
    if (m.kind == kindCommand)
        m_lineBudget.LearnUserHost(m.user, m.host);
    else if (m.replyCode == 396 && !m.params.empty())
        m_lineBudget.LearnDisplayedHost(m.params[0]);
    // channel user host server nick flags
    else if (m.replyCode == 352 && m.params.size() >= 5 && m.params[4] == ServerNick())
        m_lineBudget.LearnUserHost(m.params[1], m.params[2]);
}

// ---- IRCv3 capabilities and SASL ------------------------------------------------------------

void CIrcClient::OnCap(const CIrcMessage& m) {
    // CAP <target> <subcommand> [*] :<list>
    if (m.params.size() < 2)
        return;
    const std::string sub = zephtal::UpperAscii(m.params[1]);
    const bool more = m.params.size() >= 3 && m.params[2] == "*";
    const std::vector<std::string> words = Words(m.text);
    if (sub == "LS" || sub == "NEW") {
        // A list we did not ask for (a typed CAP LS) changes nothing.
        if (sub == "LS" && m_capPhase != CapPhase::Listing)
            return;
        std::vector<std::string> offered;
        for (const std::string& word : words) {
            const std::size_t equals = word.find('=');
            const std::string name = word.substr(0, equals);
            if (name.empty() || name.size() > kMaxCapabilityName ||
                m_capsOffered.size() >= kMaxOfferedCapabilities)
                continue;
            std::string value =
                equals == std::string::npos ? std::string() : word.substr(equals + 1);
            value.resize(std::min(value.size(), kMaxCapabilityValue));
            m_capsOffered[name] = std::move(value);
            offered.push_back(name);
        }
        if (sub == "NEW") {
            // SASL belongs to registration; the rest are taken when they come.
            offered.erase(std::remove(offered.begin(), offered.end(), "sasl"), offered.end());
            RequestCapabilities(offered);
            return;
        }
        if (more && ++m_capListLines < kMaxCapabilityListLines)
            return;
        std::vector<std::string> all;
        for (const auto& entry : m_capsOffered)
            all.push_back(entry.first);
        m_capPhase = CapPhase::Requesting;
        if (!RequestCapabilities(all))
            AfterCapabilityAnswers();
        return;
    }
    if (sub == "ACK" || sub == "NAK") {
        for (const std::string& word : words) {
            const bool off = !word.empty() && word[0] == '-';
            const std::string name = off ? word.substr(1) : word;
            // Only what we asked for: a server cannot switch on what the client does not handle.
            if (sub == "NAK" || !m_capsRequested.count(name))
                continue;
            if (off)
                m_capsEnabled.erase(name);
            else
                m_capsEnabled.insert(name);
        }
        if (m_capRequestsOpen > 0 && --m_capRequestsOpen == 0 && m_capPhase == CapPhase::Requesting)
            AfterCapabilityAnswers();
        return;
    }
    if (sub == "DEL") {
        for (const std::string& name : words) {
            m_capsOffered.erase(name);
            m_capsEnabled.erase(name);
        }
    }
}

bool CIrcClient::RequestCapabilities(const std::vector<std::string>& offered) {
    std::vector<std::string> wanted;
    for (const std::string& name : offered) {
        const bool sasl = name == "sasl" && m_sasl.mechanism != IrcSaslOptions::Mechanism::None;
        if ((sasl || IsWanted(name)) && !m_capsEnabled.count(name))
            wanted.push_back(name);
    }
    // Each REQ is granted or refused whole: a short list per line keeps one refusal small.
    std::string list;
    bool sent = false;
    const auto flush = [&] {
        if (list.empty())
            return;
        if (SendNegotiation("CAP REQ :" + list + "\r\n") > 0) {
            ++m_capRequestsOpen;
            sent = true;
        }
        list.clear();
    };
    for (const std::string& name : wanted) {
        if (!list.empty() && list.size() + 1 + name.size() > kMaxRequestList)
            flush();
        list += (list.empty() ? "" : " ") + name;
        m_capsRequested.insert(name);
    }
    flush();
    return sent;
}

void CIrcClient::AfterCapabilityAnswers() {
    if (m_sasl.mechanism == IrcSaslOptions::Mechanism::None) {
        EndCapabilities();
        return;
    }
    if (!HasCapability("sasl")) {
        EndRefused(kErrorSaslUnavailable,
                   "サーバがSASLに対応していないため、接続を中止しました。"
                   "SASLを使わない設定にするか、別のサーバを選んでください。");
        return;
    }
    StartSasl();
}

int CIrcClient::SendNegotiation(const std::string& line) {
    // While registering, the few lines of the negotiation and SASL go at once: paced, a SASL
    // login would wait seconds behind the registration's own burst. Later (cap-notify) they
    // queue like any other line, so a server's announcements cannot make us flood.
    return m_welcomed ? Send(line) : SendUrgent(line);
}

void CIrcClient::EndCapabilities() {
    m_capPhase = CapPhase::Ended;
    SendNegotiation("CAP END\r\n");
}

void CIrcClient::StartSasl() {
    const std::string mechanism = SaslMechanismName(m_sasl.mechanism);
    // The password never goes where anyone on the way can read it, unless the user said so.
    if (m_sasl.mechanism == IrcSaslOptions::Mechanism::Plain && !m_tls.enabled &&
        !m_sasl.plainWithoutTls) {
        EndRefused(kErrorSaslNeedsTls,
                   "暗号化されていない接続では、SASLのパスワードを送りません。TLSを使うか、"
                   "サーバの設定で暗号化なしのPLAINを許可してください。");
        return;
    }
    // A 302 server lists its mechanisms; one without the list is asked, and answers 904/908.
    const auto offered = m_capsOffered.find("sasl");
    if (offered != m_capsOffered.end() && !offered->second.empty()) {
        bool listed = false;
        for (std::size_t pos = 0; pos <= offered->second.size();) {
            std::size_t end = offered->second.find(',', pos);
            if (end == std::string::npos)
                end = offered->second.size();
            listed = listed || zephtal::EqualsIgnoringAsciiCase(
                                   offered->second.substr(pos, end - pos), mechanism);
            pos = end + 1;
        }
        if (!listed) {
            EndRefused(kErrorSaslUnavailable, "サーバがSASLの" + mechanism +
                                                  "に対応していないため、接続を中止しました。"
                                                  "サーバの設定でSASLの方式を選び直してください。");
            return;
        }
    }
    m_capPhase = CapPhase::Authenticating;
    SendNegotiation("AUTHENTICATE " + mechanism + "\r\n");
}

void CIrcClient::OnAuthenticate(const CIrcMessage& m) {
    if (m_capPhase != CapPhase::Authenticating)
        return;
    if (m.text != "+") {
        // Neither mechanism has a challenge: anything else is not ours to answer.
        SendNegotiation("AUTHENTICATE *\r\n");
        return;
    }
    if (m_sasl.mechanism == IrcSaslOptions::Mechanism::External) {
        SendNegotiation("AUTHENTICATE +\r\n");
        return;
    }
    // PLAIN: authorization identity, authentication identity, password, NUL between them.
    QByteArray plain = QByteArray::fromStdString(m_sasl.account);
    plain += '\0';
    plain += QByteArray::fromStdString(m_sasl.account);
    plain += '\0';
    plain += QByteArray::fromStdString(m_sasl.password);
    const std::string encoded = plain.toBase64().toStdString();
    plain.fill('\0');
    for (std::size_t pos = 0; pos < encoded.size(); pos += kSaslChunk)
        SendNegotiation("AUTHENTICATE " + encoded.substr(pos, kSaslChunk) + "\r\n");
    // A payload that ends on a full piece is closed with an empty one.
    if (encoded.size() % kSaslChunk == 0)
        SendNegotiation("AUTHENTICATE +\r\n");
}

bool CIrcClient::OnSaslReply(const CIrcMessage& m) {
    const int code = m.replyCode;
    if (code == 903 || code == 907) {
        m_saslDone = true;
        m_session->OnNumericReply(const_cast<CIrcMessage*>(&m));
        if (m_capPhase == CapPhase::Authenticating)
            EndCapabilities();
        return true;
    }
    if (IsSaslFailure(code) && m_capPhase == CapPhase::Authenticating) {
        m_session->OnNumericReply(const_cast<CIrcMessage*>(&m));
        EndRefused(kErrorSaslFailed,
                   "SASL認証に失敗したため、接続を中止しました。サーバの設定でSASLのアカウント名と"
                   "パスワード(EXTERNALでは証明書)を確かめてから、接続し直してください。");
        return true;
    }
    return false;
}

void CIrcClient::EndRefused(int errorNumber, const std::string& text) {
    m_capPhase = CapPhase::Ended;
    // Said to the server too, so it does not wait for the rest of our registration.
    SendUrgent("QUIT\r\n");
    SetState(ClientState::Idle);
    m_session->OnConnectionError({ConnectionError::Kind::Refused, errorNumber, text});
}

bool CIrcClient::TakeEcho(CIrcMessage& m) {
    if ((m.type != msgPrivmsg && m.type != msgPrivate && m.type != msgAction) ||
        !HasCapability("echo-message") || m.nick.empty() || m.nick != ServerNick())
        return false;
    // Our own line, shown and logged as the server took it, where it was sent.
    CIrcMessage own = EventRecord(kindUnset, m.type == msgAction ? msgAction : msgPrivmsg);
    own.channel = m.channel.empty() ? m.targetNick : m.channel;
    own.nick = own.targetNick = ServerNick();
    own.text = m.text;
    own.tags = std::move(m.tags);
    own.serverTime = m.serverTime;
    own.batchType = m.batchType;
    if (!own.channel.empty())
        m_session->OnServerEvent(&own);
    return true;
}

void CIrcClient::OnBatch(const CIrcMessage& m) {
    // BATCH +ref type [params...] opens, BATCH -ref closes.
    std::vector<std::string> words = m.params;
    words.push_back(m.text);
    if (words.empty() || words[0].size() < 2 || words[0].size() > kMaxBatchReference)
        return;
    const std::string reference = words[0].substr(1);
    if (words[0][0] == '-')
        m_batches.erase(reference);
    else if (words[0][0] == '+' && words.size() >= 2 && m_batches.size() < kMaxOpenBatches)
        m_batches[reference] = words[1];
}

// ---- Open conversations -------------------------------------------------------------------

void CIrcClient::RegisterChannel(IIrcConversation* conversation) {
    m_channels[UpperAscii(conversation->GetName())] = conversation;
    conversation->SetSession(m_session);
}

void CIrcClient::UnregisterChannel(IIrcConversation* conversation) {
    // Only its own entry: a newer conversation of the same name may have replaced it.
    auto found = m_channels.find(UpperAscii(conversation->GetName()));
    if (found != m_channels.end() && found->second == conversation)
        m_channels.erase(found);
}

IIrcConversation* CIrcClient::FindChannel(const std::string& name) const {
    if (name.empty())
        return nullptr;
    auto found = m_channels.find(UpperAscii(name));
    return found == m_channels.end() ? nullptr : found->second;
}
