// The session's one connection to an IRC server: registration, the command operations, every
// line converted (UTF-8 out to JIS or UTF-8, each field of a received line from whatever it is
// in to UTF-8, names kept as the server knows them), received lines parsed and dispatched to the
// session, its conversations, or answered at once.
#pragma once

#include "irc/IrcInterfaces.h"
#include "irc/IrcMessage.h"
#include "irc/IrcTransport.h"
#include "irc/LineBudget.h"
#include "irc/LineScheduler.h"
#include "irc/MemberPrefixes.h"
#include "irc/MessageSplitter.h"
#include "irc/TlsSession.h"
#include "irc/WireNames.h"
#include "platform/WireText.h"

#include <QTimer>

#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class CComponentLoader;

// Where the connection stands. Connecting lasts from Connect until the first line arrives,
// Registering until the end of the message of the day (376, or 422 when there is none); Closing
// only while a close is under way, which always ends in Idle.
enum class ClientState { Idle, Connecting, Registering, Connected, Closing };

// SASL for the next connects: the mechanism, and for PLAIN the account and its password, which
// go only over TLS unless the user allowed a plain link.
struct IrcSaslOptions {
    enum class Mechanism { None, Plain, External };
    Mechanism mechanism = Mechanism::None;
    std::string account;
    std::string password;
    bool plainWithoutTls = false;
};

// Why the last line handed to the client did not go out.
enum class SendRefusal {
    None,
    Unsendable, // a line break or NUL inside, text that cannot be converted, or too long
    QueueFull,  // too many lines already wait for their turn
};

// The errors that end a connection the client gave up on, beside those of a broken socket
// (1000 to 1002): the server stopped answering, never sent a first line, or never ended
// registration.
inline constexpr int kErrorServerSilent = 1003;
inline constexpr int kErrorNoFirstLine = 1004;
inline constexpr int kErrorNoRegistration = 1005;
// The connections the client ends itself because SASL was asked for and cannot be had: the
// server refused the login, offers no SASL (or not the mechanism), or the link is not encrypted
// for PLAIN. Retrying mends none of them.
inline constexpr int kErrorSaslFailed = 1006;
inline constexpr int kErrorSaslUnavailable = 1007;
inline constexpr int kErrorSaslNeedsTls = 1008;

// What a send answers when not even one character of its text fits a line the server can relay
// (the client has told the user why): nothing went out.
inline constexpr int kSendNoRoom = -2;

class CIrcClient final : public IIrcTransportEvents {
public:
    static constexpr int kRegistrationPauseMs = 1000;
    static constexpr std::size_t kMaxLineBytes = 511; // CR LF included

    // A person asks a few queries at a time; more in ten seconds is a flood (irssi and HexChat
    // draw the line about here), and its answers would only feed it.
    static constexpr std::size_t kCtcpAnswersPerWindow = 3;
    static constexpr std::time_t kCtcpWindowSeconds = 10;
    // The note that queries go unanswered comes again only after this long without a dropped one.
    static constexpr std::time_t kCtcpNoteQuietSeconds = 60;
    // A PING argument echoed back: a timestamp or a short token, never a payload.
    static constexpr std::size_t kMaxCtcpPingArgument = 64;
    // Well past the nick lengths servers allow (NICKLEN is mostly 9 to 31); a sender's name
    // beyond it is no nick and gets no answer.
    static constexpr std::size_t kMaxNickLength = 64;
    // Servers that quote or mark a quit reason when they relay it ("Quit: ...") add this much.
    static constexpr std::size_t kQuitDecorationBytes = 6;

    // Liveness: after this long without a line we ask the server with a PING of our own; no line
    // within the deadline after it, and the connection is given up. A connect gets as long for
    // its first line.
    static constexpr std::time_t kQuietSeconds = 120;
    static constexpr std::time_t kPingDeadlineSeconds = 60;
    static constexpr std::time_t kFirstLineSeconds = 60;
    // A server that talks but never welcomes us (no 001, 376 or 422) gets this long from the
    // connect, or from our last NICK while registering (the user may be typing a new one).
    static constexpr std::time_t kRegistrationSeconds = 90;
    // While connected a PING of ours goes this long after the last one, busy link or quiet, so
    // the user sees the lag; one at a time, its PONG timed by the millisecond clock.
    static constexpr std::time_t kLagSeconds = 60;
    // A NETWORK= name longer than this is no name to show.
    static constexpr std::size_t kMaxNetworkNameBytes = 64;

