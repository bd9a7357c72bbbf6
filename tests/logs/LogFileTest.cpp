// Daily conversation logs on real files in a temporary folder, with a clock the tests move.
#include "logs/LogFile.h"

#include "FileBytes.h"
#include "platform/ShiftJis.h"
#include "platform/Utf8.h"
#include "platform/WireText.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using logtest::ReadBytes;
using logtest::WriteBytes;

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
    m_log.WriteLine("こんにちは、ソ表示\n");
    m_now = At(QDate(2024, 1, 5), 21, 45);
    m_log.WriteLine("two\n");
    m_log.WriteLine("private line\r\n"); // already CR LF: still one line end

    const fs::path file = Root() / "ログ" / "#zephtal" / "20240105.log";
    EXPECT_EQ(ReadBytes(file), "09:07 \x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x41\x83\x5C"
                               "\x95\x5C\x8E\xA6\r\n21:45 two\r\n21:45 private line\r\n");
    EXPECT_EQ(m_log.ReadAll(), "09:07 こんにちは、ソ表示\n21:45 two\n21:45 private line\n");
    EXPECT_EQ(CurrentFile().lexically_normal(), file.lexically_normal());
}

struct FoundFile {
    const char* label;
    std::string bytes;    // the day file as found
    std::string readBack; // what ReadAll gives for it
    bool utf8;            // the encoding lines go on in
};

TEST_F(LogFileTest, ExistingDayFileIsAppendedToInItsOwnEncodingWhateverTheSetting) {
    const std::vector<FoundFile> files = {
        // What every earlier version wrote: "前の行" in Shift_JIS, no mark.
        {"previous version's Shift_JIS", "08:00 \x91\x4F\x82\xCC\x8D\x73\r\n08:30 old\r\n",
         "08:00 前の行\n08:30 old\n", false},
        {"started in UTF-8",
         "\xEF\xBB\xBF"
         "08:00 前の行😀\r\n",
         "08:00 前の行😀\n", true},
        // Too short to be the mark: Shift_JIS, read without dropping a byte; its cut-off line is
        // ended before the next record.
        {"only ASCII", "x", "x", false},
    };
    int n = 0;
    for (const FoundFile& f : files)
        for (const int setting : {settings::kLogShiftJis, settings::kLogUtf8}) {
            SCOPED_TRACE(std::string(f.label) + ", setting " + std::to_string(setting));
            SetLogPath(Root() / "logs");
            settings::Set(m_store, settings::LogEncoding, setting);
            const std::string target = "#ch" + std::to_string(++n);
            const fs::path file = Root() / "logs" / target / "20240105.log";
            fs::create_directories(file.parent_path());
            WriteBytes(file, f.bytes);

            ASSERT_TRUE(m_log.OpenLog(target));
            EXPECT_EQ(ReadBytes(file), f.bytes) << "opening alone changes nothing";
            EXPECT_EQ(m_log.ReadAll(), f.readBack);
            m_log.WriteLine("新しい😀\n");
            const bool whole = f.bytes.back() == '\n';
            EXPECT_EQ(ReadBytes(file),
                      f.bytes + (whole ? "" : "\r\n") + "09:00 " +
                          (f.utf8 ? "新しい😀" : "\x90\x56\x82\xB5\x82\xA2\x81\xAC") + "\r\n");
            EXPECT_EQ(m_log.ReadAll(), f.readBack + (whole ? "" : "\n") + "09:00 " +
                                           (f.utf8 ? "新しい😀" : "新しい〓") + "\n");
            EXPECT_EQ(m_log.FileEncoding(),
                      f.utf8 ? CLogFile::Encoding::Utf8 : CLogFile::Encoding::ShiftJis);
        }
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
    const std::string longLine = "長い行" + std::string(700, 'y');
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
    const std::string longLineBytes = "\x92\xB7\x82\xA2\x8D\x73" + std::string(700, 'y');
    EXPECT_EQ(ReadBytes(CurrentFile()), "09:00 " + first + "\r\n09:00 " + longLineBytes +
                                            "\r\n09:01 after\r\n09:02 again\r\n");
}

