// The passwords between the settings file and a secret store (a scripted one, whose answers the
// test lets go): moved out of an older file only once the store confirmed them, found again at
// the next start, kept by the profile's identity, and kept in the file whenever the store fails.
#include "settings/Secrets.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"

#include "support/ScriptedSecretStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::ScriptedSecretStore;

// A profile's setting names for its three passwords, with the default password beside them.
struct Kind {
    const char* what;
    std::string (*name)(int n);
    const char* keyPrefix; // empty: not a profile's
};
std::string DefaultPasswordName(int) { return settings::Password.name; }
const Kind kKinds[] = {
    {"server", &settings::ServerPasswordKey, "server-password/"},
    {"SASL", &settings::ServerSaslPasswordKey, "sasl-password/"},
    {"client key", &settings::ServerClientCertPasswordKey, "client-key-password/"},
    {"default", &DefaultPasswordName, ""},
};

class SecretsTest : public ::testing::Test {
protected:
    QString Path() const { return dir.path() + "/Chat.conf"; }
    std::string FileText() const {
        QFile f(Path());
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    bool FileHas(const std::string& text) const {
        return FileText().find(text) != std::string::npos;
    }
    // A program start on the file as it is: the settings loaded, the secrets asked for.
    struct Run {
        explicit Run(SecretsTest& test)
            : settings(test.Path()), secrets(settings, test.store, [&test](const std::string& t) {
                  test.told.push_back(t);
              }) {
            settings.Load();
            secrets.Start();
        }
        CSettingsStore settings;
        CSecrets secrets;
    };
    // A file as an older version wrote it: passwords in the clear, profiles without identity.
    void WriteOlderFile(const std::vector<std::pair<std::string, std::string>>& profiles) {
        CSettingsStore old(Path());
        int n = 1;
        for (const auto& [name, password] : profiles) {
            old.SetString(settings::ServerSetNameKey(n), name);
            old.SetString(settings::ServerHostKey(n), "irc.example");
            old.SetString(settings::ServerNickNameKey(n), "nick");
            old.SetString(settings::ServerPasswordKey(n), password);
            ++n;
        }
        old.Save();
    }
    std::string StoredId(int n) const {
        CSettingsStore file(Path());
        file.Load();
        return file.GetString(settings::ServerIdKey(n), "");
    }

    QTemporaryDir dir;
    ScriptedSecretStore store;
    std::vector<std::string> told;
};

TEST_F(SecretsTest, AnOlderFilesPasswordsMoveToTheStoreAndLeaveTheFileOnlyOnceConfirmed) {
    {
        CSettingsStore old(Path());
        old.SetString(settings::ServerSetNameKey(1), "net");
        old.SetString(settings::ServerPasswordKey(1), "srv-pw-1");
        old.SetString(settings::ServerSaslPasswordKey(1), "sasl-pw-1");
        old.SetString(settings::ServerClientCertPasswordKey(1), "key-pw-1");
        settings::Set(old, settings::Password, "default-pw-1");
        old.Save();
    }
    Run run(*this);
    EXPECT_FALSE(run.secrets.IsReady());
    // A write of the settings while the store has not answered yet keeps every password.
    run.settings.Save();
    for (const char* password : {"srv-pw-1", "sasl-pw-1", "key-pw-1", "default-pw-1"})
        EXPECT_TRUE(FileHas(password)) << password;

    store.AnswerAll();
    EXPECT_TRUE(run.secrets.IsReady());
    const std::string id = StoredId(1);
    EXPECT_EQ(id.size(), 16u) << "the profile was given an identity, and it is in the file";
    for (const char* password : {"srv-pw-1", "sasl-pw-1", "key-pw-1", "default-pw-1"})
        EXPECT_FALSE(FileHas(password)) << password << " is still in the file:\n" << FileText();
    EXPECT_EQ(store.held, (std::map<std::string, std::string>{
                              {"server-password/" + id, "srv-pw-1"},
                              {"sasl-password/" + id, "sasl-pw-1"},
                              {"client-key-password/" + id, "key-pw-1"},
                              {"default-password", "default-pw-1"},
                          }));
    EXPECT_EQ(run.settings.GetString(settings::ServerPasswordKey(1), ""), "srv-pw-1")
        << "memory keeps it for the session and the dialogs";
    EXPECT_TRUE(told.empty());
}

TEST_F(SecretsTest, EachKindOfPasswordIsKeptInTheStoreAndFoundAgainAtTheNextStart) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.what);
        QFile::remove(Path());
        store.held.clear();
        {
            CSettingsStore first(Path());
            settings::ServerProfile profile;
            profile.setName = "net";
            settings::WriteServerProfiles(first, {profile});
            first.Save();
        }
        const std::string password = std::string("pässwörd ") + kind.what;
        {
            Run run(*this);
            store.AnswerAll();
            ASSERT_TRUE(run.secrets.IsReady());
            run.settings.SetString(kind.name(1), password);
            run.settings.Save();
            EXPECT_TRUE(FileHas(password)) << "in the file until the store confirmed it";
            store.AnswerAll();
            EXPECT_FALSE(FileHas(password)) << FileText();
            const std::string key =
                *kind.keyPrefix ? kind.keyPrefix + StoredId(1) : std::string("default-password");
            EXPECT_EQ(store.held, (std::map<std::string, std::string>{{key, password}}));
        }
        Run next(*this);
        EXPECT_EQ(next.settings.GetString(kind.name(1), ""), "");
        store.AnswerAll();
        EXPECT_EQ(next.settings.GetString(kind.name(1), ""), password);
        for (const Kind& other : kKinds) {
            if (&other != &kind) {
                EXPECT_EQ(next.settings.GetString(other.name(1), ""), "") << other.what;
            }
        }
    }
    EXPECT_TRUE(told.empty());
}

