// The options dialog and the setup wizard as the running program opens them from its commands:
// on the right page, and with their changes taking effect once they close.
#include "app/ChatApp.h"
#include "app/DialogHost.h"
#include "app/MainFrame.h"
#include "platform/Utf8.h"
#include "session/ChatDoc.h"
#include "session/SessionOperations.h"
#include "settings/KeywordDialog.h"
#include "settings/OptionsDialog.h"
#include "settings/OptionsPage.h"
#include "settings/SettingWizard.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"
#include "views/ChatView.h"
#include "views/ReceiveView.h"

#include "app/RunningAppTest.h"
#include "support/EventLoop.h"
#include "support/FakeIrcServer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

class OptionsCommandTest : public RunningAppTest {
protected:
    // ExitInstance is called only when an app was started, because m_app stays empty if Start
    // failed before making it.
    void TearDown() override {
        if (m_app)
            m_app->ExitInstance();
    }
    // By dynamic_cast: the dialogs carry no meta-object of their own, so a qobject_cast would
    // take any dialog for them.
    template <typename T> static T* Visible(QWidget* under) {
        // This returns the first visible match among all descendants, or nullptr when none of them
        // is visible.
        for (QWidget* w : under->findChildren<QWidget*>())
            if (auto* t = dynamic_cast<T*>(w); t && t->isVisible())
                return t;
        return nullptr;
    }
    // The dialog open and on screen, as the program's dialog host knows it.
    COptionsDialog* OpenOptions() const {
        COptionsDialog* dialog = m_app->Dialogs()->OpenOptions();
        // The host may hand back a dialog that is not on screen, so that case counts as no dialog
        // here.
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }
    static void Press(QDialog* dialog, QDialogButtonBox::StandardButton which) {
        // This assumes the dialog has a button box with the asked-for button, and it clicks the
        // first box that findChild finds.
        dialog->findChild<QDialogButtonBox*>()->button(which)->click();
    }
    static void SelectText(QAbstractItemView* list, const QString& text) {
        // The search runs from row 0 for the first item whose display text matches exactly. It
        // asserts, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        const QModelIndexList found = list->model()->match(
            list->model()->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << text.toStdString();
        list->setCurrentIndex(found.first());
    }
};

TEST_F(OptionsCommandTest, EachCommandOpensItsPage) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const struct {
        int command;
        int page;
    } cases[] = {
        {command::Options, COptionsDialog::UserPage},
        {command::EditServers, COptionsDialog::ServerPage},
        {command::EditChannels, COptionsDialog::ChannelPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        frame->OnCommand(c.command);
        // A QPointer becomes null when its dialog is deleted, which the check after Cancel relies
        // on.
        QPointer<COptionsDialog> dialog = OpenOptions();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->CurrentPage(), c.page);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        Press(dialog, QDialogButtonBox::Cancel);
        // Pending deferred deletes are run now, so a dialog closed with deleteLater is really gone
        // before the check below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(dialog) << "each opening makes a new dialog";
    }
}

