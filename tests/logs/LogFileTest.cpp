// Daily conversation logs on real files in a temporary folder, with a clock the tests move.
#include "logs/LogFile.h"

#include "FileBytes.h"
#include "platform/ShiftJis.h"
#include "platform/Utf8.h"
#include "platform/WireText.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using logtest::ReadBytes;
using logtest::WriteBytes;
using zephtal::SjisToUtf8;

namespace {

QDateTime At(QDate date, int hour, int minute) {
    return QDateTime(date, QTime(hour, minute), QTimeZone::utc());
}

// Every path under the folder, relative to it.
std::set<std::string> Tree(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        out.insert(fs::relative(it->path(), folder).string());
    return out;
}

// The permission bits of a file or folder.
unsigned Mode(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 07777;
    return st.st_mode & 07777;
}

// How many descriptors the process holds now.
std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// A failure names whose folder failed and why, for the user to read: never an empty reason,
// always Japanese text.
void ExpectFailure(const LogOpenResult& result, LogOpenResult::Outcome outcome) {
    EXPECT_EQ(result.outcome, outcome);
    EXPECT_FALSE(result.reason.empty());
    EXPECT_TRUE(zephtal::IsUtf8AboveAscii(result.reason)) << result.reason;
    EXPECT_FALSE(result.folder.empty());
}

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }

    fs::path Root() const { return fs::path(m_temp.path().toStdString()); }
    // The setting holds Shift_JIS; the paths here are UTF-8.
    void SetLogPath(const fs::path& folder) {
        m_store.SetString("LogPath", std::string(folder.string()));
    }
    fs::path CurrentFile() const { return fs::path(m_log.Directory() + m_log.FileName()); }

    QTemporaryDir m_temp;
    CSettingsStore m_store{m_temp.path() + "/Chat.conf"};
    QDateTime m_now = At(QDate(2024, 1, 5), 9, 0);
    CLogFile m_log{m_store, nullptr, [this] { return m_now; }};
};

TEST_F(LogFileTest, LineIsStampedAndWrittenAsShiftJisWithCrLf) {
    SetLogPath(Root() / "ログ"); // the setting's Shift_JIS must reach the disk as UTF-8
    m_now = At(QDate(2024, 1, 5), 9, 7);
    ASSERT_TRUE(m_log.OpenLog("#zephtal"));
    // "ソ" and "表" end in 0x5C, and no trail byte may be taken for a line end.
    m_log.WriteLine(std::string("こんにちは、ソ表示\n"));
    m_now = At(QDate(2024, 1, 5), 21, 45);
    m_log.WriteLine("two\n");
    m_log.WriteLine("private line\r\n"); // already CR LF: still one line end

    const fs::path file = Root() / "ログ" / "#zephtal" / "20240105.log";
    EXPECT_EQ(ReadBytes(file), "09:07 " + std::string("こんにちは、ソ表示") +
                                   "\r\n21:45 two\r\n21:45 private line\r\n");
    EXPECT_EQ(CurrentFile().lexically_normal(), file.lexically_normal());
}

TEST_F(LogFileTest, ExistingDayFileIsAppendedToNotTruncated) {
    SetLogPath(Root() / "logs");
    const fs::path file = Root() / "logs" / "#ch" / "20240105.log";
    fs::create_directories(file.parent_path());
    const std::string earlier = "08:00 " + std::string("前の行") + "\r\n08:30 old\r\n";
    WriteBytes(file, earlier);

    ASSERT_TRUE(m_log.OpenLog("#ch"));
    EXPECT_EQ(ReadBytes(file), earlier); // opening alone changes nothing
    m_log.WriteLine("new\n");
    EXPECT_EQ(ReadBytes(file), earlier + "09:00 new\r\n");
}

struct DayChange {
    const char* name;
    QDate before;
    QDate after;
    const char* beforeFile;
    const char* afterFile;
};