    CIrcClient(IIrcSession* session, IAlertDisplay* alerts);
    // Tamzu is created through the given loader (tests use one that cannot find it); each connect
    // gets its transport from the factory, the TCP socket when it is empty.
    CIrcClient(IIrcSession* session, IAlertDisplay* alerts, CComponentLoader& loader,
               IrcTransportFactory transports = {});
    ~CIrcClient();
    CIrcClient(const CIrcClient&) = delete;
    CIrcClient& operator=(const CIrcClient&) = delete;

    // ---- Values and state
    // The password, when not empty, is sent with "pass" before the nick.
    bool SetServer(const std::string& host, int port, const std::string& password = {});
    bool SetUser(const std::string& userName, const std::string& nick);
    // TLS for the next connects of the TCP socket, and the certificate the user trusts for this
    // server although it does not verify (empty for none). A test's own transport ignores it.
    void SetTls(bool enabled, const std::string& trustedFingerprint = {});
    bool IsTls() const { return m_tls.enabled; }
    // The client certificate the TLS connects show (for SASL EXTERNAL): a PEM file with the
    // certificate and its key, and the key's password; empty for none.
    void SetClientCertificate(const std::string& pemFile, const std::string& keyPassword = {}) {
        m_tls.clientCertificate = pemFile;
        m_tls.clientKeyPassword = keyPassword;
    }
    void SetSasl(IrcSaslOptions sasl) { m_sasl = std::move(sasl); }
    // Whether this connection's server enabled an IRCv3 capability we asked for.
    bool HasCapability(std::string_view name) const {
        return m_capsEnabled.count(std::string(name)) != 0;
    }
    const std::set<std::string>& Capabilities() const { return m_capsEnabled; }
    // What the next connects will use, as set above.
    const IrcTlsOptions& TlsOptions() const { return m_tls; }
    const IrcSaslOptions& SaslOptions() const { return m_sasl; }
    // Certificate authorities trusted beside the system store: for tests with their own CA.
    void SetExtraCaFiles(std::vector<std::string> files) { m_tls.extraCaFiles = std::move(files); }
    // The fingerprint of the certificate the last TLS connect was refused for, or saw.
    const std::string& LastCertificateFingerprint() const { return m_lastFingerprint; }
    // The encoding the next connection sends every line in; a connection keeps the one it was
    // made with, so a refused connect cannot change it. JIS until set.
    void SetSendEncoding(zephtal::WireEncoding encoding) {
        m_nextSendEncoding = encoding;
        // Without a connection the names are read as the next one will read them.
        if (!IsOpen())
            m_names.Reset(encoding);
    }
    ClientState GetState() const { return m_state; }
    bool IsConnected() const { return m_state == ClientState::Connected; }
    bool IsConnecting() const { return m_state == ClientState::Connecting; }
    bool IsClosing() const { return m_state == ClientState::Closing; }
    // A connection is there to end, registered or not.
    bool IsOpen() const {
        return m_state == ClientState::Connecting || m_state == ClientState::Registering ||
               m_state == ClientState::Connected;
    }
    const std::string& GetUserName() const { return m_userName; }
    bool IsNickInUse() const { return m_nickInUse; }
    bool IsUnrestricted() const { return m_unrestricted; }
    // The nick as last requested, shown at once; a change the server refuses falls back to the
    // one it last confirmed.
    std::string GetNick() const { return m_nick; }
    // The nick the server knows us by: the one it last confirmed, or before it confirmed any,
    // the one requested. A kick or a rename names this one while a change is pending.
    const std::string& ServerNick() const {
        return m_confirmedNick.empty() ? m_nick : m_confirmedNick;
    }
    // Whether the connection's end was ours to ask for: a QUIT went out (typed or through
    // Disconnect) since the last Connect. A close or an ERROR that follows one is no loss.
    bool IsEndAskedFor() const { return m_endAskedFor; }
    const std::string& GetLastErrorText() const { return m_lastErrorText; }
    // What the user sees of the link: the host asked for, the network name the server announced
    // (005 NETWORK=, empty until it does), whether this connection was asked to use TLS.
    const std::string& Host() const { return m_host; }
    const std::string& NetworkName() const { return m_network; }
    bool IsLinkTls() const { return m_linkTls; }
    // The names-list marks this connection's server announced.
    const CMemberPrefixes& MemberPrefixes() const { return m_memberPrefixes; }
    // What this connection's server showed of our user@host, and its limits on line lengths.
    const CLineBudget& LineBudget() const { return m_lineBudget; }
    // How long a line of this type may be on the wire (CR LF included), and its text, for the
    // server to relay it whole.
    CMessageSplitter::Limits RelayLimits(int type) const;

