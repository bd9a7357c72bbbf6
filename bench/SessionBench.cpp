// The session under load: a NAMES list of thousands of members and a burst of channel messages,
// from received lines (framed, converted, parsed, dispatched) to display calls and log lines.
// The figures per member and per message should stay flat as the channel grows.
#include "irc/LineFramer.h"
#include "session/ChatDoc.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDate>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Counts what the session shows, without keeping it.
class CountingDisplay : public IViewOperations,
                        public IFrameOperations,
                        public IAlertDisplay,
                        public IBeeper {
public:
    long lines = 0, members = 0, other = 0;

    void AddConsoleLine(const std::string&, bool, const std::string&) override { ++lines; }
    void AddTargetLine(const std::string&, const std::string&, bool, const std::string&) override {
        ++lines;
    }
    void OpenTargetView(const std::string&, bool) override { ++other; }
    void ClearPage(const std::string&) override { ++other; }
    void OpenTargetViewWithHistory(const std::string&, const std::string&, bool) override {
        ++other;
    }
    void OpenTargetViewBehind(const std::string&, const std::string&, bool) override { ++other; }
    void ShowTargetView(const std::string&) override { ++other; }
    void SetUnreadMark(const std::string&, UnreadMark) override { ++other; }
    void CloseTargetView(const std::string&) override { ++other; }
    void ShowMemberList(bool) override { ++other; }
    void ShowChannelList(bool) override { ++other; }
    void AddMemberItem(const std::string&, bool) override { ++members; }
    void RemoveMemberItem(const std::string&, const std::string&) override { ++other; }
    void RenameMemberItem(const std::string&, const std::string&) override { ++other; }
    void SetMemberItemOperator(const std::string&, bool) override { ++other; }
    void SetMemberItemVoice(const std::string&, bool) override { ++other; }
    void BeginChannelList() override { ++other; }
    void AddChannelItem(const std::string&, int, const std::string&) override { ++other; }
    void EndChannelList(int, int) override { ++other; }
    void SetCaption(const std::string&) override { ++other; }
    void SetDisplayFont(const std::string&, int, int) override { ++other; }
    std::string SelectedMember() override { return {}; }
    std::string SelectedChannel() override { return {}; }
    std::string TakeInputText() override { return {}; }
    void SwapChannelButton(int, bool) override { ++other; }
    void SetToolbarVisible(bool) override { ++other; }
    void PlayStatusAnimation(int) override { ++other; }
    void ShowStatusFrame(int) override { ++other; }
    void ApplyWindowSettings() override { ++other; }
    void ShowAwayState(bool) override { ++other; }
    void NotifyAttention(const std::string&, const std::string&) override { ++other; }
    void ShowConnectionStatus(const ConnectionStatus&) override { ++other; }
    void ShowAlert(const std::string&) override { ++other; }
    void Beep() override { ++other; }
};

// A session with logging on, fed received lines directly (no socket), as the socket would.
struct Session {
    QTemporaryDir dir;
    CountingDisplay display;
    std::unique_ptr<CSettingsStore> settings;
    std::unique_ptr<CChatDoc> doc;
    CLineFramer framer;

    Session() {
        settings = std::make_unique<CSettingsStore>(dir.path() + "/Chat.conf");
        settings->SetString("LogPath", dir.path().toStdString() + "/logs");
        CChatDoc::Options options;
        options.keywordFile = dir.path().toStdString() + "/Keyword.txt";
        doc = std::make_unique<CChatDoc>(
            *settings, SessionUi{&display, &display, &display, &display}, options);
        doc->OnNewDocument();
        doc->Client()->SetUser("user", "me");
    }
    void Feed(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); i += 1024)
            framer.Append(bytes.data() + i, std::min<std::size_t>(1024, bytes.size() - i),
                          [this](const std::string& line) {
                              doc->Client()->ProcessLine(line);
                              return true;
                          });
    }
};

