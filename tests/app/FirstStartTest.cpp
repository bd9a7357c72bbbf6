// The program's first start on a real settings file in a temporary folder: the setup wizard that
// opens by itself when no server is stored, its profile written to disk at "完了", the connect it
// offers (against the scripted server on loopback), the keyword file's place, and the first
// window's size.
#include "app/ChatApp.h"
#include "app/MainFrame.h"
#include "platform/Utf8.h"
#include "session/ChatDoc.h"
#include "settings/SettingWizard.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"
#include "views/ChatView.h"

#include "support/EventLoop.h"
#include "support/FakeIrcServer.h"
#include "support/ScriptedSecretStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using testsupport::WaitUntil;

class FirstStartTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override {
        if (m_app)
            m_app->ExitInstance();
    }

    CChatApp::Options Options() {
        CChatApp::Options options;
        options.settingsFile = m_dir.filePath("config/Chat.conf");
        options.startFolder = m_dir.filePath("start");
        options.documentsFolder = m_dir.filePath("docs");
        options.secretStore = &m_secrets;
        return options;
    }
    void Start(const CChatApp::Options& options) {
        m_app = std::make_unique<CChatApp>(options);
        ASSERT_TRUE(m_app->InitInstance()) << m_app->StartupError().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_app->Frame()));
        // The passwords are asked for once the window has been painted.
        ASSERT_TRUE(WaitUntil([this] { return m_secrets.HasPending(); }));
        m_secrets.AnswerAll();
    }
    void StoreProfile() {
        CSettingsStore stored(Options().settingsFile);
        settings::ServerProfile profile;
        profile.setName = "いつもの";
        profile.host = "irc.example.net";
        profile.userName = profile.nickName = "taro";
        settings::WriteServerProfiles(stored, {profile});
        stored.Save();
    }
    CSettingWizard* ShownWizard() const {
        auto* wizard = m_app->Frame()->findChild<CSettingWizard*>();
        return wizard && wizard->isVisible() ? wizard : nullptr;
    }
    // Fills each step as a user would and goes on to the last.
    void FillWizard(CSettingWizard* wizard) {
        const struct {
            const char* field;
            QString text;
        } fields[] = {
            {"Host", QStringLiteral("127.0.0.1")},   {"Port", QString::number(m_server.Port())},
            {"UserName", QStringLiteral("zuser")},   {"NickName", QStringLiteral("zeph")},
            {"SetName", QStringLiteral("ローカル")},
        };
        for (const auto& f : fields) {
            while (!wizard->currentPage()->findChild<QLineEdit*>(f.field))
                wizard->button(QWizard::NextButton)->click();
            wizard->currentPage()->findChild<QLineEdit*>(f.field)->setText(f.text);
        }
        wizard->button(QWizard::NextButton)->click();
        ASSERT_EQ(wizard->currentId(), CSettingWizard::EndPageId);
    }
    std::vector<settings::ServerProfile> ProfilesOnDisk() {
        CSettingsStore file(Options().settingsFile);
        file.Load();
        return settings::ReadServerProfiles(file);
    }

    QTemporaryDir m_dir;
    testsupport::ScriptedSecretStore m_secrets;
    testsupport::FakeIrcServer m_server;
    std::unique_ptr<CChatApp> m_app;
};

TEST_F(FirstStartTest, TheWizardOpensByItselfOnlyWhileNoServerIsStored) {
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        if (stored)
            StoreProfile();
        ASSERT_NO_FATAL_FAILURE(Start(Options()));
        // The same wait either way: long enough for the one that opens.
        const bool opened =
            WaitUntil([&] { return ShownWizard() != nullptr; }, stored ? 300 : 5000);
        EXPECT_EQ(opened, !stored);
        if (opened) {
            EXPECT_EQ(ShownWizard()->parentWidget(), m_app->Frame()) << "over the main window";
        }
        m_app->ExitInstance();
        m_app.reset();
    }
}