struct EncodedText {
    const char* label;
    std::string text;
    std::string sjisBytes; // how a Shift_JIS log holds it
};

TEST_F(LogFileTest, NewFilesAreWrittenAndReadBackInTheChosenEncoding) {
    const std::string geta = "\x81\xAC";
    const std::vector<EncodedText> texts = {
        {"Japanese", "日本語のテキスト",
         "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67"},
        {"emoji", "ok😀!", "ok" + geta + "!"},
        {"accented Latin", "café", "caf" + geta},
        {"Korean", "한국어", geta + geta + geta},
        {"outside the BMP", "𠮷野家", geta + "\x96\xEC\x89\xC6"},
        {"half-width kana", "ﾃｽﾄ", "\xC3\xBD\xC4"},
        {"ASCII", "plain", "plain"},
    };
    struct Choice {
        const char* label;
        std::optional<int> stored; // nothing: never set
        bool utf8;
    };
    const Choice choices[] = {
        {"never set", std::nullopt, false},  {"Shift_JIS", settings::kLogShiftJis, false},
        {"UTF-8", settings::kLogUtf8, true}, {"unknown number", 7, false},
        {"negative number", -1, false},
    };
    SetLogPath(Root() / "logs");
    int n = 0;
    for (const Choice& choice : choices) {
        CSettingsStore own(m_temp.filePath(QString("Choice%1.conf").arg(n)));
        own.SetString("LogPath", (Root() / "logs").string());
        if (choice.stored)
            settings::Set(own, settings::LogEncoding, *choice.stored);
        for (const EncodedText& t : texts) {
            SCOPED_TRACE(std::string(choice.label) + ": " + t.label);
            CLogFile log(own, nullptr, [this] { return m_now; });
            ASSERT_TRUE(log.OpenLog("#c" + std::to_string(++n)));
            const fs::path file(log.Directory() + log.FileName());
            EXPECT_EQ(ReadBytes(file), choice.utf8 ? "\xEF\xBB\xBF" : "")
                << "a UTF-8 file is marked as soon as it is started";
            log.WriteLine(t.text + "\n");
            log.WriteLine(t.text + "\n");
            const std::string line = "09:00 " + (choice.utf8 ? t.text : t.sjisBytes) + "\r\n";
            EXPECT_EQ(ReadBytes(file), (choice.utf8 ? "\xEF\xBB\xBF" : "") + line + line);
            const std::string kept = choice.utf8 ? t.text : zephtal::SjisToUtf8(t.sjisBytes);
            EXPECT_EQ(log.ReadAll(), "09:00 " + kept + "\n09:00 " + kept + "\n");
            EXPECT_EQ(log.AsReadBack(t.text), kept);
        }
    }
}

TEST_F(LogFileTest, BytesThatAreNotUtf8NeverMakeAUtf8LogInvalid) {
    SetLogPath(Root() / "logs");
    settings::Set(m_store, settings::LogEncoding, settings::kLogUtf8);
    ASSERT_TRUE(m_log.OpenLog("#ch"));
    m_log.WriteLine("a\xFF"
                    "b\xBF"
                    "日\n");
    EXPECT_EQ(ReadBytes(CurrentFile()), "\xEF\xBB\xBF"
                                        "09:00 a\uFFFD"
                                        "b\uFFFD"
                                        "日\r\n");
    // One the user or another program wrote into is read whole all the same.
    WriteBytes(CurrentFile(), "\xEF\xBB\xBF"
                              "08:00 \xC0\xAF"
                              "x\r\n");
    EXPECT_EQ(m_log.ReadAll(), "08:00 \uFFFD\uFFFD"
                               "x\n");
}

