// Typed lines, connecting and disconnecting, private conversations, and the menu commands with
// their enable rules.
#include "session/ChatDoc.h"

#include "platform/ShiftJis.h"
#include "session/CommandIds.h"
#include "settings/SettingsSchema.h"

#include "ZephtalVersion.h"

using zephtal::Sjis;
using zephtal::SjisUpper;

namespace {

// Character 27 is ASCII ESC. A typed line that starts with it cancels a pending prompt in
// AnswerPrompt, and outside a prompt it is dropped without being sent.
constexpr char kEscape = 27;

// A name without a channel prefix is taken to mean a "#" channel.
std::string NormaliseChannel(const std::string& name) {
    // Names that already start with one of the four channel prefixes are kept unchanged. An empty
    // name becomes "#".
    if (!name.empty() && (name[0] == '#' || name[0] == '&' || name[0] == '+' || name[0] == '!'))
        return name;
    return "#" + name;
}

std::string ColourLine(char colour, const std::string& text) {
    // Wraps the text between two \x03 colour-control bytes, with the colour digit right after the
    // first one. For example, ColourLine('5', "x") yields \x03, then "5x", then \x03.
    return std::string("\x03") + colour + text + "\x03";
}

} // namespace

// ---- Typed input --------------------------------------------------------------------------

bool CChatDoc::ExecuteInput(const std::string& text) {
    // The order of checks matters. A slash line runs as a command even while a prompt is pending,
    // and the prompt stays open. An ESC line reaches AnswerPrompt first, so during a prompt it
    // cancels it rather than being ignored.
    if (!text.empty() && text[0] == '/')
        return ExecuteSlashCommand(text);
    if (m_promptMode != PromptMode::None)
        return AnswerPrompt(text);
    if (!text.empty() && text[0] == kEscape)
        return false;
    if (!m_client || !m_client->IsConnected()) {
        PutAppLine(Sjis("接続されていません。"), true);
        return false;
    }
    // Returns true even when there is no current conversation and only the notice is shown. It
    // returns false only when the line was not accepted at all.
    if (m_current)
        m_current->SendMessage(text);
    else
        PutAppLine(Sjis("どこのチャンネルにも入室していません。"), true);
    return true;
}

bool CChatDoc::ExecuteSlashCommand(const std::string& text) {
    // Splits the command word from its arguments. For "/join #a", rest is "join #a" and word is
    // "join". With no space, find returns npos and the whole of rest becomes the word.
    const std::string rest = text.substr(1);
    std::string word = rest.substr(0, rest.find(' '));
    // Only ASCII letters are upper-cased, so "join" becomes "JOIN". Multibyte characters are left
    // untouched.
    for (char& c : word)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    namespace v = zephtal::version;

    // The built-in words below work whether or not a connection exists. Only the final branch
    // needs one.
    if (word == "CVERSION") {
        PutAppLine(v::kVersionLine);
    } else if (word == "COPYRIGHT") {
        PutAppLine(Sjis(v::kCopyright));
    } else if (word == "ABOUT") {
        PutAppLine(ColourLine('5', v::kVersionLine));
        PutAppLine(ColourLine('3', Sjis(v::kCopyright)));
        PutAppLine(ColourLine('2', Sjis(v::kComment)));
    } else if (word == "EGG") {
        PutAppLine(Sjis(v::kCredits));
    } else if (word == "USERLIST" || word == "UNUSERLIST") {
        m_ui.view->ShowMemberList(word == "USERLIST");
    } else if (word == "CHANNELLIST" || word == "UNCHANNELLIST") {
        m_ui.view->ShowChannelList(word == "CHANNELLIST");
    } else if (word == "TOOLBAR" || word == "UNTOOLBAR") {
        m_ui.frame->SetToolbarVisible(word == "TOOLBAR");
    } else if (word == "STATUSBAR" || word == "UNSTATUSBAR") {
        // Recognised; there is no separate status bar to switch.
    } else if (word == "CONNECT") {
        // CONNECT is refused while a connection is being made or already made, so only one
        // connection attempt can be in progress.
        if (m_client->IsConnecting()) {
            PutAppLine(Sjis("すでに接続中です。"), true);
            return false;
        }
        if (m_client->IsConnected()) {
            PutAppLine(Sjis("すでに接続しています。"), true);
            return false;
        }
        ConnectWithDialog();
    } else if (word == "DISCONNECT") {
        if (!m_client->IsConnecting() && !m_client->IsConnected()) {
            PutAppLine(Sjis("すでに切断されています。"), true);
            return false;
        }
        std::string quitMessage = m_ui.view->TakeInputText();
        // Typed into the input line, the line taken is this command itself: the words after
        // it are the message, not the command.
        if (quitMessage == text) {
            // Skips the spaces after the command word. For "/disconnect bye now", word has 10
            // characters, start is 11 and the message is "bye now". A bare "/disconnect" gives
            // npos and an empty message.
            const std::size_t start = rest.find_first_not_of(' ', word.size());
            quitMessage = start == std::string::npos ? std::string() : rest.substr(start);
        }
        DisconnectAll(quitMessage);
    } else if (!m_client->IsConnected()) {
        PutAppLine(Sjis("接続されていません。"), true);
    } else {
        // An IRC command line of the user's own; a stand-in prefix lets it parse like one
        // from the server.
        CIrcMessage m;
        // Parsing uses the user's own nick as the prefix. The unparsed rest keeps the user's
        // original letter case, and that text is what goes to the server.
        m.rawLine = ":" + m_client->GetNick() + " " + rest;
        m.Parse();
        // JOIN and PART go through JoinChannel and PartChannel so that the already-joined check
        // and the error reporting apply. Every other command is sent raw, ended with CRLF.
        if (m.type == msgJoin)
            return JoinChannel(NormaliseChannel(m.channel));
        if (m.type == msgPart)
            PartChannel(NormaliseChannel(m.channel));
        else
            m_client->SendRaw(rest + "\r\n");
    }
    return true;
}