    // ---- Connection
    bool Connect();
    bool Disconnect(const std::string& reason = {});
    // Converts one rendered line to the send encoding and hands it to the scheduler, which
    // paces it out: the bytes of the wire line, -1 when there is no connection, 0 when it was
    // refused (LastSendRefusal says why: a conversion failure, a line over 511 bytes, a line
    // with CR, LF or NUL anywhere but its final CR LF, or a full queue). A QUIT goes ahead of
    // the lines still waiting.
    int Send(const std::string& line);
    SendRefusal LastSendRefusal() const { return m_lastRefusal; }
    // Lines handed over that still wait for their turn.
    std::size_t PendingLines() const { return m_scheduler.PendingLines(); }
    // For tests: the pacing of the lines that go out, and the clock it is measured by; and the
    // scheduler, to pump once that clock has moved.
    void SetPacing(CLineScheduler::Pacing pacing, CLineScheduler::Clock clock = {});
    CLineScheduler& Scheduler() { return m_scheduler; }

    // ---- Events of the transport
    void OnConnect(int error) override;
    void OnClose(int error) override;
    void ProcessLine(const std::string& line) override;
    void OnSendDrained() override { m_scheduler.OnTransportDrained(); }
    // A connect that failed: certificate refusals apart, as the user must judge those.
    void ReportSocketError(int error);
    // What the liveness timer calls: a connect still without its first line, or a connection
    // quiet for too long, is given up on; a quiet one is asked with a PING first. Decided by the
    // clock alone, so tests call it with their clock moved on.
    // Checks for silence now. The check runs again when the next deadline could fall (a quiet
    // connection wakes the program only then, not every second); lines that came in between
    // only push that deadline on, which the check then finds.
    void CheckLiveness();
    // When the next check is due, in milliseconds from the last one; 0 when none is.
    int NextLivenessCheckMs() const {
        return m_livenessTimer.isActive() ? m_livenessTimer.interval() : 0;
    }

    // ---- Commands
    void ChangeNick(const std::string& nick);
    void Whois(const std::string& nick);
    // The key of a keyed channel, and the reason for leaving, go on the line after the channel.
    bool Join(const std::string& channel, const std::string& key = {});
    bool Part(const std::string& channel, const std::string& reason = {});
    // Leaves a channel the server put us in that no conversation holds (the session refused
    // it), so the server's idea of our channels stays ours.
    void PartUnheld(const std::string& channel);
    void CtcpVersion(const std::string& nick);
    void CtcpPing(const std::string& nick);
    void CtcpUserinfo(const std::string& nick);
    // A CTCP query, its keyword upper-cased; a PING without an argument carries our time in
    // milliseconds, and its answer comes to the session as the round trip in seconds ("0.250").
    // What Send answers.
    int CtcpQuery(const std::string& target, const std::string& keyword,
                  const std::string& argument);
    // A NOTICE, sized as a message is; unless it was refused, it goes to the session as a notice
    // from us (with echo-message, once the server sent it back).
    int SendNotice(const std::string& target, const std::string& text);
    // A typed command line. One whose last parameter the server relays with our prefix
    // (PRIVMSG, NOTICE, TOPIC, PART, QUIT, KICK) is sized as our own are: a message split, the
    // others cut.
    int SendRaw(const std::string& line);
    // Addressed to a conversation by its name (a channel, or a nick for a private chat).
    void SetMode(const std::string& name, const std::string& nick, const std::string& mode);
    void SetTopic(const std::string& name, const std::string& text);
    void Kick(const std::string& name, const std::string& nick, const std::string& reason);
    // Unless the send failed (-1), the own message goes to the session like a received one. A
    // text too long for one line the server can relay goes out as several, split between
    // characters, each handed to the session as it is sent; the bytes written in all, -1 once
    // the socket fails, kSendNoRoom when not even one character fits.
    int SendMessage(const std::string& name, const std::string& text);
    // The same for an action ("/me"): each piece keeps its own CTCP framing.
    int SendAction(const std::string& name, const std::string& text);

    // ---- Open conversations, by upper-cased name
    void RegisterChannel(IIrcConversation* conversation);
    void UnregisterChannel(IIrcConversation* conversation);
    IIrcConversation* FindChannel(const std::string& name) const;

