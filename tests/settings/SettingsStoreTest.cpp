// The settings store over a real file in a temporary folder.
#include "settings/SettingsStore.h"
#include "settings/SettingsSchema.h"

#include "platform/Utf8.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    QString Path() const { return dir.path() + "/Marulend/Chat.conf"; }
    // The file as another reader sees it.
    QVariant Raw(const QString& key) const {
        return QSettings(Path(), QSettings::NativeFormat).value("Settings/" + key);
    }
    QByteArray FileBytes() const {
        QFile f(Path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // No file may grow, so the write fails, for root too.
    static void SaveWhereNoFileCanGrow(CSettingsStore& store) {
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 0;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        store.Save();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);
    }

    QTemporaryDir dir;
};

TEST_F(SettingsStoreTest, FirstRunGivesDefaultsAndSavesWhatWasSet) {
    CSettingsStore store(Path());
    store.Load();
    EXPECT_EQ(settings::Get(store, settings::FrameRight), 1000);
    EXPECT_EQ(settings::Get(store, settings::FontName), "MS UI Gothic");
    EXPECT_EQ(store.GetString("LogPath", "fallback"), "fallback");
    EXPECT_FALSE(QFile::exists(Path())) << "reading alone writes nothing";

    store.SetInt("FrameLeft", 10);
    store.SetInt("FrameLeft", 20); // the same name twice is one entry
    store.SetInt("PortNum", 6668);
    store.SetString("NickName", std::string("太郎"));
    store.SaveAndClear();
    EXPECT_EQ(store.GetInt("FrameLeft", -1), -1) << "the tables are empty after SaveAndClear";

    EXPECT_EQ(Raw("NumericalCount").toInt(), 2);
    EXPECT_EQ(Raw("StringCount").toInt(), 1);
    EXPECT_EQ(Raw("FrameLeft").toInt(), 20);
    // Readable UTF-8 in the file, Shift_JIS in the program.
    EXPECT_TRUE(FileBytes().contains("NickName=太郎")) << FileBytes().toStdString();

    CSettingsStore again(Path());
    again.Load();
    EXPECT_EQ(again.GetInt("FrameLeft", 0), 20);
    EXPECT_EQ(again.GetInt("PortNum", 0), 6668);
    EXPECT_EQ(again.GetString("NickName", ""), std::string("太郎"));
}

TEST_F(SettingsStoreTest, OnlyIndexedValuesAreLoaded) {
    {
        QSettings file(Path(), QSettings::NativeFormat);
        file.setValue("Settings/NumericalCount", 2);
        file.setValue("Settings/Numerical0", "Docking");
        file.setValue("Settings/Numerical1", ""); // an empty index entry is skipped
        file.setValue("Settings/Docking", 1);
        file.setValue("Settings/TopMost", 1); // no index entry
        file.setValue("Settings/StringCount", 1);
        file.setValue("Settings/String0", "LogPath");
        file.setValue("Settings/LogPath", "/home/u/ログ");
        file.setValue("Settings/FileFormat", "%Y"); // no index entry
    }
    CSettingsStore store(Path());
    store.Load();
    EXPECT_EQ(store.GetInt("Docking", 0), 1);
    EXPECT_EQ(store.GetInt("TopMost", 0), 0);
    EXPECT_EQ(store.GetString("LogPath", ""), std::string("/home/u/ログ"));
    EXPECT_EQ(settings::Get(store, settings::FileFormat), "%Y%m%d");

    // Once indexed, a value is kept and written back at every save; nothing is deleted.
    store.Save();
    EXPECT_EQ(Raw("TopMost").toInt(), 1);
    EXPECT_EQ(Raw("FileFormat").toString(), "%Y");
}