TEST_F(SecretsTest, WithoutAStoreThePasswordsStayInTheFileAndThatIsToldOnce) {
    WriteOlderFile({{"net", "srv-pw-1"}});
    store.available = false;
    {
        Run run(*this);
        store.AnswerAll();
        EXPECT_TRUE(run.secrets.IsReady()) << "a store that fails does not hold up connecting";
        EXPECT_EQ(told, std::vector<std::string>{CSecrets::kUnavailableText});
        EXPECT_EQ(run.settings.GetString(settings::ServerPasswordKey(1), ""), "srv-pw-1");

        run.settings.SetString(settings::ServerPasswordKey(1), "srv-pw-2");
        run.settings.Save();
        store.AnswerAll();
        EXPECT_EQ(told.size(), 1u) << "told once, not at every write";
        EXPECT_TRUE(FileHas("srv-pw-2"));
    }
    Run next(*this);
    store.AnswerAll();
    EXPECT_EQ(next.settings.GetString(settings::ServerPasswordKey(1), ""), "srv-pw-2");
}

TEST_F(SecretsTest, APasswordWhoseWriteFailedStaysInTheFileAndMovesWhenTheStoreIsBack) {
    WriteOlderFile({{"net", "srv-pw-1"}});
    {
        Run run(*this);
        store.AnswerAll();
        ASSERT_FALSE(FileHas("srv-pw-1"));
        store.available = false;
        run.settings.SetString(settings::ServerPasswordKey(1), "srv-pw-2");
        run.settings.Save();
        store.AnswerAll();
        EXPECT_EQ(told, std::vector<std::string>{CSecrets::kUnavailableText});
        EXPECT_TRUE(FileHas("srv-pw-2"));
        // A later write of the settings, with the store still failing, does not drop it.
        run.settings.Save();
        store.AnswerAll();
        EXPECT_TRUE(FileHas("srv-pw-2"));
        EXPECT_EQ(store.held.at("server-password/" + StoredId(1)), "srv-pw-1");
    }
    store.available = true;
    Run next(*this);
    store.AnswerAll();
    EXPECT_EQ(next.settings.GetString(settings::ServerPasswordKey(1), ""), "srv-pw-2")
        << "the file's newer password wins over the store's older one";
    EXPECT_EQ(store.held.at("server-password/" + StoredId(1)), "srv-pw-2");
    EXPECT_FALSE(FileHas("srv-pw-2"));
}

TEST_F(SecretsTest, PasswordsFollowTheirProfileWhenOthersAreDeletedOrTheyAreCleared) {
    WriteOlderFile({{"first", "first-pw"}, {"second", "second-pw"}, {"third", "third-pw"}});
    {
        Run run(*this);
        store.AnswerAll();
        const std::string second = StoredId(2);
        const std::string third = StoredId(3);
        ASSERT_EQ(store.held.size(), 3u);

        // The first profile deleted: the others move up a number, their passwords stay theirs.
        std::vector<settings::ServerProfile> profiles = settings::ReadServerProfiles(run.settings);
        profiles.erase(profiles.begin());
        // The third's password cleared.
        profiles[1].password.clear();
        settings::WriteServerProfiles(run.settings, profiles);
        run.settings.Save();
        store.AnswerAll();
        EXPECT_EQ(store.held,
                  (std::map<std::string, std::string>{{"server-password/" + second, "second-pw"}}));
        EXPECT_FALSE(FileHas("first-pw"));
        EXPECT_FALSE(FileHas("second-pw"));
        EXPECT_EQ(StoredId(1), second);
        EXPECT_EQ(StoredId(2), third);
    }
    Run next(*this);
    store.AnswerAll();
    EXPECT_EQ(next.settings.GetString(settings::ServerPasswordKey(1), ""), "second-pw");
    EXPECT_EQ(next.settings.GetString(settings::ServerPasswordKey(2), ""), "");
}

TEST_F(SecretsTest, ProfilesSharingAnIdentityGetTheirOwn) {
    // A hand-edited file: two profiles with one identity would read each other's passwords.
    {
        CSettingsStore file(Path());
        settings::ServerProfile a, b;
        a.setName = "a";
        a.password = "a-pw";
        a.id = "0123456789abcdef";
        b = a;
        b.setName = "b";
        b.password = "b-pw";
        settings::WriteServerProfiles(file, {a, b});
        file.Save();
    }
    {
        Run run(*this);
        store.AnswerAll();
        EXPECT_NE(StoredId(1), StoredId(2));
        EXPECT_EQ(store.held.size(), 2u);
    }
    Run next(*this);
    store.AnswerAll();
    EXPECT_EQ(next.settings.GetString(settings::ServerPasswordKey(1), ""), "a-pw");
    EXPECT_EQ(next.settings.GetString(settings::ServerPasswordKey(2), ""), "b-pw");
}

TEST_F(SecretsTest, WhatWaitsForThePasswordsRunsOnceTheStoreHasAnswered) {
    WriteOlderFile({{"net", ""}});
    Run run(*this);
    int ran = 0;
    run.secrets.WhenReady([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    store.AnswerAll();
    EXPECT_EQ(ran, 1);
    run.secrets.WhenReady([&] { ++ran; });
    EXPECT_EQ(ran, 2) << "once ready, at once";
}

} // namespace