    // Which senders' lines are dropped before they are shown or answered: messages, actions,
    // notices and CTCP queries. Numerics and our own lines always pass.
    using IgnoreTest = std::function<bool(const std::string& nick)>;
    void SetIgnoreTest(IgnoreTest test) { m_ignoreTest = std::move(test); }

    // For tests: a shorter pause than the servers' flood rules ask for, and a clock.
    void SetRegistrationPause(int ms) { m_registrationPauseMs = ms; }
    void SetClock(std::function<std::time_t()> clock) { m_clock = std::move(clock); }
    // The milliseconds a CTCP PING of ours carries and its round trip is measured by.
    void SetMillisecondClock(std::function<std::int64_t()> clock) {
        m_millisecondClock = std::move(clock);
    }
    // Monotonic milliseconds, for timing our PING's answer; the steady clock when empty.
    void SetLagClock(CLineScheduler::Clock clock);

private:
    // The only place the state changes. Entering Idle closes the connection first: the state is
    // Closing while the transport shuts down, the registration pause is cancelled, and no
    // transport is left.
    void SetState(ClientState next);
    // A line the converter refused, with its status, for the user to see.
    void AlertConversionFailure(unsigned status);
    void SendUser();
    void Dispatch(CIrcMessage& m);
    void DispatchCommand(CIrcMessage& m);
    void DispatchNotice(CIrcMessage& m);
    bool IsFromIgnored(const CIrcMessage& m) const;
    void AnswerCtcp(const CIrcMessage& query, const char* keyword, const std::string& text);
    // Counts an answer against the flood limit; false when it is used up, noting so once.
    bool TakeCtcpAnswer();
    // A line of ours that must not wait behind queued ones (PONG, our own PING).
    int SendUrgent(const std::string& line);
    int Queue(const std::string& line, CLineScheduler::Priority priority);
    // The line as it goes on the wire; nothing when it is refused (see Send). A character the
    // encoding cannot carry is told to the user.
    std::optional<std::string> WireLine(const std::string& line);
    // The line in wire bytes: the names before its last parameter as the server knows them, the
    // rest in the send encoding; `lost` gets what it could not carry.
    std::optional<std::string> EncodeLine(const std::string& line, std::string* lost,
                                          unsigned* status) const;
    // The text as it can go out, the user told what could not.
    std::string Sendable(const std::string& text);
    void TellUnsendable(const std::string& characters);
    // Ends a connection that is gone as a close by the peer does: idle first, then the session
    // gets the error with its text.
    void EndLostConnection(int errorNumber, const std::string& text);
    // Registering and not yet welcomed: the registration deadline runs.
    bool AwaitsWelcome() const { return m_state == ClientState::Registering && !m_welcomed; }
    void ScheduleLivenessCheck(std::time_t now);
    // Our own PING (keep-alive or lag), its answer awaited; true when it could be handed over.
    void SendOwnPing(std::time_t now);
    // A PONG that answers our outstanding PING: timed, reported, and shown nowhere.
    bool TakeOwnPong(const std::string& text);
    void ReadNetworkName(const std::vector<std::string>& tokens);
    void RouteToChannel(CIrcMessage& m, bool reply);
    // Hands the record to every active conversation that lists the nick.
    void RouteToConversationsOf(const std::string& nick, CIrcMessage& m);
    int SendRecord(const CIrcMessage& m) { return Send(m.Render()); }
    // A record whose text cannot be split, with the text cut to fit; a topic (required) that has
    // no room at all is not sent, a reason is left off.
    int SendRecordCut(const CIrcMessage& m, bool textRequired = false);
    void SendPart(const std::string& channel, const std::string& reason);
    CMessageSplitter Splitter() const;
    int SendText(IrcMessageType type, const std::string& name, const std::string& text);
    int SendPieces(const CIrcMessage& message, const std::vector<std::string_view>& pieces);
    // The line `render` makes of the text, the text cut to fit the limits.
    int SendCut(const CMessageSplitter::Render& render, std::string_view text,
                CMessageSplitter::Limits limits, bool textRequired);
    int SendRawPieces(const std::string& head, std::string_view text);
    void TellNoRoom();
    // Our user@host as the server shows it: from our JOIN, a 396 or a WHO reply about us.
    void LearnOwnHost(const CIrcMessage& m);