bool CChatDoc::AnswerPrompt(const std::string& text) {
    // The prompt mode is cleared on cancel, so the next typed line goes out as a normal message
    // again.
    if (!text.empty() && text[0] == kEscape) {
        m_promptMode = PromptMode::None;
        PutAppLine(Sjis("操作がキャンセルされました。"));
        return false;
    }
    const PromptMode mode = m_promptMode;
    // The mode is cleared before dispatch, so each answer is used once. A case that needs another
    // answer has to set the mode again itself.
    m_promptMode = PromptMode::None;
    switch (mode) {
    case PromptMode::NewNick:
        m_client->ChangeNick(text);
        return true;
    case PromptMode::Channel:
        // JoinChannel returns false only when the channel is already joined. The prompt is then
        // restored so the next line can name another channel.
        if (!JoinChannel(NormaliseChannel(text))) {
            m_promptMode = PromptMode::Channel; // still waiting for a channel to join
            return false;
        }
        return true;
    case PromptMode::Topic:
        if (m_current)
            m_current->SetTopic(text);
        return true;
    case PromptMode::PrivatePartner:
        return OpenPrivateConversation(text);
    case PromptMode::KickReason: {
        // The member selected when the answer is typed is the one kicked, not the one selected
        // when the prompt opened.
        const std::string nick = m_ui.view->SelectedMember();
        if (!nick.empty() && m_current)
            m_current->Kick(nick, text);
        return true;
    }
    case PromptMode::None:
        break;
    }
    return true;
}

bool CChatDoc::IsActiveConversation(const std::string& name) const {
    const CChatChannel* conversation = FindConversation(name);
    // A conversation that exists but is no longer active counts as not joined.
    return conversation && conversation->IsActive();
}

bool CChatDoc::JoinChannel(const std::string& channel) {
    if (IsActiveConversation(channel)) {
        PutAppLine(Sjis("そのチャンネルにはすでに入室しています。"), true);
        // The page shown is where typed lines go, so it becomes the current conversation.
        SelectConversation(channel);
        return false;
    }
    // A failed Join is reported, yet the method still returns true. Callers only learn about the
    // already-joined case.
    if (!m_client->Join(channel))
        PutAppLine(m_client->GetLastErrorText(), true);
    return true;
}

void CChatDoc::PartChannel(const std::string& channel) {
    if (!m_client->Part(channel))
        PutAppLine(m_client->GetLastErrorText(), true);
}

