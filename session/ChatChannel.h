// One open conversation: a joined channel, or a private conversation named after the partner.
// It keeps its members, topic and modes up to date from the records the client routes to it,
// then passes them on to the session; it owns its log.
#pragma once

#include "irc/IrcInterfaces.h"
#include "logs/LogFile.h"
#include "session/DisplayOperations.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CIrcClient;
class CSettingsStore;

class CChatChannel final : public IIrcConversation {
public:
    struct Member {
        std::string nick;
        bool isOperator = false;
        bool isVoiced = false;
        // When the member last said something on this conversation, 0 if never: kept on the
        // member itself so a rename carries it and a departure forgets it.
        std::uint64_t spokeAt = 0;
    };
    enum ModeFlag { ModeInvite, ModeNoOutside, ModeModerated, ModeSecret, ModeTopic, ModePrivate };

    // The log's file is one of `logFiles`, the session's budget of open log files.
    CChatChannel(const CSettingsStore& settings, COpenLogFiles* logFiles,
                 CLogFile::Clock clock = &zephtal::LocalNow);
    // Closes the log and leaves the client's registry.
    ~CChatChannel();
    CChatChannel(const CChatChannel&) = delete;
    CChatChannel& operator=(const CChatChannel&) = delete;

    // The network's own folder in the log folder (empty: the log folder itself), for the log
    // Attach makes; see CLogFile::SetNetworkFolder.
    void SetLogNetworkFolder(std::string folder) { m_logNetworkFolder = std::move(folder); }
    // Who hears of the log's writes failing and working again; see CLogFile::SetWriteReporter.
    void SetLogWriteReporter(CLogFile::WriteReporter reporter) {
        m_logWriteReporter = std::move(reporter);
    }
    bool Attach(CIrcClient* client, const std::string& name);
    // Opens the log too; LogResult() then says whether it opened, for the session to report.
    bool Start(bool isPrivate);
    void Leave();
    // The link is gone while a reconnect run keeps the page: members go, the log stays open.
    void Suspend();
    // Back at the server: a private conversation has its two members again; a channel's come
    // with its names list.
    void Resume();
    bool IsOffline() const { return m_offline; }
    // What a page shows of the day's log: its last lines, as many as a page keeps (10,000), from
    // at most its last 16 MiB, however large the file grew.
    static constexpr std::size_t kPageHistoryLines = 10000;
    static constexpr std::size_t kPageHistoryBytes = std::size_t(16) * 1024 * 1024;
    std::string ReadLog();
    void WriteLog(const std::string& line, const QDateTime& at);
    bool Matches(const std::string& name) const;

    // ---- A bouncer's playback of what was said while we were away
    // How much of the end of a day's log a playback is compared with. ZNC keeps 50 lines of a
    // channel by default and a few hundred at most; 128 KiB holds 500 log lines of 260 bytes,
    // the join and part lines between them included in any usual channel. A line older than
    // that is written again rather than lost, and no marker makes us read a whole day.
    static constexpr std::size_t kPlaybackLogTail = std::size_t{128} * 1024;
    // A bouncer sends its whole buffer at once; a playback still running after this long is
    // taken as one whose end marker never came.
    static constexpr int kPlaybackSeconds = 30;
    // The days whose logs one playback is compared with, at most: a played-back line's own time
    // is believed only when it falls within this many days, today included.
    static constexpr int kPlaybackDays = 8;

    // From the bouncer's start marker (`marked`), or from the first line that came with an
    // earlier time than now. The log is read only once a line has to be compared.
    void BeginPlayback(const QDateTime& now, bool marked);
    void EndPlayback();
    bool IsPlayingBack() const { return m_playback.running; }
    bool IsMarkedPlayback() const { return m_playback.running && m_playback.marked; }
    bool IsPlaybackOverdue(const QDateTime& now) const;
    // Whether the log of `said`'s day held this page line ("nick >text\n" or "* nick text\n")
    // at `said`'s minute, or at the minute of a played-back time before its text. Each logged
    // line answers yes for one played-back line only, so a line said again is still shown.
    bool TakeLogged(const QDateTime& said, const std::string& line);
    // The text without a leading "[hh:mm:ss] " or "[hh:mm] ", the time a bouncer puts before a
    // line it plays back.
    static std::string WithoutPlaybackTime(const std::string& text);
    static bool HasPlaybackTime(const std::string& text) {
        return WithoutPlaybackTime(text).size() != text.size();
    }

    // ---- Members, in the order they came
    void AddUser(const std::string& nick, bool isOperator, bool isVoiced = false);
    void RemoveUser(const std::string& nick);
    const Member* FindUser(const std::string& nick) const;
    void RenameUser(const std::string& oldNick, const std::string& newNick);
    void SetOperator(const std::string& nick, bool isOperator);
    bool IsOperator(const std::string& nick) const;
    void SetVoice(const std::string& nick, bool isVoiced);
    int UserCount() const { return int(m_members.size()); }
    const std::list<Member>& Members() const { return m_members; }
    // A message from this member: it moves to the front of the completion candidates.
    void NoteSpeaker(const std::string& nick);
    // Nicks for completing a typed word: the latest speakers first, then the others in member
    // order, without `ownNick`.
    std::vector<std::string> CompletionCandidates(const std::string& ownNick) const;

    // ---- Commands to the conversation's own name
    void SetMode(const std::string& nick, const std::string& mode);
    void SetTopic(const std::string& text);
    void Kick(const std::string& nick, const std::string& reason);
    int SendMessage(const std::string& text);

    // ---- IIrcConversation
    const std::string& GetName() const override { return m_name; }
    bool IsActive() const override { return m_active; }
    bool HasUser(const std::string& nick) const override { return FindUser(nick) != nullptr; }
    void SetSession(IIrcSession* session) override { m_session = session; }
    void ApplyEvent(CIrcMessage* message) override;
    void ApplyReply(CIrcMessage* message) override;

    int order = 0;
    // What waits unread while another conversation is current (as the channel box shows it).
    UnreadMark unread = UnreadMark::None;
    const std::string& Key() const { return m_key; }
    const std::string& Topic() const { return m_topic; }
    bool IsPrivate() const { return m_private; }
    bool Mode(ModeFlag flag) const { return m_modes[flag]; }
    bool IsLogOpen() const { return m_log && m_log->IsOpen(); }
    const LogOpenResult& LogResult() const { return m_logResult; }

private:
    // Passes a record on that the session should see as concerning this conversation.
    void PassOnAsOwn(const CIrcMessage& message);

    CIrcClient* m_client = nullptr;
    IIrcSession* m_session = nullptr;
    std::string m_key;
    std::string m_name;
    std::string m_topic;
    std::unique_ptr<CLogFile> m_log;
    LogOpenResult m_logResult;
    bool m_private = false;
    bool m_active = false;
    bool m_offline = false;
    // Members in order, with an index by nick so a large channel costs nothing per line.
    std::list<Member> m_members;
    std::unordered_map<std::string, std::list<Member>::iterator> m_memberIndex;
    std::uint64_t m_lastSpoke = 0;
    bool m_modes[6] = {};
    struct Playback {
        bool running = false;
        bool marked = false;
        QDateTime startedAt;
        // By day: each logged line as "HH:MM page line" and how many times the log holds it.
        std::map<QDate, std::unordered_map<std::string, int>> logged;
    } m_playback;

    const CSettingsStore& m_settings;
    COpenLogFiles* m_logFiles;
    std::string m_logNetworkFolder;
    CLogFile::WriteReporter m_logWriteReporter;
    CLogFile::Clock m_clock;
};
