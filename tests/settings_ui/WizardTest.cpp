// The server setup wizard driven as a user drives it: fields filled in, the wizard's own buttons
// clicked and its message boxes closed, over a real settings store in a temporary folder.
#include "settings/SettingWizard.h"

#include "platform/Utf8.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using settings::ServerProfile;

namespace {

// Texts of the wizard's refusal messages, compared whole against QMessageBox::text(). The cases
// below tie each one to its cause: a blank host, port 0, a port that does not read as an integer,
// a blank nick name and a blank user name.
const QString kHostMessage = QStringLiteral("ホスト情報が入力されていません。");
const QString kPortMessage = QStringLiteral("ポート番号が不正です。");
const QString kIntegerMessage = QStringLiteral("整数を入力してください。");
const QString kNickNameMessage = QStringLiteral("ニックネームが入力されていません。");
const QString kUserNameMessage = QStringLiteral("ユーザネームが入力されていません。");

// What the user types on the pages, in UTF-8.
struct Entry {
    // Each field is plain UTF-8, which Type passes through QString::fromUtf8, so the Japanese nick
    // name and set name reach the fields intact.
    const char* host;
    const char* port;
    const char* userName;
    const char* nickName;
    const char* password;
    const char* setName;
};
// The port 6668 differs from the field's starting value of 6667, so a stored 6668 shows that the
// typed text was taken. SampleProfile below is this same entry as the profile Finish should write.
const Entry kSample = {"irc.example.net", "6668",    "taro@example.jp",
                       "たろう",          "himitsu", "いつもの鯖"};

// Built in the same field order that Stored uses: set name, host, port, user name, nick name,
// password.
ServerProfile SampleProfile() {
    return {std::string("いつもの鯖"), "irc.example.net",     6668,
            "taro@example.jp",         std::string("たろう"), "himitsu"};
}

// Compares the six fields one by one so that a failure names the field that differs. Fields beyond
// these six, such as tls, sasl and id, are not compared.
void ExpectProfile(const ServerProfile& actual, const ServerProfile& expected) {
    EXPECT_EQ(actual.setName, expected.setName);
    EXPECT_EQ(actual.host, expected.host);
    EXPECT_EQ(actual.port, expected.port);
    EXPECT_EQ(actual.userName, expected.userName);
    EXPECT_EQ(actual.nickName, expected.nickName);
    EXPECT_EQ(actual.password, expected.password);
}

// Counts visible top-level message boxes without relying on the wizard's own LastMessage. This
// lets CloseMessages check that exactly one box is up at a time.
int VisibleMessageBoxes() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            ++n;
    return n;
}