void CChatDoc::RequestChannelList() {
    // Goes through the typed-input path. "LIST" is not a built-in word, so "list" with CRLF is
    // sent raw.
    if (m_client && m_client->IsConnected())
        ExecuteInput("/list");
    else
        PutAppLine(Sjis("サーバに接続されていません。"), true);
}

// ---- Connecting, disconnecting, private conversations -------------------------------------

void CChatDoc::ConnectWithDialog() {
    if (!m_ui.dialogs)
        return;
    m_ui.dialogs->RunConnectDialog([this](std::optional<ConnectValues> values) {
        // The callback receives an empty optional when the dialog is cancelled. m_client is
        // checked again because the callback runs later.
        if (!values || !m_client)
            return;
        ConnectTo(values->host, values->port, "", values->userName, values->nickName);
    });
}

void CChatDoc::ConnectTo(const std::string& host, int port, const std::string& password,
                         const std::string& userName, const std::string& nickName) {
    // Server and user are set before Connect, which uses them.
    m_client->SetServer(host, port, password);
    m_client->SetUser(userName, nickName);
    m_ui.frame->PlayStatusAnimation(0);
    PutAppLine(Sjis("接続中・・・・・"));
    // A connect that fails at once has already been reported with its own error text.
    m_client->Connect();
}

void CChatDoc::DisconnectAll(const std::string& quitMessage) {
    PutAppLine(Sjis("切断中・・・・・"));
    // Conversations are closed before the disconnect request goes out.
    CloseAllConversations();
    m_client->Disconnect(quitMessage);
}

bool CChatDoc::OpenPrivateConversation(const std::string& nick) {
    CChatChannel* conversation = FindConversation(nick);
    // An active conversation with this nick is only brought to the front. A missing or inactive
    // one is opened again.
    if (conversation && conversation->IsActive()) {
        SelectConversation(nick);
        return true;
    }
    conversation = OpenConversation(nick, true, "プライベートモードの作成に失敗しました。",
                                    "プライベートモードを開くのに失敗しました。");
    if (!conversation)
        return false;
    // Current before the page opens, so the member pane is filled from this conversation.
    m_current = conversation;
    OpenPage(conversation, true);
    return true;
}

// ---- Menu commands ------------------------------------------------------------------------

CChatChannel* CChatDoc::ConversationByOrder(int order) const {
    // Linear scan that returns the first conversation whose order equals the offset taken from the
    // command id.
    for (const auto& [key, conversation] : m_conversations)
        if (conversation->order == order)
            return conversation.get();
    return nullptr;
}

void CChatDoc::ConnectWithProfile(int n) {
    const std::string host = m_settings.GetString(settings::ServerHostKey(n), "");
    const int port = m_settings.GetInt(settings::ServerPortKey(n), settings::kDefaultServerPort);
    const std::string nick = m_settings.GetString(settings::ServerNickNameKey(n), "");
    const std::string user = m_settings.GetString(settings::ServerUserNameKey(n), "");
    const std::string password = m_settings.GetString(settings::ServerPasswordKey(n), "");
    // A profile with both a user name and a nick connects at once. Otherwise the options dialog
    // opens, and after it is accepted the connection uses the general UserName and NickName
    // settings.
    if (!user.empty() && !nick.empty()) {
        ConnectTo(host, port, password, user, nick);
        return;
    }
    if (!m_ui.dialogs)
        return;
    m_ui.dialogs->ShowMessage(
        Sjis("ユーザ名、またはニックネームが設定されていません。\n設定してください。"));
    // host, port and password are captured as read before the dialog opens. Changes made to them
    // in the dialog do not affect this connection.
    RunOptions(command::OptionsFirstPage, [=, this](bool accepted) {
        if (!accepted || !m_client)
            return;
        ConnectTo(host, port, password, settings::Get(m_settings, settings::UserName),
                  settings::Get(m_settings, settings::NickName));
    });
}

void CChatDoc::RunOptions(int initialPage, std::function<void(bool)> closed) {
    // Without a dialog service, the closed callback is never called.
    if (!m_ui.dialogs)
        return;
    m_ui.dialogs->RunOptionsDialog(initialPage, [this, closed = std::move(closed)](bool accepted) {
        // Every page is reachable whichever page the dialog opened on, and Apply may have
        // changed settings before a Cancel: so every closing brings the program up to date.
        m_ui.view->SetDisplayFont(m_settings.GetString(settings::FontName.name, ""),
                                  m_settings.GetInt(settings::FontStyle.name, 0),
                                  m_settings.GetInt(settings::FontSize.name, 0));
        m_ui.frame->ApplyWindowSettings();
        LoadKeywords();
        closed(accepted);
    });
}

