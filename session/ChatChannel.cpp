/*
 * Keeps the state of one conversation, a channel or a private one: its members, its topic and
 * modes, its log, and the lines already logged during a playback. Members sit in m_members, and
 * m_memberIndex maps each nick to its position there. Attach must come before Start, because
 * Attach creates the log that Start opens. ApplyEvent and ApplyReply first update this state from
 * server records, then hand the records on to the session. The session may close this object while
 * doing so.
 */
#include "session/ChatChannel.h"

#include "irc/IrcClient.h"
#include "irc/IrcMessage.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <string_view>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the text of a page line starts: after "nick >", or after "* nick " in an action.
std::size_t TextStart(const std::string& line) {
    // For an action "* bob waves", the text starts after the second space, at 6. If there is no
    // second space, the start is the end of the line.
    if (line.starts_with("* ")) {
        const std::size_t space = line.find(' ', 2);
        return space == std::string::npos ? line.size() : space + 1;
    }
    // A line that is neither an action nor "nick >" gives npos, and Comparable then keys it whole
    // under the given minute.
    const std::size_t mark = line.find(" >");
    return mark == std::string::npos ? std::string::npos : mark + 2;
}

// A page line (without its line end) as "HH:MM line": the minute given, unless the text carries
// a played-back time, whose minute it is then, taken off the text. So a line compares equal
// whether it was written as it was said, with its own time, or from an earlier playback.
std::string Comparable(std::string_view minute, const std::string& line) {
    const std::size_t start = TextStart(line);
    if (start == std::string::npos)
        return std::string(minute) + ' ' + line;
    const std::string text = line.substr(start);
    const std::string bare = CChatChannel::WithoutPlaybackTime(text);
    if (bare.size() == text.size())
        return std::string(minute) + ' ' + line;
    // For example, minute "12:35" and line "alice > [12:34] hi" give start 8, text "[12:34] hi"
    // and bare "hi", so the key is "12:34 alice > hi". substr(1, 5) also takes "12:34" from
    // "[12:34:56] ".
    return text.substr(1, 5) + ' ' + line.substr(0, start) + bare;
}

} // namespace

std::string CChatChannel::WithoutPlaybackTime(const std::string& text) {
    // Tries "[HH:MM:SS] " (11 bytes) first, then "[HH:MM] " (8 bytes). Positions 3 and 6 must be
    // ':' and the rest digits. Text with neither prefix comes back unchanged.
    for (const std::size_t length : {std::size_t(11), std::size_t(8)}) {
        if (text.size() < length || text[0] != '[' || text[length - 2] != ']' ||
            text[length - 1] != ' ')
            continue;
        bool time = true;
        for (std::size_t i = 1; i + 2 < length; ++i)
            time = time && ((i % 3 == 0) ? text[i] == ':' : IsDigit(text[i]));
        if (time)
            return text.substr(length);
    }
    return text;
}

// No log exists until Attach creates one, so the log-dependent methods do nothing before then.
CChatChannel::CChatChannel(const CSettingsStore& settings, COpenLogFiles* logFiles,
                           CLogFile::Clock clock)
    : m_settings(settings), m_logFiles(logFiles), m_clock(std::move(clock)) {}

// Unregistering stops the client from routing records to this object after it is gone.
CChatChannel::~CChatChannel() {
    if (m_log)
        m_log->CloseLog();
    if (m_client)
        m_client->UnregisterChannel(this);
}

bool CChatChannel::Attach(CIrcClient* client, const std::string& name) {
    m_client = client;
    m_name = name;
    // m_key is the ASCII-upper-cased name that Matches compares against.
    m_key = zephtal::UpperAscii(name);
    if (m_client)
        m_client->RegisterChannel(this);
    // Each Attach replaces the previous log object; the replaced one is not closed here.
    m_log = std::make_unique<CLogFile>(m_settings, m_logFiles, m_clock);
    m_log->SetNetworkFolder(m_logNetworkFolder);
    m_log->SetWriteReporter(m_logWriteReporter);
    return true;
}