TEST_F(LogFileTest, ChangingTheSettingTakesEffectWithTheNextFileNeverWithinOne) {
    SetLogPath(Root() / "logs");
    const fs::path folder = Root() / "logs" / "#ch";
    ASSERT_TRUE(m_log.OpenLog("#ch"));
    m_log.WriteLine("朝の行😀\n");
    settings::Set(m_store, settings::LogEncoding, settings::kLogUtf8);
    m_now = At(QDate(2024, 1, 5), 12, 0);
    m_log.WriteLine("昼の行😀\n");
    // Reopening the conversation the same day finds the file it started.
    ASSERT_TRUE(m_log.OpenLog("#ch"));
    m_now = At(QDate(2024, 1, 5), 23, 59);
    m_log.WriteLine("夜の行\n");
    EXPECT_EQ(ReadBytes(folder / "20240105.log"), "09:00 \x92\xA9\x82\xCC\x8D\x73\x81\xAC\r\n"
                                                  "12:00 \x92\x8B\x82\xCC\x8D\x73\x81\xAC\r\n"
                                                  "23:59 \x96\xE9\x82\xCC\x8D\x73\r\n");
    EXPECT_EQ(m_log.ReadAll(), "09:00 朝の行〓\n12:00 昼の行〓\n23:59 夜の行\n");
    EXPECT_EQ(m_log.FileEncoding(), CLogFile::Encoding::ShiftJis);

    m_now = At(QDate(2024, 1, 6), 0, 0);
    m_log.WriteLine("翌日😀\n");
    EXPECT_EQ(m_log.FileEncoding(), CLogFile::Encoding::Utf8);
    EXPECT_EQ(ReadBytes(folder / "20240106.log"), "\xEF\xBB\xBF"
                                                  "00:00 翌日😀\r\n");
    EXPECT_EQ(m_log.ReadAll(), "00:00 翌日😀\n");

    // And back: the UTF-8 file goes on in UTF-8, a new conversation starts in Shift_JIS.
    settings::Set(m_store, settings::LogEncoding, settings::kLogShiftJis);
    CLogFile other(m_store, nullptr, [this] { return m_now; });
    ASSERT_TRUE(other.OpenLog("#other"));
    other.WriteLine("😀\n");
    m_log.WriteLine("😀\n");
    EXPECT_EQ(ReadBytes(folder / "20240106.log"), "\xEF\xBB\xBF"
                                                  "00:00 翌日😀\r\n00:00 😀\r\n");
    EXPECT_EQ(ReadBytes(Root() / "logs" / "#other" / "20240106.log"), "00:00 \x81\xAC\r\n");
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
    std::string longJapanese; // 300 bytes of UTF-8
    for (int i = 0; i < 100; ++i)
        longJapanese += "あ";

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
        // Names the server sent in bytes that are not UTF-8 still get folders of their own.
        {"lone lead byte", "\x82", Outcome::Opens},
        {"lead byte before slash", "\x81/..", Outcome::Opens},
        {"lead byte before dot dot", "\x81../x", Outcome::Opens},
        {"overlong slash", "#\xC0\xAF..", Outcome::Opens},
        {"cut character", "#\xE6\x97", Outcome::Opens},
        {"cut character spelled out", "#%E6%97", Outcome::Opens},
        {"surrogate", "#\xED\xA0\x80", Outcome::Opens},
        {"Shift_JIS", "#\x93\xFA\x96\x7B", Outcome::Opens},
        {"stray continuation after a letter", "a\x80", Outcome::Opens},
        {"Japanese", "#日本", Outcome::Opens},
        // Shift_JIS holds neither, so each would be a〓 there.
        {"emoji", "a😀", Outcome::Opens},
        {"next emoji", "a😁", Outcome::Opens},
        {"name from the connection's encoding", "#日本語", Outcome::Opens},
        {"same name in the other encoding", "#日本語 (UTF-8)", Outcome::Opens},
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
            const std::string name = folder.filename().string();
            EXPECT_TRUE(zephtal::IsAscii(name) || zephtal::IsUtf8AboveAscii(name))
                << "a folder name the file manager can show";
            const auto [at, isNew] = folders.emplace(name, c.label);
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
    for (const char* readable : {"#日本", "a😀", "#日本語 (UTF-8)"})
        EXPECT_EQ(folders.count(readable), 1u) << readable << " stays readable";
}

