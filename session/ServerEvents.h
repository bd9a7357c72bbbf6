// What the protocol client hands the session, told to the user: channel and private events,
// numeric replies (WHOIS, counts, topics, the channel list), refusals, and the away state as the
// server confirms it. The connection's own events (connect, loss, registration) stay with the
// session, which owns the client and the reconnect.
#pragma once

#include "irc/IrcMessage.h"
#include "session/ConnectionKeeper.h"
#include "session/Conversations.h"
#include "session/Playback.h"
#include "session/SessionContext.h"

#include <set>
#include <string>

class CServerEvents {
public:
    // A LIST of the largest networks is some tens of thousands of channels; past this the rows
    // are only counted. Topics are cut to a common TOPICLEN, names to what no network uses.
    static constexpr int kMaxListedChannels = 100000;
    static constexpr std::size_t kMaxListedTopicBytes = 390;
    static constexpr std::size_t kMaxListedNameBytes = 200;

    CServerEvents(const SessionContext& context, CConversations& conversations, CPlayback& playback,
                  CConnectionKeeper& keeper);
    CServerEvents(const CServerEvents&) = delete;
    CServerEvents& operator=(const CServerEvents&) = delete;

    // A new connection: no WHOIS answer is under way.
    void OnConnected() { m_whoisOpen.clear(); }
    void OnServerEvent(CIrcMessage* message);
    void OnNumericReply(CIrcMessage* message);
    void OnChannelListItem(const std::string& channel, int userCount, const std::string& topic);
    void EndChannelListing();
    // A refusal from the server (4xx, 5xx) as a Japanese sentence naming what it is about.
    void ShowServerError(const CIrcMessage& m);
    // Our AWAY went out with this text, for the server's confirmation to show.
    void AskedAway(const std::string& text) { m_awayText = text; }
    void SetAwayState(bool away);

private:
    // A line about a channel: on its page when it is current, else in the console from it.
    void PutChannelEventLine(const std::string& channel, const std::string& text);
    void OnOpenChannel(const CIrcMessage& m);
    void OnCloseChannel(const CIrcMessage& m);
    void OnPrivateMessage(const CIrcMessage& m);
    void OnQuit(const CIrcMessage& m);
    void OnKick(const CIrcMessage& m);
    void OnMode(const CIrcMessage& m);
    void OnNotice(const CIrcMessage& m);
    // An action, received or the user's own: "* nick text" on its conversation's page.
    void OnAction(const CIrcMessage& m);
    void ClosePrivateConversationOf(const std::string& nick);
    // The user's own message or notice, shown where it went: its page (logged, no unread mark)
    // and, when that is not the page on screen, the console.
    void ShowOwnLine(const std::string& target, const std::string& pageLine,
                     const std::string& text);
    bool IsOwnNick(const std::string& nick) const;
    // WHOIS replies (311 to 318) and the other replies whose content needs reading first.
    bool ShowWhoisReply(const CIrcMessage& m);
    bool ShowCountReply(const CIrcMessage& m);
    void ShowTopicSetter(const CIrcMessage& m);

    const SessionUi& m_ui;
    const SessionOptions& m_options;
    const std::unique_ptr<CIrcClient>& m_client;
    ISessionDisplay& m_display;
    CConversations& m_conversations;
    CPlayback& m_playback;
    CConnectionKeeper& m_keeper;
    bool m_away = false;
    std::string m_awayText; // our last AWAY's text, for the server's confirmation
    // The channel list being received (321 to 323).
    struct ChannelListing {
        bool open = false;
        int listed = 0;
        int dropped = 0;
    } m_listing;
    // Nicks (upper-cased) whose WHOIS answer is under way, between its 311 and 318: a 301 then
    // belongs to it, not to a private page. Bounded: a server could start answers it never ends.
    std::set<std::string> m_whoisOpen;
    static constexpr std::size_t kMaxWhoisOpen = 16;
};
