// The session's dialogs over a real main window: shown without blocking, answered through the
// callbacks once closed.
#include "app/DialogHost.h"

#include "platform/Utf8.h"
#include "settings/OptionsDialog.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"
#include "views/ConnectDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

class DialogHostTest : public ::testing::Test {
protected:
    // Shown before any test runs, so the dialogs and boxes parented to it have a visible window to
    // open over and be window-modal to.
    DialogHostTest() { window->show(); }

    // Counts every callback call as well as keeping the last values, so a test can tell "not
    // answered yet" (answers 0) from "answered with no values" (answers 1, answer empty).
    void RunConnect() {
        host.RunConnectDialog([this](std::optional<ConnectValues> values) {
            ++answers;
            answer = std::move(values);
        });
    }
    // Dialogs that have answered are released with deferred deletion; delivering those events here
    // deletes them, so the QPointer checks after it see null.
    static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Declared before the store and the host so its folder exists when they take paths inside it;
    // members are destroyed in reverse order.
    QTemporaryDir dir;
    CSettingsStore store{dir.path() + "/Chat.conf"};
    // Held by pointer so a test can destroy the parent window while a dialog is still open over
    // it.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CDialogHost host{
        store, window.get(), {dir.filePath("Keyword.txt").toStdString(), dir.filePath("docs")}};
    int answers = 0;
    std::optional<ConnectValues> answer;
};

TEST_F(DialogHostTest, ConnectDialogAnswersWithTheValuesOnOkAndIsThenDisposedOf) {
    RunConnect();
    QPointer<CConnectDialog> dialog = window->findChild<CConnectDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(answers, 0) << "no answer before the user closes the dialog";

    // Only host, nick and user are filled in; the port is left as the dialog gives it, which the
    // expectation below takes to be 6667.
    dialog->findChild<QLineEdit*>("HostName")->setText("irc.example.jp");
    dialog->findChild<QLineEdit*>("NickName")->setText("nick");
    dialog->findChild<QLineEdit*>("UserName")->setText("taro");
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();

    // Checked right after the click with no event loop run, so the callback must run synchronously
    // inside the click.
    ASSERT_EQ(answers, 1);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->host, "irc.example.jp");
    EXPECT_EQ(answer->port, 6667);
    EXPECT_EQ(answer->nickName, "nick");
    EXPECT_EQ(answer->userName, "taro");
    // OK also writes the host name into the settings store, not only into the answer.
    EXPECT_EQ(settings::Get(store, settings::HostName), "irc.example.jp");
    Flush();
    EXPECT_FALSE(dialog) << "the dialog is deleted once it has answered";
}

TEST_F(DialogHostTest, CancelledAndRefusedConnectDialogs) {
    RunConnect();
    QPointer<CConnectDialog> dialog = window->findChild<CConnectDialog*>();
    ASSERT_TRUE(dialog);
    // A refused OK is no answer: the dialog stays for the user to correct.
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(dialog->isVisible());

    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(answer.has_value());
    Flush();
    EXPECT_FALSE(dialog);
}

TEST_F(DialogHostTest, ClosingTheWindowUnderAnOpenDialogIsSafe) {
    RunConnect();
    ASSERT_NE(window->findChild<CConnectDialog*>(), nullptr);
    // Destroying the parent takes the child dialog with it, so the callback may run once, with no
    // values, or not at all.
    window.reset();
    Flush();
    EXPECT_LE(answers, 1);
    EXPECT_FALSE(answer.has_value()) << "a dialog torn down is never an OK";
}

TEST_F(DialogHostTest, MessageIsAnInformationBoxThatDoesNotBlock) {
    host.ShowMessage(std::string("接続が切れました。"));
    auto* box = window->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "Zephtal");
    EXPECT_EQ(box->text(), "接続が切れました。");
    EXPECT_EQ(box->icon(), QMessageBox::Information);

    QPointer<QMessageBox> closed = box;
    box->button(QMessageBox::Ok)->click();
    Flush();
    EXPECT_FALSE(closed);
}

TEST_F(DialogHostTest, OptionsDialogAnswersWhetherItClosedWithOk) {
    const struct {
        QDialogButtonBox::StandardButton button;
        bool accepted;
    } cases[] = {{QDialogButtonBox::Ok, true}, {QDialogButtonBox::Cancel, false}};
    for (const auto& c : cases) {
        std::optional<bool> accepted;
        host.RunOptionsDialog(COptionsDialog::ChannelPage, [&](bool ok) { accepted = ok; });
        // OpenOptions returns the dialog the host has open; each loop pass opens a fresh one
        // because the previous one was deleted by Flush.
        QPointer<COptionsDialog> dialog = host.OpenOptions();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->CurrentPage(), COptionsDialog::ChannelPage);
        EXPECT_FALSE(accepted.has_value());
        dialog->findChild<QDialogButtonBox*>()->button(c.button)->click();
        EXPECT_EQ(accepted, c.accepted);
        Flush();
        EXPECT_FALSE(dialog);
    }
}

// The session explains what to fill in, then opens the dialog: the dialog waits for the message.
TEST_F(DialogHostTest, OptionsDialogOpensOnceTheMessageBeforeItIsClosed) {
    host.ShowMessage(std::string("設定してください。"));
    std::optional<bool> accepted;
    host.RunOptionsDialog(COptionsDialog::UserPage, [&](bool ok) { accepted = ok; });
    // The options dialog is held back while the message box is open; closing the box is what opens
    // it.
    ASSERT_NE(host.OpenMessage(), nullptr);
    EXPECT_EQ(host.OpenOptions(), nullptr);
    host.OpenMessage()->button(QMessageBox::Ok)->click();
    ASSERT_NE(host.OpenOptions(), nullptr);
    EXPECT_TRUE(host.OpenOptions()->isVisible());
    // reject() is called directly instead of clicking Cancel, and the callback receives false the
    // same way.
    host.OpenOptions()->reject();
    EXPECT_EQ(accepted, false);
}

} // namespace

namespace {

// The yes/no question shows the session's text in Japanese without blocking, answers once the
// user picks a button, and takes Enter alone as no.
TEST_F(DialogHostTest, QuestionAnswersYesOnlyForTheYesButton) {
    const struct {
        const char* name;
        std::function<void(QMessageBox&)> act;
        bool yes;
    } cases[] = {
        {"yes", [](QMessageBox& b) { b.button(QMessageBox::Yes)->click(); }, true},
        {"no", [](QMessageBox& b) { b.button(QMessageBox::No)->click(); }, false},
        {"enter", [](QMessageBox& b) { b.defaultButton()->click(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<bool> reply;
        host.AskQuestion(std::string("この証明書を信頼して接続しますか？"),
                         [&reply](bool yes) { reply = yes; });
        // Only one box is ever found here, because the previous pass's box was deleted by Flush
        // before this one opened.
        QPointer<QMessageBox> box = window->findChild<QMessageBox*>();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->text(), QStringLiteral("この証明書を信頼して接続しますか？"));
        EXPECT_EQ(box->button(QMessageBox::Yes)->text(), QStringLiteral("はい"));
        EXPECT_FALSE(reply) << "no answer before the user picks";
        c.act(*box);
        // As with the connect dialog, the reply is set synchronously by the button's click.
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, c.yes);
        Flush();
        EXPECT_FALSE(box) << "the box is deleted once it has answered";
    }
}

} // namespace