bool CChatChannel::Start(bool isPrivate) {
    m_offline = false;
    if (m_log)
        m_logResult = m_log->OpenLog(m_name);
    if (isPrivate) {
        // A private conversation lists the partner and our own nick as members, neither of them an
        // operator.
        AddUser(m_name, false);
        if (m_client)
            AddUser(m_client->ServerNick(), false);
    }
    m_private = isPrivate;
    m_active = true;
    return true;
}

// Unlike Suspend, Leave closes the log and forgets that the conversation was private.
void CChatChannel::Leave() {
    if (m_log)
        m_log->CloseLog();
    m_members.clear();
    m_memberIndex.clear();
    m_private = false;
    m_active = false;
    m_offline = false;
    EndPlayback();
}

// Keeps the log open and m_private set, so Resume can list the private partners again.
void CChatChannel::Suspend() {
    m_members.clear();
    m_memberIndex.clear();
    m_offline = true;
    EndPlayback();
}

void CChatChannel::Resume() {
    m_offline = false;
    if (m_private) {
        AddUser(m_name, false);
        if (m_client)
            AddUser(m_client->ServerNick(), false);
    }
}

void CChatChannel::BeginPlayback(const QDateTime& now, bool marked) {
    // Resetting the whole state drops the line counts from any earlier playback.
    m_playback = {};
    m_playback.running = true;
    m_playback.marked = marked;
    m_playback.startedAt = now;
}

bool CChatChannel::IsPlaybackOverdue(const QDateTime& now) const {
    return m_playback.running && m_playback.startedAt.secsTo(now) > kPlaybackSeconds;
}

// Returns true when the line was already logged for that day and minute, consuming one logged
// copy. A line logged twice therefore matches at most twice.
bool CChatChannel::TakeLogged(const QDateTime& said, const std::string& line) {
    if (!m_playback.running || !m_log)
        return false;
    const QDate day = said.date();
    auto found = m_playback.logged.find(day);
    if (found == m_playback.logged.end()) {
        // At most kPlaybackDays days are read per playback. A line from any further day is never
        // matched and so counts as new.
        if (m_playback.logged.size() >= std::size_t(kPlaybackDays))
            return false;
        found = m_playback.logged.emplace(day, std::unordered_map<std::string, int>()).first;
        const std::string log = m_log->ReadTail(kPlaybackLogTail, said);
        // Each record is "HH:MM " and the page line.
        for (std::size_t start = 0; start < log.size();) {
            std::size_t end = log.find('\n', start);
            end = end == std::string::npos ? log.size() : end;
            const std::string_view record(log.data() + start, end - start);
            // A record is kept only if it looks like "HH:MM " followed by a page line. For
            // example, "12:34 alice > hi" is counted under Comparable("12:34", "alice > hi").
            if (record.size() > 6 && record[2] == ':' && record[5] == ' ')
                ++found->second[Comparable(record.substr(0, 5), std::string(record.substr(6)))];
            start = end + 1;
        }
    }
    // As the log would give the line back: in a Shift_JIS log an emoji is the geta.
    std::string text = m_log->AsReadBack(line);
    // Records were split at '\n', so the line end must go before the line can equal a record.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    const std::string minute = zephtal::MinuteStamp(said).substr(0, 5);
    auto logged = found->second.find(Comparable(minute, text));
    if (logged == found->second.end())
        return false;
    // Erasing at zero keeps the map free of spent entries, so find fails once every logged copy is
    // taken.
    if (--logged->second == 0)
        found->second.erase(logged);
    return true;
}

void CChatChannel::EndPlayback() { m_playback = {}; }

std::string CChatChannel::ReadLog() {
    return m_log ? m_log->ReadLastLines(kPageHistoryLines, kPageHistoryBytes) : std::string();
}

void CChatChannel::WriteLog(const std::string& line, const QDateTime& at) {
    if (m_log)
        m_log->WriteLine(line, at);
}

bool CChatChannel::Matches(const std::string& name) const {
    // An empty name never matches, even an empty one. Only ASCII letters are folded.
    if (name.empty() || m_name.empty())
        return false;
    return zephtal::UpperAscii(name) == m_key;
}

// ---- Members ------------------------------------------------------------------------------

