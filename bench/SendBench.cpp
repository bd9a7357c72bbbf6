// The send path as a paste takes it: 1,000 typed lines of Japanese chat, some long enough to be
// split, handed to the protocol client one by one: converted to the wire encoding, split to what
// the server can relay, queued in the scheduler and shown as said. Timed is the handing over,
// not the sending, which the scheduler paces on purpose.
#include "irc/IrcClient.h"
#include "irc/IrcInterfaces.h"
#include "irc/IrcMessage.h"
#include "platform/ComponentLoader.h"
#include "support/IconvOracle.h"

#include "BenchRng.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kPasteLines = 1000;

const char* const kPhrases[] = {
    "こんにちは、今日はいい天気ですね。",
    "明日の会議は十時からです。",
    "その件については後で連絡します。",
    "ＩＲＣの文字コードはＪＩＳが基本です。",
    "了解しました！",
    "新しい版を試してみました。速くなっています。",
    "東京は雨、大阪は晴れだそうです。",
    "ログを見返したら、昨日の話の続きがありました。",
    "abc 123 テスト (test) です",
    "ｶﾀｶﾅではなく全角のカタカナで書きます。",
};

// The paste in Shift_JIS, as the input line hands it on: mostly a phrase or two, one line in ten
// several hundred characters long.
std::vector<std::string> Paste() {
    benchsupport::Rng rng(20261213);
    std::vector<std::string> lines;
    for (int i = 0; i < kPasteLines; ++i) {
        std::string utf8;
        const std::size_t phrases = rng.Below(10) == 0 ? 20 : 1 + rng.Below(2);
        for (std::size_t p = 0; p < phrases; ++p)
            utf8 += kPhrases[rng.Below(std::size(kPhrases))];
        lines.push_back(utf8);
    }
    return lines;
}

// Takes every line at once, as a socket with room does.
class SinkTransport final : public IIrcTransport {
public:
    int Connect(const std::string&, int) override { return 0; }
    long Send(const std::string& bytes) override { return long(bytes.size()); }
    std::size_t QueuedBytes() const override { return 0; }
    void ShutdownAndClose() override {}
    bool IsClosed() const override { return false; }
    void Dispose() override { delete this; }
};

class CountingSession final : public IIrcSession, public IAlertDisplay {
public:
    void OnServerEvent(CIrcMessage* m) override {
        if (m->type == msgPrivmsg)
            ++shown;
    }
    void OnNumericReply(CIrcMessage*) override {}
    void OnErrorReply(CIrcMessage*) override { ++errors; }
    void OnConnectionError(const ConnectionError&) override { ++errors; }
    void PutServerConsoleLine(const std::string&) override {}
    void PutClientNote(const std::string&) override {}
    void ShowAlert(const std::string&) override { ++errors; }

    std::size_t shown = 0;
    std::size_t errors = 0;
};

void BM_PasteHandOver(benchmark::State& state, zephtal::WireEncoding encoding) {
    const std::vector<std::string> paste = Paste();
    CountingSession session;
    CIrcClient client(&session, &session, CComponentLoader::Program(),
                      [](IIrcTransportEvents&) { return IrcTransportPtr(new SinkTransport); });
    client.SetServer("irc.example.jp", 6667);
    client.SetUser("zephtal", "zephtal");
    client.SetSendEncoding(encoding);
    std::size_t pieces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        client.Disconnect(); // a fresh queue for every paste
        client.Connect();
        session.shown = 0;
        state.ResumeTiming();
        for (const std::string& line : paste)
            if (client.SendMessage("#zatsudan", line) <= 0) {
                state.SkipWithError("a line of the paste was refused");
                return;
            }
        pieces = session.shown;
    }
    if (session.errors != 0 || pieces < paste.size())
        state.SkipWithError("the paste did not go through whole");
    state.counters["pieces"] = double(pieces);
    state.counters["lines/s"] = benchmark::Counter(
        double(paste.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_PasteHandOver, Jis, zephtal::WireEncoding::Jis)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PasteHandOver, Utf8, zephtal::WireEncoding::Utf8)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the client's timers need one
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
