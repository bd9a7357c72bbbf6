// The whole program's widgets against Debian's ngircd on loopback, with a second raw connection
// as the other person in the channel: connecting through the connect dialog, joining, Japanese
// text both ways (ISO-2022-JP on the wire, Shift_JIS in the log), a keyword hit, the channel box
// and the enable states following the connection, and the settings written back at exit.
#include "app/ActivityList.h"
#include "app/ChatApp.h"
#include "app/DesktopNotices.h"
#include "app/MainFrame.h"
#include "platform/ShiftJis.h"
#include "platform/Utf8.h"
#include "session/ChatDoc.h"
#include "session/SessionOperations.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"
#include "views/ChatView.h"
#include "views/ConnectDialog.h"
#include "views/InputEdit.h"
#include "views/ReceiveView.h"
#include "views/UserView.h"

#include "app/RecordingNoticeSink.h"
#include "support/EventLoop.h"
#include "support/IconvOracle.h"
#include "support/Ngircd.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using testsupport::Containing;
using testsupport::Iconv;
using testsupport::kWaitMs;
using testsupport::WaitUntil;

const QString kChannel = QStringLiteral("#日本語");

std::string Jis(const std::string& utf8) { return Iconv("ISO-2022-JP", "UTF-8", utf8).value(); }

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        const std::string error = m_server.Start();
        ASSERT_TRUE(error.empty()) << error;
        QFile keywords(m_dir.filePath("Keyword.txt"));
        ASSERT_TRUE(keywords.open(QIODevice::WriteOnly));
        keywords.write(QByteArray::fromStdString(zephtal::Utf8ToSjis("ラーメン\r\n")));
        keywords.close();
        QDir(m_dir.path()).mkdir("docs");

        CChatApp::Options options;
        options.settingsFile = m_dir.filePath("Chat.conf");
        options.keywordFile = m_dir.filePath("Keyword.txt").toStdString();
        options.documentsFolder = m_dir.filePath("docs");
        // The first start's wizard has tests of its own (FirstStartTest).
        options.setupOnFirstStart = false;
        m_app = std::make_unique<CChatApp>(options);
        ASSERT_TRUE(m_app->InitInstance()) << m_app->StartupError().toStdString();
        m_frame = m_app->Frame();
        m_frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame));
    }

    std::string Diagnostics() {
        return "\n--- ngircd:\n" + m_server.Log() + "--- peer received:\n" + m_peer.Transcript();
    }

    bool Enabled(int command) {
        m_frame->UpdateCommandStates();
        return m_frame->IsCommandEnabled(command);
    }

    CReceiveView* Page() const { return m_app->View()->ReceiveView(); }
    CUserView* Users() const { return m_app->View()->UserView(); }

    void Type(const QString& text) {
        CInputEdit* input = Page()->Input();
        input->setFocus();
        input->insert(text);
        QTest::keyClick(input, Qt::Key_Return);
    }

    QString PageText() const {
        CTranscriptCtrl* page = Page()->Transcript(std::string(kChannel.toStdString()));
        return page ? page->Text() : QString();
    }

    // Joins each channel by typing, as a user does, and waits until its conversation exists.
    void JoinByTyping(std::initializer_list<const char*> channels) {
        for (const char* channel : channels) {
            Type(QStringLiteral("/join ") + QString::fromUtf8(channel));
            ASSERT_TRUE(WaitUntil([&] { return m_app->Doc()->FindConversation(channel); }, kWaitMs))
                << Diagnostics();
        }
    }

    std::string CurrentName() const {
        const CChatChannel* shown = m_app->Doc()->CurrentConversation();
        return shown ? shown->GetName() : std::string();
    }

    // Connects through the connect dialog, filled in as a user would.
    void ConnectThroughDialog() {
        m_frame->OnCommand(command::Connect);
        CConnectDialog* dialog = nullptr;
        ASSERT_TRUE(WaitUntil([&] {
            dialog = m_frame->findChild<CConnectDialog*>();
            return dialog && dialog->isVisible();
        }));
        const auto field = [&](const char* name) {
            auto* edit = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
            EXPECT_NE(edit, nullptr) << name;
            return edit;
        };
        field("HostName")->setText(QStringLiteral("127.0.0.1"));
        field("PortNum")->setText(QString::number(m_server.Port()));
        field("NickName")->setText(QStringLiteral("zephtal"));
        field("UserName")->setText(QStringLiteral("zuser"));
        dialog->accept();
        ASSERT_TRUE(WaitUntil([&] { return m_app->Doc()->Client()->IsConnected(); }, kWaitMs))
            << Diagnostics();
    }

    void PeerJoins() {
        ASSERT_TRUE(m_peer.Connect(m_server.Port()));
        m_peer.Send("NICK hanako\r\nUSER hanako 0 * :Hanako\r\n");
        ASSERT_TRUE(m_peer.TakeLine(Containing(" 001 "))) << Diagnostics();
        m_peer.Send("JOIN " + Jis(kChannel.toStdString()) + "\r\n");
        ASSERT_TRUE(m_peer.TakeLine(Containing(" 366 "))) << Diagnostics();
    }

    QTemporaryDir m_dir;
    testsupport::NgircdProcess m_server;
    testsupport::RawPeer m_peer;
    std::unique_ptr<CChatApp> m_app;
    CMainFrame* m_frame = nullptr;
};