void CChatDoc::ExecuteCommand(int id) {
    // The current conversation is read once, so every case below acts on the same one.
    CChatChannel* current = m_current;
    // Each range excludes its base id, so offsets start at 1. For example, ServerProfileBase+2
    // selects profile 2. Only the stored-channel range includes its upper end.
    if (id > command::ServerProfileBase && id < command::ConversationBase) {
        ConnectWithProfile(id - command::ServerProfileBase);
        return;
    }
    if (id > command::ConversationBase && id < command::StoredChannelBase) {
        CChatChannel* conversation = ConversationByOrder(id - command::ConversationBase);
        if (!conversation)
            return;
        // Channel entries are parted through the server. The conversation then goes away when the
        // server answers, not here.
        if (!conversation->IsPrivate()) {
            PartChannel(conversation->GetName());
            return;
        }
        // A private conversation is only local: closed here, nothing goes to the server.
        const bool wasCurrent = conversation == m_current;
        const std::string name = conversation->GetName();
        conversation->Leave();
        RemoveConversation(conversation->Key());
        m_ui.view->CloseTargetView(name);
        if (wasCurrent)
            ChooseNewCurrent();
        return;
    }
    if (id > command::StoredChannelBase && id <= command::StoredChannelLast) {
        const std::string channel =
            m_settings.GetString(settings::ChannelKey(id - command::StoredChannelBase), "");
        if (channel.empty())
            return;
        // A stored channel name is joined exactly as saved, without NormaliseChannel.
        if (IsActiveConversation(channel))
            SelectConversation(channel);
        else if (!m_client->Join(channel))
            PutAppLine(m_client->GetLastErrorText(), true);
        return;
    }

    switch (id) {
    case command::Connect:
        ConnectWithDialog();
        break;
    case command::Disconnect:
        // Whatever is in the input line becomes the quit message, unlike /DISCONNECT, which strips
        // the command word.
        DisconnectAll(m_ui.view->TakeInputText());
        break;
    case command::EditServers:
    case command::EditChannels:
    case command::Options:
        // EditServers and EditChannels open their own pages, and Options opens the first page. The
        // empty callback means nothing else happens after closing.
        RunOptions(id == command::EditServers    ? command::OptionsServerPage
                   : id == command::EditChannels ? command::OptionsChannelPage
                                                 : command::OptionsFirstPage,
                   [](bool) {});
        break;
    case command::SetupWizard:
        if (m_ui.dialogs)
            m_ui.dialogs->RunSetupWizard();
        break;
    case command::Join: {
        // Text already typed is used as the channel name. With an empty input line, the next typed
        // line answers the prompt instead.
        const std::string text = m_ui.view->TakeInputText();
        if (text.empty())
            EnterPrompt(PromptMode::Channel);
        else
            JoinChannel(NormaliseChannel(text));
        break;
    }
    case command::JoinSelected: {
        const std::string channel = m_ui.view->SelectedChannel();
        if (!channel.empty())
            JoinChannel(channel);
        break;
    }
    case command::Part:
        if (current)
            PartChannel(current->GetName());
        break;
    case command::PartSelected: {
        const std::string channel = m_ui.view->SelectedChannel();
        if (!channel.empty() && IsActiveConversation(channel))
            PartChannel(channel);
        break;
    }
    case command::ChangeNick: {
        const std::string text = m_ui.view->TakeInputText();
        if (text.empty())
            EnterPrompt(PromptMode::NewNick);
        else
            m_client->ChangeNick(text);
        break;
    }
    case command::ChangeTopic: {
        const std::string text = m_ui.view->TakeInputText();
        if (text.empty())
            EnterPrompt(PromptMode::Topic);
        else if (current)
            current->SetTopic(text);
        break;
    }
    case command::Kick: {
        const std::string reason = m_ui.view->TakeInputText();
        if (reason.empty())
            EnterPrompt(PromptMode::KickReason);
        else if (current)
            current->Kick(m_ui.view->SelectedMember(), reason);
        break;
    }
    case command::GiveOperator: {
        const std::string nick = m_ui.view->SelectedMember();
        if (!nick.empty() && current)
            current->SetMode(nick, "+o");
        break;
    }
    case command::CtcpVersion:
    case command::CtcpPing:
    case command::CtcpUserinfo:
    case command::Whois: {
        const std::string nick = m_ui.view->SelectedMember();
        if (nick.empty())
            break;
        // The four member commands share the non-empty selection check, then dispatch on the id.
        if (id == command::CtcpVersion)
            m_client->CtcpVersion(nick);
        else if (id == command::CtcpPing)
            m_client->CtcpPing(nick);
        else if (id == command::CtcpUserinfo)
            m_client->CtcpUserinfo(nick);
        else
            m_client->Whois(nick);
        break;
    }
    case command::OpenPrivate: {
        const std::string nick = m_ui.view->SelectedMember();
        if (nick.empty())
            EnterPrompt(PromptMode::PrivatePartner);
        else
            OpenPrivateConversation(nick);
        break;
    }
    case command::About:
        // Runs the same output as typing "/about".
        ExecuteInput("/about");
        break;
    default:
        break;
    }
}