TEST_F(SettingsStoreTest, AnEmptyTableLeavesItsIndexAlone) {
    {
        CSettingsStore first(Path());
        first.SetString("HostName", "irc.example");
        first.SetString("UserName", "u");
        first.SaveAndClear();
    }
    CSettingsStore numbersOnly(Path());
    numbersOnly.SetInt("Docking", 1);
    numbersOnly.Save();
    EXPECT_EQ(Raw("StringCount").toInt(), 2);
    EXPECT_EQ(Raw("String0").toString(), "HostName");
    EXPECT_EQ(Raw("NumericalCount").toInt(), 1);

    // And with both tables empty nothing is written at all.
    const QByteArray before = FileBytes();
    CSettingsStore empty(Path());
    empty.Save();
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(SettingsStoreTest, FileIsForTheUserOnly) {
    CSettingsStore store(Path());
    store.SetString("Password", "secret");
    store.Save();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A file left readable by others is made private at the next write.
    ::chmod(QFile::encodeName(Path()).constData(), 0644);
    store.SetString("Password", "other");
    store.Save();
    ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SettingsStoreTest, AFailedWriteLeavesThePreviousFileWhole) {
    CSettingsStore store(Path());
    store.SetString("HostName", "irc.example");
    store.Save();
    const QByteArray before = FileBytes();
    ASSERT_FALSE(before.isEmpty());

    // A file-size limit makes the write fail, for root too.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = rlim_t(before.size() + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int i = 0; i < 200; ++i)
        store.SetString("Filler" + std::to_string(i), std::string(40, 'x'));
    store.Save();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(FileBytes(), before);
    CSettingsStore reread(Path());
    reread.Load();
    EXPECT_EQ(reread.GetString("HostName", ""), "irc.example");

    // Nothing was lost in memory: the next write that can succeed does.
    store.Save();
    EXPECT_EQ(Raw("Filler199").toString(), QString(40, 'x'));
}

settings::ServerProfile Profile(int i) {
    settings::ServerProfile p;
    p.setName = "set" + std::to_string(i);
    p.host = "irc" + std::to_string(i) + ".example";
    p.port = 6660 + i;
    p.userName = "u" + std::to_string(i);
    p.nickName = "n" + std::to_string(i);
    p.password = "p" + std::to_string(i);
    return p;
}

// ---- Two copies on one file ------------------------------------------------------------------

// Two windows or two copies of the program, each with its own store on the same file: each
// write keeps what the other wrote since, and takes it in.
TEST_F(SettingsStoreTest, TwoStoresOnOneFileKeepEachOthersChanges) {
    {
        CSettingsStore first(Path());
        settings::WriteServerProfiles(first, {Profile(1)});
        settings::Set(first, settings::FrameLeft, 5);
        settings::Set(first, settings::NickName, "taro");
        first.Save();
    }
    CSettingsStore a(Path());
    CSettingsStore b(Path());
    a.Load();
    b.Load();

    auto profiles = settings::ReadServerProfiles(a);
    profiles.push_back(Profile(2));
    profiles.back().setName = std::string("二番");
    settings::WriteServerProfiles(a, profiles);
    settings::Set(a, settings::LogPath, std::string("/home/u/ログ")); // a name the file lacked
    a.Save();

    settings::Set(b, settings::FrameLeft, 40);
    settings::Set(b, settings::NickName, "jiro");
    b.Save();

    CSettingsStore reread(Path());
    reread.Load();
    const auto stored = settings::ReadServerProfiles(reread);
    ASSERT_EQ(stored.size(), 2u) << "B's write kept A's new profile";
    EXPECT_EQ(stored[1].setName, std::string("二番"));
    EXPECT_EQ(stored[1].host, "irc2.example");
    EXPECT_EQ(settings::Get(reread, settings::FrameLeft), 40);
    EXPECT_EQ(settings::Get(reread, settings::LogPath), std::string("/home/u/ログ"));

    // B now sees what A wrote, as if it had read it.
    ASSERT_EQ(settings::ReadServerProfiles(b).size(), 2u);
    EXPECT_EQ(settings::ReadServerProfiles(b)[1].id, stored[1].id);
    EXPECT_EQ(settings::Get(b, settings::LogPath), std::string("/home/u/ログ"));

    // The same name changed by both: the later writer wins, and the earlier one, writing again
    // without touching it, takes the winner's value instead of putting its own back.
    settings::Set(a, settings::NickName, "saburo");
    a.Save();
    EXPECT_EQ(Raw("NickName").toString(), "saburo");
    settings::Set(b, settings::FrameLeft, 41);
    b.Save();
    EXPECT_EQ(Raw("NickName").toString(), "saburo") << "B did not change it since it last wrote";
    EXPECT_EQ(settings::Get(b, settings::NickName), "saburo");
    settings::Set(a, settings::Docking, 1);
    a.Save();
    EXPECT_EQ(Raw("FrameLeft").toInt(), 41) << "A's older value must not come back";
    EXPECT_EQ(settings::Get(a, settings::FrameLeft), 41);

    // A store emptied by SaveAndClear and written again keeps the whole file, not just its few
    // new names.
    a.SaveAndClear();
    a.SetInt("UserViewWidth", 200);
    a.Save();
    reread = CSettingsStore(Path());
    reread.Load();
    EXPECT_EQ(settings::ReadServerProfiles(reread).size(), 2u);
    EXPECT_EQ(settings::Get(reread, settings::NickName), "saburo");
    EXPECT_EQ(settings::Get(reread, settings::FrameLeft), 41);
    EXPECT_EQ(settings::Get(reread, settings::UserViewWidth), 200);
}

// Names another place holds stay out of the file whatever the merge takes in; they stay in
// memory, and so does every value of a file removed under the store.
TEST_F(SettingsStoreTest, MergedWritesKeepHeldNamesOutAndLoseNothingOfAVanishedFile) {
    CSettingsStore a(Path());
    CSettingsStore b(Path());
    settings::Set(a, settings::HostName, "irc.example");
    a.Save();
    b.Load();
    b.SetHeldElsewhere([] { return std::set<std::string>{settings::Password.name}; });
    settings::Set(b, settings::Password, "secret");
    b.Save();
    EXPECT_FALSE(FileBytes().contains("secret"));

    // A copy without a safer place writes the password into the file; the next write of the
    // copy that has one takes it out again, and keeps its own in memory.
    a.Load();
    settings::Set(a, settings::Password, "plain");
    a.Save();
    ASSERT_TRUE(FileBytes().contains("plain"));
    settings::Set(b, settings::FrameTop, 3);
    b.Save();
    EXPECT_FALSE(FileBytes().contains("plain"));
    EXPECT_FALSE(FileBytes().contains("secret"));
    EXPECT_EQ(settings::Get(b, settings::Password), "secret");
    EXPECT_EQ(Raw("FrameTop").toInt(), 3);

    ASSERT_TRUE(QFile::remove(Path()));
    settings::Set(b, settings::FrameTop, 4);
    b.Save();
    CSettingsStore reread(Path());
    reread.Load();
    EXPECT_EQ(settings::Get(reread, settings::HostName), "irc.example");
    EXPECT_EQ(settings::Get(reread, settings::FrameTop), 4);
    EXPECT_EQ(settings::Get(reread, settings::Password), "");
}

// A write that failed leaves the file whole but has taken the other store's values in: what
// this store set still wins at the next write, what the other set since is taken.
TEST_F(SettingsStoreTest, AFailedMergedWriteStillCountsItsOwnChangesAtTheNext) {
    CSettingsStore a(Path());
    CSettingsStore b(Path());
    settings::Set(a, settings::HostName, "irc.example");
    settings::Set(a, settings::FrameLeft, 5);
    a.Save();
    a.Load();
    b.Load();
    settings::Set(b, settings::NickName, "taro");
    b.Save();

    settings::Set(a, settings::FrameLeft, 7);
    for (int i = 0; i < 200; ++i)
        a.SetString("Filler" + std::to_string(i), std::string(40, 'x'));
    const QByteArray before = FileBytes();
    SaveWhereNoFileCanGrow(a);
    ASSERT_EQ(FileBytes(), before) << "the write was meant to fail";
    EXPECT_EQ(settings::Get(a, settings::NickName), "taro");

    settings::Set(b, settings::NickName, "jiro");
    b.Save();
    a.Save();
    EXPECT_EQ(Raw("FrameLeft").toInt(), 7) << "A's change outlives its failed write";
    EXPECT_EQ(Raw("NickName").toString(), "jiro");
    EXPECT_EQ(Raw("Filler0").toString(), QString(40, 'x'));
}

// ---- Numbered families --------------------------------------------------------------------

TEST_F(SettingsStoreTest, ServerListShrinksWithoutReachingOldEntries) {
    {
        CSettingsStore store(Path());
        settings::WriteServerProfiles(store, {Profile(1), Profile(2), Profile(3), Profile(4)});
        store.SaveAndClear();
    }
    {
        CSettingsStore store(Path());
        store.Load();
        settings::WriteServerProfiles(store, {Profile(1), Profile(2)});
        store.SaveAndClear();
    }
    CSettingsStore store(Path());
    store.Load();
    const auto profiles = settings::ReadServerProfiles(store);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[1].host, "irc2.example");
    EXPECT_EQ(profiles[1].port, 6662);
    EXPECT_EQ(profiles[1].password, "p2");
    EXPECT_EQ(store.GetString("Server_SetName3", "x"), "");
    EXPECT_EQ(store.GetInt("Server_Port3", -1), 0);
    EXPECT_EQ(store.GetString("Server_SetName4", ""), "set4") << "still stored, never reached";
    EXPECT_EQ(settings::FirstFreeServerNumber(store), 3);
}

