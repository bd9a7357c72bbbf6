// A stored server over TLS whose certificate does not verify: the session names why, asks the
// user, and on yes keeps that certificate's fingerprint with the profile, for that host and port,
// and connects. A trust kept for another host or port is not used; a changed certificate is
// refused and asked about in words of its own; the answer lands on the profile asked for, found
// by its identity, or nowhere once it is gone. Against ngircd serving the test's certificates.
#include "SessionFixture.h"

#include "session/SessionOperations.h"
#include "settings/SettingsSchema.h"
#include "support/Ngircd.h"

#include <QProcess>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::kWaitMs;
using testsupport::NgircdProcess;
using testsupport::OpensslFingerprint;
using testsupport::SessionFixture;
using testsupport::TestCertificates;
using testsupport::WaitUntil;

class TlsTrust : public SessionFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SessionFixture::SetUp());
        const std::string failure = certificates.Make();
        ASSERT_TRUE(failure.empty()) << failure;
        // The real socket: TLS is the client's own, not a stand-in's.
        doc->OnCloseDocument();
        CChatDoc::Options options;
        options.keywordFile = Path("Keyword.txt");
        doc = std::make_unique<CChatDoc>(
            *settings, SessionUi{&display, &display, &display, &display, &display}, options);
        ASSERT_TRUE(doc->OnNewDocument());
        doc->Client()->SetRegistrationPause(0);
    }

    // Serves the certificate on a fresh ngircd, and points stored profile 1 at it over TLS.
    void Serve(const TestCertificates::Pair& certificate) {
        doc->Client()->Disconnect();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ngircd = std::make_unique<NgircdProcess>();
        ngircd->SetTls(certificate);
        const std::string failure = ngircd->Start();
        ASSERT_TRUE(failure.empty()) << failure;
        settings->SetString(settings::ServerSetNameKey(1), "tls");
        settings->SetString(settings::ServerHostKey(1), "localhost");
        settings->SetInt(settings::ServerPortKey(1), ngircd->TlsPort());
        settings->SetString(settings::ServerUserNameKey(1), "zuser");
        settings->SetString(settings::ServerNickNameKey(1), "zephtal");
        settings->SetInt(settings::ServerTlsKey(1), 1);
    }

    // Connects with profile 1 and waits for registration or the question.
    void ConnectWithProfile() {
        display.calls.clear();
        display.question = nullptr;
        doc->ExecuteCommand(command::ServerProfileBase + 1);
        ASSERT_TRUE(
            WaitUntil([this] { return doc->Client()->IsConnected() || display.question; }, kWaitMs))
            << ngircd->Log();
    }

    bool Shown(const std::string& utf8) const {
        return std::any_of(display.calls.begin(), display.calls.end(),
                           [&](const std::string& c) { return c.find(utf8) != std::string::npos; });
    }

    std::string Trusted(int n = 1) const {
        return settings->GetString(settings::ServerCertFingerprintKey(n), "");
    }
    // Where profile n's trust stands, as "host port".
    std::string TrustedFor(int n = 1) const {
        return settings->GetString(settings::ServerCertHostKey(n), "") + " " +
               std::to_string(settings->GetInt(settings::ServerCertPortKey(n), 0));
    }
    std::string Here() const { return "localhost " + std::to_string(ngircd->TlsPort()); }

    // Ends the connection the last step made, and forgets what it showed.
    void Disconnect() {
        doc->Client()->Disconnect();
        ASSERT_TRUE(WaitUntil([this] { return !doc->Client()->IsOpen(); }, kWaitMs));
        display.calls.clear();
        display.question = nullptr;
    }

    // The stored profile pointing at the server, as the options dialog writes it.
    settings::ServerProfile TlsProfile(const std::string& id) const {
        settings::ServerProfile p;
        p.setName = "tls-" + id;
        p.host = "localhost";
        p.port = ngircd->TlsPort();
        p.userName = "zuser";
        p.nickName = "zephtal";
        p.tls = true;
        p.id = id;
        return p;
    }

    TestCertificates certificates;
    std::unique_ptr<NgircdProcess> ngircd;
};