// Runs posted DeferredDelete events without an event loop. Objects scheduled with deleteLater,
// such as a wizard closed with WA_DeleteOnClose or its closed message boxes, are then actually
// destroyed.
void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class WizardTest : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    // If the wizard already deleted itself after Finish or Cancel, the QPointer is null and the
    // delete does nothing. Deferred deletes still pending are then flushed.
    void TearDown() override {
        delete wizard;
        RunDeferredDeletes();
    }

    // Opens a new wizard the way its caller does.
    void Open(std::optional<int> displayDepth = std::nullopt) {
        // Deleting first lets tests that loop over cases start each case from a fresh wizard over
        // the same store. Deleting a null QPointer does nothing.
        delete wizard;
        RunDeferredDeletes();
        // Built over the fixture's store, so whatever the wizard reads at start and writes on
        // Finish goes through the very object the test inspects.
        wizard = new CSettingWizard(store);
        // Set before the wizard is shown. Without it the wizard uses the screen's depth, which the
        // pictures test's nullopt case relies on.
        if (displayDepth)
            wizard->ShowPicturesFor(*displayDepth);
        // The wizard deletes itself through deleteLater once Finish or Cancel closes it, which
        // nulls the QPointer. Gone relies on this.
        wizard->setAttribute(Qt::WA_DeleteOnClose);
        // open shows the dialog window-modal and returns at once, unlike exec, so the test keeps
        // control and drives the wizard by clicking.
        wizard->open();
    }

    // Searches by objectName across all pages. A missing field is reported with its name, and
    // nullptr is returned.
    QLineEdit* Field(const char* name) const {
        auto* field = wizard->findChild<QLineEdit*>(name);
        EXPECT_NE(field, nullptr) << name;
        return field;
    }
    // setText replaces the whole field, so typing an empty string clears it, as the refusal cases
    // need.
    void Type(const char* name, const char* text) const {
        if (QLineEdit* field = Field(name))
            field->setText(QString::fromUtf8(text));
    }

    // Clicks a wizard button, which has to be there for the user to click.
    void Press(QWizard::WizardButton which) const {
        // QAbstractButton::click does nothing on a disabled button, so a hidden or disabled button
        // fails here with its text instead of silently not moving. ASSERT inside this void helper
        // only leaves the helper; callers stop via ASSERT_NO_FATAL_FAILURE or a later check.
        QAbstractButton* b = wizard->button(which);
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->text().toStdString();
        b->click();
    }

    // Fills in each page from the entry and goes on, up to the page `target`.
    void GoTo(int target, const Entry& e = kSample) const {
        // Page ids are consecutive from IntroPageId to EndPageId, and each accepted Next raises
        // the id by exactly one. The intro and end pages have nothing to fill in. A wizard already
        // at or past the target is left alone, so GoTo never goes back.
        while (wizard->currentId() < target) {
            const int from = wizard->currentId();
            switch (from) {
            case CSettingWizard::ServerPageId:
                Type("Host", e.host);
                Type("Port", e.port);
                break;
            case CSettingWizard::UserPageId:
                Type("UserName", e.userName);
                Type("NickName", e.nickName);
                Type("Password", e.password);
                break;
            case CSettingWizard::SetNamePageId:
                Type("SetName", e.setName);
                break;
            }
            Press(QWizard::NextButton);
            // A refused Next leaves currentId unchanged. This fatal assert then ends the loop,
            // which would otherwise click Next forever.
            ASSERT_EQ(wizard->currentId(), from + 1) << "Next refused on page " << from;
        }
    }

    // Closes the wizard's messages one at a time, as the user does, and returns their texts.
    // Only one may be up at any moment; being up at all once Next has returned shows that they
    // do not block.
    QStringList CloseMessages() const {
        QStringList texts;
        // LastMessage is read again after each click because closing one box opens the next queued
        // message as a new box. The loop ends once no box is up.
        for (QMessageBox* box = wizard->LastMessage(); box && box->isVisible();
             box = wizard->LastMessage()) {
            // Only one box may be visible at a time; the next queued text opens only after the
            // current box closes.
            EXPECT_EQ(VisibleMessageBoxes(), 1);
            EXPECT_EQ(box->windowTitle(), "Zephtal");
            // The box is parented to the wizard and deletes itself on close, so closed boxes are
            // cleaned up instead of piling up.
            EXPECT_EQ(box->parentWidget(), wizard.data());
            EXPECT_TRUE(box->testAttribute(Qt::WA_DeleteOnClose));
            texts << box->text();
            // A snapshot taken before the click. Afterwards the queue should have lost its head,
            // which becomes the new LastMessage.
            const QStringList waiting = wizard->QueuedMessages();
            box->button(QMessageBox::Ok)->click();
            if (!waiting.isEmpty()) {
                EXPECT_NE(wizard->LastMessage(), box) << "the next message did not open";
                EXPECT_EQ(wizard->QueuedMessages(), waiting.mid(1));
            }
            // Five is well above the two messages the largest case here expects.
            if (texts.size() > 5)
                break; // a queue that refills itself would never end
        }
        // Nothing may remain queued or visible, so the caller checks the page state knowing that
        // every message has been seen.
        EXPECT_TRUE(wizard->QueuedMessages().isEmpty());
        EXPECT_EQ(VisibleMessageBoxes(), 0);
        return texts;
    }

    // Profile n as stored, with markers for values never written.
    ServerProfile Stored(int n) const {
        return {store.GetString(settings::ServerSetNameKey(n), "<none>"),
                store.GetString(settings::ServerHostKey(n), "<none>"),
                store.GetInt(settings::ServerPortKey(n), -12345),
                store.GetString(settings::ServerUserNameKey(n), "<none>"),
                store.GetString(settings::ServerNickNameKey(n), "<none>"),
                store.GetString(settings::ServerPasswordKey(n), "<none>")};
    }

    // Writes only a set name, host and port. Port 6660 + n (6662 for profile 2) lets a test check
    // that the old profile was not overwritten.
    void PutProfile(int n, const std::string& setName) {
        store.SetString(settings::ServerSetNameKey(n), setName);
        store.SetString(settings::ServerHostKey(n), "old.example.org");
        store.SetInt(settings::ServerPortKey(n), 6660 + n);
    }

    // True once a wizard that closed has deleted itself.
    bool Gone() {
        RunDeferredDeletes();
        return wizard.isNull();
    }

    // Members initialize in declaration order, so the temporary folder exists before the store
    // takes a path inside it. Each test gets its own folder, removed when the fixture is
    // destroyed.
    QTemporaryDir dir;
    CSettingsStore store{dir.path() + "/Chat.conf"};
    // QPointer turns null when the wizard deletes itself, so TearDown, Open and Gone never touch a
    // destroyed wizard.
    QPointer<CSettingWizard> wizard;
};