// After the options command, whatever the answer, the views take the font, the window its
// settings and the session the keyword file.
TEST_F(OptionsCommandTest, ChangesTakeEffectInTheRunningProgramAfterTheDialogCloses) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CReceiveView* receive = m_app->View()->ReceiveView();
    // The keyword is not matched yet, so a match at the end shows that the entry added in the
    // dialog reached the session.
    EXPECT_FALSE(m_app->Doc()->MatchKeyword("hanako", "今日はラーメンの日"));

    frame->OnCommand(command::Options);
    COptionsDialog* dialog = OpenOptions();
    ASSERT_NE(dialog, nullptr);

    COptionsPage* fontPage = dialog->Page(COptionsDialog::FontPage);
    ASSERT_NO_FATAL_FAILURE(
        SelectText(fontPage->findChild<QAbstractItemView*>("Sizes"), QStringLiteral("20")));
    ASSERT_NO_FATAL_FAILURE(
        SelectText(fontPage->findChild<QAbstractItemView*>("Styles"), QStringLiteral("ボールド")));
    dialog->Page(COptionsDialog::WindowPage)->findChild<QCheckBox*>("TopMost")->setChecked(true);

    COptionsPage* keywordPage = dialog->Page(COptionsDialog::KeywordPage);
    keywordPage->findChild<QPushButton*>("Add")->click();
    // The Add button opens a keyword dialog under the page, and it is found by being visible.
    QDialog* add = Visible<CKeywordDialog>(keywordPage);
    ASSERT_NE(add, nullptr);
    add->findChild<QLineEdit*>("Keyword")->setText(QStringLiteral("ラーメン"));
    Press(add, QDialogButtonBox::Ok);

    EXPECT_NE(receive->Font().pointSize, 20) << "nothing changes while the dialog is open";
    Press(dialog, QDialogButtonBox::Ok);

    EXPECT_EQ(receive->Font().pointSize, 20);
    // The style picked in the Styles list is expected to reach the view as style 1.
    EXPECT_EQ(receive->Font().style, 1);
    EXPECT_TRUE(frame->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(m_app->Doc()->MatchKeyword("hanako", "今日はラーメンの日"));
}

TEST_F(OptionsCommandTest, AppliedThenCancelledTakesEffectToo) {
    ASSERT_NO_FATAL_FAILURE(Start());
    frame->OnCommand(command::Options);
    COptionsDialog* dialog = OpenOptions();
    ASSERT_NE(dialog, nullptr);
    dialog->Tree()->setCurrentItem(
        dialog->Tree()->findItems(QStringLiteral("フォント"), Qt::MatchRecursive).value(0));
    ASSERT_EQ(dialog->CurrentPage(), COptionsDialog::FontPage);
    ASSERT_NO_FATAL_FAILURE(
        SelectText(dialog->Page(COptionsDialog::FontPage)->findChild<QAbstractItemView*>("Sizes"),
                   QStringLiteral("36")));
    Press(dialog, QDialogButtonBox::Apply);
    Press(dialog, QDialogButtonBox::Cancel);
    // Cancel after Apply keeps what Apply set in the running program.
    EXPECT_EQ(m_app->View()->ReceiveView()->Font().pointSize, 36);

    // This is a separate store read from disk, so it sees only what the program has written to the
    // file.
    CSettingsStore file(m_dir.filePath("Chat.conf"));
    file.Load();
    // The applied size is not in the file yet. The exit on the next line writes it.
    EXPECT_NE(settings::Get(file, settings::FontSize), 36) << "written only at exit";
    m_app->ExitInstance();
    file.Load();
    EXPECT_EQ(settings::Get(file, settings::FontSize), 36);
}

