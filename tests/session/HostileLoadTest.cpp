// What a hostile server can make us hold: floods of private messages whose senders' names make
// no log folder, thousands of forced joins, conversations opening and closing for ever. The
// session must stay within its bounds: one report per connection, a budget of open log files,
// a cap on conversations and order numbers inside the drop-down's command range.
#include "session/SessionFixture.h"
#include "support/SmallDisk.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::SessionFixture;

// How many descriptors the process holds now.
std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

std::size_t CountContaining(const std::vector<std::string>& calls, const std::string& part) {
    std::size_t n = 0;
    for (const std::string& c : calls)
        n += c.find(part) != std::string::npos;
    return n;
}

// A nickname of the given length, different for each i.
std::string Nick(std::size_t bytes, std::size_t i) {
    const std::string number = std::to_string(i);
    return std::string(bytes - number.size(), 'n') + number;
}

std::string Channel(std::size_t i) { return "#c" + std::to_string(i); }

const char kLogError[] = "ログを記録できません";
const char kCapNotice[] = "開いている会話が上限";

class HostileLoad : public SessionFixture {
protected:
    // Private messages from `count` senders, one each, numbered from `first`.
    void PrivateFlood(std::size_t nickBytes, std::size_t first, std::size_t count) {
        std::vector<std::string> lines;
        for (std::size_t i = first; i < first + count; ++i)
            lines.push_back(":" + Nick(nickBytes, i) + "!u@h PRIVMSG me :hi " + std::to_string(i) +
                            "\r\n");
        Serve(lines);
    }

    // Serves the lines a hundred at a time, so each piece stays a short read for the client.
    void ServeInPieces(const std::vector<std::string>& lines) {
        for (std::size_t i = 0; i < lines.size(); i += 100)
            ASSERT_NO_FATAL_FAILURE(Serve(std::vector<std::string>(
                lines.begin() + long(i), lines.begin() + long(std::min(i + 100, lines.size())))));
    }
};

// ---- Log failures: told once per connection, never a flood of message boxes ----------------

struct LogFailureCase {
    const char* name;
    const char* logPath;   // inside the temporary folder
    const char* plainFile; // a regular file put in the way, or null
    std::size_t nickBytes;
    std::size_t alerts;        // per connection
    std::size_t consoleErrors; // per connection
};

void PrintTo(const LogFailureCase& c, std::ostream* os) { *os << c.name; }

class LogFailures : public HostileLoad, public ::testing::WithParamInterface<LogFailureCase> {};