// ---- The wizard's pages and look -------------------------------------------------------------

TEST_F(WizardTest, LeadsThroughFivePagesWithJapaneseCaptionsAndButtons) {
    // Exact strings are compared, including the &B and &N mnemonic markers in the button texts.
    EXPECT_EQ(wizard->windowTitle(), "サーバ設定ウィザード");
    EXPECT_EQ(wizard->wizardStyle(), QWizard::ModernStyle);
    EXPECT_EQ(wizard->button(QWizard::BackButton)->text(), "< 戻る(&B)");
    EXPECT_EQ(wizard->button(QWizard::NextButton)->text(), "次へ(&N) >");
    EXPECT_EQ(wizard->button(QWizard::FinishButton)->text(), "完了");
    EXPECT_EQ(wizard->button(QWizard::CancelButton)->text(), "キャンセル");

    // For each page, which of Back, Next and Finish the user can use. Back is unusable only on the
    // intro page, and Next only on the end page. Finish is usable only on the end page.
    const struct {
        int id;
        const char* caption;
        bool back, next, finish;
    } pages[] = {
        {CSettingWizard::IntroPageId, "設定ウィザードの開始", false, true, false},
        {CSettingWizard::ServerPageId, "サーバの設定", true, true, false},
        {CSettingWizard::UserPageId, "ユーザ情報の設定", true, true, false},
        {CSettingWizard::SetNamePageId, "設定名", true, true, false},
        {CSettingWizard::EndPageId, "設定ウィザードの終了", true, false, true},
    };
    // Usable means visible and enabled, the same condition Press demands before clicking.
    auto usable = [this](QWizard::WizardButton which) {
        return wizard->button(which)->isVisible() && wizard->button(which)->isEnabled();
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.caption);
        // GoTo only moves forward, so a single wizard walks through all five pages in order.
        ASSERT_NO_FATAL_FAILURE(GoTo(page.id));
        ASSERT_EQ(wizard->currentId(), page.id);
        EXPECT_EQ(wizard->currentPage()->title(), QString::fromUtf8(page.caption));
        EXPECT_EQ(usable(QWizard::BackButton), page.back);
        EXPECT_EQ(usable(QWizard::NextButton), page.next);
        EXPECT_EQ(usable(QWizard::FinishButton), page.finish);
        EXPECT_TRUE(usable(QWizard::CancelButton));
    }
}

// The texts are checked where the user reads them: in the labels on view, the header included.
TEST_F(WizardTest, EachPageShowsItsTexts) {
    // Only visible labels count, so a text set on a page that is not current is not found.
    const struct {
        int id;
        std::vector<const char*> texts;
    } pages[] = {
        {CSettingWizard::IntroPageId,
         {"設定ウィザードの開始", "Marulend Chat Clientの設定ウィザードを開始します。"}},
        {CSettingWizard::ServerPageId,
         {"サーバの設定", "サーバの設定をおこないます。",
          "ポート番号を入力してください。例)6667など"}},
        {CSettingWizard::UserPageId,
         {"ユーザ情報の設定", "ユーザ情報の設定をおこないます。",
          "標準で使用するニックネームを入力してください。",
          "パスワードを使用するなら、パスワードを入力してください。"}},
        {CSettingWizard::SetNamePageId, {"設定名", "最後に、設定のための名前を付けます。"}},
        {CSettingWizard::EndPageId, {"設定ウィザードの終了", "設定は完了しました。"}},
    };
    for (const auto& page : pages) {
        ASSERT_NO_FATAL_FAILURE(GoTo(page.id));
        QStringList shown;
        // findChildren covers every page plus the header, which is why hidden labels are filtered
        // out.
        for (QLabel* label : wizard->findChildren<QLabel*>())
            if (label->isVisible())
                shown << label->text();
        for (const char* text : page.texts)
            EXPECT_TRUE(shown.contains(QString::fromUtf8(text)))
                << "page " << page.id << " does not show " << text;
    }
}

