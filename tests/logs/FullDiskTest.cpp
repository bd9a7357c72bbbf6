// Logs on a disk that runs out of room: nothing is torn, nothing already written is lost, the
// lines that find no room wait in memory (up to a bound) and go out in order once there is room,
// and the log says once that it failed and once that it works again.
#include "logs/LogFile.h"

#include "FileBytes.h"
#include "platform/ShiftJis.h"
#include "platform/Utf8.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"
#include "support/EventLoop.h"
#include "support/SmallDisk.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using logtest::ReadBytes;
using testsupport::SmallDisk;

namespace {

QDateTime At(QDate date, int hour, int minute) {
    return QDateTime(date, QTime(hour, minute), QTimeZone::utc());
}

// Lines compared one by one, so a failure names the first that differs, not thousands.
void ExpectSameLines(const std::vector<std::string>& actual,
                     const std::vector<std::string>& expected) {
    EXPECT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << "line " << i << ": " << actual[i] << "\nexpected: " << expected[i];
            return;
        }
}

std::string Said(int n) { return "行 " + std::to_string(n) + " は日本語で書かれた発言です\n"; }

class FullDisk : public ::testing::TestWithParam<SmallDisk::Kind> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_temp.isValid());
        m_disk = std::make_unique<SmallDisk>(GetParam(), Root() / "disk");
        if (!m_disk->Ready())
            GTEST_SKIP() << "a file system can be mounted only as root";
        m_store.SetString("LogPath", (Root() / "disk" / "logs").string());
        m_files.SetRetryInterval(20);
        m_log.SetWriteReporter([this](const LogWriteReport& r) { m_reports.push_back(r); });
    }
    void TearDown() override {
        // The log lets go of its file before the mount goes.
        m_log.CloseLog();
        m_disk.reset();
    }

    fs::path Root() const { return fs::path(m_temp.path().toStdString()); }
    fs::path File() const { return fs::path(m_log.Directory() + m_log.FileName()); }
    // The log's lines as it reads them back, one string per line.
    std::vector<std::string> Lines(const fs::path& file) {
        std::vector<std::string> lines;
        const std::string bytes = ReadBytes(file);
        std::size_t start = 0;
        for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos;
             start = end + 2)
            lines.push_back(bytes.substr(start, end - start));
        EXPECT_EQ(start, bytes.size()) << "a record without its line end";
        return lines;
    }
    std::string Encoded(const std::string& line) const {
        return m_log.FileEncoding() == CLogFile::Encoding::Utf8 ? line : zephtal::Utf8ToSjis(line);
    }
    bool Recovered() {
        return testsupport::WaitUntil([this] { return !m_files.HasFailing(); });
    }

    QTemporaryDir m_temp;
    std::unique_ptr<SmallDisk> m_disk;
    CSettingsStore m_store{m_temp.path() + "/Chat.conf"};
    QDateTime m_now = At(QDate(2024, 1, 5), 23, 58);
    COpenLogFiles m_files;
    CLogFile m_log{m_store, &m_files, [this] { return m_now; }};
    std::vector<LogWriteReport> m_reports;
};

