// The user pane filling up on a shown window: a server's full channel list of 50,000 channels in
// the server's (unsorted) order, a few hundred per turn of the event loop as they arrive from the
// socket, and a large channel's member list. The fill figures are the whole fill until every row
// is shown, layout and painting included; longest_turn_ms is the longest the window went without
// answering the user. The batch figure is one display update of a list that fills slowly.
#include "platform/Utf8.h"
#include "views/UserView.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRowsPerTurn = 200;

struct Channel {
    std::string name;
    int users;
    std::string topic;
};

// Unique names, half ASCII and half Japanese, with counts and topics, shuffled the way a server
// hands out its hash table.
const std::vector<Channel>& ServerList(int n) {
    static std::vector<Channel> list;
    if (int(list.size()) == n)
        return list;
    std::mt19937 random(20240611);
    const char* const japanese[] = {"雑談", "日本語", "アニメ", "ゲーム", "ニュース", "音楽"};
    const char* const topics[] = {"", "ようこそ！", "Welcome to the channel", "定例会は土曜 21 時"};
    list.clear();
    for (int i = 0; i < n; ++i) {
        const std::string number = std::to_string(i);
        const std::string name =
            i % 2 ? "#ch" + number : std::string("#") + japanese[i / 2 % 6] + number;
        list.push_back(
            {std::string(name), int(random() % 500) - 1, std::string(topics[random() % 4])});
    }
    std::shuffle(list.begin(), list.end(), random);
    return list;
}

std::vector<std::string> Nicks(int n) {
    std::mt19937 random(7);
    std::vector<std::string> nicks;
    for (int i = 0; i < n; ++i)
        nicks.push_back(i % 3
                            ? "user" + std::to_string(random() % 1000000) + "_" + std::to_string(i)
                            : std::string("太郎") + std::to_string(i));
    return nicks;
}

bool Ascending(const std::vector<std::string>& texts) {
    for (std::size_t i = 1; i < texts.size(); ++i)
        if (zephtal::UpperAscii(texts[i - 1]) > zephtal::UpperAscii(texts[i]))
            return false;
    return true;
}

struct ShownPane {
    CUserView view;
    explicit ShownPane(int mode) {
        view.SetListMode(mode);
        view.resize(320, 600);
        view.show();
        QApplication::processEvents();
    }
};

struct FillTimes {
    double seconds = 0;
    double longestTurnMs = 0;
};

// Runs add(i) for every row, letting the event loop turn every kRowsPerTurn rows, then until
// every row is in the list and painted. A turn is the arrivals and the event processing after
// them; the wait for the last batch spins instead of sleeping so that no idle time counts as one.
template <typename Add> FillTimes Fill(const QTreeView* list, int n, Add add) {
    FillTimes times;
    QElapsedTimer all, turn;
    const auto endTurn = [&] {
        QApplication::processEvents();
        times.longestTurnMs = std::max(times.longestTurnMs, turn.nsecsElapsed() / 1e6);
        turn.restart();
    };
    all.start();
    turn.start();
    for (int i = 0; i < n; ++i) {
        add(i);
        if ((i + 1) % kRowsPerTurn == 0)
            endTurn();
    }
    do
        endTurn();
    while (list->model()->rowCount() < n);
    times.seconds = all.nsecsElapsed() / 1e9;
    return times;
}

void BM_ChannelListFill(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<Channel>& list = ServerList(n);
    double longest = 0;
    for (auto _ : state) {
        ShownPane pane(CUserView::kChannelMode);
        const FillTimes times = Fill(pane.view.ChannelList(), n, [&](int i) {
            const Channel& channel = list[std::size_t(i)];
            pane.view.AddChannel(channel.name, channel.users, channel.topic);
        });
        state.SetIterationTime(times.seconds);
        longest = std::max(longest, times.longestTurnMs);

        std::vector<std::string> shown;
        const int rows = pane.view.ChannelList()->model()->rowCount();
        for (int i = 0; i < rows; ++i)
            shown.push_back(pane.view.ChannelText(i));
        if (rows != n || !Ascending(shown))
            state.SkipWithError("the channel list is not complete and in ascending order");
    }
    state.counters["longest_turn_ms"] = longest;
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ChannelListFill)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime();

// One batch of arrivals into a list already shown, scrolled and with a channel selected: what
// each display update costs while a list fills slowly. Each batch is put in at once (ChannelText
// does that) instead of waiting for the model's interval.
void BM_ChannelBatchIntoShownList(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<Channel>& list = ServerList(n);
    ShownPane pane(CUserView::kChannelMode);
    for (const Channel& channel : list)
        pane.view.AddChannel(channel.name, channel.users, channel.topic);
    QTreeView* view = pane.view.ChannelList();
    const int middle = pane.view.ChannelCount() / 2;
    pane.view.ChannelText(0);
    QApplication::processEvents();
    view->setCurrentIndex(view->model()->index(middle, 0));
    view->scrollTo(view->currentIndex(), QAbstractItemView::PositionAtTop);
    const std::string selected = pane.view.SelectedChannel();

    std::mt19937 random(3);
    int added = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRowsPerTurn; ++i, ++added)
            pane.view.AddChannel("#b" + std::to_string(random() % 100000) + "_" +
                                     std::to_string(added),
                                 int(random() % 100), "");
        pane.view.ChannelText(0);
        QApplication::processEvents();
    }
    if (pane.view.ChannelCount() != n + added || pane.view.SelectedChannel() != selected)
        state.SkipWithError("rows were lost or the selection moved to another channel");
    state.SetItemsProcessed(state.iterations() * kRowsPerTurn);
}
BENCHMARK(BM_ChannelBatchIntoShownList)
    ->Arg(1000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

void BM_MemberListFill(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<std::string> nicks = Nicks(n);
    double longest = 0;
    for (auto _ : state) {
        ShownPane pane(CUserView::kMemberMode);
        const FillTimes times = Fill(pane.view.MemberList(), n, [&](int i) {
            pane.view.AddMember(nicks[std::size_t(i)], i % 20 == 0);
        });
        state.SetIterationTime(times.seconds);
        longest = std::max(longest, times.longestTurnMs);

        std::vector<std::string> shown;
        for (int i = 0; i < pane.view.MemberCount(); ++i)
            shown.push_back(pane.view.MemberText(i));
        if (pane.view.MemberCount() != n || pane.view.MemberList()->model()->rowCount() != n ||
            !Ascending(shown))
            state.SkipWithError("the member list is not complete and in ascending order");
    }
    state.counters["longest_turn_ms"] = longest;
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MemberListFill)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