TEST_F(EndToEndTest, AConversationInJapaneseFromConnectToExit) {
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("Zephtal"));
    EXPECT_TRUE(Enabled(command::Connect));
    EXPECT_FALSE(Enabled(command::Disconnect));

    ASSERT_NO_FATAL_FAILURE(ConnectThroughDialog());
    ASSERT_TRUE(WaitUntil([&] { return Enabled(command::Disconnect); })) << Diagnostics();
    EXPECT_FALSE(Enabled(command::Connect));
    ASSERT_NO_FATAL_FAILURE(PeerJoins());

    // Joining by typing, as a user does.
    Type(QStringLiteral("/join ") + kChannel);
    ASSERT_TRUE(WaitUntil([&] { return Users()->FindMember("hanako") >= 0; }, kWaitMs))
        << Diagnostics();
    EXPECT_GE(Users()->FindMember("zephtal"), 0);
    EXPECT_EQ(m_frame->ChannelBox()->currentText(), kChannel);
    EXPECT_TRUE(Enabled(command::Part));

    // The member menu follows the enable rules: hanako came first and holds the operator
    // status, so the operator's commands are not offered; nothing is offered against oneself.
    const auto memberMenu = [&](const char* nick) -> QMenu* {
        QTreeView* list = Users()->MemberList();
        const QPoint at =
            list->visualRect(list->model()->index(Users()->FindMember(nick), 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        return Users()->ActiveMenu();
    };
    const auto offered = [](QMenu* menu) {
        std::map<int, bool> states;
        std::function<void(QMenu*)> walk = [&](QMenu* m) {
            for (QAction* action : m->actions())
                if (action->menu())
                    walk(action->menu());
                else
                    states[action->data().toInt()] = action->isEnabled();
        };
        walk(menu);
        menu->hide();
        return states;
    };
    QMenu* menu = memberMenu("hanako");
    ASSERT_NE(menu, nullptr);
    std::map<int, bool> states = offered(menu);
    EXPECT_TRUE(states[command::OpenPrivate]);
    EXPECT_TRUE(states[command::Whois]);
    EXPECT_FALSE(states[command::GiveOperator]);
    EXPECT_FALSE(states[command::Kick]);
    menu = memberMenu("zephtal");
    ASSERT_NE(menu, nullptr);
    states = offered(menu);
    EXPECT_FALSE(states[command::OpenPrivate]);
    EXPECT_FALSE(states[command::Kick]);

    // A stored channel already joined is not offered again; another one is.
    settings::WriteStoredChannels(*m_app->Settings(),
                                  {std::string(kChannel.toStdString()), "#other"});
    QStringList storedChannels;
    for (QAction* action : m_frame->DropDownMenu(command::Join)->actions())
        storedChannels << action->text() + (action->isEnabled() ? "" : " (off)");
    EXPECT_EQ(storedChannels.mid(0, 2), (QStringList{kChannel + " (off)", "#other"}));

    // Received: ISO-2022-JP from the peer, shown and logged.
    m_peer.Send("PRIVMSG " + Jis(kChannel.toStdString()) + " :" + Jis("こんにちは、元気ですか") +
                "\r\n");
    ASSERT_TRUE(WaitUntil(
        [&] { return PageText().contains(QStringLiteral("こんにちは、元気ですか")); }, kWaitMs))
        << PageText().toStdString() << Diagnostics();

    // A keyword hit is shown emphasised.
    m_peer.Send("PRIVMSG " + Jis(kChannel.toStdString()) + " :" + Jis("ラーメン食べたい") + "\r\n");
    ASSERT_TRUE(WaitUntil([&] { return PageText().contains(QStringLiteral("ラーメン食べたい")); },
                          kWaitMs));
    CTranscriptCtrl* page = Page()->Transcript(std::string(kChannel.toStdString()));
    bool emphasised = false;
    for (int line = 0; line < page->HeldLines(); ++line)
        for (const zephtal::ShownRun& run : page->LineRuns(line))
            if (run.text.contains(QStringLiteral("ラーメン")))
                emphasised = run.bold;
    EXPECT_TRUE(emphasised);

    // Sent: typed in Japanese, the peer receives ISO-2022-JP.
    Type(QStringLiteral("元気です、ありがとう"));
    const auto said = m_peer.TakeLine(Containing("PRIVMSG"));
    ASSERT_TRUE(said) << Diagnostics();
    EXPECT_NE(said->find(Jis("元気です、ありがとう")), std::string::npos) << *said;
    EXPECT_TRUE(PageText().contains(QStringLiteral("元気です、ありがとう")));

    // The day's log holds both directions in Shift_JIS.
    QByteArray log;
    for (QDirIterator it(m_dir.filePath("docs"), {"*.log"}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            log += file.readAll();
    }
    EXPECT_TRUE(
        log.contains(QByteArray::fromStdString(zephtal::Utf8ToSjis("こんにちは、元気ですか"))));
    EXPECT_TRUE(
        log.contains(QByteArray::fromStdString(zephtal::Utf8ToSjis("元気です、ありがとう"))));

    // Leaving the channel takes it out of the channel box.
    m_frame->OnCommand(command::Part);
    ASSERT_TRUE(m_peer.TakeLine(Containing(" PART "))) << Diagnostics();
    ASSERT_TRUE(WaitUntil([&] { return m_frame->ChannelBox()->count() == 0; }, kWaitMs));
    EXPECT_FALSE(Enabled(command::Part));

    m_frame->OnCommand(command::Disconnect);
    ASSERT_TRUE(WaitUntil([&] { return !m_app->Doc()->Client()->IsConnected(); }, kWaitMs));
    EXPECT_TRUE(WaitUntil([&] { return Enabled(command::Connect); }));
    EXPECT_FALSE(Enabled(command::Disconnect));

    // At exit the settings reach the file: the dialog's values, the window, the log folder.
    m_frame->resize(720, 480);
    m_app->ExitInstance();
    CSettingsStore stored(m_dir.filePath("Chat.conf"));
    stored.Load();
    EXPECT_EQ(settings::Get(stored, settings::HostName), "127.0.0.1");
    EXPECT_EQ(settings::Get(stored, settings::NickName), "zephtal");
    EXPECT_EQ(settings::Get(stored, settings::PortNum), m_server.Port());
    EXPECT_EQ(settings::Get(stored, settings::FrameRight) -
                  settings::Get(stored, settings::FrameLeft),
              720);
    EXPECT_EQ(settings::Get(stored, settings::LogPath),
              std::string(QDir::toNativeSeparators(m_dir.filePath("docs")).toStdString()));
}

// While the user works in another window, a private message marks its conversation as calling,
// counts in the title and becomes a desktop notice; a channel line on the page shown does
// neither; a click on the notice brings the window forward on the conversation.
TEST_F(EndToEndTest, APrivateMessageInTheBackgroundIsNoticedAndItsNoticeLeadsToIt) {
    std::vector<ShownNotice> shown;
    m_frame->SetDesktopNotices(
        std::make_unique<CDesktopNotices>(std::make_unique<RecordingNoticeSink>(&shown)));
    ASSERT_NO_FATAL_FAILURE(ConnectThroughDialog());
    ASSERT_NO_FATAL_FAILURE(PeerJoins());
    Type(QStringLiteral("/join ") + kChannel);
    ASSERT_TRUE(WaitUntil([&] { return Users()->FindMember("hanako") >= 0; }, kWaitMs))
        << Diagnostics();

    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));

    m_peer.Send("PRIVMSG " + Jis(kChannel.toStdString()) + " :" + Jis("普通の話") + "\r\n");
    m_peer.Send("PRIVMSG zephtal :" + Jis("今夜ひま？") + "\r\n");
    ASSERT_TRUE(WaitUntil([&] { return !shown.empty(); }, kWaitMs)) << Diagnostics();
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].title, QStringLiteral("hanako (ZephtalNet)"));
    EXPECT_EQ(shown[0].body, QStringLiteral("hanako >今夜ひま？"));
    EXPECT_TRUE(PageText().contains(QStringLiteral("普通の話")));
    EXPECT_EQ(m_frame->ChannelBox()->currentText(), kChannel) << "the page shown stays";
    EXPECT_EQ(m_frame->ChannelEntryMark("hanako"), UnreadMark::Attention);
    EXPECT_EQ(m_frame->ChannelEntryMark(std::string(kChannel.toStdString())), UnreadMark::None);
    EXPECT_EQ(m_frame->windowTitle(),
              QStringLiteral("(1) %1 - ZephtalNet - Zephtal").arg(kChannel));
    // The part button's list carries the mark too.
    QAction* entry = nullptr;
    for (QAction* action : m_frame->DropDownMenu(command::Part)->actions())
        if (action->text() == QStringLiteral("hanako"))
            entry = action;
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->font().bold());
    EXPECT_FALSE(entry->icon().isNull());

    shown[0].click();
    EXPECT_TRUE(QTest::qWaitForWindowActive(m_frame));
    EXPECT_EQ(m_frame->ChannelBox()->currentText(), QStringLiteral("hanako"));
    EXPECT_EQ(m_app->Doc()->CurrentConversation(), m_app->Doc()->FindConversation("hanako"));
    EXPECT_TRUE(Page()->Transcript("hanako")->isVisible());
    EXPECT_EQ(m_frame->ChannelEntryMark("hanako"), UnreadMark::None);
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("hanako - ZephtalNet - Zephtal"));
    // What is typed now goes to her.
    Type(QStringLiteral("ひまだよ"));
    const auto said = m_peer.TakeLine(Containing("PRIVMSG"));
    ASSERT_TRUE(said) << Diagnostics();
    EXPECT_NE(said->find(" PRIVMSG hanako :" + Jis("ひまだよ") + "\r\n"), std::string::npos)
        << *said;
}

