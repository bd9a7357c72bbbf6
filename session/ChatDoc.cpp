#include "session/ChatDoc.h"

#include "irc/IrcMessage.h"
#include "platform/ComponentLoader.h"
#include "platform/Utf8.h"
#include "session/TextFormat.h"
#include "settings/SettingsSchema.h"

#include <algorithm>

using zephtal::Fill;
using zephtal::UpperAscii;

CChatDoc::CChatDoc(CSettingsStore& settings, SessionUi ui) : CChatDoc(settings, ui, Options()) {}

CChatDoc::CChatDoc(CSettingsStore& settings, SessionUi ui, Options options)
    : m_settings(settings), m_ui(ui), m_options(std::move(options)),
      m_keywords(m_options.keywordFile),
      m_ownLogFiles(m_options.logFiles ? nullptr : std::make_unique<COpenLogFiles>()),
      m_conversations(Context(), m_options.logFiles ? *m_options.logFiles : *m_ownLogFiles),
      m_playback(Context(), m_conversations), m_keeper(*this, settings, m_options.clock),
      m_events(Context(), m_conversations, m_playback, m_keeper),
      m_input(Context(), *this, m_conversations, m_events, m_keeper) {}

SessionContext CChatDoc::Context() { return {m_settings, m_ui, m_options, m_client, *this}; }

CChatDoc::~CChatDoc() { OnCloseDocument(); }

bool CChatDoc::OnNewDocument() {
    CComponentLoader& loader = m_options.loader ? *m_options.loader : CComponentLoader::Program();
    m_client = std::make_unique<CIrcClient>(this, m_ui.alerts, loader, m_options.transports);
    m_client->SetIgnoreTest([this](const std::string& nick) { return IsIgnored(nick); });
    m_keeper.SetClient(m_client.get());
    m_input.LoadIgnoredNicks();
    // A list longer than the bound (a hand-edited file) is read only in part: the user hears so
    // rather than finding lines of the rest on screen.
    if (const int beyond = settings::IgnoredNicksBeyondBound(m_settings))
        PutAppLine(
            Fill(std::string("設定ファイルの無視リストのうち、使えるのは最初の%s人だけです。残り"
                             "の%s人の発言は無視されません。"),
                 {std::to_string(settings::kMaxIgnoredNicks), std::to_string(beyond)}),
            true);
    LoadKeywords();
    return true;
}

void CChatDoc::OnCloseDocument() {
    m_keeper.Cancel(false);
    m_conversations.Clear();
    if (!m_client)
        return;
    if (m_client->IsConnected()) {
        PutAppLine(std::string("切断中・・・・・"));
        m_client->Disconnect(settings::Get(m_settings, settings::QuitMessage));
    }
    m_keeper.SetClient(nullptr);
    m_client.reset();
}

bool CChatDoc::LoadKeywords() { return m_keywords.Load(); }

void CChatDoc::TakeChangedSettings() {
    m_ui.view->SetDisplayFont(m_settings.GetString(settings::FontName.name, ""),
                              m_settings.GetInt(settings::FontStyle.name, 0),
                              m_settings.GetInt(settings::FontSize.name, 0));
    m_ui.frame->ApplyWindowSettings();
    LoadKeywords();
}

bool CChatDoc::MatchKeyword(const std::string& sender, const std::string& text) {
    std::string ownNick;
    if (m_client) {
        // Without echo-message our line names the nick as requested, with it as confirmed.
        if (sender == m_client->GetNick() || sender == m_client->ServerNick())
            return false;
        if (settings::Get(m_settings, settings::OwnNickKeyword) != 0)
            ownNick = m_client->ServerNick();
    }
    return m_keywords.Match(text, m_ui.beeper, ownNick);
}

// ---- Display helpers ----------------------------------------------------------------------

std::string CChatDoc::StampNow() { return zephtal::MinuteStamp(m_options.clock()); }