TEST_F(TlsTrust, SelfSignedIsAskedAboutThenTrustedForItsServer) {
    ASSERT_NO_FATAL_FAILURE(Serve(certificates.SelfSigned()));
    const std::string first = OpensslFingerprint(certificates.SelfSigned().certFile);
    ASSERT_FALSE(first.empty());

    // Refused, with the reason and the fingerprint; the user says no: nothing is stored.
    ASSERT_NO_FATAL_FAILURE(ConnectWithProfile());
    ASSERT_TRUE(display.question);
    EXPECT_FALSE(doc->Client()->IsOpen());
    EXPECT_TRUE(Shown("自己署名")) << testing::PrintToString(display.calls);
    EXPECT_TRUE(Shown(first)) << testing::PrintToString(display.calls);
    EXPECT_TRUE(Shown("この証明書を信頼して接続しますか？"));
    EXPECT_TRUE(Shown("発行先: CN=localhost\\n発行者: CN=localhost\\n有効期間: "))
        << testing::PrintToString(display.calls);
    EXPECT_FALSE(Shown("有効期間: 不明"));
    EXPECT_FALSE(Shown("変わっています"));
    display.question(false);
    EXPECT_FALSE(doc->Client()->IsOpen());
    EXPECT_EQ(Trusted(), "");

    // Asked again, the user says yes: the fingerprint stays with the profile for this host and
    // port, and it connects. The profile, from a file without identities, was given one.
    ASSERT_NO_FATAL_FAILURE(ConnectWithProfile());
    ASSERT_TRUE(display.question);
    EXPECT_EQ(settings->GetString(settings::ServerIdKey(1), "").size(), 16u);
    display.question(true);
    EXPECT_EQ(Trusted(), first);
    EXPECT_EQ(TrustedFor(), Here());
    ASSERT_TRUE(WaitUntil([this] { return doc->Client()->IsConnected(); }, kWaitMs))
        << testing::PrintToString(display.calls) << ngircd->Log();

    // Next time the stored fingerprint lets it through without a question.
    ASSERT_NO_FATAL_FAILURE(Disconnect());
    ASSERT_NO_FATAL_FAILURE(ConnectWithProfile());
    EXPECT_TRUE(doc->Client()->IsConnected()) << testing::PrintToString(display.calls);
    EXPECT_FALSE(display.question);
}

