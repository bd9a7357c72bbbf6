// The page under a stream of lines: stamping, colour codes, links and scrolling to the end, on a
// shown widget with its painting. Reported per line, once while the page fills up to its bound
// and once when it is full and every new line pushes the oldest out. The cost per line must not
// grow with the number of lines held.
#include "platform/Utf8.h"
#include "views/ReceiveView.h"

#include <QApplication>

#include <malloc.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::string kTarget = std::string("#ベンチ");

// A mix like a busy channel's: plain Japanese, colour codes and now and then an address.
std::vector<std::string> SampleUtf8Lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < 64; ++i) {
        std::string line = "太郎> ";
        if (i % 3 == 0)
            line += "\x03"
                    "4,1赤い字で強調\x03"
                    "12青い字 ";
        if (i % 8 == 0)
            line += "https://example.jp/page/" + std::to_string(i) + " を見て ";
        line += "今日は良い天気ですね、会議は" + std::to_string(i % 24) + "時からです。\n";
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> SampleLines() {
    std::vector<std::string> lines;
    for (const std::string& line : SampleUtf8Lines())
        lines.push_back(std::string(line));
    return lines;
}

struct Page {
    CReceiveView view{{QStringLiteral("Noto Sans CJK JP"), 0, 10}};
    Page() {
        view.resize(800, 600);
        view.show();
        view.OpenTarget(kTarget);
    }
    // Lines arrive a burst at a time between turns of the event loop, which paints.
    void Add(const std::vector<std::string>& lines, int count) {
        for (int i = 0; i < count; ++i) {
            view.AddLine(kTarget, lines[i % lines.size()], (i % 50) == 0, "12:34 ");
            if (i % 100 == 99)
                QApplication::processEvents();
        }
        QApplication::processEvents();
    }
};

void BM_FillPage(benchmark::State& state) {
    const auto lines = SampleLines();
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<Page>();
        QApplication::processEvents();
        state.ResumeTiming();
        page->Add(lines, count);
        state.PauseTiming();
        if (page->view.Current()->LineCount() != std::min(count, CTranscriptCtrl::kMaxLines))
            state.SkipWithError("the page does not hold the lines added");
        page.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["us_per_line"] = benchmark::Counter(
        double(state.iterations() * count),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_FillPage)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The page already at its bound: each line also drops the oldest.
void BM_FullPage(benchmark::State& state) {
    const auto lines = SampleLines();
    Page page;
    page.Add(lines, CTranscriptCtrl::kMaxLines);
    const int burst = 1000;
    for (auto _ : state)
        page.Add(lines, burst);
    const int held = page.view.Current()->LineCount();
    if (held > CTranscriptCtrl::kMaxLines ||
        held < CTranscriptCtrl::kMaxLines - CTranscriptCtrl::kTrimLines)
        state.SkipWithError("the page is not held at its bound");
    state.SetItemsProcessed(state.iterations() * burst);
    state.counters["us_per_line"] = benchmark::Counter(
        double(state.iterations() * burst),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_FullPage)->Unit(benchmark::kMillisecond);

// What the page's store costs per kept line: the heap in use before and after filling a page
// (not shown, so no layouts) to its bound, against the bytes of the text itself.
void BM_StoreBytesPerLine(benchmark::State& state) {
    std::vector<QString> lines;
    for (const std::string& line : SampleUtf8Lines())
        lines.push_back(QString::fromStdString(line));
    const QFont font(QStringLiteral("Noto Sans CJK JP"), 10);
    const zephtal::LineColours colours{Qt::black, Qt::blue, Qt::darkGreen, Qt::black,
                                       Qt::red,   Qt::blue, Qt::white};
    double perLine = 0;
    double textPerLine = 0;
    for (auto _ : state) {
        auto page = std::make_unique<CTranscriptCtrl>(colours, font);
        const std::size_t before = mallinfo2().uordblks;
        for (int i = 0; i < CTranscriptCtrl::kMaxLines; ++i)
            page->AddLine(QStringLiteral("12:34 "), lines[std::size_t(i) % lines.size()], false);
        const std::size_t after = mallinfo2().uordblks;
        double text = 0;
        for (int i = 0; i < page->HeldLines(); ++i)
            text += double(page->LineText(i).size() * qsizetype(sizeof(QChar)));
        perLine = double(after - before) / page->HeldLines();
        textPerLine = text / page->HeldLines();
        if (page->LineCount() != CTranscriptCtrl::kMaxLines)
            state.SkipWithError("the page does not hold the lines added");
    }
    state.counters["bytes_per_line"] = perLine;
    state.counters["text_bytes_per_line"] = textPerLine;
    state.counters["beyond_text_per_line"] = perLine - textPerLine;
}
BENCHMARK(BM_StoreBytesPerLine)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
