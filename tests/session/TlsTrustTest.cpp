// A stored server over TLS whose certificate does not verify: the session names why, asks the
// user, and on yes keeps that certificate's fingerprint with the profile and connects; a changed
// certificate is refused and asked about again. Against ngircd serving the test's certificates.
#include "SessionFixture.h"

#include "session/SessionOperations.h"
#include "settings/SettingsSchema.h"
#include "support/Ngircd.h"

#include <QProcess>

#include <algorithm>
#include <memory>
#include <string>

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

    std::string Trusted() const {
        return settings->GetString(settings::ServerCertFingerprintKey(1), "");
    }

    TestCertificates certificates;
    std::unique_ptr<NgircdProcess> ngircd;
};

TEST_F(TlsTrust, SelfSignedIsAskedAboutThenTrustedAndAChangedOneIsRefusedAgain) {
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
    display.question(false);
    EXPECT_FALSE(doc->Client()->IsOpen());
    EXPECT_EQ(Trusted(), "");

    // Asked again, the user says yes: the fingerprint stays with the profile, and it connects.
    ASSERT_NO_FATAL_FAILURE(ConnectWithProfile());
    ASSERT_TRUE(display.question);
    display.question(true);
    EXPECT_EQ(Trusted(), first);
    ASSERT_TRUE(WaitUntil([this] { return doc->Client()->IsConnected(); }, kWaitMs))
        << testing::PrintToString(display.calls) << ngircd->Log();

    // Next time the stored fingerprint lets it through without a question.
    ASSERT_NO_FATAL_FAILURE(Serve(certificates.SelfSigned()));
    ASSERT_NO_FATAL_FAILURE(ConnectWithProfile());
    EXPECT_TRUE(doc->Client()->IsConnected()) << testing::PrintToString(display.calls);
    EXPECT_FALSE(display.question);

    // Another certificate on the same server is refused and asked about again.
    ASSERT_NO_FATAL_FAILURE(Serve(certificates.OtherSelfSigned()));
    ASSERT_NO_FATAL_FAILURE(ConnectWithProfile());
    ASSERT_TRUE(display.question);
    EXPECT_FALSE(doc->Client()->IsOpen());
    EXPECT_TRUE(Shown(OpensslFingerprint(certificates.OtherSelfSigned().certFile)));
    EXPECT_EQ(Trusted(), first);
}

} // namespace