void PrintTo(const DayChange& c, std::ostream* os) { *os << c.name; }

class LogDayChange : public LogFileTest, public ::testing::WithParamInterface<DayChange> {};

TEST_P(LogDayChange, LinesAfterMidnightGoToTheNextDaysFile) {
    const DayChange& c = GetParam();
    SetLogPath(Root() / "logs");
    m_now = At(c.before, 23, 58);
    ASSERT_TRUE(m_log.OpenLog("#ch"));
    m_log.WriteLine("a\n");
    m_now = At(c.before, 23, 59);
    m_log.WriteLine("b\n");
    m_now = At(c.after, 0, 0);
    m_log.WriteLine("c\n");
    m_now = At(c.after, 0, 1);
    m_log.WriteLine("d\n");

    const fs::path folder = Root() / "logs" / "#ch";
    EXPECT_EQ(Tree(folder), (std::set<std::string>{c.beforeFile, c.afterFile}));
    EXPECT_EQ(ReadBytes(folder / c.beforeFile), "23:58 a\r\n23:59 b\r\n");
    EXPECT_EQ(ReadBytes(folder / c.afterFile), "00:00 c\r\n00:01 d\r\n");
    EXPECT_EQ(m_log.ReadAll(), "00:00 c\n00:01 d\n");
    EXPECT_EQ(m_log.FileName(), c.afterFile); // the file in use, not the one it started with
}

INSTANTIATE_TEST_SUITE_P(
    Logs, LogDayChange,
    ::testing::Values(DayChange{"WithinMonth", QDate(2024, 3, 5), QDate(2024, 3, 6), "20240305.log",
                                "20240306.log"},
                      DayChange{"MonthEnd", QDate(2024, 4, 30), QDate(2024, 5, 1), "20240430.log",
                                "20240501.log"},
                      DayChange{"LeapDay", QDate(2024, 2, 28), QDate(2024, 2, 29), "20240228.log",
                                "20240229.log"},
                      DayChange{"LeapFebruaryEnd", QDate(2024, 2, 29), QDate(2024, 3, 1),
                                "20240229.log", "20240301.log"},
                      DayChange{"YearEnd", QDate(2023, 12, 31), QDate(2024, 1, 1), "20231231.log",
                                "20240101.log"}),
    [](const ::testing::TestParamInfo<DayChange>& info) { return std::string(info.param.name); });

TEST_F(LogFileTest, MonthlyFileFormatKeepsOneFileAcrossDaysOfAMonth) {
    SetLogPath(Root() / "logs");
    m_store.SetString("FileFormat", "%Y%m");
    m_now = At(QDate(2024, 5, 10), 23, 59);
    ASSERT_TRUE(m_log.OpenLog("#ch"));
    m_log.WriteLine("a\n");
    m_now = At(QDate(2024, 5, 11), 0, 1);
    m_log.WriteLine("b\n");
    m_now = At(QDate(2024, 5, 31), 23, 59);
    m_log.WriteLine("c\n");
    m_now = At(QDate(2024, 6, 1), 0, 0);
    m_log.WriteLine("d\n");

    const fs::path folder = Root() / "logs" / "#ch";
    EXPECT_EQ(Tree(folder), (std::set<std::string>{"202405.log", "202406.log"}));
    EXPECT_EQ(ReadBytes(folder / "202405.log"), "23:59 a\r\n00:01 b\r\n23:59 c\r\n");
    EXPECT_EQ(ReadBytes(folder / "202406.log"), "00:00 d\r\n");
}