// The welcome and end pages have the picture down their side; the pages between have a header
// with the picture in its corner. A display of 7 bits or fewer gets no picture at all.
TEST_F(WizardTest, PicturesFollowThePageAndTheDisplayDepth) {
    // The nullopt case uses the real screen and expects pictures, which holds only when its depth
    // is above 7.
    ASSERT_GT(QGuiApplication::primaryScreen()->depth(), 7) << "the offscreen screen's depth";
    // The depths 32 and 8 give pictures while 7 and 1 do not, so the limit is approached from both
    // sides.
    const std::optional<int> depths[] = {std::nullopt, 32, 8, 7, 1};
    for (const std::optional<int>& depth : depths) {
        SCOPED_TRACE(depth ? std::to_string(*depth) : "the screen's");
        Open(depth);
        // nullopt counts as showing pictures because the assert above keeps the screen's depth
        // above 7.
        const bool pictures = !depth || *depth > 7;
        const QPixmap watermark =
            wizard->page(CSettingWizard::IntroPageId)->pixmap(QWizard::WatermarkPixmap);
        const QPixmap logo = wizard->pixmap(QWizard::LogoPixmap);
        ASSERT_EQ(!watermark.isNull(), pictures);
        ASSERT_EQ(!logo.isNull(), pictures);
        if (pictures) {
            EXPECT_GT(watermark.height(), watermark.width()) << "a side picture stands tall";
            // The logo must be under half the watermark's height; for example, a 100-pixel logo
            // needs a watermark taller than 200.
            EXPECT_LT(logo.height(), watermark.height() / 2);
        }
        for (int id = CSettingWizard::IntroPageId; id <= CSettingWizard::EndPageId; ++id) {
            ASSERT_NO_FATAL_FAILURE(GoTo(id));
            // cacheKey identifies the pixmap data, so the label must show the very pixmap the
            // wizard holds rather than one redrawn from it.
            QList<qint64> onView;
            for (QLabel* label : wizard->findChildren<QLabel*>())
                if (label->isVisible() && !label->pixmap().isNull())
                    onView << label->pixmap().cacheKey();
            // The intro and end pages show their own watermark; the three middle pages show the
            // wizard-wide logo in the header. Exactly one picture label is visible, or none when
            // pictures are off.
            const bool side = id == CSettingWizard::IntroPageId || id == CSettingWizard::EndPageId;
            QList<qint64> expected;
            if (pictures)
                expected << (side ? wizard->page(id)->pixmap(QWizard::WatermarkPixmap).cacheKey()
                                  : logo.cacheKey());
            EXPECT_EQ(onView, expected) << "page " << id;
        }
    }
}