// The TLS choice and a trusted certificate survive a save and a load; a file from before they
// existed reads as plain text with nothing trusted.
TEST_F(SettingsStoreTest, ProfilesKeepTheirTlsChoiceAndTrustedCertificate) {
    settings::ServerProfile secure = Profile(1);
    secure.tls = true;
    secure.certFingerprint = "AB:CD:EF";
    {
        CSettingsStore store(Path());
        settings::WriteServerProfiles(store, {secure, Profile(2)});
        store.SaveAndClear();
    }
    {
        CSettingsStore store(Path());
        store.Load();
        const auto profiles = settings::ReadServerProfiles(store);
        ASSERT_EQ(profiles.size(), 2u);
        EXPECT_TRUE(profiles[0].tls);
        EXPECT_EQ(profiles[0].certFingerprint, "AB:CD:EF");
        EXPECT_FALSE(profiles[1].tls);
        EXPECT_EQ(profiles[1].certFingerprint, "");
    }
    CSettingsStore older(Path() + ".old");
    older.SetString("Server_SetName1", "x");
    older.SetString("Server_Host1", "irc.example");
    const auto profiles = settings::ReadServerProfiles(older);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_FALSE(profiles[0].tls);
    EXPECT_EQ(profiles[0].certFingerprint, "");
}

