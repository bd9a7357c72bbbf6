// Several windows in one program, each with its own connection: two real ngircd servers on
// loopback, a "#雑談" on each (one network in JIS, the other in UTF-8), and a peer on each
// speaking Japanese. Pages, logs, notices and what the user types never cross; closing one window
// leaves the other connected; a later start of the program opens a window in the first.
#include "app/ChatApp.h"
#include "app/DesktopNotices.h"
#include "app/DialogHost.h"
#include "app/MainFrame.h"
#include "app/SessionWindow.h"
#include "app/SingleInstance.h"
#include "platform/ShiftJis.h"
#include "session/ChatDoc.h"
#include "session/SessionOperations.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"
#include "views/ChatView.h"
#include "views/InputEdit.h"
#include "views/ReceiveView.h"
#include "views/TranscriptCtrl.h"

#include "app/RecordingNoticeSink.h"
#include "support/EventLoop.h"
#include "support/IconvOracle.h"
#include "support/Ngircd.h"

#include <QApplication>
#include <QDirIterator>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

using testsupport::Containing;
using testsupport::Iconv;
using testsupport::kWaitMs;
using testsupport::WaitUntil;

const char* const kChannel = "#雑談";

std::string Jis(const std::string& utf8) { return Iconv("ISO-2022-JP", "UTF-8", utf8).value(); }

// Every day file under a conversation's log folder, read as the program wrote it: UTF-8 after a
// byte order mark, else Shift_JIS.
std::string LogText(const QString& folder) {
    std::string all;
    QDirIterator files(folder, {QStringLiteral("*.log")}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const std::string bytes = file.readAll().toStdString();
        all += bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : zephtal::SjisToUtf8(bytes);
    }
    return all;
}

// One network: its server, and a peer on it in the network's encoding.
struct Network {
    testsupport::NgircdProcess server;
    testsupport::RawPeer peer;
    bool jis = true;

    std::string Wire(const std::string& utf8) const { return jis ? Jis(utf8) : utf8; }
    std::string Log() {
        return "\n--- ngircd:\n" + server.Log() + "--- peer:\n" + peer.Transcript();
    }

    void PeerJoins(const char* nick) {
        ASSERT_TRUE(peer.Connect(server.Port()));
        peer.Send(std::string("NICK ") + nick + "\r\nUSER " + nick + " 0 * :" + nick + "\r\n");
        ASSERT_TRUE(peer.TakeLine(Containing(" 001 "))) << Log();
        peer.Send("JOIN " + Wire(kChannel) + "\r\n");
        ASSERT_TRUE(peer.TakeLine(Containing(" 366 "))) << Log();
    }
    void PeerSays(const std::string& utf8) {
        peer.Send("PRIVMSG " + Wire(kChannel) + " :" + Wire(utf8) + "\r\n");
    }
};

class SeveralWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_second.server.SetNetworkName("SecondNet");
        m_second.jis = false;
        for (Network* network : {&m_first, &m_second}) {
            const std::string error = network->server.Start();
            ASSERT_TRUE(error.empty()) << error;
        }
        QFile keywords(m_dir.filePath("Keyword.txt"));
        ASSERT_TRUE(keywords.open(QIODevice::WriteOnly));
        keywords.write(QByteArray::fromStdString(zephtal::Utf8ToSjis("ラーメン\r\n")));
        keywords.close();
        QDir(m_dir.path()).mkdir("docs");

        CSettingsStore store(SettingsFile());
        settings::ServerProfile first;
        first.setName = "ぜふ";
        first.host = "127.0.0.1";
        first.port = m_first.server.Port();
        first.nickName = "zephtal";
        first.userName = "zuser";
        settings::ServerProfile second = first;
        second.setName = "Second";
        second.port = m_second.server.Port();
        second.encoding = settings::kEncodingUtf8;
        settings::WriteServerProfiles(store, {first, second});
        settings::Set(store, settings::LogPath, Docs().toStdString());
        store.Save();
    }

    QString SettingsFile() const { return m_dir.filePath("Chat.conf"); }
    QString Docs() const { return m_dir.filePath("docs"); }

    void Start() { Start(SettingsFile()); }
    void Start(const QString& settingsFile) {
        CChatApp::Options options;
        options.settingsFile = settingsFile;
        options.keywordFile = m_dir.filePath("Keyword.txt").toStdString();
        options.documentsFolder = Docs();
        options.setupOnFirstStart = false;
        m_app = std::make_unique<CChatApp>(options);
        ASSERT_TRUE(m_app->InitInstance()) << m_app->StartupError().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_app->Frame()));
    }

    CSessionWindow* Window(std::size_t i) const {
        return i < m_app->Windows().size() ? m_app->Windows()[i].get() : nullptr;
    }

    static void Type(CSessionWindow* window, const QString& text) {
        CInputEdit* input = window->View()->ReceiveView()->Input();
        input->setFocus();
        input->insert(text);
        QTest::keyClick(input, Qt::Key_Return);
    }

    static QString PageText(CSessionWindow* window) {
        CTranscriptCtrl* page = window->View()->ReceiveView()->Transcript(kChannel);
        return page ? page->Text() : QString();
    }

    // Connects the window with a stored profile and joins the channel by typing.
    void ConnectAndJoin(CSessionWindow* window, int profile, Network& network) {
        window->Doc()->ExecuteCommand(command::ServerProfileBase + profile);
        ASSERT_TRUE(WaitUntil([&] { return window->Doc()->Client()->IsConnected(); }, kWaitMs))
            << network.Log();
        Type(window, QStringLiteral("/join ") + QString::fromUtf8(kChannel));
        ASSERT_TRUE(WaitUntil([&] { return window->Doc()->FindConversation(kChannel); }, kWaitMs))
            << network.Log();
    }

    QTemporaryDir m_dir;
    Network m_first;
    Network m_second;
    std::unique_ptr<CChatApp> m_app;
};

