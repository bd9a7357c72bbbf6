// Received lines per second through the protocol client's whole receive path, as the socket
// drives it: read-sized pieces into the line framer, each line converted from JIS through a fresh
// Tamzu object, parsed, and dispatched to the session or to the conversation of its channel.
// The input is a mix of server traffic a busy Japanese network sends a client in a few channels,
// once all in JIS and once the same lines all in UTF-8.
#include "irc/IrcClient.h"
#include "irc/IrcInterfaces.h"
#include "irc/IrcMessage.h"
#include "irc/LineFramer.h"
#include "support/IconvOracle.h"

#include "BenchRng.h"

#include <benchmark/benchmark.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What the socket reads at most per call.
constexpr std::size_t kReadPiece = 1024;
constexpr std::size_t kLineCount = 4000;
// RFC 2812's bound on a line, CR LF included; the generator keeps every line within it.
constexpr std::size_t kMaxLine = 512;

constexpr const char* kOwnNick = "zephtal";

using benchsupport::Rng;

// ---- Text the lines are made of (UTF-8; JIS X 0208 only, as ISO-2022-JP carries) -----------

constexpr const char* kPhrases[] = {
    "おはようございます",
    "今日は雨が降っていますね",
    "昨日の勉強会の資料をアップしました",
    "誰か新しいカーネルを試した人いますか？",
    "ビルドが通らない……",
    "了解です",
    "ちょっと席を外します",
    "お疲れさまでした",
    "それは設定ファイルの問題だと思う",
    "明日の会議は十時からです",
    "ラーメン食べに行こう",
    "新幹線が遅れてる",
    "このバグ、再現手順がわかりました",
    "パッチを送っておきました",
    "ありがとうございます！",
    "なるほど、そういうことか",
    "東京は暑い",
    "週末は秋葉原に行く予定",
    "漢字変換がおかしい",
    "文字化けしてますよ",
    "サーバーが落ちたみたい",
    "再起動したら直った",
    "よろしくお願いします",
    "今から帰ります",
    "その件は後でメールします",
    "将棋の中継を見てる",
    "駅前の本屋で新刊を買った",
    "猫がキーボードの上で寝ている",
    "コンパイルに三十分かかる",
    "おやすみなさい",
    "まだ会社です（泣）",
    "表示が崩れるのはフォントのせいかも",
};

constexpr const char* kAscii[] = {
    "http://www.example.ne.jp/wiki/FAQ",
    "make -j4",
    "gcc 12.2",
    "OK",
    "(^^;",
    "w",
    "Debian 12",
    "irc.example.ne.jp:6667",
    "v2.11",
    "ｗｗ",
    "(笑)",
    "#42",
};

constexpr const char* kSyllables[] = {"ta", "ka", "mi", "yu", "ki",  "ro", "sa",
                                      "na", "ko", "ha", "to", "shi", "ri", "ku",
                                      "mo", "ne", "so", "ai", "ken", "jun"};
constexpr const char* kNickSuffixes[] = {"", "", "", "_", "^", "`", "-", "2", "99", "_zzz"};

constexpr const char* kServers[] = {"irc.tokyo.example.ne.jp", "irc.osaka.example.ne.jp",
                                    "irc.fukuoka.example.jp", "irc.sapporo.example.ad.jp"};

// The channels the user is in: as registered, and as the server may spell them.
struct ChannelName {
    const char* registered;
    const char* onWire;
};
constexpr ChannelName kJoined[] = {
    {"#zatsudan", "#zatsudan"},
    {"#雑談", "#雑談"},
    {"#linux-jp", "#Linux-JP"},
    {"#ゲーム", "#ゲーム"},
};

constexpr const char* kListWords[] = {"#アニメ", "#将棋",           "#debian-jp", "#雑談",
                                      "#鉄道",   "#プログラミング", "#music",     "#大学",
                                      "#猫",     "#囲碁",           "#perl",      "#写真"};