TEST_F(LogFileTest, ReadAllGivesWholeFileWithLfAndWritingGoesOnAtTheEnd) {
    SetLogPath(Root() / "logs");
    ASSERT_TRUE(m_log.OpenLog("#ch"));
    // "09:00 " and 504 letters put the first CR LF at bytes 510 and 511, astride a 511-byte read.
    const std::string first(504, 'x');
    const std::string longLine = std::string("長い行") + std::string(700, 'y');
    m_log.WriteLine(first + "\n");
    m_log.WriteLine(longLine + "\n");
    const std::string written = "09:00 " + first + "\n09:00 " + longLine + "\n";
    EXPECT_EQ(m_log.ReadAll(), written);

    m_now = At(QDate(2024, 1, 5), 9, 1);
    m_log.WriteLine("after\n");
    EXPECT_EQ(m_log.ReadAll(), written + "09:01 after\n");

    m_log.CloseLog();
    EXPECT_EQ(m_log.ReadAll(), "");
    m_now = At(QDate(2024, 1, 5), 9, 2);
    ASSERT_TRUE(m_log.OpenLog("#ch"));
    m_log.WriteLine("again\n");
    EXPECT_EQ(m_log.ReadAll(), written + "09:01 after\n09:02 again\n");
    EXPECT_EQ(ReadBytes(CurrentFile()),
              "09:00 " + first + "\r\n09:00 " + longLine + "\r\n09:01 after\r\n09:02 again\r\n");
}

TEST_F(LogFileTest, LogFolderThatCannotBeCreatedIsTheRootsFailureAndLeavesTheLogClosed) {
    // Below a regular file no folder can be made, whatever the user's rights.
    const fs::path plain = Root() / "plain";
    WriteBytes(plain, "keep");
    for (const fs::path& logPath : {plain, plain / "logs"}) {
        SCOPED_TRACE(logPath.string());
        SetLogPath(logPath);
        const LogOpenResult result = m_log.OpenLog("#ch");
        EXPECT_FALSE(result);
        ExpectFailure(result, LogOpenResult::RootFailed);
        EXPECT_EQ(result.folder, std::string(logPath.string()));
        EXPECT_FALSE(m_log.IsOpen());
        m_log.WriteLine("lost\n");
        EXPECT_EQ(m_log.ReadAll(), "");
        EXPECT_EQ(ReadBytes(plain), "keep");
        EXPECT_EQ(Tree(Root()), std::set<std::string>{"plain"});
    }
}

TEST_F(LogFileTest, EmptyLogPathMeansNoLogAndNothingOnDisk) {
    // A relative folder would land in the working folder, so make that one watched too.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const fs::path previous = fs::current_path();
    fs::current_path(work.path().toStdString());
    for (const bool setExplicitly : {false, true}) {
        SCOPED_TRACE(setExplicitly ? "set to empty" : "never set");
        if (setExplicitly)
            m_store.SetString("LogPath", "");
        EXPECT_EQ(m_log.OpenLog("#ch").outcome, LogOpenResult::Off);
        EXPECT_FALSE(m_log.IsOpen());
        m_log.WriteLine("lost\n");
        EXPECT_EQ(m_log.ReadAll(), "");
        EXPECT_TRUE(Tree(work.path().toStdString()).empty());
        EXPECT_TRUE(Tree(Root()).empty());
    }
    fs::current_path(previous);
}

enum class Outcome { Either, Opens, Refused };

struct Hostile {
    const char* label;
    std::string target;
    Outcome outcome;
};