TEST_F(SeveralWindowsTest, TwoNetworksWithTheSameChannelNeverCrossAndOneWindowClosesAlone) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CSessionWindow* one = Window(0);
    // Ctrl+N: another window, with a session of its own.
    QTest::keyClick(one->Frame(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(m_app->Windows().size(), 2u);
    CSessionWindow* two = Window(1);
    ASSERT_NE(two->Doc(), one->Doc());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(two->Frame()));

    ASSERT_NO_FATAL_FAILURE(ConnectAndJoin(one, 1, m_first));
    ASSERT_NO_FATAL_FAILURE(ConnectAndJoin(two, 2, m_second));
    ASSERT_NO_FATAL_FAILURE(m_first.PeerJoins("hanako"));
    ASSERT_NO_FATAL_FAILURE(m_second.PeerJoins("taro"));
    EXPECT_TRUE(one->Frame()->windowTitle().contains(QStringLiteral("ZephtalNet")))
        << one->Frame()->windowTitle().toStdString();
    EXPECT_TRUE(two->Frame()->windowTitle().contains(QStringLiteral("SecondNet")))
        << two->Frame()->windowTitle().toStdString();

    std::vector<ShownNotice> shownOne;
    std::vector<ShownNotice> shownTwo;
    one->Frame()->SetDesktopNotices(
        std::make_unique<CDesktopNotices>(std::make_unique<RecordingNoticeSink>(&shownOne)));
    two->Frame()->SetDesktopNotices(
        std::make_unique<CDesktopNotices>(std::make_unique<RecordingNoticeSink>(&shownTwo)));
    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));

    m_first.PeerSays("一つ目のラーメン");
    m_second.PeerSays("二つ目のラーメン😀");
    ASSERT_TRUE(WaitUntil([&] { return !shownOne.empty() && !shownTwo.empty(); }, kWaitMs))
        << m_first.Log() << m_second.Log();
    ASSERT_EQ(shownOne.size(), 1u);
    ASSERT_EQ(shownTwo.size(), 1u);
    EXPECT_EQ(shownOne[0].title, QStringLiteral("#雑談 (ZephtalNet)"));
    EXPECT_EQ(shownOne[0].body, QStringLiteral("hanako >一つ目のラーメン"));
    EXPECT_EQ(shownTwo[0].title, QStringLiteral("#雑談 (SecondNet)"));
    EXPECT_EQ(shownTwo[0].body, QStringLiteral("taro >二つ目のラーメン😀"));

    EXPECT_TRUE(PageText(one).contains(QStringLiteral("一つ目のラーメン")));
    EXPECT_FALSE(PageText(one).contains(QStringLiteral("二つ目")));
    EXPECT_TRUE(PageText(two).contains(QStringLiteral("二つ目のラーメン😀")));
    EXPECT_FALSE(PageText(two).contains(QStringLiteral("一つ目")));

    // The first network's logs stay where every log went; the second's have a folder of theirs.
    const std::string firstLog = LogText(Docs() + QStringLiteral("/#雑談"));
    const std::string secondLog = LogText(Docs() + QStringLiteral("/@Second/#雑談"));
    EXPECT_NE(firstLog.find("一つ目のラーメン"), std::string::npos) << firstLog;
    EXPECT_EQ(firstLog.find("二つ目"), std::string::npos) << firstLog;
    // Shift_JIS logs (the default) hold no emoji.
    EXPECT_NE(secondLog.find("二つ目のラーメン〓"), std::string::npos) << secondLog;
    EXPECT_EQ(secondLog.find("一つ目"), std::string::npos) << secondLog;

    // A notice's click brings its own window forward on its conversation.
    shownTwo[0].click();
    EXPECT_TRUE(QTest::qWaitForWindowActive(two->Frame()));
    EXPECT_EQ(two->Doc()->CurrentConversation(), two->Doc()->FindConversation(kChannel));

    // What is typed in a window goes to its own network, in that network's encoding.
    Type(two, QStringLiteral("こんばんは"));
    const auto said = m_second.peer.TakeLine(Containing("PRIVMSG"));
    ASSERT_TRUE(said) << m_second.Log();
    EXPECT_NE(said->find(std::string(" PRIVMSG ") + kChannel + " :こんばんは\r\n"),
              std::string::npos)
        << *said;
    Type(one, QStringLiteral("おはよう"));
    const auto saidOne = m_first.peer.TakeLine(Containing("PRIVMSG"));
    ASSERT_TRUE(saidOne) << m_first.Log();
    EXPECT_NE(saidOne->find(" PRIVMSG " + Jis(kChannel) + " :" + Jis("おはよう") + "\r\n"),
              std::string::npos);
    EXPECT_EQ(m_second.peer.Transcript().find("おはよう"), std::string::npos);

    // Closing the first window ends its connection alone.
    one->Frame()->close();
    ASSERT_TRUE(m_first.peer.TakeLine(Containing(" QUIT "))) << m_first.Log();
    ASSERT_TRUE(WaitUntil([&] { return m_app->Windows().size() == 1u; }, kWaitMs));
    EXPECT_EQ(Window(0), two);
    EXPECT_TRUE(two->Doc()->Client()->IsConnected());
    m_second.PeerSays("まだいる？");
    EXPECT_TRUE(
        WaitUntil([&] { return PageText(two).contains(QStringLiteral("まだいる？")); }, kWaitMs));
    Type(two, QStringLiteral("いるよ"));
    EXPECT_TRUE(m_second.peer.TakeLine(Containing("いるよ"))) << m_second.Log();
}

