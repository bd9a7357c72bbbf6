// The whole program's window: start-up to a shown window, a burst of 10,000 channel messages
// received while it is shown, from received lines (converted, parsed, dispatched, logged) to
// painted pages, and the options dialog from its command to its first painting. The cost per
// message must not grow with the page or the member list.
#include "app/ChatApp.h"
#include "app/DialogHost.h"
#include "app/MainFrame.h"
#include "platform/ShiftJis.h"
#include "session/ChatDoc.h"
#include "session/SessionOperations.h"
#include "settings/OptionsDialog.h"
#include "settings/SettingsSchema.h"
#include "views/ChatView.h"
#include "views/ReceiveView.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct App {
    QTemporaryDir dir;
    std::unique_ptr<CChatApp> app;

    bool Start() {
        CChatApp::Options options;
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
        keywords.write(
            QByteArray::fromStdString(zephtal::Sjis("キーワード") + std::to_string(i) + "\r\n"));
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
    app.app->Doc()->Client()->SetUser("user", "me");
    app.Feed(":me!u@h JOIN :#big");
    for (int i = 0; i < members; i += 40) {
        std::string line = ":irc.example 353 me = #big :";
        for (int j = i; j < members && j < i + 40; ++j)
            line += (j % 50 == 0 ? "@member" : "member") + std::to_string(j) + " ";
        app.Feed(line);
    }
    app.Feed(":irc.example 366 me #big :End of /NAMES list.");
    QApplication::processEvents();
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

} // namespace
