// The connect dialog driven as the user drives it: typed fields, the OK and Cancel buttons, and
// the settings it reads and writes.
#include "views/ConnectDialog.h"

#include "platform/Utf8.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The object names of the four text fields the dialog exposes; the fixture finds each field by one
// of these names.
const char* const kFields[] = {"HostName", "PortNum", "NickName", "UserName"};
// Default handed to GetString, so a key that was never written can be told apart from any value
// the dialog could store.
const std::string kUnset = "(unset)";

// Each test gets a new fixture, so its settings file starts empty in a new temporary directory;
// within one test, every dialog it opens shares the one store.
class ConnectDialogTest : public ::testing::Test {
protected:
    // A dialog shown as the session shows it, without blocking.
    std::unique_ptr<CConnectDialog> Open() {
        // The dialog is built on the fixture's store, so it shows what the store holds, and an
        // accepted OK writes back into it.
        auto dialog = std::make_unique<CConnectDialog>(store);
        // QDialog::open shows the dialog window-modal and returns at once, unlike exec, so the
        // test can go on typing and clicking.
        dialog->open();
        return dialog;
    }
    static QLineEdit* Field(CConnectDialog& d, const char* name) {
        // Searches all descendants by object name, so the field may sit inside any nested layout
        // widget.
        auto* field = d.findChild<QLineEdit*>(name);
        // The failure message names the field that was not found.
        EXPECT_NE(field, nullptr) << name;
        return field;
    }
    static void Fill(CConnectDialog& d, const char* host, const char* port, const char* nick,
                     const char* user) {
        // Sets each text directly, without key presses, so no focus or selection is needed.
        Field(d, "HostName")->setText(QString::fromUtf8(host));
        Field(d, "PortNum")->setText(QString::fromUtf8(port));
        Field(d, "NickName")->setText(QString::fromUtf8(nick));
        Field(d, "UserName")->setText(QString::fromUtf8(user));
    }
    static void Press(CConnectDialog& d, QDialogButtonBox::StandardButton which) {
        // Clicks the requested standard button of the first button box found, which takes the same
        // path as a mouse click.
        d.findChild<QDialogButtonBox*>()->button(which)->click();
    }
    // True when none of the four settings has been written.
    bool NothingStored() const {
        // -1 can stand for an unset port because every accepted port lies from 0 to 65535, as
        // AcceptsTheWholePortRange shows.
        return store.GetString("HostName", kUnset) == kUnset && store.GetInt("PortNum", -1) == -1 &&
               store.GetString("NickName", kUnset) == kUnset &&
               store.GetString("UserName", kUnset) == kUnset;
    }

    // Declared before store because members are built in declaration order, and the store's file
    // path is taken from this directory.
    QTemporaryDir dir;
    CSettingsStore store{dir.path() + "/Chat.conf"};
};

TEST_F(ConnectDialogTest, OpensWithDefaultsOnFirstUse) {
    auto d = Open();
    EXPECT_EQ(d->windowTitle(), "接続");
    EXPECT_EQ(Field(*d, "HostName")->text(), "");
    EXPECT_EQ(Field(*d, "PortNum")->text(), "6667");
    EXPECT_EQ(Field(*d, "NickName")->text(), "");
    EXPECT_EQ(Field(*d, "UserName")->text(), "");
    auto* ok = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    EXPECT_EQ(ok->text(), "接続");
    // Being the default button is what lets Enter in a field press OK, as
    // ConfirmedValuesAreStoredAndOfferedNextTime relies on.
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text(),
              "キャンセル");
}

// The host field has the focus with its text selected, so what is typed replaces the last host.
TEST_F(ConnectDialogTest, TypingAtOnceReplacesTheLastHost) {
    // A host is stored first so that the focused field has text to show selected.
    settings::Set(store, settings::HostName, "irc.old.example");
    auto d = Open();
    // Waits until the dialog is the active window, since QApplication::focusWidget is only set for
    // the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    QLineEdit* host = Field(*d, "HostName");
    EXPECT_EQ(QApplication::focusWidget(), host);
    EXPECT_EQ(host->selectedText(), "irc.old.example");
    // The keys go to whichever widget holds the focus, so this also proves the typing lands in the
    // host field.
    QTest::keyClicks(QApplication::focusWidget(), "irc.new.example");
    EXPECT_EQ(host->text(), "irc.new.example");
    EXPECT_EQ(Field(*d, "PortNum")->text(), "6667") << "the other fields are left alone";
}

TEST_F(ConnectDialogTest, InputMethodIsOffOnEveryField) {
    auto d = Open();
    for (const char* name : kFields) {
        QLineEdit* field = Field(*d, name);
        EXPECT_FALSE(field->testAttribute(Qt::WA_InputMethodEnabled)) << name;
        EXPECT_TRUE(field->inputMethodHints().testFlag(Qt::ImhLatinOnly)) << name;
    }
}