TEST_P(LogFailures, AreToldOncePerConnectionAndEveryConversationStillOpens) {
    const LogFailureCase& c = GetParam();
    if (c.plainFile) {
        std::ofstream(Path(c.plainFile)) << "keep";
    }
    settings->SetString("LogPath", std::string(Path(c.logPath)));
    Connect();
    // A name over 255 bytes is refused by the file system (ENAMETOOLONG).
    constexpr std::size_t kFlood = 300;
    PrivateFlood(c.nickBytes, 0, kFlood);

    EXPECT_EQ(display.Only("ShowAlert").size(), c.alerts)
        << ::testing::PrintToString(display.Only("ShowAlert"));
    const std::vector<std::string> console = display.Only("AddConsoleLine");
    EXPECT_EQ(CountContaining(console, kLogError), c.consoleErrors);
    if (c.consoleErrors > 0) {
        // Marked as an error, naming the first target that failed.
        EXPECT_EQ(CountContaining(console, "エラー = " + std::string(kLogError) + ": " +
                                               Nick(c.nickBytes, 0) + "（"),
                  1u);
    }
    ASSERT_EQ(doc->ConversationCount(), kFlood);
    const std::vector<std::string> calls = display.calls;
    const std::set<std::string> shown(calls.begin(), calls.end());
    for (std::size_t i = 0; i < kFlood; ++i) {
        const std::string nick = Nick(c.nickBytes, i);
        ASSERT_NE(doc->FindConversation(nick), nullptr) << i;
        EXPECT_EQ(shown.count("OpenTargetViewBehind(" + nick + "||1)"), 1u) << i;
        EXPECT_EQ(shown.count("AddTargetLine(" + nick + "|" + nick + " >hi " + std::to_string(i) +
                              "\\r\\n|0)"),
                  1u)
            << i;
    }

    // A new connection tells again, once.
    doc->DisconnectAll("");
    display.calls.clear();
    Connect();
    PrivateFlood(c.nickBytes, kFlood, 20);
    EXPECT_EQ(display.Only("ShowAlert").size(), c.alerts);
    EXPECT_EQ(CountContaining(display.Only("AddConsoleLine"), kLogError), c.consoleErrors);
    EXPECT_EQ(doc->ConversationCount(), 20u);
    if (c.plainFile) {
        std::ifstream in(Path(c.plainFile));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Session, LogFailures,
    ::testing::Values(
        // The server names the folders: one console line, no box.
        LogFailureCase{"NicksTooLongForAFolder", "logs", nullptr, 300, 0, 1},
        // The user's own folder cannot be made: one box, for all the conversations.
        LogFailureCase{"LogFolderIsAFile", "plain", "plain", 9, 1, 0},
        LogFailureCase{"LogFolderBelowAFile", "plain/logs", "plain", 9, 1, 0},
        LogFailureCase{"NothingFails", "logs", nullptr, 9, 0, 0}),
    [](const ::testing::TestParamInfo<LogFailureCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(HostileLoad, ConversationsWhoseLogsOpenKeepLoggingAfterAnotherFailed) {
    Connect();
    Serve({":" + Nick(300, 0) + "!u@h PRIVMSG me :lost\r\n", ":bob!u@h PRIVMSG me :kept\r\n"});
    EXPECT_EQ(LogOf("bob"), "12:34 bob >kept\r\n");
    EXPECT_FALSE(doc->FindConversation(Nick(300, 0))->IsLogOpen());
}

// ---- Forced joins: open files and the conversation cap ---------------------------------------

// The disk under the logs fills while three channels talk: the user is told once per connection,
// in the console, and once that the logs go on; every line reaches its log in order.
TEST_F(HostileLoad, AFullDiskIsToldOnceAndTheLinesFollowOnceThereIsRoom) {
    using testsupport::SmallDisk;
    auto disk = std::make_unique<SmallDisk>(SmallDisk::Mounted, Path("disk"));
    if (!disk->Ready()) // not root: the file-size limit instead
        disk = std::make_unique<SmallDisk>(SmallDisk::Limited, Path("disk"));
    ASSERT_TRUE(disk->Ready());
    settings->SetString("LogPath", Path("disk/logs"));
    const std::vector<std::string> channels = {"#雑談", "#a", "#b"};
    const auto logFile = [&](const std::string& channel) {
        return Path("disk/logs/" + channel + "/" + now.toString("yyyyMMdd").toStdString() + ".log");
    };
    // Long enough that a channel's lines outgrow the room left in its file's last page.
    std::string padding = " ";
    for (int i = 0; i < 60; ++i)
        padding += "あ";
    const auto talk = [&](int from, int to) {
        std::vector<std::string> lines;
        for (int i = from; i < to; ++i)
            lines.push_back(":bob!u@h PRIVMSG " + channels[std::size_t(i) % 3] + " :発言" +
                            std::to_string(i) + padding + "\r\n");
        Serve(lines);
        QCoreApplication::processEvents();
    };
    const std::string failed = "ログを書き込めません: ";
    const std::string resumed = "ログの書き込みを再開しました: ";

    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection);
        Connect();
        Join(channels);
        const int base = connection * 1000;
        talk(base, base + 3);
        disk->Fill(logFile("#雑談"));
        talk(base + 3, base + 300);
        const std::vector<std::string> console = display.Only("AddConsoleLine");
        EXPECT_EQ(CountContaining(console, failed), 1u) << ::testing::PrintToString(console);
        EXPECT_EQ(CountContaining(console, "エラー = " + failed), 1u);
        EXPECT_EQ(CountContaining(console, disk->Reason()), 1u);
        EXPECT_EQ(display.Only("ShowAlert").size(), 0u);

        disk->MakeRoom();
        talk(base + 300, base + 303);
        EXPECT_EQ(CountContaining(display.Only("AddConsoleLine"), resumed), 1u);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            std::ifstream in(logFile(channels[c]), std::ios::binary);
            const std::string log = zephtal::SjisToUtf8(
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
            std::size_t at = 0;
            for (int i = base; i < base + 303; ++i) {
                if (std::size_t(i) % 3 != c)
                    continue;
                const std::size_t found =
                    log.find("bob >発言" + std::to_string(i) + padding + "\r\n", at);
                ASSERT_NE(found, std::string::npos) << channels[c] << " line " << i;
                at = found;
            }
        }
        doc->DisconnectAll("");
        display.calls.clear();
    }
}

TEST_F(HostileLoad, ForcedJoinsKeepTheirLogsWithinTheBudgetOfOpenFilesAndStopAtTheCap) {
    Connect();
    const std::size_t baseline = OpenDescriptors();
    const std::size_t mark = server.Lines().size();
    constexpr std::size_t kJoins = 2000;
    std::size_t most = 0;
    for (std::size_t first = 0; first < kJoins; first += 100) {
        std::vector<std::string> lines;
        for (std::size_t i = first; i < first + 100; ++i) {
            lines.push_back(":me!u@h JOIN :" + Channel(i) + "\r\n");
            lines.push_back(":bob!u@h PRIVMSG " + Channel(i) + " :line " + std::to_string(i) +
                            "\r\n");
        }
        Serve(lines);
        most = std::max(most, OpenDescriptors());
    }
    EXPECT_LE(most, baseline + COpenLogFiles().Budget());

    ASSERT_EQ(doc->ConversationCount(), CChatDoc::kMaxConversations);
    for (std::size_t i = 0; i < CChatDoc::kMaxConversations; ++i)
        ASSERT_EQ(LogOf(Channel(i)), "12:34 bob >line " + std::to_string(i) + "\r\n") << i;

    // Past the cap: no page, no log, told once, and left at the server.
    const std::vector<std::string> received = ReceivedSince(mark);
    const std::set<std::string> sent(received.begin(), received.end());
    for (std::size_t i = CChatDoc::kMaxConversations; i < kJoins; ++i) {
        EXPECT_EQ(doc->FindConversation(Channel(i)), nullptr) << i;
        EXPECT_EQ(sent.count("part " + Channel(i) + "\r\n"), 1u) << i;
        EXPECT_FALSE(fs::exists(Path("logs") + "/" + Channel(i))) << i;
    }
    EXPECT_EQ(sent.size(), kJoins - CChatDoc::kMaxConversations) << "nothing else was sent";
    EXPECT_EQ(CountContaining(display.Only("AddConsoleLine"), kCapNotice), 1u);
    EXPECT_EQ(CountContaining(display.Only("OpenTargetView"), "OpenTargetView(#c"),
              CChatDoc::kMaxConversations);

    // The server's PARTs back close nothing here, and the page shown stays.
    const std::string current = CurrentName();
    display.calls.clear();
    std::vector<std::string> parts;
    for (std::size_t i = CChatDoc::kMaxConversations; i < kJoins; ++i)
        parts.push_back(":me!u@h PART " + Channel(i) + "\r\n");
    ServeInPieces(parts);
    EXPECT_EQ(display.calls, std::vector<std::string>{});
    EXPECT_EQ(CurrentName(), current);
    EXPECT_EQ(doc->ConversationCount(), CChatDoc::kMaxConversations);
}

// ---- Order numbers: distinct, inside the drop-down's range, each entry its own --------------

struct NumberCase {
    const char* name;
    std::vector<std::string> (*lines)();
    std::size_t open; // conversations left open
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> JoinsPastTheCap() {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < CChatDoc::kMaxConversations + 200; ++i)
        lines.push_back(":me!u@h JOIN :" + Channel(i) + "\r\n");
    return lines;
}

// Always one channel left open with the highest number while the others come and go: the
// numbers climb past the end of the range.
std::vector<std::string> ChurnPastTheEndOfTheRange() {
    std::vector<std::string> lines{":me!u@h JOIN :#stay\r\n"};
    for (std::size_t i = 0; i < std::size_t(CChatDoc::kLastOrder) + 200; ++i) {
        lines.push_back(":me!u@h JOIN :" + Channel(i) + "\r\n");
        if (i > 0)
            lines.push_back(":me!u@h PART " + Channel(i - 1) + "\r\n");
    }
    return lines;
}

// Channels and private conversations share the cap.
std::vector<std::string> PrivateConversationsCountToo() {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < CChatDoc::kMaxConversations - 10; ++i)
        lines.push_back(":me!u@h JOIN :" + Channel(i) + "\r\n");
    for (std::size_t i = 0; i < 30; ++i)
        lines.push_back(":" + Nick(9, i) + "!u@h PRIVMSG me :hi\r\n");
    return lines;
}