void CChatDoc::PutAppLine(const std::string& text, bool error) {
    m_ui.view->AddConsoleLine(std::string("Zephtalより >") +
                                  (error ? std::string("エラー = ") : std::string()) + text + "\n",
                              false, StampNow());
}

void CChatDoc::PutConsoleLine(const std::string& source, const std::string& text, bool highlight) {
    m_ui.view->AddConsoleLine(source + std::string("より >") + text + "\n", highlight, StampNow());
}

void CChatDoc::PutServerConsoleLine(const std::string& text) {
    PutConsoleLine(std::string("サーバ"), text, false);
}

void CChatDoc::PutReplyLine(const std::string& text) {
    m_ui.view->AddConsoleLine(std::string("サーバ応答より >") + text + "\n", false, StampNow());
}

void CChatDoc::PutPageLine(const std::string& target, const std::string& line, bool highlight,
                           bool toUser, const QDateTime& said) {
    // One reading of the clock stamps the line on the page and in the log.
    const QDateTime now = said.isValid() ? said : m_options.clock();
    m_ui.view->AddTargetLine(target, line, highlight, zephtal::MinuteStamp(now));
    CChatChannel* conversation = m_conversations.FindConversation(target);
    if (!conversation)
        return;
    // Every line a conversation's page shows goes to its log while it is active.
    if (conversation->IsActive())
        conversation->WriteLog(line, now);
    const bool attention = highlight || toUser;
    if (conversation != m_conversations.CurrentConversation()) {
        // The view hears of a mark only when it grows, so a flood costs one call.
        const UnreadMark mark = attention ? UnreadMark::Attention : UnreadMark::Lines;
        if (mark > conversation->unread) {
            conversation->unread = mark;
            m_ui.view->SetUnreadMark(conversation->GetName(), mark);
        }
    }
    if (attention)
        m_ui.frame->NotifyAttention(conversation->GetName(), line);
}

void CChatDoc::PutChannelServerLine(const std::string& target, const std::string& text) {
    PutPageLine(target, std::string("サーバより >") + text + "\n", false);
}

// ---- Conversations ------------------------------------------------------------------------

std::vector<std::pair<std::string, int>> CChatDoc::ListStoredChannels() const {
    std::vector<std::pair<std::string, int>> list;
    int n = 1;
    for (const std::string& channel : settings::ReadStoredChannels(m_settings))
        list.emplace_back(channel, n++);
    return list;
}

void CChatDoc::TearDownConversations() {
    m_conversations.CloseAllConversations();
    m_ui.frame->SwapChannelButton(kCommandJoin, true);
    m_ui.frame->ShowStatusFrame(0);
    // Away is the server's mark on this connection; it ends with it.
    m_events.SetAwayState(false);
}

// ---- A lost connection and the reconnect run ------------------------------------------------

void CChatDoc::OnConnectionLost() {
    if (m_keeper.OnLoss())
        SuspendConversations();
    else
        TearDownConversations();
}

void CChatDoc::SuspendConversations() {
    m_conversations.Suspend();
    m_ui.frame->SwapChannelButton(kCommandJoin, true);
    m_ui.frame->ShowStatusFrame(0);
    m_events.SetAwayState(false);
}

void CChatDoc::CancelReconnect(bool tell) {
    const bool wasRunning = m_keeper.IsRunning();
    m_keeper.Cancel(tell);
    if (!wasRunning || (m_client && m_client->IsOpen()))
        return;
    // The pages were kept for the link to come back; it will not.
    TearDownConversations();
}

void CChatDoc::OnRegistered() {
    m_keeper.OnRegistered();
    // Private conversations need no JOIN: they work again as soon as we are registered.
    m_conversations.ResumePrivate();
}

void CChatDoc::OnLagMeasured(long long milliseconds) {
    m_lagMs = milliseconds;
    UpdateConnectionStatus();
}