// A day file cut off inside a record (a crash, a full disk) gets the rest of its line ended
// before the next record, so no two records run together; a file that ends well, or a UTF-8 file
// holding only its mark, is appended to as it is.
TEST_F(LogFileTest, ARecordCutOffIsEndedBeforeTheNextOne) {
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"cut inside a record", "09:00 first\r\n08:59 cut of",
         "09:00 first\r\n08:59 cut of\r\n09:00 next\r\n"},
        {"cut between CR and LF", "08:59 x\r", "08:59 x\r\r\n09:00 next\r\n"},
        {"whole records", "08:59 x\r\n", "08:59 x\r\n09:00 next\r\n"},
        {"a UTF-8 file with its mark alone", "\xEF\xBB\xBF",
         "\xEF\xBB\xBF"
         "09:00 next\r\n"},
        {"a UTF-8 file cut inside a record",
         "\xEF\xBB\xBF"
         "08:59 \xE3\x81",
         "\xEF\xBB\xBF"
         "08:59 \xE3\x81\r\n09:00 next\r\n"},
    };
    const fs::path logs = Root() / "logs";
    SetLogPath(logs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_log.OpenLog("#torn"));
        const fs::path file = CurrentFile();
        m_log.CloseLog();
        WriteBytes(file, c.before);
        ASSERT_TRUE(m_log.OpenLog("#torn"));
        m_log.WriteLine("next\n");
        m_log.CloseLog();
        EXPECT_EQ(ReadBytes(file), c.after);
    }
}

