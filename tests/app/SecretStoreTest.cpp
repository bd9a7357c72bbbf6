// The passwords in a real Secret Service (GNOME Keyring on a bus the test starts) through
// QtKeychain: an older file's passwords moved there and gone from the file, each kind found again
// by a later start and by another client of the service, and, where no service answers, the
// passwords kept in the file with one message to the user.
#include "app/ChatApp.h"
#include "app/DialogHost.h"
#include "app/KeychainSecretStore.h"
#include "app/MainFrame.h"
#include "settings/Secrets.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"

#include "support/EventLoop.h"
#include "support/ScriptedSecretStore.h"
#include "support/SecretService.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::WaitUntil;

const char* const kPasswords[] = {"srv-pw-1", "sasl-pw-1", "key-pw-1", "default-pw-1"};

class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // None of the tests may reach the desktop's own service.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    }
    void StartService() {
        if (!testsupport::SecretService::DaemonInstalled())
            GTEST_SKIP() << "gnome-keyring-daemon or dbus-daemon is not installed";
        const std::string failure = service.Start();
        ASSERT_TRUE(failure.empty()) << failure;
    }

    QString Path() const { return dir.filePath("Chat.conf"); }
    std::string FileText() const {
        QFile f(Path());
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    bool FileHas(const std::string& text) const {
        return FileText().find(text) != std::string::npos;
    }
    void WriteOlderFile() {
        CSettingsStore old(Path());
        old.SetString(settings::ServerSetNameKey(1), "net");
        old.SetString(settings::ServerHostKey(1), "irc.example");
        old.SetString(settings::ServerNickNameKey(1), "nick");
        old.SetString(settings::ServerUserNameKey(1), "user");
        old.SetString(settings::ServerPasswordKey(1), kPasswords[0]);
        old.SetString(settings::ServerSaslPasswordKey(1), kPasswords[1]);
        old.SetString(settings::ServerClientCertPasswordKey(1), kPasswords[2]);
        settings::Set(old, settings::Password, kPasswords[3]);
        old.Save();
    }
    std::vector<std::string> Passwords(const CSettingsStore& s) const {
        return {s.GetString(settings::ServerPasswordKey(1), ""),
                s.GetString(settings::ServerSaslPasswordKey(1), ""),
                s.GetString(settings::ServerClientCertPasswordKey(1), ""),
                settings::Get(s, settings::Password)};
    }
    std::string StoredId() const {
        CSettingsStore file(Path());
        file.Load();
        return file.GetString(settings::ServerIdKey(1), "");
    }
    // A program start on the file, with the desktop's store as the program makes it.
    struct Run {
        explicit Run(SecretStoreTest& test)
            : settings(test.Path()),
              secrets(settings, store, [&test](const std::string& t) { test.told.push_back(t); }) {
            settings.Load();
            secrets.Start();
        }
        bool WaitReady() {
            return WaitUntil([this] { return secrets.IsReady(); }, 20000);
        }
        CSettingsStore settings;
        CKeychainSecretStore store;
        CSecrets secrets;
    };
    // What another client of the service finds under a key (libsecret's own tool).
    static std::string Lookup(const std::string& key) {
        QProcess tool;
        tool.start("secret-tool",
                   {"lookup", "server", "Zephtal", "user", QString::fromStdString(key)});
        return tool.waitForFinished(10000) ? tool.readAllStandardOutput().toStdString()
                                           : "<secret-tool did not answer>";
    }

    QTemporaryDir dir;
    testsupport::SecretService service;
    std::vector<std::string> told;
};

TEST_F(SecretStoreTest, AnOlderFilesPasswordsMoveIntoTheServiceAndAreFoundThereAgain) {
    ASSERT_NO_FATAL_FAILURE(StartService());
    WriteOlderFile();
    {
        Run run(*this);
        ASSERT_TRUE(run.WaitReady());
        ASSERT_TRUE(WaitUntil([&] { return !FileHas(kPasswords[0]); }, 20000)) << FileText();
        for (const char* password : kPasswords)
            EXPECT_FALSE(FileHas(password)) << password << " is still in the file";
        EXPECT_TRUE(told.empty()) << told.front();
    }
    const std::string id = StoredId();
    ASSERT_FALSE(id.empty());
    if (!QStandardPaths::findExecutable("secret-tool").isEmpty()) {
        EXPECT_EQ(Lookup("server-password/" + id), kPasswords[0]);
        EXPECT_EQ(Lookup("sasl-password/" + id), kPasswords[1]);
        EXPECT_EQ(Lookup("client-key-password/" + id), kPasswords[2]);
        EXPECT_EQ(Lookup("default-password"), kPasswords[3]);
    }

    Run next(*this);
    EXPECT_EQ(Passwords(next.settings), std::vector<std::string>(4))
        << "the file gave none of them";
    ASSERT_TRUE(next.WaitReady());
    EXPECT_EQ(Passwords(next.settings),
              std::vector<std::string>(std::begin(kPasswords), std::end(kPasswords)));
}

TEST_F(SecretStoreTest, EachKindOfPasswordEditedGoesToTheServiceAndAClearedOneLeavesIt) {
    ASSERT_NO_FATAL_FAILURE(StartService());
    WriteOlderFile();
    const std::vector<std::string> edited = {"新しい server", "新しい SASL", "新しい key", ""};
    {
        Run run(*this);
        ASSERT_TRUE(run.WaitReady());
        run.settings.SetString(settings::ServerPasswordKey(1), edited[0]);
        run.settings.SetString(settings::ServerSaslPasswordKey(1), edited[1]);
        run.settings.SetString(settings::ServerClientCertPasswordKey(1), edited[2]);
        settings::Set(run.settings, settings::Password, edited[3]);
        run.settings.Save();
        ASSERT_TRUE(WaitUntil(
            [&] { return !FileHas("server") && !FileHas("SASL") && !FileHas(" key"); }, 20000))
            << FileText();
    }
    Run next(*this);
    ASSERT_TRUE(next.WaitReady());
    EXPECT_EQ(Passwords(next.settings), edited);
    if (!QStandardPaths::findExecutable("secret-tool").isEmpty()) {
        EXPECT_EQ(Lookup("default-password"), "") << "the cleared one is gone from the service";
    }
    EXPECT_TRUE(told.empty());
}