constexpr const char* kPartReasons[] = {"", "また明日", "落ちます", "Leaving", "移動します"};
constexpr const char* kQuitReasons[] = {"Quit: おやすみ",  "Ping timeout",
                                        "Read error: EOF", "Quit: 再起動",
                                        "Quit: Leaving",   "Connection reset by peer"};
constexpr const char* kServerNotices[] = {
    "*** Looking up your hostname...",
    "*** Found your hostname, cached",
    "*** Checking Ident",
    "*** 接続を受け付けました",
    "*** このサーバーは毎週月曜日の午前四時に再起動します",
};
constexpr const char* kBotNotices[] = {
    "【お知らせ】今夜二十二時からオフ会の相談をします",
    "【天気】東京 晴れ 最高気温三十二度",
    "【RSS】新しい記事が投稿されました: ",
    "次回の勉強会は第三土曜日です",
    "ログは http://log.example.ne.jp/ で公開しています",
};
constexpr const char* kMotd[] = {
    "- このサーバーへようこそ。",
    "- 利用規約を守って楽しくお使いください。",
    "- 荒らし行為は禁止です。",
    "- 問い合わせは管理者まで: admin@example.ne.jp",
    "- 接続数の上限は一ホストあたり三つです。",
    "- 日本語のチャンネル名は JIS で送ってください。",
};

// ---- The generated input and what the client must make of it --------------------------------

// Deliveries per entry point, and the bytes of PRIVMSG text the conversations received.
struct Counts {
    std::int64_t event = 0, reply = 0, error = 0, console = 0, channelEvent = 0, channelReply = 0,
                 alerts = 0, privmsgTextBytes = 0;
    bool operator==(const Counts&) const = default;
    Counts Times(std::int64_t n) const {
        return {event * n,        reply * n,        error * n,  console * n,
                channelEvent * n, channelReply * n, alerts * n, privmsgTextBytes * n};
    }
};

std::string Describe(const Counts& c) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "event %lld reply %lld error %lld console %lld channel event %lld "
                  "channel reply %lld alerts %lld privmsg text bytes %lld",
                  (long long)c.event, (long long)c.reply, (long long)c.error, (long long)c.console,
                  (long long)c.channelEvent, (long long)c.channelReply, (long long)c.alerts,
                  (long long)c.privmsgTextBytes);
    return text;
}

struct Channel {
    std::string name; // Shift_JIS, as the conversation gives it
    std::set<std::string> members;
};

struct Workload {
    std::string error; // why the benchmark cannot run; empty when it can
    std::string wire;  // every line in ISO-2022-JP, CR LF after each
    std::string utf8;  // the same lines in UTF-8
    std::size_t lines = 0;
    std::vector<Channel> channels;
    std::vector<std::string> privmsgTexts; // UTF-8, in the order they arrive
    Counts expected;                       // for one pass over the wire
};

class Generator {
public:
    Workload Run() {
        for (const ChannelName& c : kJoined)
            m_work.channels.push_back({c.registered, {}});
        MakeNicks();

        // Distinct lines, as a real stream has: a few repeated ones would train the branch
        // predictors on the same bytes.
        // The kind is drawn first and kept while looking for a new line of it, so the mix holds.
        std::set<std::string> seen;
        while (m_work.lines < kLineCount && m_work.error.empty()) {
            const std::size_t roll = m_rng.Below(100);
            for (int attempt = 0;; ++attempt) {
                if (attempt == 1000)
                    return Fail("too few distinct lines of one kind");
                const Line line = roll < 60   ? Privmsg()
                                  : roll < 70 ? Membership()
                                  : roll < 85 ? Notice()
                                              : Numeric();
                if (seen.insert(line.utf8).second) {
                    Add(line);
                    break;
                }
            }
        }
        return std::move(m_work);
    }

private:
    // One line and what dispatching it must produce.
    struct Line {
        std::string utf8; // without CR LF
        Counts counts;
        std::optional<std::string> privmsgText; // UTF-8
    };

