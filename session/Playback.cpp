#include "session/Playback.h"

#include "logs/LocalClock.h"
#include "session/TextFormat.h"

#include <cstdint>

using zephtal::Fill;

namespace {

// ZNC marks a channel's playback with two lines from its own "***" and, to a client that did
// not ask for message times, puts the time before each line played back: "[12:34:56] ", inside
// an action after its "ACTION ". That time stays in the line, since it is the only record of
// when the line was said. To a client that has the times, it sends neither markers nor prefix.
const char* const kPlaybackSender = "***";
const char* const kPlaybackStart = "Buffer Playback...";
const char* const kPlaybackEnd = "Playback Complete.";
// A line whose time is this much earlier than our clock was said before it reached us, not
// just now: the bouncer's clock and ours may disagree by a few seconds.
constexpr std::int64_t kLiveSkewMs = std::int64_t{30} * 1000;

std::string PageLineOf(const CIrcMessage& m) {
    if (m.type == msgAction)
        return "* " + m.nick + (m.text.empty() ? "" : " " + m.text) + "\n";
    return Fill("%s >%s\n", {m.nick, m.text});
}

} // namespace

CPlayback::CPlayback(const SessionContext& context, CConversations& conversations)
    : m_options(context.options), m_display(context.display), m_conversations(conversations) {}

void CPlayback::EndPlayback(CChatChannel* conversation) {
    const bool marked = conversation->IsMarkedPlayback();
    conversation->EndPlayback();
    if (marked)
        m_display.PutChannelServerLine(conversation->GetName(),
                                       std::string("再生が終わりました。"));
}

bool CPlayback::ShowPlayedBack(const CIrcMessage& m) {
    CChatChannel* conversation = m_conversations.FindConversation(m.channel);
    if (m.channel.empty() || !conversation || !conversation->IsActive() ||
        conversation->IsPrivate())
        return false;
    const QDateTime now = m_options.clock();
    if (conversation->IsPlaybackOverdue(now))
        EndPlayback(conversation);
    if (m.type == msgPrivmsg && m.nick == kPlaybackSender) {
        if (m.text == kPlaybackStart) {
            // A second start marker would only make us read the log again.
            if (!conversation->IsPlayingBack()) {
                conversation->BeginPlayback(now, true);
                m_display.PutChannelServerLine(m.channel,
                                               std::string("留守の間の発言を再生します。"));
            }
            return true;
        }
        if (m.text == kPlaybackEnd) {
            conversation->EndPlayback();
            m_display.PutChannelServerLine(m.channel, std::string("再生が終わりました。"));
            return true;
        }
    }
    const std::int64_t nowMs = now.toMSecsSinceEpoch();
    constexpr std::int64_t kDayMs = std::int64_t(24) * 60 * 60 * 1000;
    // A time from before the days a playback is compared with, or from the future, is not
    // believed: a server must not make us write to the logs of any day it likes.
    const bool believable = m.serverTime != 0 &&
                            m.serverTime > nowMs - (CChatChannel::kPlaybackDays - 1) * kDayMs &&
                            m.serverTime <= nowMs + kLiveSkewMs;
    // Said earlier, or inside a batch the server says is history (ZNC's playback, or the
    // chathistory a server sends).
    const bool history = m.batchType == "znc.in/playback" || m.batchType == "chathistory";
    const bool timed = believable && (m.serverTime < nowMs - kLiveSkewMs || history);
    const bool prefixed = conversation->IsMarkedPlayback() && m.serverTime == 0 &&
                          CChatChannel::HasPlaybackTime(m.text);
    if (!timed && !prefixed) {
        // The first line that is not played back ends a playback whose end never came.
        if (conversation->IsPlayingBack())
            EndPlayback(conversation);
        return false;
    }
    if (!conversation->IsPlayingBack())
        conversation->BeginPlayback(now, false);
    const QDateTime said = timed ? zephtal::LocalAt(m.serverTime) : now;
    const std::string line = PageLineOf(m);
    // Already on the page, which opened with the log.
    if (conversation->TakeLogged(said, line))
        return true;
    m_display.PutPageLine(m.channel, line,
                          m_display.MatchKeyword(m.nick, CChatChannel::WithoutPlaybackTime(m.text)),
                          false, timed ? said : QDateTime());
    return true;
}