// Each refused OK shows exactly one message, the first mistake in the order port, host, user
// name, nickname; the dialog stays open and nothing reaches the settings.
TEST_F(ConnectDialogTest, RefusedEntriesShowTheFirstMistakeAndStoreNothing) {
    const QString range = "0 から 65535 までの整数を入力してください。";
    const QString notANumber = "整数を入力してください。";
    struct Case {
        const char* host;
        const char* port;
        const char* nick;
        const char* user;
        QString message;
        const char* focused;
    };
    // Cases with several mistakes fix the order: {"", "65536", "", ""} gets the port message, {"",
    // "6667", "", ""} the host message, and {"irc.example.jp", "6667", "", ""} the user name
    // message before the nickname one. A twenty-digit port, too large for any integer, gets the
    // range message, while a letter, a decimal point or an empty port gets the not-a-number
    // message.
    const Case cases[] = {
        {"irc.example.jp", "6667", "", "taro", "ニックネームが入力されていません。", "NickName"},
        {"irc.example.jp", "6667", "", "", "ユーザ名が入力されていません。", "UserName"},
        {"", "6667", "", "", "ホスト名が入力されていません。", "HostName"},
        {"", "6667", "nick", "taro", "ホスト名が入力されていません。", "HostName"},
        {"", "65536", "", "", range, "PortNum"},
        {"irc.example.jp", "-1", "nick", "taro", range, "PortNum"},
        {"irc.example.jp", "99999999999999999999", "nick", "taro", range, "PortNum"},
        {"irc.example.jp", "66a7", "nick", "taro", notANumber, "PortNum"},
        {"irc.example.jp", "6667.0", "nick", "taro", notANumber, "PortNum"},
        {"irc.example.jp", "", "nick", "taro", notANumber, "PortNum"},
    };
    // Each iteration opens a new dialog, and the previous one is destroyed at the end of its
    // iteration, so findChildren counts only this dialog's message boxes; since no case is
    // accepted, the shared store stays empty throughout.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + "|" + c.port + "|" + c.nick + "|" + c.user);
        auto d = Open();
        Fill(*d, c.host, c.port, c.nick, c.user);
        Press(*d, QDialogButtonBox::Ok);

        // LastMessage is the box the refusal showed; it is still open, hence the isVisible check.
        ASSERT_NE(d->LastMessage(), nullptr);
        EXPECT_EQ(d->LastMessage()->text(), c.message);
        EXPECT_TRUE(d->LastMessage()->isVisible());
        EXPECT_EQ(d->LastMessage()->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(d->findChildren<QMessageBox*>().size(), 1);
        EXPECT_TRUE(d->isVisible()) << "the dialog stays open";
        // Rejected is the result a QDialog has before it is accepted, so this shows the refused OK
        // did not accept.
        EXPECT_EQ(d->result(), QDialog::Rejected);
        // The focus moves to the field that holds the mistake, so the user can correct it at once.
        EXPECT_EQ(d->focusWidget(), Field(*d, c.focused));
        EXPECT_TRUE(NothingStored());
    }
}