void CChatDoc::UpdateConnectionStatus() {
    ConnectionStatus status;
    if (m_client && m_client->IsOpen()) {
        status.connected = m_client->IsConnected();
        status.nick = m_client->ServerNick();
        status.server = m_client->Host();
        status.network = m_client->NetworkName();
        status.tls = m_client->IsLinkTls();
        status.lagMs = m_lagMs;
    } else {
        m_lagMs = -1;
    }
    if (status == m_shownStatus)
        return;
    m_shownStatus = status;
    m_ui.frame->ShowConnectionStatus(status);
}

void CChatDoc::OnAttemptStarting() { m_ui.frame->PlayStatusAnimation(0); }

std::vector<std::string> CChatDoc::HeldChannels() const { return m_conversations.HeldChannels(); }

// ---- What the client hands over: the connection's own events here, the rest to the events

void CChatDoc::OnServerEvent(CIrcMessage* message) {
    const CIrcMessage& m = *message;
    switch (m.type) {
    case msgConnect:
        m_conversations.ForgetTold();
        m_events.OnConnected();
        m_lagMs = -1;
        UpdateConnectionStatus();
        PutAppLine(std::string("接続しました。"));
        m_ui.frame->PlayStatusAnimation(1);
        m_ui.frame->SwapChannelButton(kCommandChannelInfo, true);
        break;
    case msgDisconnect:
        UpdateConnectionStatus();
        PutAppLine(std::string("切断しました。"));
        if (m_client && !m_client->IsEndAskedFor()) {
            OnConnectionLost();
            break;
        }
        m_keeper.Cancel(false);
        m_ui.frame->SwapChannelButton(kCommandJoin, true);
        m_ui.frame->ShowStatusFrame(0);
        TearDownConversations();
        break;
    case msgError:
        PutAppLine(std::string("エラー発生のため、切断されました。"));
        PutServerConsoleLine(m.text);
        // The server's answer to our own QUIT is the end we asked for.
        if (m_client && !m_client->IsEndAskedFor()) {
            OnConnectionLost();
            break;
        }
        m_keeper.Cancel(false);
        TearDownConversations();
        break;
    default:
        m_events.OnServerEvent(message);
        break;
    }
}

void CChatDoc::OnNumericReply(CIrcMessage* message) {
    m_events.OnNumericReply(message);
    // The end of the message of the day ends registration.
    if (message->replyCode == 376)
        OnRegistered();
}

void CChatDoc::OnErrorReply(CIrcMessage* message) {
    const CIrcMessage& m = *message;
    // Whatever number a server sends, it is a line of the server's: shown, never taken for a
    // failure of our own connection.
    m_keeper.OnRefusal(m.errorCode, m_client && !m_client->IsConnected());
    if (CConnectionKeeper::IsJoinRefusal(m.errorCode) && !m.params.empty() &&
        m_keeper.OnJoinAnswered(m.params[0])) {
        if (CChatChannel* held = m_conversations.FindConversation(m.params[0]);
            held && held->IsOffline())
            PutPageLine(held->GetName(), std::string("チャンネルに入り直せませんでした。") + "\n");
    }
    switch (m.errorCode) {
    case 422:
        PutAppLine(
            std::string(
                "サーバ上のMOTDファイルの取得に失敗しました。ただし接続は完了していますので、"
                "このまま続けることができます。"),
            true);
        OnRegistered();
        return;
    case 433:
        // One that answers no request of ours must not turn the next typed line into a NICK.
        if (!m_client || !m_client->IsNickInUse()) {
            PutReplyLine(Fill(std::string("%sは既にほかの人が使っています。"), {m.text}));
            return;
        }
        PutAppLine(std::string("そのニックネームは既に使用されています。"), true);
        // Nobody may be there to answer a prompt: the lost connection often still holds the nick.
        if (m_keeper.TryOtherNick())
            return;
        EnterPrompt(PromptMode::NewNick);
        return;
    case 437:
        m_events.ShowServerError(m);
        // Servers that keep a lost connection's nick for a while refuse it this way.
        if (m_client && !m_client->IsConnected() && !m.params.empty() &&
            !IsChannelName(m.params[0]))
            m_keeper.TryOtherNick();
        return;
    default:
        m_events.ShowServerError(m);
        return;
    }
}