TEST_F(LogFileTest, EveryTargetGetsItsOwnFolderDirectlyInsideLogPathOrIsRefused) {
    // Code page 932 decodes both members of each pair to one character (U+2252, U+7E8A).
    ASSERT_EQ(SjisToUtf8("\x87\x90"), SjisToUtf8("\x81\xE0"));
    ASSERT_EQ(SjisToUtf8("\xED\x40"), SjisToUtf8("\xFA\x5C"));
    std::string longJapanese; // 200 bytes of Shift_JIS, 300 of UTF-8
    for (int i = 0; i < 100; ++i)
        longJapanese += std::string("あ");

    const std::vector<Hostile> cases = {
        {"dot dot slash", "../x", Outcome::Either},
        {"dot dot", "..", Outcome::Either},
        {"dot", ".", Outcome::Either},
        {"slash inside", "a/b", Outcome::Either},
        {"absolute", "/etc", Outcome::Either},
        {"slash", "/", Outcome::Either},
        {"escaped slash", "%2F", Outcome::Either},
        {"percent", "%", Outcome::Either},
        {"control character", "#ch\x01", Outcome::Either},
        {"NUL", std::string("#a\0b", 4), Outcome::Either},
        {"lone lead byte", "\x82", Outcome::Either},
        {"lead byte before slash", "\x81/..", Outcome::Either},
        {"lead byte before dot dot", "\x81../x", Outcome::Either},
        {"Japanese", std::string("#日本"), Outcome::Opens},
        {"NEC row 13", "#\x87\x90", Outcome::Opens},
        {"JIS", "#\x81\xE0", Outcome::Opens},
        {"NEC-selected IBM", "#\xED\x40", Outcome::Opens},
        {"IBM extension", "#\xFA\x5C", Outcome::Opens},
        {"empty", "", Outcome::Refused},
        {"300 letters", std::string(300, 'a'), Outcome::Refused},
        {"100 Japanese characters", longJapanese, Outcome::Either},
    };

    const fs::path logs = Root() / "logs";
    fs::create_directory(logs);
    SetLogPath(logs);
    const fs::path canonicalLogs = fs::canonical(logs);
    std::map<std::string, std::string> folders; // folder name -> label
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.label);
        const std::set<std::string> before = Tree(logs);
        const LogOpenResult result = m_log.OpenLog(c.target);
        const bool opened = result.outcome == LogOpenResult::Opened;
        EXPECT_EQ(opened, m_log.IsOpen());
        if (c.outcome != Outcome::Either) {
            EXPECT_EQ(opened, c.outcome == Outcome::Opens);
        }

        if (opened) {
            m_log.WriteLine("x\n");
            const fs::path file = CurrentFile();
            ASSERT_TRUE(fs::is_regular_file(file));
            EXPECT_EQ(ReadBytes(file), "09:00 x\r\n");
            const fs::path folder = fs::canonical(file).parent_path();
            EXPECT_EQ(folder.parent_path(), canonicalLogs);
            const auto [at, isNew] = folders.emplace(folder.filename().string(), c.label);
            EXPECT_TRUE(isNew) << "shares its folder with " << at->second;
        } else {
            // The log folder itself is fine: only the target's name is at fault.
            ExpectFailure(result, LogOpenResult::TargetFailed);
            EXPECT_EQ(Tree(logs), before);
        }
        // Only one level of folders, each holding only day files.
        for (const std::string& entry : Tree(logs)) {
            const fs::path relative(entry);
            const fs::path inside = logs / relative;
            const auto depth = std::distance(relative.begin(), relative.end());
            EXPECT_TRUE((depth == 1 && fs::is_directory(inside)) ||
                        (depth == 2 && fs::is_regular_file(inside)))
                << entry;
        }
        EXPECT_EQ(Tree(Root()).count("logs"), 1u);
        EXPECT_EQ(Tree(Root()).size(), Tree(logs).size() + 1) << "something outside LogPath";
    }
    EXPECT_EQ(folders.count("#日本"), 1u) << "a Japanese name stays readable";
}

struct FolderFailure {
    const char* label;
    const char* logPath;   // inside the temporary folder
    const char* plainFile; // a regular file put in the way first, or null
    std::string target;
    LogOpenResult::Outcome outcome;
};

void PrintTo(const FolderFailure& c, std::ostream* os) { *os << c.label; }

class LogFolderFailures : public LogFileTest,
                          public ::testing::WithParamInterface<FolderFailure> {};