TEST_F(WizardTest, InputMethodIsOffExceptForTheSetName) {
    // Only SetName accepts input-method composition. NickName has it off, even though Type fills
    // it with Japanese through setText.
    for (const char* name : {"Host", "Port", "UserName", "NickName", "Password"})
        EXPECT_FALSE(Field(name)->testAttribute(Qt::WA_InputMethodEnabled)) << name;
    EXPECT_TRUE(Field("SetName")->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_EQ(Field("Password")->echoMode(), QLineEdit::Password);
    // 6667 is the starting port, and it is stored as is when the user types none, as the TLS test
    // shows.
    EXPECT_EQ(Field("Port")->text(), "6667");
}

// ---- Refused entries -------------------------------------------------------------------------

TEST_F(WizardTest, ServerPageRefusesAMissingHostAPortThatIsNoNumberAndPortZero) {
    // When both host and port are bad, the integer message comes before the host message. With a
    // blank host and port 0, only the host message shows, so parsing is checked before the host
    // and the host before the zero port.
    const struct {
        const char* host;
        const char* port;
        QStringList messages;
        // 0 marks a refused page; port 0 is itself refused, so it cannot be a taken port. "-6667"
        // is taken as -6667, " +7000 " is read as 7000, and "99999999999", beyond int range, is
        // refused as not an integer.
        int portTaken; // 0: the page is refused
    } cases[] = {
        {"", "6667", {kHostMessage}, 0},
        {"irc.example.net", "0", {kPortMessage}, 0},
        {"", "0", {kHostMessage}, 0},
        {"irc.example.net", "-6667", {}, -6667},
        {"irc.example.net", " +7000 ", {}, 7000},
        {"irc.example.net", "abc", {kIntegerMessage}, 0},
        {"irc.example.net", "", {kIntegerMessage}, 0},
        {"irc.example.net", "66 67", {kIntegerMessage}, 0},
        {"irc.example.net", "99999999999", {kIntegerMessage}, 0},
        {"", "abc", {kIntegerMessage, kHostMessage}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.port);
        // Each case gets a fresh wizard, so messages and handed-over values from the previous case
        // cannot carry over.
        Open();
        ASSERT_NO_FATAL_FAILURE(GoTo(CSettingWizard::ServerPageId));
        Type("Host", c.host);
        Type("Port", c.port);
        Press(QWizard::NextButton);
        // The first message is up over the page it is about, before the user closes it.
        if (!c.messages.isEmpty()) {
            // Checked while the box is still up: the message is already showing when Next returns,
            // and the wizard is still on the server page.
            ASSERT_NE(wizard->LastMessage(), nullptr);
            EXPECT_TRUE(wizard->LastMessage()->isVisible());
            EXPECT_EQ(wizard->currentId(), CSettingWizard::ServerPageId);
            EXPECT_TRUE(wizard->page(CSettingWizard::ServerPageId)->isVisible());
        }
        EXPECT_EQ(CloseMessages(), c.messages);
        if (c.portTaken != 0) {
            EXPECT_EQ(wizard->currentId(), CSettingWizard::UserPageId);
            // Values() holds what the last accepted Next handed over; a refused page leaves it
            // empty.
            EXPECT_EQ(wizard->Values().host, c.host);
            EXPECT_EQ(wizard->Values().port, c.portTaken);
        } else {
            EXPECT_EQ(wizard->currentId(), CSettingWizard::ServerPageId);
            EXPECT_EQ(wizard->Values().host, "") << "a refused page hands nothing over";
            EXPECT_EQ(Field("Port")->text(), QString::fromUtf8(c.port)) << "kept as typed";
        }
    }
}

// The refused port stays in its field, selected for retyping; the port taken by an earlier Next
// stays until a good one is taken.
TEST_F(WizardTest, PortThatIsNoNumberIsPointedAtAndTheLastGoodPortKept) {
    // Port 7000 is accepted first, then "abc" is refused. The handed-over port stays 7000 until
    // the next accepted Next, with 7001, replaces it, and 7001 is what Finish stores.
    ASSERT_NO_FATAL_FAILURE(GoTo(CSettingWizard::ServerPageId));
    Type("Host", "irc.example.net");
    Type("Port", "7000");
    Press(QWizard::NextButton);
    ASSERT_EQ(wizard->currentId(), CSettingWizard::UserPageId);
    Press(QWizard::BackButton);
    Type("Port", "abc");
    Press(QWizard::NextButton);
    // Checked before the message is closed: focus is on the Port field with all of "abc" selected,
    // so the next keystroke replaces it.
    EXPECT_EQ(wizard->focusWidget(), Field("Port"));
    EXPECT_EQ(Field("Port")->selectedText(), "abc");
    EXPECT_EQ(CloseMessages(), QStringList{kIntegerMessage});
    EXPECT_EQ(wizard->currentId(), CSettingWizard::ServerPageId);
    EXPECT_EQ(wizard->Values().port, 7000);

    Type("Port", "7001");
    Press(QWizard::NextButton);
    ASSERT_EQ(wizard->currentId(), CSettingWizard::UserPageId);
    // GoTo fills only the user and set-name pages from kSample, since the wizard is already past
    // the server page.
    ASSERT_NO_FATAL_FAILURE(GoTo(CSettingWizard::EndPageId));
    Press(QWizard::FinishButton);
    EXPECT_EQ(Stored(1).port, 7001);
}

// The nick name is checked first. With both fields blank only the nick message shows; the
// user-name message appears only once a nick name is given, and at most one message shows per
// case.
TEST_F(WizardTest, UserPageNeedsANickNameFirstAndThenAUserName) {
    const struct {
        const char* userName;
        const char* nickName;
        QStringList messages;
    } cases[] = {
        {"", "", {kNickNameMessage}},
        {"taro@example.jp", "", {kNickNameMessage}},
        {"", "taro", {kUserNameMessage}},
        {"taro@example.jp", "taro", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.userName) + " / " + c.nickName);
        Open();
        ASSERT_NO_FATAL_FAILURE(GoTo(CSettingWizard::UserPageId));
        Type("UserName", c.userName);
        Type("NickName", c.nickName);
        // The password is blanked to show that the page is accepted without one.
        Type("Password", "");
        Press(QWizard::NextButton);
        EXPECT_EQ(CloseMessages(), c.messages);
        const bool goesOn = c.messages.isEmpty();
        EXPECT_EQ(wizard->currentId(),
                  goesOn ? CSettingWizard::SetNamePageId : CSettingWizard::UserPageId);
        // Nothing is handed over on refusal, so both values stay empty until the page is accepted.
        EXPECT_EQ(wizard->Values().nickName, goesOn ? c.nickName : "");
        EXPECT_EQ(wizard->Values().userName, goesOn ? c.userName : "");
    }
}

// Messages still up when another Next is refused give way to the new ones, never stacking.
TEST_F(WizardTest, NewRefusalReplacesTheMessagesStillUp) {
    // A blank host with port "abc" gives two messages: the integer message shows and the host
    // message waits in the queue.
    ASSERT_NO_FATAL_FAILURE(GoTo(CSettingWizard::ServerPageId));
    Type("Host", "");
    Type("Port", "abc");
    Press(QWizard::NextButton);
    ASSERT_EQ(wizard->QueuedMessages().size(), 1);
    Type("Port", "6667");
    // This Next is clicked while the first message is still up. The old messages are dropped, and
    // only the host message remains to close.
    Press(QWizard::NextButton);
    EXPECT_EQ(CloseMessages(), QStringList{kHostMessage});
}