    Workload Fail(std::string why) {
        m_work.error = std::move(why);
        return std::move(m_work);
    }

    void MakeNicks() {
        std::set<std::string> nicks;
        while (nicks.size() < 64) {
            std::string nick = m_rng.Pick(kSyllables);
            nick += m_rng.Pick(kSyllables);
            if (m_rng.Percent(40))
                nick += m_rng.Pick(kSyllables);
            nick += m_rng.Pick(kNickSuffixes);
            if (nick != kOwnNick)
                nicks.insert(nick);
        }
        m_nicks.assign(nicks.begin(), nicks.end());
        // Each nick is in some of the channels, so a quit reaches zero, one or several of them.
        for (const std::string& nick : m_nicks)
            for (Channel& c : m_work.channels)
                if (m_rng.Percent(45))
                    c.members.insert(nick);
        for (const std::string& nick : m_nicks) {
            const std::string user = nick.substr(0, 8);
            // Drawn one by one: the order in which arguments are evaluated varies by compiler.
            const unsigned kind = unsigned(m_rng.Below(4));
            const unsigned a = unsigned(m_rng.Below(255));
            const unsigned b = unsigned(m_rng.Below(255));
            const unsigned c = unsigned(m_rng.Below(255));
            const unsigned big = unsigned(m_rng.Below(999999999));
            char host[96];
            if (kind == 0)
                std::snprintf(host, sizeof host, "~%s@p%u-ipngn%u.tokyo.example.ne.jp",
                              user.c_str(), 1000 + big % 9000, 100 + a);
            else if (kind == 1)
                std::snprintf(host, sizeof host, "%s@softbank%09u.bbtec.example.net", user.c_str(),
                              big);
            else if (kind == 2)
                std::snprintf(host, sizeof host, "~%s@KD%u.au-net.example.ne.jp", user.c_str(),
                              big % 999999);
            else
                std::snprintf(host, sizeof host, "%s@fl1-%u-%u-%u.tky.example.ad.jp", user.c_str(),
                              a, b, c);
            m_prefixes.push_back(nick + "!" + host);
        }
    }

    std::size_t PickNick() { return m_rng.Below(m_nicks.size()); }
    std::size_t PickChannel() { return m_rng.Below(std::size(kJoined)); }

    // Japanese chat: one to three phrases, now and then an ASCII word or an address to someone.
    std::string ChatText() {
        std::string text;
        if (m_rng.Percent(15))
            text = m_rng.Pick(m_nicks) + ": ";
        const std::size_t pieces = 1 + m_rng.Below(3);
        for (std::size_t i = 0; i < pieces; ++i) {
            if (i > 0)
                text += m_rng.Percent(50) ? "、" : " ";
            text += m_rng.Percent(80) ? m_rng.Pick(kPhrases) : m_rng.Pick(kAscii);
        }
        return text;
    }

    Line Privmsg() {
        const std::size_t c = PickChannel();
        Line line;
        line.privmsgText = ChatText();
        line.utf8 = ":" + m_prefixes[PickNick()] + " PRIVMSG " + kJoined[c].onWire + " :" +
                    *line.privmsgText;
        line.counts.channelEvent = 1;
        return line;
    }

    Line Membership() {
        const std::size_t n = PickNick();
        const std::size_t c = PickChannel();
        const std::size_t roll = m_rng.Below(10);
        Line line;
        line.utf8 = ":" + m_prefixes[n];
        if (roll < 4) {
            line.utf8 += std::string(" JOIN :") + kJoined[c].onWire;
            line.counts.channelEvent = 1;
        } else if (roll < 7) {
            line.utf8 += std::string(" PART ") + kJoined[c].onWire;
            if (const std::string reason = m_rng.Pick(kPartReasons); !reason.empty())
                line.utf8 += " :" + reason;
            line.counts.channelEvent = 1;
        } else {
            line.utf8 += std::string(" QUIT :") + m_rng.Pick(kQuitReasons);
            // The session hears of it, and so does every conversation the nick is in.
            line.counts.event = 1;
            for (const Channel& channel : m_work.channels)
                line.counts.channelEvent += channel.members.count(m_nicks[n]);
        }
        return line;
    }