    // ---- IRCv3 capabilities and SASL
    void OnCap(const CIrcMessage& m);
    // Asks for those of the offered capabilities the client uses; false when none was asked.
    bool RequestCapabilities(const std::vector<std::string>& offered);
    // The negotiation's end after the answers: SASL first when it was asked for, then CAP END.
    void AfterCapabilityAnswers();
    void EndCapabilities();
    int SendNegotiation(const std::string& line);
    void StartSasl();
    void OnAuthenticate(const CIrcMessage& m);
    // A SASL numeric (900-908); false for any other reply.
    bool OnSaslReply(const CIrcMessage& m);
    // Ends the connection we cannot go on with, telling the session why.
    void EndRefused(int errorNumber, const std::string& text);
    // A line of ours that the server echoed (echo-message): handed to the session as our own.
    bool TakeEcho(CIrcMessage& m);
    void OnBatch(const CIrcMessage& m);

    IIrcSession* m_session;
    IAlertDisplay* m_alerts;
    CComponentLoader& m_loader;
    CWireNames m_names;
    std::map<std::string, IIrcConversation*> m_channels;
    std::string m_host;
    int m_port = 0;
    std::string m_password;
    zephtal::WireEncoding m_sendEncoding = zephtal::WireEncoding::Jis;
    zephtal::WireEncoding m_nextSendEncoding = zephtal::WireEncoding::Jis;
    std::string m_userName;
    std::string m_nick;
    // From the welcome's target or the echo of our own change; empty until registered.
    std::string m_confirmedNick;
    bool m_nickInUse = false;
    bool m_endAskedFor = false;
    // NICK lines sent and not yet answered by an echo or a refusal.
    int m_nickRequests = 0;
    static constexpr int kMaxNickRequests = 16;
    IrcTransportFactory m_transports;
    IrcTlsOptions m_tls;
    IrcSaslOptions m_sasl;
    // Where the capability negotiation of this connection stands; Off for a server that never
    // answered CAP (it registers as servers always did).
    enum class CapPhase { Off, Listing, Requesting, Authenticating, Ended };
    CapPhase m_capPhase = CapPhase::Off;
    // What the server offers (name, value), bounded: a server cannot make us hold a long list.
    std::map<std::string, std::string> m_capsOffered;
    std::set<std::string> m_capsEnabled;
    std::set<std::string> m_capsRequested;
    int m_capRequestsOpen = 0;
    int m_capListLines = 0;
    bool m_saslDone = false;
    // Open batches by reference, with their types; bounded as well.
    std::map<std::string, std::string> m_batches;
    std::string m_lastFingerprint;
    PeerCertificate m_lastCertificate;
    IrcTransportPtr m_transport;
    // Above the transport: what goes out when. Declared after it, so it is gone first.
    CLineScheduler m_scheduler;
    SendRefusal m_lastRefusal = SendRefusal::None;
    ClientState m_state = ClientState::Idle;
    // The times our CTCP PINGs carried, oldest first: an answer is known by one of them.
    static constexpr std::size_t kMaxCtcpPingsAwaited = 8;
    std::deque<std::int64_t> m_ctcpPingsSent;
    std::string m_lastErrorText;
    bool m_unrestricted = true;
    QTimer m_registrationTimer;
    int m_registrationPauseMs = kRegistrationPauseMs;
    std::function<std::time_t()> m_clock;
    std::function<std::int64_t()> m_millisecondClock;
    IgnoreTest m_ignoreTest;
    CMemberPrefixes m_memberPrefixes;
    CLineBudget m_lineBudget;
    // When each answer within the flood window went out, oldest first.
    std::deque<std::time_t> m_ctcpAnswerTimes;
    bool m_ctcpNoteArmed = true;
    std::time_t m_lastCtcpDropped = 0;
    QTimer m_livenessTimer;
    std::time_t m_connectStarted = 0;
    std::time_t m_registrationStarted = 0;
    bool m_welcomed = false;
    std::time_t m_lastReceived = 0;
    // The keep-alive's deadline runs from here: a PING of ours went after a quiet spell.
    std::optional<std::time_t> m_ownPingSent;
    // What our outstanding PING carried, to know its answer by (empty: none outstanding), and
    // when it went, by both clocks.
    std::string m_ownPingToken;
    std::int64_t m_ownPingSentMs = 0;
    // The next lag PING is due kLagSeconds after this (the welcome, or the last PING of ours).
    std::time_t m_lastOwnPing = 0;
    CLineScheduler::Clock m_lagClock;
    std::string m_network;
    bool m_linkTls = false;
};