// At the cap, parts make room and joins fill it again.
std::vector<std::string> ChurnAtTheCap() {
    std::vector<std::string> lines = JoinsPastTheCap();
    for (std::size_t i = 0; i < 100; ++i)
        lines.push_back(":me!u@h PART " + Channel(i * 7) + "\r\n");
    for (std::size_t i = 5000; i < 5300; ++i)
        lines.push_back(":me!u@h JOIN :" + Channel(i) + "\r\n");
    return lines;
}

class OrderNumbers : public HostileLoad, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(OrderNumbers, StayDistinctInsideTheRangeAndEachEntryActsOnItsOwnConversation) {
    settings->SetString("LogPath", ""); // thousands of conversations: the numbers, not the logs
    Connect();
    ServeInPieces(GetParam().lines());
    ASSERT_EQ(doc->ConversationCount(), GetParam().open);
    ASSERT_LE(doc->ConversationCount(), CChatDoc::kMaxConversations);

    const auto entries = doc->ListConversations();
    ASSERT_EQ(entries.size(), GetParam().open);
    std::set<int> numbers;
    for (const auto& [name, n] : entries) {
        EXPECT_GE(n, 1) << name;
        EXPECT_LE(n, CChatDoc::kLastOrder) << name;
        EXPECT_TRUE(numbers.insert(n).second) << name << " shares " << n;
        EXPECT_LT(command::ConversationBase + n, command::StoredChannelBase);
    }