// A trusted certificate is kept with the host and port it was trusted for, and stands only for
// them. A fingerprint from an older file, which kept no server with it, is taken for the server
// the profile points at when it is read, and written so.
TEST_F(SettingsStoreTest, TrustedCertificateStandsOnlyForTheServerItWasTrustedFor) {
    settings::ServerProfile secure = Profile(1);
    secure.tls = true;
    secure.certFingerprint = "AB:CD:EF";
    secure.certHost = secure.host;
    secure.certPort = secure.port;
    {
        CSettingsStore store(Path());
        settings::WriteServerProfiles(store, {secure});
        store.SaveAndClear();
    }
    CSettingsStore store(Path());
    store.Load();
    const auto profiles = settings::ReadServerProfiles(store);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].certHost, "irc1.example");
    EXPECT_EQ(profiles[0].certPort, 6661);

    const struct {
        const char* what;
        const char* host;
        int port;
        const char* certHost;
        int certPort;
        const char* trusted;
    } cases[] = {
        {"the same server", "irc1.example", 6661, "irc1.example", 6661, "AB:CD:EF"},
        {"host names differ only in case", "IRC1.Example", 6661, "irc1.example", 6661, "AB:CD:EF"},
        {"host edited", "irc9.example", 6661, "irc1.example", 6661, ""},
        {"port edited", "irc1.example", 6697, "irc1.example", 6661, ""},
        {"no server kept with it", "irc1.example", 6661, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings::ServerProfile p = secure;
        p.host = c.host;
        p.port = c.port;
        p.certHost = c.certHost;
        p.certPort = c.certPort;
        EXPECT_EQ(settings::TrustedFingerprint(p), c.trusted);
    }

    // An older file: the fingerprint alone. It is taken for the host and port of the profile as
    // read, and only for them once the host is edited and the profile written again.
    CSettingsStore older(Path() + ".old");
    older.SetString("Server_SetName1", "x");
    older.SetString("Server_Host1", "old.example");
    older.SetInt("Server_Port1", 6697);
    older.SetString("Server_CertFingerprint1", "01:02");
    auto old = settings::ReadServerProfiles(older);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].certHost, "old.example");
    EXPECT_EQ(old[0].certPort, 6697);
    EXPECT_EQ(settings::TrustedFingerprint(old[0]), "01:02");
    old[0].host = "new.example";
    settings::WriteServerProfiles(older, old);
    const auto edited = settings::ReadServerProfiles(older);
    EXPECT_EQ(edited[0].certHost, "old.example");
    EXPECT_EQ(settings::TrustedFingerprint(edited[0]), "");
}