// A NAMES reply of n members in lines of 40 names, as servers split it.
std::string NamesList(const std::string& channel, int n) {
    std::string bytes;
    for (int i = 0; i < n; i += 40) {
        std::string line = ":irc.example 353 me = " + channel + " :";
        for (int j = i; j < n && j < i + 40; ++j) {
            if (j % 50 == 0)
                line += '@';
            line += "member";
            line += std::to_string(j);
            line += ' ';
        }
        bytes += line + "\r\n";
    }
    return bytes + ":irc.example 366 me " + channel + " :End of /NAMES list.\r\n";
}

void BM_NamesList(benchmark::State& state) {
    const int members = int(state.range(0));
    Session s;
    const std::string names = NamesList("#big", members);
    for (auto _ : state) {
        // Each round a fresh conversation: joined, listed, left.
        s.Feed(":me!u@h JOIN :#big\r\n");
        s.Feed(names);
        s.Feed(":me!u@h PART #big\r\n");
    }
    if (s.display.members != long(members) * long(state.iterations()))
        state.SkipWithError("not every member reached the member list");
    state.SetItemsProcessed(state.iterations() * members);
    state.counters["ns_per_member"] =
        benchmark::Counter(double(state.iterations() * members),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NamesList)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Channel messages into a channel of the given size, current or not (a console copy too).
void BM_ChannelMessages(benchmark::State& state) {
    const int members = int(state.range(0));
    const bool current = state.range(1) != 0;
    Session s;
    s.Feed(":me!u@h JOIN :#big\r\n" + NamesList("#big", members));
    if (!current)
        s.Feed(":me!u@h JOIN :#other\r\n");
    // Japanese text in ISO-2022-JP, as servers in Japan carry it.
    std::string burst;
    constexpr int kBurst = 1000;
    for (int i = 0; i < kBurst; ++i)
        burst += ":member" + std::to_string(i % members) +
                 "!u@h PRIVMSG #big :\x1b$B$3$s$K$A$O!\"F|K\\8l$N%F%9%H$G$9!#\x1b(B " +
                 std::to_string(i) + "\r\n";
    const long before = s.display.lines;
    for (auto _ : state) {
        s.Feed(burst);
        // The program waits for input again after a burst, which is when its log lines go out.
        QCoreApplication::processEvents();
    }
    const long perMessage = current ? 1 : 2;
    if (s.display.lines - before != perMessage * kBurst * long(state.iterations()))
        state.SkipWithError("messages were lost");
    state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_ChannelMessages)
    ->Args({100, 1})
    ->Args({5000, 1})
    ->Args({5000, 0})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond);

// A bouncer's playback markers against a long day's log (3.6 MB): a burst of 500 bare start
// markers, or of 500 whole playbacks of one line each, every one of which compares its line
// with the log. Only the end of the log a playback can cover is read, so the figure must not
// grow with the log.
void BM_PlaybackMarkers(benchmark::State& state) {
    const bool withLines = state.range(0) != 0;
    Session s;
    s.Feed(":me!u@h JOIN :#big\r\n");
    {
        // The day's log, written behind the session's back in Shift_JIS, as it grows.
        CChatChannel* channel = s.doc->FindConversation("#big");
        std::string record = "09:00 member >\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD ";
        record += std::string(40, 'x') + "\r\n";
        std::string day;
        while (day.size() < 3600 * 1000)
            day += record;
        const std::string file = s.dir.path().toStdString() + "/logs/#big/" +
                                 QDate::currentDate().toString("yyyyMMdd").toStdString() + ".log";
        if (!channel || !channel->IsLogOpen()) {
            state.SkipWithError("the channel's log did not open");
            return;
        }
        std::FILE* out = std::fopen(file.c_str(), "ab");
        std::fwrite(day.data(), 1, day.size(), out);
        std::fclose(out);
    }
    std::string burst;
    constexpr int kMarkers = 500;
    for (int i = 0; i < kMarkers; ++i) {
        burst += ":***!znc@znc.in PRIVMSG #big :Buffer Playback...\r\n";
        if (withLines)
            burst += ":member!u@h PRIVMSG #big :[09:00:00] line " + std::to_string(i) +
                     "\r\n:***!znc@znc.in PRIVMSG #big :Playback Complete.\r\n";
    }
    for (auto _ : state) {
        s.Feed(burst);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kMarkers);
}
BENCHMARK(BM_PlaybackMarkers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