// ---- Finish and Cancel -----------------------------------------------------------------------

TEST_F(WizardTest, FinishStoresTheFirstProfileWithoutASetName) {
    // The wizard writes to the first slot, counting from 1, that has no set name. It fills the gap
    // at 2 when slots 1 and 3 are taken, and writes 3 when slots 1 and 2 are taken.
    const struct {
        const char* name;
        std::vector<int> existing;
        int expected;
    } cases[] = {
        {"none stored", {}, 1},
        {"two stored", {1, 2}, 3},
        {"a gap at two", {1, 3}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts over with a new store object on the same path. It is not loaded, and
        // the expectations need it to hold only the profiles put next.
        store = CSettingsStore(dir.path() + "/Chat.conf");
        for (int n : c.existing)
            PutProfile(n, "profile" + std::to_string(n));
        Open();
        ASSERT_NO_FATAL_FAILURE(GoTo(CSettingWizard::EndPageId));
        Press(QWizard::FinishButton);
        EXPECT_EQ(wizard->result(), QDialog::Accepted);
        // Confirms that the wizard deleted itself after Finish, as WA_DeleteOnClose arranged.
        EXPECT_TRUE(Gone());

        ExpectProfile(Stored(c.expected), SampleProfile());
        for (int n : c.existing) {
            EXPECT_EQ(Stored(n).setName, "profile" + std::to_string(n));
            EXPECT_EQ(Stored(n).port, 6660 + n);
        }
        // No case puts a profile in slot 4, so an empty slot 4 shows that the wizard wrote only
        // one profile.
        EXPECT_EQ(Stored(4).setName, "<none>") << "only the one profile is written";
    }
}

// The TLS switch offers its usual port and back, leaves a port of the user's own alone, and is
// stored only when chosen, so a plain profile is written as it always was.
TEST_F(WizardTest, TlsSwitchOffersItsPortAndIsStoredWhenChosen) {
    // Ticking the box while the field holds 6667 changes it to 6697, and unticking restores 6667.
    // A port the user typed, such as 7000, is left alone either way.
    const struct {
        const char* name;
        const char* typedPort; // nullptr: the page's own default
        bool tls;
        int port; // as stored
    } cases[] = {
        {"plain, default port", nullptr, false, 6667},
        {"TLS, default port", nullptr, true, 6697},
        {"TLS, own port", "7000", true, 7000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store = CSettingsStore(dir.path() + "/Chat.conf");
        Open();
        ASSERT_NO_FATAL_FAILURE(GoTo(CSettingWizard::ServerPageId));
        auto* tls = wizard->findChild<QCheckBox*>("Tls");
        ASSERT_NE(tls, nullptr);
        EXPECT_FALSE(tls->isChecked());
        Type("Host", "irc.example.net");
        if (c.typedPort)
            Type("Port", c.typedPort);
        // There and back leaves the port as it was.
        const QString before = Field("Port")->text();
        // Two clicks tick and untick the box, after which the field must hold its earlier text
        // again.
        tls->click();
        tls->click();
        EXPECT_EQ(Field("Port")->text(), before);
        if (c.tls)
            tls->click();
        EXPECT_EQ(Field("Port")->text(), QString::number(c.port));
        Press(QWizard::NextButton);
        ASSERT_EQ(wizard->currentId(), CSettingWizard::UserPageId);
        ASSERT_NO_FATAL_FAILURE(GoTo(CSettingWizard::EndPageId));
        Press(QWizard::FinishButton);
        EXPECT_EQ(store.GetInt(settings::ServerPortKey(1), -1), c.port);
        // The -1 fallback shows that a plain profile has no TLS key at all, while a TLS profile
        // stores 1.
        EXPECT_EQ(store.GetInt(settings::ServerTlsKey(1), -1), c.tls ? 1 : -1);
        // ReadServerProfiles rebuilds profiles from the keys, so a missing TLS key must read back
        // as false.
        const std::vector<ServerProfile> read = settings::ReadServerProfiles(store);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].tls, c.tls);
    }
}