// Conversations by keyboard and by the status bar's list, against a real server: the keys move
// through the session as the channel box does, Alt+A goes where lines call first, and the
// status bar and title name the link, with a lag from our own PING.
TEST_F(EndToEndTest, KeysAndTheActivityListSelectConversationsAndTheStatusNamesTheLink) {
    ASSERT_NO_FATAL_FAILURE(ConnectThroughDialog());
    ASSERT_NO_FATAL_FAILURE(PeerJoins());
    ASSERT_NO_FATAL_FAILURE(JoinByTyping({"#k1", "#k2", "#k3"}));
    const auto current = [&] { return CurrentName(); };
    ASSERT_EQ(current(), "#k3");
    // The window's keys work while it is the active window, as the user's would be.
    // The offscreen platform leaves the closed connect dialog the active window, where a
    // window manager would hand activation back to the main window.
    QApplication::setActiveWindow(m_frame);
    ASSERT_EQ(QApplication::activeWindow(), m_frame);
    CInputEdit* input = Page()->Input();
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("#k3 - ZephtalNet - Zephtal"));
    EXPECT_EQ(m_frame->NickLabel()->text(), QStringLiteral("zephtal"));
    EXPECT_EQ(m_frame->ServerLabel()->text(), QStringLiteral("ZephtalNet"));
    EXPECT_TRUE(m_frame->TlsLabel()->isHidden());

    // New lines in #k1, then a private message: the list puts the calling one first, and so
    // does Alt+A.
    m_peer.Send("JOIN #k1\r\nPRIVMSG #k1 :" + Jis("こんにちは") + "\r\n");
    ASSERT_TRUE(
        WaitUntil([&] { return m_frame->ChannelEntryMark("#k1") == UnreadMark::Lines; }, kWaitMs))
        << Diagnostics();
    m_peer.Send("PRIVMSG zephtal :" + Jis("見てる？") + "\r\n");
    ASSERT_TRUE(WaitUntil(
        [&] { return m_frame->ChannelEntryMark("hanako") == UnreadMark::Attention; }, kWaitMs))
        << Diagnostics();
    QStringList listed;
    for (const QToolButton* button : m_frame->ActivityList()->Buttons())
        listed << button->text();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("4:hanako"), QStringLiteral("1:#k1")}));
    input->setFocus();
    QTest::keyClick(input, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(current(), "hanako");
    ASSERT_EQ(m_frame->ActivityList()->Buttons().size(), 1);
    QTest::mouseClick(m_frame->ActivityList()->Buttons()[0], Qt::LeftButton);
    EXPECT_EQ(current(), "#k1");
    EXPECT_TRUE(m_frame->ActivityList()->isHidden());
    input->setFocus();
    QTest::keyClick(input, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(current(), "#k1") << "nothing waits: the page stays";

    // Our lag PING a minute on: the server's answer is timed and shown, not written out.
    CIrcClient* client = m_app->Doc()->Client();
    const std::time_t later = std::time(nullptr) + CIrcClient::kLagSeconds;
    client->SetClock([later] { return later; });
    client->CheckLiveness();
    ASSERT_TRUE(WaitUntil([&] { return !m_frame->LagLabel()->isHidden(); }, kWaitMs))
        << Diagnostics();
    EXPECT_TRUE(m_frame->LagLabel()->text().startsWith(QStringLiteral("ラグ ")))
        << m_frame->LagLabel()->text().toStdString();
    EXPECT_GE(m_app->Doc()->ShownConnectionStatus().lagMs, 0);
}

// Ctrl+PgUp/PgDn and Alt+1..9 in the input line go through the channel box's order, wrapping;
// an Alt held for a digit does not open the menu as a lone Alt would.
TEST_F(EndToEndTest, CtrlPageAndAltDigitsSelectConversations) {
    ASSERT_NO_FATAL_FAILURE(ConnectThroughDialog());
    ASSERT_NO_FATAL_FAILURE(JoinByTyping({"#k1", "#k2", "#k3"}));
    const auto current = [&] { return CurrentName(); };
    // The offscreen platform leaves the closed connect dialog the active window, where a
    // window manager would hand activation back to the main window.
    QApplication::setActiveWindow(m_frame);
    ASSERT_EQ(QApplication::activeWindow(), m_frame);
    CInputEdit* input = Page()->Input();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* then;
    } presses[] = {
        {Qt::Key_PageDown, Qt::ControlModifier, "#k1"}, // wraps
        {Qt::Key_PageUp, Qt::ControlModifier, "#k3"},
        {Qt::Key_PageUp, Qt::ControlModifier, "#k2"},
        {Qt::Key_1, Qt::AltModifier, "#k1"},
        {Qt::Key_3, Qt::AltModifier, "#k3"},
        {Qt::Key_9, Qt::AltModifier, "#k3"}, // no ninth
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.then);
        input->setFocus();
        QTest::keyClick(input, press.key, press.modifiers);
        EXPECT_EQ(current(), press.then);
        EXPECT_EQ(m_frame->ChannelBox()->currentText(), QString::fromUtf8(press.then));
    }
}

} // namespace