// SASL values and the identity survive a save and a load; an older file reads without SASL, an
// unknown mechanism as none; every written profile gets an identity of its own, kept as it is.
TEST_F(SettingsStoreTest, ProfilesKeepTheirSaslValuesAndIdentity) {
    settings::ServerProfile plain = Profile(1);
    plain.sasl = settings::kSaslPlain;
    plain.saslAccount = "taro";
    plain.saslPassword = std::string("ひみつ");
    plain.saslPlainWithoutTls = true;
    plain.id = "00112233aabbccdd";
    settings::ServerProfile external = Profile(2);
    external.sasl = settings::kSaslExternal;
    external.clientCert = std::string("/home/taro/証明書.pem");
    external.clientCertPassword = "keypw";
    {
        CSettingsStore store(Path());
        settings::WriteServerProfiles(store, {plain, external, Profile(3)});
        store.SaveAndClear();
    }
    CSettingsStore store(Path());
    store.Load();
    const auto profiles = settings::ReadServerProfiles(store);
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[0].sasl, "PLAIN");
    EXPECT_EQ(profiles[0].saslAccount, "taro");
    EXPECT_EQ(profiles[0].saslPassword, std::string("ひみつ"));
    EXPECT_TRUE(profiles[0].saslPlainWithoutTls);
    EXPECT_EQ(profiles[0].id, "00112233aabbccdd");
    EXPECT_EQ(profiles[1].sasl, "EXTERNAL");
    EXPECT_EQ(profiles[1].clientCert, std::string("/home/taro/証明書.pem"));
    EXPECT_EQ(profiles[1].clientCertPassword, "keypw");
    EXPECT_FALSE(profiles[1].saslPlainWithoutTls);
    EXPECT_EQ(profiles[2].sasl, "");
    EXPECT_EQ(profiles[1].id.size(), 16u);
    EXPECT_EQ(profiles[2].id.size(), 16u);
    EXPECT_NE(profiles[1].id, profiles[2].id);
    EXPECT_EQ(settings::ServerNumberOf(store, profiles[1].id), 2);
    EXPECT_EQ(settings::ServerNumberOf(store, "00112233aabbccdd"), 1);
    EXPECT_EQ(settings::ServerNumberOf(store, "ffffffffffffffff"), 0);
    EXPECT_EQ(settings::ServerNumberOf(store, ""), 0) << "the end marker has no identity";

    CSettingsStore older(Path() + ".old");
    older.SetString("Server_SetName1", "x");
    older.SetString("Server_SetName2", "y");
    older.SetString("Server_Sasl2", "SCRAM-SHA-256");
    const auto old = settings::ReadServerProfiles(older);
    ASSERT_EQ(old.size(), 2u);
    for (const auto& p : old) {
        EXPECT_EQ(p.sasl, "");
        EXPECT_EQ(p.saslAccount, "");
        EXPECT_FALSE(p.saslPlainWithoutTls);
        EXPECT_EQ(p.clientCert, "");
        EXPECT_EQ(p.id, "");
        EXPECT_EQ(p.certHost, "");
    }
}

