// Message boxes a server can cause: never more than one on screen. The program's own alert
// display on its window, and the running program flooded with private messages whose senders'
// names make no log folder, or while the log folder itself cannot be made.
#include "app/QtAlerts.h"

#include "RunningAppTest.h"
#include "platform/Utf8.h"
#include "session/ChatDoc.h"
#include "settings/SettingsStore.h"
#include "support/FakeIrcServer.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A box that was closed can stay behind as a hidden child of the window, so only the visible ones
// are counted.
std::vector<QMessageBox*> VisibleBoxes(QWidget* window) {
    std::vector<QMessageBox*> boxes;
    for (QMessageBox* box : window->findChildren<QMessageBox*>())
        if (box->isVisible())
            boxes.push_back(box);
    return boxes;
}

class AlertFloodTest : public RunningAppTest {
protected:
    // The application is shut down only when Start created it, so a test whose Start failed still
    // tears down cleanly.
    void TearDown() override {
        if (m_app)
            m_app->ExitInstance();
    }
};

// Fifty alerts in a row must end in one box. Its text starts with the first two alerts joined by a
// blank line, goes up to alert number kMaxJoined and stops before the next one. The note that
// there were more errors appears exactly once.
TEST_F(AlertFloodTest, AlertsWhileABoxIsUpJoinItAndOnlyAFewAreWrittenOut) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CQtAlerts alerts(frame);
    for (int i = 0; i < 50; ++i)
        alerts.ShowAlert(std::string("警告 ") + std::to_string(i));

    const std::vector<QMessageBox*> boxes = VisibleBoxes(frame);
    ASSERT_EQ(boxes.size(), 1u);
    const QString text = boxes[0]->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("警告 0\n\n警告 1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("警告 %1").arg(CQtAlerts::kMaxJoined)));
    EXPECT_FALSE(text.contains(QStringLiteral("警告 %1").arg(CQtAlerts::kMaxJoined + 1)));
    EXPECT_EQ(text.count(QStringLiteral("ほかにもエラーがありました。")), 1);

    // Once it is closed, the next alert has a box of its own again.
    boxes[0]->button(QMessageBox::Ok)->click();
    // No box may still be visible before the next alert is raised, or the check below could pick
    // up the old box.
    ASSERT_TRUE(VisibleBoxes(frame).empty());
    alerts.ShowAlert(std::string("次の警告"));
    const std::vector<QMessageBox*> next = VisibleBoxes(frame);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0]->text(), QStringLiteral("次の警告"));
}

// Each flood case records whether a plain file sits at the log folder's path, how many bytes each
// sender's nick has, and how many boxes may be left on screen.
struct FloodCase {
    const char* name;
    bool logFolderIsAFile;
    std::size_t nickBytes; // over 255 makes no folder name
    std::size_t boxes;
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class PrivateMessageFlood : public AlertFloodTest,
                            public ::testing::WithParamInterface<FloodCase> {};

TEST_P(PrivateMessageFlood, LeavesAtMostOneMessageBoxOnScreen) {
    const FloodCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start());
    const QString logPath = m_dir.filePath("logs");
    if (c.logFolderIsAFile) {
        QFile plain(logPath);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("keep");
    }
    // The log path is set after Start, into the running program's own store, and it points at the
    // temporary directory.
    m_app->Settings()->SetString("LogPath", std::string(logPath.toStdString()));

    testsupport::FakeIrcServer server;
    CIrcClient* client = m_app->Doc()->Client();
    client->SetServer("127.0.0.1", server.Port());
    client->SetUser("user", "me");
    // With no registration pause, the client sends its first lines at once, and the server waits
    // for two of them before the burst.
    client->SetRegistrationPause(0);
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(server.WaitForLines(2));

    constexpr std::size_t kFlood = 300;
    std::string lines = ":irc.example 001 me :Welcome\r\n";
    // Each nick is nickBytes long: padding made of the letter n, then the index, so all 300 nicks
    // differ. With 9 bytes, index 42 becomes nnnnnnn42. With 300 bytes, every nick is longer than
    // the 255 bytes a folder name allows.
    for (std::size_t i = 0; i < kFlood; ++i) {
        const std::string number = std::to_string(i);
        lines += ":" + std::string(c.nickBytes - number.size(), 'n') + number +
                 "!u@h PRIVMSG me :hi\r\n";
    }
    // The welcome line and all 300 private messages go in one burst, followed by a sync, before
    // anything is counted.
    ASSERT_TRUE(server.SendAndSync(lines, 30000));

    EXPECT_EQ(m_app->Doc()->ConversationCount(), kFlood) << "every conversation still opens";
    EXPECT_EQ(VisibleBoxes(frame).size(), c.boxes);
}

// Nicks too long for a folder name must raise no box at all. A file sitting where the log folder
// should be, with short nicks, must leave exactly one box.
INSTANTIATE_TEST_SUITE_P(App, PrivateMessageFlood,
                         ::testing::Values(FloodCase{"NicksTooLongForAFolder", false, 300, 0},
                                           FloodCase{"LogFolderIsAFile", true, 9, 1}),
                         [](const ::testing::TestParamInfo<FloodCase>& info) {
                             // The case's name becomes the suffix of the test's name, and gtest
                             // allows only letters, digits and underscores there.
                             return std::string(info.param.name);
                         });

} // namespace