void CChatChannel::AddUser(const std::string& nick, bool isOperator, bool isVoiced) {
    // A nick already present keeps its place and its spokeAt; only its flags are replaced.
    if (auto found = m_memberIndex.find(nick); found != m_memberIndex.end()) {
        found->second->isOperator = isOperator;
        found->second->isVoiced = isVoiced;
        return;
    }
    m_members.push_back({nick, isOperator, isVoiced});
    m_memberIndex.emplace(nick, std::prev(m_members.end()));
}

void CChatChannel::RemoveUser(const std::string& nick) {
    if (auto found = m_memberIndex.find(nick); found != m_memberIndex.end()) {
        m_members.erase(found->second);
        m_memberIndex.erase(found);
    }
}

const CChatChannel::Member* CChatChannel::FindUser(const std::string& nick) const {
    const auto found = m_memberIndex.find(nick);
    return found == m_memberIndex.end() ? nullptr : &*found->second;
}

void CChatChannel::RenameUser(const std::string& oldNick, const std::string& newNick) {
    auto found = m_memberIndex.find(oldNick);
    // Renaming to the same nick, or renaming an unknown nick, does nothing.
    if (found == m_memberIndex.end() || oldNick == newNick)
        return;
    const auto entry = found->second;
    m_memberIndex.erase(found);
    // A member already listed under the new name gives way to the renamed one.
    if (auto clash = m_memberIndex.find(newNick); clash != m_memberIndex.end()) {
        m_members.erase(clash->second);
        m_memberIndex.erase(clash);
    }
    entry->nick = newNick;
    m_memberIndex.emplace(newNick, entry);
}

void CChatChannel::NoteSpeaker(const std::string& nick) {
    if (auto found = m_memberIndex.find(nick); found != m_memberIndex.end())
        found->second->spokeAt = ++m_lastSpoke;
}

std::vector<std::string> CChatChannel::CompletionCandidates(const std::string& ownNick) const {
    // Our own nick is left out, and the rest come most recent speaker first.
    std::vector<const Member*> members;
    members.reserve(m_members.size());
    for (const Member& member : m_members)
        if (member.nick != ownNick)
            members.push_back(&member);
    // Stable, so those who never spoke keep the member list's order.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member* a, const Member* b) { return a->spokeAt > b->spokeAt; });
    std::vector<std::string> nicks;
    nicks.reserve(members.size());
    for (const Member* member : members)
        nicks.push_back(member->nick);
    return nicks;
}

void CChatChannel::SetOperator(const std::string& nick, bool isOperator) {
    if (auto found = m_memberIndex.find(nick); found != m_memberIndex.end())
        found->second->isOperator = isOperator;
}

bool CChatChannel::IsOperator(const std::string& nick) const {
    const Member* member = FindUser(nick);
    return member && member->isOperator;
}

void CChatChannel::SetVoice(const std::string& nick, bool isVoiced) {
    if (auto found = m_memberIndex.find(nick); found != m_memberIndex.end())
        found->second->isVoiced = isVoiced;
}

// ---- Commands -----------------------------------------------------------------------------

void CChatChannel::SetMode(const std::string& nick, const std::string& mode) {
    if (m_client)
        m_client->SetMode(m_name, nick, mode);
}

void CChatChannel::SetTopic(const std::string& text) {
    if (m_client)
        m_client->SetTopic(m_name, text);
}

void CChatChannel::Kick(const std::string& nick, const std::string& reason) {
    if (m_client)
        m_client->Kick(m_name, nick, reason);
}

int CChatChannel::SendMessage(const std::string& text) {
    // Without a client the result is -1, and nothing is sent.
    return m_client ? m_client->SendMessage(m_name, text) : -1;
}

// ---- Records from the server --------------------------------------------------------------

void CChatChannel::PassOnAsOwn(const CIrcMessage& message) {
    // The record is copied, so only the copy carries this conversation's name.
    CIrcMessage own = message;
    own.channel = m_name;
    m_session->OnServerEvent(&own);
}