// The user's usual networks come back with one start: each profile marked to connect at start
// in a window of its own, its channels joined once registered.
TEST_F(SeveralWindowsTest, ProfilesMarkedToConnectAtStartComeBackEachInItsWindowWithTheirChannels) {
    {
        CSettingsStore store(SettingsFile());
        store.Load();
        std::vector<settings::ServerProfile> profiles = settings::ReadServerProfiles(store);
        ASSERT_EQ(profiles.size(), 2u);
        for (settings::ServerProfile& profile : profiles)
            profile.connectAtStart = true;
        profiles[0].channels = {kChannel, "#zephtal"};
        profiles[1].channels = {kChannel};
        settings::WriteServerProfiles(store, profiles);
        store.Save();
    }
    ASSERT_NO_FATAL_FAILURE(m_first.PeerJoins("hanako"));
    ASSERT_NO_FATAL_FAILURE(m_second.PeerJoins("taro"));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(m_app->Windows().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        CSessionWindow* window = Window(i);
        Network& network = i == 0 ? m_first : m_second;
        ASSERT_TRUE(WaitUntil([&] { return window->Doc()->FindConversation(kChannel); }, kWaitMs))
            << network.Log();
        EXPECT_TRUE(network.peer.TakeLine(Containing(" JOIN "))) << network.Log();
    }
    EXPECT_TRUE(WaitUntil([&] { return Window(0)->Doc()->FindConversation("#zephtal"); }, kWaitMs));
    EXPECT_EQ(Window(1)->Doc()->FindConversation("#zephtal"), nullptr);
    EXPECT_EQ(Window(0)->Doc()->Client()->NetworkName(), "ZephtalNet");
    EXPECT_EQ(Window(1)->Doc()->Client()->NetworkName(), "SecondNet");
}

// The windows share the keyword list: a change made through one window's options reaches the
// other's session at once.
TEST_F(SeveralWindowsTest, OneWindowsOptionsReachEveryWindow) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CSessionWindow* two = m_app->OpenWindow();
    ASSERT_NE(two, nullptr);
    EXPECT_FALSE(two->Doc()->MatchKeyword("taro", "カレーが食べたい"));
    QFile keywords(m_dir.filePath("Keyword.txt"));
    ASSERT_TRUE(keywords.open(QIODevice::WriteOnly | QIODevice::Truncate));
    keywords.write(QByteArray::fromStdString(zephtal::Utf8ToSjis("カレー\r\n")));
    keywords.close();

    Window(0)->Frame()->OnCommand(command::Options);
    COptionsDialog* dialog = nullptr;
    ASSERT_TRUE(
        WaitUntil([&] { return (dialog = Window(0)->Dialogs()->OpenOptions()) != nullptr; }));
    dialog->reject();
    EXPECT_TRUE(WaitUntil([&] { return two->Doc()->MatchKeyword("taro", "カレーが食べたい"); }));
    EXPECT_TRUE(Window(0)->Doc()->MatchKeyword("taro", "カレーが食べたい"));
}