// SASL on the server step: a choice that cannot be used on the link is refused there, with the
// field pointed at; a usable one is stored with the profile, which also gets an identity. A
// profile without SASL is written without its keys, as before there was SASL.
TEST_F(WizardTest, SaslIsCheckedOnTheServerStepAndStoredWithTheProfile) {
    // TLS is never ticked here, so PLAIN would be sent unencrypted. It is refused unless
    // allowClear ticks the box that permits this.
    const struct {
        const char* name;
        const char* mechanism;
        bool allowClear;
        const char* refusal; // nullptr: accepted
    } cases[] = {
        {"none", "", false, nullptr},
        {"PLAIN in the clear", "PLAIN", false, "暗号化されずに送られます"},
        {"PLAIN in the clear, allowed", "PLAIN", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store = CSettingsStore(dir.path() + "/Chat.conf");
        Open();
        ASSERT_NO_FATAL_FAILURE(GoTo(CSettingWizard::ServerPageId));
        auto* sasl = wizard->findChild<QComboBox*>("Sasl");
        ASSERT_NE(sasl, nullptr);
        Type("Host", "irc.example.net");
        // The item is chosen by its data string. The case with an empty mechanism expects no SASL
        // key to be stored.
        sasl->setCurrentIndex(sasl->findData(QString::fromLatin1(c.mechanism)));
        Type("SaslAccount", "taro");
        Type("SaslPassword", "pw");
        wizard->findChild<QCheckBox*>("SaslPlainWithoutTls")->setChecked(c.allowClear);
        wizard->button(QWizard::NextButton)->click();
        if (c.refusal) {
            EXPECT_EQ(wizard->currentId(), CSettingWizard::ServerPageId);
            const QStringList messages = CloseMessages();
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages[0].contains(QString::fromUtf8(c.refusal)))
                << messages[0].toStdString();
            // After the message closes, focus is on the SASL password field.
            EXPECT_EQ(wizard->focusWidget(), Field("SaslPassword"));
            continue;
        }
        ASSERT_EQ(wizard->currentId(), CSettingWizard::UserPageId);
        ASSERT_NO_FATAL_FAILURE(GoTo(CSettingWizard::EndPageId));
        Press(QWizard::FinishButton);
        // Every stored profile gets a 16-character identity, whether it uses SASL or not.
        EXPECT_EQ(store.GetString(settings::ServerIdKey(1), "").size(), 16u);
        // Without a mechanism the key is never written, so the fallback comes back.
        EXPECT_EQ(store.GetString(settings::ServerSaslKey(1), "<none>"),
                  *c.mechanism ? c.mechanism : "<none>");
        const std::vector<ServerProfile> read = settings::ReadServerProfiles(store);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].sasl, c.mechanism);
        // The account and password typed on the page are kept only together with a mechanism;
        // without one they read back empty.
        EXPECT_EQ(read[0].saslAccount, *c.mechanism ? "taro" : "");
        EXPECT_EQ(read[0].saslPassword, *c.mechanism ? "pw" : "");
        EXPECT_EQ(read[0].saslPlainWithoutTls, c.allowClear);
    }
}

TEST_F(WizardTest, BlankSetNameStoresTheHostAsTheName) {
    // An empty set name is stored as the host, while every other field is stored as typed.
    Entry blank = kSample;
    blank.setName = "";
    ASSERT_NO_FATAL_FAILURE(GoTo(CSettingWizard::EndPageId, blank));
    Press(QWizard::FinishButton);
    ServerProfile expected = SampleProfile();
    expected.setName = "irc.example.net";
    ExpectProfile(Stored(1), expected);
}

TEST_F(WizardTest, CancelOnAnyPageWritesNothing) {
    // Cancel is pressed once on each of the five pages, each time on a fresh wizard over the same
    // store.
    for (int id = CSettingWizard::IntroPageId; id <= CSettingWizard::EndPageId; ++id) {
        SCOPED_TRACE(id);
        Open();
        ASSERT_NO_FATAL_FAILURE(GoTo(id));
        Press(QWizard::CancelButton);
        EXPECT_EQ(wizard->result(), QDialog::Rejected);
        EXPECT_TRUE(Gone());
        // All six markers together mean that no key of profile 1 was ever written.
        ExpectProfile(Stored(1), {"<none>", "<none>", -12345, "<none>", "<none>", "<none>"});
    }
}