// "完了" writes the profile to disk before anything else happens, and with the switch ticked
// connects with it: the server hears the names typed in the wizard.
TEST_F(FirstStartTest, FinishWritesTheProfileAtOnceAndConnectsWhenAsked) {
    // The server takes one client: the run that must not connect goes first.
    for (const bool connect : {false, true}) {
        SCOPED_TRACE(connect);
        ASSERT_TRUE(QDir(m_dir.filePath("config")).removeRecursively());
        ASSERT_NO_FATAL_FAILURE(Start(Options()));
        ASSERT_TRUE(WaitUntil([&] { return ShownWizard() != nullptr; }));
        CSettingWizard* wizard = ShownWizard();
        ASSERT_NO_FATAL_FAILURE(FillWizard(wizard));
        wizard->findChild<QCheckBox*>(QStringLiteral("ConnectNow"))->setChecked(connect);
        wizard->button(QWizard::FinishButton)->click();

        const std::vector<settings::ServerProfile> onDisk = ProfilesOnDisk();
        ASSERT_EQ(onDisk.size(), 1u) << "written at once, not at exit";
        EXPECT_EQ(onDisk[0].setName, "ローカル");
        EXPECT_EQ(onDisk[0].host, "127.0.0.1");
        EXPECT_EQ(onDisk[0].port, m_server.Port());
        EXPECT_EQ(onDisk[0].nickName, "zeph");

        if (connect) {
            ASSERT_TRUE(m_server.WaitForClient());
            ASSERT_TRUE(WaitUntil([&] {
                const std::string got = zephtal::UpperAscii(m_server.Received());
                return got.find("NICK ZEPH\r\n") != std::string::npos &&
                       got.find("USER ZUSER ") != std::string::npos;
            })) << m_server.Received();
        } else {
            QTest::qWait(300);
            EXPECT_FALSE(m_server.HasClient());
            EXPECT_FALSE(m_app->Doc()->Client()->IsOpen());
        }
        m_app->ExitInstance();
        m_app.reset();
    }
}

// Keyword.txt in the folder the program starts from is the one used when it is there; otherwise
// the one beside the settings file, which is created there.
TEST_F(FirstStartTest, TheKeywordFileIsTheStartFoldersElseTheOneBesideTheSettings) {
    StoreProfile();
    ASSERT_NO_FATAL_FAILURE(Start(Options()));
    EXPECT_EQ(m_app->KeywordFile(), m_dir.filePath("config/Keyword.txt").toStdString());
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath("config/Keyword.txt")));
    m_app->ExitInstance();
    m_app.reset();

    ASSERT_TRUE(QDir(m_dir.path()).mkpath("start"));
    QFile local(m_dir.filePath("start/Keyword.txt"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("ramen\r\n");
    local.close();
    ASSERT_NO_FATAL_FAILURE(Start(Options()));
    EXPECT_EQ(m_app->KeywordFile(), m_dir.filePath("start/Keyword.txt").toStdString());
    EXPECT_TRUE(m_app->Doc()->MatchKeyword("hanako", "ramen"));
}

// The first window has room for a conversation, within the screen it opens on, with the console
// a quarter of the window's height or so.
TEST_F(FirstStartTest, TheFirstWindowIsLargeAndFitsTheScreen) {
    StoreProfile();
    ASSERT_NO_FATAL_FAILURE(Start(Options()));
    CMainFrame* frame = m_app->Frame();
    const QRect available = frame->screen()->availableGeometry();
    EXPECT_EQ(frame->size(), QSize(1000, 700).boundedTo(available.size()));
    EXPECT_TRUE(available.contains(frame->pos()));
    const int console = m_app->View()->InnerSplitter()->sizes().value(0);
    EXPECT_GE(console, frame->height() / 5);
    EXPECT_LE(console, frame->height() / 3);
}

TEST(FitToScreenTest, APlaceIsMadeNoLargerThanTheScreenAndMovedOntoIt) {
    const struct {
        const char* name;
        QRect place;
        QRect available;
        QRect fitted;
    } cases[] = {
        {"fits", {0, 0, 1000, 700}, {0, 0, 1920, 1080}, {0, 0, 1000, 700}},
        {"small screen", {0, 0, 1000, 700}, {0, 0, 800, 600}, {0, 0, 800, 600}},
        {"panel on top", {0, 0, 1000, 700}, {0, 32, 1366, 736}, {0, 32, 1000, 700}},
        {"past the corner", {1500, 900, 1000, 700}, {0, 0, 1920, 1080}, {920, 380, 1000, 700}},
        {"second screen", {2000, 100, 600, 400}, {1920, 0, 1280, 1024}, {2000, 100, 600, 400}},
        {"no screen", {-50, 0, 600, 400}, {}, {-50, 0, 600, 400}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMainFrame::FitToScreen(c.place, c.available), c.fitted) << c.name;
}

} // namespace