// 3,000 lines into a full disk, some of them past midnight: every line reaches its day's file
// once there is room, in order, no record torn, and the user hears of it twice, not 3,000 times.
TEST_P(FullDisk, LinesThatFindNoRoomWaitAndGoOutInOrderOnceThereIsRoom) {
    for (const int encoding : {settings::kLogShiftJis, settings::kLogUtf8}) {
        SCOPED_TRACE(encoding == settings::kLogUtf8 ? "UTF-8" : "Shift_JIS");
        m_reports.clear();
        settings::Set(m_store, settings::LogEncoding, encoding);
        m_now = At(QDate(2024, 1, 5), 23, 58);
        const std::string target = encoding == settings::kLogUtf8 ? "#雑談" : "#チャット";
        ASSERT_TRUE(m_log.OpenLog(target));
        m_log.WriteLine(Said(-1));
        m_files.FlushAll();
        const fs::path firstDay = File();
        const std::string before = ReadBytes(firstDay);
        ASSERT_FALSE(before.empty());
        m_disk->Fill(firstDay);

        for (int i = 0; i < 3000; ++i) {
            if (i == 2000)
                m_now = At(QDate(2024, 1, 6), 0, 0);
            m_log.WriteLine(Said(i));
            if (i % 100 == 0)
                QCoreApplication::processEvents(); // the burst's flush, as the program has it
        }
        QCoreApplication::processEvents();
        ASSERT_EQ(m_reports.size(), 1u);
        EXPECT_EQ(m_reports[0].kind, LogWriteReport::Failed);
        EXPECT_EQ(m_reports[0].reason, m_disk->Reason());
        EXPECT_TRUE(m_log.HasWaitingLines());
        EXPECT_EQ(ReadBytes(firstDay).substr(0, before.size()), before) << "what was there stays";
        const fs::path secondDay = File();
        ASSERT_NE(secondDay, firstDay);

        m_disk->MakeRoom();
        ASSERT_TRUE(Recovered());
        ASSERT_EQ(m_reports.size(), 2u);
        EXPECT_EQ(m_reports[1].kind, LogWriteReport::Resumed);
        EXPECT_EQ(m_reports[1].lostLines, 0u);
        EXPECT_FALSE(m_log.HasWaitingLines());

        std::vector<std::string> expectFirst = {"23:58 " +
                                                Encoded("行 -1 は日本語で書かれた発言です")};
        std::vector<std::string> expectSecond;
        for (int i = 0; i < 3000; ++i) {
            const std::string line = Said(i);
            (i < 2000 ? expectFirst : expectSecond)
                .push_back((i < 2000 ? "23:58 " : "00:00 ") +
                           Encoded(line.substr(0, line.size() - 1)));
        }
        std::vector<std::string> first = Lines(firstDay);
        std::vector<std::string> second = Lines(secondDay);
        if (encoding == settings::kLogUtf8) {
            // Each file starts with its mark, the new day's too though it opened on a full disk.
            ASSERT_FALSE(first.empty());
            ASSERT_FALSE(second.empty());
            EXPECT_TRUE(first[0].starts_with("\xEF\xBB\xBF"));
            EXPECT_TRUE(second[0].starts_with("\xEF\xBB\xBF"));
            first[0].erase(0, 3);
            second[0].erase(0, 3);
        }
        ExpectSameLines(first, expectFirst);
        ExpectSameLines(second, expectSecond);
        m_log.CloseLog();
        fs::remove_all(Root() / "disk" / "logs");
    }
}

// A log started on a full disk (not even a UTF-8 file's mark fits) opens all the same, and its
// lines wait for room.
TEST_P(FullDisk, ALogStartedOnAFullDiskWritesOnceThereIsRoom) {
    settings::Set(m_store, settings::LogEncoding, settings::kLogUtf8);
    fs::create_directories(Root() / "disk" / "logs" / "#新");
    m_disk->Fill(Root() / "disk" / "logs" / "#新" / "20240105.log");
    ASSERT_TRUE(m_log.OpenLog("#新"));
    m_log.WriteLine("はじめの行\n");
    QCoreApplication::processEvents();
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0].kind, LogWriteReport::Failed);
    EXPECT_EQ(m_reports[0].reason, m_disk->Reason());

    m_disk->MakeRoom();
    ASSERT_TRUE(Recovered());
    EXPECT_EQ(ReadBytes(File()), "\xEF\xBB\xBF"
                                 "23:58 はじめの行\r\n");
    EXPECT_EQ(m_log.ReadAll(), "23:58 はじめの行\n");
}

// Past the bound the newest lines are dropped, never the oldest: the file holds the first lines
// in order, then what came after the room; the report counts what was dropped.
TEST_P(FullDisk, PastTheBoundLinesAreDroppedAndCounted) {
    ASSERT_TRUE(m_log.OpenLog("#big"));
    m_log.WriteLine("start\n");
    m_files.FlushAll();
    m_disk->Fill(File());
    const std::string text(1000, 'a');
    constexpr int kLines = 1000; // about twice the bound
    for (int i = 0; i < kLines; ++i)
        m_log.WriteLine(std::to_string(i) + " " + text + "\n");
    QCoreApplication::processEvents();
    m_disk->MakeRoom();
    ASSERT_TRUE(Recovered());
    m_log.WriteLine("after\n");
    m_files.FlushAll();

    ASSERT_EQ(m_reports.size(), 2u);
    const std::size_t lost = m_reports[1].lostLines;
    EXPECT_GT(lost, 0u);
    EXPECT_LT(lost, std::size_t(kLines));
    const std::vector<std::string> lines = Lines(File());
    ASSERT_EQ(lines.size(), 1 + (kLines - lost) + 1);
    EXPECT_EQ(lines.front(), "23:58 start");
    for (std::size_t i = 0; i + lost < std::size_t(kLines); ++i)
        ASSERT_EQ(lines[1 + i], "23:58 " + std::to_string(i) + " " + text) << i;
    EXPECT_EQ(lines.back(), "23:58 after");
    EXPECT_LE(fs::file_size(File()), CLogFile::kMaxWaitingBytes + 2 * 4096);
}

INSTANTIATE_TEST_SUITE_P(Logs, FullDisk, ::testing::Values(SmallDisk::Mounted, SmallDisk::Limited),
                         [](const ::testing::TestParamInfo<SmallDisk::Kind>& info) {
                             return std::string(info.param == SmallDisk::Mounted ? "MountedFull"
                                                                                 : "SizeLimit");
                         });

} // namespace