TEST_F(SettingsStoreTest, EachProfileKeepsItsEncodingAndAnOldFileMeansJis) {
    {
        CSettingsStore store(Path());
        settings::ServerProfile utf8 = Profile(1);
        utf8.encoding = settings::kEncodingUtf8;
        settings::WriteServerProfiles(store, {utf8, Profile(2)});
        // A profile written where the list ended (its encoding emptied), as the setup wizard
        // writes one.
        store.SetString(settings::ServerSetNameKey(3), "old");
        store.SetString(settings::ServerHostKey(3), "irc3.example");
        store.SaveAndClear();
    }
    CSettingsStore store(Path());
    store.Load();
    const auto profiles = settings::ReadServerProfiles(store);
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[0].encoding, "UTF-8");
    EXPECT_EQ(profiles[1].encoding, "JIS");
    EXPECT_EQ(profiles[2].encoding, "JIS");
    // A file from before there was a choice: no encoding at all.
    CSettingsStore old(Path() + ".old");
    old.SetString(settings::ServerSetNameKey(1), "old");
    ASSERT_EQ(settings::ReadServerProfiles(old).size(), 1u);
    EXPECT_EQ(settings::ReadServerProfiles(old)[0].encoding, "JIS");
    EXPECT_EQ(store.GetString("Server_Encoding1", ""), "UTF-8");
    // What the client is told: only "UTF-8" is UTF-8.
    for (const auto& [setting, encoding] :
         {std::pair<std::string, zephtal::WireEncoding>{"UTF-8", zephtal::WireEncoding::Utf8},
          {"JIS", zephtal::WireEncoding::Jis},
          {"", zephtal::WireEncoding::Jis},
          {"utf8", zephtal::WireEncoding::Jis},
          {"SJIS", zephtal::WireEncoding::Jis}})
        EXPECT_EQ(settings::WireEncodingOf(setting), encoding) << setting;
}

// Connecting at start and the channels joined on connecting: kept per profile through a save
// and a load, cleared with the profile that ends a shortened list, and absent from an older
// file, which reads as off and none.
TEST_F(SettingsStoreTest, ProfilesKeepConnectAtStartAndTheirChannels) {
    settings::ServerProfile jis = Profile(1);
    jis.connectAtStart = true;
    jis.channels = {std::string("#雑談"), "#zephtal"};
    settings::ServerProfile plain = Profile(2);
    settings::ServerProfile utf8 = Profile(3);
    utf8.connectAtStart = true;
    utf8.channels = {"&local"};
    {
        CSettingsStore store(Path());
        settings::WriteServerProfiles(store, {jis, plain, utf8});
        store.Save();
    }
    EXPECT_EQ(Raw("Server_Channels1").toString(), "#雑談,#zephtal");
    EXPECT_EQ(Raw("Server_ConnectAtStart1").toInt(), 1);
    CSettingsStore store(Path());
    store.Load();
    auto profiles = settings::ReadServerProfiles(store);
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_TRUE(profiles[0].connectAtStart);
    EXPECT_EQ(profiles[0].channels, jis.channels);
    EXPECT_FALSE(profiles[1].connectAtStart);
    EXPECT_TRUE(profiles[1].channels.empty());
    EXPECT_EQ(profiles[2].channels, utf8.channels);
    EXPECT_EQ(settings::ServersToConnectAtStart(store), (std::vector<int>{1, 3}));

    // Shortened to one: profile 2 ends the list and keeps nothing of profile 2 or 3's.
    settings::WriteServerProfiles(store, {plain, utf8});
    settings::WriteServerProfiles(store, {plain});
    EXPECT_EQ(store.GetInt(settings::ServerConnectAtStartKey(2), -1), 0);
    EXPECT_EQ(store.GetString(settings::ServerChannelsKey(2), "x"), "");
    EXPECT_TRUE(settings::ServersToConnectAtStart(store).empty());

    // A file from before: neither value.
    CSettingsStore older(Path() + ".old");
    older.SetString(settings::ServerSetNameKey(1), "old");
    older.SetString(settings::ServerSetNameKey(2), "old2");
    older.SetString(settings::ServerChannelsKey(2), " , ,");
    for (const auto& p : settings::ReadServerProfiles(older)) {
        EXPECT_FALSE(p.connectAtStart);
        EXPECT_TRUE(p.channels.empty());
    }
    EXPECT_TRUE(settings::ServersToConnectAtStart(older).empty());
}