// The session may close this very conversation while handling what is passed on, so passing
// on is always the last thing done here.
void CChatChannel::ApplyEvent(CIrcMessage* m) {
    if (!m_session)
        return;
    switch (m->type) {
    case msgNick:
        // A nick change or quit by someone not listed here is ignored by this conversation.
        if (!FindUser(m->nick))
            return;
        RenameUser(m->nick, m->targetNick);
        // A nick change names no channel: passed on as this conversation's, so its page and
        // member list follow it.
        PassOnAsOwn(*m);
        return;
    case msgQuit:
        if (!FindUser(m->nick))
            return;
        RemoveUser(m->nick);
        PassOnAsOwn(*m);
        return;
    case msgAway:
    case msgAccount:
    case msgChghost:
        // Of a partner in a private conversation, worth a line; in a channel of hundreds, noise.
        if (!m_private || !FindUser(m->nick))
            return;
        PassOnAsOwn(*m);
        return;
    case msgJoin:
        AddUser(m->nick, false);
        break;
    case msgPart:
        RemoveUser(m->nick);
        break;
    case msgTopic:
        m_topic = m->text;
        break;
    case msgPrivmsg:
    case msgAction:
        NoteSpeaker(m->nick);
        break;
    case msgKick:
        RemoveUser(m->targetNick);
        break;
    case msgMode: {
        bool applied = false;
        for (int code : m->channelModes) {
            switch (code) {
            case modeOpPlus:
            case modeOpMinus:
                if (FindUser(m->text)) {
                    SetOperator(m->text, code == modeOpPlus);
                    applied = true;
                }
                break;
            case modeVoicePlus:
            case modeVoiceMinus:
                if (FindUser(m->text)) {
                    SetVoice(m->text, code == modeVoicePlus);
                    applied = true;
                }
                break;
            default: {
                // +p -p +t -t +s -s +m -m +n -n +i -i, in pairs from code 3.
                static constexpr ModeFlag kFlags[] = {ModePrivate,   ModeTopic,     ModeSecret,
                                                      ModeModerated, ModeNoOutside, ModeInvite};
                // The flag codes start at modePrivatePlus. Each flag has a plus code at an even
                // offset and a minus code right after it. For example, offset 3 gives pair 1
                // (ModeTopic), and its odd remainder clears it (-t).
                const int pair = (code - modePrivatePlus) / 2;
                if (pair >= 0 && pair < 6) {
                    m_modes[kFlags[pair]] = (code - modePrivatePlus) % 2 == 0;
                    applied = true;
                }
                break;
            }
            }
        }
        // None of the codes changed members or flags, so the session gets a copy with the mode
        // list emptied.
        if (!applied) {
            // Nothing to show, but the session follows the channel's key from it.
            CIrcMessage keyOnly = *m;
            keyOnly.channelModes.clear();
            m_session->OnServerEvent(&keyOnly);
            return;
        }
        break;
    }
    default:
        break;
    }
    m_session->OnServerEvent(m);
}

void CChatChannel::ApplyReply(CIrcMessage* m) {
    if (!m_session)
        return;
    // Only replies 332, 353 and 366 reach the session; any other code is dropped here.
    switch (m->replyCode) {
    case 332:
        m_topic = m->text;
        m_session->OnNumericReply(m);
        return;
    case 353: {
        m_session->OnNumericReply(m);
        // The names become one record each, after the list's opening line.
        const std::vector<std::string> names = m->params;
        const std::string channel = m->channel;
        // Without a client, default prefixes split each name.
        const CMemberPrefixes prefixes = m_client ? m_client->MemberPrefixes() : CMemberPrefixes();
        for (const std::string& name : names) {
            const CMemberPrefixes::Member member = prefixes.Split(name);
            // Names that split to an empty nick are skipped, so they produce no member and no
            // record.
            if (member.nick.empty())
                continue;
            AddUser(member.nick, member.isOperator, member.isVoiced);
            // Each name becomes a made-up 354 reply carrying the nick and its flags, and it goes
            // to the session after the 353 itself.
            CIrcMessage entry;
            entry.kind = kindReply;
            entry.replyCode = 354;
            entry.channel = channel;
            entry.targetNick = member.nick;
            entry.isOperator = member.isOperator;
            entry.isVoiced = member.isVoiced;
            m_session->OnNumericReply(&entry);
        }
        return;
    }
    case 366:
        m_session->OnNumericReply(m);
        return;
    default:
        return;
    }
}