bool CChatDoc::IsCommandEnabled(int id) {
    // Each state is false when there is no client, so every rule that needs a connection is
    // disabled.
    const bool connecting = m_client && m_client->IsConnecting();
    const bool connected = m_client && m_client->IsConnected();
    const std::string ownNick = m_client ? m_client->GetNick() : std::string();

    // These ranges repeat the bounds in ExecuteCommand, so each menu item is enabled exactly when
    // its id would be handled there.
    if (id > command::ServerProfileBase && id < command::ConversationBase)
        return !connecting && !connected;
    if (id > command::ConversationBase && id < command::StoredChannelBase)
        return ConversationByOrder(id - command::ConversationBase) != nullptr;
    if (id > command::StoredChannelBase && id <= command::StoredChannelLast) {
        const std::string channel =
            m_settings.GetString(settings::ChannelKey(id - command::StoredChannelBase), "");
        // A stored channel is offered only while connected, when it has a saved name and is not
        // already joined.
        return connected && !channel.empty() && !IsActiveConversation(channel);
    }

    switch (id) {
    case command::Connect:
        return !connecting && !connected;
    case command::Disconnect:
        return connecting || connected;
    case command::Join:
    case command::ChangeNick:
        return connected;
    case command::Part:
        return connected && m_current;
    case command::ChangeTopic:
        // m_current is non-null here, so the non-empty check only adds a condition if the current
        // conversation can lie outside m_conversations.
        return connected && m_current && !m_conversations.empty();
    case command::CtcpVersion:
    case command::CtcpPing:
    case command::CtcpUserinfo:
        return connected && !m_ui.view->SelectedMember().empty();
    case command::GiveOperator:
    case command::Kick: {
        const std::string nick = m_ui.view->SelectedMember();
        // Both commands need the user to be operator on the current conversation, and the target
        // must be someone else.
        if (!connected || !m_current || nick.empty() || nick == ownNick ||
            !m_current->IsOperator(ownNick))
            return false;
        // Kick is allowed even against an operator. GiveOperator is offered only when the target
        // is not already one.
        return id == command::Kick || !m_current->IsOperator(nick);
    }
    case command::OpenPrivate:
    case command::Whois: {
        const std::string nick = m_ui.view->SelectedMember();
        // Also excluded is a member whose name matches the current conversation, such as the
        // partner of the private page being shown.
        return connected && !nick.empty() && nick != ownNick &&
               !(m_current && nick == m_current->GetName());
    }
    case command::JoinSelected:
    case command::PartSelected: {
        const std::string channel = m_ui.view->SelectedChannel();
        if (!connected || channel.empty())
            return false;
        // JoinSelected is enabled when the channel is not active, and PartSelected when it is. For
        // example, with an active channel and PartSelected, both sides are true.
        return IsActiveConversation(channel) == (id == command::PartSelected);
    }
    case command::EditServers:
    case command::EditChannels:
    case command::Options:
    case command::SetupWizard:
    case command::About:
        // These items open local dialogs or output and need no connection.
        return true;
    default:
        return false;
    }
}