    // Each drop-down entry leaves its own conversation: a channel at the server, a private one
    // here.
    for (const auto& [name, n] : entries) {
        SCOPED_TRACE(name);
        const int id = command::ConversationBase + n;
        ASSERT_TRUE(doc->IsCommandEnabled(id));
        const std::size_t mark = server.Lines().size();
        const bool isPrivate = doc->FindConversation(name)->IsPrivate();
        doc->ExecuteCommand(id);
        if (isPrivate) {
            EXPECT_EQ(doc->FindConversation(name), nullptr);
            EXPECT_TRUE(ReceivedSince(mark).empty());
        } else {
            EXPECT_EQ(ReceivedSince(mark),
                      std::vector<std::string>{"part " + std::string(name) + "\r\n"});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Session, OrderNumbers,
    ::testing::Values(NumberCase{"ForcedJoinsPastTheCap", JoinsPastTheCap,
                                 CChatDoc::kMaxConversations},
                      NumberCase{"ChurnPastTheEndOfTheRange", ChurnPastTheEndOfTheRange, 2},
                      NumberCase{"PrivateConversationsCountToo", PrivateConversationsCountToo,
                                 CChatDoc::kMaxConversations},
                      NumberCase{"ChurnAtTheCap", ChurnAtTheCap, CChatDoc::kMaxConversations}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

TEST_F(HostileLoad, PrivateMessagesPastTheCapReachTheConsoleAndTheUsersOwnRequestsAreAnswered) {
    settings->SetString("LogPath", "");
    settings->SetString("Channel1", "#stored");
    Connect();
    Serve({":irc.example 376 me :End of MOTD\r\n"});
    ServeInPieces(JoinsPastTheCap());
    display.calls.clear();
    Serve({":carol!u@h PRIVMSG me :still heard\r\n", ":carol!u@h PRIVMSG me :\x01"
                                                     "ACTION waves\x01\r\n"});
    EXPECT_EQ(doc->FindConversation("carol"), nullptr);
    EXPECT_EQ(display.Only("OpenTargetView"), std::vector<std::string>{});
    EXPECT_EQ(display.Only("AddConsoleLine"),
              (std::vector<std::string>{"AddConsoleLine(carolさんより >still heard\\n|0)",
                                        "AddConsoleLine(carolさんより >* carol waves\\n|0)"}));

    // The user asking is told every time, though the server's doing was told once, and no
    // JOIN goes out that would only be parted again.
    display.calls.clear();
    const std::size_t mark = server.Lines().size();
    EXPECT_FALSE(doc->OpenPrivateConversation("dave"));
    EXPECT_FALSE(doc->OpenPrivateConversation("dave"));
    doc->ExecuteInput("/join #new");
    doc->ExecuteCommand(command::StoredChannelBase + 1);
    EXPECT_EQ(CountContaining(display.Only("AddConsoleLine"), kCapNotice), 4u);
    EXPECT_EQ(doc->FindConversation("dave"), nullptr);
    EXPECT_EQ(ReceivedSince(mark), std::vector<std::string>{});

    // A conversation that closes makes room again.
    doc->ExecuteInput("/part #c0");
    Serve({":me!u@h PART #c0\r\n"});
    doc->ExecuteInput("/join #new");
    EXPECT_EQ(ReceivedSince(mark), (std::vector<std::string>{"part #c0\r\n", "join #new\r\n"}));
}

} // namespace