// Finish writes the settings file at once, so a crash before the exit cannot lose the profile;
// the user's default names are filled in from it only where none were set.
TEST_F(WizardTest, FinishWritesTheFileAtOnceWithTheNamesWhereNoneWereSet) {
    // storedNick is a user-wide default nick set before the wizard opens. nick is what the file
    // must hold afterwards: the profile's nick name when none was set, otherwise the stored one,
    // unchanged.
    const struct {
        const char* name;
        const char* storedNick; // nullptr: none stored
        std::string nick;
    } cases[] = {
        {"first start", nullptr, "たろう"},
        {"names kept", "jiro", "jiro"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own file, named after the case, so the first case's written file
        // cannot feed the second.
        store = CSettingsStore(dir.path() + "/" + c.name + ".conf");
        PutProfile(1, "profile1");
        if (c.storedNick)
            settings::Set(store, settings::NickName, c.storedNick);
        Open();
        ASSERT_NO_FATAL_FAILURE(GoTo(CSettingWizard::EndPageId));
        // StoredProfile is 0 before Finish. Inside the finished signal it gives the slot just
        // written: 2, since PutProfile took slot 1.
        EXPECT_EQ(wizard->StoredProfile(), 0);
        int stored = -1;
        // Read in the finished handler because the wizard then deletes itself and the QPointer
        // goes null.
        QObject::connect(wizard, &QDialog::finished, [&] { stored = wizard->StoredProfile(); });
        Press(QWizard::FinishButton);
        ASSERT_TRUE(Gone());
        EXPECT_EQ(stored, 2);

        // A second store loaded from the same path reads the file itself, showing that Finish
        // wrote it to disk.
        CSettingsStore file(store.FilePath());
        file.Load();
        const std::vector<ServerProfile> read = settings::ReadServerProfiles(file);
        ASSERT_EQ(read.size(), 2u);
        ExpectProfile(read[1], SampleProfile());
        EXPECT_EQ(read[1].id.size(), 16u);
        EXPECT_EQ(settings::Get(file, settings::NickName), c.nick);
        // Neither case stores a default user name, so both take it from the profile.
        EXPECT_EQ(settings::Get(file, settings::UserName), "taro@example.jp");
    }
}

// The last step offers to connect now, ticked at first; the answer is read after Finish.
TEST_F(WizardTest, TheLastStepOffersToConnectNow) {
    for (const bool tick : {true, false}) {
        SCOPED_TRACE(tick);
        Open();
        ASSERT_NO_FATAL_FAILURE(GoTo(CSettingWizard::EndPageId));
        auto* connectNow = wizard->findChild<QCheckBox*>(QStringLiteral("ConnectNow"));
        ASSERT_NE(connectNow, nullptr);
        EXPECT_TRUE(connectNow->isVisible());
        EXPECT_EQ(connectNow->text(), "今すぐ接続する");
        // The box starts ticked when the last page opens.
        EXPECT_TRUE(connectNow->isChecked());
        connectNow->setChecked(tick);
        // Read as its caller reads it: when the wizard has finished, before it goes.
        std::optional<bool> answer;
        // ConnectNow has to be read before the deferred delete; once Gone is true the wizard no
        // longer exists.
        QObject::connect(wizard, &QDialog::finished, [&] { answer = wizard->ConnectNow(); });
        Press(QWizard::FinishButton);
        ASSERT_TRUE(Gone());
        EXPECT_EQ(answer, tick);
    }
}

// Back keeps every field as typed; only a page's Next hands its fields over, so the last Next
// before Finish decides what is stored.
TEST_F(WizardTest, BackKeepsTheFieldsAndTheLastNextDecides) {
    // Reaches the set-name page with kSample entered, then goes back twice, changing the nick name
    // and the host on the way.
    ASSERT_NO_FATAL_FAILURE(GoTo(CSettingWizard::SetNamePageId));
    Type("SetName", "仮の名前");
    Press(QWizard::BackButton);
    EXPECT_EQ(Field("NickName")->text(), "たろう");
    EXPECT_EQ(Field("Password")->text(), "himitsu");
    Type("NickName", "jiro");
    Press(QWizard::BackButton);
    EXPECT_EQ(Field("Host")->text(), "irc.example.net");
    Type("Host", "irc2.example.net");
    // Typing alone hands nothing over; the host stays the one from the first pass until this
    // page's Next.
    EXPECT_EQ(wizard->Values().host, "irc.example.net") << "typed, not yet handed over";
    EXPECT_EQ(wizard->Values().nickName, std::string("たろう"));

    // This Next hands over the new host. The user page still shows the nick typed before going
    // back.
    Press(QWizard::NextButton);
    EXPECT_EQ(Field("NickName")->text(), "jiro");
    Press(QWizard::NextButton);
    EXPECT_EQ(Field("SetName")->text(), "仮の名前");
    Press(QWizard::NextButton);
    // The three Nexts each handed their pages over again, so the stored profile has the new host,
    // the new nick and the set name typed before going back.
    Press(QWizard::FinishButton);

    ServerProfile expected = SampleProfile();
    expected.setName = std::string("仮の名前");
    expected.host = "irc2.example.net";
    expected.nickName = "jiro";
    ExpectProfile(Stored(1), expected);
}

} // namespace