    Line Notice() {
        Line line;
        if (m_rng.Percent(40)) {
            const std::string server = m_rng.Pick(kServers);
            line.utf8 = ":" + server + " NOTICE " + kOwnNick + " :" + m_rng.Pick(kServerNotices);
        } else {
            const std::string target = m_rng.Percent(70) ? kJoined[PickChannel()].onWire : kOwnNick;
            const std::string from = m_prefixes[PickNick()];
            const std::string notice = m_rng.Pick(kBotNotices);
            line.utf8 = ":" + from + " NOTICE " + target + " :" + notice + ChatText();
        }
        line.counts.event = 1;
        return line;
    }

    Line Numeric() {
        const std::size_t roll = m_rng.Below(100);
        const std::string to = std::string(" ") + kOwnNick + " ";
        const std::string server = m_rng.Pick(kServers);
        const std::string prefix = ":" + server;
        char number[48];
        Line line;
        if (roll < 10) {
            // Registration: 001 to 005, each with something that varies between servers.
            std::snprintf(number, sizeof number, "%u", unsigned(m_rng.Below(100000)));
            switch (m_rng.Below(5)) {
            case 0:
                line.utf8 = prefix + " 001" + to +
                            ":Welcome to the Internet Relay Network zephtal!~zeph@p" + number +
                            ".example.ne.jp";
                break;
            case 1:
                line.utf8 = prefix + " 002" + to + ":Your host is " + server +
                            ", running version 2.11.2p" + number;
                break;
            case 2:
                line.utf8 = prefix + " 003" + to + ":This server was created Mon Jan " + number +
                            " 2024 at 12:00:00 JST";
                break;
            case 3:
                line.utf8 = prefix + " 004" + to + server + " 2.11.2p" + number +
                            " aoOirw abeiIklmnoOpqrRstv";
                break;
            default:
                line.utf8 =
                    prefix + " 005" + to +
                    "RFC2812 PREFIX=(ov)@+ CHANTYPES=#&!+ MODES=3 CHANLIMIT=#&!+:" + number +
                    " NICKLEN=15 TOPICLEN=255 KICKLEN=255 MAXLIST=beIR:64 "
                    "CHANNELLEN=50 IDCHAN=!:5 CHANMODES=beIR,k,l,imnpstaqrzZ "
                    ":are supported by this server";
                break;
            }
            line.counts.reply = 1;
        } else if (roll < 20) {
            const std::string channel = kJoined[PickChannel()].onWire;
            line.utf8 = prefix + " 332" + to + channel + " :" + ChatText();
            line.counts.channelReply = 1;
        } else if (roll < 35) {
            // A names list: a run of the channel's members, some of them operators or voiced.
            const std::size_t c = PickChannel();
            line.utf8 = prefix + " 353" + to + "= " + kJoined[c].onWire + " :";
            const std::set<std::string>& members = m_work.channels[c].members;
            const std::size_t skip = m_rng.Below(members.size() / 2 + 1);
            std::size_t i = 0;
            for (const std::string& nick : members) {
                if (i++ < skip)
                    continue;
                if (line.utf8.size() + nick.size() > 440)
                    break;
                const std::size_t mark = m_rng.Below(10);
                line.utf8 += mark == 0 ? "@" : mark == 1 ? "+" : "";
                line.utf8 += nick + " ";
            }
            line.utf8.pop_back();
            line.counts.channelReply = 1;
        } else if (roll < 70) {
            line.utf8 = prefix + " 372" + to + ":" + m_rng.Pick(kMotd);
            if (m_rng.Percent(50))
                line.utf8 += m_rng.Pick(kPhrases);
            line.counts.reply = 1;
        } else {
            std::snprintf(number, sizeof number, "%u", unsigned(m_rng.Below(20)));
            const std::string channel = std::string(m_rng.Pick(kListWords)) + number;
            std::snprintf(number, sizeof number, "%u", unsigned(m_rng.Below(300) + 1));
            line.utf8 = prefix + " 322" + to + channel + " " + number + " :";
            if (m_rng.Percent(80))
                line.utf8 += ChatText();
            line.counts.reply = 1;
        }
        return line;
    }