// Two networks' channels of one name: the one with a folder of its own writes there, the other
// where every log always went; a network name that could leave the log folder stays inside it.
TEST_F(LogFileTest, ANetworksFolderKeepsItsChannelsApartFromTheSameNamesElsewhere) {
    const fs::path logs = Root() / "logs";
    SetLogPath(logs);
    CLogFile second{m_store, nullptr, [this] { return m_now; }};
    second.SetNetworkFolder("@第二ネット");
    ASSERT_TRUE(m_log.OpenLog("#雑談"));
    ASSERT_TRUE(second.OpenLog("#雑談"));
    m_log.WriteLine("first\n");
    second.WriteLine("second\n");
    EXPECT_EQ(ReadBytes(logs / "#雑談" / m_log.FileName()), "09:00 first\r\n");
    EXPECT_EQ(ReadBytes(logs / "@第二ネット" / "#雑談" / second.FileName()), "09:00 second\r\n");
    EXPECT_EQ(Mode(logs / "@第二ネット"), 0700u);

    for (const char* hostile : {"..", "../..", "/etc", "a/../../b"}) {
        SCOPED_TRACE(hostile);
        CLogFile log{m_store, nullptr, [this] { return m_now; }};
        log.SetNetworkFolder(hostile);
        const LogOpenResult result = log.OpenLog("#x");
        if (!result) {
            ExpectFailure(result, LogOpenResult::RootFailed);
            continue;
        }
        const fs::path folder = fs::canonical(fs::path(log.Directory())).parent_path();
        EXPECT_EQ(folder.parent_path(), fs::canonical(logs)) << folder;
    }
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

TEST_F(LogFileTest, ALogClosedByTheBudgetKeepsItsEncodingWhenItOpensAgain) {
    SetLogPath(Root() / "logs");
    COpenLogFiles files(1);
    const auto clock = [this] { return m_now; };
    CLogFile sjis(m_store, &files, clock), sjisEmpty(m_store, &files, clock),
        utf8(m_store, &files, clock);
    ASSERT_TRUE(sjis.OpenLog("#sjis"));
    sjis.WriteLine("前😀\n");
    // Started, but no line yet: nothing in the file tells, so the log itself remembers.
    ASSERT_TRUE(sjisEmpty.OpenLog("#empty"));
    settings::Set(m_store, settings::LogEncoding, settings::kLogUtf8);
    ASSERT_TRUE(utf8.OpenLog("#utf8"));
    utf8.WriteLine("前😀\n");
    settings::Set(m_store, settings::LogEncoding, settings::kLogShiftJis);
    EXPECT_FALSE(sjis.HoldsFile());
    EXPECT_FALSE(sjisEmpty.HoldsFile());

    settings::Set(m_store, settings::LogEncoding, settings::kLogUtf8);
    sjis.WriteLine("後😀\n");
    sjisEmpty.WriteLine("後😀\n");
    settings::Set(m_store, settings::LogEncoding, settings::kLogShiftJis);
    utf8.WriteLine("後😀\n");
    EXPECT_EQ(files.OpenCount(), 1u);
    QCoreApplication::processEvents();

    const fs::path logs = Root() / "logs";
    EXPECT_EQ(ReadBytes(logs / "#sjis" / "20240105.log"),
              "09:00 \x91\x4F\x81\xAC\r\n09:00 \x8C\xE3\x81\xAC\r\n");
    EXPECT_EQ(ReadBytes(logs / "#empty" / "20240105.log"), "09:00 \x8C\xE3\x81\xAC\r\n");
    EXPECT_EQ(ReadBytes(logs / "#utf8" / "20240105.log"), "\xEF\xBB\xBF"
                                                          "09:00 前😀\r\n09:00 後😀\r\n");
    EXPECT_EQ(sjis.ReadAll(), "09:00 前〓\n09:00 後〓\n");
    EXPECT_EQ(utf8.ReadAll(), "09:00 前😀\n09:00 後😀\n");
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

namespace {

// A day's log of three lines in either encoding, for reading its end.
class LogTail : public LogFileTest {
protected:
    const std::vector<std::string> m_lines = {"09:00 一行目", "09:01 ソ表示", "09:02 😀終わり"};

    // Each line's bytes in the file, CR LF included, and the mark before them.
    std::vector<std::size_t> WriteDay(bool utf8) {
        settings::Set(m_store, settings::LogEncoding,
                      utf8 ? settings::kLogUtf8 : settings::kLogShiftJis);
        SetLogPath(Root() / (utf8 ? "utf8" : "sjis"));
        m_now = At(QDate(2024, 1, 5), 9, 0);
        EXPECT_TRUE(m_log.OpenLog("#c"));
        std::vector<std::size_t> sizes;
        for (const std::string& line : m_lines) {
            m_now = At(QDate(2024, 1, 5), 9, std::stoi(line.substr(3, 2)));
            m_log.WriteLine(line.substr(6) + "\n");
            const std::string text = line.substr(6);
            sizes.push_back(6 + (utf8 ? text.size() : zephtal::Utf8ToSjis(text).size()) + 2);
        }
        return sizes;
    }
    // The last `n` lines as ReadAll would give them.
    std::string Last(std::size_t n, bool utf8) const {
        std::string text;
        for (std::size_t i = m_lines.size() - n; i < m_lines.size(); ++i)
            text +=
                (utf8 ? m_lines[i] : zephtal::SjisToUtf8(zephtal::Utf8ToSjis(m_lines[i]))) + "\n";
        return text;
    }
};

// Only whole lines come back: a cut inside a line (or inside one of its characters) drops that
// line, a cut right at a line's start keeps it, and the mark of a UTF-8 file is never text.
TEST_F(LogTail, TheEndOfADayIsReadInWholeLinesInTheFilesEncoding) {
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "Shift_JIS");
        const std::vector<std::size_t> sizes = WriteDay(utf8);
        const std::size_t lastTwo = sizes[1] + sizes[2];
        const std::size_t whole = (utf8 ? 3 : 0) + sizes[0] + lastTwo;
        struct Cut {
            const char* name;
            std::size_t maxBytes;
            std::size_t lines;
        };
        const Cut cuts[] = {
            {"the whole file", whole, 3},
            {"more than the file", whole + 100, 3},
            {"the lines without the mark", sizes[0] + lastTwo, 3},
            {"right at a line's start", lastTwo, 2},
            {"at the line end before", lastTwo + 1, 2},
            {"just inside a line", lastTwo - 1, 1},
            {"inside a character", sizes[2] - 7, 0},
            {"nothing", 0, 0},
        };
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(cut.name);
            EXPECT_EQ(m_log.ReadTail(cut.maxBytes, m_now), Last(cut.lines, utf8));
        }
        m_log.CloseLog();
    }
}

