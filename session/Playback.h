// A bouncer's playback of what was said while we were away: shown on its channel's page with the
// time it was said, unless the log holds it already.
#pragma once

#include "irc/IrcMessage.h"
#include "session/Conversations.h"
#include "session/SessionContext.h"

class CPlayback {
public:
    CPlayback(const SessionContext& context, CConversations& conversations);

    // A channel message or action that belongs to a bouncer's playback (its markers, a line
    // between them, a line sent with an earlier time than now) is shown here, unless the log
    // holds it already; false for any other, which also ends a playback under way.
    bool ShowPlayedBack(const CIrcMessage& m);
    // A playback ends; one the bouncer's marker began says so on the page.
    void EndPlayback(CChatChannel* conversation);

private:
    const SessionOptions& m_options;
    ISessionDisplay& m_display;
    CConversations& m_conversations;
};