    void Add(const Line& line) {
        const std::optional<std::string> jis =
            testsupport::Iconv("ISO-2022-JP", "UTF-8", line.utf8 + "\r\n");
        if (!jis || jis->size() > kMaxLine || jis->find('\0') != std::string::npos) {
            m_work.error = "cannot encode within " + std::to_string(kMaxLine) +
                           " bytes of ISO-2022-JP: " + line.utf8;
            return;
        }
        if (line.privmsgText) {
            m_work.privmsgTexts.push_back(*line.privmsgText);
            m_work.expected.privmsgTextBytes += std::int64_t(line.privmsgText->size());
        }
        m_work.wire += *jis;
        m_work.utf8 += line.utf8 + "\r\n";
        ++m_work.lines;
        Counts& e = m_work.expected;
        e.event += line.counts.event;
        e.reply += line.counts.reply;
        e.channelEvent += line.counts.channelEvent;
        e.channelReply += line.counts.channelReply;
    }

    Rng m_rng{20240601};
    Workload m_work;
    std::vector<std::string> m_nicks;
    std::vector<std::string> m_prefixes; // nick!user@host, by nick index
};

const Workload& TheWorkload() {
    static const Workload work = Generator().Run();
    return work;
}

// ---- Counting stand-ins for the session and its conversations --------------------------------

// Compares each received PRIVMSG text with the expected one, for the untimed check pass.
struct TextCheck {
    explicit TextCheck(const std::vector<std::string>* texts) : expected(texts) {}

    const std::vector<std::string>* expected;
    std::size_t next = 0;
    std::string mismatch;

    void See(const std::string& text) {
        if (!mismatch.empty())
            return;
        if (next >= expected->size())
            mismatch = "more PRIVMSG lines than were sent";
        else if (text != (*expected)[next])
            mismatch = "PRIVMSG text " + std::to_string(next) + " differs from iconv's";
        ++next;
    }
};

class CountingSession final : public IIrcSession, public IAlertDisplay {
public:
    void OnServerEvent(CIrcMessage*) override { ++counts.event; }
    void OnNumericReply(CIrcMessage*) override { ++counts.reply; }
    void OnErrorReply(CIrcMessage*) override { ++counts.error; }
    void OnConnectionError(const ConnectionError&) override { ++counts.error; }
    void PutServerConsoleLine(const std::string&) override { ++counts.console; }
    void PutClientNote(const std::string&) override { ++counts.console; }
    void ShowAlert(const std::string&) override { ++counts.alerts; }

    Counts counts;
};

class CountingConversation final : public IIrcConversation {
public:
    CountingConversation(const Channel& channel, Counts* counts, TextCheck* check)
        : m_channel(channel), m_counts(counts), m_check(check) {}

    const std::string& GetName() const override { return m_channel.name; }
    bool IsActive() const override { return true; }
    bool HasUser(const std::string& nick) const override {
        return m_channel.members.count(nick) != 0;
    }
    void SetSession(IIrcSession*) override {}
    void ApplyEvent(CIrcMessage* m) override {
        ++m_counts->channelEvent;
        if (m->type == msgPrivmsg) {
            m_counts->privmsgTextBytes += std::int64_t(m->text.size());
            if (m_check)
                m_check->See(m->text);
        }
    }
    void ApplyReply(CIrcMessage*) override { ++m_counts->channelReply; }

private:
    const Channel& m_channel;
    Counts* m_counts;
    TextCheck* m_check;
};

