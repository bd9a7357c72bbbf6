// The whole program's window: start-up to a shown window, the CPU it spends connected and idle, a
// burst of 10,000 channel messages received while it is shown, from received lines (converted,
// parsed, dispatched, logged) to painted pages, and the options dialog from its command to its
// first painting. The cost per message must not grow with the page or the member list.
#include "app/ChatApp.h"
#include "app/CursorBlinkRest.h"
#include "app/DesktopNotices.h"
#include "app/DialogHost.h"
#include "app/MainFrame.h"
#include "app/StatusAnimation.h"
#include "irc/IrcClient.h"
#include "platform/ShiftJis.h"
#include "session/ChatDoc.h"
#include "session/SessionOperations.h"
#include "settings/OptionsDialog.h"
#include "settings/Secrets.h"
#include "settings/SettingsSchema.h"
#include "views/ChatView.h"
#include "views/ReceiveView.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <memory>
#include <string>
#include <vector>

namespace {

struct App {
    QTemporaryDir dir;
    std::unique_ptr<CChatApp> app;

    bool Start() {
        CChatApp::Options options;
        options.setupOnFirstStart = false; // a window to measure, not the first start's wizard
        options.settingsFile = dir.filePath("Chat.conf");
        options.keywordFile = dir.filePath("Keyword.txt").toStdString();
        options.documentsFolder = dir.filePath("docs");
        app = std::make_unique<CChatApp>(options);
        if (!app->InitInstance())
            return false;
        // Shown means painted once.
        QApplication::processEvents();
        return app->Frame()->isVisible();
    }
    void Feed(const std::string& line) { app->Doc()->Client()->ProcessLine(line); }
    // Connected as "me" to the benchmark's own server on loopback: the server's end of the
    // connection, or null with the reason.
    QTcpSocket* Connect(QTcpServer& server, const char** failed) {
        if (!server.listen(QHostAddress::LocalHost)) {
            *failed = "no loopback port";
            return nullptr;
        }
        CIrcClient* client = app->Doc()->Client();
        client->SetServer("127.0.0.1", server.serverPort());
        client->SetUser("user", "me");
        client->SetRegistrationPause(0);
        if (!client->Connect() || !server.waitForNewConnection(5000)) {
            *failed = "the client did not connect";
            return nullptr;
        }
        return server.nextPendingConnection();
    }
    // We join #big, which has that many members "member<n>", every fiftieth an operator.
    void JoinBigChannel(int members) {
        app->Doc()->Client()->SetUser("user", "me");
        Feed(":me!u@h JOIN :#big");
        for (int i = 0; i < members; i += 40) {
            std::string line = ":irc.example 353 me = #big :";
            for (int j = i; j < members && j < i + 40; ++j)
                line += (j % 50 == 0 ? "@member" : "member") + std::to_string(j) + " ";
            Feed(line);
        }
        Feed(":irc.example 366 me #big :End of /NAMES list.");
        QApplication::processEvents();
    }
};

void BM_StartUp(benchmark::State& state) {
    for (auto _ : state) {
        App app;
        if (!app.Start()) {
            state.SkipWithError("the window did not come up");
            break;
        }
        state.PauseTiming();
        app.app->ExitInstance();
        app.app.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->Iterations(5);

// The memory the process holds now, in KiB.
long ResidentKib() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    long pages = 0;
    long resident = 0;
    if (statm) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Another window, as Ctrl+N or a later start opens it: its frame, view and session, up to shown;
// and what each window keeps in memory, so many can be held.
void BM_OpenWindow(benchmark::State& state) {
    App app;
    if (!app.Start()) {
        state.SkipWithError("the window did not come up");
        return;
    }
    const long before = ResidentKib();
    for (auto _ : state) {
        if (!app.app->OpenWindow()) {
            state.SkipWithError("no window");
            break;
        }
        QApplication::processEvents();
    }
    state.counters["kib_per_window"] =
        double(ResidentKib() - before) / double(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond)->Iterations(20);

// The options dialog makes all seven pages at once, and the font page draws every face in
// itself; a user with many keywords and servers should not wait for it. Measured from the
// command to the dialog painted, with 500 keywords and 30 stored servers.
void BM_OpenOptionsDialog(benchmark::State& state) {
    App app;
    QFile keywords(app.dir.filePath("Keyword.txt"));
    if (!keywords.open(QIODevice::WriteOnly)) {
        state.SkipWithError("no keyword file");
        return;
    }
    for (int i = 0; i < 500; ++i)
        keywords.write(QByteArray::fromStdString(
            zephtal::Utf8ToSjis("キーワード" + std::to_string(i) + "\r\n")));
    keywords.close();
    if (!app.Start()) {
        state.SkipWithError("the window did not come up");
        return;
    }
    std::vector<settings::ServerProfile> servers;
    for (int i = 0; i < 30; ++i)
        servers.push_back({"server" + std::to_string(i), "irc" + std::to_string(i) + ".example.jp",
                           6667, "user", "nick", ""});
    settings::WriteServerProfiles(*app.app->Settings(), servers);
    // The passwords are read after the first paint, and the dialog waits for them: what is
    // measured is the dialog, so the store is ready first.
    QDeadlineTimer deadline(5000);
    while (!app.app->Secrets()->IsReady() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (!app.app->Secrets()->IsReady()) {
        state.SkipWithError("the password store did not answer");
        return;
    }

    for (auto _ : state) {
        app.app->Doc()->ExecuteCommand(command::Options);
        QApplication::processEvents();
        state.PauseTiming();
        COptionsDialog* dialog = app.app->Dialogs()->OpenOptions();
        if (!dialog) {
            state.SkipWithError("the dialog did not open");
            break;
        }
        dialog->reject();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    app.app->ExitInstance();
}
BENCHMARK(BM_OpenOptionsDialog)->Unit(benchmark::kMillisecond)->Iterations(5);

// 10,000 messages from the channel's members, the page current, a line of Japanese each, as the
// socket hands them over: a few hundred per turn of the event loop.
void BM_MessageBurst(benchmark::State& state) {
    const int members = int(state.range(0));
    constexpr int kMessages = 10000;
    App app;
    if (!app.Start()) {
        state.SkipWithError("the window did not come up");
        return;
    }
    app.JoinBigChannel(members);
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            app.Feed(":member" + std::to_string(i % members) +
                     "!u@h PRIVMSG #big :\x1b$B$3$s$K$A$O!\"F|K\\8l$N%F%9%H$G$9!#\x1b(B " +
                     std::to_string(round) + "-" + std::to_string(i));
            if (i % 200 == 199)
                QApplication::processEvents();
        }
        QApplication::processEvents();
        ++round;
    }
    CTranscriptCtrl* page = app.app->View()->ReceiveView()->Transcript("#big");
    const QString last = QStringLiteral("%1-%2").arg(round - 1).arg(kMessages - 1);
    if (!page || !page->Text().endsWith(last + "\n"))
        state.SkipWithError("the last message is not on the page");
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.counters["us_per_message"] = benchmark::Counter(
        double(state.iterations() * kMessages),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    app.app->ExitInstance();
}
BENCHMARK(BM_MessageBurst)->Arg(50)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(2);

long StatusKb(const char* key);

// Joining again a channel whose day's log holds that many lines, from the JOIN to the page shown
// with its history. A page shows at most the newest 10,000 lines, and only the end of the file it
// can show is read: a log of 1,000,000 lines must cost about what one of 10,000 costs, in time
// and in memory.
void BM_RejoinWithLongLog(benchmark::State& state) {
    const int lines = int(state.range(0));
    App app;
    if (!app.Start()) {
        state.SkipWithError("the window did not come up");
        return;
    }
    app.app->Doc()->Client()->SetUser("user", "me");
    app.Feed(":me!u@h JOIN :#big");
    QApplication::processEvents();
    std::string logFile;
    std::error_code error;
    for (auto it =
             std::filesystem::recursive_directory_iterator(app.dir.path().toStdString(), error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->path().parent_path().filename() == "#big")
            logFile = it->path().string();
    app.Feed(":me!u@h PART #big");
    QApplication::processEvents();
    {
        QFile file(QString::fromStdString(logFile));
        if (logFile.empty() || !file.open(QIODevice::Append)) {
            state.SkipWithError("the channel's log did not open");
            return;
        }
        // "member >こんにちは n" in Shift_JIS, as earlier logs hold it.
        std::string day;
        for (int i = 0; i < lines; ++i) {
            day += "09:00 member >\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD " + std::to_string(i) +
                   "\r\n";
            if (day.size() > (1 << 20) || i + 1 == lines) {
                file.write(day.data(), qint64(day.size()));
                day.clear();
            }
        }
    }
    const long before = StatusKb("VmRSS:");
    long grown = 0;
    for (auto _ : state) {
        app.Feed(":me!u@h JOIN :#big");
        QApplication::processEvents();
        state.PauseTiming();
        grown = std::max(grown, StatusKb("VmRSS:") - before);
        CTranscriptCtrl* page = app.app->View()->ReceiveView()->Transcript("#big");
        if (!page || !page->Text().contains(QStringLiteral("こんにちは %1\n").arg(lines - 1)) ||
            page->LineCount() > 10001) {
            state.SkipWithError("the page does not end with the log's last line");
            break;
        }
        app.Feed(":me!u@h PART #big");
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rss_growth_mb"] = double(grown) / 1024.0;
    app.app->ExitInstance();
}
BENCHMARK(BM_RejoinWithLongLog)
    ->Arg(10000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

double CpuSeconds();
void RunEventLoopFor(int ms);

// A heavy day on a big network: 100 channels of 500 members each (members shared between
// channels, as on a real network), logging on, 10,000 lines spread over the channels (some far
// busier than others) arriving over a loopback connection at 1,000 a second, each line written
// on its own by another process. The CPU the whole program spends per line, from the first line
// to the answer to a PING sent after the last: at 1,000 lines a second, 20 us a line is 2 % of
// one core.
void BM_HeavyDay(benchmark::State& state) {
    constexpr int kChannels = 100;
    constexpr int kMembers = 500;
    constexpr int kPeople = 20000;
    constexpr int kLines = 10000;
    App app;
    if (!app.Start()) {
        state.SkipWithError("the window did not come up");
        return;
    }
    QTcpServer server;
    const char* failed = nullptr;
    QTcpSocket* peer = app.Connect(server, &failed);
    if (!peer) {
        state.SkipWithError(failed);
        return;
    }
    const auto member = [](int channel, int j) {
        return "user" + std::to_string((channel * 7919 + j * 31) % kPeople);
    };
    std::string welcome = ":irc.example 001 me :Welcome\r\n:irc.example 376 me :End of MOTD\r\n";
    for (int c = 0; c < kChannels; ++c) {
        const std::string channel = "#ch" + std::to_string(c);
        welcome += ":me!u@h JOIN :" + channel + "\r\n";
        for (int i = 0; i < kMembers; i += 40) {
            welcome += ":irc.example 353 me = " + channel + " :";
            for (int j = i; j < kMembers && j < i + 40; ++j)
                welcome += (j % 50 == 0 ? "@" : "") + member(c, j) + " ";
            welcome += "\r\n";
        }
        welcome += ":irc.example 366 me " + channel + " :End of /NAMES list.\r\n";
    }
    peer->write(welcome.data(), qint64(welcome.size()));
    QDeadlineTimer joining(30000);
    while (app.app->Doc()->ConversationCount() < std::size_t(kChannels) && !joining.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    RunEventLoopFor(200);
    if (app.app->Doc()->ConversationCount() != std::size_t(kChannels)) {
        state.SkipWithError("the channels are not all open");
        return;
    }
    const long joinedKb = StatusKb("VmRSS:");
    std::vector<std::string> lines;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < kLines; ++i) {
        const int c = int(next() % kChannels) * int(next() % kChannels) / kChannels;
        lines.push_back(":" + member(c, int(next() % kMembers)) + "!u@h.example PRIVMSG #ch" +
                        std::to_string(c) + " :\x1b$B$3$s$K$A$O!\"F|K\\8l$N%F%9%H$G$9!#\x1b(B " +
                        std::to_string(i) + "\r\n");
    }
    lines.push_back("PING :heavy-day-end\r\n");
    // The lines go to the program that writes them at their times, next to this one.
    const QString linesFile = app.dir.filePath("heavy-day.txt");
    {
        QFile file(linesFile);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no file for the lines");
            return;
        }
        for (const std::string& line : lines)
            file.write(line.data(), qint64(line.size()));
    }
    const std::string pacer = QFileInfo(QStringLiteral("/proc/self/exe"))
                                  .canonicalFilePath()
                                  .section('/', 0, -2)
                                  .toStdString() +
                              "/line_pacer";
    const std::string linesPath = linesFile.toStdString();
    peer->readAll();
    double cpu = 0;
    bool answered = true;
    for (auto _ : state) {
        QByteArray heard;
        QEventLoop loop;
        QObject::connect(peer, &QTcpSocket::readyRead, &loop, [&] {
            heard += peer->readAll();
            if (heard.contains("heavy-day-end"))
                loop.quit();
        });
        QTimer::singleShot(kLines + 30000, &loop, &QEventLoop::quit);
        long wakeups = 0;
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                         &loop, [&wakeups] { ++wakeups; });
        const double started = CpuSeconds();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, int(peer->socketDescriptor()), 1);
        char* const argv[] = {const_cast<char*>(pacer.c_str()),
                              const_cast<char*>(linesPath.c_str()), nullptr};
        pid_t writer = -1;
        const int spawned = posix_spawn(&writer, pacer.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            state.SkipWithError("line_pacer did not start");
            return;
        }
        loop.exec();
        RunEventLoopFor(100);
        cpu += CpuSeconds() - started;
        answered = answered && heard.contains("heavy-day-end");
        state.counters["wakeups_per_line"] = double(wakeups) / kLines;
        int status = 0;
        waitpid(writer, &status, 0);
    }
    if (!answered)
        state.SkipWithError("the lines were not all read");
    const double handled = double(state.iterations()) * kLines;
    state.counters["cpu_us_per_line"] = cpu * 1e6 / handled;
    state.counters["rss_joined_mb"] = double(joinedKb) / 1024.0;
    state.counters["rss_after_mb"] = double(StatusKb("VmRSS:")) / 1024.0;
    app.app->ExitInstance();
}
BENCHMARK(BM_HeavyDay)->Unit(benchmark::kMillisecond)->Iterations(1);

// Counts the notices it is asked to show.
class CountingNoticeSink final : public INoticeSink {
public:
    explicit CountingNoticeSink(long* shown) : m_shown(shown) {}
    void Show(const QString&, const QString&, std::function<void()>) override { ++*m_shown; }

private:
    long* m_shown;
};

// The same burst with the window in the background and notices on: every other message goes to
// a second channel behind the page shown (marking it), every twentieth holds a keyword (a
// stronger mark, and a notice offered). The marks and notices must not cost the burst.
void BM_MessageBurstInTheBackground(benchmark::State& state) {
    const int members = int(state.range(0));
    constexpr int kMessages = 10000;
    App app;
    QFile keywords(app.dir.filePath("Keyword.txt"));
    if (!keywords.open(QIODevice::WriteOnly)) {
        state.SkipWithError("no keyword file");
        return;
    }
    keywords.write(QByteArray::fromStdString(zephtal::Utf8ToSjis("ラーメン\r\n")));
    keywords.close();
    if (!app.Start()) {
        state.SkipWithError("the window did not come up");
        return;
    }
    long notices = 0;
    app.app->Frame()->SetDesktopNotices(
        std::make_unique<CDesktopNotices>(std::make_unique<CountingNoticeSink>(&notices)));
    app.app->Doc()->Client()->SetUser("user", "me");
    app.Feed(":me!u@h JOIN :#side");
    app.JoinBigChannel(members);
    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    QApplication::processEvents();
    if (app.app->Frame()->isActiveWindow()) {
        state.SkipWithError("the window is still the active one");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            const char* channel = i % 2 == 0 ? " PRIVMSG #big :" : " PRIVMSG #side :";
            // "ラーメン" in ISO-2022-JP.
            const char* keyword = i % 20 == 1 ? "\x1b$B%i!<%a%s\x1b(B " : "";
            app.Feed(":member" + std::to_string(i % members) + "!u@h" + channel + keyword +
                     "\x1b$B$3$s$K$A$O!\"F|K\\8l$N%F%9%H$G$9!#\x1b(B " + std::to_string(round) +
                     "-" + std::to_string(i));
            if (i % 200 == 199)
                QApplication::processEvents();
        }
        QApplication::processEvents();
        ++round;
    }
    CTranscriptCtrl* side = app.app->View()->ReceiveView()->Transcript("#side");
    const QString last = QStringLiteral("%1-%2").arg(round - 1).arg(kMessages - 1);
    if (!side || !side->Text().endsWith(last + "\n"))
        state.SkipWithError("the last message is not on its page");
    if (app.app->Frame()->ChannelEntryMark("#side") != UnreadMark::Attention || notices == 0)
        state.SkipWithError("the second channel was not marked or no notice was offered");
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.counters["notices"] = double(notices);
    state.counters["us_per_message"] = benchmark::Counter(
        double(state.iterations() * kMessages),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    app.app->ExitInstance();
}
BENCHMARK(BM_MessageBurstInTheBackground)
    ->Arg(50)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// A line of /proc/self/status in kB ("VmRSS:", "VmHWM:"), or -1.
long StatusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// 100,000 messages into a shown channel page of 2,000 members: the memory a kept line costs (the
// page keeps the newest 10,000) and the process's peak.
void BM_FloodMemory(benchmark::State& state) {
    constexpr int kMembers = 2000;
    constexpr int kMessages = 100000;
    App app;
    if (!app.Start()) {
        state.SkipWithError("the window did not come up");
        return;
    }
    app.JoinBigChannel(kMembers);
    const long before = StatusKb("VmRSS:");
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            app.Feed(":member" + std::to_string(i % kMembers) +
                     "!u@h PRIVMSG #big :\x1b$B$3$s$K$A$O!\"F|K\\8l$N%F%9%H$G$9!#\x1b(B "
                     "http://example.jp/" +
                     std::to_string(i));
            if (i % 200 == 199)
                QApplication::processEvents();
        }
        QApplication::processEvents();
    }
    const long after = StatusKb("VmRSS:");
    state.counters["peak_mb"] = double(StatusKb("VmHWM:")) / 1024.0;
    state.counters["bytes_per_kept_line"] = double(after - before) * 1024.0 / 10000.0;
    app.app->ExitInstance();
}
BENCHMARK(BM_FloodMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Connected and idle: the CPU the program spends per minute with nothing arriving, in a channel of
// 2,000 members, the window shown and then minimised. The server is a loopback socket that welcomes
// the client and then says nothing. A run lasts ZEPHTAL_IDLE_SECONDS (default 3) per case; 60 gives
// the figure per minute measured, not scaled. Counters, per minute: the program's CPU (all its
// threads); the turns of its event loop (each wake, and each pass for what the last one posted);
// on an X display whose server can be seen from here (Xvfb), the X server's CPU, its pid from
// ZEPHTAL_XSERVER_PID or else from the display's lock file.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Another process's CPU time in seconds, or -1 when it cannot be read.
double ProcessCpuSeconds(long pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    // utime and stime are the 14th and 15th fields; the name before them may hold spaces.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

long XServerPid() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return 0;
    if (const long pid = qEnvironmentVariableIntValue("ZEPHTAL_XSERVER_PID"); pid > 0)
        return pid;
    // ":99" or ":99.0": the X server keeps its pid in /tmp/.X99-lock.
    const QString display = qEnvironmentVariable("DISPLAY");
    if (!display.startsWith(':'))
        return 0;
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(display.mid(1).section('.', 0, 0)));
    return lock.open(QIODevice::ReadOnly) ? lock.readAll().trimmed().toLong() : 0;
}

void RunEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_IdleConnected(benchmark::State& state) {
    constexpr int kMembers = 2000;
    const bool minimised = state.range(0) != 0;
    const int seconds = qEnvironmentVariableIsSet("ZEPHTAL_IDLE_SECONDS")
                            ? std::max(1, qEnvironmentVariableIntValue("ZEPHTAL_IDLE_SECONDS"))
                            : 3;
    App app;
    if (!app.Start()) {
        state.SkipWithError("the window did not come up");
        return;
    }
    QTcpServer server;
    const char* failed = nullptr;
    QTcpSocket* peer = app.Connect(server, &failed);
    if (!peer) {
        state.SkipWithError(failed);
        return;
    }
    QByteArray welcome = ":irc.example 001 me :Welcome\r\n:irc.example 376 me :End of MOTD\r\n"
                         ":me!u@h JOIN :#quiet\r\n";
    for (int i = 0; i < kMembers; i += 40) {
        welcome += ":irc.example 353 me = #quiet :";
        for (int j = i; j < kMembers && j < i + 40; ++j)
            welcome += (j % 50 == 0 ? "@member" : "member") + QByteArray::number(j) + " ";
        welcome += "\r\n";
    }
    welcome += ":irc.example 366 me #quiet :End of /NAMES list.\r\n";
    peer->write(welcome);
    peer->flush();
    RunEventLoopFor(500);
    if (!app.app->Doc()->Client()->IsConnected()) {
        state.SkipWithError("the client did not register");
        return;
    }
    if (!app.app->Frame()->Animation()->IsPlaying()) {
        state.SkipWithError("the status animation is not playing");
        return;
    }
    // A user who does nothing for a minute: the text cursors have stopped blinking.
    app.app->CursorBlinkRest()->Rest();
    if (minimised)
        app.app->Frame()->showMinimized();
    RunEventLoopFor(200);
    long wakeups = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                     &server, [&wakeups] { ++wakeups; });
    const long xserver = XServerPid();
    double cpu = 0;
    double xserverCpu = 0;
    for (auto _ : state) {
        const double before = CpuSeconds();
        const double xserverBefore = ProcessCpuSeconds(xserver);
        RunEventLoopFor(seconds * 1000);
        cpu += CpuSeconds() - before;
        xserverCpu += ProcessCpuSeconds(xserver) - xserverBefore;
    }
    const double minutes = double(seconds) * double(state.iterations()) / 60.0;
    state.counters["cpu_ms_per_minute"] = cpu * 1000.0 / minutes;
    state.counters["wakeups_per_minute"] = double(wakeups) / minutes;
    if (ProcessCpuSeconds(xserver) >= 0)
        state.counters["xserver_cpu_ms_per_minute"] = xserverCpu * 1000.0 / minutes;
    app.app->ExitInstance();
}
BENCHMARK(BM_IdleConnected)
    ->ArgName("minimised")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