void CChatDoc::OnConnectionError(const ConnectionError& error) {
    UpdateConnectionStatus();
    PutAppLine(error.text, true);
    // A connect that failed leaves the client idle: the animation stops with it.
    if (error.kind != ConnectionError::Kind::Lost && m_client && !m_client->IsOpen())
        m_ui.frame->ShowStatusFrame(0);
    switch (error.kind) {
    case ConnectionError::Kind::Certificate:
        // The user's to judge, not something to retry.
        CancelReconnect(false);
        AskToTrustCertificate(error);
        return;
    case ConnectionError::Kind::ConnectFailed:
        // Only an attempt of a run tries again; the user's own connect does not.
        if (!m_keeper.OnConnectFailed())
            CancelReconnect(false);
        return;
    case ConnectionError::Kind::Lost:
        OnConnectionLost();
        return;
    case ConnectionError::Kind::Refused:
        // What the user must change first; trying again would only fail the same way.
        CancelReconnect(false);
        TearDownConversations();
        return;
    }
}

namespace {

std::string LocalDate(std::int64_t seconds) {
    const std::time_t at = std::time_t(seconds);
    std::tm local{};
    char text[32] = "";
    if (seconds == 0 || !localtime_r(&at, &local) ||
        std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", &local) == 0)
        return "不明";
    return text;
}

// The certificate's own words and dates, beside the error and its fingerprint.
std::string CertificateLines(const PeerCertificate& c) {
    const auto name = [](const std::string& text) { return text.empty() ? "不明" : text; };
    return "\n\n発行先: " + name(c.subject) + "\n発行者: " + name(c.issuer) +
           "\n有効期間: " + LocalDate(c.notBefore) + " から " + LocalDate(c.notAfter) + " まで";
}

} // namespace

void CChatDoc::AskToTrustCertificate(const ConnectionError& error) {
    const std::string why = error.text + CertificateLines(error.certificate);
    const std::string fingerprint = m_client ? m_client->LastCertificateFingerprint() : "";
    if (!m_ui.dialogs || fingerprint.empty())
        return;
    // Never plain text instead: only this very certificate, and only on the user's word.
    ConnectTarget target = m_keeper.LastTarget();
    const std::string earlier = target.trustedFingerprint;
    target.trustedFingerprint = fingerprint;
    std::string question;
    if (earlier.empty()) {
        question = why + "\n\nこの証明書を信頼して接続しますか？";
    } else {
        // What the user trusted here before is gone: a renewed certificate, or someone between
        // us and the server. The user has to see that this is not the first-time question.
        question =
            std::string("警告: このサーバの証明書が、以前に信頼した証明書から変わっています。"
                        "\nサーバが証明書を更新しただけのこともありますが、第三者が通信に"
                        "割り込んで、サーバになりすましている(攻撃を受けている)おそれも"
                        "あります。確かめられないときは接続しないでください。\n\n"
                        "以前に信頼した証明書: ") +
            earlier + "\n今回の証明書: " + fingerprint + "\n\n" + why +
            "\n\n変わった証明書を信頼して接続しますか？";
    }
    m_ui.dialogs->AskQuestion(question, [this, target](bool yes) {
        if (!yes || !m_client || m_client->IsOpen() || m_client->IsClosing())
            return;
        if (!target.profileId.empty()) {
            // By identity: the list may have been edited while the question was open.
            const int n = settings::ServerNumberOf(m_settings, target.profileId);
            if (n > 0) {
                m_settings.SetString(settings::ServerCertFingerprintKey(n),
                                     target.trustedFingerprint);
                m_settings.SetString(settings::ServerCertHostKey(n), target.host);
                m_settings.SetInt(settings::ServerCertPortKey(n), target.port);
                m_settings.Save();
            } else {
                PutAppLine(std::string("このサーバ設定は削除されているため、証明書を信頼したこと"
                                       "は保存されません。今回の接続にだけ使います。"));
            }
        }
        m_input.ConnectTo(target);
    });
}