// A client in its channels, fed as its socket would feed it.
class Receiver {
public:
    // A user of a UTF-8 network has a UTF-8 profile: its names are the connection's own.
    Receiver(const Workload& work, TextCheck* check,
             zephtal::WireEncoding encoding = zephtal::WireEncoding::Jis)
        : m_client(&m_session, &m_session) {
        m_client.SetUser("zeph", kOwnNick);
        m_client.SetSendEncoding(encoding);
        m_conversations.reserve(work.channels.size());
        for (const Channel& c : work.channels) {
            m_conversations.emplace_back(c, &m_session.counts, check);
            m_client.RegisterChannel(&m_conversations.back());
        }
    }
    ~Receiver() {
        for (CountingConversation& c : m_conversations)
            m_client.UnregisterChannel(&c);
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    void Feed(std::string_view wire) {
        for (std::size_t at = 0; at < wire.size(); at += kReadPiece) {
            const std::size_t n = std::min(kReadPiece, wire.size() - at);
            m_framer.Append(wire.data() + at, n, [this](const std::string& line) {
                m_client.ProcessLine(line);
                return true;
            });
        }
    }

    // One piece as the socket read it.
    void FeedPiece(const char* data, std::size_t n) {
        m_framer.Append(data, n, [this](const std::string& line) {
            m_client.ProcessLine(line);
            return true;
        });
    }

    const Counts& GetCounts() const { return m_session.counts; }
    std::size_t Pending() const { return m_framer.Pending(); }

private:
    CountingSession m_session;
    std::vector<CountingConversation> m_conversations; // reserved: registered by address
    CIrcClient m_client;
    CLineFramer m_framer;
};

// One untimed pass with every PRIVMSG text compared: empty when the path delivered it all.
std::string CheckOnePass(const Workload& work, const std::string& wire,
                         zephtal::WireEncoding encoding) {
    TextCheck check(&work.privmsgTexts);
    Receiver receiver(work, &check, encoding);
    receiver.Feed(wire);
    if (!check.mismatch.empty())
        return check.mismatch;
    if (check.next != work.privmsgTexts.size())
        return "only " + std::to_string(check.next) + " of " +
               std::to_string(work.privmsgTexts.size()) + " PRIVMSG texts arrived";
    if (receiver.Pending() != 0)
        return "the framer holds an unfinished line";
    if (!(receiver.GetCounts() == work.expected))
        return "deliveries (" + Describe(receiver.GetCounts()) + ") are not the expected (" +
               Describe(work.expected) + ")";
    return {};
}

void BM_IrcReceive(benchmark::State& state, std::string Workload::*encoded) {
    const Workload& work = TheWorkload();
    if (!work.error.empty())
        return state.SkipWithError(work.error.c_str());
    const std::string& wire = work.*encoded;
    const zephtal::WireEncoding encoding =
        encoded == &Workload::utf8 ? zephtal::WireEncoding::Utf8 : zephtal::WireEncoding::Jis;
    const std::string checked = CheckOnePass(work, wire, encoding);
    if (!checked.empty())
        return state.SkipWithError(checked.c_str());

    Receiver receiver(work, nullptr, encoding);
    for (auto _ : state)
        receiver.Feed(wire);

    // Every timed pass has to have gone the whole way, or the rate means nothing.
    const Counts want = work.expected.Times(std::int64_t(state.iterations()));
    if (!(receiver.GetCounts() == want)) {
        const std::string why = "deliveries over the timed passes (" +
                                Describe(receiver.GetCounts()) + ") are not the expected (" +
                                Describe(want) + ")";
        return state.SkipWithError(why.c_str());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(work.lines));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(wire.size()));
    state.counters["lines_per_pass"] = double(work.lines);
    state.counters["line_bytes"] = double(wire.size()) / double(work.lines);
}

