// The server, channel and keyword dialogs driven as the pages drive them: opened without
// blocking, filled in, and confirmed with their OK button.
#include "settings/ChannelDialog.h"
#include "settings/KeywordDialog.h"
#include "settings/ServerDialog.h"

#include "platform/Utf8.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Object names of the six server text fields, in the same order as SampleProfile's values, so
// index i here lines up with expected[i] in the display test.
const char* const kServerFields[] = {"SetName", "Host", "Port", "UserName", "NickName", "Password"};

// Finds a line edit by object name; it uses EXPECT rather than ASSERT so it can return a value, so
// a missing field is reported by name and the caller gets null.
QLineEdit* Field(QDialog& d, const char* name) {
    auto* field = d.findChild<QLineEdit*>(name);
    EXPECT_NE(field, nullptr) << name;
    return field;
}

// Clicking OK runs the dialog's own check: it either accepts and hides the dialog, or keeps it
// open with a message in LastMessage().
void PressOk(QDialog& d) {
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

// The profile each server test starts from, with port 6664; the set name and nick are Japanese so
// that the trip between UTF-8 std::string and QString is exercised.
settings::ServerProfile SampleProfile() {
    return {std::string("いつもの鯖"), "irc.example.jp", 6664, "taro",
            std::string("たろう"),     "secret"};
}

// open() shows the dialog window-modal and returns at once, unlike exec(), so the test can fill
// fields and press buttons; the unique_ptr owns the dialog for the rest of the test.
std::unique_ptr<CServerDialog> OpenServerDialog(const settings::ServerProfile& values) {
    auto d = std::make_unique<CServerDialog>(QStringLiteral("編集"), values);
    d->open();
    return d;
}

// The tab caption comes from the constructor's first argument, while the window title stays fixed
// whatever the caller passes.
TEST(ServerDialogTest, ShowsTheCallersTabAndTheValuesItWasGiven) {
    auto d = OpenServerDialog(SampleProfile());
    EXPECT_EQ(d->windowTitle(), "サーバ設定");
    auto* tabs = d->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "編集");
    const QString expected[] = {"いつもの鯖", "irc.example.jp", "6664", "taro", "たろう", "secret"};
    // Each field shows its profile value, with the port as decimal text ("6664").
    for (size_t i = 0; i < std::size(kServerFields); ++i)
        EXPECT_EQ(Field(*d, kServerFields[i])->text(), expected[i]) << kServerFields[i];
    EXPECT_EQ(Field(*d, "Password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text(),
              "キャンセル");
}

// SetName is left out of this list because a set name may be typed in Japanese.
TEST(ServerDialogTest, InputMethodIsOffWhereOnlyPlainLettersBelong) {
    auto d = OpenServerDialog(SampleProfile());
    for (const char* name : {"Host", "Port", "UserName", "NickName", "Password"})
        EXPECT_FALSE(Field(*d, name)->testAttribute(Qt::WA_InputMethodEnabled)) << name;
}

TEST(ServerDialogTest, OkHandsBackTheEditedValuesInUtf8) {
    auto d = OpenServerDialog(SampleProfile());
    Field(*d, "SetName")->setText(QStringLiteral("新しい鯖"));
    // Blanks around the number are allowed: " 6668 " comes back as port 6668.
    Field(*d, "Port")->setText(QStringLiteral(" 6668 "));
    Field(*d, "Password")->setText(QStringLiteral("パス"));
    PressOk(*d);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // An accepted OK also hides the dialog.
    EXPECT_FALSE(d->isVisible());
    // Fields that were not edited (host, user) come back exactly as the dialog received them.
    const settings::ServerProfile& v = d->Values();
    EXPECT_EQ(v.setName, std::string("新しい鯖"));
    EXPECT_EQ(v.host, "irc.example.jp");
    EXPECT_EQ(v.port, 6668);
    EXPECT_EQ(v.userName, "taro");
    EXPECT_EQ(v.nickName, std::string("たろう"));
    EXPECT_EQ(v.password, std::string("パス"));
}

// The TLS box moves the port between the usual plain and TLS ports, both ways, and leaves any
// other port as typed; OK hands back the choice and keeps the trusted certificate.
TEST(ServerDialogTest, TlsBoxOffersTheUsualPortAndIsHandedBack) {
    // For each case: the port typed before the click, the TLS state the click produces, and the
    // port text shown afterwards.
    const struct {
        const char* port;
        bool tls;
        const char* shown;
    } cases[] = {
        {"6667", true, "6697"},  {"6697", false, "6667"}, {"6664", true, "6664"},
        {"7000", false, "7000"}, {"abc", true, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        settings::ServerProfile values = SampleProfile();
        // Each case opens with the box in the opposite state, so that a single click lands on
        // c.tls.
        values.tls = !c.tls;
        values.certFingerprint = "AB:CD";
        auto d = OpenServerDialog(values);
        auto* tls = d->findChild<QCheckBox*>("Tls");
        ASSERT_NE(tls, nullptr);
        EXPECT_EQ(tls->isChecked(), !c.tls);
        // The port is typed before the click because the click reads it: 6667 becomes 6697 when
        // TLS goes on, 6697 becomes 6667 when it goes off, and 6664, 7000 or "abc" stay as they
        // are.
        Field(*d, "Port")->setText(QString::fromLatin1(c.port));
        tls->click();
        EXPECT_EQ(Field(*d, "Port")->text(), QString::fromLatin1(c.shown));
        // Puts a valid whole number in the port before OK, so the "abc" case is not refused by the
        // integer check.
        Field(*d, "Port")->setText(QStringLiteral("6697"));
        PressOk(*d);
        EXPECT_EQ(d->Values().tls, c.tls);
        // Toggling TLS does not drop the stored certificate fingerprint.
        EXPECT_EQ(d->Values().certFingerprint, "AB:CD");
    }
}

// SASL: shown as the profile has it, refused when it cannot be used on the link (the field
// pointed at, the dialog kept open), handed back as edited; the trust stays as it was.
TEST(ServerDialogTest, SaslValuesAreShownCheckedAndHandedBack) {
    settings::ServerProfile values = SampleProfile();
    values.sasl = settings::kSaslPlain;
    values.saslAccount = "taro";
    values.saslPassword = "pw";
    values.certFingerprint = "AB:CD";
    values.certHost = "irc.example.jp";
    values.certPort = 6664;
    auto d = OpenServerDialog(values);
    auto* sasl = d->findChild<QComboBox*>("Sasl");
    ASSERT_NE(sasl, nullptr);
    EXPECT_EQ(sasl->currentData().toString(), "PLAIN");
    EXPECT_EQ(Field(*d, "SaslAccount")->text(), "taro");
    EXPECT_EQ(Field(*d, "SaslPassword")->text(), "pw");

    // Without TLS and without leave, PLAIN would send the password in the clear.
    PressOk(*d);
    // The refusal leaves its message in LastMessage(), keeps the dialog visible and moves focus to
    // the SASL password field.
    ASSERT_NE(d->LastMessage(), nullptr);
    EXPECT_TRUE(d->LastMessage()->text().contains(QStringLiteral("暗号化されずに送られます")));
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->focusWidget(), Field(*d, "SaslPassword"));

    // Switching to EXTERNAL with TLS on, and naming a client certificate file that exists, lets
    // the next OK be accepted.
    sasl->setCurrentIndex(sasl->findData(QStringLiteral("EXTERNAL")));
    d->findChild<QCheckBox*>("Tls")->setChecked(true);
    QTemporaryDir dir;
    const QString pem = dir.filePath(QStringLiteral("me.pem"));
    // Creates an empty file so that the certificate path names a real file.
    QFile file(pem);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Field(*d, "ClientCert")->setText(pem);
    Field(*d, "ClientCertPassword")->setText(QStringLiteral("keypw"));
    PressOk(*d);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    const settings::ServerProfile& v = d->Values();
    EXPECT_EQ(v.sasl, "EXTERNAL");
    EXPECT_EQ(v.clientCert, pem.toStdString());
    EXPECT_EQ(v.clientCertPassword, "keypw");
    EXPECT_EQ(v.saslAccount, "taro") << "kept for a switch back";
    EXPECT_EQ(v.certFingerprint, "AB:CD");
    // The certificate host and port the profile had are handed back unchanged, along with the
    // fingerprint.
    EXPECT_EQ(v.certHost, "irc.example.jp");
    EXPECT_EQ(v.certPort, 6664);
}

// The encoding our lines go out in: shown as the profile has it (anything unknown as JIS,
// the reading of an old file), and handed back as chosen.
TEST(ServerDialogTest, TheSendingEncodingIsShownAndHandedBack) {
    // Each case gives the stored encoding, the entry shown on opening, the entry picked (null
    // means none), and the value OK hands back.
    const struct {
        const char* stored;
        const char* shown;
        const char* chosen; // nothing: left as shown
        const char* handedBack;
    } cases[] = {
        {"JIS", "JIS", "UTF-8", "UTF-8"},     {"UTF-8", "UTF-8", "JIS", "JIS"},
        {"UTF-8", "UTF-8", nullptr, "UTF-8"}, {"", "JIS", nullptr, "JIS"},
        {"EUC", "JIS", nullptr, "JIS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " " + (c.chosen ? c.chosen : "-"));
        settings::ServerProfile profile = SampleProfile();
        profile.encoding = c.stored;
        auto d = OpenServerDialog(profile);
        auto* choice = d->findChild<QComboBox*>("Encoding");
        ASSERT_NE(choice, nullptr);
        // Only two encodings are offered.
        EXPECT_EQ(choice->count(), 2);
        EXPECT_EQ(choice->currentData().toString(), c.shown);
        if (c.chosen)
            choice->setCurrentIndex(choice->findData(QString::fromLatin1(c.chosen)));
        PressOk(*d);
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(d->Values().encoding, c.handedBack);
        EXPECT_EQ(d->Values().host, "irc.example.jp");
    }
}

// Connecting at start and the channels joined on connecting: shown as the profile has them,
// handed back as typed, the channel text read as the stored one is (blanks and empty items
// dropped, "#" before a bare name, Japanese names kept).
TEST(ServerDialogTest, ConnectAtStartAndChannelsAreShownAndHandedBack) {
    settings::ServerProfile profile = SampleProfile();
    profile.connectAtStart = true;
    profile.channels = {std::string("#雑談"), "&local"};
    auto d = OpenServerDialog(profile);
    auto* atStart = d->findChild<QCheckBox*>("ConnectAtStart");
    ASSERT_NE(atStart, nullptr);
    EXPECT_EQ(atStart->text(), "起動時に接続");
    EXPECT_TRUE(atStart->isChecked());
    QLineEdit* channels = Field(*d, "Channels");
    ASSERT_NE(channels, nullptr);
    // Stored channels are shown joined by ", ".
    EXPECT_EQ(channels->text(), "#雑談, &local");
    EXPECT_EQ(channels->placeholderText(), "#雑談, #zephtal");
    EXPECT_TRUE(channels->testAttribute(Qt::WA_InputMethodEnabled)) << "names may be Japanese";
    auto* form = d->findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    auto* label = qobject_cast<QLabel*>(form->labelForField(channels));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "接続時に入るチャンネル:");

    // Pressing OK without a change hands back what the dialog opened with.
    PressOk(*d);
    EXPECT_TRUE(d->Values().connectAtStart);
    EXPECT_EQ(d->Values().channels, profile.channels);

    // Each case gives the checkbox state, the typed channel text and the list handed back: " #雑談
    // ,, 雑談２,+modeless " gives three names, with the blanks trimmed, the empty item dropped, "#"
    // put before 雑談２ and "+modeless" kept; "zephtal,#zephtal" gives a single "#zephtal";
    // full-width spaces are trimmed; "#a b" contains a blank and is dropped.
    const struct {
        bool atStart;
        const char* typed;
        std::vector<std::string> handedBack;
    } cases[] = {
        {false, "", {}},
        {true, " #雑談 ,, 雑談２,+modeless ", {"#雑談", "#雑談２", "+modeless"}},
        {true, "zephtal,#zephtal,　#全角空白　", {"#zephtal", "#全角空白"}},
        {false, "#a b,#ok", {"#ok"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts from a fresh dialog opened with the same profile, so no case depends on
        // the one before.
        auto edited = OpenServerDialog(profile);
        edited->findChild<QCheckBox*>("ConnectAtStart")->setChecked(c.atStart);
        Field(*edited, "Channels")->setText(QString::fromUtf8(c.typed));
        PressOk(*edited);
        EXPECT_EQ(edited->result(), QDialog::Accepted);
        EXPECT_EQ(edited->Values().connectAtStart, c.atStart);
        EXPECT_EQ(edited->Values().channels, c.handedBack);
        EXPECT_EQ(edited->Values().host, "irc.example.jp");
    }
}

// Each refused entry keeps the dialog open with its message up, and the values it opened
// with.
TEST(ServerDialogTest, RefusesAnEmptySetNameAndAPortThatIsNoInteger) {
    // The refused port texts are letters, empty text, a blank inside, a decimal point, and
    // 99999999999, which does not fit in an int; an empty set name has its own message.
    const struct {
        const char* setName;
        const char* port;
        const char* message;
    } cases[] = {
        {"鯖", "abc", "整数を入力してください。"},
        {"鯖", "", "整数を入力してください。"},
        {"鯖", "66 67", "整数を入力してください。"},
        {"鯖", "6667.0", "整数を入力してください。"},
        {"鯖", "99999999999", "整数を入力してください。"},
        {"", "6667", "設定名が入力されていません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setName) + "/" + c.port);
        auto d = OpenServerDialog(SampleProfile());
        Field(*d, "SetName")->setText(QString::fromUtf8(c.setName));
        Field(*d, "Port")->setText(QString::fromUtf8(c.port));
        PressOk(*d);
        EXPECT_TRUE(d->isVisible());
        ASSERT_NE(d->LastMessage(), nullptr);
        EXPECT_EQ(d->LastMessage()->text(), QString::fromUtf8(c.message));
        EXPECT_TRUE(d->LastMessage()->isVisible());
        // A refused OK changes nothing in Values(): the set name and port 6664 are still those of
        // SampleProfile.
        EXPECT_EQ(d->Values().setName, SampleProfile().setName);
        EXPECT_EQ(d->Values().port, 6664);
    }
}

// The only check on the port is that it is a whole number: 0, -1 and "+7000" (read as 7000) are
// all accepted.
TEST(ServerDialogTest, AnyWholeNumberIsTakenAsThePort) {
    const std::pair<const char*, int> cases[] = {{"0", 0}, {"-1", -1}, {"+7000", 7000}};
    for (const auto& [text, port] : cases) {
        auto d = OpenServerDialog(SampleProfile());
        Field(*d, "Port")->setText(QString::fromUtf8(text));
        PressOk(*d);
        EXPECT_EQ(d->result(), QDialog::Accepted) << text;
        EXPECT_EQ(d->Values().port, port) << text;
    }
}

// The channel dialog follows the same pattern: an empty name is refused, and Name() keeps the name
// it opened with until an OK is accepted.
TEST(ChannelDialogTest, OkHandsBackTheNameAndRefusesAnEmptyOne) {
    CChannelDialog d(QStringLiteral("追加"), std::string("#雑談"));
    d.open();
    EXPECT_EQ(d.windowTitle(), "チャンネル設定");
    EXPECT_EQ(d.findChild<QTabWidget*>()->tabText(0), "追加");
    EXPECT_EQ(d.NameField()->text(), "#雑談");

    d.NameField()->clear();
    PressOk(d);
    EXPECT_TRUE(d.isVisible());
    ASSERT_NE(d.LastMessage(), nullptr);
    EXPECT_EQ(d.LastMessage()->text(), "チャンネル名が入力されていません。");
    EXPECT_EQ(d.Name(), std::string("#雑談"));

    d.NameField()->setText(QStringLiteral("#ほげ"));
    PressOk(d);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Name(), std::string("#ほげ"));
}

// Typing right after the dialog opens lands in its first field, not on the tab.
TEST(EditDialogFocusTest, TypingGoesIntoTheFirstFieldAsSoonAsTheDialogOpens) {
    // Each case gives a label for the trace, a factory for the dialog, the object name of the
    // field that should hold focus, and the text that field opens with.
    const struct {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> make;
        const char* field;
        QString textBefore;
    } cases[] = {
        {"keyword", [] { return std::make_unique<CKeywordDialog>(); }, "Keyword", ""},
        {"new channel",
         [] { return std::make_unique<CChannelDialog>(QStringLiteral("追加"), std::string()); },
         "Channel", ""},
        {"channel being edited",
         [] {
             return std::make_unique<CChannelDialog>(QStringLiteral("編集"), std::string("#雑談"));
         },
         "Channel", QStringLiteral("#雑談")},
        {"server",
         [] { return std::make_unique<CServerDialog>(QStringLiteral("編集"), SampleProfile()); },
         "SetName", QStringLiteral("いつもの鯖")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> d = c.make();
        d->open();
        // Keyboard focus belongs to the active window, so the test waits until the dialog is
        // active before it asks QApplication for the focus widget.
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
        QLineEdit* field = Field(*d, c.field);
        ASSERT_NE(field, nullptr);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), field);
        // End first, so the typed letters are added after the text already there: "#雑談" becomes
        // "#雑談abc" instead of being replaced.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
        EXPECT_EQ(field->text(), c.textBefore + "abc");
    }
}

} // namespace