// Requests for windows come from outside too (later starts): past the bound the user is told
// and no window opens.
TEST_F(SeveralWindowsTest, WindowsStopAtTheirBoundWithAMessage) {
    ASSERT_NO_FATAL_FAILURE(Start());
    while (m_app->Windows().size() < CChatApp::kMaxWindows)
        ASSERT_NE(m_app->OpenWindow(), nullptr);
    EXPECT_EQ(m_app->OpenWindow(), nullptr);
    EXPECT_EQ(m_app->Windows().size(), CChatApp::kMaxWindows);
    QMessageBox* box = m_app->Dialogs()->OpenMessage();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("ウィンドウは32個までしか開けません。"));
    // Closing one makes room again.
    Window(1)->Frame()->close();
    ASSERT_TRUE(
        WaitUntil([&] { return m_app->Windows().size() == CChatApp::kMaxWindows - 1; }, kWaitMs));
    EXPECT_NE(m_app->OpenWindow(), nullptr);
}

// The socket a later start finds the running program by, in a runtime folder of the test's own.
class LaterStartTest : public SeveralWindowsTest {
protected:
    void SetUp() override {
        SeveralWindowsTest::SetUp();
        m_runtime = m_dir.filePath("run");
        ASSERT_TRUE(QDir().mkpath(m_runtime));
        QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The program's own settings file for a home of XDG_CONFIG_HOME = the temporary folder.
    QString ProgramSettingsFile() const { return m_dir.filePath("Marulend/Chat.conf"); }

    QString m_runtime;
};

TEST_F(LaterStartTest, ASecondStartOfTheProgramOpensAWindowInTheFirstAndEnds) {
    QDir().mkpath(m_dir.filePath("Marulend"));
    ASSERT_TRUE(QFile::copy(SettingsFile(), ProgramSettingsFile()));
    ASSERT_NO_FATAL_FAILURE(Start(ProgramSettingsFile()));
    auto single = std::make_unique<CSingleInstance>(ProgramSettingsFile(), m_runtime);
    ASSERT_TRUE(single->Listen([this] { m_app->OpenWindow(); }));
    m_app->ServeLaterStarts(std::move(single));
    ASSERT_EQ(m_app->Windows().size(), 1u);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess later;
    later.setProcessEnvironment(env);
    later.setProcessChannelMode(QProcess::MergedChannels);
    later.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zephtal"), {});
    ASSERT_TRUE(later.waitForStarted(30000));
    // The running program answers from its event loop, so the test keeps that loop going.
    ASSERT_TRUE(WaitUntil([&] { return later.state() == QProcess::NotRunning; }, 60000))
        << later.readAll().toStdString();
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << later.readAll().toStdString();
    EXPECT_EQ(m_app->Windows().size(), 2u);
}

TEST_F(LaterStartTest, AskingFindsTheRunningProgramOrNoneAndAStaleSocketIsTakenOver) {
    // Nobody listens yet: the answer is none.
    CSingleInstance asking(SettingsFile(), m_runtime);
    std::optional<bool> answer;
    asking.AskRunning([&](bool opened) { answer = opened; });
    ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }, kWaitMs));
    EXPECT_FALSE(*answer);

    // A program that died left its socket behind: nothing answers there, and the next start
    // listens in its place.
    CSingleInstance running(SettingsFile(), m_runtime);
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(running.SocketPath());
        ASSERT_LT(std::size_t(path.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFile::exists(running.SocketPath()));
    answer.reset();
    asking.AskRunning([&](bool opened) { answer = opened; });
    ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }, kWaitMs));
    EXPECT_FALSE(*answer);
    int opened = 0;
    ASSERT_TRUE(running.Listen([&] { ++opened; }));
    EXPECT_EQ(QFileInfo(running.SocketPath()).permissions() &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions{})
        << "only the user may ask for windows";

    answer.reset();
    asking.AskRunning([&](bool done) { answer = done; });
    ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }, kWaitMs));
    EXPECT_TRUE(*answer);
    EXPECT_EQ(opened, 1);

    // Anything but the request itself opens nothing.
    QLocalSocket stranger;
    stranger.connectToServer(running.SocketPath());
    ASSERT_TRUE(WaitUntil([&] { return stranger.state() == QLocalSocket::ConnectedState; }));
    stranger.write("zephtal new-window please\nzephtal new-window\n");
    EXPECT_TRUE(
        WaitUntil([&] { return stranger.state() == QLocalSocket::UnconnectedState; }, kWaitMs));
    EXPECT_EQ(opened, 1);

    // Another settings file is another program.
    CSingleInstance other(m_dir.filePath("Other.conf"), m_runtime);
    EXPECT_NE(other.SocketPath(), running.SocketPath());
}

} // namespace