BENCHMARK_CAPTURE(BM_IrcReceive, Jis, &Workload::wire)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IrcReceive, Utf8, &Workload::utf8)->Unit(benchmark::kMillisecond);

// ---- The same lines over TLS ----------------------------------------------------------------

// A server and a client session joined by memory buffers, after a full handshake with a
// certificate made here: what the client's socket adds over TLS is the decryption of the records.
class TlsPair {
public:
    TlsPair() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        if (!key || !cert)
            return;
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
        m_serverContext = SSL_CTX_new(TLS_server_method());
        m_clientContext = SSL_CTX_new(TLS_client_method());
        SSL_CTX_use_certificate(m_serverContext, cert);
        SSL_CTX_use_PrivateKey(m_serverContext, key);
        X509_free(cert);
        EVP_PKEY_free(key);
        m_server = SSL_new(m_serverContext);
        m_client = SSL_new(m_clientContext);
        BIO* toClient = BIO_new(BIO_s_mem());
        BIO* toServer = BIO_new(BIO_s_mem());
        BIO_up_ref(toClient);
        BIO_up_ref(toServer);
        SSL_set_bio(m_server, toServer, toClient);
        SSL_set_bio(m_client, toClient, toServer);
        SSL_set_accept_state(m_server);
        SSL_set_connect_state(m_client);
        for (int round = 0; round < 10 && !m_ready; ++round) {
            const int c = SSL_do_handshake(m_client);
            const int s = SSL_do_handshake(m_server);
            m_ready = c == 1 && s == 1;
        }
    }
    ~TlsPair() {
        SSL_free(m_client);
        SSL_free(m_server);
        SSL_CTX_free(m_clientContext);
        SSL_CTX_free(m_serverContext);
    }
    TlsPair(const TlsPair&) = delete;
    TlsPair& operator=(const TlsPair&) = delete;

    bool Ready() const { return m_ready; }
    // The server sends the bytes: records wait in the client's buffer.
    bool ServerSends(std::string_view bytes) {
        std::size_t written = 0;
        return SSL_write_ex(m_server, bytes.data(), bytes.size(), &written) == 1 &&
               written == bytes.size();
    }
    // The client reads everything waiting, a socket-sized piece at a time.
    void ClientReads(Receiver& receiver) {
        char piece[kReadPiece];
        std::size_t got = 0;
        while (SSL_read_ex(m_client, piece, sizeof piece, &got) == 1)
            receiver.FeedPiece(piece, got);
        ERR_clear_error();
    }

private:
    SSL_CTX* m_serverContext = nullptr;
    SSL_CTX* m_clientContext = nullptr;
    SSL* m_server = nullptr;
    SSL* m_client = nullptr;
    bool m_ready = false;
};

void BM_IrcReceiveTls(benchmark::State& state) {
    const Workload& work = TheWorkload();
    if (!work.error.empty())
        return state.SkipWithError(work.error.c_str());
    TlsPair tls;
    if (!tls.Ready())
        return state.SkipWithError("the TLS handshake in memory failed");

    Receiver receiver(work, nullptr);
    for (auto _ : state) {
        // The server's encryption is not the client's cost.
        state.PauseTiming();
        const bool sent = tls.ServerSends(work.wire);
        state.ResumeTiming();
        if (!sent)
            return state.SkipWithError("the server could not write");
        tls.ClientReads(receiver);
    }

    const Counts want = work.expected.Times(std::int64_t(state.iterations()));
    if (!(receiver.GetCounts() == want)) {
        const std::string why = "deliveries over the timed passes (" +
                                Describe(receiver.GetCounts()) + ") are not the expected (" +
                                Describe(want) + ")";
        return state.SkipWithError(why.c_str());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(work.lines));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(work.wire.size()));
}

BENCHMARK(BM_IrcReceiveTls)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The client owns a QTimer; Qt wants the application object to exist before any timer.
    QCoreApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
