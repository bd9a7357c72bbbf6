// A profile's password kept in the secret store: a connect asked before the store answered at
// start-up waits for it without blocking, then logs in with it.
#include "session/SessionFixture.h"

#include "settings/Secrets.h"
#include "settings/SettingsSchema.h"
#include "support/ScriptedSecretStore.h"

#include <algorithm>

namespace {

class ProfilePassword : public testsupport::SessionFixture {
protected:
    CSecrets* MakeSecrets(CSettingsStore& s) override {
        settings::ServerProfile profile{"net", "127.0.0.1", 6667, "usr", "nk", ""};
        settings::WriteServerProfiles(s, {profile});
        store.held["server-password/" + s.GetString(settings::ServerIdKey(1), "")] = "pw-123";
        secrets = std::make_unique<CSecrets>(s, store, nullptr);
        secrets->Start();
        return secrets.get();
    }
    testsupport::ScriptedSecretStore store;
    std::unique_ptr<CSecrets> secrets;
};

TEST_F(ProfilePassword, AConnectBeforeTheStoreAnsweredWaitsThenSendsThePassword) {
    // Asked twice while waiting (an impatient user): one connect follows.
    doc->ExecuteCommand(command::ServerProfileBase + 1);
    doc->ExecuteCommand(command::ServerProfileBase + 1);
    testsupport::RunFor(50);
    EXPECT_EQ(server.ConnectAttempts(), 0) << "no connect without the password";
    EXPECT_FALSE(doc->Client()->IsConnecting());
    EXPECT_TRUE(display.calls.empty()) << display.calls.front();

    store.AnswerAll();
    ASSERT_TRUE(server.WaitForLines(4));
    EXPECT_EQ(server.Lines()[0].bytes, "pass pw-123\r\n");
    EXPECT_EQ(server.Lines()[1].bytes, "CAP LS 302\r\n");
    EXPECT_EQ(server.Lines()[2].bytes, "nick nk\r\n");
    EXPECT_EQ(server.ConnectAttempts(), 1);
    EXPECT_EQ(std::count(display.calls.begin(), display.calls.end(),
                         testsupport::App("接続中・・・・・")),
              1);
}

// A window closed while its connect waited for the store: the answer that comes later finds no
// session to connect, and touches nothing of it.
TEST_F(ProfilePassword, ASessionClosedWhileItsConnectWaitsIsNotCalledBack) {
    doc->ExecuteCommand(command::ServerProfileBase + 1);
    doc->OnCloseDocument();
    doc.reset();
    store.AnswerAll();
    testsupport::RunFor(50);
    EXPECT_TRUE(secrets->IsReady());
    EXPECT_EQ(server.ConnectAttempts(), 0);
}

} // namespace