// The user's own folder and a folder named after the server's word fail differently, so the
// caller can tell the user about the one and not let the server raise message boxes with the other.
TEST_P(LogFolderFailures, SayWhoseFolderFailed) {
    const FolderFailure& c = GetParam();
    if (c.plainFile) {
        fs::create_directories((Root() / c.plainFile).parent_path());
        WriteBytes(Root() / c.plainFile, "keep");
    }
    SetLogPath(Root() / c.logPath);
    const LogOpenResult result = m_log.OpenLog(c.target);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(m_log.IsOpen(), c.outcome == LogOpenResult::Opened);
    if (c.outcome == LogOpenResult::Opened) {
        m_log.WriteLine("x\n");
        EXPECT_EQ(ReadBytes(CurrentFile()), "09:00 x\r\n");
    } else {
        ExpectFailure(result, c.outcome);
    }
    if (c.plainFile) {
        EXPECT_EQ(ReadBytes(Root() / c.plainFile), "keep");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Logs, LogFolderFailures,
    ::testing::Values(FolderFailure{"LogFolderIsAFile", "plain", "plain", "#ch",
                                    LogOpenResult::RootFailed},
                      FolderFailure{"LogFolderBelowAFile", "plain/logs", "plain", "#ch",
                                    LogOpenResult::RootFailed},
                      FolderFailure{"FileWhereTheTargetsFolderGoes", "logs", "logs/#ch", "#ch",
                                    LogOpenResult::TargetFailed},
                      FolderFailure{"NameTooLongForAFolder", "logs", nullptr, std::string(300, 'a'),
                                    LogOpenResult::TargetFailed},
                      FolderFailure{"NoName", "logs", nullptr, "", LogOpenResult::TargetFailed},
                      FolderFailure{"MissingLogFolderIsMade", "new/deeper/logs", nullptr, "#ch",
                                    LogOpenResult::Opened}),
    [](const ::testing::TestParamInfo<FolderFailure>& info) {
        return std::string(info.param.label);
    });

class LogModes : public LogFileTest, public ::testing::WithParamInterface<mode_t> {};

TEST_P(LogModes, NewFoldersAndFilesAreTheUsersAloneWhateverTheUmask) {
    const fs::path documents = Root() / "docs";
    fs::create_directory(documents);
    fs::permissions(documents, fs::perms(0755));
    const mode_t previous = ::umask(GetParam());
    SetLogPath(documents / "chat" / "logs"); // two folders the log makes, in one it finds
    const bool opened = bool(m_log.OpenLog("#ch"));
    m_log.WriteLine("x\n");
    ::umask(previous);
    ASSERT_TRUE(opened);

    EXPECT_EQ(Mode(documents), 0755u) << "a folder the user had stays as it was";
    EXPECT_EQ(Mode(documents / "chat"), 0700u);
    EXPECT_EQ(Mode(documents / "chat" / "logs"), 0700u);
    EXPECT_EQ(Mode(documents / "chat" / "logs" / "#ch"), 0700u);
    EXPECT_EQ(Mode(CurrentFile()), 0600u);
    EXPECT_EQ(ReadBytes(CurrentFile()), "09:00 x\r\n");
}

INSTANTIATE_TEST_SUITE_P(Logs, LogModes, ::testing::Values(mode_t(022), mode_t(0), mode_t(077)),
                         [](const ::testing::TestParamInfo<mode_t>& info) {
                             std::ostringstream name;
                             name << "Umask0" << std::oct << info.param;
                             return name.str();
                         });

TEST_F(LogFileTest, AnEarlierLogReadableByOthersIsTightenedAndKept) {
    SetLogPath(Root() / "logs");
    const fs::path folder = Root() / "logs" / "#ch";
    const fs::path file = folder / "20240105.log";
    fs::create_directories(folder);
    WriteBytes(file, "08:00 old\r\n");
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(file, fs::perms(0644));

    ASSERT_TRUE(m_log.OpenLog("#ch"));
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(ReadBytes(file), "08:00 old\r\n");
    m_log.WriteLine("new\n");
    EXPECT_EQ(ReadBytes(file), "08:00 old\r\n09:00 new\r\n");
}

TEST_F(LogFileTest, TheFileUsedLeastRecentlyIsClosedFirstAndOpensAgainWhenNext) {
    SetLogPath(Root() / "logs");
    COpenLogFiles files(2);
    const auto clock = [this] { return m_now; };
    CLogFile a(m_store, &files, clock), b(m_store, &files, clock), c(m_store, &files, clock);
    ASSERT_TRUE(a.OpenLog("#a"));
    ASSERT_TRUE(b.OpenLog("#b"));
    a.WriteLine("a1\n"); // a is now more recent than b
    ASSERT_TRUE(c.OpenLog("#c"));
    EXPECT_TRUE(a.HoldsFile());
    EXPECT_FALSE(b.HoldsFile());
    EXPECT_TRUE(c.HoldsFile());
    EXPECT_TRUE(b.IsOpen()) << "still the log's file, only not held open";
    EXPECT_EQ(files.OpenCount(), 2u);

    // The closed one opens again for appending, at the cost of the least recent.
    m_now = At(QDate(2024, 1, 5), 9, 1);
    b.WriteLine("b1\n");
    EXPECT_FALSE(a.HoldsFile());
    EXPECT_EQ(b.ReadAll(), "09:01 b1\n");
    EXPECT_EQ(a.ReadAll(), "09:00 a1\n"); // read back though it was closed
    EXPECT_EQ(files.OpenCount(), 2u);

    // A closed log still moves to the next day's file, and a closing log gives its place back.
    m_now = At(QDate(2024, 1, 6), 0, 0);
    c.WriteLine("c1\n");
    EXPECT_EQ(c.FileName(), "20240106.log");
    QCoreApplication::processEvents(); // the burst ends: its lines reach the files
    EXPECT_EQ(ReadBytes(Root() / "logs" / "#c" / "20240106.log"), "00:00 c1\r\n");
    EXPECT_EQ(ReadBytes(Root() / "logs" / "#c" / "20240105.log"), "");
    c.CloseLog();
    EXPECT_EQ(files.OpenCount(), 1u);
}

TEST_F(LogFileTest, ThousandsOfLogsKeepTheirLinesWithinTheBudgetOfOpenFiles) {
    SetLogPath(Root() / "logs");
    COpenLogFiles files;
    const std::size_t baseline = OpenDescriptors();
    std::vector<std::unique_ptr<CLogFile>> logs;
    const auto name = [](std::size_t i) { return "#c" + std::to_string(i); };
    std::size_t most = 0;
    for (std::size_t i = 0; i < 2000; ++i) {
        logs.push_back(std::make_unique<CLogFile>(m_store, &files, [this] { return m_now; }));
        ASSERT_TRUE(logs.back()->OpenLog(name(i))) << i;
        logs.back()->WriteLine("first " + std::to_string(i) + "\n");
        most = std::max(most, OpenDescriptors());
    }
    // Round again, oldest first: every file was closed and opens again for one line.
    m_now = At(QDate(2024, 1, 5), 9, 1);
    for (std::size_t i = 0; i < logs.size(); ++i) {
        logs[i]->WriteLine("second " + std::to_string(i) + "\n");
        most = std::max(most, OpenDescriptors());
    }
    EXPECT_LE(most, baseline + files.Budget());
    EXPECT_EQ(files.OpenCount(), files.Budget());

    QCoreApplication::processEvents(); // the burst ends: its lines reach the files
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const std::string n = std::to_string(i);
        ASSERT_EQ(ReadBytes(Root() / "logs" / name(i) / "20240105.log"),
                  "09:00 first " + n + "\r\n09:01 second " + n + "\r\n");
    }
    EXPECT_EQ(logs.front()->ReadAll(), "09:00 first 0\n09:01 second 0\n");
    logs.clear();
    EXPECT_EQ(files.OpenCount(), 0u);
    EXPECT_EQ(OpenDescriptors(), baseline);
}

} // namespace