// A trust kept in the settings file is used only for the host and port it names: a profile
// whose host or port was edited since is asked about, in the first-time words. A fingerprint
// from an older file, kept without a server, stands for the server the profile points at.
TEST_F(TlsTrust, StoredTrustIsUsedOnlyForItsHostAndPort) {
    ASSERT_NO_FATAL_FAILURE(Serve(certificates.SelfSigned()));
    const std::string fingerprint = OpensslFingerprint(certificates.SelfSigned().certFile);
    const int port = ngircd->TlsPort();
    const struct {
        const char* what;
        const char* profileHost; // both reach the same ngircd
        const char* trustHost;   // nullptr: an older file, the fingerprint alone
        int trustPort;
        bool asked;
    } cases[] = {
        {"its server", "localhost", "localhost", port, false},
        {"host edited since", "127.0.0.1", "localhost", port, true},
        {"port edited since", "localhost", "localhost", port + 1, true},
        {"older file", "localhost", nullptr, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings->SetString(settings::ServerHostKey(1), c.profileHost);
        settings->SetString(settings::ServerCertFingerprintKey(1), fingerprint);
        settings->SetString(settings::ServerCertHostKey(1), c.trustHost ? c.trustHost : "");
        settings->SetInt(settings::ServerCertPortKey(1), c.trustPort);
        ASSERT_NO_FATAL_FAILURE(ConnectWithProfile());
        EXPECT_EQ(bool(display.question), c.asked) << testing::PrintToString(display.calls);
        EXPECT_EQ(doc->Client()->IsConnected(), !c.asked);
        if (c.asked) {
            EXPECT_TRUE(Shown("この証明書を信頼して接続しますか？"));
            EXPECT_FALSE(Shown("変わっています"));
        }
        ASSERT_NO_FATAL_FAILURE(Disconnect());
    }
}

// The server now shows another certificate than the one trusted for it: the question says it
// changed, may be an attack, and shows both fingerprints. Yes trusts the new one instead.
TEST_F(TlsTrust, ChangedCertificateIsAskedAboutAsAChangeWithBothFingerprints) {
    ASSERT_NO_FATAL_FAILURE(Serve(certificates.OtherSelfSigned()));
    const std::string earlier = OpensslFingerprint(certificates.SelfSigned().certFile);
    const std::string now = OpensslFingerprint(certificates.OtherSelfSigned().certFile);
    ASSERT_NE(earlier, now);
    settings::ServerProfile profile = TlsProfile("0000000000000001");
    profile.certFingerprint = earlier;
    profile.certHost = profile.host;
    profile.certPort = profile.port;
    settings::WriteServerProfiles(*settings, {profile});

    ASSERT_NO_FATAL_FAILURE(ConnectWithProfile());
    ASSERT_TRUE(display.question);
    EXPECT_FALSE(doc->Client()->IsOpen());
    ASSERT_EQ(display.calls.back().rfind("AskQuestion(", 0), 0u) << display.calls.back();
    const std::string& question = display.calls.back();
    EXPECT_NE(question.find("証明書が、以前に信頼した証明書から変わっています"), std::string::npos)
        << question;
    EXPECT_NE(question.find("攻撃"), std::string::npos) << question;
    EXPECT_NE(question.find("以前に信頼した証明書: " + earlier), std::string::npos) << question;
    EXPECT_NE(question.find("今回の証明書: " + now), std::string::npos) << question;
    EXPECT_EQ(question.find("この証明書を信頼して接続しますか？"), std::string::npos) << question;

    display.question(true);
    EXPECT_EQ(Trusted(), now);
    EXPECT_EQ(TrustedFor(), Here());
    EXPECT_TRUE(WaitUntil([this] { return doc->Client()->IsConnected(); }, kWaitMs))
        << testing::PrintToString(display.calls);
}

// The list is edited while the question is open: the answer is kept with the profile asked for,
// wherever it now stands, and with no other; once it is gone nothing is kept, the user is told,
// and this one connection goes ahead.
TEST_F(TlsTrust, AnswerIsKeptWithTheProfileAskedForFoundByItsIdentity) {
    ASSERT_NO_FATAL_FAILURE(Serve(certificates.SelfSigned()));
    const std::string fingerprint = OpensslFingerprint(certificates.SelfSigned().certFile);
    const settings::ServerProfile asked = TlsProfile("00000000000000aa");
    const settings::ServerProfile other = TlsProfile("00000000000000bb");
    const settings::ServerProfile added = TlsProfile("00000000000000cc");
    const struct {
        const char* what;
        std::vector<settings::ServerProfile> whileAsked;
        int keptAt; // 0: nowhere
    } cases[] = {
        {"deleted", {other}, 0},
        {"moved down by a new profile", {added, asked, other}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings::WriteServerProfiles(*settings, {asked, other});
        ASSERT_NO_FATAL_FAILURE(ConnectWithProfile());
        ASSERT_TRUE(display.question);
        settings::WriteServerProfiles(*settings, c.whileAsked);
        display.question(true);
        for (int n = 1; n <= int(c.whileAsked.size()); ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(Trusted(n), n == c.keptAt ? fingerprint : "");
            if (n == c.keptAt) {
                EXPECT_EQ(TrustedFor(n), Here());
            }
        }
        EXPECT_EQ(Shown("保存されません"), c.keptAt == 0) << testing::PrintToString(display.calls);
        EXPECT_TRUE(WaitUntil([this] { return doc->Client()->IsConnected(); }, kWaitMs))
            << testing::PrintToString(display.calls);
        ASSERT_NO_FATAL_FAILURE(Disconnect());
    }
}

} // namespace