// Always-on-top switched from the menu is what the window page shows, and closing the options
// dialog keeps it.
TEST_F(OptionsCommandTest, AlwaysOnTopFromTheMenuSurvivesTheOptionsDialog) {
    ASSERT_NO_FATAL_FAILURE(Start());
    frame->OnCommand(frame_command::TopMost);
    ASSERT_TRUE(frame->IsTopMost());
    // The dialog is opened on the server page, but the window page still has to reflect the flag
    // that the menu set.
    frame->OnCommand(command::EditServers);
    COptionsDialog* dialog = OpenOptions();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(
        dialog->Page(COptionsDialog::WindowPage)->findChild<QCheckBox*>("TopMost")->isChecked());
    Press(dialog, QDialogButtonBox::Ok);
    // OK on the dialog must keep the flag that the menu set.
    EXPECT_TRUE(frame->IsTopMost());
    EXPECT_TRUE(frame->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// A profile without a nickname: the session says what is missing, then the options dialog opens
// on the user page once that message is read; its OK connects with the default identity.
TEST_F(OptionsCommandTest, ProfileWithoutNicknameAsksForItThenConnects) {
    testsupport::FakeIrcServer server;
    ASSERT_NO_FATAL_FAILURE(Start());
    CSettingsStore& store = *m_app->Settings();
    settings::ServerProfile profile;
    profile.setName = std::string("テスト鯖");
    profile.host = "127.0.0.1";
    profile.port = server.Port();
    // The profile has a name, host and port but no user or nick, which is what makes the connect
    // stop and ask for them.
    settings::WriteServerProfiles(store, {profile});

    // The profile written above is the only one, and it is picked as base + 1.
    frame->OnCommand(command::ServerProfileBase + 1);
    QMessageBox* message = nullptr;
    // If more than one box is visible, the last one found is kept.
    for (QMessageBox* box : frame->findChildren<QMessageBox*>())
        if (box->isVisible())
            message = box;
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().startsWith(QStringLiteral("ユーザ名、またはニックネーム")));
    EXPECT_EQ(OpenOptions(), nullptr) << "the dialog waits for the message to be read";
    message->button(QMessageBox::Ok)->click();

    COptionsDialog* dialog = OpenOptions();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->CurrentPage(), COptionsDialog::UserPage);
    COptionsPage* user = dialog->Page(COptionsDialog::UserPage);
    // The names entered here are the default identity, so the NICK check below relies on the
    // profile itself having none.
    user->findChild<QLineEdit*>("UserName")->setText("taro");
    user->findChild<QLineEdit*>("NickName")->setText("taro_nick");
    Press(dialog, QDialogButtonBox::Ok);

    ASSERT_TRUE(server.WaitForClient());
    ASSERT_TRUE(server.WaitForLines(1));
    // The received text is upper-cased so that the check does not depend on how the command or the
    // nick is cased.
    EXPECT_TRUE(QByteArray::fromStdString(server.Received()).toUpper().contains("NICK TARO_NICK"))
        << server.Received();
}

// The wizard's profile is offered in the connect drop-down as soon as it finishes, and is in the
// settings file at once.
TEST_F(OptionsCommandTest, WizardProfileAppearsInTheConnectDropDownAtOnce) {
    ASSERT_NO_FATAL_FAILURE(Start());
    frame->OnCommand(command::SetupWizard);
    // A QPointer is used so that the wizard's deletion after Finish can be seen.
    QPointer<CSettingWizard> wizard = Visible<CSettingWizard>(frame);
    ASSERT_TRUE(wizard);
    EXPECT_EQ(wizard->windowTitle(), QStringLiteral("サーバ設定ウィザード"));
    const std::pair<const char*, const char*> fields[] = {{"Host", "irc.example.jp"},
                                                          {"Port", "6664"},
                                                          {"UserName", "taro@example.jp"},
                                                          {"NickName", "taro"},
                                                          {"SetName", "いつもの鯖"}};
    for (const auto& [name, text] : fields)
        wizard->findChild<QLineEdit*>(name)->setText(QString::fromUtf8(text));
    // Four Next clicks lead from the first page to the end page, and the next line confirms it.
    for (int step = 0; step < 4; ++step)
        wizard->button(QWizard::NextButton)->click();
    ASSERT_EQ(wizard->currentId(), CSettingWizard::EndPageId);
    // No connect: the host is not on loopback.
    wizard->findChild<QCheckBox*>(QStringLiteral("ConnectNow"))->setChecked(false);
    wizard->button(QWizard::FinishButton)->click();
    // As with the options dialog, pending deferred deletes are run so that a wizard closed with
    // deleteLater is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(wizard) << "the wizard is disposed of once closed";

    QStringList texts;
    for (QAction* action : frame->DropDownMenu(command::Connect)->actions())
        texts << action->text();
    // The new profile has to be the drop-down's first entry, and value(0) gives an empty string if
    // the menu is empty.
    EXPECT_EQ(texts.value(0), QStringLiteral("いつもの鯖"));

    // On disk at once, before any exit.
    CSettingsStore file(m_dir.filePath("Chat.conf"));
    // The file is read back before any ExitInstance. This differs from the font size above, which
    // is written only at exit.
    file.Load();
    const std::vector<settings::ServerProfile> stored = settings::ReadServerProfiles(file);
    // The folder is new for each test, so the wizard's profile must be the only one stored.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].host, "irc.example.jp");
    EXPECT_EQ(stored[0].port, 6664);
}

} // namespace