TEST_F(ConnectDialogTest, AcceptsTheWholePortRange) {
    // Both ends of the range count, and leading or trailing spaces and a leading plus sign are
    // accepted.
    const struct {
        const char* typed;
        int port;
    } cases[] = {{"0", 0}, {"65535", 65535}, {" 6668 ", 6668}, {"+7000", 7000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto d = Open();
        Fill(*d, "irc.example.jp", c.typed, "nick", "taro");
        Press(*d, QDialogButtonBox::Ok);
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(d->LastMessage(), nullptr);
        // Every case uses the same store; each accepted OK overwrites PortNum, so this reads the
        // port just stored.
        EXPECT_EQ(store.GetInt("PortNum", -1), c.port);
        // Values() gives the parsed integer, e.g. 6668 for the typed " 6668 ".
        EXPECT_EQ(d->Values().port, c.port);
    }
}

TEST_F(ConnectDialogTest, ConfirmedValuesAreStoredAndOfferedNextTime) {
    {
        // The inner scope destroys this dialog before the settings are read and the next dialog
        // opens, so everything after the scope comes from the store alone.
        auto d = Open();
        Fill(*d, "irc.example.jp", "6668", "たろう", "taro");
        // Enter in a field presses the default button.
        QTest::keyClick(Field(*d, "UserName"), Qt::Key_Return);
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_FALSE(d->isVisible());

        const ConnectValues v = d->Values();
        EXPECT_EQ(v.host, "irc.example.jp");
        EXPECT_EQ(v.port, 6668);
        // Compared with a std::string, so the check is on the UTF-8 bytes the program keeps.
        EXPECT_EQ(v.nickName, std::string("たろう")) << "the program holds UTF-8";
        EXPECT_EQ(v.userName, "taro");
    }
    // settings::Get returns a typed value: an int for PortNum, a string for the others.
    EXPECT_EQ(settings::Get(store, settings::HostName), "irc.example.jp");
    EXPECT_EQ(settings::Get(store, settings::PortNum), 6668);
    EXPECT_EQ(settings::Get(store, settings::NickName), std::string("たろう"));
    EXPECT_EQ(settings::Get(store, settings::UserName), "taro");

    // A fresh dialog on the same store offers the entries just confirmed.
    auto next = Open();
    EXPECT_EQ(Field(*next, "HostName")->text(), "irc.example.jp");
    EXPECT_EQ(Field(*next, "PortNum")->text(), "6668");
    EXPECT_EQ(Field(*next, "NickName")->text(), "たろう");
    EXPECT_EQ(Field(*next, "UserName")->text(), "taro");
}

// JIS on first use and for a value it does not know; the choice is handed to the session and
// stored by OK, and left as it was by Cancel.
TEST_F(ConnectDialogTest, TheSendingEncodingIsChosenStoredAndOfferedNextTime) {
    // The cases run in order on one store that is never reset: the first needs Encoding still
    // unset and its Cancel leaves it so, which the second relies on; the later cases write
    // Encoding themselves before opening.
    const struct {
        const char* stored; // nothing: never stored
        const char* shown;
        const char* chosen;
        bool ok;
        // Null: Encoding must still be unset afterwards.
        const char* storedAfter;
    } cases[] = {
        {nullptr, "JIS", "UTF-8", false, nullptr},  {nullptr, "JIS", "UTF-8", true, "UTF-8"},
        {"UTF-8", "UTF-8", "UTF-8", true, "UTF-8"}, {"UTF-8", "UTF-8", "JIS", true, "JIS"},
        {"bogus", "JIS", "JIS", true, "JIS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "-") + " " + c.chosen);
        // Written straight to the store rather than through settings::Set, so that a value the
        // dialog does not offer, such as "bogus", can be stored.
        if (c.stored)
            store.SetString("Encoding", c.stored);
        auto d = Open();
        auto* choice = d->findChild<QComboBox*>("Encoding");
        ASSERT_NE(choice, nullptr);
        // The combo's item data holds the encoding name; a stored "bogus" is shown as JIS.
        EXPECT_EQ(choice->currentData().toString(), c.shown);
        Fill(*d, "irc.example.jp", "6667", "nick", "taro");
        // findData finds the item whose data matches; fromLatin1 is enough because the names are
        // ASCII.
        choice->setCurrentIndex(choice->findData(QString::fromLatin1(c.chosen)));
        Press(*d, c.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        if (c.ok) {
            // The chosen encoding is checked on Values() only after an accepted OK.
            EXPECT_EQ(d->Values().encoding, c.chosen);
        }
        // After Cancel the store keeps what it had before, e.g. still unset in the first case.
        EXPECT_EQ(store.GetString("Encoding", kUnset), c.storedAfter ? c.storedAfter : kUnset);
    }
}

TEST_F(ConnectDialogTest, CorrectedEntryIsAcceptedAfterARefusal) {
    auto d = Open();
    // The nickname is left empty, so the first OK is refused with the nickname message.
    Fill(*d, "irc.example.jp", "6667", "", "taro");
    Press(*d, QDialogButtonBox::Ok);
    ASSERT_NE(d->LastMessage(), nullptr);
    // Dismissing the message with its own OK button leaves the connect dialog open for the
    // correction.
    d->LastMessage()->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(d->isVisible());

    Field(*d, "NickName")->setText("nick");
    Press(*d, QDialogButtonBox::Ok);
    // With nothing wrong, the second OK accepts the dialog and stores the corrected value.
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(settings::Get(store, settings::NickName), "nick");
}

TEST_F(ConnectDialogTest, CancelStoresNothing) {
    // Stored directly so the test can see that Cancel does not overwrite an earlier value.
    store.SetString("HostName", "old.example.jp");
    auto d = Open();
    Fill(*d, "new.example.jp", "7000", "nick", "taro");
    Press(*d, QDialogButtonBox::Cancel);
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(store.GetString("HostName", kUnset), "old.example.jp");
    // The other three keys were never stored, so each still reads as its sentinel.
    EXPECT_EQ(store.GetInt("PortNum", -1), -1);
    EXPECT_EQ(store.GetString("NickName", kUnset), kUnset);
    EXPECT_EQ(store.GetString("UserName", kUnset), kUnset);
}

} // namespace

namespace {

// The TLS box moves the port between the usual ports both ways; the choice is stored with the
// other entries and offered next time.
TEST_F(ConnectDialogTest, TlsBoxOffersTheUsualPortAndIsStored) {
    // 6667 becomes 6697 when TLS is turned on, and 6697 becomes 6667 when it is turned off; 6668
    // is neither port and is kept, and 6697 with TLS on stays as it is.
    const struct {
        const char* port;
        bool tls;
        const char* shown;
    } cases[] = {
        {"6667", true, "6697"},
        {"6697", false, "6667"},
        {"6668", true, "6668"},
        {"6697", true, "6697"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        // The stored setting is the opposite of the case's choice, so setChecked really changes
        // the box and its port handling runs.
        settings::Set(store, settings::UseTls, c.tls ? 0 : 1);
        auto d = Open();
        auto* tls = d->findChild<QCheckBox*>("UseTls");
        ASSERT_NE(tls, nullptr);
        // The port is filled before the box changes, so the swap works on the typed port.
        Fill(*d, "irc.example.jp", c.port, "nick", "taro");
        tls->setChecked(c.tls);
        EXPECT_EQ(Field(*d, "PortNum")->text(), QString::fromLatin1(c.shown));
        Press(*d, QDialogButtonBox::Ok);
        EXPECT_EQ(d->Values().tls, c.tls);
        EXPECT_EQ(settings::Get(store, settings::UseTls), c.tls ? 1 : 0);
        // A new dialog on the same store shows the stored TLS choice.
        auto next = Open();
        EXPECT_EQ(next->findChild<QCheckBox*>("UseTls")->isChecked(), c.tls);
    }
}

// SASL: the dialog opens with the last entries, stores what OK took beside them and hands it
// to the session; a choice that cannot be used on the link is refused and nothing is stored.
TEST_F(ConnectDialogTest, SaslEntriesAreCheckedStoredAndOfferedNextTime) {
    {
        // This dialog lives in the inner scope, so the checks after the scope read only the store.
        auto d = Open();
        auto* sasl = d->findChild<QComboBox*>("Sasl");
        ASSERT_NE(sasl, nullptr);
        EXPECT_EQ(sasl->currentData().toString(), "") << "none until chosen";
        Fill(*d, "irc.example.jp", "6667", "nick", "taro");
        sasl->setCurrentIndex(sasl->findData(QStringLiteral("PLAIN")));
        Field(*d, "SaslAccount")->setText(QStringLiteral("taro"));
        Field(*d, "SaslPassword")->setText(QStringLiteral("pw"));
        // Plain SASL on a link without TLS needs the SaslPlainWithoutTls box ticked, so this OK is
        // refused.
        Press(*d, QDialogButtonBox::Ok);
        ASSERT_NE(d->LastMessage(), nullptr) << "PLAIN in the clear was not allowed";
        EXPECT_TRUE(d->LastMessage()->text().startsWith(
            QStringLiteral("SSL/TLS を使用しない接続では、SASL のパスワード")));
        // The focus goes to the password field, the entry the refusal is about.
        EXPECT_EQ(d->focusWidget(), Field(*d, "SaslPassword"));
        EXPECT_EQ(d->result(), QDialog::Rejected);
        // NothingStored covers the four connection entries; the Sasl key is checked separately on
        // the next line.
        EXPECT_TRUE(NothingStored());
        EXPECT_EQ(store.GetString("Sasl", kUnset), kUnset);

        // Ticking the consent box is the only change before the second OK.
        d->findChild<QCheckBox*>("SaslPlainWithoutTls")->setChecked(true);
        Press(*d, QDialogButtonBox::Ok);
        EXPECT_EQ(d->result(), QDialog::Accepted);
        const SaslValues expected{"PLAIN", "taro", "pw", true, "", ""};
        EXPECT_EQ(d->Values().sasl, expected);
    }
    EXPECT_EQ(settings::Get(store, settings::Sasl), "PLAIN");
    EXPECT_EQ(settings::Get(store, settings::SaslAccount), "taro");
    EXPECT_EQ(settings::Get(store, settings::SaslPassword), "pw");
    // The consent box is stored as the integer 1.
    EXPECT_EQ(settings::Get(store, settings::SaslPlainWithoutTls), 1);
    auto next = Open();
    EXPECT_EQ(next->findChild<QComboBox*>("Sasl")->currentData().toString(), "PLAIN");
    EXPECT_EQ(Field(*next, "SaslAccount")->text(), "taro");
    EXPECT_EQ(Field(*next, "SaslPassword")->text(), "pw");
    EXPECT_TRUE(next->findChild<QCheckBox*>("SaslPlainWithoutTls")->isChecked());
    // Values() on a dialog that has not been through OK already gives the SASL entries loaded from
    // the store.
    EXPECT_EQ(next->Values().sasl, (SaslValues{"PLAIN", "taro", "pw", true, "", ""}));
}

} // namespace