TEST_F(SecretStoreTest, AWriteTheServiceFailsKeepsThePasswordInTheFile) {
    ASSERT_NO_FATAL_FAILURE(StartService());
    WriteOlderFile();
    Run run(*this);
    ASSERT_TRUE(run.WaitReady());
    ASSERT_TRUE(WaitUntil([&] { return !FileHas(kPasswords[0]); }, 20000));

    service.StopKeyring();
    run.settings.SetString(settings::ServerPasswordKey(1), "srv-pw-2");
    run.settings.Save();
    ASSERT_TRUE(WaitUntil([&] { return !told.empty(); }, 30000)) << "the failure is told";
    EXPECT_EQ(told, std::vector<std::string>{CSecrets::kUnavailableText});
    EXPECT_TRUE(FileHas("srv-pw-2"));
    run.settings.Save();
    testsupport::RunFor(300);
    EXPECT_TRUE(FileHas("srv-pw-2")) << "nor dropped by the next write";
    EXPECT_EQ(told.size(), 1u);
}

// Where no service answers, the program says so once, in a box over its window, and the
// passwords stay in the file: without a session bus, and with a bus where nobody offers the
// service.
TEST_F(SecretStoreTest, WithoutAServiceTheProgramSaysSoOnceAndKeepsThePasswords) {
    struct Case {
        const char* what;
        bool bus;
    };
    for (const Case& c : {Case{"no session bus", false}, Case{"no service on the bus", true}}) {
        SCOPED_TRACE(c.what);
        testsupport::TestSessionBus bus;
        if (c.bus) {
            const std::string failure = bus.Start();
            ASSERT_TRUE(failure.empty()) << failure;
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
        }
        QFile::remove(Path());
        WriteOlderFile();
        CChatApp::Options options;
        options.settingsFile = Path();
        options.keywordFile = dir.filePath("Keyword.txt").toStdString();
        options.documentsFolder = dir.filePath("docs");
        CChatApp app(options);
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(WaitUntil([&] { return app.Secrets()->IsReady(); }, 30000));
        // A second failing write (the options' OK, the exit) is not told again.
        app.Settings()->SetString(settings::ServerPasswordKey(1), "srv-pw-2");
        app.Settings()->Save();
        testsupport::RunFor(300);
        int boxes = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                boxes += box->text() == QString::fromUtf8(CSecrets::kUnavailableText);
                box->close();
            }
        EXPECT_EQ(boxes, 1);
        EXPECT_TRUE(FileHas("srv-pw-2"));
        for (const char* password : {kPasswords[1], kPasswords[2], kPasswords[3]})
            EXPECT_TRUE(FileHas(password)) << password;
        app.ExitInstance();
        EXPECT_TRUE(FileHas("srv-pw-2")) << "the exit keeps it too";
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

// Notes how many reads the store had been asked for when the window was first exposed.
class ReadsAtFirstExpose : public QObject {
public:
    explicit ReadsAtFirstExpose(const testsupport::ScriptedSecretStore& store) : m_store(store) {}
    int reads = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && reads < 0 &&
            static_cast<QWindow*>(watched)->isExposed())
            reads = m_store.reads;
        return false;
    }

private:
    const testsupport::ScriptedSecretStore& m_store;
};

// The program's start-up: the store is asked for the passwords only once the window is on the
// screen (a desktop's store answers over D-Bus); a profile's connect or a dialog asked before
// they were read waits for them, then goes on with them.
TEST_F(SecretStoreTest, DialogsOpenOnlyOnceThePasswordsAreRead) {
    testsupport::ScriptedSecretStore store;
    {
        CSettingsStore first(Path());
        settings::ServerProfile profile;
        profile.setName = "net";
        settings::WriteServerProfiles(first, {profile});
        first.Save();
    }
    store.held["server-password/" + StoredId()] = "from-the-store";
    CChatApp::Options options;
    options.settingsFile = Path();
    options.keywordFile = dir.filePath("Keyword.txt").toStdString();
    options.documentsFolder = dir.filePath("docs");
    options.secretStore = &store;
    CChatApp app(options);
    ASSERT_TRUE(app.InitInstance());
    ReadsAtFirstExpose seen(store);
    app.Frame()->windowHandle()->installEventFilter(&seen);
    ASSERT_FALSE(app.Secrets()->IsReady());
    bool closed = false;
    app.Dialogs()->RunOptionsDialog(0, [&](bool) { closed = true; });
    ASSERT_TRUE(WaitUntil([&] { return store.HasPending(); }));
    EXPECT_EQ(seen.reads, 0) << "asked before the window was on the screen";
    EXPECT_EQ(app.Dialogs()->OpenOptions(), nullptr) << "not before the store answered";
    store.AnswerAll();
    ASSERT_NE(app.Dialogs()->OpenOptions(), nullptr);
    EXPECT_EQ(app.Settings()->GetString(settings::ServerPasswordKey(1), ""), "from-the-store");
    app.Dialogs()->OpenOptions()->reject();
    EXPECT_TRUE(closed);
    app.ExitInstance();
}

} // namespace