// A page reads only the end of its day's log: the last lines it can show, within a byte bound,
// from a file of any size, the same text as the end of ReadAll.
TEST_F(LogTail, APageReadsTheLastLinesWithinItsBound) {
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "Shift_JIS");
        const std::vector<std::size_t> sizes = WriteDay(utf8);
        const std::size_t lastTwo = sizes[1] + sizes[2];
        const struct {
            std::size_t maxLines;
            std::size_t maxBytes;
            std::size_t lines;
        } cases[] = {
            {0, 1000, 0},          {1, 1000, 1},        {2, 1000, 2},
            {3, 1000, 3},          {100, 1000, 3},      {100, lastTwo, 2},
            {100, lastTwo - 1, 1}, {2, lastTwo - 1, 1}, {100, 0, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.maxLines) + " lines, " + std::to_string(c.maxBytes) +
                         " bytes");
            EXPECT_EQ(m_log.ReadLastLines(c.maxLines, c.maxBytes), Last(c.lines, utf8));
        }
        m_log.CloseLog();
    }

    // Longer than one piece read from the end, with a record cut off at the end of the file.
    SetLogPath(Root() / "long");
    m_now = At(QDate(2024, 1, 5), 9, 0);
    ASSERT_TRUE(m_log.OpenLog("#long"));
    for (int i = 0; i < 20000; ++i)
        m_log.WriteLine("発言 " + std::to_string(i) + "\n");
    const fs::path file = CurrentFile();
    m_log.CloseLog();
    WriteBytes(file, ReadBytes(file) + "09:00 cut");
    ASSERT_TRUE(m_log.OpenLog("#long"));
    std::vector<std::string> whole;
    for (int i = 0; i < 20000; ++i)
        whole.push_back("09:00 発言 " + std::to_string(i) + "\n");
    for (const std::size_t n : {std::size_t(1), std::size_t(10000), std::size_t(19999),
                                std::size_t(20000), std::size_t(30000)}) {
        SCOPED_TRACE(n);
        std::string expected;
        for (std::size_t i = whole.size() - std::min(n, whole.size()); i < whole.size(); ++i)
            expected += whole[i];
        EXPECT_EQ(m_log.ReadLastLines(n, std::size_t(1) << 30), expected + "09:00 cut");
    }
    EXPECT_EQ(m_log.ReadAll().size(), m_log.ReadLastLines(20000, std::size_t(1) << 30).size());
}

TEST_F(LogTail, AnotherDaysFileIsReadFromItsOwnFile) {
    WriteDay(true);
    const QDateTime day = m_now;
    // The next day's lines go to a file of their own, in the encoding now chosen.
    settings::Set(m_store, settings::LogEncoding, settings::kLogShiftJis);
    m_now = At(QDate(2024, 1, 6), 0, 5);
    m_log.WriteLine("翌日😀\n");
    EXPECT_EQ(m_log.ReadTail(1000, day), Last(3, true));
    EXPECT_EQ(m_log.ReadTail(1000, m_now), "00:05 翌日〓\n");
    EXPECT_EQ(m_log.ReadTail(1000, At(QDate(2024, 1, 4), 12, 0)), "") << "no file that day";
    m_log.CloseLog();
    EXPECT_EQ(m_log.ReadTail(1000, day), "") << "a closed log reads nothing";
}

} // namespace