// A channel list as stored or typed: every name a JOIN can carry, once, "#" before a bare one;
// and never more than the bounds, however long the text.
TEST(ChannelListTest, ReadsNamesAJoinCanCarry) {
    const struct {
        const char* text;
        std::vector<std::string> channels;
    } cases[] = {
        {"", {}},
        {",, ,\t,", {}},
        {"#a,&b,+c,!d", {"#a", "&b", "+c", "!d"}},
        {" 雑談 ,#zephtal\t", {"#雑談", "#zephtal"}},
        {"\xe3\x80\x80#全角\xe3\x80\x80", {"#全角"}},
        {"#a,#a,a", {"#a"}},
        {"#key channel,#ok", {"#ok"}},
        {"#bell\x07,#cr\r\nQUIT,#ok", {"#ok"}},
        {"#全角\xe3\x80\x80空白", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(settings::ChannelList(c.text), c.channels);
    }

    // 200 bytes with the "#" put in front is the longest name kept.
    const std::string longest(199, 'x');
    EXPECT_EQ(settings::ChannelList(longest), std::vector<std::string>{"#" + longest});
    EXPECT_TRUE(settings::ChannelList(longest + "x").empty());
    EXPECT_TRUE(settings::ChannelList("#" + longest + "x").empty());

    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "#c" + std::to_string(i) + ",";
    const std::vector<std::string> kept = settings::ChannelList(many);
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(settings::kMaxProfileChannels));
    EXPECT_EQ(kept.front(), "#c0");
    EXPECT_EQ(kept.back(), "#c" + std::to_string(settings::kMaxProfileChannels - 1));

    // Written as read.
    EXPECT_EQ(settings::ChannelList(settings::ChannelListText(kept)), kept);
    EXPECT_EQ(settings::ChannelListText({"#a", std::string("#雑談")}, ", "), "#a, #雑談");
}

TEST_F(SettingsStoreTest, StoredChannelsEndAtTheFirstEmpty) {
    CSettingsStore store(Path());
    settings::WriteStoredChannels(store, {"#a", std::string("#日本"), "#c"});
    settings::WriteStoredChannels(store, {"#a", std::string("#日本")});
    EXPECT_EQ(settings::ReadStoredChannels(store),
              (std::vector<std::string>{"#a", std::string("#日本")}));
    EXPECT_EQ(store.GetString("Channel3", "none"), "") << "emptied so that the run ends";
    // A profile without its own port falls back to the usual one.
    store.SetString("Server_SetName1", "x");
    EXPECT_EQ(settings::ReadServerProfiles(store).at(0).port, settings::kDefaultServerPort);
}

TEST(SettingsStoreDefault, LivesInTheUsersConfigFolder) {
    EXPECT_TRUE(CSettingsStore::DefaultFilePath().endsWith("/Marulend/Chat.conf"))
        << CSettingsStore::DefaultFilePath().toStdString();
}

} // namespace
